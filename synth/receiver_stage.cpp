#include "synth/receiver_stage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/constants.h"
#include "core/errors.h"
#include "core/extended_math.h"
#include "core/rounding.h"
#include "filter/filter_design.h"
#include "filter/peak_notch.h"
#include "synth/implementation.h"
#include "synth/kernel_choice.h"
#include "synth/wide_receiver.h"

namespace pelqor {

namespace {

// 10^(-3/20): the gain is back within 3 dB.
constexpr double kThreeDbBelow = 0.70794578438413791080;
constexpr int32_t kLookAheadCapacity = 1024;  // a power of two above the AGC's lag: two look-aheads and 1
constexpr int32_t kLookAheadTimeConstants = 3;
constexpr int64_t kReceiverSupplyStretch = 2048;

// The stored sample, rounded half to even, of a value below 2^51: adding and taking away
// 1.5 * 2^52 rounds exactly so (the sum's last bit is worth 1), without a library call.
int16_t StoredSmall(double value) {
  constexpr double kRounder = 6755399441055744.0;  // 1.5 * 2^52
  return Low16(static_cast<int64_t>((value + kRounder) - kRounder));
}

// The same for any value: larger ones take rint, which is exact too, so every C library gives
// the same integer.
int16_t Stored(double value) {
  if (std::fabs(value) < 2251799813685248.0) return StoredSmall(value);  // 2^51
  const double rounded = std::rint(value);
  if (!(std::fabs(rounded) < 4611686018427387904.0)) RaiseInvalidOperation();  // 2^62
  return Low16(static_cast<int64_t>(rounded));
}

// exp(-1 / (seconds * rate)): the factor per sample of a decay with that time constant.
double DecayFactor(double seconds) {
  return static_cast<double>(ExtendedExp(-1.0L / (static_cast<long double>(seconds) * kSampleRate)));
}

}  // namespace

CwFilter DesignReceiverFilter(const ReceiverChoice& receiver, double centreHz, double afGain) {
  CwFilter filter = DesignCwFilter(receiver.shape, centreHz, receiver.widthHz, afGain);
  if (receiver.apfWidthHz > 0) filter = WithApf(filter, centreHz, receiver.apfWidthHz);
  if (receiver.notch == NotchMode::Manual && receiver.notchHz > 0)
    filter = WithNotch(filter, receiver.notchHz, receiver.notchWidthHz);
  return filter;
}

AgcTiming AgcTimingOf(AgcMode mode) {
  // Fast for copying through crashes, slow for a steadier level between them.
  if (mode == AgcMode::Slow) return {0.002, 0.25, 0.5};
  return {0.002, 0.05, 0.1};
}

namespace {

// The sections of CwFilterState::Step for a known count, their memory in registers (in the
// general version it goes through memory, which adds a store and a load to every step of the
// recursion): the same operations in the same order, so the same bits.
template <int32_t N>
class Cascade {
 public:
  explicit Cascade(const CwFilter& filter) : gain_(filter.gain) {
    for (int32_t k = 0; k < N; ++k) c_[k] = filter.sections[k];
  }
  double Step(double x) {
#pragma GCC unroll 8
    for (int32_t k = 0; k < N; ++k) {
      const double in = c_[k].b0 * x;
      const double y = in + s1_[k];
      s1_[k] = s2_[k] - c_[k].a1 * y;
      s2_[k] = -in - c_[k].a2 * y;
      x = y;
    }
    return x * gain_;
  }

 private:
  std::array<CwSection, N> c_{};
  std::array<double, N> s1_{}, s2_{};
  double gain_;
};

// A cascade followed by the notch, then the AF gain: the cascade is built with unit gain, which
// leaves its output's bits alone, so that the order is CwFilterState::Step's.
template <class Inner>
class Notched {
 public:
  static constexpr int32_t kDelay = [] {
    if constexpr (requires { Inner::kDelay; }) {
      return Inner::kDelay;
    } else {
      return 0;
    }
  }();
  Notched(const CwFilter& unitGain, const NotchSection& notch, double gain)
      : inner_(unitGain), notch_(notch), gain_(gain) {}
  double Step(double x) { return state_.Step(notch_, inner_.Step(x)) * gain_; }

 private:
  Inner inner_;
  NotchSection notch_;
  NotchState state_;
  double gain_;
};

class AnyCascade {
 public:
  explicit AnyCascade(const CwFilter& filter) : filter_(filter) {}
  double Step(double x) { return state_.Step(filter_, x); }

 private:
  const CwFilter& filter_;
  CwFilterState state_;
};

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define PELQOR_SKEWED_CASCADE 1
using Lanes = double __attribute__((vector_size(64)));

// The sections side by side in the eight lanes of a vector, lane k a sample behind lane k - 1:
// each step feeds every section at once with what the section before it gave one step earlier,
// so the cascade's chain of dependent operations per sample is one section's, not N of them.
// Every lane does the operations of CwFilterState::Step in the same order: the same bits, for the
// output of N - 1 samples earlier. Lanes beyond N have zero coefficients and stay 0.
template <int32_t N>
class SkewedCascade {
 public:
  static constexpr int32_t kDelay = N - 1;
  explicit SkewedCascade(const CwFilter& filter) : gain_(filter.gain) {
    for (int32_t k = 0; k < N; ++k) {
      b0_[k] = filter.sections[k].b0;
      a1_[k] = filter.sections[k].a1;
      a2_[k] = filter.sections[k].a2;
    }
  }
  double Step(double x) {
    const Lanes feed = __builtin_shufflevector(y_, Lanes{x}, 8, 0, 1, 2, 3, 4, 5, 6);
    const Lanes in = b0_ * feed;
    const Lanes y = in + s1_;
    s1_ = s2_ - a1_ * y;
    s2_ = -in - a2_ * y;
    y_ = y;
    return y[N - 1] * gain_;
  }

 private:
  Lanes b0_{}, a1_{}, a2_{}, s1_{}, s2_{}, y_{};
  double gain_;
};

using HalfLanes = double __attribute__((vector_size(32)));

// The same lanes as SkewedCascade in two vectors of four, for AVX2: a vector of eight there is
// split by the compiler through memory, which lengthens every step. Lane k of the pair is lane k
// of the eight; lanes beyond N stay 0, and the upper four are not computed at all for N <= 4. The
// upper half goes first, while the lower still holds the step before's outputs it takes.
template <int32_t N>
class SkewedCascadeHalves {
 public:
  static constexpr int32_t kDelay = N - 1;
  static constexpr bool kUpper = N > 4;
  explicit SkewedCascadeHalves(const CwFilter& filter) : gain_(filter.gain) {
    for (int32_t k = 0; k < N; ++k) {
      HalfLanes* const b0 = k < 4 ? &b0_[0] : &b0_[1];
      HalfLanes* const a1 = k < 4 ? &a1_[0] : &a1_[1];
      HalfLanes* const a2 = k < 4 ? &a2_[0] : &a2_[1];
      (*b0)[k % 4] = filter.sections[k].b0;
      (*a1)[k % 4] = filter.sections[k].a1;
      (*a2)[k % 4] = filter.sections[k].a2;
    }
  }
  double Step(double x) {
    if constexpr (kUpper) Section(1, __builtin_shufflevector(y_[0], y_[1], 3, 4, 5, 6));
    Section(0, __builtin_shufflevector(y_[0], HalfLanes{x}, 4, 0, 1, 2));
    return y_[(N - 1) / 4][(N - 1) % 4] * gain_;
  }

 private:
  void Section(int half, HalfLanes feed) {
    const HalfLanes in = b0_[half] * feed;
    const HalfLanes y = in + s1_[half];
    s1_[half] = s2_[half] - a1_[half] * y;
    s2_[half] = -in - a2_[half] * y;
    y_[half] = y;
  }

  HalfLanes b0_[2]{}, a1_[2]{}, a2_[2]{}, s1_[2]{}, s2_[2]{}, y_[2]{};
  double gain_;
};
#endif

// The delay between a sample going into the filter and its output coming out.
template <class Filter>
constexpr int32_t DelayOf() {
  if constexpr (requires { Filter::kDelay; }) {
    return Filter::kDelay;
  } else {
    return 0;
  }
}

// The 16-bit samples a stage reads in place: input t (0 beyond the last) once `supply` has made it
// final, the supply asked a stretch ahead rather than for every sample (a wake-up of the other
// core per stretch); every output lies at or before its input.
class InPlaceSamples {
 public:
  InPlaceSamples(std::span<int16_t> samples, const SampleSupply* supply)
      : samples_(samples), count_(static_cast<int64_t>(samples.size())), supply_(supply) {
    if (supply == nullptr) finalBefore_ = kAllFinal;
  }
  int64_t Count() const { return count_; }
  double operator()(int64_t t) {
    if (t >= count_) return 0.0;
    if (__builtin_expect(t >= finalBefore_, 0)) SupplyFrom(t);
    return static_cast<double>(samples_[t]);
  }
  // Without the AGC every output is rounded and wraps, as every stage of the engine stores.
  void Store(int64_t i, double value) { samples_[i] = Stored(value); }
  // With it the value is within 16 bits already.
  void StoreLevelled(int64_t i, double value) { samples_[i] = StoredSmall(value); }

 private:
  static constexpr int64_t kAllFinal = std::numeric_limits<int64_t>::max();
  void SupplyFrom(int64_t t) {
    const int64_t upTo = std::min(count_, t + kReceiverSupplyStretch);
    (*supply_)(upTo);
    finalBefore_ = upTo == count_ ? kAllFinal : upTo;
  }
  std::span<int16_t> samples_;
  int64_t count_;
  const SampleSupply* supply_;
  int64_t finalBefore_ = 0;
};

// Without kFigures the AGC forms only the samples: the figures' bookkeeping is a tenth of the
// stage's time, and no sample depends on it. `input` gives input t, `output` stores output i: a
// copy of its own, so that what it keeps (the second ear's all-pass) stays in registers. `leadIn`:
// what the receiver heard before the image, through the filter unheard, so that a steady tone
// there already is the filter's steady state when the image begins.
template <bool kFigures, class Filter, class Input, class Output>
std::optional<AgcFigures> Run(Filter state, double afGain, AgcMode agc, Input& input, Output output,
                              std::span<const int16_t> leadIn) {
  const int64_t count = input.Count();
  constexpr int32_t kDelay = DelayOf<Filter>();
  for (const int16_t v : leadIn) state.Step(static_cast<double>(v));
  for (int64_t t = 0; t < kDelay; ++t) state.Step(input(t));
  if (agc == AgcMode::Off) {
    for (int64_t t = 0; t < count; ++t) output.Store(t, state.Step(input(t + kDelay)));
    return std::nullopt;
  }

  const AgcTiming timing = AgcTimingOf(agc);
  const int32_t lookAhead =
      static_cast<int32_t>(std::lround(kLookAheadTimeConstants * timing.attackSeconds * kSampleRate));
  const auto hang = static_cast<int32_t>(std::lround(timing.hangSeconds * kSampleRate));
  const double attack = 1.0 - DecayFactor(timing.attackSeconds);
  const double decay = DecayFactor(timing.decaySeconds);

  // The filtered samples not yet stored, and the peak of the coming `lookAhead` + 1 samples,
  // without a branch that noise would make unpredictable: time falls into blocks of that
  // window's length, so that a window is the end of one block and the start of the next. For
  // each position the largest magnitude from the start of its block up to it (`toHere`) and, once
  // its block is complete, from it to the end of its block (`fromHere`); the peak of a window is
  // the larger of the two. Beyond the last sample the magnitudes are 0.
  //
  // `fromHere` is made backwards through a complete block, one position a step while the next
  // block is filtered, so that it runs in the shadow of the filter's chain: made in one go at
  // the block's end, it held that chain up for a block's length every block (a fifth of the
  // stage's time). The AGC therefore steps `lag` positions behind the filter rather than
  // `lookAhead`: the same steps on the same peaks, so the same samples and figures.
  constexpr int64_t kMask = kLookAheadCapacity - 1;
  const int64_t window = lookAhead + 1;
  const int64_t lag = 2 * window - 1;  // the last of a block's `fromHere` is made by then
  std::array<double, kLookAheadCapacity> pending{};
  std::array<double, kLookAheadCapacity> magnitudes{};
  std::array<double, kLookAheadCapacity> toHere{};
  std::array<double, kLookAheadCapacity> fromHere{};
  int64_t blockStart = 0;
  double running = 0.0;  // toHere of the latest position, in a register
  // The block being made backwards: its next position and its first, and the maximum so far.
  int64_t scan = -1, scanEnd = 0;
  double scanned = 0.0;

  // The AGC acts before the AF gain, as in a receiver; the filter's output carries the AF gain
  // already, so the reference is scaled by it.
  const double reference = kAgcReference * (afGain / CwAfGain(kAfGainMin));
  double envelope = 0.0, gain = kAgcMaxGain;
  int32_t hangLeft = 0;
  AgcFigures figures;
  double lowest = kAgcMaxGain, highest = 0.0, loudest = -1.0;
  // The gain before a crash: where it last rose (or its start), since it only falls or holds
  // from the moment the look-ahead sees the crash coming until the crash has passed.
  double lastRise = kAgcMaxGain, gainBefore = kAgcMaxGain;
  for (int64_t t = 0; t < count + lag; ++t) {
    if (scan >= scanEnd) {
      scanned = std::max(scanned, magnitudes[scan & kMask]);
      fromHere[scan & kMask] = scanned;
      --scan;
    }
    if (t < count + lookAhead) {
      const int64_t j = t;
      double magnitude = 0.0;
      if (j < count) {
        const double v = state.Step(input(j + kDelay));
        pending[j & kMask] = v;
        magnitude = std::fabs(v);
      }
      magnitudes[j & kMask] = magnitude;
      running = j == blockStart ? magnitude : std::max(running, magnitude);
      toHere[j & kMask] = running;
      if (j == blockStart + window - 1) {
        scan = j;
        scanEnd = blockStart;
        scanned = 0.0;
        blockStart = j + 1;
      }
    }
    // The AGC's step for position i, with the peak of [i, ahead].
    const int64_t i = t - lag;
    const int64_t ahead = i + lookAhead;
    if (ahead < 0) continue;
    if constexpr (kFigures) {
      if (ahead < count && magnitudes[ahead & kMask] > loudest) {
        loudest = magnitudes[ahead & kMask];
        figures.loudestCrash = static_cast<int32_t>(ahead);
        gainBefore = lastRise;
        figures.recoverySeconds.reset();
      }
    }
    // [i, ahead] is the end of i's block and the start of ahead's, or all of one block.
    const double peak = i < 0 ? toHere[ahead & kMask] : std::max(fromHere[i & kMask], toHere[ahead & kMask]);
    if (i < 0) {
      // Before the first stored sample: the level of what is coming, as if it had been there.
      envelope = std::max(envelope, peak);
      hangLeft = hang;
      gain = envelope * kAgcMaxGain > reference ? reference / envelope : kAgcMaxGain;
      lastRise = gain;
      continue;
    }
    // Attack toward a higher peak, else hold through the hang, else decay (never below the
    // peak). Branches, not all three formed and one chosen: the peak is the look-ahead's
    // maximum, which changes in steps, so the choice runs in long stretches even in noise and the
    // attack's longer chain stays out of the hold's and the decay's way. Over the longest image
    // with noise and static: 0.3 ms less with the figures, 0.1 ms without.
    if (__builtin_expect(peak > envelope, 0)) {
      envelope = envelope + (peak - envelope) * attack;
      hangLeft = hang;
    } else if (hangLeft > 0) {
      --hangLeft;
    } else {
      envelope = std::max(envelope * decay, peak);
    }
    const double previousGain = gain;
    const double levelled = reference / envelope;
    gain = envelope * kAgcMaxGain > reference ? levelled : kAgcMaxGain;
    if constexpr (kFigures) lastRise = gain > previousGain ? gain : lastRise;
    // The clamp never acts (the peaks stay within 6 % of the reference); it only makes sure. As
    // min and max, not std::clamp's two branches, and the clamped value takes Stored's short way
    // (far below 2^51): the same sample, fewer steps in the loop the filter's chain shadows.
    output.StoreLevelled(i, std::max(-32767.0, std::min(pending[i & kMask] * gain, 32767.0)));

    if constexpr (kFigures) {
      lowest = std::min(lowest, gain);
      highest = std::max(highest, gain);
      if (i >= figures.loudestCrash && !figures.recoverySeconds && gain >= gainBefore * kThreeDbBelow) {
        figures.recoverySeconds = static_cast<double>(i - figures.loudestCrash) / kSampleRate;
      }
    }
  }
  if constexpr (!kFigures) return std::nullopt;
  if (count > 0) {
    figures.lowestGainDb = 20.0 * std::log10(lowest);
    figures.gainRangeDb = 20.0 * std::log10(highest / lowest);
  }
  return figures;
}

}  // namespace

namespace {

// One run of the stage: its input, its output and what goes around the cascade, for the cascade
// the dispatch below picks.
template <bool kFigures, class Input, class Output, class Wrap>
struct StageJob {
  Input& input;
  Output& output;
  Wrap wrap;
  double afGain;
  AgcMode agc;
  std::span<const int16_t> leadIn;
  template <class Filter>
  std::optional<AgcFigures> operator()(Filter cascade) {
    return Run<kFigures>(wrap(std::move(cascade)), afGain, agc, input, output, leadIn);
  }
};

// The cascade as it is, or with the notch after it.
template <class Filter, class Job>
std::optional<AgcFigures> RunCascade(const CwFilter& filter, Job& job) {
  if (filter.notchHz == 0.0) return job(Filter(filter));
  CwFilter unitGain = filter;
  unitGain.gain = 1.0;
  unitGain.notchHz = 0.0;
  return job(Notched<Filter>(unitGain, filter.notch, filter.gain));
}

struct AsItIs {
  template <class Filter>
  Filter operator()(Filter cascade) const {
    return cascade;
  }
};

#ifdef PELQOR_SKEWED_CASCADE
// The eight lanes in one AVX-512 vector, or in two AVX2 vectors.
template <int32_t N, class Job>
__attribute__((target("avx512f"), flatten)) std::optional<AgcFigures> RunSkewed(const CwFilter& filter, Job& job) {
  return RunCascade<SkewedCascade<N>>(filter, job);
}
template <int32_t N, class Job>
__attribute__((target("avx2"), flatten)) std::optional<AgcFigures> RunSkewedAvx2(const CwFilter& filter, Job& job) {
  return RunCascade<SkewedCascadeHalves<N>>(filter, job);
}
#endif

enum class CascadeKind { Avx512Lanes, Avx2Lanes, Sections };
struct CascadeKernel {
  CascadeKind kind;
  const char* name;
};
constexpr CascadeKernel kAvx512Lanes{CascadeKind::Avx512Lanes, "avx512_lanes"};
constexpr CascadeKernel kAvx2Lanes{CascadeKind::Avx2Lanes, "avx2_lanes"};
constexpr CascadeKernel kSections{CascadeKind::Sections, "sections"};
constexpr const CascadeKernel* kCascades[] = {&kAvx512Lanes, &kAvx2Lanes, &kSections};

bool Supported(const CascadeKernel& kernel) {
#ifdef PELQOR_SKEWED_CASCADE
  if (kernel.kind == CascadeKind::Avx512Lanes) return __builtin_cpu_supports("avx512f");
  if (kernel.kind == CascadeKind::Avx2Lanes) return __builtin_cpu_supports("avx2");
#endif
  return kernel.kind == CascadeKind::Sections;
}

KernelChoice<CascadeKernel>& Cascades() {
  static KernelChoice<CascadeKernel> choice(kCascades, Supported);
  return choice;
}

template <class Job>
std::optional<AgcFigures> Dispatch(const CwFilter& filter, Job& job) {
  // The plain path is CwFilterState::Step itself; the fast ones give the same samples.
  if (CurrentImplementation() == Implementation::Reference) return job(AnyCascade(filter));
#ifdef PELQOR_SKEWED_CASCADE
  // The band's sections, with or without the audio peak filter's after them.
  const CascadeKind kernel = Cascades().Active().kind;
  if (kernel == CascadeKind::Avx512Lanes) {
    if (filter.sectionCount == kSharpOrder) return RunSkewed<kSharpOrder>(filter, job);
    if (filter.sectionCount == kSoftOrder) return RunSkewed<kSoftOrder>(filter, job);
    if (filter.sectionCount == kSharpOrder + 1) return RunSkewed<kSharpOrder + 1>(filter, job);
    if (filter.sectionCount == kSoftOrder + 1) return RunSkewed<kSoftOrder + 1>(filter, job);
  }
  if (kernel == CascadeKind::Avx2Lanes) {
    if (filter.sectionCount == kSharpOrder) return RunSkewedAvx2<kSharpOrder>(filter, job);
    if (filter.sectionCount == kSoftOrder) return RunSkewedAvx2<kSoftOrder>(filter, job);
    if (filter.sectionCount == kSharpOrder + 1) return RunSkewedAvx2<kSharpOrder + 1>(filter, job);
    if (filter.sectionCount == kSoftOrder + 1) return RunSkewedAvx2<kSoftOrder + 1>(filter, job);
  }
#endif
  if (filter.sectionCount == kSharpOrder) return RunCascade<Cascade<kSharpOrder>>(filter, job);
  if (filter.sectionCount == kSoftOrder) return RunCascade<Cascade<kSoftOrder>>(filter, job);
  if (filter.sectionCount == kSharpOrder + 1) return RunCascade<Cascade<kSharpOrder + 1>>(filter, job);
  if (filter.sectionCount == kSoftOrder + 1) return RunCascade<Cascade<kSoftOrder + 1>>(filter, job);
  return job(AnyCascade(filter));
}

template <bool kFigures>
std::optional<AgcFigures> Apply(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc,
                                const SampleSupply* supply, std::span<const int16_t> leadIn) {
  InPlaceSamples io(samples, supply);
  StageJob<kFigures, InPlaceSamples, InPlaceSamples, AsItIs> job{io, io, {}, filter.gain, agc, leadIn};
  return Dispatch(filter, job);
}

}  // namespace

const char* CwFilterKernelName() { return Cascades().Active().name; }

bool UseCwFilterKernel(std::string_view name) { return Cascades().Use(name); }

std::optional<AgcFigures> ApplyReceiverStage(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc,
                                             bool figures, std::span<const int16_t> leadIn) {
  return figures ? Apply<true>(samples, filter, agc, nullptr, leadIn)
                 : Apply<false>(samples, filter, agc, nullptr, leadIn);
}

std::optional<AgcFigures> ApplyReceiverStage(std::span<int16_t> samples, const CwFilter& filter, AgcMode agc,
                                             bool figures, const SampleSupply& supply,
                                             std::span<const int16_t> leadIn) {
  return figures ? Apply<true>(samples, filter, agc, &supply, leadIn)
                 : Apply<false>(samples, filter, agc, &supply, leadIn);
}

namespace {

// The wide mix as the wide receiver reads it: blanked stretch by stretch as the supply makes it final.
class WideSamples {
 public:
  WideSamples(std::span<double> wide, NoiseBlanker* blanker, std::vector<uint8_t>* blanked, const SampleSupply* supply)
      : wide_(wide), count_(static_cast<int64_t>(wide.size())), blanker_(blanker), blanked_(blanked), supply_(supply) {}
  int64_t Count() const { return count_; }
  double operator()(int64_t t) {
    if (t >= count_) return 0.0;
    if (__builtin_expect(t >= ready_, 0)) Prepare(t);
    return wide_[t];
  }
  // Every input before `before` final (and blanked): for a stage that reads ahead of its output.
  void PrepareBefore(int64_t before) {
    while (done_ < std::min(before, count_)) Prepare(done_);
  }
  std::span<const double> Wide() const { return wide_; }

 private:
  static constexpr int64_t kAllReady = std::numeric_limits<int64_t>::max();
  void Prepare(int64_t t) {
    const int64_t upTo = std::min(count_, std::max(t, done_) + kReceiverSupplyStretch);
    if (supply_ != nullptr) (*supply_)(upTo);
    if (blanker_ != nullptr) blanker_->Blank(wide_.subspan(done_, upTo - done_), done_, blanked_);
    done_ = upTo;
    ready_ = upTo == count_ ? kAllReady : upTo;
  }
  std::span<double> wide_;
  int64_t count_;
  NoiseBlanker* blanker_;
  std::vector<uint8_t>* blanked_;
  const SampleSupply* supply_;
  int64_t done_ = 0, ready_ = 0;
};

// The wide mix through the low-pass (or through nothing), stretch by stretch as the mix becomes
// final: the stage's own filter then only scales it.
class LowPassedSamples {
 public:
  LowPassedSamples(WideSamples& wide, const std::optional<FilterTapTable>& taps) : wide_(wide), taps_(taps) {}
  int64_t Count() const { return wide_.Count(); }
  double operator()(int64_t t) {
    if (t >= Count()) return 0.0;
    if (__builtin_expect(t >= end_, 0)) Prepare(t);
    return out_[static_cast<size_t>(t - start_)];
  }

 private:
  void Prepare(int64_t t) {
    const auto count = static_cast<size_t>(std::min<int64_t>(Count() - t, static_cast<int64_t>(kLowPassStretch)));
    constexpr int64_t kReach = kTapCount - 1;
    wide_.PrepareBefore(t + static_cast<int64_t>(count) + (taps_ ? kReach : 0));
    if (taps_) {
      WideLowPassStretch(wide_.Wide(), static_cast<size_t>(t), count, *taps_, out_.data());
    } else {
      std::copy_n(wide_.Wide().begin() + t, count, out_.begin());
    }
    start_ = t;
    end_ = t + static_cast<int64_t>(count);
  }
  WideSamples& wide_;
  const std::optional<FilterTapTable>& taps_;
  std::array<double, kLowPassStretch> out_{};
  int64_t start_ = 0, end_ = 0;
};
class Scaled {
 public:
  explicit Scaled(double factor) : factor_(factor) {}
  double Step(double x) const { return x * factor_; }

 private:
  double factor_;
};

// The extra sections after the filter.
template <class Filter>
class WithExtras {
 public:
  static constexpr int32_t kDelay = DelayOf<Filter>();
  WithExtras(Filter filter, std::span<const ExtraSection> sections) : filter_(std::move(filter)) {
    count_ = static_cast<int32_t>(std::min(sections.size(), c_.size()));
    std::copy_n(sections.begin(), count_, c_.begin());
  }
  double Step(double x) {
    double y = filter_.Step(x);
    for (int32_t k = 0; k < count_; ++k) y = s_[k].Step(c_[k], y);
    return y;
  }

 private:
  Filter filter_;
  std::array<ExtraSection, kMaxExtraSections> c_{};
  std::array<ExtraSectionState, kMaxExtraSections> s_{};
  int32_t count_ = 0;
};
struct AddExtras {
  std::span<const ExtraSection> sections;
  template <class Filter>
  WithExtras<Filter> operator()(Filter cascade) const {
    return WithExtras<Filter>(std::move(cascade), sections);
  }
};

// The left ear's samples and, with binaural, the right ear's through the all-pass pair. Nothing
// wraps: the store clips.
template <bool kBinaural>
class EarsOutput {
 public:
  EarsOutput(std::span<int16_t> left, std::span<int16_t> right, const std::optional<AllPassPair>& allPass)
      : left_(left), right_(right) {
    if (allPass) pair_ = *allPass;
  }
  void Store(int64_t i, double value) {
    left_[i] = StoredSmall(std::clamp(value, -32768.0, 32767.0));
    if constexpr (kBinaural) right_[i] = StoredSmall(std::clamp(Right(value), -32768.0, 32767.0));
  }
  void StoreLevelled(int64_t i, double value) {
    left_[i] = StoredSmall(value);
    if constexpr (kBinaural) right_[i] = StoredSmall(std::clamp(Right(value), -32767.0, 32767.0));
  }

 private:
  double Right(double value) {
    const double once = Step(pair_.sections[0], first_, value);
    return Step(pair_.sections[1], second_, once);
  }
  // ExtraSectionState::Step with the next state's sum ordered so that the recursion's chain is a
  // multiply, a subtraction and the next output's addition.
  static double Step(const ExtraSection& c, ExtraSectionState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = (c.b1 * x + s.s2) - c.a1 * y;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
  }
  std::span<int16_t> left_, right_;
  AllPassPair pair_{};
  ExtraSectionState first_, second_;
};

template <bool kFigures, class Output>
std::optional<AgcFigures> ApplyWide(std::span<double> wide, Output& ears, const WideReceiver& r, NoiseBlanker* blanker,
                                    std::vector<uint8_t>* blanked, const SampleSupply* supply) {
  WideSamples input(wide, blanker, blanked, supply);
  const AddExtras extras{r.extraSections};
  if (r.cwFilter) {
    // Without extra sections the cascade is the 16-bit stage's own, with nothing around it.
    if (r.extraSections.empty()) {
      StageJob<kFigures, WideSamples, Output, AsItIs> job{input, ears, {}, r.afGain, r.agc, r.leadIn};
      return Dispatch(*r.cwFilter, job);
    }
    StageJob<kFigures, WideSamples, Output, AddExtras> job{input, ears, extras, r.afGain, r.agc, r.leadIn};
    return Dispatch(*r.cwFilter, job);
  }
  // The low-pass reads 200 samples ahead of its output: it follows the mix a stretch at a time.
  LowPassedSamples source(input, r.lowPass);
  const Scaled scale(r.lowPass ? 1.0 : r.afGain);
  StageJob<kFigures, LowPassedSamples, Output, AddExtras> job{source, ears, extras, r.afGain, r.agc, {}};
  return job(scale);
}

template <bool kFigures>
std::optional<AgcFigures> ApplyWideEars(std::span<double> wide, std::span<int16_t> left, std::span<int16_t> right,
                                        const WideReceiver& r, NoiseBlanker* blanker, std::vector<uint8_t>* blanked,
                                        const SampleSupply* supply) {
  if (r.binaural) {
    EarsOutput<true> ears(left, right, DesignBinauralAllPass(r.binauralPitchHz));
    return ApplyWide<kFigures>(wide, ears, r, blanker, blanked, supply);
  }
  EarsOutput<false> ears(left, right, std::nullopt);
  return ApplyWide<kFigures>(wide, ears, r, blanker, blanked, supply);
}

}  // namespace

WideReceiverFigures ApplyWideReceiver(std::span<double> wide, std::span<int16_t> left, std::span<int16_t> right,
                                      const WideReceiver& receiver, bool figures, const SampleSupply* supply) {
  WideReceiverFigures out;
  std::optional<NoiseBlanker> blanker;
  if (receiver.blanker.on) blanker.emplace(receiver.blanker);
  if (figures && blanker) out.blanked.assign(wide.size(), 0);
  NoiseBlanker* const b = blanker ? &*blanker : nullptr;
  std::vector<uint8_t>* const flags = figures && blanker ? &out.blanked : nullptr;
  out.agc = figures ? ApplyWideEars<true>(wide, left, right, receiver, b, flags, supply)
                    : ApplyWideEars<false>(wide, left, right, receiver, b, flags, supply);
  if (blanker) {
    out.blankedSamples = blanker->BlankedSamples();
    out.blankerClosings = blanker->Closings();
  }
  return out;
}

}  // namespace pelqor
