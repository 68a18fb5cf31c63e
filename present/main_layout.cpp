/*
 * Holds the main window as constant tables and answers questions about them, so that a front end
 * needs no geometry of its own. The controls, the track bars' ranges and the menu are separate
 * tables tied together by name: a bar's range is found under the name its rectangle has, and a
 * control names its group box as parent. The functions hand out views of these tables or derive
 * something from them on request, such as a place in the window or the tab order. They change
 * nothing, so they may be called in any order.
 */
#include "present/main_layout.h"

#include <algorithm>

#include "filter/filter_design.h"
#include "filter/filter_view.h"
#include "synth/panel.h"
#include "synth/settings_schema.h"

namespace pelqor::present {

namespace {

using K = ControlKind;
using F = ControlFont;
using C = TextColour;

// clang-format off
const ControlLayout kControls[] = {
    // Three group boxes side by side, all at top 0 and 241 high; the keyboard goes through the
    // receiver first, then the channel, then the transmitter.
    {"GroupBox3", K::GroupBox, "", "TX ", {8, 0, 161, 241}, false, 2},
    {"GroupBox2", K::GroupBox, "", " Kanal ", {184, 0, 185, 241}, false, 1},
    {"GroupBox1", K::GroupBox, "", "RX", {376, 0, 265, 241}, false, 0},

    // The transmitter: power and gain of the selected test, keying shape, chirp, speed and text.
    {"StaticText1", K::StaticText, "GroupBox3", "Power Watt", {8, 16, 60, 17}, true},
    {"PWREdit1", K::Edit, "GroupBox3", "100", {8, 32, 65, 24}, false, 2, "TX power", F::Verdana},
    {"StaticText2", K::StaticText, "GroupBox3", "Antenna Gain dB", {8, 66, 85, 17}, true},
    {"Edit2", K::Edit, "GroupBox3", "0", {8, 80, 65, 24}, false, 3, "", F::Verdana},
    {"StaticText3", K::StaticText, "GroupBox3", "Keying", {8, 114, 36, 13}},
    {"ChirpBox1", K::CheckBox, "GroupBox3", "Chirp", {56, 112, 49, 17}, false, 9},
    {"keying1", K::ComboBox, "GroupBox3", "", {8, 128, 97, 22}, false, 4},
    {"StaticText10", K::StaticText, "GroupBox3", "CW speed LPM", {8, 160, 79, 17}, true},
    {"CWSpeed", K::Edit, "GroupBox3", "150", {8, 176, 57, 21}, false, 8},
    {"StaticText4", K::StaticText, "GroupBox3", "Text to transmit", {10, 202, 76, 17}, true},
    {"Button3", K::PushButton, "GroupBox3", "Random", {96, 200, 57, 17}, false, 11, "Make random text"},
    {"Edit3", K::Edit, "GroupBox3", "CQ DE QX9QQQ QX9QQQ", {8, 216, 145, 21}, false, 10, "Change text"},

    // The channel: noise and static, the interferer with its power, gain and pitch (its captions red).
    {"StaticText5", K::StaticText, "GroupBox2", "Noise", {24, 16, 31, 17}, true},
    {"Noise1", K::TrackBar, "GroupBox2", "", {16, 28, 150, 32}, false, 3},
    {"StaticText6", K::StaticText, "GroupBox2", "QRN", {24, 65, 28, 17}, true},
    {"QRN1", K::TrackBar, "GroupBox2", "", {16, 77, 150, 32}, false, 4},
    {"StaticText7", K::StaticText, "GroupBox2", "----------------- QRM  --------------", {16, 120, 131, 17}, true},
    {"QRMbox", K::CheckBox, "GroupBox2", "QRM ", {24, 136, 49, 17}, false, 12},
    {"QRMpedit", K::Edit, "GroupBox2", "100", {24, 160, 65, 21}, false, 5},
    {"StaticText15", K::StaticText, "GroupBox2", "QRM Watt", {96, 164, 55, 17}, true, -1, "", F::Window, C::Red},
    {"QRMant", K::Edit, "GroupBox2", "0", {24, 184, 65, 21}, false, 6},
    {"StaticText16", K::StaticText, "GroupBox2", "QRM dB", {96, 189, 45, 17}, true, -1, "", F::Window, C::Red},
    {"StaticText17", K::StaticText, "GroupBox2", "CW pitch", {16, 216, 48, 16}},
    {"QRMpitch", K::Edit, "GroupBox2", "700", {67, 213, 33, 21}, false, 10, "Change pitch"},
    {"StaticText18", K::StaticText, "GroupBox2", "Hz", {104, 216, 17, 17}, true},

    // The receiver, the frames first: they lie under everything.
    {"Bevel1", K::Bevel, "GroupBox1", "", {6, 13, 251, 132}},
    {"FilterBox", K::CheckBox, "GroupBox1", "Filter", {8, 14, 44, 16}, false, 6},
    {"StaticText8", K::StaticText, "GroupBox1", "Bandwidth", {56, 15, 54, 13}, false, -1, "", F::Window, C::Blue},
    // The impulse curve's legend.
    {"StaticText9", K::StaticText, "GroupBox1", "Impulsrespons", {120, 15, 81, 13}, false, -1, "", F::Window, C::Red},
    {"VolymBar1", K::TrackBar, "GroupBox1", "", {210, 25, 38, 104}, false, 9, "Change Gain"},
    {"Bevel2", K::Bevel, "GroupBox1", "", {8, 32, 201, 68}},
    {"Image1", K::Picture, "GroupBox1", "", {11, 34, kViewWidth, kViewHeight}, false, -1, "Filter bandwidth"},
    // Opaque on the button face: while it is shown it covers the view under it.
    {"StaticText12", K::StaticText, "GroupBox1", "Overload", {24, 58, 83, 22}, false, -1, "", F::ArialBlack, C::Red, false},
    {"BandwidthBar", K::TrackBar, "GroupBox1", "", {12, 102, 188, 34}, false, 2, "Change bandwidth"},
    {"StaticText14", K::StaticText, "GroupBox1", "AF Gain", {207, 121, 38, 14}},
    {"RunButton1", K::PushButton, "GroupBox1", "RUN", {7, 148, 46, 53}, false, 5, "Make new, play sound"},
    {"TestButton1", K::RadioButton, "GroupBox1", "Test A", {56, 158, 57, 15}, false, 11},
    {"TestButton2", K::RadioButton, "GroupBox1", "Test B", {56, 176, 57, 15}, false, 12},
    {"PlayButton1", K::PushButton, "GroupBox1", "Play A", {128, 154, 46, 32}, false, 13, "Repeat sound"},
    // Each test's power and gain as its last run left them, and (red, shown while QRM is ticked)
    // the interferer's settings of each test's last run.
    {"Label1", K::StaticText, "GroupBox1", "100 W", {184, 154, 32, 13}, true},
    {"Label2", K::StaticText, "GroupBox1", "0 dB", {230, 154, 22, 13}, true},
    {"Qlabel1", K::StaticText, "GroupBox1", "100 W,   0 dB", {184, 170, 66, 13}, true, -1, "", F::Window, C::Red, false},
    {"PlayButton2", K::PushButton, "GroupBox1", "Play B", {128, 203, 49, 32}, false, 14},
    {"Label3", K::StaticText, "GroupBox1", "100 W", {187, 205, 32, 13}, true},
    {"Label4", K::StaticText, "GroupBox1", "0 dB", {230, 205, 22, 13}, true},
    {"Qlabel2", K::StaticText, "GroupBox1", "100 W,  0 dB", {187, 221, 63, 13}, true, -1, "", F::Window, C::Red, false},
    {"StaticText11", K::StaticText, "GroupBox1", "CW pitch", {16, 216, 48, 16}},
    {"CWpitch", K::Edit, "GroupBox1", "700", {67, 213, 33, 21}, false, 3, "Change pitch"},
    {"StaticText13", K::StaticText, "GroupBox1", "Hz", {104, 216, 17, 17}, true},
};

// Must stay above the track bars, which read their start positions from it. A changed default in
// PanelValues thus moves the bar along with it.
const PanelValues kDefaults;
// The names must match those in the control table letter for letter, since that is how a bar's
// range and its rectangle meet. The two channel bars share one range but not one page size: Noise1
// pages by 10, QRN1 by 2.
const TrackBarLayout kTrackBars[] = {
    {"Noise1", false, kNoiseMin, kNoiseMax, 10, TickMarks::Below, 10, false, kDefaults.Noise1},
    {"QRN1", false, kNoiseMin, kNoiseMax, 10, TickMarks::Below, 2, false, kDefaults.QRN1},
    {"VolymBar1", true, kAfGainMin, kAfGainMax, 1, TickMarks::BothSides, 2, true, kDefaults.VolymBar1},
    {"BandwidthBar", false, kBandwidthMin, kBandwidthMax, 10, TickMarks::Above, 2, false, kDefaults.BandwidthBar},
};

// "Exit", an empty item, a drop-down without a caption that names the program, "Help" with the
// demonstration, the about window and the list of keyboard shortcuts, "Tools", and the author's
// address, which does nothing. A command's keys (present/accessible_names.h) stand beside it.
const MenuItemLayout kMenu[] = {
    {"exit1", "Exit", ""},
    {"", "", ""},
    {"NameMenu", "", "", true},
    {"", kApplicationTitle, "NameMenu", false, false},
    {"Help1", "Help", "", true},
    {"Vadrdetta1", "Vad \u00e4r detta", "Help1"},
    {"About", "About...", "Help1"},
    {"Shortcuts", "Keyboard shortcuts...", "Help1"},
    {"Tools", "Tools", "", true},
    {"Compare", "Compare A and B...", "Tools"},
    {"CopyTest", "Copy test...", "Tools"},
    {"", "www.qx9qqq.example", "", false, false},
};
// clang-format on

}  // namespace

std::span<const ControlLayout> MainLayout() { return kControls; }

// Compares names exactly and in table order, so of two entries with one name only the first would
// be found; a new control needs a name of its own. The pointer is into the static table and stays
// good while the program runs.
const ControlLayout* FindLayout(std::string_view name) {
  for (const ControlLayout& control : kControls)
    if (control.name == name) return &control;
  return nullptr;
}

// Adds the parent's corner to the control's own; width and height stay as they are. CWpitch, at
// 67, 213 in GroupBox1, which stands at 376, 0, comes out at 443, 213 and is still 33 by 21.
LayoutRect ClientRect(const ControlLayout& control) {
  LayoutRect rect = control.rect;
  // A control with no parent is already in client coordinates and ends the recursion. A parent
  // name that is not in the table ends it too, without any error, and the rectangle is then taken
  // as the window's own.
  if (const ControlLayout* parent = control.parent.empty() ? nullptr : FindLayout(control.parent)) {
    const LayoutRect outer = ClientRect(*parent);
    rect.left += outer.left;
    rect.top += outer.top;
  }
  return rect;
}

// The group boxes order the chain but are not in it. With the table's numbers it runs through
// GroupBox1 from BandwidthBar (2) to PlayButton2 (14), then GroupBox2 from Noise1 (3) to QRMbox
// (12), then GroupBox3 from PWREdit1 (2) to Button3 (11). A control placed straight on the window
// would be left out, as members are gathered by group.
std::vector<std::string_view> TabChain() {
  std::vector<const ControlLayout*> groups;
  for (const ControlLayout& control : kControls)
    if (control.kind == ControlKind::GroupBox) groups.push_back(&control);
  auto byTab = [](const ControlLayout* a, const ControlLayout* b) { return a->tabOrder < b->tabOrder; };
  // Stable, here and below, so that equal numbers keep the table's order instead of an arbitrary
  // one.
  std::stable_sort(groups.begin(), groups.end(), byTab);
  std::vector<std::string_view> chain;
  for (const ControlLayout* group : groups) {
    // Gathered afresh for each group, because the numbers count within one parent: CWpitch, Noise1
    // and Edit2 all have 3, and one sort over the whole table would mix the groups.
    std::vector<const ControlLayout*> members;
    for (const ControlLayout& control : kControls)
      if (control.parent == group->name && control.tabOrder >= 0) members.push_back(&control);
    std::stable_sort(members.begin(), members.end(), byTab);
    // The views point at the table's literals, not at the vectors here, so they outlive this call.
    for (const ControlLayout* member : members) chain.push_back(member->name);
  }
  return chain;
}

std::span<const TrackBarLayout> TrackBars() { return kTrackBars; }

const TrackBarLayout* FindTrackBar(std::string_view name) {
  for (const TrackBarLayout& bar : kTrackBars)
    if (bar.name == name) return &bar;
  return nullptr;
}

// Names cannot serve as keys throughout, since three items have an empty one. Each drop-down
// stands before the items that name it, so a menu can be built in one pass.
std::span<const MenuItemLayout> MainMenu() { return kMenu; }

std::vector<FixedCaption> FixedWindowFontCaptions() {
  std::vector<FixedCaption> captions;
  // Texts sized to themselves have no box to overflow, and "Overload" is left out because it has a
  // font of its own. Six captions remain, such as "Keying", which must fit 36 by 13 pixels.
  for (const ControlLayout& control : kControls)
    if (control.kind == ControlKind::StaticText && !control.sizedToText && control.font == ControlFont::Window)
      captions.push_back({control.caption, control.rect.width, control.rect.height});
  return captions;
}

}  // namespace pelqor::present
