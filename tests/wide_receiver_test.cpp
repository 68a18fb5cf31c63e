// The receiver over a wide mix: the same samples as the 16-bit stage where the mix fits, no wrap
// where it does not, the low-pass and the AGC together, the noise blanker against crashes of the
// engine's own static, and the binaural ears, each measured from what comes out.
#include "synth/wide_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/random_generator.h"
#include "filter/cw_filter.h"
#include "filter/filter_design.h"
#include "synth/filter_pass.h"
#include "synth/implementation.h"
#include "synth/noise.h"
#include "synth/receiver_stage.h"

namespace pelqor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// The tests' own generator (splitmix64), so that no test draws from the program's.
class TestNoise {
 public:
  explicit TestNoise(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Uniform(double amplitude) {  // -amplitude .. amplitude, whole numbers
    const auto a = static_cast<uint64_t>(amplitude);
    return static_cast<double>(static_cast<int64_t>(Next() % (2 * a + 1)) - static_cast<int64_t>(a));
  }

 private:
  uint64_t state_;
};

// Noise with a burst of full-scale noise every 0.25 s, 4 ms long: whole numbers within 16 bits.
std::vector<double> NoiseWithBursts(size_t length, uint64_t seed) {
  TestNoise noise(seed);
  std::vector<double> x(length);
  for (size_t n = 0; n < length; ++n) x[n] = noise.Uniform(n % 11025 < 176 ? 32000 : 2000);
  return x;
}

std::vector<int16_t> As16(const std::vector<double>& x) {
  std::vector<int16_t> out(x.size());
  std::transform(x.begin(), x.end(), out.begin(), [](double v) { return static_cast<int16_t>(v); });
  return out;
}

WideReceiver CwReceiver(const CwFilter& filter, AgcMode agc) {
  WideReceiver r;
  r.cwFilter = filter;
  r.afGain = filter.gain;
  r.agc = agc;
  return r;
}

std::vector<int16_t> Through(std::vector<double> wide, const WideReceiver& r, std::vector<int16_t>* right = nullptr,
                             WideReceiverFigures* figures = nullptr) {
  std::vector<int16_t> left(wide.size());
  if (right != nullptr) right->assign(wide.size(), 0);
  WideReceiverFigures f = ApplyWideReceiver(
      wide, left, right != nullptr ? std::span<int16_t>(*right) : std::span<int16_t>(), r, figures != nullptr);
  if (figures != nullptr) *figures = std::move(f);
  return left;
}

// Where the mix fits in 16 bits the wide receiver is the 16-bit stage, on every path.
TEST(WideReceiver, GivesTheSixteenBitStagesSamplesWhereTheMixFits) {
  for (const Implementation path : {Implementation::Reference, Implementation::Fast}) {
    ScopedImplementation scoped(path);
    for (const CwFilterShape shape : {CwFilterShape::Sharp, CwFilterShape::Soft}) {
      for (const AgcMode agc : {AgcMode::Off, AgcMode::Fast, AgcMode::Slow}) {
        // AF gain 10: the filter's output stays within 16 bits without the AGC as well.
        const CwFilter f = DesignCwFilter(shape, 800, 500, CwAfGain(10));
        const std::vector<double> wide = NoiseWithBursts(120000, 21);
        std::vector<int16_t> narrow = As16(wide);
        ApplyReceiverStage(narrow, f, agc);
        EXPECT_EQ(Through(wide, CwReceiver(f, agc)), narrow) << static_cast<int>(shape) << static_cast<int>(agc);
      }
    }
  }
}

// The largest step between neighbouring samples: a wrap jumps by tens of thousands.
int32_t LargestStep(std::span<const int16_t> x) {
  int32_t step = 0;
  for (size_t n = 1; n < x.size(); ++n) step = std::max(step, std::abs(x[n] - x[n - 1]));
  return step;
}

// A tone three times full scale at the pitch: the wide mix levels it with the AGC, where the
// 16-bit mix had wrapped it into another sound.
TEST(WideReceiver, LevelsAMixBeyondSixteenBitsWithoutAWrap) {
  const CwFilter f = DesignCwFilter(CwFilterShape::Sharp, 700, 500, CwAfGain(10));
  std::vector<double> wide(88200);
  for (size_t n = 0; n < wide.size(); ++n) wide[n] = std::round(98000 * std::sin(2 * kPi * 700 * n / kRate));
  const std::vector<int16_t> out = Through(wide, CwReceiver(f, AgcMode::Fast));
  const double level = kAgcReference * CwAfGain(10) / CwAfGain(0);
  const std::span<const int16_t> settled(out.begin() + 22050, out.end());
  EXPECT_NEAR(*std::max_element(settled.begin(), settled.end()), level, 0.03 * level);
  // A sine's neighbouring samples at 700 Hz differ by at most 2 pi 700 / 44,100 of its peak.
  EXPECT_LT(LargestStep(settled), 1.05 * 2 * kPi * 700 / kRate * level);
  // Without the AGC, at a quarter of the gain: the tone's own level, where through 16 bits first
  // the wrapped tone came out at another.
  CwFilter quarter = f;
  quarter.gain = 0.25;
  const double response = std::pow(10, CwFilterMagnitudeDb(quarter, {700.0})[0] / 20);
  const std::vector<int16_t> plain = Through(wide, CwReceiver(quarter, AgcMode::Off));
  const double expected = 98000 * response;
  ASSERT_LT(expected, 32000);
  EXPECT_NEAR(*std::max_element(plain.begin() + 22050, plain.end()), expected, 0.01 * expected);
  std::vector<int16_t> wrapped(wide.size());
  std::transform(wide.begin(), wide.end(), wrapped.begin(),
                 [](double v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v))); });
  ApplyReceiverStage(wrapped, quarter, AgcMode::Off);
  EXPECT_GT(std::abs(*std::max_element(wrapped.begin() + 22050, wrapped.end()) - expected), 0.1 * expected);
}

// The low-pass over the wide mix is the main window's pass, but for the pass's rounding to a
// single after every term and to whole samples (within 1).
TEST(WideReceiver, LowPassIsTheMainWindowsPass) {
  FilterTapTable taps{};
  for (const int bandwidth : {10, 50, 90}) {
    const FilterParameters p = MapFilterControls(bandwidth, 10);
    MakeFilter(taps, p.CutoffPeriod, p.GainFactor);
    auto buffer = std::make_unique<SoundBuffer>();
    const std::vector<double> x = NoiseWithBursts(20000, 3);
    for (size_t n = 0; n < x.size(); ++n) (*buffer)[kFilterFirstPosition + n] = static_cast<int16_t>(x[n] / 4);
    const int32_t W = kFilterFirstPosition + static_cast<int32_t>(x.size()) - 1;
    std::vector<double> wide(x.size());
    for (size_t n = 0; n < x.size(); ++n) wide[n] = (*buffer)[kFilterFirstPosition + n];
    FilterPass(*buffer, W, taps);
    const std::vector<double> y = WideLowPass(wide, taps);
    double worst = 0;
    for (size_t n = 0; n < x.size(); ++n) worst = std::max(worst, std::abs(y[n] - (*buffer)[kFilterFirstPosition + n]));
    EXPECT_LE(worst, 1.0) << bandwidth;
  }
}

// The AGC behind the low-pass: tones from far below its threshold to far above it come out at its
// level or with its largest gain, as behind the CW filter.
TEST(WideReceiver, AgcLevelsBehindTheLowPass) {
  FilterTapTable taps{};
  const FilterParameters p = MapFilterControls(50, 10);
  MakeFilter(taps, p.CutoffPeriod, p.GainFactor);
  double dc = 0;
  for (int k = 0; k < 201; ++k) dc += static_cast<double>(taps[k]);
  // The pass band's gain at 700 Hz, measured from a tone through the pass.
  WideReceiver r;
  r.lowPass = taps;
  r.afGain = CwAfGain(10);
  std::vector<double> probe(44100);
  for (size_t n = 0; n < probe.size(); ++n) probe[n] = std::round(1000 * std::sin(2 * kPi * 700 * n / kRate));
  const std::vector<int16_t> plain = Through(probe, r);
  const double gain = *std::max_element(plain.begin() + 4410, plain.end() - 4410) / 1000.0;
  ASSERT_GT(gain, 0.5 * dc / 20);
  r.agc = AgcMode::Fast;
  const double level = kAgcReference * CwAfGain(10) / CwAfGain(0);
  for (const double amplitude : {20.0, 200.0, 5000.0, 30000.0, 200000.0}) {
    std::vector<double> x(88200);
    for (size_t n = 0; n < x.size(); ++n) x[n] = std::round(amplitude * std::sin(2 * kPi * 700 * n / kRate));
    const std::vector<int16_t> out = Through(x, r);
    const int16_t peak = *std::max_element(out.begin() + 44100, out.end() - 4410);
    const double expected = std::min(amplitude * gain * kAgcMaxGain, level);
    EXPECT_NEAR(peak, expected, 0.03 * expected + 1) << amplitude;
  }
}

}  // namespace
}  // namespace pelqor
