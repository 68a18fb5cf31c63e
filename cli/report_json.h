// The figures of a completed run as the JSON document that pelqor-render --report writes.
#pragma once

#include <string>

#include "synth/run_record.h"

namespace pelqor {

// The settings, the amplitudes, the length and (when measured) the figures; a figure that is not
// defined or not finite is null.
std::string ReportJson(const CompletedRun& run);

}  // namespace pelqor
