/*
 * Turns a copy test's state into what a window shows: its sentences, which controls may be used,
 * stepped numbers and plot data. Each function works from its arguments alone and keeps nothing
 * between calls. CopyFlow joins the sentences into its trial, status and result lines.
 * MakeCopyPlot copies the procedure's SNR bounds into the plot, and the axis text is written from
 * those same bounds.
 */
#include "present/copy_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pelqor::present {

namespace {
// Only 1 takes the singular: 0 gives "0 trials".
std::string Trials(int n) { return std::to_string(n) + (n == 1 ? " trial" : " trials"); }
}  // namespace

CopyControlsEnabled CopyControlsFor(CopyPhase phase, bool replays) {
  // Every flag begins false, so each phase names only what it turns on; settings stay locked while
  // a trial waits.
  CopyControlsEnabled on;
  if (phase == CopyPhase::kIdle) {
    on.settings = on.start = true;
  } else {
    on.playAgain = replays;
    on.copy = on.stop = true;
  }
  return on;
}

std::string CopyTrialText(int number, int most) {
  return "Trial " + std::to_string(number) + " of at most " + std::to_string(most) +
         ": type what you copied and press Enter.";
}

std::string CopyResultText(const copytest::CopyTestSummary& s) { return copytest::SummaryText(s); }

std::string CopyPlotAxisText(const CopyPlot& plot) {
  char text[96];
  std::snprintf(text, sizeof text, "SNR in 500 Hz, %g .. %g dB", plot.lowestDb, plot.highestDb);
  return text;
}

std::string CopyEndText(const copytest::TestState& state, int trials) {
  if (state.kind == copytest::TestState::kStopped)
    return "Stopped after " + Trials(trials) + ": " + state.stopReason + ".";
  if (state.kind == copytest::TestState::kFinished) return "Finished: " + Trials(trials) + ".";
  return "Running: " + Trials(trials) + " done.";
}

double SteppedCopyNumber(const CopyNumberRange& range, double value, int steps) {
  // This must come before the clamp, which would let a NaN through. The steps still count from the
  // lowest: NaN moved one step up in kTargetRange gives 0.15.
  if (!std::isfinite(value)) value = range.lowest;
  return std::clamp(value + steps * range.step, range.lowest, range.highest);
}

std::string CopySavedText(const std::string& folder) {
  return "Every trial is saved in a new folder of this test's own in " + folder +
         ", named by when it began (trials.csv, summary.json).";
}

std::string CopyKeptText(const std::string& testFolder) {
  if (testFolder.empty()) return "No trial was done: nothing was saved.";
  return "Saved in " + testFolder + ".";
}

CopyPlot MakeCopyPlot(const std::vector<copytest::TrialRecord>& trials, const copytest::CopyProcedure& procedure,
                      bool withCurves) {
  CopyPlot plot;
  plot.lowestDb = procedure.Settings().lowest_db;
  plot.highestDb = procedure.Settings().highest_db;
  for (const copytest::TrialRecord& t : trials)
    (t.setup == copytest::Setup::kA ? plot.a : plot.b).push_back({t.snr_db, t.score});
  // Without curves both thresholds keep their default 0, so an empty curve, not a 0, marks a
  // missing threshold.
  if (!withCurves) return plot;
  const double target = procedure.Settings().target;
  for (const copytest::Setup setup : {copytest::Setup::kA, copytest::Setup::kB}) {
    // A curve through too few trials would draw a threshold the result does not give.
    if (!copytest::ThresholdKnown(procedure.Estimate(setup))) continue;
    const copytest::PsychometricCurve curve = procedure.Fitted(setup);
    auto& points = setup == copytest::Setup::kA ? plot.curveA : plot.curveB;
    // 200 intervals need 201 points, so both bounds are sampled: from -30 to 20 dB they lie 0.25
    // dB apart.
    for (int i = 0; i <= 200; ++i) {
      const double x = plot.lowestDb + (plot.highestDb - plot.lowestDb) * i / 200.0;
      points.push_back({x, copytest::CopyProbability(curve, target, x)});
    }
    (setup == copytest::Setup::kA ? plot.thresholdA : plot.thresholdB) = curve.threshold_db;
  }
  return plot;
}

}  // namespace pelqor::present
