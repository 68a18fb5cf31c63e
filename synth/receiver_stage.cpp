#include "synth/receiver_stage.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/constants.h"
#include "core/errors.h"
#include "core/extended_math.h"
#include "core/rounding.h"
#include "filter/filter_design.h"

namespace pelqor {

namespace {

// 10^(-3/20): the gain is back within 3 dB.
constexpr double kThreeDbBelow = 0.70794578438413791080;
constexpr int32_t kLookAheadCapacity = 1024;  // a power of two above the longest look-ahead
constexpr int32_t kLookAheadTimeConstants = 3;

// The stored sample: rint is exact, so every C library gives the same integer.
int16_t Stored(double value) {
  const double rounded = std::rint(value);
  if (!(std::fabs(rounded) < 4611686018427387904.0)) RaiseInvalidOperation();  // 2^62
  return Low16(static_cast<int64_t>(rounded));
}

// exp(-1 / (seconds * rate)): the factor per sample of a decay with that time constant.
double DecayFactor(double seconds) {
  return static_cast<double>(ExtendedExp(-1.0L / (static_cast<long double>(seconds) * kSampleRate)));
}

}  // namespace

AgcTiming AgcTimingOf(AgcMode mode) {
  // Fast for copying through crashes, slow for a steadier level between them.
  if (mode == AgcMode::Slow) return {0.002, 0.25, 0.5};
  return {0.002, 0.05, 0.1};
}

std::optional<AgcFigures> ApplyReceiverStage(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc) {
  CwFilterState state;
  const auto count = static_cast<int64_t>(samples.size());
  if (agc == AgcMode::Off) {
    for (int16_t& x : samples) x = Stored(state.Step(filter, x));
    return std::nullopt;
  }

  const AgcTiming timing = AgcTimingOf(agc);
  const int32_t lookAhead =
      static_cast<int32_t>(std::lround(kLookAheadTimeConstants * timing.attackSeconds * kSampleRate));
  const auto hang = static_cast<int32_t>(std::lround(timing.hangSeconds * kSampleRate));
  const double attack = 1.0 - DecayFactor(timing.attackSeconds);
  const double decay = DecayFactor(timing.decaySeconds);

  // The filtered samples not yet stored, and the window's largest magnitudes in falling order
  // (each with its index), so that its front is the peak of the coming `lookAhead` + 1 samples.
  constexpr int64_t kMask = kLookAheadCapacity - 1;
  std::array<double, kLookAheadCapacity> pending{};
  std::array<int64_t, kLookAheadCapacity> peakIndex{};
  std::array<double, kLookAheadCapacity> peakValue{};
  int64_t front = 0, back = 0;  // the window of peaks is [front, back)

  // The AGC acts before the AF gain, as in a receiver; the filter's output carries the AF gain
  // already, so the reference is scaled by it.
  const double reference = kAgcReference * (filter.gain / CwAfGain(kAfGainMin));
  double envelope = 0.0, gain = kAgcMaxGain;
  int32_t hangLeft = 0;
  AgcFigures figures;
  double lowest = kAgcMaxGain, highest = 0.0, loudest = -1.0;
  // The gain before a crash: where it last rose (or its start), since it only falls or holds
  // from the moment the look-ahead sees the crash coming until the crash has passed.
  double lastRise = kAgcMaxGain, gainBefore = kAgcMaxGain;
  for (int64_t j = 0; j < count + lookAhead; ++j) {
    if (j < count) {
      const double v = state.Step(filter, samples[j]);
      pending[j & kMask] = v;
      const double magnitude = std::fabs(v);
      while (back > front && peakValue[(back - 1) & kMask] <= magnitude) --back;
      peakIndex[back & kMask] = j;
      peakValue[back & kMask] = magnitude;
      ++back;
      if (magnitude > loudest) {
        loudest = magnitude;
        figures.loudestCrash = static_cast<int32_t>(j);
        gainBefore = lastRise;
        figures.recoverySeconds.reset();
      }
    }
    const int64_t i = j - lookAhead;
    while (peakIndex[front & kMask] < i) ++front;
    const double peak = peakValue[front & kMask];
    if (i < 0) {
      // Before the first stored sample: the level of what is coming, as if it had been there.
      envelope = std::max(envelope, peak);
      hangLeft = hang;
    } else if (peak > envelope) {
      envelope += (peak - envelope) * attack;
      hangLeft = hang;
    } else if (hangLeft > 0) {
      --hangLeft;
    } else {
      envelope = std::max(envelope * decay, peak);
    }
    const double previousGain = gain;
    gain = envelope * kAgcMaxGain > reference ? reference / envelope : kAgcMaxGain;
    if (gain > previousGain) lastRise = gain;
    if (i < 0) continue;
    // The clamp never acts (the peaks stay within 6 % of the reference); it only makes sure.
    samples[i] = Stored(std::clamp(pending[i & kMask] * gain, -32767.0, 32767.0));

    lowest = std::min(lowest, gain);
    highest = std::max(highest, gain);
    if (i >= figures.loudestCrash && !figures.recoverySeconds && gain >= gainBefore * kThreeDbBelow) {
      figures.recoverySeconds = static_cast<double>(i - figures.loudestCrash) / kSampleRate;
    }
  }
  if (count > 0) {
    figures.lowestGainDb = 20.0 * std::log10(lowest);
    figures.gainRangeDb = 20.0 * std::log10(highest / lowest);
  }
  return figures;
}

}  // namespace pelqor
