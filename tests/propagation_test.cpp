#include "synth/propagation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/spare_cores.h"
#include "synth/implementation.h"
#include "tests/engine_fixture.h"
#include "tests/own_messages.h"

namespace pelqor {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

// A steady carrier of 1050 Hz: a whole period every 42 samples, so that one period's DFT bin
// reads the carrier's complex amplitude without leakage.
constexpr int32_t kPeriod = 42;
constexpr double kAmplitude = 8000.0;

std::vector<int16_t> Carrier(size_t length) {
  std::vector<int16_t> samples(length);
  for (size_t n = 0; n < length; ++n) {
    samples[n] =
        static_cast<int16_t>(std::lround(kAmplitude * std::sin(2 * kPi * static_cast<double>(n % kPeriod) / kPeriod)));
  }
  return samples;
}

// The carrier's complex amplitude over every whole period, relative to the unfaded amplitude.
std::vector<std::complex<double>> PeriodAmplitudes(const std::vector<int16_t>& samples) {
  std::vector<std::complex<double>> rotor(kPeriod);
  for (int32_t n = 0; n < kPeriod; ++n) rotor[n] = std::polar(2.0 / kPeriod / kAmplitude, -2 * kPi * n / kPeriod);
  std::vector<std::complex<double>> amplitudes(samples.size() / kPeriod);
  for (size_t b = 0; b < amplitudes.size(); ++b) {
    std::complex<double> sum = 0;
    for (int32_t n = 0; n < kPeriod; ++n) sum += static_cast<double>(samples[b * kPeriod + n]) * rotor[n];
    amplitudes[b] = sum;
  }
  return amplitudes;
}

double Power(const std::vector<int16_t>& samples) {
  double sum = 0;
  for (int16_t s : samples) sum += static_cast<double>(s) * s;
  return sum / static_cast<double>(samples.size());
}

const PropagationPreset& Preset(std::string_view name) { return PropagationPresetNamed(name); }

// ---------------------------------------------------------------------------------------------
// The statistics of a steady carrier faded over many independent fades. Every preset, also the
// two-path ones: at one frequency the sum of two independent complex Gaussian gains is again one.
//
// With sigma = spread / 2, the envelope power decorrelates over about 1 / (3.5 sigma) seconds, so
// sigma * T seconds hold N = 3.5 sigma T independent fades. Over N fades the Rayleigh ratio
// mean / rms scatters by 0.15 / sqrt(N) of itself and the power by 1 / sqrt(N).
struct FadingCase {
  std::string_view preset;
  double secondsPerSeed;
  int seeds;
};

void PrintTo(const FadingCase& c, std::ostream* os) { *os << c.preset; }

class FadingStatistics : public ::testing::TestWithParam<FadingCase> {};

TEST_P(FadingStatistics, EnvelopeIsRayleighFadesAtTheSpreadAndKeepsThePower) {
  const FadingCase& c = GetParam();
  const PropagationPreset& preset = Preset(c.preset);
  const double sigma = preset.dopplerSpreadHz / 2;
  const auto length = static_cast<size_t>(c.secondsPerSeed * kRate) / kPeriod * kPeriod;
  const std::vector<int16_t> carrier = Carrier(length);
  const double unfadedPower = Power(carrier);

  // The complex gain's autocorrelation is exp(-2 pi^2 sigma^2 tau^2): read it at the lag where
  // it should be exp(-1/2), and turn what it is into a spread.
  const double lagSeconds = 1 / (2 * kPi * sigma);
  const auto lag = static_cast<size_t>(std::lround(lagSeconds * kRate / kPeriod));
  const double lagUsed = static_cast<double>(lag * kPeriod) / kRate;

  double power = 0, sumAbs = 0, sumSquares = 0, correlation = 0, correlationNorm = 0;
  size_t count = 0;
  for (int seed = 1; seed <= c.seeds; ++seed) {
    std::vector<int16_t> faded = carrier;
    ApplyPropagation(faded, preset, static_cast<uint64_t>(seed) * 1000003u);
    power += Power(faded);
    const auto amplitudes = PeriodAmplitudes(faded);
    for (size_t b = 0; b < amplitudes.size(); ++b) {
      sumAbs += std::abs(amplitudes[b]);
      sumSquares += std::norm(amplitudes[b]);
      if (b + lag < amplitudes.size()) {
        correlation += (amplitudes[b + lag] * std::conj(amplitudes[b])).real();
        correlationNorm += std::norm(amplitudes[b]);
      }
    }
    count += amplitudes.size();
  }
  const double powerDb = 10 * std::log10(power / c.seeds / unfadedPower);
  const double rayleigh = (sumAbs / count) / std::sqrt(sumSquares / count);
  const double rho = correlation / correlationNorm;
  const double spread = 2 * std::sqrt(-std::log(rho) / (2 * kPi * kPi * lagUsed * lagUsed));
  const double fades = 3.5 * sigma * c.secondsPerSeed * c.seeds;

  EXPECT_NEAR(rayleigh, std::sqrt(kPi) / 2, 4 * 0.15 / std::sqrt(fades) * 0.886)
      << "mean / rms of the envelope over " << fades << " fades";
  EXPECT_NEAR(powerDb, 0.0, 0.5) << "average power against the unfaded power";
  EXPECT_NEAR(spread / preset.dopplerSpreadHz, 1.0, 0.2) << "Doppler spread from the fading rate: " << spread << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Presets, FadingStatistics,
                         ::testing::Values(FadingCase{"qsb-slow", 200, 10}, FadingCase{"qsb-fast", 100, 10},
                                           FadingCase{"ccir-good", 200, 10}, FadingCase{"ccir-moderate", 100, 10},
                                           FadingCase{"ccir-poor", 50, 10}, FadingCase{"flutter", 10, 5}),
                         [](const auto& info) {
                           std::string name(info.param.preset);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// ---------------------------------------------------------------------------------------------
// Two paths: at one moment the channel's response is |g1 + g2 exp(-j 2 pi f d)|, a comb of notches
// 1 / d apart. A multitone that repeats every 882 samples (a tone every 50 Hz from 200 Hz to
// 20 kHz) reads the response at each of its tones from one period's DFT, at moments where the fading
// has not moved (a period is 20 ms).
struct CombCase {
  std::string_view preset;
  double notchSpacingHz;  // 1 / delay, the delay in whole samples
};

void PrintTo(const CombCase& c, std::ostream* os) { *os << c.preset; }

class TwoPathComb : public ::testing::TestWithParam<CombCase> {};

constexpr int32_t kCombPeriod = 882;
constexpr int32_t kFirstTone = 4, kLastTone = 400;

std::vector<int16_t> Multitone(size_t periods) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> phase(0, 2 * kPi);
  std::vector<double> phases(kLastTone + 1);
  for (double& p : phases) p = phase(random);
  std::vector<int16_t> period(kCombPeriod);
  for (int32_t n = 0; n < kCombPeriod; ++n) {
    double sum = 0;
    for (int32_t k = kFirstTone; k <= kLastTone; ++k) sum += std::cos(2 * kPi * k * n / kCombPeriod + phases[k]);
    period[n] = static_cast<int16_t>(std::lround(300 * sum));
  }
  std::vector<int16_t> samples;
  for (size_t p = 0; p < periods; ++p) samples.insert(samples.end(), period.begin(), period.end());
  return samples;
}

// |Y / X| at every tone, over the period that starts at `start`.
std::vector<double> Response(const std::vector<int16_t>& in, const std::vector<int16_t>& out, size_t start) {
  std::vector<double> response(kLastTone + 1, 0.0);
  for (int32_t k = kFirstTone; k <= kLastTone; ++k) {
    std::complex<double> x = 0, y = 0;
    for (int32_t n = 0; n < kCombPeriod; ++n) {
      const std::complex<double> rotor = std::polar(1.0, -2 * kPi * k * n / kCombPeriod);
      x += static_cast<double>(in[start + n]) * rotor;
      y += static_cast<double>(out[start + n]) * rotor;
    }
    response[k] = std::abs(y / x);
  }
  return response;
}

TEST_P(TwoPathComb, NotchesLieAtMultiplesOfOneOverTheDelay) {
  const CombCase& c = GetParam();
  const std::vector<int16_t> input = Multitone(200);
  std::vector<int16_t> output = input;
  ApplyPropagation(output, Preset(c.preset), 99);

  // Of a few moments, the one where the two paths come nearest in strength (the deepest notches).
  std::vector<double> best;
  double bestDepth = 0;
  for (size_t period = 10; period < 200; period += 19) {
    std::vector<double> response = Response(input, output, period * kCombPeriod);
    const auto [low, high] = std::minmax_element(response.begin() + kFirstTone, response.end());
    if (*high / *low > bestDepth) {
      bestDepth = *high / *low;
      best = response;
    }
  }
  ASSERT_GT(bestDepth, 4.0) << "no notch deeper than 12 dB";
  const double toneSpacing = kRate / kCombPeriod;
  const auto deepest = std::min_element(best.begin() + kFirstTone, best.end()) - best.begin();
  double mean = 0;
  for (int32_t k = kFirstTone; k <= kLastTone; ++k) mean += best[k] / (kLastTone - kFirstTone + 1);
  int notches = 0;
  for (int m = -40; m <= 40; ++m) {
    const double f = deepest * toneSpacing + m * c.notchSpacingHz;
    const auto k = static_cast<int32_t>(std::lround(f / toneSpacing));
    if (k - 1 < kFirstTone || k + 1 > kLastTone) continue;
    const double notch = std::min({best[k - 1], best[k], best[k + 1]});
    EXPECT_LT(notch, 0.5 * mean) << "no notch near " << f << " Hz";
    // Half way between two notches lies a peak.
    const auto between = static_cast<int32_t>(std::lround((f + c.notchSpacingHz / 2) / toneSpacing));
    if (between <= kLastTone) {
      EXPECT_GT(best[between], mean) << "no peak near " << f + c.notchSpacingHz / 2 << " Hz";
    }
    ++notches;
  }
  EXPECT_GE(notches, 9);
}

INSTANTIATE_TEST_SUITE_P(Presets, TwoPathComb,
                         ::testing::Values(CombCase{"ccir-good", 44100.0 / 22}, CombCase{"ccir-moderate", 44100.0 / 44},
                                           CombCase{"ccir-poor", 44100.0 / 88}, CombCase{"flutter", 44100.0 / 22}),
                         [](const auto& info) {
                           std::string name(info.param.preset);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(Propagation, OnePathFadesEveryFrequencyAlike) {
  const std::vector<int16_t> input = Multitone(40);
  for (std::string_view name : {"qsb-slow", "qsb-fast"}) {
    std::vector<int16_t> output = input;
    ApplyPropagation(output, Preset(name), 99);
    const std::vector<double> response = Response(input, output, 20 * kCombPeriod);
    const auto [low, high] = std::minmax_element(response.begin() + kFirstTone, response.end());
    EXPECT_LT(*high / *low, 1.1) << name;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(Propagation, SameSeedSameSamplesOtherSeedsAndStationsDiffer) {
  const std::vector<int16_t> carrier = Carrier(300000);
  const PropagationPreset& preset = Preset("ccir-poor");
  auto faded = [&](uint64_t seed, size_t length) {
    std::vector<int16_t> samples(carrier.begin(), carrier.begin() + length);
    ApplyPropagation(samples, preset, seed);
    return samples;
  };
  const auto a = faded(1, 300000);
  EXPECT_EQ(a, faded(1, 300000));
  EXPECT_NE(a, faded(2, 300000));
  // A longer span with the same seed begins with the same fades.
  const auto shorter = faded(1, 100001);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), a.begin()));

  const uint64_t wanted = PropagationSeed(5, PropagationStation::Wanted);
  EXPECT_EQ(wanted, PropagationSeed(5, PropagationStation::Wanted));
  EXPECT_NE(wanted, PropagationSeed(5, PropagationStation::Interferer));
  EXPECT_NE(wanted, PropagationSeed(6, PropagationStation::Wanted));
  EXPECT_NE(faded(wanted, 300000), faded(PropagationSeed(5, PropagationStation::Interferer), 300000));
}

// Gains made ahead are refused for a span or preset they were not made for: a station faded with
// another's gains would be a plausible sound, and wrong.
TEST(Propagation, GainsMadeAheadFitOnlyTheirSpanAndPreset) {
  const std::vector<int16_t> carrier = Carrier(20000);
  const FadingGains gains = MakeFadingGains(20000, Preset("flutter"), 7);
  std::vector<int16_t> ahead = carrier, seeded = carrier;
  ApplyPropagation(ahead, Preset("flutter"), gains);
  ApplyPropagation(seeded, Preset("flutter"), 7);
  EXPECT_EQ(ahead, seeded);
  std::vector<int16_t> shorter(carrier.begin(), carrier.begin() + 19999);
  EXPECT_THROW(ApplyPropagation(shorter, Preset("flutter"), gains), std::invalid_argument);
  EXPECT_THROW(ApplyPropagation(ahead, Preset("qsb-fast"), gains), std::invalid_argument);
  EXPECT_THROW(ApplyPropagation(ahead, Preset("ccir-poor"), gains), std::invalid_argument);
}

TEST(Propagation, NoneLeavesTheSamplesAlone) {
  std::vector<int16_t> samples(5000);
  std::mt19937 random(3);
  for (int16_t& s : samples) s = static_cast<int16_t>(random());
  const auto before = samples;
  ApplyPropagation(samples, Preset("none"), 1);
  EXPECT_EQ(samples, before);
  std::vector<int16_t> empty;
  ApplyPropagation(empty, Preset("flutter"), 1);  // nothing to do, nothing to break
}

TEST(Propagation, PresetsByNameAndTheMessageForAnUnknownOne) {
  EXPECT_EQ(PropagationPresetNames(), "none, qsb-slow, qsb-fast, ccir-good, ccir-moderate, ccir-poor, flutter");
  for (const PropagationPreset& preset : PropagationPresets()) EXPECT_EQ(FindPropagationPreset(preset.name), &preset);
  EXPECT_EQ(FindPropagationPreset("QSB-slow"), nullptr);
  EXPECT_EQ(FindPropagationPreset(""), nullptr);
  EXPECT_EQ(testing::ErrorMessage([] { PropagationPresetNamed("aurora"); }),
            "Unknown propagation 'aurora': choose one of none, qsb-slow, qsb-fast, ccir-good, ccir-moderate, "
            "ccir-poor, flutter");
}

// The analytic signal of a tone turns at the tone's frequency, forwards, at a constant radius:
// its two parts are in quadrature and equally strong across the audio band.
// The faded samples of every preset and the analytic signal, bit for bit as they were made when
// the stage was first measured: a reworking of the splitter or the mix must keep every sample.
// The input is a loud pseudo-random signal of odd length, so that blocks, the delayed path and the
// last lone sample are all crossed.
uint64_t Fnv(const void* data, size_t bytes, uint64_t hash = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

std::vector<int16_t> LoudSignal(size_t length) {
  std::vector<int16_t> x(length);
  uint32_t state = 12345;
  for (int16_t& v : x) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
  }
  return x;
}

// On both paths: the splitter's lanes one by one (the plain path, and Windows) and side by side
// in one vector (the fast path).
class StoredSamples : public ::testing::TestWithParam<Implementation> {};

TEST_P(StoredSamples, EveryPresetAndTheAnalyticSignalKeepTheirSamples) {
  ScopedImplementation path(GetParam());
  const std::vector<int16_t> input = LoudSignal(100'003);
  std::vector<double> re(input.size()), im(input.size());
  AnalyticSignal(input, re, im);
  EXPECT_EQ(Fnv(im.data(), im.size() * sizeof(double), Fnv(re.data(), re.size() * sizeof(double))),
            0xd07ae1fa615e449aull);
  // The splitter looks only back: a signal cut short gives the same first values, whatever path
  // its length takes through the splitter.
  for (size_t length = 1; length <= 20; ++length) {
    std::vector<double> shortRe(length), shortIm(length);
    AnalyticSignal(std::span(input).first(length), shortRe, shortIm);
    EXPECT_TRUE(std::equal(shortRe.begin(), shortRe.end(), re.begin())) << length;
    EXPECT_TRUE(std::equal(shortIm.begin(), shortIm.end(), im.begin())) << length;
  }
  // The gains' white draws come from the kernel this processor runs fastest, or the plain one:
  // each must give the same faded samples.
  const std::string fastest = FadingDrawKernelName();
  for (const char* kernel : {"avx512dq", "plain"}) {
    if (!UseFadingDrawKernel(kernel)) continue;
    std::vector<uint64_t> digests;
    for (const PropagationPreset& preset : PropagationPresets()) {
      std::vector<int16_t> faded = input;
      ApplyPropagation(faded, preset, 12345);
      digests.push_back(Fnv(faded.data(), faded.size() * sizeof(int16_t)));
    }
    EXPECT_EQ(digests, (std::vector<uint64_t>{0xc2aff9ebb40ac986ull, 0xa692e17b4b2be055ull, 0x416584e69c79d1c6ull,
                                              0x749634fc57fee9a1ull, 0x6a234cfedf2d3b3full, 0x51eec8a6e2160d9eull,
                                              0xb0644cea747fe7deull}))
        << kernel;
  }
  UseFadingDrawKernel(fastest);
}

INSTANTIATE_TEST_SUITE_P(Paths, StoredSamples, ::testing::Values(Implementation::Fast, Implementation::Reference),
                         [](const ::testing::TestParamInfo<Implementation>& info) {
                           return info.param == Implementation::Fast ? "Fast" : "Plain";
                         });

TEST(Propagation, AnalyticSignalOfAToneTurnsForwardsAtAConstantRadius) {
  for (double frequency : {30.0, 100.0, 700.0, 3000.0, 10000.0, 20000.0}) {
    const size_t length = 44100;
    std::vector<int16_t> tone(length);
    for (size_t n = 0; n < length; ++n)
      tone[n] = static_cast<int16_t>(std::lround(10000 * std::cos(2 * kPi * frequency * n / kRate)));
    std::vector<double> re(length), im(length);
    AnalyticSignal(tone, re, im);
    double low = 1e9, high = 0, turn = 0;
    for (size_t n = length / 2; n + 1 < length; ++n) {
      const std::complex<double> z(re[n], im[n]), next(re[n + 1], im[n + 1]);
      low = std::min(low, std::abs(z));
      high = std::max(high, std::abs(z));
      turn += std::arg(next / z);
    }
    turn /= static_cast<double>(length / 2 - 1);
    EXPECT_NEAR(low / 10000, 1.0, 0.015) << frequency << " Hz";
    EXPECT_NEAR(high / 10000, 1.0, 0.015) << frequency << " Hz";
    EXPECT_NEAR(turn, 2 * kPi * frequency / kRate, 1e-4) << frequency << " Hz";
  }
}

}  // namespace
}  // namespace pelqor

namespace pelqor {
namespace {

// A run of test A with noise and the interferer, its image and the generator's seed afterwards.
struct FadedRun {
  std::vector<int16_t> image;
  uint32_t generatorSeed;
  std::string nextRandomText;
};

FadedRun RunWith(const char* wanted, const char* interferer, uint64_t seed, bool testB = false) {
  testing::StartedEngine s;
  s.values.Edit3 = "TEST DE QX9QQQ";
  s.values.QRMbox = true;
  s.values.QRMpitch = "610";
  s.values.Noise1 = 20;
  s.values.QRN1 = 10;
  s.engine.SetPropagation(testB ? 1 : 0, {FindPropagationPreset(wanted), FindPropagationPreset(interferer)});
  s.engine.SetFadingSeed(seed);
  EXPECT_EQ(s.Run(), "");
  const SoundBuffer& image = s.engine.SoundA;
  return {std::vector<int16_t>(image.begin(), image.end()), s.engine.GeneratorSeed(), s.engine.RandomText()};
}

TEST(PropagationInARun, FadesOnlyTheChosenStationsOfTheRunningTestWithItsOwnGenerator) {
  const FadedRun steady = RunWith("none", "none", 0);
  const FadedRun wanted = RunWith("qsb-fast", "none", 7);
  const FadedRun both = RunWith("qsb-fast", "flutter", 7);
  const FadedRun again = RunWith("qsb-fast", "flutter", 7);
  const FadedRun otherSeed = RunWith("qsb-fast", "flutter", 8);
  const FadedRun onlyB = RunWith("flutter", "flutter", 7, true);  // test A runs: B's channel is not its own

  EXPECT_NE(wanted.image, steady.image);
  EXPECT_NE(both.image, wanted.image);
  EXPECT_EQ(again.image, both.image);
  EXPECT_NE(otherSeed.image, both.image);
  EXPECT_EQ(onlyB.image, steady.image);
  // Noise, static and random texts draw from the program's generator exactly as without fading.
  for (const FadedRun* run : {&wanted, &both, &otherSeed}) {
    EXPECT_EQ(run->generatorSeed, steady.generatorSeed);
    EXPECT_EQ(run->nextRandomText, steady.nextRandomText);
  }
}

// The stations fade on both cores at once; when no helper thread can be had both fade on the
// run's own thread, to the same image.
TEST(PropagationInARun, FadesTheSameWithoutASecondCore) {
  const FadedRun beside = RunWith("ccir-poor", "flutter", 11);
  RefuseSecondCore(true);
  const FadedRun alone = RunWith("ccir-poor", "flutter", 11);
  RefuseSecondCore(false);
  EXPECT_EQ(alone.image, beside.image);
  EXPECT_NE(alone.image, RunWith("none", "flutter", 11).image);
}

}  // namespace
}  // namespace pelqor
