// The companion window "Compare A and B" as laid out, below every toolkit: which controls it has,
// in which boxes and rows, on which page; which command each control's event runs and what the
// window shows anew after it; which controls act or show as the session stands; and the texts of
// the labels that change. Each front end (the Qt window, the Windows window) makes its widgets
// from these tables and binds them, and decides nothing of its own.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "present/compare_session.h"

namespace pelqor::present {

enum class CompareKind {
  Table,        // rows by setting or figure, columns A and B
  Button,       // a push button
  Check,        // a check box
  Label,        // a text that changes, named
  Caption,      // a fixed text (a heading), bound to no name
  Number,       // a whole number typed (with arrows where `arrows`)
  Choice,       // a drop-down list
  TypedChoice,  // a drop-down list that also takes a typed entry
  Progress,     // the playback's progress bar
  Picture,      // the CW filter's response
};

// What a drop-down lists.
enum class CompareChoices {
  None,
  Propagation,
  ReceiverFilter,
  CwWidth,
  CwShape,
  Agc,
  BandPreset,
  Band,
  Environment,
  Place,
  Decile,
  Level
};

// The window is a row of pages (tabs) over a strip that is always shown: the pages hold what is
// looked at or set one task at a time, the strip what every task needs (playback, saving images).
enum class ComparePage { Runs, SetUp, Blind, Band, Strip };
inline constexpr std::array<ComparePage, 4> kComparePages = {ComparePage::Runs, ComparePage::SetUp, ComparePage::Blind,
                                                             ComparePage::Band};
// A page's tab caption; the letter after "&" is its key with Alt.
std::string_view PageCaption(ComparePage page);

// A box: a group with a frame and title (`caption` not empty) or a bare row of controls. The boxes
// of a page (or the strip) lie one under the other in the table's order.
struct CompareBox {
  std::string_view name;
  std::string_view caption;  // "": no frame
  ComparePage page;
  bool grows = false;  // takes the height the page has to spare (the tables)
};

// A control in its box's grid. Sizes are pixels at 96 dpi for a front end that places controls
// itself (the Windows window); a front end with layouts of its own takes its toolkit's sizes.
struct CompareCell {
  std::string_view name;  // unique in the window; "" for a caption
  CompareKind kind;
  std::string_view box;
  int row, column;
  std::string_view caption = {};  // UTF-8: a button's, check box's or caption's text; a number's unit
  int width = 0, height = 0;      // a width of 0 takes the rest of its box's width
  int span = 1;                   // columns it covers
  CompareChoices choices = CompareChoices::None;
  bool arrows = false;  // a number with up and down arrows
};

std::span<const CompareBox> CompareBoxes();
std::span<const CompareCell> CompareCells();
const CompareCell* FindCompareCell(std::string_view name);
// The test (0 A, 1 B) a control belongs to by its name ("FadingB"), 0 for one of the window's.
int TestOf(std::string_view control);

// What a drop-down lists, as shown.
std::vector<std::string> ChoiceTexts(CompareChoices choices);
// A number's range, the value it starts at, and the text it shows for its lowest value ("" none).
struct NumberRange {
  int low, high, start;
  std::string_view lowestText = {};
};
NumberRange RangeOf(std::string_view control);

// The events a front end reports of a control, and what it hands in with them.
enum class CompareEvent {
  Clicked,  // a button pressed
  Toggled,  // a check box changed; `checked`
  Chosen,   // an entry picked from a list; `index`
  Typed,    // a text confirmed or left (a number or a typed width); `text`
};
struct CompareInput {
  int index = -1;
  bool checked = false;
  std::string text;
  bool answering = false;  // the keyboard was on Play X or an answer when X was answered
};

enum class CompareCommand {
  PlayA,
  PlayB,
  Stop,
  MatchLoudness,
  SaveA,
  SaveB,
  SameNoise,
  SaveSetUp,
  OpenSetUp,
  Fading,
  QrmFading,
  FadingSeed,
  ReceiverFilter,
  CwCentre,
  CwWidth,
  CwShape,
  Agc,
  BandSetting,  // any of a test's band controls (band_controls.h), by the control's name
  StartBlindTest,
  PlayX,
  XIsA,
  XIsB,
};
struct CompareBinding {
  std::string_view control;
  CompareEvent event;
  CompareCommand command;
  std::string_view reads = {};  // another control whose value (as text) the command takes
};
// Every control's events and the command each runs. A control may have two (a width picked or
// typed).
std::span<const CompareBinding> CompareBindings();
const CompareBinding* FindBinding(std::string_view control, CompareEvent event);

// What the window shows anew after a command, beyond the labels, the states and the playback line
// (which it shows after every command and tick): the parts named, then the announcement held back
// until the controls stand as they now are, and the keyboard moved where named.
struct CompareShow {
  bool rows = false, setUp = false, sayPending = false;
  int receiver = -1;            // a test's receiver controls and picture
  int band = -1;                // a test's band controls
  std::string_view focus = {};  // a control to give the keyboard to
};
// Runs `binding`'s command on the session with what the control handed in. A text that is no value
// for its control changes nothing (the control is shown as it was).
CompareShow Act(CompareSession& session, const CompareBinding& binding, const CompareInput& input);

// The parts of the companion window that a command may show anew, each drawn by its window in its
// own toolkit.
class CompareParts {
 public:
  virtual void ShowSetUp() = 0;             // propagation, seed, same noise and receivers as the engine has them
  virtual void ShowReceiver(int test) = 0;  // a test's receiver controls and picture
  virtual void ShowBand(int test) = 0;      // a test's band controls (band_controls.h)
  virtual void ShowRows() = 0;
  virtual void ShowState() = 0;  // the playback line, the labels that change and which controls act
  virtual void Focus(std::string_view control) = 0;

 protected:
  ~CompareParts() = default;
};
// Shows what a command changed, in the one order both windows keep: the set-up's controls and a
// receiver's before the rows that follow them, the state after every command, the keyboard moved
// once the controls stand as they now are, and the announcement held back said last.
void ShowAfter(const CompareShow& show, CompareSession& session, CompareParts& window);

// Whether a control acts and whether it shows, as the session stands. In the order to apply: those
// that come on first, so that the keyboard leaving a control that goes off finds one on.
struct CompareState {
  std::string_view control;
  bool enabled = true, visible = true;
};
std::vector<CompareState> CompareStates(const CompareSession& session);
// Where the keyboard goes when the control that had it went off: the first of the blind test's
// controls that acts ("" when the keyboard was elsewhere).
std::string_view FocusInPlaceOf(std::string_view lost, std::span<const CompareState> states);

// The texts of the labels that change, as the session stands: "Playing", "Time", "Saved",
// "SetUpResult", "Trial", "Result".
std::span<const std::string_view> CompareLabels();
std::string CompareLabelText(const CompareSession& session, std::string_view control);

// How a control tells a screen reader what it holds, beyond its name and description.
enum class Telling {
  Plain,       // its name and description
  Shown,       // a label: its name and what it shows now (LabelText)
  Entry,       // a drop-down: its entry is its value
  EntrySound,  // a fading's drop-down: its entry, and how that sounds in its description
  Response,    // a CW filter picture: what it draws, as value and description
  StatusLine,  // the announcements
  Page,        // the row of pages: the page shown is its value
};
Telling TellingOf(std::string_view control);

}  // namespace pelqor::present
