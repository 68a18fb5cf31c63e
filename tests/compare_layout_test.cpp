// The companion window's arrangement and command table, which both windows are built from: every
// name in it is one control's, and the commands do to the session what each window's control
// asks, refusing a text that is no value.
#include "present/compare_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "present/band_controls.h"
#include "present/compare_accessible.h"
#include "tests/engine_fixture.h"

namespace pelqor {
namespace {

using present::CompareBinding;
using present::CompareEvent;

// Every named control of the arrangement is one the screen readers' table tells (but the note
// read by its text), and the other way round (the row of pages and the status line are the
// window's own); every command, state and changing label names a control that is there, of a kind
// that can do it.
TEST(CompareLayoutTest, EveryNameIsOneControlOfItsKind) {
  std::set<std::string_view> cells, boxes;
  for (const present::CompareBox& box : present::CompareBoxes()) EXPECT_TRUE(boxes.insert(box.name).second);
  for (const present::CompareCell& cell : present::CompareCells()) {
    EXPECT_TRUE(boxes.contains(cell.box)) << cell.name;
    if (cell.kind == present::CompareKind::Caption) {
      EXPECT_TRUE(cell.name.empty());
      continue;
    }
    EXPECT_TRUE(cells.insert(cell.name).second) << "twice: " << cell.name;
    // The note that no sound can be heard is read by its text.
    if (cell.name != "NoSound") {
      EXPECT_NE(present::FindControl(present::kCompareWindowControls, cell.name), nullptr) << cell.name;
    }
  }
  for (const present::AccessibleControl& told : present::kCompareWindowControls)
    EXPECT_TRUE(cells.contains(told.control) || told.control == "Pages" || told.control == "CompareStatus")
        << told.control;
  const auto kind = [](std::string_view name) { return present::FindCompareCell(name)->kind; };
  for (const CompareBinding& binding : present::CompareBindings()) {
    ASSERT_TRUE(cells.contains(binding.control)) << binding.control;
    const present::CompareKind of = kind(binding.control);
    switch (binding.event) {
      case CompareEvent::Clicked:
        EXPECT_EQ(of, present::CompareKind::Button) << binding.control;
        break;
      case CompareEvent::Toggled:
        EXPECT_EQ(of, present::CompareKind::Check) << binding.control;
        break;
      case CompareEvent::Chosen:
        EXPECT_TRUE(of == present::CompareKind::Choice || of == present::CompareKind::TypedChoice) << binding.control;
        EXPECT_FALSE(present::ChoiceTexts(present::FindCompareCell(binding.control)->choices).empty());
        break;
      case CompareEvent::Typed:
        EXPECT_TRUE(of == present::CompareKind::Number || of == present::CompareKind::TypedChoice) << binding.control;
        break;
    }
    if (!binding.reads.empty()) {
      EXPECT_EQ(kind(binding.reads), present::CompareKind::Number);
    }
  }
  for (std::string_view label : present::CompareLabels()) EXPECT_EQ(kind(label), present::CompareKind::Label);
  // Every button with a key has a command.
  for (const present::Shortcut& key : present::kCompareShortcuts)
    EXPECT_NE(present::FindBinding(key.command, CompareEvent::Clicked), nullptr) << key.command;
}

class CompareCommandsTest : public ::testing::Test {
 protected:
  void Typed(std::string_view control, const std::string& text) {
    present::CompareInput input;
    input.text = text;
    show = present::Act(session, *present::FindBinding(control, CompareEvent::Typed), input);
  }
  void Chosen(std::string_view control, int index) {
    present::CompareInput input;
    input.index = index;
    show = present::Act(session, *present::FindBinding(control, CompareEvent::Chosen), input);
  }

  testing::StartedEngine s;
  present::CompareSession session{s.engine, nullptr, [](const std::string&) {}};
  present::CompareShow show;
};

// A centre, a seed and a width typed: taken when they are one, else nothing changes; the test's
// receiver is shown anew either way, so that what was typed goes back to the value in force.
TEST_F(CompareCommandsTest, TypedValuesAreTakenOnlyWhenTheyAreValues) {
  Chosen("ReceiverFilterB", 1);
  EXPECT_TRUE(session.Receiver(1).cwFilter);
  EXPECT_FALSE(session.Receiver(0).cwFilter);
  EXPECT_EQ(show.receiver, 1);
  struct Case {
    const char* typed;
    int centre;
  };
  for (const Case& c : {Case{"900", 900}, Case{"pitch", 0}, Case{"1200", 1200}, Case{"20001", 1200}, Case{"-5", 1200},
                        Case{"12a", 1200}, Case{"", 1200}, Case{"20000", 20000}}) {
    Typed("CwCentreB", c.typed);
    EXPECT_EQ(session.Receiver(1).centreHz, c.centre) << c.typed;
    EXPECT_EQ(show.receiver, 1);
  }
  Typed("CwWidthB", "1,800");
  EXPECT_EQ(session.Receiver(1).widthHz, 1800);
  Typed("CwWidthB", "4");
  EXPECT_EQ(session.Receiver(1).widthHz, 1800);
  Chosen("CwWidthB", 0);
  EXPECT_EQ(session.Receiver(1).widthHz, kCwWidthChoices[0]);
  Typed("FadingSeed", "2147483647");
  EXPECT_EQ(session.FadingSeed(), 2147483647u);
  Typed("FadingSeed", "2147483648");  // beyond the box's range
  EXPECT_EQ(session.FadingSeed(), 2147483647u);
}

// The band's controls: a preset sets the band, environment, place, month, hour and noise figure
// of its test alone; a level is picked in S-units; a number that is no value changes nothing; the
// controls but the band and the preset act with a band on; the run takes what was set.
TEST_F(CompareCommandsTest, BandControlsSetTheirTestsBandAndTheRunKeysAtItsLevel) {
  const auto enabled = [this](std::string_view control) {
    for (const present::CompareState& state : present::CompareStates(session))
      if (state.control == control) return state.enabled;
    ADD_FAILURE() << control;
    return false;
  };
  EXPECT_FALSE(enabled("EnvironmentB"));
  EXPECT_TRUE(enabled("BandB"));
  Chosen("BandPresetB", 2);  // "40 m at night, city"
  EXPECT_EQ(show.band, 1);
  const BandSettings& b = session.Band(1);
  EXPECT_EQ(b.band, "40m");
  EXPECT_EQ(b.environment, NoiseEnvironment::City);
  EXPECT_EQ(b.localTime, "0");
  EXPECT_FALSE(BandOn(session.Band(0)));
  EXPECT_TRUE(enabled("EnvironmentB"));
  EXPECT_FALSE(enabled("EnvironmentA"));
  EXPECT_EQ(present::BandControlValue(b, present::BandControl::Preset), 2);
  Chosen("SignalLevelB", 5);  // S5
  EXPECT_EQ(session.Band(1).signalDbm, "-97");
  Typed("NoiseFigureB", "12");
  EXPECT_EQ(session.Band(1).noiseFigureDb, "12");
  // No longer the preset's.
  EXPECT_EQ(present::BandControlValue(session.Band(1), present::BandControl::Preset), 0);
  for (const char* bad : {"41", "-1", "x", ""}) {
    Typed("NoiseFigureB", bad);
    EXPECT_EQ(session.Band(1).noiseFigureDb, "12") << bad;
  }
  Typed("MonthB", "13");
  EXPECT_EQ(session.Band(1).month, 1);
  // The last entry stands for a level a set-up gave: picking it changes nothing.
  const int last = static_cast<int>(present::BandChoiceTexts(present::BandControl::Signal).size()) - 1;
  Chosen("SignalLevelB", last);
  EXPECT_EQ(session.Band(1).signalDbm, "-97");
  s.engine.SelectTest(false);
  s.values.Edit3 = "E";
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.engine.LastRun(false)->settings.band, session.Band(1));
  const BandPlan plan = PlanOf(session.Band(1));
  EXPECT_NEAR(DbmOfMeanSquare(plan.calibration, 0.5 * std::pow(s.engine.LastRun(false)->settings.amplitude, 2)), -97,
              0.05);
  Chosen("BandB", 0);
  EXPECT_FALSE(BandOn(session.Band(1)));
}

// The blind test's controls: those that act come first, so that the keyboard leaving one that goes
// off finds one on; Start takes the trials typed, within their range.
TEST_F(CompareCommandsTest, BlindTestStatesComeOnBeforeTheyGoOff) {
  const auto states = [this] {
    std::vector<present::CompareState> all = present::CompareStates(session);
    bool off = false;
    for (const present::CompareState& state : all) {
      EXPECT_FALSE(off && state.enabled) << state.control << " comes on after one went off";
      off = off || !state.enabled;
    }
    return all;
  };
  const auto enabled = [](const std::vector<present::CompareState>& all, std::string_view control) {
    for (const present::CompareState& state : all)
      if (state.control == control) return state.enabled;
    ADD_FAILURE() << control;
    return false;
  };
  std::vector<present::CompareState> before = states();
  EXPECT_TRUE(enabled(before, "Start"));
  EXPECT_FALSE(enabled(before, "XIsA"));
  ASSERT_EQ(s.Run(), "");
  s.engine.SelectTest(false);
  ASSERT_EQ(s.Run(), "");
  session.Refresh();
  present::CompareInput input;
  input.text = "99";
  session.BlindSeed = 3;
  const CompareBinding* start = present::FindBinding("Start", CompareEvent::Clicked);
  ASSERT_EQ(start->reads, "Trials");
  show = present::Act(session, *start, input);
  ASSERT_NE(session.Test(), nullptr);
  EXPECT_EQ(session.Test()->Trials(), kMostTrials);
  EXPECT_TRUE(show.sayPending);
  const std::vector<present::CompareState> during = states();
  EXPECT_FALSE(enabled(during, "Start"));
  EXPECT_TRUE(enabled(during, "XIsA"));
  EXPECT_EQ(present::FocusInPlaceOf("Start", during), "PlayX");
  EXPECT_EQ(present::FocusInPlaceOf("SaveA", during), "");
}

// What a command changed is shown in one order by both windows: a set-up's controls and a
// receiver's before the rows, the state after every command, the keyboard moved once the controls
// stand, and a start's announcement last, so that a reader hears it about the window as it now is.
TEST(CompareShowTest, PartsComeInTheOrderTheWindowsNeed) {
  std::vector<std::string> log;
  struct Recorder : present::CompareParts {
    explicit Recorder(std::vector<std::string>& to) : log(to) {}
    void ShowSetUp() override { log.emplace_back("set-up"); }
    void ShowReceiver(int test) override { log.push_back("receiver " + std::to_string(test)); }
    void ShowBand(int test) override { log.push_back("band " + std::to_string(test)); }
    void ShowRows() override { log.emplace_back("rows"); }
    void ShowState() override { log.emplace_back("state"); }
    void Focus(std::string_view control) override { log.push_back("focus " + std::string(control)); }
    std::vector<std::string>& log;
  } window(log);
  testing::StartedEngine s;
  present::CompareSession session{s.engine, nullptr, [&log](const std::string&) { log.emplace_back("said"); }};
  ASSERT_EQ(s.Run(), "");
  s.engine.SelectTest(false);
  ASSERT_EQ(s.Run(), "");
  session.Refresh();
  session.BlindSeed = 3;
  present::CompareShow show = present::Act(session, *present::FindBinding("Start", CompareEvent::Clicked), {});
  ASSERT_NE(session.Test(), nullptr);
  present::ShowAfter(show, session, window);
  EXPECT_EQ(log, (std::vector<std::string>{"state", "said"}));

  log.clear();
  show = {.rows = true, .setUp = true, .sayPending = true, .receiver = 1, .band = 0, .focus = "PlayX"};
  present::ShowAfter(show, session, window);  // nothing is pending any more: nothing is said
  EXPECT_EQ(log, (std::vector<std::string>{"set-up", "receiver 1", "band 0", "rows", "state", "focus PlayX"}));
}

}  // namespace
}  // namespace pelqor
