// The main window and the about window as laid out: every control with its name in the form, its
// kind, the group box it sits in, its caption, its rectangle in pixels at 96 dpi, its place in the
// tab order, its tool tip, font and colour, and the main menu's items. Standard C++ only, so that
// every front end (the Qt window, the Windows window) places the same controls from one table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pelqor::present {

enum class ControlKind {
  GroupBox,
  StaticText,  // a caption or a label; takes no focus
  Edit,
  CheckBox,
  RadioButton,
  PushButton,
  ComboBox,  // a drop-down list
  TrackBar,
  Bevel,    // a lowered box frame, under the controls it frames
  Picture,  // the filter view, kViewWidth x kViewHeight
};

enum class ControlFont {
  Window,      // "MS Sans Serif", 11 px
  Verdana,     // "Verdana", 13 px
  ArialBlack,  // "Arial Black", 16 px, fitted to its box
};

enum class TextColour { Window, Red, Blue };

struct LayoutRect {
  int left, top, width, height;
  bool operator==(const LayoutRect&) const = default;
};

struct ControlLayout {
  std::string_view name;  // as the code names it
  ControlKind kind;
  std::string_view parent;   // its group box; empty: the window's client area
  std::string_view caption;  // UTF-8; an edit's start-up text
  LayoutRect rect;           // from the parent's top-left corner
  // A static text that takes its size from its text; rect's size is the form's.
  bool sizedToText = false;
  int tabOrder = -1;  // within its parent; -1: takes no focus
  std::string_view toolTip = {};
  ControlFont font = ControlFont::Window;
  TextColour colour = TextColour::Window;
  bool visible = true;  // at start-up
};

// The main window's title and its frame's place and outer size at 96 dpi, frame included.
inline constexpr std::string_view kApplicationTitle = "Pelqor";
inline constexpr LayoutRect kMainWindowFrame{190, 97, 658, 296};

// Every control in the order of creation, which is the stacking order from the bottom: a control
// lies over those before it (the bevels under the filter view, "Overload" over it).
std::span<const ControlLayout> MainLayout();
// The entry of `name`, or null.
const ControlLayout* FindLayout(std::string_view name);
// The rectangle of `name` in the window's client area (its group box's place added).
LayoutRect ClientRect(const ControlLayout& control);

// The keyboard's tab order through the window: group boxes by their tab order, and within each
// its controls by theirs.
std::vector<std::string_view> TabChain();

enum class TickMarks { Above, Below, BothSides };  // above/below: left/right of a vertical bar

struct TrackBarLayout {
  std::string_view name;
  bool vertical;
  int low, high;
  int tickInterval;
  TickMarks ticks;
  int pageSize;
  bool lowAtTop;  // a vertical bar with its minimum at the top
  int start;      // the position at start-up
};
std::span<const TrackBarLayout> TrackBars();
const TrackBarLayout* FindTrackBar(std::string_view name);

// The main menu's bar, with its drop-downs. A bar item with no command does nothing.
struct MenuItemLayout {
  std::string_view name;     // the command's name in the code; empty: none
  std::string_view caption;  // UTF-8
  std::string_view menu;     // the drop-down it is in; empty: on the bar
  bool isMenu = false;       // a drop-down of its own
  bool enabled = true;
};
std::span<const MenuItemLayout> MainMenu();

// The captions of fixed size drawn in the window's font: the font that stands in for the
// window's own must fit them.
struct FixedCaption {
  std::string_view text;
  int width, height;
};
std::vector<FixedCaption> FixedWindowFontCaptions();

// Each test's figures stand on one line, its power's label and then its gain's, both sized to
// their texts. A power text long enough to reach the gain's place ("100000 W") pushes the gain
// right, a gap after it, rather than over it.
struct LabelLine {
  std::string_view power, gain;
};
inline constexpr std::array<LabelLine, 2> kLabelLines = {{{"Label1", "Label2"}, {"Label3", "Label4"}}};
inline constexpr int kLabelGap = 4;  // pixels at 96 dpi, at least, between the two
// The gain label's left edge, in the window's pixels: its own place (`placedLeft`), or
// `gap` right of the power label's right edge where that lies further right.
constexpr int GainLabelLeft(int placedLeft, int powerRight, int gap) {
  return powerRight + gap > placedLeft ? powerRight + gap : placedLeft;
}

// The about window: its frame at 96 dpi, the lime notice filling its client area, and the
// texts on it, each sized to its text.
inline constexpr LayoutRect kAboutWindowFrame{380, 129, 237, 109};
inline constexpr std::string_view kAboutTitle = "QX9QQQ HAM software";
inline constexpr std::string_view kAboutNotice = "QX9QQQ HAM software";  // StaticText1, Arial Black 13 px
struct AboutText {
  std::string_view name;
  std::string_view caption;
  int left, top;
};
inline constexpr std::array<AboutText, 3> kAboutTexts = {{
    {"StaticText3", "QX9QQQ", 64, 24},
    {"StaticText2", "CW receiver simulator", 64, 40},
    {"StaticText4", "Ver1.11", 64, 56},
}};

}  // namespace pelqor::present
