// The copy test's record: every trial and the summary, as the CSV and JSON text the front ends
// write. Numbers are written the same whatever the program's locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "copytest/material.h"
#include "copytest/procedure.h"

namespace pelqor::copytest {

// The material's seed for a copy test's seed, so that one seed (shown and settable) repeats both
// the order of A and B and the groups sent.
uint64_t MaterialSeed(uint64_t testSeed);

struct TrialRecord {
  int number = 0;  // from 1
  Setup setup = Setup::kA;
  std::string sent, copy;
  double snr_db = 0;   // as measured
  double score = 0;    // CharacterScore(sent, copy)
  double seconds = 0;  // since the copy test began
};

// The fewest trials of a set-up from which its threshold is told. The model has three unknowns
// per set-up (threshold, slope and lapse, procedure.h) and a trial gives one point of the curve
// (one SNR and the fraction of its group copied, however long the group: scoring.h), so with
// fewer trials than unknowns the curve is not fixed by the trials, and the estimate is mostly the
// flat prior's (the middle of the SNR range, with an interval as wide as the range allows).
inline constexpr int kFewestTrialsForThreshold = 3;
inline bool ThresholdKnown(const ThresholdEstimate& e) { return e.trials >= kFewestTrialsForThreshold; }

// "A: threshold -8.1 dB (95 % interval -9.3 .. -6.9 dB), 30 trials", or with too few trials
// "B: too few trials for a threshold (2 of at least 3)".
std::string ThresholdText(const char* name, const ThresholdEstimate& estimate);
// Both set-ups' lines and "B is worth 3.1 dB (95 % interval 1.4 .. 4.8 dB)", or "B is worth: too
// few trials (at least 3 of each set-up)": three lines, no line break at the end. When both set-ups
// have a band, a fourth: "B copies down to S2.4 (-112.6 dBm) in its noise, A needs S4.1 (-102.4
// dBm): B is worth 10.2 dB at the receiver's input".
// The wanted station's level at the receiver's input at a threshold, in a band of noise N0:
// threshold + N0 + 10 log10 500 dBm (the calibration's SNR in 500 Hz).
double LevelAtThresholdDbm(const ThresholdEstimate& estimate, double n0DbmHz);
std::string SummaryText(const CopyTestSummary& summary);

// A header line "trial,setup,sent,copy,snr_db,score,seconds" and a line per trial; text fields
// are quoted where they hold a comma, a quote or a line break.
std::string TrialsCsv(const std::vector<TrialRecord>& trials);

// Where a copy test stands: its files are written after every trial, so that a test that ends
// early keeps what was done and says why.
struct TestState {
  enum Kind { kRunning, kFinished, kStopped } kind = kFinished;
  std::string stopReason;  // for kStopped, one sentence
};

// One JSON object: seed, material, target, trials_per_setup, stop_width_db, lowest_db and
// highest_db (the SNRs the trials may be given), state ("running",
// "finished" or "stopped"), stop_reason (null unless stopped), threshold_a_db,
// threshold_a_low_db, threshold_a_high_db, trials_a, the same for b, advantage_db,
// advantage_low_db, advantage_high_db (dB to two decimals); a threshold from fewer than
// kFewestTrialsForThreshold trials, and the advantage unless both have them, are null. With a
// set-up that has a band, also threshold_a_dbm, threshold_a_s_units, the same for b (null for a
// set-up without a band) and advantage_level_db (A's level minus B's at the receiver's input).
std::string SummaryJson(const CopyTestSummary& summary, const ProcedureSettings& settings, uint64_t seed,
                        Material material, const TestState& state = {});

}  // namespace pelqor::copytest
