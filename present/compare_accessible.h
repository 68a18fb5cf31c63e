// What assistive technology is told about the companion window "Compare A and B": each control's
// name, role and description, the marks of the rows that differ (told otherwise only by bold on
// yellow), the window's keyboard shortcuts and its announcements of playback and the blind test.
// Standard C++ only, beside accessible_names.h, so that every front end binds the same table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "present/accessible_names.h"

namespace pelqor::present {

// Every control of the companion window that takes the focus, and the texts that change as it
// works. Names are unique in the window.
inline constexpr std::array<AccessibleControl, 62> kCompareWindowControls = {{
    {"Pages", AccessibleRole::PageTabs, "Compare pages",
     "Runs, Set-up, Blind test and Band; Ctrl+Tab goes to the next, Alt with a page's letter to that page"},
    {"Settings", AccessibleRole::Label, "Settings of A and B",
     "Each test's last completed run; rows that differ say so"},
    {"Figures", AccessibleRole::Label, "Figures of A and B", "What was measured in each test's last run"},
    {"PlayA", AccessibleRole::PushButton, "Play A", "Plays test A's last completed run"},
    {"PlayB", AccessibleRole::PushButton, "Play B", "Plays test B's last completed run"},
    {"Stop", AccessibleRole::PushButton, "Stop", "Stops the sound that plays"},
    {"MatchLoudness", AccessibleRole::CheckBox, "Match loudness",
     "Plays A, B and X at one loudness, the louder turned down; saving keeps each image as it is"},
    {"Playing", AccessibleRole::Label, "What plays", ""},
    {"Progress", AccessibleRole::Label, "Playback progress", ""},
    {"Time", AccessibleRole::Label, "Playback time", "Elapsed and total time"},
    {"SaveA", AccessibleRole::PushButton, "Save A", "Saves test A's last completed run as a WAV file"},
    {"SaveB", AccessibleRole::PushButton, "Save B", "Saves test B's last completed run as a WAV file"},
    {"SameNoise", AccessibleRole::CheckBox, "Same noise for A and B",
     "Draws the noise of every run from the same saved state"},
    {"Saved", AccessibleRole::Label, "Save result", ""},
    {"SaveSetUp", AccessibleRole::PushButton, "Save set-up", "Saves both tests' settings in one file"},
    {"OpenSetUp", AccessibleRole::PushButton, "Open set-up", "Sets the main window's controls from a set-up file"},
    {"SetUpResult", AccessibleRole::Label, "Set-up result", ""},
    {"FadingA", AccessibleRole::ComboBox, "Test A station fading", "How test A's wanted station fades"},
    {"QrmFadingA", AccessibleRole::ComboBox, "Test A QRM fading", "How test A's interferer fades"},
    {"FadingB", AccessibleRole::ComboBox, "Test B station fading", "How test B's wanted station fades"},
    {"QrmFadingB", AccessibleRole::ComboBox, "Test B QRM fading", "How test B's interferer fades"},
    {"FadingSeed", AccessibleRole::Edit, "Fading seed", "What both tests' fading is drawn from"},
    {"ReceiverFilterA", AccessibleRole::ComboBox, "Test A receiver filter",
     "Test A's receiver filter from its next run: the main window's low-pass or the CW band-pass"},
    {"CwCentreA", AccessibleRole::Edit, "Test A CW centre, Hz",
     "The CW band-pass's centre, 1 to 20,000 Hz; 'pitch' follows the wanted station's pitch"},
    {"CwWidthA", AccessibleRole::ComboBox, "Test A CW width, Hz",
     "The CW band-pass's width between its -6 dB points: pick one or type 50 to 3,000"},
    {"CwShapeA", AccessibleRole::ComboBox, "Test A CW shape",
     "sharp: steep skirts, rings; soft: Gaussian-like, little ringing"},
    {"AgcA", AccessibleRole::ComboBox, "Test A AGC", "off, fast or slow, acting after the CW band-pass"},
    {"CwResponseA", AccessibleRole::Picture, "Test A CW filter response", ""},
    {"ReceiverFilterB", AccessibleRole::ComboBox, "Test B receiver filter",
     "Test B's receiver filter from its next run: the main window's low-pass or the CW band-pass"},
    {"CwCentreB", AccessibleRole::Edit, "Test B CW centre, Hz",
     "The CW band-pass's centre, 1 to 20,000 Hz; 'pitch' follows the wanted station's pitch"},
    {"CwWidthB", AccessibleRole::ComboBox, "Test B CW width, Hz",
     "The CW band-pass's width between its -6 dB points: pick one or type 50 to 3,000"},
    {"CwShapeB", AccessibleRole::ComboBox, "Test B CW shape",
     "sharp: steep skirts, rings; soft: Gaussian-like, little ringing"},
    {"AgcB", AccessibleRole::ComboBox, "Test B AGC", "off, fast or slow, acting after the CW band-pass"},
    {"CwResponseB", AccessibleRole::Picture, "Test B CW filter response", ""},
    {"BandPresetA", AccessibleRole::ComboBox, "Test A band preset",
     "A situation hams know: sets the band, environment, place, month, hour and noise figure"},
    {"BandA", AccessibleRole::ComboBox, "Test A band",
     "Off: the panel's own units; a band: its noise and the stations' levels at the receiver's input"},
    {"EnvironmentA", AccessibleRole::ComboBox, "Test A environment", "The man-made noise where the receiver is"},
    {"PlaceA", AccessibleRole::ComboBox, "Test A place", "Where the atmospheric noise is taken"},
    {"MonthA", AccessibleRole::Edit, "Test A month", "1 to 12, for the atmospheric noise's season"},
    {"LocalTimeA", AccessibleRole::Edit, "Test A local time, hours", "0 to 24, the local mean time"},
    {"DecileA", AccessibleRole::ComboBox, "Test A noise decile",
     "median, or the noise exceeded 10 per cent (upper) or 90 per cent (lower) of the time"},
    {"NoiseFigureA", AccessibleRole::Edit, "Test A receiver noise figure, dB", "0 to 40 dB"},
    {"SignalLevelA", AccessibleRole::ComboBox, "Test A signal level",
     "The wanted station at the receiver's input in S-units, or from its power less the path loss"},
    {"QrmLevelA", AccessibleRole::ComboBox, "Test A QRM level",
     "The interferer at the receiver's input in S-units, or from its power less the path loss"},
    {"BandPresetB", AccessibleRole::ComboBox, "Test B band preset",
     "A situation hams know: sets the band, environment, place, month, hour and noise figure"},
    {"BandB", AccessibleRole::ComboBox, "Test B band",
     "Off: the panel's own units; a band: its noise and the stations' levels at the receiver's input"},
    {"EnvironmentB", AccessibleRole::ComboBox, "Test B environment", "The man-made noise where the receiver is"},
    {"PlaceB", AccessibleRole::ComboBox, "Test B place", "Where the atmospheric noise is taken"},
    {"MonthB", AccessibleRole::Edit, "Test B month", "1 to 12, for the atmospheric noise's season"},
    {"LocalTimeB", AccessibleRole::Edit, "Test B local time, hours", "0 to 24, the local mean time"},
    {"DecileB", AccessibleRole::ComboBox, "Test B noise decile",
     "median, or the noise exceeded 10 per cent (upper) or 90 per cent (lower) of the time"},
    {"NoiseFigureB", AccessibleRole::Edit, "Test B receiver noise figure, dB", "0 to 40 dB"},
    {"SignalLevelB", AccessibleRole::ComboBox, "Test B signal level",
     "The wanted station at the receiver's input in S-units, or from its power less the path loss"},
    {"QrmLevelB", AccessibleRole::ComboBox, "Test B QRM level",
     "The interferer at the receiver's input in S-units, or from its power less the path loss"},
    {"Trials", AccessibleRole::Edit, "Blind test trials", "How many trials the blind test has"},
    {"Start", AccessibleRole::PushButton, "Start blind test", "Starts a blind test of A and B"},
    {"PlayX", AccessibleRole::PushButton, "Play X", "Plays X, which is A or B"},
    {"XIsA", AccessibleRole::PushButton, "X is A", "Answers that X is A"},
    {"XIsB", AccessibleRole::PushButton, "X is B", "Answers that X is B"},
    {"Trial", AccessibleRole::Label, "Trial", ""},
    {"Result", AccessibleRole::Label, "Blind test result", ""},
    // Where announcements go: read by assistive technology, never drawn.
    {"CompareStatus", AccessibleRole::StatusLine, "Compare status", ""},
}};

// The companion window's own shortcuts; none clashes with the main window's (F1, F5 to F9,
// Ctrl+T), and none is a caption's mnemonic.
inline constexpr std::array<Shortcut, 6> kCompareShortcuts = {{
    {"PlayA", "Ctrl+1", "Play A"},
    {"PlayB", "Ctrl+2", "Play B"},
    {"PlayX", "Ctrl+3", "Play X (blind test)"},
    {"XIsA", "Ctrl+Shift+A", "Answer: X is A (blind test)"},
    {"XIsB", "Ctrl+Shift+B", "Answer: X is B (blind test)"},
    {"Stop", "Ctrl+0", "Stop the sound that plays"},
}};

// The keys of a command of the companion window, or "".
constexpr std::string_view CompareKeys(std::string_view command) {
  for (const Shortcut& shortcut : kCompareShortcuts)
    if (shortcut.command == command) return shortcut.keys;
  return {};
}

// A cell of the settings table is named by the value it shows; where A and B differ, its
// description says so in words, so that the mark is not in the colour and weight alone. Once, in
// the description, in both windows (a list's cells on Windows answer their text as their name).
inline std::string CompareCellDescription(std::string_view rowName, bool differs) {
  return differs ? "A and B differ in " + std::string(rowName) : std::string();
}

// Announcements of the companion window. X is never named as A or B while the test runs.
inline std::string BlindStartedAnnouncement(const std::string& trialText) { return "Blind test started. " + trialText; }
// After an answer: the next trial, without saying whether the answer was right.
inline std::string AnsweredAnnouncement(const std::string& trialText) { return "Answered. " + trialText; }
inline std::string VerdictAnnouncement(const std::string& result) { return "Blind test done: " + result; }

// The list the main window shows (F1), the same in every front end: its shortcuts, then the
// companion window's, a line each, with no line break after the last.
inline std::string AllShortcutsText() {
  std::string text = ShortcutListText() + "In the Compare window:";
  for (const Shortcut& shortcut : kCompareShortcuts) {
    text += '\n';
    text += shortcut.keys;
    text += ": ";
    text += shortcut.what;
  }
  return text;
}

}  // namespace pelqor::present
