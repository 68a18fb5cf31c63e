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
#include "synth/scene.h"

namespace pelqor {

// The noise and static sliders' positions.
constexpr int32_t kNoiseMin = 0, kNoiseMax = 100;
// The channel's carrier: up to this frequency (0: none), Hz, at a level against the wanted
// station's tone from .. to, dB.
constexpr int32_t kCarrierMaxHz = 5000;
constexpr int32_t kCarrierDbMin = -60, kCarrierDbMax = 40;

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

// Every setting by name, in the schema's order: the code names a setting by one of these, so that a
// misspelt setting does not compile. Set-up files and reports name them by key (FindSetting).
enum class SettingId {
  Power,
  Gain,
  Keying,
  RampSamples,
  Chirp,
  Speed,
  Pitch,
  Text,
  Qrm,
  QrmPower,
  QrmGain,
  QrmPitch,
  Noise,
  Qrn,
  Filter,
  Bandwidth,
  BandwidthHz,
  AfGain,
  SameNoise,
  Fading,
  QrmFading,
  FadingSeed,
  NoiseSeed,
  ReceiverFilter,
  CwWidthHz,
  CwCentreHz,
  CwShape,
  Agc,
  Apf,
  Notch,
  NotchHz,
  NotchWidthHz,
  Carrier,
  CarrierDb,
  Band,
  Environment,
  NoiseFigure,
  Place,
  Month,
  LocalTime,
  NoiseDecile,
  CriticalFrequency,
  SignalDbm,
  QrmDbm,
  PathLoss,
  BandNoiseLevel,
  BandSeed,
  NoiseBlanker,
  NoiseBlankerDb,
  NoiseBlankerUs,
  Binaural,
};

struct SettingDescription {
  SettingId id;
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

// The settings of a test in a ham's terms (band_run.h), Band to BandSeed.
constexpr bool OfBand(SettingId id) { return id >= SettingId::Band && id <= SettingId::BandSeed; }

// Every setting, in the companion window's order.
std::span<const SettingDescription> SettingSchema();
const SettingDescription& Setting(SettingId id);
// The setting of a key as a file writes it; none for a key that no setting has.
const SettingDescription* FindSetting(std::string_view key);

// A setting that acts only while another has one value: the CW filter's width, centre and shape,
// and the AGC, act with the CW filter only. The window enables a setting's control only then; the
// renderer refuses an option for it without the other's; a `refused` one cannot stand away from
// its default otherwise: a set-up with it is refused, and a window puts it back to its default
// when the other leaves that value. One that is not refused is kept, and does nothing.
struct SettingNeed {
  SettingId setting;
  SettingId needs;
  std::string_view value;  // the other setting's value, as a file names it
  bool refused;
  std::string_view why = {};  // what the setting does that makes it need the other, if worth saying
};
std::span<const SettingNeed> SettingNeeds();
// Whether the other setting has the value the setting needs.
bool NeedMet(const SettingNeed& need, const RunSettings& settings);
// Whether the setting stands away from its default without what it needs.
bool NeedBroken(const SettingNeed& need, const RunSettings& settings);
// Whether a setting acts in these settings: every need it has is met.
bool SettingActs(SettingId id, const RunSettings& settings);
// The settings with every refused need kept: such a setting without what it needs back at its
// default, as a window leaves it.
void KeepNeeds(RunSettings& settings);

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
// selected. A test may be missing (a report holds one). A scene, when it holds one, is heard by
// both tests alike, with the same seeds.
struct SetUp {
  bool selectedA = true;
  std::array<std::optional<RunSettings>, 2> tests;  // index 0 test A, 1 test B
  std::optional<Scene> scene;
};

// --- A scene's figures: each one's unit, range and default, described once. ---

// Where a figure lives: the scene itself, each of its stations, or a station's fist.
enum class SceneScope { Scene, Station, Fist };
enum class SceneKind {
  Number,  // a number from low to high (in the unit)
  Whole,   // a whole number from low to high
  Text,    // a text of at most `high` bytes
  Switch,  // true or false
  Keying,  // a keying shape's name
  Preset,  // a propagation preset's name
  Seed,    // a whole number from 0 to 2^64 - 1
};
using SceneValue = std::variant<bool, int64_t, uint64_t, double, std::string>;
struct SceneFigure {
  SceneScope scope;
  std::string_view key;   // in the scene file
  std::string_view unit;  // "Hz", "s", "W", "dB", "WPM", "dots", "share of a dot", ...
  SceneKind kind;
  double low = 0, high = 0;
  std::string_view text;  // what it is, for the README's table and messages
  // The station's (or scene's) value, and setting it; a scene figure reads the scene, the others
  // the station. Unset (nullptr) for a figure that is read some other way (the station's level in
  // dBm or S-units, its speed in WPM, its offset).
  SceneValue (*get)(const Scene&, const Station&) = nullptr;
  void (*set)(Scene&, Station&, const SceneValue&) = nullptr;
  std::string_view defaultText = {};  // the default as the README writes it, when it is not get()'s
};
std::span<const SceneFigure> SceneSchema();
const SceneFigure* FindSceneFigure(SceneScope scope, std::string_view key);

// The limits of a scene: more than these is refused with one message, before anything is made.
constexpr int32_t kSceneMaxStations = 200;
constexpr double kSceneMaxSeconds = 600.0;   // ten minutes
constexpr size_t kSceneMaxTextBytes = 4096;  // a station's text, call or exchange

}  // namespace pelqor
