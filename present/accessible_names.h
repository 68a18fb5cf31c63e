// What assistive technology is told about the main window and the about window: each control's
// accessible name, role and description, the value texts of the sliders and the filter picture,
// the texts of the red interferer labels, the announcements of runs and playback, and the
// keyboard shortcuts. Standard C++ only, so that every front end binds the same table; the
// controls go by their names in the form (PWREdit1, BandwidthBar, ...).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "filter/cw_filter.h"
#include "filter/filter_design.h"

namespace pelqor::present {

enum class AccessibleRole {
  Edit,
  Slider,
  CheckBox,
  RadioButton,
  PushButton,
  ComboBox,
  Picture,
  Label,
  StatusLine,
  PageTabs,  // a row of tabs, each a page of the window
};

struct AccessibleControl {
  std::string_view control;  // the control's name in the form
  AccessibleRole role;
  std::string_view name;         // short, unique in its window; empty: the control's caption
  std::string_view description;  // what it is for, where that helps
};

// Every control of the main window that takes the focus, and the texts and pictures whose
// meaning would otherwise lie only in their colour or place. Names are unique.
inline constexpr std::array<AccessibleControl, 31> kMainWindowControls = {{
    // Receiver.
    {"BandwidthBar", AccessibleRole::Slider, "Bandwidth", "Receiver filter bandwidth"},
    {"CWpitch", AccessibleRole::Edit, "CW pitch, Hz", "Pitch of the wanted station's tone"},
    // Named by its caption, "RUN A" or "RUN B", which tells the selected test.
    {"RunButton1", AccessibleRole::PushButton, "", "Makes the selected test's sound and plays it"},
    {"FilterBox", AccessibleRole::CheckBox, "Filter", "Pass the sound through the receiver's audio filter"},
    {"VolymBar1", AccessibleRole::Slider, "AF gain", "Audio gain, loudest at the top"},
    {"TestButton1", AccessibleRole::RadioButton, "Test A", "RUN makes test A"},
    {"TestButton2", AccessibleRole::RadioButton, "Test B", "RUN makes test B"},
    {"PlayButton1", AccessibleRole::PushButton, "Play A", "Replays test A's last sound"},
    {"PlayButton2", AccessibleRole::PushButton, "Play B", "Replays test B's last sound"},
    {"Image1", AccessibleRole::Picture, "Filter response", ""},
    {"StaticText12", AccessibleRole::Label, "Overload", "The last run's sound hit the 16-bit limit"},
    {"Label1", AccessibleRole::Label, "Test A power", ""},
    {"Label2", AccessibleRole::Label, "Test A antenna gain", ""},
    {"Label3", AccessibleRole::Label, "Test B power", ""},
    {"Label4", AccessibleRole::Label, "Test B antenna gain", ""},
    {"Qlabel1", AccessibleRole::Label, "Test A interferer", ""},
    {"Qlabel2", AccessibleRole::Label, "Test B interferer", ""},
    // Channel.
    {"Noise1", AccessibleRole::Slider, "Noise", "Background noise"},
    {"QRN1", AccessibleRole::Slider, "QRN", "Static crashes"},
    {"QRMpedit", AccessibleRole::Edit, "Interferer power, watts", "Power of the interfering station"},
    {"QRMant", AccessibleRole::Edit, "Interferer antenna gain, dB", "Antenna gain of the interfering station"},
    {"QRMpitch", AccessibleRole::Edit, "Interferer CW pitch, Hz", "Pitch of the interfering station's tone"},
    {"QRMbox", AccessibleRole::CheckBox, "QRM", "Add an interfering station"},
    // Transmitter.
    {"PWREdit1", AccessibleRole::Edit, "Power, watts", "Transmitter power of the selected test"},
    {"Edit2", AccessibleRole::Edit, "Antenna gain, dB", "Antenna gain of the selected test"},
    {"keying1", AccessibleRole::ComboBox, "Keying", "Shape of each element's rise and fall"},
    {"CWSpeed", AccessibleRole::Edit, "CW speed, letters per minute", ""},
    {"ChirpBox1", AccessibleRole::CheckBox, "Chirp", "The tone slides in pitch as each element starts"},
    {"Edit3", AccessibleRole::Edit, "Text to transmit", ""},
    {"Button3", AccessibleRole::PushButton, "Random text", "Fills the text with four groups of five random letters"},
    // Where announcements go: read by assistive technology, never drawn.
    {"StatusLine", AccessibleRole::StatusLine, "Status", ""},
}};

inline constexpr std::array<AccessibleControl, 1> kAboutWindowControls = {{
    {"StaticText1", AccessibleRole::Label, "About Pelqor", "Escape or Enter closes this window"},
}};

// The entry of `control` in `table`, or null.
template <size_t N>
constexpr const AccessibleControl* FindControl(const std::array<AccessibleControl, N>& table,
                                               std::string_view control) {
  for (const AccessibleControl& entry : table)
    if (entry.control == control) return &entry;
  return nullptr;
}

// The commands that have a keyboard shortcut besides their buttons and menu items. The keys are
// in the portable text form ("Ctrl+T"); none is a caption's mnemonic, and Escape in the main
// window stays free. A command named as a main menu item (present/main_layout.h) shows its keys
// beside its caption there.
struct Shortcut {
  std::string_view command;  // the control or menu item it works like, or the command's name
  std::string_view keys;
  std::string_view what;
};
inline constexpr std::array<Shortcut, 10> kShortcuts = {{
    {"RunButton1", "F5", "RUN: make the selected test's sound and play it"},
    {"PlayButton1", "F6", "Play A"},
    {"PlayButton2", "F7", "Play B"},
    {"Stop", "F8", "Stop the sound that plays"},
    {"SwitchTest", "Ctrl+T", "Switch between test A and test B"},
    {"Compare", "F9", "Open the Compare window"},
    {"CopyTest", "F11", "Open the copy test"},
    {"HideImpulse", "Ctrl+I", "Hide the impulse response curve, as a click on \"Impulsrespons\" does"},
    {"Shortcuts", "F1", "This list of keyboard shortcuts"},
    {"AboutClose", "Escape, Enter", "Close the About window"},
}};

// The title of the box that lists the shortcuts (F1).
inline constexpr std::string_view kShortcutListTitle = "Keyboard shortcuts";

// The keys of `command`'s shortcut ("F5"), or empty when it has none.
constexpr std::string_view ShortcutKeys(std::string_view command) {
  for (const Shortcut& shortcut : kShortcuts)
    if (shortcut.command == command) return shortcut.keys;
  return {};
}

// The shortcut list as one text, a line each.
inline std::string ShortcutListText() {
  std::string text;
  for (const Shortcut& shortcut : kShortcuts) {
    text += shortcut.keys;
    text += ": ";
    text += shortcut.what;
    text += '\n';
  }
  return text;
}

namespace detail {
inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
}  // namespace detail

// The receiver's cut-off at a bandwidth position, in Hz (the design's cut-off period).
inline double CutoffHz(int32_t bandwidthPosition) {
  return 44100.0 / MapFilterControls(bandwidthPosition, kAfGainMin).CutoffPeriod;
}

// Where the designed filter's magnitude first falls to 20 dB below its gain at 0 Hz, in Hz to
// the nearest hertz: searched upwards from the cut-off in 10 Hz steps, then narrowed by halves.
inline double TwentyDbPointHz(int32_t bandwidthPosition) {
  const FilterParameters p = MapFilterControls(bandwidthPosition, kAfGainMin);
  FilterTapTable taps{};
  MakeFilter(taps, p.CutoffPeriod, p.GainFactor);
  constexpr double kFullTurn = 6.283185307179586;
  const auto magnitude = [&taps](double hz) {
    double sum = static_cast<double>(taps[kCentreTap]);
    for (int32_t i = 1; i <= kCentreTap; ++i)
      sum += 2.0 * static_cast<double>(taps[kCentreTap + i]) * std::cos(kFullTurn * hz * i / 44100.0);
    return std::fabs(sum);
  };
  const double limit = magnitude(0.0) / 10.0;
  double below = CutoffHz(bandwidthPosition), above = below;
  while (above < 22050.0 && magnitude(above) > limit) {
    below = above;
    above += 10.0;
  }
  while (above - below > 0.5) {
    const double middle = (above + below) / 2.0;
    (magnitude(middle) > limit ? below : above) = middle;
  }
  return std::round(above);
}

// The sliders' value texts: the position and what it means in its unit.
inline std::string BandwidthValueText(int32_t position) {
  return std::to_string(position) + ", cut-off " + detail::Format("%.0f", CutoffHz(position)) + " Hz";
}
// The AF gain against its loudest position (0, at the top), in dB.
inline std::string AfGainValueText(int32_t position) {
  const double loudest = MapFilterControls(kBandwidthMin, kAfGainMin).GainFactor;
  const double db = 20.0 * std::log10(MapFilterControls(kBandwidthMin, position).GainFactor / loudest);
  return std::to_string(position) + ", " + (position == kAfGainMin ? std::string("0") : detail::Format("%.1f", db)) +
         " dB";
}
// Noise and QRN run from none (0) to strong (100).
inline std::string PercentValueText(int32_t position) { return std::to_string(position) + " %"; }

// The filter picture: the response it draws.
inline std::string FilterResponseText(int32_t bandwidthPosition, bool filterOn) {
  std::string text = "Low-pass, cut-off " + detail::Format("%.0f", CutoffHz(bandwidthPosition)) + " Hz, -20 dB at " +
                     detail::Format("%.0f", TwentyDbPointHz(bandwidthPosition)) + " Hz";
  if (!filterOn) text += "; filter off, the sound passes unfiltered";
  return text;
}

// The filter picture while it shows the selected test's CW filter, and what it shows either way.
inline std::string CwFilterResponseText(const CwFilter& filter) {
  return std::string("CW filter, ") + std::string(NameOf(filter.shape)) + ", " +
         detail::Format("%.0f", filter.lowEdgeHz) + " to " + detail::Format("%.0f", filter.highEdgeHz) +
         " Hz between its -6 dB edges, in the low-pass's place: the filter switch and the bandwidth do not act on "
         "the selected test";
}
inline std::string FilterViewText(int32_t bandwidthPosition, bool filterOn, const std::optional<CwFilter>& cw) {
  return cw ? CwFilterResponseText(*cw) : FilterResponseText(bandwidthPosition, filterOn);
}

// A control's description as a reader tells it: what it is for, and its shortcut where it has
// one ("Makes the selected test's sound and plays it; shortcut F5").
inline std::string ControlDescription(const AccessibleControl& entry) {
  std::string text(entry.description);
  const std::string_view keys = ShortcutKeys(entry.control);
  if (!keys.empty()) {
    text += "; shortcut ";
    text += keys;
  }
  return text;
}

// The value text of the main window's slider `control` at `position`; empty for a control that
// is no slider.
inline std::string SliderValueText(std::string_view control, int32_t position) {
  if (control == "BandwidthBar") return BandwidthValueText(position);
  if (control == "VolymBar1") return AfGainValueText(position);
  if (control == "Noise1" || control == "QRN1") return PercentValueText(position);
  return {};
}

// A slider's description with its value, where a reader that reads no value still finds it:
// "Receiver filter bandwidth: 70, cut-off 2205 Hz".
inline std::string SliderDescription(const AccessibleControl& entry, int32_t position) {
  return ControlDescription(entry) + ": " + SliderValueText(entry.control, position);
}

// RUN's description: what it does and, once there was a run, how the last one went (whether it
// overloaded, which "Overload" otherwise shows only as a picture).
inline std::string RunDescription(std::string_view lastRun) {
  std::string text = ControlDescription(*FindControl(kMainWindowControls, "RunButton1"));
  if (!lastRun.empty()) {
    text += ". Last run: ";
    text += lastRun;
  }
  return text;
}

// The status line's name: the last announcement, or its name in the table before the first.
inline std::string StatusLineName(std::string_view announcement) {
  return std::string(announcement.empty() ? FindControl(kMainWindowControls, "StatusLine")->name : announcement);
}

// The name of the keying list's drop-down list, where the toolkit makes it an object of its own.
inline constexpr std::string_view kKeyingListName = "Keying shapes";

// A label that shows a test's figure: its name and what it shows, e.g. "Test A interferer: 100W,
// 0 dB" (the interferer's settings are otherwise told only by their red colour).
inline std::string LabelText(std::string_view name, std::string_view shown) {
  std::string text(name);
  if (shown.empty()) return text;  // read by its name alone until it shows something
  text += ": ";
  // Runs of spaces that only align the figures are read as one.
  bool space = false;
  for (char c : shown) {
    if (c == ' ' && space) continue;
    space = c == ' ';
    text += c;
  }
  return text;
}

}  // namespace pelqor::present
