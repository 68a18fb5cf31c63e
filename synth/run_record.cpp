#include "synth/run_record.h"

#include "core/constants.h"

namespace pelqor {

double DeclaredSeconds(const RunSettings& settings) {
  return static_cast<double>(settings.dataLength) / (2.0 * kSampleRate);
}

}  // namespace pelqor
