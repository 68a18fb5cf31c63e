// The fast paths against the plain reference paths, sample for sample: whole runs over a table
// of settings, and each stage at the rounding boundaries where a faster arithmetic could slip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/spare_cores.h"
#include "engine_fixture.h"
#include "filter/filter_design.h"
#include "synth/element.h"
#include "synth/filter_pass.h"
#include "synth/implementation.h"
#include "synth/noise.h"

// Counts the program's allocations, so that a test can show that the fast stages make none.
// Left out under AddressSanitizer, which must keep its own operator new to check every delete.
#if !defined(__SANITIZE_ADDRESS__)
namespace {
std::atomic<long> allocationCount{0};
}
void* operator new(std::size_t size) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the pair above allocates with malloc
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
#endif

namespace pelqor {
namespace {

using testing::StartedEngine;

// Reports the first position at which two buffers differ.
::testing::AssertionResult SameSamples(const SoundBuffer& expected, const SoundBuffer& actual) {
  for (int32_t p = 0; p < kBufferSize; ++p) {
    if (expected[p] != actual[p]) {
      return ::testing::AssertionFailure()
             << "position " << p << ": reference " << expected[p] << ", fast " << actual[p];
    }
  }
  return ::testing::AssertionSuccess();
}

// ---- Whole runs ----------------------------------------------------------------------------

struct RunCase {
  const char* name;
  const char* speed;
  int keying;  // keying1 index, applied through its change handler; -1 keeps the start-up 250
  bool chirp;
  bool qrm;
  int noise;
  int qrn;
  bool filter;
  int bandwidth;
  int afGain;
  const char* text;
  bool testA;
  const char* pitch = "700";
  const char* power = "100";
  int runs = 2;
};

std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

class WholeRun : public ::testing::TestWithParam<RunCase> {};

// Two engines with the same settings, one on each path, run twice (the second run meets the
// first run's buffers and the advanced generator; the longest image runs once, to keep the
// suite quick); every buffer and indicator must agree.
TEST_P(WholeRun, FastPathGivesTheReferenceSamples) {
  const RunCase& c = GetParam();
  auto reference = std::make_unique<StartedEngine>();
  auto fast = std::make_unique<StartedEngine>();
  for (StartedEngine* e : {reference.get(), fast.get()}) {
    PanelValues& v = e->values;
    v.CWSpeed = c.speed;
    v.keying1 = c.keying;
    v.ChirpBox1 = c.chirp;
    v.QRMbox = c.qrm;
    v.Noise1 = c.noise;
    v.QRN1 = c.qrn;
    v.FilterBox = c.filter;
    v.BandwidthBar = c.bandwidth;
    v.VolymBar1 = c.afGain;
    v.Edit3 = c.text;
    v.TestButton1 = c.testA;
    v.CWpitch = c.pitch;
    v.PWREdit1 = c.power;
    if (c.keying >= 0) e->engine.keying1Change();
    e->engine.RedrawFilterView();
  }
  for (int run = 0; run < c.runs; ++run) {
    {
      ScopedImplementation path(Implementation::Reference);
      ASSERT_EQ(reference->Run(), "");
    }
    ASSERT_EQ(fast->Run(), "");
    const SoundBuffer& image = c.testA ? reference->engine.SoundA : reference->engine.SoundB;
    const SoundBuffer& fastImage = c.testA ? fast->engine.SoundA : fast->engine.SoundB;
    EXPECT_TRUE(SameSamples(image, fastImage)) << "run " << run;
    EXPECT_TRUE(SameSamples(reference->engine.QrmBuffer, fast->engine.QrmBuffer)) << "run " << run;
    EXPECT_EQ(reference->engine.WritePos, fast->engine.WritePos);
    EXPECT_EQ(reference->engine.GeneratorSeed(), fast->engine.GeneratorSeed());
    EXPECT_EQ(reference->indicators.overloadVisible, fast->indicators.overloadVisible);
  }
}

// The longest image first (the benchmark's run), then short texts that sweep the settings.
INSTANTIATE_TEST_SUITE_P(
    Settings, WholeRun,
    ::testing::Values(
        RunCase{"KeyingLimitQrmNoiseQrn", "150", -1, false, true, 50, 50, true, 70, 10,
                "CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE", true, "700", "100", 1},
        RunCase{"Hard120Quiet", "120", 0, false, false, 0, 0, true, 70, 10, "PARIS", true},
        RunCase{"NormalChirp240", "240", 1, true, false, 20, 0, true, 5, 0, "TEST 5NN", false},
        RunCase{"SoftQrm200LoudNoise", "200", 2, false, true, 100, 10, true, 120, 40, "QX9QQQ", true},
        RunCase{"RingingChirpQrn", "150", 3, true, false, 0, 100, true, 33, 25, "R TU", false},
        RunCase{"ChirpShapeLongerThanDot", "400", 4, true, true, 30, 30, true, 90, 5, "73 ES GL", true},
        RunCase{"FilterOffNoise", "180", 1, false, true, 70, 70, false, 70, 10, "AGN ?", true},
        RunCase{"LoudWrapping", "200", 1, false, false, 100, 100, true, 120, 0, "EEE", true, "700", "100000"},
        RunCase{"HighPitchOddSpeed", "97", 2, true, false, 10, 5, true, 50, 20, "HI", false, "3675"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// ---- The filter pass at rounding boundaries ------------------------------------------------

// Three taps and three inputs put one sum where a faster arithmetic could round it differently.
// Taps 1 and 16773121 * 2^-55 with inputs (50, 4097) give the sum 50 + (2^36 + 1) 2^-55 =
// 50 + 2^-19 + 2^-55 at the second term: in double that rounds to 50 + 2^-19, exactly halfway
// between the singles 50 and 50 + 2^-18, whose tie goes to 50, while in extended it stays above
// halfway and goes to 50 + 2^-18. Divided by 20 the two give 2 and 3. With the tap at
// 13757653 * 2^-55 the pair (50, 4995) gives 50 + 2^-19 - 2^-55, just below the same midpoint: 50 in
// extended, while rounding the double's halves away from zero gives 50 + 2^-18. The pair (50, 1)
// with the tap at 2^-19 lands exactly halfway in both formats.
// A tap of 2^-70 leaves the sum 2^-70 before a product that is itself a midpoint: 3 times
// 6990507 * 2^-21 is 10 + 2^-21, between 10 and 10 + 2^-20; 7 times 4493897 * 2^-20 is 30 - 2^-20.
// Extended precision cannot hold 2^-70 beside them, so the plain pass meets the tie (to 10 and 30,
// the even ones: outputs 0 and 2), while one rounding of the exact sum goes past it (outputs 1 and 1).
// After taps 1 and 2^-70 with inputs 0 and 1 the sum is 2^-70 after a large tap; as the first tap,
// 2^-70 leads the sum.
struct BoundaryCase {
  const char* name;
  std::array<float, 3> taps;
  std::array<int16_t, 3> inputs;
  int16_t output;  // the plain pass's output at the first input
};

std::ostream& operator<<(std::ostream& out, const BoundaryCase& c) { return out << c.name; }

class FilterBoundary : public ::testing::TestWithParam<std::tuple<const char*, BoundaryCase>> {
 protected:
  void TearDown() override { UseFilterPassKernel(widest_.c_str()); }
  std::string widest_ = FilterPassKernelName();
};

TEST_P(FilterBoundary, SumsNearMidpointsTakeTheExtendedComputation) {
  const auto& [kernel, c] = GetParam();
  if (!UseFilterPassKernel(kernel)) GTEST_SKIP() << "this processor has no " << kernel;
  FilterTapTable taps{};
  std::copy(c.taps.begin(), c.taps.end(), taps.begin());
  auto input = std::make_unique<SoundBuffer>();
  input->fill(0);
  // Triples at every lane offset of the widest tile and across the blocks that the two cores
  // share, with both signs.
  const int32_t W = 60000;
  int count = 0;
  for (int32_t p = 30; p < W; p += 997) {
    const int16_t sign = (count++ % 2 == 0) ? 1 : -1;
    for (int j = 0; j < 3; ++j) (*input)[p + j] = static_cast<int16_t>(c.inputs[j] * sign);
  }
  auto expected = std::make_unique<SoundBuffer>(*input);
  auto actual = std::make_unique<SoundBuffer>(*input);
  FilterPassReference(*expected, W, taps);
  FilterPassFast(*actual, W, taps);
  EXPECT_TRUE(SameSamples(*expected, *actual));
  EXPECT_EQ((*expected)[30], c.output);  // the case really sits where it is meant to
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, FilterBoundary,
    ::testing::Combine(
        ::testing::Values("avx512_single", "avx512", "avx2_single", "avx2", "generic"),
        ::testing::Values(
            BoundaryCase{"DoubleRoundsDownOntoMidpoint", {1.0f, 16773121.0f * 0x1p-55f, 0.0f}, {50, 4097, 0}, 3},
            BoundaryCase{"DoubleRoundsUpOntoMidpoint", {1.0f, 13757653.0f * 0x1p-55f, 0.0f}, {50, 4995, 0}, 2},
            BoundaryCase{"ExactMidpoint", {1.0f, 0x1p-19f, 0.0f}, {50, 1, 0}, 2},
            BoundaryCase{"TinySumBeforeMidpointProduct", {1.0f, 0x1p-70f, 6990507.0f * 0x1p-21f}, {0, 1, 3}, 0},
            BoundaryCase{"TinySumBeforeMidpointProductBelow", {1.0f, 0x1p-70f, 4493897.0f * 0x1p-20f}, {0, -1, 7}, 2},
            BoundaryCase{"TinyFirstTapBeforeMidpointProduct", {0x1p-70f, 6990507.0f * 0x1p-21f, 0.0f}, {1, 3, 0}, 0})),
    [](const auto& info) { return std::string(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name; });

// Every kernel over a real, noisy image with the receiver's own taps, at the extremes of the
// sliders; and taps outside the proven range, which must fall back to the plain pass.
class FilterKernels : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { UseFilterPassKernel(widest_.c_str()); }
  std::string widest_ = FilterPassKernelName();
};

TEST_P(FilterKernels, MatchTheReferenceOnNoisyImages) {
  if (!UseFilterPassKernel(GetParam())) GTEST_SKIP() << "this processor has no " << GetParam();
  StartedEngine e;
  e.values.FilterBox = false;
  e.values.Noise1 = 100;
  e.values.QRN1 = 60;
  e.values.Edit3 = "PARIS";
  ASSERT_EQ(e.Run(), "");
  const int32_t W = e.engine.WritePos;
  for (auto [bandwidth, afGain] : {std::pair{5, 0}, std::pair{120, 40}}) {
    e.values.BandwidthBar = bandwidth;
    e.values.VolymBar1 = afGain;
    e.engine.RedrawFilterView();
    auto expected = std::make_unique<SoundBuffer>(e.engine.SoundA);
    auto actual = std::make_unique<SoundBuffer>(e.engine.SoundA);
    FilterPassReference(*expected, W, e.engine.FilterTaps);
    FilterPassFast(*actual, W, e.engine.FilterTaps);
    EXPECT_TRUE(SameSamples(*expected, *actual)) << bandwidth << ", " << afGain;
  }
  // The receiver's taps after a long run of tiny ones: more first terms than the single-precision
  // kernels form in double precision.
  FilterTapTable late = e.engine.FilterTaps;
  std::fill_n(late.begin(), 20, 0x1p-90f);
  auto lateExpected = std::make_unique<SoundBuffer>(e.engine.SoundA);
  auto lateActual = std::make_unique<SoundBuffer>(e.engine.SoundA);
  FilterPassReference(*lateExpected, W, late);
  FilterPassFast(*lateActual, W, late);
  EXPECT_TRUE(SameSamples(*lateExpected, *lateActual));
  FilterTapTable wild{};
  wild[0] = 1e-35f;  // below the proven range
  wild[100] = 2e6f;  // beyond it: outputs wrap
  auto expected = std::make_unique<SoundBuffer>(e.engine.SoundA);
  auto actual = std::make_unique<SoundBuffer>(e.engine.SoundA);
  FilterPassReference(*expected, 60000, wild);
  FilterPassFast(*actual, 60000, wild);
  EXPECT_TRUE(SameSamples(*expected, *actual));
}

// Silence with lone samples, one at every offset within a tile and within the reach of its
// outputs: a tile whose inputs are all zero may be skipped, any other not.
TEST_P(FilterKernels, LoneSamplesInSilence) {
  if (!UseFilterPassKernel(GetParam())) GTEST_SKIP() << "this processor has no " << GetParam();
  FilterTapTable taps{};
  std::fill_n(taps.begin(), kTapCount, 1.0f);
  auto expected = std::make_unique<SoundBuffer>();
  expected->fill(0);
  const int32_t W = 200000;
  for (int32_t p = 300; p < W; p += 401) (*expected)[p] = 40;  // 401: every offset modulo 128 and 48
  auto actual = std::make_unique<SoundBuffer>(*expected);
  FilterPassReference(*expected, W, taps);
  FilterPassFast(*actual, W, taps);
  EXPECT_TRUE(SameSamples(*expected, *actual));
}

INSTANTIATE_TEST_SUITE_P(Kernels, FilterKernels,
                         ::testing::Values("avx512_single", "avx512", "avx2_single", "avx2", "generic"));

// A pass that cannot have its helper thread (the system refuses one under a tight memory limit)
// runs on one core and gives the same samples.
TEST(FilterPassHelper, RefusedThreadMeansOneCoreAndTheSameSamples) {
  auto expected = std::make_unique<SoundBuffer>();
  for (int32_t p = 0; p < kBufferSize; ++p) (*expected)[p] = static_cast<int16_t>((int64_t{p} * 7919) % 4001 - 2000);
  auto actual = std::make_unique<SoundBuffer>(*expected);
  FilterTapTable taps{};
  MakeFilter(taps, 20, 97);
  FilterPassReference(*expected, 300000, taps);
  RefuseSecondCore(true);
  EXPECT_NO_THROW(FilterPassFast(*actual, 300000, taps));
  RefuseSecondCore(false);
  EXPECT_TRUE(SameSamples(*expected, *actual));
}

// ---- The keyer near rounding boundaries ----------------------------------------------------

// Elements on both paths into two buffers. At 3675 Hz sample 1 of an element is at a twelfth of
// a turn plus the chirp's tiny share, where sin is 0.5 + about 1e-10 (no chirp) or 1e-6 (chirp):
// amplitudes 1 and 3 put such samples a hair above the halves 0.5 and 1.5. With the chirp on,
// sample 50 at 73 Hz, sample 150 at 23 Hz and sample 50 at 367 Hz lie exactly at 1/12 or 5/12 of
// a turn, where the extended sine is exactly 0.5: odd amplitudes make them exact halves, which
// round to even, while a double sine lands a hair to either side.
struct ElementCase {
  const char* name;
  ElementShape shape;
};

std::ostream& operator<<(std::ostream& out, const ElementCase& c) { return out << c.name; }

class ElementBoundary : public ::testing::TestWithParam<ElementCase> {};

TEST_P(ElementBoundary, FastElementGivesTheReferenceSamples) {
  const ElementShape& shape = GetParam().shape;
  auto expected = std::make_unique<SoundBuffer>();
  auto actual = std::make_unique<SoundBuffer>();
  expected->fill(7);
  actual->fill(7);
  KeyElementReference(*expected, 100, shape);
  KeyElementFast(*actual, 100, shape);
  EXPECT_TRUE(SameSamples(*expected, *actual));

  // Keyed in two windows that part the buffer (in the rise, the body, the fall, the silence, and
  // beyond), on either path, the element gives the samples keyed in one. A window from sample 3
  // puts sample 50 (an exact half at 73 Hz) last in a group of eight whose doubts the fast element
  // looks at together.
  const int32_t splits[] = {100,
                            100 + 3,
                            100 + shape.ramp / 2 + 1,
                            100 + 997,
                            100 + shape.body,
                            100 + shape.body + shape.ramp - 1,
                            100 + shape.body + shape.ramp + 5,
                            101 + shape.body + shape.dotLength};
  for (const auto keyed : {&KeyElementReference, &KeyElementFast}) {
    for (const int32_t split : splits) {
      actual->fill(7);
      keyed(*actual, 100, shape, WriteWindow{split, kBufferSize});
      keyed(*actual, 100, shape, WriteWindow{0, split});
      EXPECT_TRUE(SameSamples(*expected, *actual))
          << (keyed == &KeyElementFast ? "fast" : "reference") << ", split at " << split;
    }
  }
}

// body, dot length, ramp, pitch, chirp divisor, amplitude
INSTANTIATE_TEST_SUITE_P(
    Shapes, ElementBoundary,
    ::testing::Values(ElementCase{"SineNearHalfAmplitude1", {1764, 1764, 25, 3675, 1000000, 1}},
                      ElementCase{"SineNearHalfAmplitude3", {5292, 1764, 1, 3675, 1000000, 3}},
                      ElementCase{"SineNearHalfChirpNegative", {1764, 1764, 1, 3675, 100, -1}},
                      ElementCase{"ExactHalfAmplitude1", {5000, 1764, 1, 73, 100, 1}},
                      ElementCase{"ExactHalfAmplitude3", {5000, 1764, 1, 73, 100, 3}},
                      ElementCase{"ExactHalfAmplitudeMinus5", {5000, 1764, 1, 23, 100, -5}},
                      ElementCase{"ExactHalfFiveTwelfths", {5000, 1764, 1, 367, 100, 7}},
                      ElementCase{"NegativePitch", {1764, 1764, 200, -700, 100, 316}},
                      ElementCase{"LoudInsideFastRange", {3306, 1102, 2250, 700, 100, 470000}},
                      ElementCase{"RiseThatWraps", {1764, 1764, 250, 700, 1000000, 20000000}},
                      ElementCase{"PitchBeyondFastRange", {1764, 1764, 250, 2000000000, 1000000, 316}},
                      // Phase steps of 2^32 and more modulo k 44100 (f k above 2^32), their
                      // products with the first sample of a window taken modulo in pieces.
                      ElementCase{"HighPitchNoChirp", {1764, 1764, 250, 5000, 1000000, 316}},
                      ElementCase{"MegahertzPitch", {1764, 1764, 250, 2000000, 1000000, 316}},
                      ElementCase{"SlowDash", {72165, 24055, 1250, 1234, 100, 1000}},
                      ElementCase{"Silent", {1764, 1764, 200, 700, 1000000, 0}},
                      ElementCase{"RampLongerThanDot", {1764, 1764, 2250, 800, 100, 631}}),
    [](const ::testing::TestParamInfo<ElementCase>& info) { return std::string(info.param.name); });

// ---- Noise and static ----------------------------------------------------------------------

struct NoiseCase {
  int32_t W;
  int32_t noise;
  int32_t qrn;
  int16_t fill;   // 32767 - 5 and the like put sums onto the overload limits
  bool overload;  // what the plain stage says
};

class NoiseLevels : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseLevels, FastStageGivesTheReferenceSamplesAndDraws) {
  const NoiseCase& c = GetParam();
  auto expected = std::make_unique<SoundBuffer>();
  auto actual = std::make_unique<SoundBuffer>();
  expected->fill(c.fill);
  actual->fill(c.fill);
  RandomGenerator reference;
  RandomGenerator fast;
  reference.RandomInt(3);  // a generator that does not start at 0
  fast.RandomInt(3);
  const bool referenceOverload = AddNoiseAndStaticReference(*expected, c.W, c.noise, c.qrn, reference);
  const bool fastOverload = AddNoiseAndStaticFast(*actual, c.W, c.noise, c.qrn, fast);
  EXPECT_TRUE(SameSamples(*expected, *actual));
  EXPECT_EQ(reference.Seed(), fast.Seed());
  EXPECT_EQ(referenceOverload, fastOverload);
  EXPECT_EQ(referenceOverload, c.overload);

  // The same draws made apart from the signal (over stale values in their own buffer), then added.
  auto drawnApart = std::make_unique<SoundBuffer>();
  drawnApart->fill(12345);
  NoiseApart apart{*drawnApart, {}};
  RandomGenerator separate;
  separate.RandomInt(3);
  DrawNoiseAndStaticApart(apart, c.W, c.noise, c.qrn, separate);
  actual->fill(c.fill);
  const bool apartOverload = AddNoiseApart(*actual, apart);
  EXPECT_TRUE(SameSamples(*expected, *actual));
  EXPECT_EQ(reference.Seed(), separate.Seed());
  EXPECT_EQ(referenceOverload, apartOverload);
}

INSTANTIATE_TEST_SUITE_P(Levels, NoiseLevels,
                         ::testing::Values(NoiseCase{24, 50, 50, 0, false}, NoiseCase{25, 50, 50, 0, false},
                                           NoiseCase{300000, 0, 0, 0, false}, NoiseCase{300000, 100, 0, 0, false},
                                           NoiseCase{300000, 0, 100, -20000, false},
                                           NoiseCase{300000, 50, 50, 0, false}, NoiseCase{100000, 1, 1, 32767, false},
                                           NoiseCase{100000, 0, 0, -32768, true},
                                           NoiseCase{100000, 100, 100, 30000, false},
                                           // Lifts put positions onto 32767 only after they were checked.
                                           NoiseCase{100000, 0, 100, 12767, false}));

// ---- Memory ------------------------------------------------------------------------------

// Once the helper thread and the spare cores exist (the first long pass starts them: the spare
// cores one after the other, beside it), a filter pass, an element and the noise stage allocate
// nothing.
TEST(FastStages, AllocateNothingOnceTheHelperRuns) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#else
  auto buffer = std::make_unique<SoundBuffer>();
  buffer->fill(0);
  FilterTapTable taps{};
  MakeFilter(taps, 20, 97);
  RandomGenerator random;
  const ElementShape dash{5292, 1764, 250, 700, 100, 316};
  FilterPassFast(*buffer, 100000, taps);
  const int threads = HasSecondCore() ? 1 + SpareCoreCount() : 0;
  for (int waited = 0; StartedThreads() < threads && waited < 60000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(StartedThreads(), threads);
  const long before = allocationCount.load();
  KeyElementFast(*buffer, 1000, dash);
  AddNoiseAndStaticFast(*buffer, 100000, 50, 50, random);
  FilterPassFast(*buffer, 100000, taps);
  FilterPassFast(*buffer, 30000, taps);  // the single-core path too
  EXPECT_EQ(allocationCount.load() - before, 0);
#endif
}

}  // namespace
}  // namespace pelqor
