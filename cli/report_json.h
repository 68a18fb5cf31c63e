// The figures of a completed run as the JSON document that pelqor-render --report writes.
#pragma once

#include <string>

#include "synth/run_record.h"

namespace pelqor {

// The settings (every one of settings_schema.h, so that the report renders again as a set-up), the
// amplitudes, the length and (when measured) the figures; a figure that is not
// defined or not finite is null.
std::string ReportJson(const CompletedRun& run);

}  // namespace pelqor
