// The settings of a run as rows, in the schema's order, each as the schema shows it.
#include "present/compare_rows.h"
#include "synth/settings_schema.h"

namespace pelqor {

std::vector<SettingRow> SettingRows(const RunSettings& settings) {
  std::vector<SettingRow> rows;
  for (const SettingDescription& setting : SettingSchema())
    if (!setting.name.empty()) rows.push_back({std::string(setting.name), ShowSetting(setting, settings)});
  return rows;
}

}  // namespace pelqor
