#include "synth/propagation.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/splitmix64.h"
#include "synth/extra.h"
#include "synth/implementation.h"
#include "synth/kernel_choice.h"

namespace pelqor {

namespace {

constexpr std::array<PropagationPreset, 7> kPresets = {{
    {"none", 0, 0.0, 0.0, "no fading: the station arrives at a constant level"},
    {"qsb-slow", 1, 0.0, 0.1, "slow, deep fades: the signal sinks for seconds at a time and comes back"},
    {"qsb-fast", 1, 0.0, 0.5, "fades about once a second, some words fall into the noise"},
    {"ccir-good", 2, 0.5, 0.1, "slow fades, two paths 0.5 ms apart"},
    {"ccir-moderate", 2, 1.0, 0.5, "fades about once a second, two paths 1 ms apart"},
    {"ccir-poor", 2, 2.0, 1.0, "fades several times a second, two paths 2 ms apart: a restless signal"},
    {"flutter", 2, 0.5, 10.0, "auroral flutter: a rough, buzzing tone that fades ten times a second"},
}};

constexpr double kPi = 3.14159265358979323846;

// The gains are computed at knots this many per standard deviation of the Gaussian impulse
// response that shapes their spectrum, and interpolated linearly in between: the images of the
// interpolation lie 70 dB down.
constexpr double kKnotsPerDeviation = 8.0;
// The impulse response is cut at this many standard deviations (exp(-8) = 0.03 % of its peak).
constexpr double kTailDeviations = 4.0;

// splitmix64: a small generator of good quality, and a mixer of seeds.
constexpr uint64_t Mix(uint64_t z) { return SplitMix(z); }

class Generator {
 public:
  explicit Generator(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return SplitMixNext(state_); }
  // 0 <= u < 1 in steps of 2^-53.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  // Mean 0, variance 1: the sum of twelve uniforms (no logarithm or sine, so no library
  // differences). Its tails end at 6; the Doppler filter sums some twenty draws into every gain,
  // which makes the gains Gaussian to far better than the tests can see.
  double Normal() {
    double sum = 0;
    for (int k = 0; k < 12; ++k) sum += Uniform();
    return sum - 6.0;
  }

 private:
  uint64_t state_;
};

// exp(x) for -8 <= x <= 0 in plain arithmetic: a Taylor series of x / 256, squared eight times.
double ExpNonPositive(double x) {
  const double r = x / 256.0;
  double term = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 10; ++k) {
    term = term * r / k;
    sum += term;
  }
  for (int k = 0; k < 8; ++k) sum *= sum;
  return sum;
}

// Tap after tap: every gain sums in the same order, and the loop vectorises (built for AVX-512,
// AVX2 and plain x86-64). The knots go in stretches whose gains and draws stay in the first-level
// cache over all the taps.
PELQOR_VECTOR_CLONES void SumTaps(const std::vector<double>& taps, const double* whiteRe, const double* whiteIm,
                                  int32_t knots, double* gainRe, double* gainIm) {
  constexpr int32_t kStretch = 512;
  for (int32_t first = 0; first < knots; first += kStretch) {
    const int32_t count = std::min(kStretch, knots - first);
    for (size_t m = 0; m < taps.size(); ++m) {
      const double tap = taps[m];
      const double* re = whiteRe + first + m;
      const double* im = whiteIm + first + m;
      double* sumRe = gainRe + first;
      double* sumIm = gainIm + first;
      for (int32_t k = 0; k < count; ++k) {
        sumRe[k] += tap * re[k];
        sumIm[k] += tap * im[k];
      }
    }
  }
}

// The white draws behind a path's gains, real and imaginary part in turn from one generator.
// Its state only counts up, so the compiler can make many draws side by side; with AVX-512's
// 64-bit products and conversions (its doubleword and quadword part) that is some six times
// faster than one after the other. The lanes add each draw's uniforms in the same order: the same
// bits. target_clones cannot ask for that part, so it is chosen here as the stages' kernels are.
inline __attribute__((always_inline)) void DrawWhiteLoop(uint64_t seed, size_t draws, double* whiteRe,
                                                         double* whiteIm) {
  Generator generator(seed);
  for (size_t i = 0; i < draws; ++i) {
    whiteRe[i] = generator.Normal();
    whiteIm[i] = generator.Normal();
  }
}

void DrawWhitePlain(uint64_t seed, size_t draws, double* whiteRe, double* whiteIm) {
  DrawWhiteLoop(seed, draws, whiteRe, whiteIm);
}

// Not on Windows, whose compiler cannot align the stack for these vectors.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define PELQOR_DRAWS_AVX512 1
__attribute__((target("avx512f,avx512dq"))) void DrawWhiteAvx512(uint64_t seed, size_t draws, double* whiteRe,
                                                                 double* whiteIm) {
  DrawWhiteLoop(seed, draws, whiteRe, whiteIm);
}
#endif

struct DrawKernel {
  void (*draw)(uint64_t seed, size_t draws, double* whiteRe, double* whiteIm);
  const char* name;
};
#ifdef PELQOR_DRAWS_AVX512
constexpr DrawKernel kDrawsAvx512{DrawWhiteAvx512, "avx512dq"};
#endif
constexpr DrawKernel kDrawsPlain{DrawWhitePlain, "plain"};
constexpr const DrawKernel* kDrawKernels[] = {
#ifdef PELQOR_DRAWS_AVX512
    &kDrawsAvx512,
#endif
    &kDrawsPlain};

bool Supported(const DrawKernel& kernel) {
#ifdef PELQOR_DRAWS_AVX512
  __builtin_cpu_init();
  if (&kernel == &kDrawsAvx512) return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
#endif
  return &kernel == &kDrawsPlain;
}

KernelChoice<DrawKernel>& Draws() {
  static KernelChoice<DrawKernel> choice(kDrawKernels, Supported);
  return choice;
}

// The knots of a preset's gains: their spacing in samples, and the Gaussian filter's deviation
// and half length in knots.
struct Knots {
  int32_t step;
  double deviation;
  int32_t halfTaps;
  // For a span of `length` samples: the last sample lies before the last knot.
  int32_t CountFor(int32_t length) const { return (length - 1) / step + 2; }
};

Knots KnotsOf(const PropagationPreset& preset) {
  // The Gaussian impulse response whose power spectrum has the deviation sigma = spread / 2 has
  // the deviation 1 / (2 sqrt(2) pi sigma) in time.
  const double sigma = 0.5 * preset.dopplerSpreadHz;
  const double deviationSeconds = 1.0 / (2.0 * std::sqrt(2.0) * kPi * sigma);
  const double deviationSamples = deviationSeconds * kSampleRate;
  const int32_t step = std::max<int32_t>(1, static_cast<int32_t>(deviationSamples / kKnotsPerDeviation));
  const double deviation = deviationSamples / step;
  return {step, deviation, static_cast<int32_t>(std::ceil(kTailDeviations * deviation))};
}

// One path's gain at every knot (knot k at sample k * step): white complex Gaussian draws through
// a Gaussian filter. The draws come one knot after the other, so the gains do not depend on how
// many knots are asked for.
void PathGains(uint64_t seed, int32_t count, const Knots& knots, double power, std::vector<double>& gainRe,
               std::vector<double>& gainIm) {
  const int32_t half = knots.halfTaps;
  const double deviationKnots = knots.deviation;
  std::vector<double> taps(2 * half + 1);
  double energy = 0;
  for (int32_t m = -half; m <= half; ++m) {
    const double t = m / deviationKnots;
    const double tap = ExpNonPositive(-0.5 * t * t);
    taps[m + half] = tap;
    energy += tap * tap;
  }
  // Each of the two parts carries half the path's power.
  const double scale = std::sqrt(0.5 * power / energy);
  for (double& tap : taps) tap *= scale;

  const size_t draws = static_cast<size_t>(count) + taps.size() - 1;
  std::vector<double> whiteRe(draws);
  std::vector<double> whiteIm(draws);
  Draws().Active().draw(seed, draws, whiteRe.data(), whiteIm.data());
  gainRe.assign(static_cast<size_t>(count), 0.0);
  gainIm.assign(static_cast<size_t>(count), 0.0);
  SumTaps(taps, whiteRe.data(), whiteIm.data(), count, gainRe.data(), gainIm.data());
}

// The squares of the all-pass coefficients of the two chains (a published 90-degree pair for
// 20 Hz .. 22 kHz at 44.1 kHz, four sections each).
constexpr double Square(double a) { return a * a; }
constexpr std::array<double, 4> kInPhase = {Square(0.4021921162426), Square(0.8561710882420), Square(0.9722909545651),
                                            Square(0.9952884791278)};
constexpr std::array<double, 4> kQuadrature = {Square(0.6923878), Square(0.9360654322959), Square(0.9882295226860),
                                               Square(0.9987488452737)};

// The two chains of first-order all-pass sections in z^2, y[n] = c x[n] - x[n-2] + c y[n-2].
// Because every section looks two samples back, a pair of samples goes through at once, and the
// four lanes (in-phase and quadrature, each at n and n + 1) are independent: the compiler computes
// them side by side, and the recursion's chain is one product and one sum per pair.
class Splitter {
 public:
  // The analytic signal of the next samples; an odd count is the last call.
  void Run(const int16_t* x, int32_t count, double* re, double* im) {
    // The state in locals, which the compiler may keep in registers (the outputs could alias members).
    State state = state_;
    int32_t n = 0;
    for (; n + 1 < count; n += 2) {
      double v[4];
      Pair(state, x[n], x[n + 1], v);
      re[n] = v[0];
      re[n + 1] = v[1];
      // The quadrature chain's one-sample delay completes the 90 degrees.
      im[n] = state.qCarry;
      im[n + 1] = v[2];
      state.qCarry = v[3];
    }
    if (n < count) {
      double v[4];
      Pair(state, x[n], 0, v);
      re[n] = v[0];
      im[n] = state.qCarry;
    }
    state_ = state;
  }

 private:
  struct State {
    double x[4][4] = {};  // per section and lane: the input of the previous pair
    double y[4][4] = {};  // and its output
    double qCarry = 0;
  };

  static void Pair(State& state, double a, double b, double (&v)[4]) {
    v[0] = a;
    v[1] = b;
    v[2] = a;
    v[3] = b;
    for (int s = 0; s < 4; ++s) {
      const double c[4] = {kInPhase[s], kInPhase[s], kQuadrature[s], kQuadrature[s]};
      for (int l = 0; l < 4; ++l) {
        const double y = (c[l] * v[l] - state.x[s][l]) + c[l] * state.y[s][l];
        state.x[s][l] = v[l];
        state.y[s][l] = y;
        v[l] = y;
      }
    }
  }

  State state_;
};

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#define PELQOR_SPLITTER_QUADS 1
// The splitter's four lanes in one vector: each section is then two products and two sums for a
// pair of samples, in the lanes' order of operations, so the same bits. Built for AVX-512, AVX2
// and plain x86-64, picked when the program loads (Windows keeps the lanes one by one: its
// compiler cannot align the stack for these vectors).
using Quad = double __attribute__((vector_size(32)));
using Two = double __attribute__((vector_size(16)));

struct QuadState {
  Quad x[4] = {};  // per section: the input of the previous pair in the lanes (I n, I n+1, Q n, Q n+1)
  Quad y[4] = {};  // and its output
  double qCarry = 0;
};

// The sections run skewed: while the first section takes pair i, the second takes pair i - 1,
// the third pair i - 2 and the last pair i - 3, so that the four recursions of one turn do not
// wait on each other and the processor need not hold several pairs' chains in flight to keep
// its units busy. Each section still sees its pairs in order, with the same operations.
PELQOR_VECTOR_CLONES void SplitQuads(QuadState& state, const int16_t* x, int32_t count, double* re, double* im) {
  constexpr Quad c[4] = {{kInPhase[0], kInPhase[0], kQuadrature[0], kQuadrature[0]},
                         {kInPhase[1], kInPhase[1], kQuadrature[1], kQuadrature[1]},
                         {kInPhase[2], kInPhase[2], kQuadrature[2], kQuadrature[2]},
                         {kInPhase[3], kInPhase[3], kQuadrature[3], kQuadrature[3]}};
  Quad sx0 = state.x[0], sx1 = state.x[1], sx2 = state.x[2], sx3 = state.x[3];
  Quad sy0 = state.y[0], sy1 = state.y[1], sy2 = state.y[2], sy3 = state.y[3];
  double qCarry = state.qCarry;  // the quadrature lane of the last sample out
  // An odd count's last sample makes a pair with a zero.
  const int32_t pairs = (count + 1) / 2;
  // Turn i: section s takes pair i - s where that pair exists, its input the previous section's
  // output of the turn before.
  const auto first = [&](const Quad& v0) {
    const Quad v1 = (c[0] * v0 - sx0) + c[0] * sy0;
    sx0 = v0, sy0 = v1;
  };
  const auto second = [&] {
    const Quad v2 = (c[1] * sy0 - sx1) + c[1] * sy1;
    sx1 = sy0, sy1 = v2;
  };
  const auto third = [&] {
    const Quad v3 = (c[2] * sy1 - sx2) + c[2] * sy2;
    sx2 = sy1, sy2 = v3;
  };
  const auto last = [&] {
    const Quad v4 = (c[3] * sy2 - sx3) + c[3] * sy3;
    sx3 = sy2, sy3 = v4;
  };
  // The turns that fill the sections and those that empty them, one sample at a time.
  const auto partial = [&](int32_t i) {
    if (i >= 3) {
      last();
      const Quad v4 = sy3;
      const int32_t n = 2 * (i - 3);
      re[n] = v4[0];
      // The quadrature chain's one-sample delay completes the 90 degrees.
      im[n] = qCarry;
      if (n + 1 < count) {
        re[n + 1] = v4[1];
        im[n + 1] = v4[2];
        qCarry = v4[3];
      }
    }
    if (i >= 2 && i - 2 < pairs) third();
    if (i >= 1 && i - 1 < pairs) second();
    if (i < pairs) {
      const double a = x[2 * i];
      const double b = 2 * i + 1 < count ? x[2 * i + 1] : 0.0;
      first(Quad{a, b, a, b});
    }
  };
  // In between, every section is busy with a whole pair, and a pair out leaves its quadrature
  // lanes at im + n + 1: the first is that sample's, the second the next one's, delayed (a pair
  // out follows in the turns after these, so the store stays within the span).
  const int32_t busyEnd = std::max(3, count / 2);
  int32_t i = 0;
  for (; i < 3; ++i) partial(i);
  if (i < busyEnd) im[2 * (i - 3)] = qCarry;
  // The busy turns in chunks, their samples made doubles ahead in a loop that vectorises.
  constexpr int32_t kChunkPairs = 128;
  alignas(32) double in[2 * kChunkPairs];
  while (i < busyEnd) {
    const int32_t chunk = std::min(kChunkPairs, busyEnd - i);
    const int16_t* from = x + 2 * i;
    for (int32_t k = 0; k < 2 * chunk; ++k) in[k] = from[k];
    const double* pair = in;
    for (const int32_t chunkEnd = i + chunk; i < chunkEnd; ++i, pair += 2) {
      last();
      const int32_t n = 2 * (i - 3);
      std::memcpy(re + n, &sy3, sizeof(Two));
      std::memcpy(im + n + 1, reinterpret_cast<const char*>(&sy3) + sizeof(Two), sizeof(Two));
      third();
      second();
      Two ab;
      std::memcpy(&ab, pair, sizeof ab);
      first(__builtin_shufflevector(ab, ab, 0, 1, 0, 1));
    }
  }
  if (i > 3) qCarry = sy3[3];
  for (; i < pairs + 3; ++i) partial(i);
  state.x[0] = sx0, state.x[1] = sx1, state.x[2] = sx2, state.x[3] = sx3;
  state.y[0] = sy0, state.y[1] = sy1, state.y[2] = sy2, state.y[3] = sy3;
  state.qCarry = qCarry;
}
#endif

// The splitter of the chosen path: the lanes one by one on the plain path (and on Windows), in
// one vector on the fast one.
class AnySplitter {
 public:
  void Run(const int16_t* x, int32_t count, double* re, double* im) {
#ifdef PELQOR_SPLITTER_QUADS
    if (quads_) {
      SplitQuads(quadState_, x, count, re, im);
      return;
    }
#endif
    lanes_.Run(x, count, re, im);
  }

 private:
  Splitter lanes_;
#ifdef PELQOR_SPLITTER_QUADS
  QuadState quadState_;
  bool quads_ = CurrentImplementation() == Implementation::Fast;
#endif
};

// Nearest integer, halves to even, and its low 16 bits: adding 1.5 * 2^52 rounds (in the
// rounding mode the program never changes) and leaves the integer in the significand's low bits.
// Exact for |y| < 2^51, far beyond any faded sample.
inline int16_t ToSample(double y) {
  const double shifted = y + 0x1.8p52;
  return static_cast<int16_t>(static_cast<uint16_t>(std::bit_cast<uint64_t>(shifted)));
}

// The same sample as a 32-bit integer: no fade up wraps (exact for |y| < 2^31).
inline int32_t ToWideSample(double y) {
  const double shifted = y + 0x1.8p52;
  return static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
}

constexpr int32_t kBlock = 512;  // samples per block: even, and small enough to stay in the cache

// Each path's gain at every sample of a block, interpolated between its knots, and the mix of
// the paths (`re`, `im`: the analytic signal after the last `delay` values of the block before),
// piece by piece between two knots, which both paths share; `put` keeps each sample. Inlined
// into the kernels below, each built for AVX-512, AVX2 and plain x86-64: the same operations lane
// by lane.
template <typename Out, typename Put>
inline __attribute__((always_inline)) void MixPaths(int32_t begin, int32_t count, int32_t step, double perSample,
                                                    const FadingGains& gains, const double* re, const double* im,
                                                    int32_t delay, Out* out, Put put) {
  // Re(g z) = Re g Re z - Im g Im z, path after path: the first path hears the signal now, the
  // second `delay` samples later.
  const double* zr = re + delay;
  const double* zi = im + delay;
  const bool twoPaths = gains.re.size() > 1;
  for (int32_t j = 0; j < count;) {
    const int32_t k = (begin + j) / step;
    const int32_t knotStart = k * step;
    const int32_t pieceEnd = std::min(count, knotStart + step - begin);
    const int32_t offset = begin - knotStart;
    const std::vector<double>&re0 = gains.re[0], &im0 = gains.im[0];
    const double g0r = re0[k], g0i = im0[k];
    const double d0r = re0[k + 1] - g0r, d0i = im0[k + 1] - g0i;
    if (!twoPaths) {
      for (; j < pieceEnd; ++j) {
        const double t = (offset + j) * perSample;
        put(out[j], (g0r + d0r * t) * zr[j] - (g0i + d0i * t) * zi[j]);
      }
      continue;
    }
    const std::vector<double>&re1 = gains.re[1], &im1 = gains.im[1];
    const double g1r = re1[k], g1i = im1[k];
    const double d1r = re1[k + 1] - g1r, d1i = im1[k + 1] - g1i;
    for (; j < pieceEnd; ++j) {
      const double t = (offset + j) * perSample;
      const double y =
          ((g0r + d0r * t) * zr[j] - (g0i + d0i * t) * zi[j]) + ((g1r + d1r * t) * re[j] - (g1i + d1i * t) * im[j]);
      put(out[j], y);
    }
  }
}

PELQOR_VECTOR_CLONES void GainsAndMix(int32_t begin, int32_t count, int32_t step, double perSample,
                                      const FadingGains& gains, const double* re, const double* im, int32_t delay,
                                      int16_t* out) {
  MixPaths(begin, count, step, perSample, gains, re, im, delay, out, [](int16_t& o, double y) { o = ToSample(y); });
}

PELQOR_VECTOR_CLONES void GainsAndMixWide(int32_t begin, int32_t count, int32_t step, double perSample,
                                          const FadingGains& gains, const double* re, const double* im, int32_t delay,
                                          int32_t* out) {
  MixPaths(begin, count, step, perSample, gains, re, im, delay, out, [](int32_t& o, double y) { o = ToWideSample(y); });
}

PELQOR_VECTOR_CLONES void GainsAndMixAdded(int32_t begin, int32_t count, int32_t step, double perSample,
                                           const FadingGains& gains, const double* re, const double* im, int32_t delay,
                                           int32_t* out) {
  MixPaths(begin, count, step, perSample, gains, re, im, delay, out,
           [](int32_t& o, double y) { o += ToWideSample(y); });
}

}  // namespace

void AnalyticSignal(std::span<const int16_t> samples, std::span<double> re, std::span<double> im) {
  AnySplitter splitter;
  splitter.Run(samples.data(), static_cast<int32_t>(samples.size()), re.data(), im.data());
}

const char* FadingDrawKernelName() { return Draws().Active().name; }

bool UseFadingDrawKernel(std::string_view name) { return Draws().Use(name); }

std::span<const PropagationPreset> PropagationPresets() { return kPresets; }

const PropagationPreset* FindPropagationPreset(std::string_view name) {
  for (const PropagationPreset& preset : kPresets) {
    if (preset.name == name) return &preset;
  }
  return nullptr;
}

std::string PropagationPresetNames() {
  std::string names;
  for (const PropagationPreset& preset : kPresets) {
    if (!names.empty()) names += ", ";
    names += preset.name;
  }
  return names;
}

const PropagationPreset& PropagationPresetNamed(std::string_view name) {
  const PropagationPreset* preset = FindPropagationPreset(name);
  if (preset == nullptr) {
    throw PelqorError("Unknown propagation '" + std::string(name) + "': choose one of " + PropagationPresetNames());
  }
  return *preset;
}

uint64_t PropagationSeed(uint64_t runSeed, PropagationStation station) {
  const uint64_t salt = station == PropagationStation::Wanted ? 0x57616E746564ull : 0x51524Dull;  // "Wanted", "QRM"
  return Mix(Mix(runSeed + kSplitMixGolden) ^ salt);
}

int32_t PropagationDelaySamples(const PropagationPreset& preset) {
  return static_cast<int32_t>(std::nearbyint(preset.delayMs * kSampleRate / 1000.0));
}

FadingGains MakeFadingGains(int32_t length, const PropagationPreset& preset, uint64_t seed) {
  FadingGains gains;
  gains.length = length;
  if (preset.paths <= 0 || length <= 0) return gains;
  const Knots knots = KnotsOf(preset);
  const int32_t count = knots.CountFor(length);
  gains.re.resize(static_cast<size_t>(preset.paths));
  gains.im.resize(static_cast<size_t>(preset.paths));
  for (int32_t p = 0; p < preset.paths; ++p) {
    PathGains(Mix(seed ^ (0xA5A5A5A5ull + static_cast<uint64_t>(p))), count, knots, 1.0 / preset.paths, gains.re[p],
              gains.im[p]);
  }
  return gains;
}

void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, uint64_t seed) {
  if (preset.paths <= 0 || samples.empty()) return;
  ApplyPropagation(samples, preset, MakeFadingGains(static_cast<int32_t>(samples.size()), preset, seed));
}

namespace {
// With a supply, reading the samples only as it has made them final.
void Fade(std::span<int16_t> samples, const PropagationPreset& preset, const FadingGains& gains,
          const SampleSupply* supply, int32_t* wide = nullptr, bool added = false) {
  if (preset.paths <= 0 || samples.empty()) return;
  const auto length = static_cast<int32_t>(samples.size());
  const Knots knots = KnotsOf(preset);
  const int32_t step = knots.step;
  if (gains.length != length || static_cast<int32_t>(gains.re.size()) != preset.paths ||
      gains.re.front().size() != static_cast<size_t>(knots.CountFor(length))) {
    throw std::invalid_argument("fading gains made for another span or preset");
  }
  const int32_t paths = preset.paths;
  const int32_t delay = paths > 1 ? PropagationDelaySamples(preset) : 0;

  // Per block: the analytic signal, after the last `delay` values of the block before; each
  // path's gain at every sample, interpolated between its knots; then the mix.
  std::vector<double> re(delay + kBlock, 0.0);
  std::vector<double> im(delay + kBlock, 0.0);
  AnySplitter splitter;
  const double perSample = 1.0 / step;
  for (int32_t begin = 0; begin < length; begin += kBlock) {
    const int32_t count = std::min(kBlock, length - begin);
    if (supply != nullptr) (*supply)(begin + count);
    int16_t* out = samples.data() + begin;
    splitter.Run(out, count, re.data() + delay, im.data() + delay);
    if (wide != nullptr && added) {
      GainsAndMixAdded(begin, count, step, perSample, gains, re.data(), im.data(), delay, wide + begin);
    } else if (wide != nullptr) {
      GainsAndMixWide(begin, count, step, perSample, gains, re.data(), im.data(), delay, wide + begin);
    } else {
      GainsAndMix(begin, count, step, perSample, gains, re.data(), im.data(), delay, out);
    }
    std::copy(re.begin() + count, re.begin() + count + delay, re.begin());
    std::copy(im.begin() + count, im.begin() + count + delay, im.begin());
  }
}
}  // namespace

void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, const FadingGains& gains) {
  Fade(samples, preset, gains, nullptr);
}

void ApplyPropagation(std::span<int16_t> samples, const PropagationPreset& preset, const FadingGains& gains,
                      const SampleSupply& supply) {
  Fade(samples, preset, gains, &supply);
}

void ApplyPropagationWide(std::span<int16_t> samples, std::span<int32_t> faded, const PropagationPreset& preset,
                          const FadingGains& gains, bool added) {
  if (faded.size() != samples.size()) throw std::invalid_argument("faded samples of another length");
  if (preset.paths <= 0) {
    for (size_t j = 0; j < samples.size(); ++j) faded[j] = (added ? faded[j] : 0) + samples[j];
    return;
  }
  Fade(samples, preset, gains, nullptr, faded.data(), added);
}

}  // namespace pelqor
