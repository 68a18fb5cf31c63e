// The main window's layout table, which both front ends place their controls from, and the error
// box's texts.
#include "present/main_layout.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "present/accessible_names.h"
#include "present/compare_accessible.h"
#include "present/error_text.h"

namespace pelqor::present {
namespace {

// The whole chain is compared as one ordered vector, so a control added, dropped or moved in the
// tab order fails here, not just a missing one.
TEST(MainLayout, TabOrderGoesReceiverChannelTransmitter) {
  const std::vector<std::string_view> expected = {
      "BandwidthBar", "CWpitch", "RunButton1", "FilterBox", "VolymBar1", "TestButton1", "TestButton2", "PlayButton1",
      "PlayButton2",  "Noise1",  "QRN1",       "QRMpedit",  "QRMant",    "QRMpitch",    "QRMbox",      "PWREdit1",
      "Edit2",        "keying1", "CWSpeed",    "ChirpBox1", "Edit3",     "Button3",
  };
  EXPECT_EQ(TabChain(), expected);
}

// Places in the client area, worked out by hand from the form (group box plus control).
TEST(MainLayout, ClientRectanglesAddTheGroupBoxesPlace) {
  const struct {
    std::string_view name;
    LayoutRect rect;
  } cases[] = {
      {"GroupBox1", {376, 0, 265, 241}}, {"PWREdit1", {16, 32, 65, 24}},        {"QRMpitch", {251, 213, 33, 21}},
      {"Image1", {387, 34, 196, 63}},    {"BandwidthBar", {388, 102, 188, 34}}, {"CWpitch", {443, 213, 33, 21}},
      {"VolymBar1", {586, 25, 38, 104}}, {"PlayButton2", {504, 203, 49, 32}},
  };
  // A missing name stops the test at the ASSERT, before the pointer is dereferenced; a wrong
  // rectangle only records a failure, so one run reports every control that is off.
  for (const auto& c : cases) {
    const ControlLayout* control = FindLayout(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(ClientRect(*control), c.rect) << c.name;
  }
  // An unknown name gives a null pointer, not a default entry, which is why lookups in these tests
  // are checked or rely on a name already known to be in the table.
  EXPECT_EQ(FindLayout("NoSuchControl"), nullptr);
}

// A single pass in table order: `seen` holds the names met so far, so it serves both to catch a
// repeated name and to prove that a parent precedes its children.
TEST(MainLayout, EveryControlLiesInsideItsGroupBoxAndIsNamedOnce) {
  std::set<std::string_view> seen;
  for (const ControlLayout& control : MainLayout()) {
    EXPECT_TRUE(seen.insert(control.name).second) << control.name << " twice";
    const LayoutRect& r = control.rect;
    // An entry without a parent has to be a group box itself and is measured against the window:
    // GroupBox1, at 376 and 265 wide, ends at 641, which the frame's width must hold. The
    // remaining checks need a parent, so the loop moves on.
    if (control.parent.empty()) {
      EXPECT_EQ(control.kind, ControlKind::GroupBox) << control.name;
      EXPECT_LE(r.left + r.width, kMainWindowFrame.width) << control.name;
      continue;
    }
    // The group box comes first, so that a front end creating in order has it at hand.
    ASSERT_TRUE(seen.contains(control.parent)) << control.name;
    const ControlLayout& group = *FindLayout(control.parent);
    EXPECT_EQ(group.kind, ControlKind::GroupBox) << control.name;
    // A child's rectangle is relative to its group box, so its right and bottom edges are compared
    // with the group's width and height, without adding the group's own position. A control sized
    // to its text is left out, as its extent follows the text it shows.
    if (!control.sizedToText) {
      EXPECT_GE(r.left, 0) << control.name;
      EXPECT_LE(r.left + r.width, group.rect.width) << control.name;
      EXPECT_LE(r.top + r.height, group.rect.height) << control.name;
    }
  }
}

TEST(MainLayout, EveryTabStopHasAnAccessibleNameAndEveryTrackBarItsRange) {
  for (std::string_view name : TabChain()) EXPECT_NE(FindControl(kMainWindowControls, name), nullptr) << name;
  // Counted so that the checks inside the loop cannot pass merely because no entry had the track
  // bar kind.
  int bars = 0;
  for (const ControlLayout& control : MainLayout()) {
    if (control.kind != ControlKind::TrackBar) continue;
    ++bars;
    const TrackBarLayout* bar = FindTrackBar(control.name);
    ASSERT_NE(bar, nullptr) << control.name;
    EXPECT_LE(bar->low, bar->start) << control.name;
    EXPECT_LE(bar->start, bar->high) << control.name;
    // The orientation has to agree with the shape: VolymBar1, 38 by 104, is vertical, and
    // BandwidthBar, 188 by 34, is not.
    EXPECT_EQ(bar->vertical, control.rect.height > control.rect.width) << control.name;
  }
  EXPECT_EQ(bars, 4);
  EXPECT_EQ(FindTrackBar("VolymBar1")->start, 10);
  EXPECT_EQ(FindTrackBar("BandwidthBar")->start, 70);
}

// The texts both windows tell a reader beyond the table's names, as a reader hears them; the
// figures are the design's (cut-off 44100 / 20 Hz at bandwidth 70, gain 97 against 169 at AF 10).
TEST(AccessibleTexts, DescriptionsValuesAndTheStatusLineAsBothWindowsTellThem) {
  // The result of the lookup is dereferenced unchecked, so a name used below must be in
  // kMainWindowControls.
  const auto entry = [](std::string_view control) { return *FindControl(kMainWindowControls, control); };
  // The figures by hand: 44100 / 20 = 2205 Hz, and 20 * log10(97 / 169) = -4.8 dB. PWREdit1 is no
  // slider and gets an empty value text; an empty run text leaves out the "Last run:" part, and an
  // empty status line is still told as "Status".
  const struct {
    std::string told, expected;
  } cases[] = {
      {ControlDescription(entry("RunButton1")), "Makes the selected test's sound and plays it; shortcut F5"},
      {ControlDescription(entry("PlayButton2")), "Replays test B's last sound; shortcut F7"},
      {ControlDescription(entry("Noise1")), "Background noise"},
      {SliderValueText("BandwidthBar", 70), "70, cut-off 2205 Hz"},
      {SliderValueText("VolymBar1", 10), "10, -4.8 dB"},
      {SliderValueText("QRN1", 100), "100 %"},
      {SliderValueText("PWREdit1", 5), ""},
      {SliderDescription(entry("BandwidthBar"), 70), "Receiver filter bandwidth: 70, cut-off 2205 Hz"},
      {RunDescription(""), "Makes the selected test's sound and plays it; shortcut F5"},
      {RunDescription("Test B made, overload: the sound hit the 16-bit limit"),
       "Makes the selected test's sound and plays it; shortcut F5. Last run: Test B made, overload: the sound hit "
       "the 16-bit limit"},
      {StatusLineName(""), "Status"},
      {StatusLineName("Playing test A"), "Playing test A"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.told, c.expected);
}

TEST(MainLayout, MenuItemsSitInDropDownsMadeBeforeThem) {
  std::set<std::string_view> menus;
  std::set<std::string_view> commands;
  for (const MenuItemLayout& item : MainMenu()) {
    if (!item.menu.empty()) {
      EXPECT_TRUE(menus.contains(item.menu)) << item.caption;
    }
    // A drop-down's name is recorded only when its own entry is reached, so an item listed ahead
    // of its menu fails the check above. An entry with neither a menu flag nor a name is not
    // counted as a command.
    if (item.isMenu)
      menus.insert(item.name);
    else if (!item.name.empty())
      commands.insert(item.name);
  }
  // A set ignores order and repeats; the ordered list in the next test pins both.
  EXPECT_EQ(commands, (std::set<std::string_view>{"exit1", "Vadrdetta1", "About", "Shortcuts", "Compare", "CopyTest"}));
}

// The menu's commands in their order, each with the keys it shows beside it; and the one list of
// shortcuts both windows show (F1, Help's last command): every window's keys, a line each.
TEST(MainLayout, MenuCommandsShowTheirKeysAndTheListHasEveryWindowsKeys) {
  std::vector<std::string> shown;
  for (const MenuItemLayout& item : MainMenu())
    if (!item.isMenu && !item.name.empty())
      shown.push_back(std::string(item.caption) + " [" + std::string(ShortcutKeys(item.name)) + "]");
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Exit []", "Vad \u00e4r detta []", "About... []", "Keyboard shortcuts... [F1]",
                                      "Compare A and B... [F9]", "Copy test... [F11]"}));
  EXPECT_EQ(AllShortcutsText(),
            "F5: RUN: make the selected test's sound and play it\n"
            "F6: Play A\n"
            "F7: Play B\n"
            "F8: Stop the sound that plays\n"
            "Ctrl+T: Switch between test A and test B\n"
            "F9: Open the Compare window\n"
            "F11: Open the copy test\n"
            "Ctrl+I: Hide the impulse response curve, as a click on \"Impulsrespons\" does\n"
            "F1: This list of keyboard shortcuts\n"
            "Escape, Enter: Close the About window\n"
            "In the Compare window:\n"
            "Ctrl+1: Play A\n"
            "Ctrl+2: Play B\n"
            "Ctrl+3: Play X (blind test)\n"
            "Ctrl+Shift+A: Answer: X is A (blind test)\n"
            "Ctrl+Shift+B: Answer: X is B (blind test)\n"
            "Ctrl+0: Stop the sound that plays");
}

// A test's gain label keeps its place until its power label's text reaches it: at 100 %, "100 W"
// (30 pixels from x 184) leaves "0 dB" at 230; "100000 W" (49 pixels from 187) pushes it to 240;
// at 150 % the same at 1.5 times the pixels, the gap 6.
TEST(MainLayout, ALongPowerTextPushesTheGainRight) {
  // The expected place is the larger of the placed left and the power text's right edge plus the
  // gap. 187 + 49 + 4 = 240 pushes past 230; 226 + 4 = 230 just touches and moves nothing; at the
  // larger scale 280 + 72 + 6 = 358 pushes past 345, while 276 + 45 + 6 = 327 does not.
  const struct {
    int placedLeft, powerRight, gap, expected;
  } cases[] = {{230, 184 + 30, 4, 230},
               {230, 187 + 49, 4, 240},
               {230, 226, 4, 230},
               {345, 280 + 72, 6, 358},
               {345, 276 + 45, 6, 345}};
  for (const auto& c : cases) EXPECT_EQ(GainLabelLeft(c.placedLeft, c.powerRight, c.gap), c.expected) << c.powerRight;
  const std::vector<std::string_view> lines[] = {{kLabelLines[0].power, kLabelLines[0].gain},
                                                 {kLabelLines[1].power, kLabelLines[1].gain}};
  EXPECT_EQ(lines[0], (std::vector<std::string_view>{"Label1", "Label2"}));
  EXPECT_EQ(lines[1], (std::vector<std::string_view>{"Label3", "Label4"}));
  // Each pair on one line, the gain right of the power.
  for (const LabelLine& line : kLabelLines) {
    // GainLabelLeft works out a horizontal place only, so keeping the two labels apart relies on
    // their sharing a top and on the gain standing to the right.
    EXPECT_EQ(FindLayout(line.power)->rect.top, FindLayout(line.gain)->rect.top);
    EXPECT_LT(FindLayout(line.power)->rect.left, FindLayout(line.gain)->rect.left);
  }
}

TEST(MainLayout, FixedCaptionsInTheWindowFont) {
  // Text and size are joined into one string per caption, so a changed width or height shows up in
  // the failure message; the order of the table does not matter.
  std::set<std::string> captions;
  for (const FixedCaption& caption : FixedWindowFontCaptions())
    captions.insert(std::string(caption.text) + " " + std::to_string(caption.width) + "x" +
                    std::to_string(caption.height));
  EXPECT_EQ(captions, (std::set<std::string>{"Keying 36x13", "CW pitch 48x16", "Bandwidth 54x13", "Impulsrespons 81x13",
                                             "AF Gain 38x14"}));
}

TEST(ErrorText, AFullStopOnceAndTheWholeMessage) {
  EXPECT_EQ(ErrorBoxText("'x' is not a valid floating point value"), "'x' is not a valid floating point value.");
  EXPECT_EQ(ErrorBoxText("Range check error."), "Range check error.");
  // Even an empty message gets its full stop, so the box's text is never empty here.
  EXPECT_EQ(ErrorBoxText(""), ".");
  // The length is given because the text holds a NUL: 5 characters for the quoted part and 29 for
  // the rest make 34. Built from the literal alone, the string would end after 'a.
  const std::string withNul("'a\0b' is not a valid integer value", 34);
  // The message has to come back whole, including what follows the NUL; reading it as a C string
  // would cut it to two characters.
  EXPECT_EQ(FailureMessage(PelqorError(withNul)), withNul);
  // Running out of memory has a fixed text, since what() of std::bad_alloc differs between
  // standard libraries; another standard exception gives its own what(), with no full stop added
  // at this stage.
  EXPECT_EQ(FailureMessage(std::bad_alloc()), "Out of memory");
  EXPECT_EQ(FailureMessage(std::runtime_error("disk full")), "disk full");
}

}  // namespace
}  // namespace pelqor::present
