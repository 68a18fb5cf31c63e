// The companion window's band controls below every toolkit: what each list holds, which entry
// shows a test's band settings, and what picking an entry or typing a number makes of them. A
// front end binds its widgets to these and decides nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "synth/band_run.h"

namespace pelqor::present {

// The band controls of one test, by their names without the test's letter, in the window's order.
enum class BandControl { Preset, Band, Environment, Place, Month, LocalTime, Decile, NoiseFigure, Signal, Qrm };
inline constexpr std::string_view kBandControlNames[] = {"BandPreset",  "Band",      "Environment", "Place",
                                                         "Month",       "LocalTime", "Decile",      "NoiseFigure",
                                                         "SignalLevel", "QrmLevel"};
// Whether a control is a whole number typed (the month, the hour, the noise figure); the others
// are lists.
bool IsBandNumber(BandControl control);
// A control's name for a test: "BandA", "SignalLevelB" (held for the program's run).
std::string_view BandControlName(BandControl control, int test);
// The control a name is, for either test; none for a name of no band control.
std::optional<BandControl> BandControlNamed(std::string_view name);

// What a list holds, as shown.
std::vector<std::string> BandChoiceTexts(BandControl control);
// A number's range and unit.
struct BandNumberRange {
  int low, high;
};
BandNumberRange BandNumberRangeOf(BandControl control);

// What a control shows for a test's settings: a list's entry, or a number. A band given as a
// frequency, a level given in dBm and a number with decimals, which no entry or whole number
// holds, show as the list's last entry ("x MHz", "x dBm") or the number rounded down.
int BandControlValue(const BandSettings& settings, BandControl control);
// The settings with an entry picked or a number typed (as text); none when it changes nothing
// (the last entry standing for a value of a file, a text that is no number in range).
std::optional<BandSettings> WithBandControl(BandSettings settings, BandControl control, int index,
                                            std::string_view text);
// Whether a control acts: all but the band itself and the preset act only with a band on.
bool BandControlActs(const BandSettings& settings, BandControl control);

}  // namespace pelqor::present
