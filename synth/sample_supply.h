// How a stage follows the stages before it while they still work on another core: before it reads
// further it asks for the samples before an index (into its span) to be made final, with growing
// indices, the last time with the span's size.
#pragma once

#include <cstdint>

#include "core/callable_ref.h"

namespace pelqor {

using SampleSupply = CallableRef<int64_t>;

}  // namespace pelqor
