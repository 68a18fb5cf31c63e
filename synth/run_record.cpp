/*
 * Turns a run's settings into labelled text rows, in the schema's order, and its declared data
 * length into seconds.
 */
#include "synth/run_record.h"

#include "core/constants.h"
#include "synth/settings_schema.h"

namespace pelqor {

std::vector<SettingRow> SettingRows(const RunSettings& settings) {
  std::vector<SettingRow> rows;
  for (const SettingDescription& setting : SettingSchema())
    if (!setting.name.empty()) rows.push_back({std::string(setting.name), ShowSetting(setting, settings)});
  return rows;
}

double DeclaredSeconds(const RunSettings& settings) {
  // Two bytes a sample: 88,200 bytes make 1 second.
  return static_cast<double>(settings.dataLength) / (2.0 * kSampleRate);
}

}  // namespace pelqor
