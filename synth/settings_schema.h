// One description of every setting of a run: its name, its key in the report and set-up files, its
// unit, its range, its default and how the companion window shows it. The record's rows, the
// report, the set-up files and the renderer's option checks are all made from this table, so a
// setting added here reaches each of them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "filter/filter_design.h"
#include "synth/panel.h"
#include "synth/receiver_stage.h"
#include "synth/run_record.h"

namespace pelqor {

// The noise and static sliders' positions.
constexpr int32_t kNoiseMin = 0, kNoiseMax = 100;

enum class SettingKind {
  Text,     // a text as typed (speed, pitch, the text to send), converted when the run reads it
  Decimal,  // a text as typed that the run converts to a number with the locale's decimal separator (power, gain)
  Slider,   // a track bar's position, whole numbers low .. high
  Switch,   // a check box
  Keying,   // the keying shape's name
  Preset,   // a propagation preset's name
  Choice,   // one of the setting's named choices
  Seed,     // a generator's starting state, whole numbers 0 .. high
  Derived,  // worked out by the run from the others: reported, never read back
};

// Where the window keeps a setting: a panel control that both tests share, or for each test on
// its own (its power and gain, which live in its labels, and its propagation).
enum class SettingScope { Shared, PerTest };

using SettingValue = std::variant<bool, int64_t, uint64_t, double, std::string>;

struct SettingDescription {
  std::string_view name;  // the companion window's row; empty for a setting that has none
  std::string_view key;   // the key in the report's and a set-up's settings
  std::string_view unit;  // shown after a text's value
  SettingKind kind;
  SettingScope scope;
  int64_t low = 0;    // a slider's range
  uint64_t high = 0;  // a slider's or a seed's highest value
  SettingValue (*get)(const RunSettings&);
  void (*set)(RunSettings&, const SettingValue&);     // none for a derived setting
  std::string (*show)(const RunSettings&) = nullptr;  // the row's text; none: by kind
  std::span<const std::string_view> choices = {};     // a choice's names
  // Added after set-up files were first written: a file without it means the default.
  bool optional = false;
};

// Every setting, in the companion window's order.
std::span<const SettingDescription> SettingSchema();
const SettingDescription* FindSetting(std::string_view key);

// The row text of one setting of a run.
std::string ShowSetting(const SettingDescription& setting, const RunSettings& settings);

// The settings a run would have from a panel as it stands, for the given test: what the window
// shows right after start-up when given PanelValues{}.
RunSettings SettingsFromPanel(const PanelValues& panel, bool testA);
// The panel's controls as a user sets them for these settings.
PanelValues PanelFromSettings(const RunSettings& settings);
// A setting's value in the window's defaults.
SettingValue DefaultValue(const SettingDescription& setting);

// A test's receiver from its settings, and back.
ReceiverChoice ReceiverOf(const RunSettings& settings);
void PutReceiver(RunSettings& settings, const ReceiverChoice& receiver);

// Whether the run's keying shape was picked (the ramp is the shape's) or the start-up ramp stands.
bool KeyingPicked(const RunSettings& settings);

// A set-up: both tests' complete settings, propagation choices and seeds, and which test is
// selected. A test may be missing (a report holds one).
struct SetUp {
  bool selectedA = true;
  std::array<std::optional<RunSettings>, 2> tests;  // index 0 test A, 1 test B
};

}  // namespace pelqor
