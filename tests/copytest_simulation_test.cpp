// The copy test's procedure against simulated listeners whose psychometric curves are known: over
// many whole copy tests of the default length, the 95 % intervals must cover the true thresholds
// (and the true difference) about 95 % of the time, and the estimates must not be biased.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "copytest/material.h"
#include "copytest/procedure.h"
#include "copytest/scoring.h"

namespace pelqor::copytest {
namespace {

// A listener who copies each character independently with the curve's probability and leaves
// out the characters missed; the copy goes through the same scoring as a typed one.
std::string SimulatedCopy(const std::string& sent, const PsychometricCurve& curve, double target, double snr,
                          CopyRandom& random) {
  std::string copy;
  const double p = CopyProbability(curve, target, snr);
  for (char c : sent)
    if (random.Uniform() < p) copy += c;
  return copy;
}

struct Row {
  PsychometricCurve a, b;
};

struct Tally {
  int tests = 0, thresholds = 0, covered = 0, differenceCovered = 0;
  double errorSum = 0, differenceErrorSum = 0;
};

constexpr int kTestsPerRow = 200;

Tally RunRow(const Row& row, uint64_t firstSeed) {
  Tally tally;
  const ProcedureSettings settings;
  for (int test = 0; test < kTestsPerRow; ++test) {
    const uint64_t seed = firstSeed + static_cast<uint64_t>(test);
    CopyProcedure procedure(settings, seed);
    MaterialSource material(Material::kLetterGroups, seed ^ 0x5eedULL);
    CopyRandom listener(seed * 3 + 1);
    while (!procedure.Done()) {
      const NextTrial next = procedure.Next();
      const std::string sent = material.Next();
      const PsychometricCurve& curve = next.setup == Setup::kA ? row.a : row.b;
      const std::string copy = SimulatedCopy(sent, curve, settings.target, next.snr_db, listener);
      procedure.Update(next.setup, next.snr_db, CharactersCopied(sent, copy), static_cast<int>(sent.size()));
    }
    const CopyTestSummary s = procedure.Summary();
    EXPECT_EQ(s.a.trials, settings.trials_per_setup);
    EXPECT_EQ(s.b.trials, settings.trials_per_setup);
    for (const auto& [estimate, truth] : {std::pair{s.a, row.a.threshold_db}, std::pair{s.b, row.b.threshold_db}}) {
      ++tally.thresholds;
      tally.covered += estimate.low_db <= truth && truth <= estimate.high_db;
      tally.errorSum += estimate.threshold_db - truth;
    }
    const double trueAdvantage = row.a.threshold_db - row.b.threshold_db;
    tally.differenceCovered += s.advantage_low_db <= trueAdvantage && trueAdvantage <= s.advantage_high_db;
    tally.differenceErrorSum += s.advantage_db - trueAdvantage;
    ++tally.tests;
  }
  return tally;
}

// Thresholds across the usable range, slopes from shallow (10 % to 90 % over 9 dB) to steep (over
// 2.2 dB), lapse rates 0 to 5 %; A equal to B in half the rows.
const Row kRows[] = {
    {{-8, 1.0, 0.0}, {-8, 1.0, 0.0}},   {{-12, 0.5, 0.02}, {-12, 0.5, 0.02}}, {{3, 2.0, 0.05}, {3, 2.0, 0.05}},
    {{-5, 0.7, 0.02}, {-8, 0.7, 0.02}}, {{-15, 1.5, 0.0}, {-10, 0.5, 0.05}},  {{0, 0.35, 0.01}, {-2, 1.2, 0.03}},
};

TEST(CopyTestSimulation, IntervalsCoverAndEstimatesAreUnbiased) {
  Tally all;
  int equalRows = 0, equalCovered = 0;
  uint64_t seed = 1000;
  for (const Row& row : kRows) {
    const Tally t = RunRow(row, seed);
    seed += 10000;
    const double coverage = 100.0 * t.covered / t.thresholds;
    const double differenceCoverage = 100.0 * t.differenceCovered / t.tests;
    const double bias = t.errorSum / t.thresholds, differenceBias = t.differenceErrorSum / t.tests;
    std::printf(
        "A %5.1f dB %4.2f/dB lapse %.2f, B %5.1f dB %4.2f/dB lapse %.2f: coverage %5.1f %%, "
        "bias %+5.2f dB; difference coverage %5.1f %%, bias %+5.2f dB\n",
        row.a.threshold_db, row.a.slope_per_db, row.a.lapse, row.b.threshold_db, row.b.slope_per_db, row.b.lapse,
        coverage, bias, differenceCoverage, differenceBias);
    // Each row alone (400 intervals, 200 differences) only within wider bounds, for chance; the
    // intervals lean to the safe side, so the upper bounds leave room for that.
    EXPECT_GE(coverage, 92.0);
    EXPECT_LE(coverage, 98.5);
    EXPECT_LT(std::abs(bias), 0.5);
    EXPECT_GE(differenceCoverage, 91.0);
    EXPECT_LE(differenceCoverage, 99.0);
    if (row.a.threshold_db == row.b.threshold_db) {
      ++equalRows;
      equalCovered += t.differenceCovered;
    }
    all.thresholds += t.thresholds;
    all.covered += t.covered;
    all.errorSum += t.errorSum;
  }
  const double coverage = 100.0 * all.covered / all.thresholds;
  const double equalCoverage = 100.0 * equalCovered / (equalRows * kTestsPerRow);
  std::printf("all rows: threshold coverage %.1f %% of %d, bias %+.2f dB; A = B: 0 covered in %.1f %% of %d\n",
              coverage, all.thresholds, all.errorSum / all.thresholds, equalCoverage, equalRows * kTestsPerRow);
  EXPECT_GE(coverage, 93.0);
  EXPECT_LE(coverage, 97.0);
  EXPECT_GE(equalCoverage, 93.0);
  EXPECT_LE(equalCoverage, 98.5);
}

}  // namespace
}  // namespace pelqor::copytest
