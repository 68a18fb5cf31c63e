// What a copy test's window says and lets the user do, below every toolkit: its texts, which
// controls may be used in each phase, what is drawn in its plot, and what assistive technology is
// told about its controls.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "copytest/procedure.h"
#include "copytest/results.h"
#include "present/accessible_names.h"

namespace pelqor::present {

// The copy test window's captions, the same in every window.
namespace caption {
inline constexpr const char* kCopyTitle = "Copy test";
inline constexpr const char* kMaterial = "Material";
inline constexpr const char* kTrialsPerSetup = "Trials per set-up";
inline constexpr const char* kTarget = "Fraction copied at threshold";
inline constexpr const char* kStopWidth = "Stop when the interval is narrower than";
inline constexpr const char* kStopWidthUnit = "dB";
inline constexpr const char* kNever = "never";  // a stopping width of 0
inline constexpr const char* kReplays = "Replays allowed";
inline constexpr const char* kCopySeed = "Seed";
inline constexpr const char* kDrawn = "drawn";  // an empty seed
inline constexpr const char* kFolder = "Results folder";
inline constexpr const char* kFolderName = "pelqor-copytest";  // in the user's own folder
inline constexpr const char* kBrowse = "Browse...";
// The folder's rule, said beside it.
inline constexpr const char* kFolderRule =
    "Each test saves into a new folder of its own here, named by when it began; nothing is replaced.";
// Which set-ups a test uses, said above Start.
inline constexpr const char* kUsesSetups =
    "A test uses A's and B's settings as they stand now, as RUN A and RUN B would run them.";
inline constexpr const char* kCopyStart = "Start";
inline constexpr const char* kPlayAgain = "Play again";
inline constexpr const char* kEnter = "Enter";
inline constexpr const char* kCopyStop = "Stop";
}  // namespace caption

// Why a test in the opened set-up's scene cannot start without one.
inline constexpr std::string_view kCopyNoScene =
    "No scene is open: open a set-up that holds a scene to copy in it, or copy the set-ups' own runs.";

// The window's arrangement, top to bottom, as both windows build it: each row's kind, its control
// (named as in kCopyWindowControls; a note has none), its caption or text, and the lines of text it
// keeps room for, so that no text runs into the row below it at any size the window takes.
enum class CopyRowKind {
  kChoice,  // caption, then a list to choose from
  kNumber,  // caption, then a number with arrows, and `after` behind it
  kCheck,   // a check box in the fields' column
  kText,    // caption, then a line of text
  kFolder,  // across the window: caption, the folder (its end in view) and Browse
  kNote,    // a text across the window, wrapped
  kButton,  // a button on a line of its own
  kLine,    // a text that changes, wrapped, across the window
  kCopy,    // Play again, the copy, Enter and Stop on one line
  kPlot,    // the plot: every height the others leave
};
struct CopyRow {
  CopyRowKind kind;
  std::string_view control;
  const char* caption;
  int lines = 1;
  const char* after = "";
};
inline constexpr CopyRow kCopyWindowRows[] = {
    {CopyRowKind::kChoice, "Material", caption::kMaterial},
    {CopyRowKind::kNumber, "Trials", caption::kTrialsPerSetup},
    {CopyRowKind::kNumber, "Target", caption::kTarget},
    {CopyRowKind::kNumber, "StopWidth", caption::kStopWidth, 1, caption::kStopWidthUnit},
    {CopyRowKind::kCheck, "Replays", caption::kReplays},
    {CopyRowKind::kText, "Seed", caption::kCopySeed},
    {CopyRowKind::kFolder, "Folder", caption::kFolder},
    {CopyRowKind::kNote, "", caption::kFolderRule, 2},
    {CopyRowKind::kNote, "", caption::kUsesSetups, 2},
    {CopyRowKind::kButton, "Start", caption::kCopyStart},
    // A prompt, how the test ended, or why it cannot start (the longest: two lines).
    {CopyRowKind::kLine, "Trial", "", 2},
    {CopyRowKind::kCopy, "Copy", ""},
    // Both thresholds, what B is worth and where the files are.
    {CopyRowKind::kLine, "Result", "", 4},
    {CopyRowKind::kPlot, "Plot", ""},
    // What was said last, in view as well as read out.
    {CopyRowKind::kLine, "CopyStatus", "", 2},
};
// The plot's size in pixels at 96 dpi as the window opens, and the least height it gives up to a
// text that needs more lines than its row keeps room for (a long reason or path).
inline constexpr int kCopyPlotLeastWidth = 360, kCopyPlotHeight = 160, kCopyPlotLeastHeight = 100;

// The form's numbers as every window offers them; a new window shows CopyForm's defaults.
struct CopyNumberRange {
  double lowest, highest, step;
};
inline constexpr CopyNumberRange kTrialsRange{1, 500, 1};
inline constexpr CopyNumberRange kTargetRange{0.1, 0.9, 0.05};
inline constexpr CopyNumberRange kStopWidthRange{0, 20, 0.5};
// `value` moved by `steps` steps of the range (negative: down) and kept within it, as a spin box's
// arrows move it. A value that is no number starts from the lowest.
double SteppedCopyNumber(const CopyNumberRange& range, double value, int steps);

enum class CopyPhase {
  kIdle,       // before a test, or after one: its settings may be changed, a test started
  kListening,  // a trial plays or waits for its copy
};

struct CopyControlsEnabled {
  bool settings = false;  // material, trials, target, stopping width, replays, seed, folder
  bool start = false;
  bool playAgain = false;
  bool copy = false;  // the copy's edit and its button
  bool stop = false;
};
CopyControlsEnabled CopyControlsFor(CopyPhase phase, bool replays);

// "Trial 3 of at most 60: type what you copied and press Enter." Never which set-up it is.
std::string CopyTrialText(int number, int most);
// The result in three lines: each threshold and its interval, then what B is worth.
std::string CopyResultText(const copytest::CopyTestSummary& summary);
// How the test ended: "Finished: 60 trials." or "Stopped after 7 trials: <reason>."
std::string CopyEndText(const copytest::TestState& state, int trials);
// What the window writes, for the status line as a test starts: "Every trial is saved in a new
// folder of this test's own in DIR, named by when it began (trials.csv, summary.json)."
std::string CopySavedText(const std::string& folder);
// Where an ended test's files are, the last line of its result: "Saved in DIR/2027-01-04T18-41-28."
// or, for a test that had no trial, "No trial was done: nothing was saved."
std::string CopyKeptText(const std::string& testFolder);

// The plot: each trial as a point (its SNR, its score), and each set-up's fitted curve sampled
// over the SNRs tried, with its threshold (none for a set-up with too few trials for one).
struct CopyPlot {
  struct Point {
    double snrDb, score;
  };
  std::vector<Point> a, b;
  std::vector<Point> curveA, curveB;
  double thresholdA = 0, thresholdB = 0;
  double lowestDb = -30, highestDb = 20;
};
CopyPlot MakeCopyPlot(const std::vector<copytest::TrialRecord>& trials, const copytest::CopyProcedure& procedure,
                      bool withCurves);
// What the plot's horizontal axis says: "SNR in 500 Hz, -30 .. 20 dB".
std::string CopyPlotAxisText(const CopyPlot& plot);
// Where an SNR lies across the plot's frame, from 0 (its lowest) to 1 (its highest).
inline double CopyPlotAcross(const CopyPlot& plot, double snrDb) {
  return (snrDb - plot.lowestDb) / (plot.highestDb - plot.lowestDb);
}

// How both windows draw the plot, in pixels at 96 dpi: the frame's distance from the picture's
// edges (room for the score's 1 and 0 at the left and the axis text below), each set-up's colour
// (A blue, B red; their points also differ in shape, A round and B square), the points' half size
// and the lines' width.
struct CopyPlotLook {
  int left = 34, top = 8, right = 8, bottom = 22;
  struct Colour {
    int red, green, blue;
  };
  Colour colours[2] = {{0, 70, 200}, {200, 30, 30}};
  int pointRadius = 3;
  double lineWidth = 1.5;
};
inline constexpr CopyPlotLook kCopyPlotLook;

inline constexpr std::array<AccessibleControl, 17> kCopyWindowControls = {{
    {"Material", AccessibleRole::ComboBox, "Copy test material", "What each trial sends"},
    {"Trials", AccessibleRole::Edit, "Copy test trials per set-up", "The most trials each of A and B is given"},
    {"Target", AccessibleRole::Edit, "Fraction copied at threshold", "The fraction of characters copied"},
    {"StopWidth", AccessibleRole::Edit, "Stopping width", "A set-up stops early once its 95 % interval is narrower"},
    {"Replays", AccessibleRole::CheckBox, "Replays allowed", "A trial may be played again before its copy"},
    {"Seed", AccessibleRole::Edit, "Copy test seed", "Repeats a copy test; empty: drawn"},
    {"Folder", AccessibleRole::Edit, "Results folder",
     "Each test writes trials.csv and summary.json into a new folder of its own in it"},
    {"Browse", AccessibleRole::PushButton, "Browse for the results folder", "Chooses the results folder"},
    {"Start", AccessibleRole::PushButton, "Start copy test", "Starts a copy test of A's and B's set-ups"},
    {"Trial", AccessibleRole::Label, "Copy test trial", ""},
    {"PlayAgain", AccessibleRole::PushButton, "Play again", "Plays the trial again"},
    {"Copy", AccessibleRole::Edit, "Your copy", "Type what you copied and press Enter"},
    {"Submit", AccessibleRole::PushButton, "Enter copy", "Enters the copy"},
    {"Stop", AccessibleRole::PushButton, "Stop copy test", "Stops the copy test; the trials done are kept"},
    {"Result", AccessibleRole::Label, "Copy test result", ""},
    {"Plot", AccessibleRole::Picture, "Fraction copied against SNR",
     "Each trial's score, A and B, and the fitted curves"},
    {"CopyStatus", AccessibleRole::StatusLine, "Copy test status", ""},
}};

}  // namespace pelqor::present
