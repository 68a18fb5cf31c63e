/*
 * Keeps a weighted grid of candidate curves for each of two set-ups and, after a trial, reweights
 * that set-up's grid by how well each candidate explains the characters copied. The constructor
 * lays out the grid and plans the first trial; from then on a caller reads Next(), measures, and
 * hands the outcome to Update(), which plans again, until Done(). The two posteriors stay separate
 * and meet only in Plan()'s queue and in Summary(). Weights lie in one flat order, threshold
 * outermost, then slope, then lapse, which the table and the loops over the grid share.
 */
#include "copytest/procedure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace pelqor::copytest {

namespace {
constexpr double kThresholdStepDb = 0.25;
constexpr int kSlopes = 8;
constexpr double kSlowest = 0.2, kFastest = 3.2;
// Each lapse must stay below 1 - target, or Offset() would take the logarithm of a negative number
// or divide by zero. The constructor admits targets up to 0.9, so the limit is 0.1.
constexpr double kLapses[] = {0.0, 0.03, 0.08};
constexpr int kLapseCount = static_cast<int>(std::size(kLapses));
// Probabilities are kept off 0 and 1 so that one wild trial cannot rule a grid point out for good.
constexpr double kFloor = 1e-9;

double Logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }
// Solves (1 - lapse) * Logistic(c) = target for c. With target 0.5 and lapse 0.08, q is 0.5435 and
// c about 0.174, and 0.92 * 0.5435 gives 0.5 back.
double Offset(double target, double lapse) {
  const double q = target / (1.0 - lapse);
  return std::log(q / (1.0 - q));
}
double Clamp(double p) { return std::clamp(p, kFloor, 1.0 - kFloor); }

// The probability of k of n copied; p already clamped.
double Binomial(int n, int k, double p) {
  // The coefficient is built by alternate multiplying and dividing, which needs no factorials: for
  // n = 5, k = 2 it goes 1, 4, 10.
  double choose = 1;
  for (int i = 1; i <= k; ++i) choose = choose * (n - k + i) / i;
  return choose * std::pow(p, k) * std::pow(1.0 - p, n - k);
}

// The point below which a fraction q of the mass lies, each grid point's mass taken as lying on
// it and the cumulative mass interpolated linearly between the points' midpoints of mass.
double Quantile(const std::vector<double>& mass, double first, double step, double q) {
  // With mass {0.2, 0.6, 0.2}, first 0 and step 0.25, the midpoints of mass are 0.1, 0.5 and 0.9.
  // For q = 0.3 the loop stops at i = 1 with fraction 0.5 and returns 0.125. A q at or below the
  // first midpoint gives the first point, one beyond the last midpoint the last point.
  double below = 0, previousMid = 0;
  for (size_t i = 0; i < mass.size(); ++i) {
    const double mid = below + mass[i] / 2;
    if (mid >= q && mass[i] > 0) {
      if (i == 0) return first;
      const double fraction = (q - previousMid) / (mid - previousMid);
      return first + (static_cast<double>(i) - 1 + fraction) * step;
    }
    previousMid = mid;
    below += mass[i];
  }
  return first + static_cast<double>(mass.size() - 1) * step;
}

// Expects mass that sums to 1, since it does not divide by the total.
double Mean(const std::vector<double>& mass, double first, double step) {
  double sum = 0;
  for (size_t i = 0; i < mass.size(); ++i) sum += mass[i] * (first + static_cast<double>(i) * step);
  return sum;
}
}  // namespace

// The same formula as in the table and in Update(), but without their clamp.
double CopyProbability(const PsychometricCurve& curve, double target, double snr_db) {
  return (1.0 - curve.lapse) *
         Logistic(curve.slope_per_db * (snr_db - curve.threshold_db) + Offset(target, curve.lapse));
}

CopyProcedure::CopyProcedure(const ProcedureSettings& settings, uint64_t seed) : settings_(settings), order_(seed) {
  const auto& s = settings_;
  // The range checks on doubles are written as a negated condition so that NaN, which fails every
  // comparison, is rejected too.
  if (!(s.target >= 0.1 && s.target <= 0.9)) throw std::invalid_argument("target must be 0.1 .. 0.9");
  if (s.trials_per_setup < 1 || s.trials_per_setup > 500)
    throw std::invalid_argument("trials per set-up must be 1 .. 500");
  if (!(s.stop_width_db >= 0)) throw std::invalid_argument("stopping width must be 0 or more");
  if (!(s.highest_db - s.lowest_db >= 5 && s.highest_db - s.lowest_db <= 200))
    throw std::invalid_argument("the SNR range must span 5 .. 200 dB");
  if (!(s.step_db >= 0.1 && s.step_db <= 10)) throw std::invalid_argument("SNR step must be 0.1 .. 10 dB");
  if (s.nominal_length < 1 || s.nominal_length > 20) throw std::invalid_argument("length must be 1 .. 20");

  // The 1e-9 keeps the top of the range on the grid when adding steps has rounded slightly
  // upwards. From -30 to 20 dB this gives 201 thresholds.
  for (double t = s.lowest_db; t <= s.highest_db + 1e-9; t += kThresholdStepDb) thresholds_.push_back(t);
  // The eight slopes have a constant ratio of 16^(1/7), about 1.49: 0.2, 0.30, 0.44 and so on up
  // to 3.2.
  for (int i = 0; i < kSlopes; ++i)
    slopes_.push_back(kSlowest * std::pow(kFastest / kSlowest, static_cast<double>(i) / (kSlopes - 1)));
  for (double lapse : kLapses) {
    lapses_.push_back(lapse);
    offsets_.push_back(Offset(s.target, lapse));
  }
  for (double x = s.lowest_db; x <= s.highest_db + 1e-9; x += s.step_db) stimuli_.push_back(x);

  const size_t points = thresholds_.size() * kSlopes * kLapseCount;
  // The table depends only on the grid, the steps and the target; successive copy tests (and the
  // simulations) usually share them, so the last one is kept.
  static std::mutex lastMutex;
  // Shared ownership lets a procedure go on using its table after another one has replaced the
  // kept copy. The slopes and lapses are constants, so the key leaves them out; if they became
  // settings they would have to join it.
  static std::shared_ptr<const std::vector<double>> last;
  static std::array<double, 4> lastKey{};
  const std::array<double, 4> key{s.target, s.lowest_db, s.highest_db, s.step_db};
  {
    std::lock_guard lock(lastMutex);
    if (last && key == lastKey) table_ = last;
  }
  if (!table_) {
    // Built without holding the lock, so two threads may each compute the same table; the later
    // one is then kept. The default settings give 4824 grid points by 51 steps.
    auto table = std::make_shared<std::vector<double>>(points * stimuli_.size());
    size_t row = 0;
    // The nesting fixes the row order: 24 rows (8 slopes by 3 lapses) per threshold, so row / 24
    // is the threshold's index. Row 50, for example, belongs to index 2, which is 0.5 dB above the
    // lowest.
    for (double t : thresholds_)
      for (double slope : slopes_)
        for (int l = 0; l < kLapseCount; ++l, ++row)
          for (size_t j = 0; j < stimuli_.size(); ++j)
            (*table)[row * stimuli_.size() + j] =
                Clamp((1.0 - lapses_[l]) * Logistic(slope * (stimuli_[j] - t) + offsets_[l]));
    table_ = table;
    std::lock_guard lock(lastMutex);
    last = table_;
    lastKey = key;
  }
  a_.weight.assign(points, 1.0 / static_cast<double>(points));
  b_.weight = a_.weight;
  Plan();
}

// Sums the weight over slope and lapse. BestSnr() uses this to place its search, whereas the
// reported estimates come from Profile().
std::vector<double> CopyProcedure::Marginal(const Posterior& posterior) const {
  std::vector<double> mass(thresholds_.size(), 0.0);
  const size_t per = kSlopes * kLapseCount;
  for (size_t i = 0; i < posterior.weight.size(); ++i) mass[i / per] += posterior.weight[i];
  return mass;
}

// Takes the largest weight at each threshold instead of the sum, so the result no longer adds up
// to 1 and has to be divided by its total.
std::vector<double> CopyProcedure::Profile(const Posterior& posterior) const {
  std::vector<double> mass(thresholds_.size(), 0.0);
  const size_t per = kSlopes * kLapseCount;
  double total = 0;
  for (size_t i = 0; i < posterior.weight.size(); ++i) mass[i / per] = std::max(mass[i / per], posterior.weight[i]);
  for (double m : mass) total += m;
  for (double& m : mass) m /= total;
  return mass;
}

double CopyProcedure::BestSnr(const Posterior& posterior) const {
  // Only steps near the threshold's present belief can be best; the rest are skipped.
  const std::vector<double> mass = Marginal(posterior);
  const double mean = Mean(mass, thresholds_.front(), kThresholdStepDb);
  double second = 0;
  for (size_t i = 0; i < mass.size(); ++i) second += mass[i] * std::pow(thresholds_[i] - mean, 2);
  // Three standard deviations of the threshold plus 3 dB, so that the window keeps some width even
  // when the belief is very narrow.
  const double reach = 3 * std::sqrt(second) + 3;
  // The window is half open, [first, last). The two loops stop early enough to leave at least one
  // step in it, even if the belief lies outside the steps.
  size_t first = 0, last = stimuli_.size();
  while (first + 1 < stimuli_.size() && stimuli_[first] < mean - reach) ++first;
  while (last - 1 > first + 1 && stimuli_[last - 1] > mean + reach) --last;

  const int n = settings_.nominal_length;
  const size_t count = last - first;
  // For each step and outcome k: the sums of w*L, w*L*t, w*L*t^2 over the grid.
  std::vector<double> sums(count * (n + 1) * 3, 0.0);
  std::vector<double> choose(n + 1);
  choose[0] = 1;
  for (int k = 1; k <= n; ++k) choose[k] = choose[k - 1] * (n - k + 1) / k;
  const size_t per = kSlopes * kLapseCount;
  std::vector<double> powP(n + 1), powQ(n + 1);
  for (size_t i = 0; i < posterior.weight.size(); ++i) {
    const double w = posterior.weight[i];
    // Weights this small cannot noticeably change the sums, and skipping them saves the inner
    // loops once the posterior has narrowed.
    if (w < 1e-14) continue;
    const double t = thresholds_[i / per];
    const double* row = &(*table_)[i * stimuli_.size() + first];
    for (size_t j = 0; j < count; ++j) {
      const double p = row[j];
      // Running powers of p and 1 - p give all n + 1 outcomes without calling std::pow for each.
      powP[0] = powQ[0] = 1;
      for (int k = 1; k <= n; ++k) {
        powP[k] = powP[k - 1] * p;
        powQ[k] = powQ[k - 1] * (1 - p);
      }
      double* out = &sums[j * (n + 1) * 3];
      for (int k = 0; k <= n; ++k) {
        const double wl = w * choose[k] * powP[k] * powQ[n - k];
        out[3 * k] += wl;
        out[3 * k + 1] += wl * t;
        out[3 * k + 2] += wl * t * t;
      }
    }
  }
  double best = stimuli_[first], bestVariance = INFINITY;
  for (size_t j = 0; j < count; ++j) {
    double expected = 0;
    for (int k = 0; k <= n; ++k) {
      const double* s = &sums[(j * (n + 1) + k) * 3];
      // s[0] is the probability of outcome k and s[1] / s[0] the mean threshold after it, so the
      // term is that probability times the variance after it. If thresholds 0 and 1 each have a
      // sum of 0.25, it is 0.25 - 0.0625 / 0.5 = 0.125, which is 0.5 times a variance of 0.25.
      if (s[0] > 0) expected += s[2] - s[1] * s[1] / s[0];
    }
    // The strict comparison keeps the lowest SNR among equals.
    if (expected < bestVariance) {
      bestVariance = expected;
      best = stimuli_[first + j];
    }
  }
  return best;
}

// The trial limit is tested first; the interval, which needs a full Estimate(), is computed only
// when early stopping is on and enough trials are in.
bool CopyProcedure::SetupDone(Setup setup) const {
  const Posterior& p = setup == Setup::kA ? a_ : b_;
  if (p.trials >= settings_.trials_per_setup) return true;
  if (settings_.stop_width_db > 0 && p.trials >= settings_.fewest_trials) {
    const ThresholdEstimate e = Estimate(setup);
    return e.high_db - e.low_db < settings_.stop_width_db;
  }
  return false;
}

bool CopyProcedure::Done() const { return SetupDone(Setup::kA) && SetupDone(Setup::kB); }

void CopyProcedure::Plan() {
  // A and B come in pairs, each pair in an order of its own; once one set-up has finished, the
  // other has the rest.
  std::erase_if(queue_, [this](Setup s) { return SetupDone(s); });
  if (queue_.empty()) {
    const bool aLeft = !SetupDone(Setup::kA), bLeft = !SetupDone(Setup::kB);
    if (aLeft && bLeft) {
      // One draw is made per pair, and only while both set-ups are unfinished, so the seed and the
      // outcomes together fix the order.
      const bool aFirst = order_.Next() >> 63;
      queue_ = aFirst ? std::vector{Setup::kA, Setup::kB} : std::vector{Setup::kB, Setup::kA};
    } else if (aLeft || bLeft) {
      queue_ = {aLeft ? Setup::kA : Setup::kB};
    }
  }
  // With both set-ups finished next_ keeps its old value.
  if (queue_.empty()) return;
  next_.setup = queue_.front();
  next_.snr_db = BestSnr(next_.setup == Setup::kA ? a_ : b_);
}

// The arguments are checked before anything changes, so a rejected trial leaves the posterior and
// the queue as they were.
void CopyProcedure::Update(Setup setup, double snr_db, int copied, int length) {
  // Groups are short; beyond 30 characters one trial's likelihood could underflow the posterior.
  if (length < 1 || length > 30 || copied < 0 || copied > length || !std::isfinite(snr_db))
    throw std::invalid_argument("a trial needs 0 .. n of n = 1 .. 30 characters copied at a finite SNR");
  Posterior& posterior = setup == Setup::kA ? a_ : b_;
  size_t i = 0;
  double total = 0;
  for (double t : thresholds_)
    for (double slope : slopes_)
      for (int l = 0; l < kLapseCount; ++l, ++i) {
        // Computed afresh because the measured SNR need not be one of the table's steps.
        const double p = Clamp((1.0 - lapses_[l]) * Logistic(slope * (snr_db - t) + offsets_[l]));
        // Even the worst case, 1e-9 to the power 30, is 1e-270, which a double still holds.
        posterior.weight[i] *= Binomial(length, copied, p);
        total += posterior.weight[i];
      }
  for (double& w : posterior.weight) w /= total;
  ++posterior.trials;
  // Only a set-up still waiting in the pair is struck off; a trial of the other one counts towards
  // its posterior but leaves the queue alone. This must precede Plan(), or the same set-up would
  // be asked for again.
  auto it = std::find(queue_.begin(), queue_.end(), setup);
  if (it != queue_.end()) queue_.erase(it);
  Plan();
}

ThresholdEstimate CopyProcedure::Estimate(Setup setup) const {
  const Posterior& p = setup == Setup::kA ? a_ : b_;
  const std::vector<double> mass = Profile(p);
  const double first = thresholds_.front();
  return {Mean(mass, first, kThresholdStepDb), Quantile(mass, first, kThresholdStepDb, 0.025),
          Quantile(mass, first, kThresholdStepDb, 0.975), p.trials};
}

// Averaging the logarithm gives a geometric mean: equal weights on slopes 0.2 and 3.2 yield 0.8,
// not 1.7. The threshold comes from the profile, the slope and lapse from the full posterior.
PsychometricCurve CopyProcedure::Fitted(Setup setup) const {
  const Posterior& p = setup == Setup::kA ? a_ : b_;
  double logSlope = 0, lapse = 0;
  size_t i = 0;
  for (size_t t = 0; t < thresholds_.size(); ++t)
    for (double slope : slopes_)
      for (int l = 0; l < kLapseCount; ++l, ++i) {
        logSlope += p.weight[i] * std::log(slope);
        lapse += p.weight[i] * lapses_[static_cast<size_t>(l)];
      }
  return {Estimate(setup).threshold_db, std::exp(logSlope), lapse};
}

CopyTestSummary CopyProcedure::Summary() const {
  CopyTestSummary s;
  s.a = Estimate(Setup::kA);
  s.b = Estimate(Setup::kB);
  const std::vector<double> ma = Profile(a_), mb = Profile(b_);
  const size_t g = ma.size();
  // A - B on the same step: index (i - j) + g - 1.
  std::vector<double> diff(2 * g - 1, 0.0);
  for (size_t i = 0; i < g; ++i) {
    if (ma[i] < 1e-15) continue;
    // Adding g - 1 before subtracting j keeps the unsigned index from wrapping. With 201
    // thresholds diff has 401 points, from -50 to +50 dB, and i = j lands on index 200, which is 0
    // dB.
    for (size_t j = 0; j < g; ++j) diff[i + g - 1 - j] += ma[i] * mb[j];
  }
  const double first = -static_cast<double>(g - 1) * kThresholdStepDb;
  s.advantage_db = s.a.threshold_db - s.b.threshold_db;
  s.advantage_low_db = Quantile(diff, first, kThresholdStepDb, 0.025);
  s.advantage_high_db = Quantile(diff, first, kThresholdStepDb, 0.975);
  return s;
}

}  // namespace pelqor::copytest
