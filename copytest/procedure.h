// The copy test's adaptive procedure: for two set-ups, A and B, interleaved in random order, the
// channel SNR at which the listener copies a chosen fraction of characters, and what B is worth.
//
// Model: in a trial at SNR x each of the n characters sent is copied with probability
//   p(x) = (1 - lapse) * L(slope * (x - threshold) + c),  L(z) = 1 / (1 + e^-z),
// with c = logit(target / (1 - lapse)), so that p(threshold) = target exactly; no guessing (a
// random character is almost never right) and a lapse rate for characters missed however strong
// the signal. The characters copied (n - edit distance) are binomial(n, p(x)).
//
// Each set-up has a posterior over a grid of threshold (0.25 dB steps over the SNR range), slope
// (8 values, 0.2 .. 3.2 per dB, evenly on a log scale) and lapse (0, 0.03, 0.08), flat to begin
// with. The next SNR of a set-up is the step of the range that minimises the expected posterior
// variance of its threshold (the minimum-variance method of King-Smith et al. 1994, a Bayesian
// method in the manner of QUEST and Psi). For the estimates the posterior is profiled over slope
// and lapse (for each threshold the largest weight of any slope and lapse, normalised): the
// estimate is its mean, its interval its 2.5 % and 97.5 % points, and the difference's from the
// distribution of the difference of the two set-ups' (independent) profiles. A coarser threshold
// grid (0.5 dB) made the intervals too wide (98.5 % coverage against simulated listeners).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "copytest/copy_random.h"

namespace pelqor::copytest {

enum class Setup { kA, kB };

struct PsychometricCurve {
  double threshold_db;
  double slope_per_db;
  double lapse;
};
// The probability of copying a character at snr_db; target must lie in (0, 1 - lapse).
double CopyProbability(const PsychometricCurve& curve, double target, double snr_db);

struct ProcedureSettings {
  double target = 0.5;        // fraction of characters copied at threshold, 0.1 .. 0.9
  int trials_per_setup = 30;  // the most trials each set-up is given
  double stop_width_db = 0;   // a set-up stops earlier once its 95 % interval is narrower; 0: never
  int fewest_trials = 10;     // ... but not before this many trials
  double lowest_db = -30;     // the SNR range searched and tried
  double highest_db = 20;
  double step_db = 1;      // the wanted station's power moves in these steps
  int nominal_length = 5;  // the group length assumed when choosing the next SNR
};

struct ThresholdEstimate {
  double threshold_db = 0;  // posterior mean
  double low_db = 0;        // 95 % interval
  double high_db = 0;
  int trials = 0;
};

struct CopyTestSummary {
  ThresholdEstimate a, b;
  double advantage_db = 0;  // A's threshold minus B's: what B's set-up is worth
  double advantage_low_db = 0;
  double advantage_high_db = 0;
  // Each set-up's band noise N0 (dBm/Hz) when it has a band: its threshold then reads as the wanted
  // station's level at the receiver's input, threshold + N0 + 10 log10 500 dBm.
  std::optional<double> n0a_dbm_hz, n0b_dbm_hz;
};

struct NextTrial {
  Setup setup;
  double snr_db;
};

class CopyProcedure {
 public:
  // Throws std::invalid_argument for settings out of range. The seed decides the order of A and B.
  CopyProcedure(const ProcedureSettings& settings, uint64_t seed);

  bool Done() const;
  // The set-up and SNR of the next trial (meaningless once Done()).
  NextTrial Next() const { return next_; }
  // A trial's outcome: its set-up, the SNR it was measured at (not necessarily the one asked
  // for), the characters copied and the group's length (1 .. 30); throws std::invalid_argument
  // otherwise.
  void Update(Setup setup, double snr_db, int copied, int length);

  ThresholdEstimate Estimate(Setup setup) const;
  // The curve to draw through a set-up's trials: its estimated threshold, and the slope (on its
  // log scale) and lapse averaged over the posterior.
  PsychometricCurve Fitted(Setup setup) const;
  CopyTestSummary Summary() const;
  const ProcedureSettings& Settings() const { return settings_; }

 private:
  struct Posterior {
    std::vector<double> weight;  // over the grid, normalised
    int trials = 0;
  };
  std::vector<double> Marginal(const Posterior& posterior) const;
  std::vector<double> Profile(const Posterior& posterior) const;
  double BestSnr(const Posterior& posterior) const;
  bool SetupDone(Setup setup) const;
  void Plan();

  ProcedureSettings settings_;
  CopyRandom order_;
  std::vector<double> thresholds_, slopes_, lapses_, offsets_, stimuli_;
  std::shared_ptr<const std::vector<double>> table_;  // p for every grid point (rows) and step (columns)
  Posterior a_, b_;
  std::vector<Setup> queue_;  // the set-ups of the current pair still to come
  NextTrial next_{Setup::kA, 0};
};

}  // namespace pelqor::copytest
