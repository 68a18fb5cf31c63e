// The settings of a run as rows, in the schema's order, each as the schema shows it; the rows of
// the main window's filter say what filtered the sound.
#include "filter/cw_filter.h"
#include "present/compare_rows.h"
#include "present/text_format.h"
#include "synth/figures.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {

// With the CW filter, the main window's filter switch and bandwidth did not act: the CW filter
// ran in the low-pass's place. Its band, between the -6 dB edges its design put it.
std::string CwBand(const RunSettings& s) {
  const double centre = s.cwCentreHz != 0 ? s.cwCentreHz : WantedPitchHeard(s.pitch);
  const CwFilter filter = DesignCwFilter(ReceiverOf(s).shape, centre, s.cwWidthHz, 1.0);
  return "CW" + std::string(kNoBreakSpace) + Fixed(filter.lowEdgeHz, 0) + " .. " +
         WithUnit(Fixed(filter.highEdgeHz, 0), "Hz");
}

}  // namespace

std::vector<SettingRow> SettingRows(const RunSettings& settings) {
  const bool cw = ReceiverOf(settings).cwFilter;
  std::vector<SettingRow> rows;
  for (const SettingDescription& setting : SettingSchema()) {
    if (setting.name.empty()) continue;
    std::string value = ShowSetting(setting, settings);
    if (setting.key == "filter" && cw) value = "CW filter";
    if (setting.key == "bandwidth" && cw) value = CwBand(settings);
    if (setting.key == "bandwidth" && !cw && !settings.filter) value = "not used (filter off)";
    rows.push_back({std::string(setting.name), value});
  }
  return rows;
}

}  // namespace pelqor
