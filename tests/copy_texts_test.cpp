// What the copy test's window says and allows, below every toolkit.
#include "present/copy_texts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pelqor::present {
namespace {

using copytest::Setup;

TEST(CopyTexts, SayTheTrialTheResultAndTheEndWithoutTellingAFromB) {
  EXPECT_EQ(CopyTrialText(3, 60), "Trial 3 of at most 60: type what you copied and press Enter.");
  copytest::CopyTestSummary s;
  s.a = {-5.125, -6.5, -3.75, 30};
  s.b = {-8.0, -9.25, -6.875, 3};
  s.advantage_db = 2.875;
  s.advantage_low_db = -0.01;
  s.advantage_high_db = 4.5;
  EXPECT_EQ(CopyResultText(s),
            "A: threshold -5.1 dB (95 % interval -6.5 .. -3.8 dB), 30 trials\n"
            "B: threshold -8.0 dB (95 % interval -9.2 .. -6.9 dB), 3 trials\n"
            "B is worth 2.9 dB (95 % interval 0.0 .. 4.5 dB)");
  // Too few trials for a threshold (B never tried, or tried twice): no figure but the count.
  for (const int trials : {0, 2}) {
    s.b.trials = trials;
    EXPECT_EQ(CopyResultText(s),
              "A: threshold -5.1 dB (95 % interval -6.5 .. -3.8 dB), 30 trials\n"
              "B: too few trials for a threshold (" +
                  std::to_string(trials) +
                  " of at least 3)\n"
                  "B is worth: too few trials (at least 3 of each set-up)");
  }
  EXPECT_EQ(CopyEndText({copytest::TestState::kFinished, ""}, 60), "Finished: 60 trials.");
  EXPECT_EQ(CopyEndText({copytest::TestState::kStopped, "the window was closed"}, 1),
            "Stopped after 1 trial: the window was closed.");
}

TEST(CopyTexts, AllowEachPhaseItsControls) {
  // Replays are allowed here, yet playAgain stays off: while idle there is no trial to hear again.
  const CopyControlsEnabled idle = CopyControlsFor(CopyPhase::kIdle, true);
  EXPECT_TRUE(idle.settings && idle.start);
  EXPECT_FALSE(idle.copy || idle.playAgain || idle.stop);
  for (bool replays : {false, true}) {
    const CopyControlsEnabled listening = CopyControlsFor(CopyPhase::kListening, replays);
    EXPECT_FALSE(listening.settings || listening.start);
    EXPECT_TRUE(listening.copy && listening.stop);
    EXPECT_EQ(listening.playAgain, replays);
  }
}

// The plot: each trial where it was scored, and each curve through the target at its threshold.
// The arrows beside a number move it as the Qt window's spin boxes do: by a step, never out of
// the range.
TEST(CopyTexts, NumbersStepWithinTheirRange) {
  struct Case {
    const CopyNumberRange& range;
    double value;
    int steps;
    double moved;
  };
  // A step is added to the value as it stands, without snapping to a multiple: 2.7 goes to 3.2.
  // Results past an end are held there, so 19.8 + 0.5 gives 20 and 0.5 - 1.5 gives 0. Even NaN
  // must lead to a number within the range.
  const Case cases[] = {
      {kStopWidthRange, 0, 1, 0.5},  {kStopWidthRange, 2.7, 1, 3.2},     {kStopWidthRange, 20, 1, 20},
      {kStopWidthRange, 0.5, -3, 0}, {kStopWidthRange, 19.8, 1, 20},     {kTargetRange, 0.5, 1, 0.55},
      {kTargetRange, 0.9, 2, 0.9},   {kTargetRange, 0.1, -1, 0.1},       {kTrialsRange, 60, -1, 59},
      {kTrialsRange, 499, 5, 500},   {kTrialsRange, std::nan(""), 1, 2}, {kTargetRange, 0.15, 1, 0.2},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(SteppedCopyNumber(c.range, c.value, c.steps), c.moved, 1e-12) << c.value << " by " << c.steps;
  }
}

TEST(CopyTexts, PlotTheTrialsAndTheFittedCurves) {
  copytest::CopyProcedure procedure(copytest::ProcedureSettings{}, 4);
  std::vector<copytest::TrialRecord> trials;
  for (int i = 0; i < 20; ++i) {
    const copytest::NextTrial next = procedure.Next();
    const int copied = next.snr_db + (next.setup == Setup::kB ? 5 : 0) >= -4 ? 5 : 0;
    procedure.Update(next.setup, next.snr_db, copied, 5);
    trials.push_back({i + 1, next.setup, "ABCDE", "", next.snr_db, copied / 5.0, 0});
  }
  const CopyPlot without = MakeCopyPlot(trials, procedure, false);
  EXPECT_EQ(without.a.size() + without.b.size(), 20u);
  EXPECT_TRUE(without.curveA.empty() && without.curveB.empty());
  const CopyPlot plot = MakeCopyPlot(trials, procedure, true);
  EXPECT_EQ(plot.a.size(), 10u);
  EXPECT_EQ(plot.lowestDb, -30);
  EXPECT_EQ(plot.highestDb, 20);
  EXPECT_NEAR(plot.thresholdA, -4.5, 1.0);
  EXPECT_NEAR(plot.thresholdB, -9.5, 1.0);
  for (const auto& [curve, threshold] : {std::pair{&plot.curveA, plot.thresholdA}, {&plot.curveB, plot.thresholdB}}) {
    ASSERT_FALSE(curve->empty());
    // Rising, from almost nothing to almost everything, through 0.5 at the threshold.
    EXPECT_LT(curve->front().score, 0.05);
    EXPECT_GT(curve->back().score, 0.85);
    for (size_t i = 1; i < curve->size(); ++i) EXPECT_GE((*curve)[i].score, (*curve)[i - 1].score);
    const auto near = std::min_element(curve->begin(), curve->end(), [threshold](const auto& p, const auto& q) {
      return std::fabs(p.snrDb - threshold) < std::fabs(q.snrDb - threshold);
    });
    EXPECT_NEAR(near->score, 0.5, 0.1);
  }
  // Two trials of each: too few for a threshold, so the points and no curve.
  copytest::CopyProcedure few(copytest::ProcedureSettings{}, 3);
  std::vector<copytest::TrialRecord> two;
  for (int i = 0; i < 4; ++i) {
    const copytest::NextTrial next = few.Next();
    few.Update(next.setup, next.snr_db, 2, 5);
    two.push_back({i + 1, next.setup, "ABCDE", "AB", next.snr_db, 0.4, 0});
  }
  const CopyPlot early = MakeCopyPlot(two, few, true);
  EXPECT_EQ(early.a.size() + early.b.size(), 4u);
  EXPECT_TRUE(early.curveA.empty() && early.curveB.empty());
  // The axis as both windows label it.
  EXPECT_EQ(CopyPlotAxisText(plot), "SNR in 500 Hz, -30 .. 20 dB");
  CopyPlot finer;
  finer.lowestDb = -7.5;
  finer.highestDb = 12.25;
  EXPECT_EQ(CopyPlotAxisText(finer), "SNR in 500 Hz, -7.5 .. 12.25 dB");
}

}  // namespace
}  // namespace pelqor::present
