// The receiver's CW filter, AGC and loudness, measured as a listener's instruments would: white
// noise through the filter read by an FFT, crashes through the AGC, loudness against libebur128.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "filter/cw_filter.h"
#include "library_loudness.h"
#include "synth/implementation.h"
#include "synth/loudness.h"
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
  // Uniform over -amplitude .. amplitude.
  int16_t Sample(int32_t amplitude) {
    return static_cast<int16_t>(static_cast<int64_t>(Next() % (2u * amplitude + 1u)) - amplitude);
  }

 private:
  uint64_t state_;
};

std::vector<int16_t> WhiteNoise(size_t length, uint64_t seed, int32_t amplitude) {
  TestNoise noise(seed);
  std::vector<int16_t> samples(length);
  for (int16_t& s : samples) s = noise.Sample(amplitude);
  return samples;
}

void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Welch's average of Hann-windowed power spectra, half-overlapping, bins 0 .. N/2.
std::vector<double> PowerSpectrum(const std::vector<int16_t>& x, size_t skip, size_t n) {
  std::vector<double> power(n / 2 + 1, 0.0);
  std::vector<std::complex<double>> frame(n);
  int32_t frames = 0;
  for (size_t start = skip; start + n <= x.size(); start += n / 2, ++frames) {
    for (size_t k = 0; k < n; ++k) {
      frame[k] = x[start + k] * (0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(k) / static_cast<double>(n)));
    }
    Fft(frame);
    for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(frame[k]);
  }
  for (double& p : power) p /= frames;
  return power;
}

// ---------------------------------------------------------------------------------------------
// The filter on white noise: the -6 dB edges and the skirts, read from the output's spectrum.

struct NoiseCase {
  CwFilterShape shape;
  double widthHz;
  double centreHz;
  double bandCentreHz;  // where the band must lie: the centre, or where it was moved to
};

void PrintTo(const NoiseCase& c, std::ostream* os) {
  *os << (c.shape == CwFilterShape::Sharp ? "sharp " : "soft ") << c.widthHz << " Hz at " << c.centreHz << " Hz";
}

class CwFilterOnNoise : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(CwFilterOnNoise, HasItsWidthCentreAndSkirts) {
  const NoiseCase c = GetParam();
  constexpr size_t kFft = 32768;
  const double binHz = kRate / kFft;
  // Four times the noise for the narrow bands, which span few bins, and the bell's gentle skirts.
  const size_t length = (size_t{1} << (c.widthHz < 250 || c.shape == CwFilterShape::Soft ? 22 : 20)) + 8192;
  std::vector<int16_t> x = WhiteNoise(length, 0x5EED0000u + static_cast<uint64_t>(c.widthHz), 8000);
  ApplyReceiverStage(x, DesignCwFilter(c.shape, c.centreHz, c.widthHz, 1.0), AgcMode::Off);
  // The first 8,192 samples hold the filter's start from rest.
  const std::vector<double> raw = PowerSpectrum(x, 8192, kFft);
  // In dB, averaged over `spanHz`: a skirt that falls steadily in dB keeps its place, and every
  // figure carries the same small bias of a noisy power's logarithm, which the reference shares.
  const auto smoothed = [&](double spanHz) {
    const auto half = static_cast<int32_t>(spanHz / binHz / 2.0);
    std::vector<double> db(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
      double sum = 0;
      int32_t count = 0;
      for (int32_t d = -half; d <= half; ++d) {
        const int64_t j = static_cast<int64_t>(k) + d;
        if (j >= 0 && j < static_cast<int64_t>(raw.size())) {
          sum += 10 * std::log10(raw[j]);
          ++count;
        }
      }
      db[k] = sum / count;
    }
    return db;
  };
  const auto bin = [&](double hz) { return static_cast<int64_t>(std::lround(hz / binHz)); };
  // The skirts hardly change over a hundredth of the width. The reference is the top of a parabola
  // fitted (least squares, in dB) over a quarter of the width around the highest point, which the
  // largest of many noisy bins would overstate; the bell's top lies at the geometric centre, below
  // the middle for wide bands.
  // At least five bins: a single noisy bin would often cross -6 dB early, narrowing the band.
  const std::vector<double> db = smoothed(std::max(c.widthHz / 100, 5 * binHz)), top = smoothed(c.widthHz / 10);
  int64_t highest = bin(c.bandCentreHz);
  for (int64_t k = bin(c.bandCentreHz - c.widthHz / 2); k <= bin(c.bandCentreHz + c.widthHz / 2); ++k) {
    if (top[k] > top[highest]) highest = k;
  }
  const int64_t reach = bin(c.widthHz / 8);
  double m[3][4] = {};  // the normal equations of y = p0 + p1 x + p2 x^2
  for (int64_t k = std::max<int64_t>(1, highest - reach); k <= highest + reach; ++k) {
    const double t = static_cast<double>(k - highest), y = 10 * std::log10(raw[k]);
    const double powers[5] = {1, t, t * t, t * t * t, t * t * t * t};
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 3; ++col) m[r][col] += powers[r + col];
      m[r][3] += powers[r] * y;
    }
  }
  for (int r = 0; r < 3; ++r) {  // Gauss-Jordan; the matrix is positive definite
    for (int q = 0; q < 3; ++q) {
      if (q == r) continue;
      const double f = m[q][r] / m[r][r];
      for (int col = 0; col < 4; ++col) m[q][col] -= f * m[r][col];
    }
  }
  const double p0 = m[0][3] / m[0][0], p1 = m[1][3] / m[1][1], p2 = m[2][3] / m[2][2];
  const double reference = p2 < 0 ? p0 - p1 * p1 / (4 * p2) : p0;
  // Outwards from the centre to the first bin 6.02 dB down, interpolated between bins.
  const auto edge = [&](int32_t direction) {
    int64_t k = bin(c.bandCentreHz);
    while (db[k + direction] - reference > -6.0206) k += direction;
    const double a = db[k] - reference, b = db[k + direction] - reference;
    return (static_cast<double>(k) + direction * (a + 6.0206) / (a - b)) * binHz;
  };
  const double low = edge(-1), high = edge(1);
  const auto downAt = [&](double hz) { return reference - db[bin(hz)]; };
  const double below = c.bandCentreHz - 1.5 * c.widthHz, above = c.bandCentreHz + 1.5 * c.widthHz;
  std::printf(
      "  %s %5.0f Hz at %4.0f: -6 dB %.1f .. %.1f Hz, width %.1f (%+.2f %%), centre %+.2f Hz, "
      "one width beyond: %s dB below, %.1f dB above\n",
      c.shape == CwFilterShape::Sharp ? "sharp" : "soft ", c.widthHz, c.centreHz, low, high, high - low,
      100 * (high - low - c.widthHz) / c.widthHz, (low + high) / 2 - c.bandCentreHz,
      below > 0 ? std::to_string(downAt(below)).c_str() : "-", downAt(above));

  EXPECT_NEAR(high - low, c.widthHz, 0.05 * c.widthHz);
  EXPECT_NEAR((low + high) / 2, c.bandCentreHz, 10.0);
  if (c.shape == CwFilterShape::Sharp) {
    if (below > 0) {
      EXPECT_GE(downAt(below), 60.0);
    }
    EXPECT_GE(downAt(above), 60.0);
  } else {
    // The bell's skirts are far gentler: that is the comparison it is there for.
    EXPECT_GT(downAt(above), 15.0);
    EXPECT_LT(downAt(above), 45.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, CwFilterOnNoise,
    ::testing::Values(NoiseCase{CwFilterShape::Sharp, 50, 700, 700}, NoiseCase{CwFilterShape::Sharp, 100, 700, 700},
                      NoiseCase{CwFilterShape::Sharp, 250, 700, 700}, NoiseCase{CwFilterShape::Sharp, 250, 450, 450},
                      NoiseCase{CwFilterShape::Sharp, 250, 2500, 2500}, NoiseCase{CwFilterShape::Sharp, 500, 700, 700},
                      NoiseCase{CwFilterShape::Sharp, 500, 1200, 1200},
                      NoiseCase{CwFilterShape::Sharp, 2400, 1400, 1400},
                      NoiseCase{CwFilterShape::Sharp, 3000, 1700, 1700},
                      // Centred at 700 it would reach below 100 Hz: it keeps its width and moves up.
                      NoiseCase{CwFilterShape::Sharp, 3000, 700, 1600}, NoiseCase{CwFilterShape::Soft, 50, 700, 700},
                      NoiseCase{CwFilterShape::Soft, 250, 700, 700}, NoiseCase{CwFilterShape::Soft, 2400, 1400, 1400}));

// ---------------------------------------------------------------------------------------------
// The design's curve: the stated width at -6 dB, the flat top, and the stage's own response.

struct DesignCase {
  double widthHz;
  double centreHz;
};

class SharpDesign : public ::testing::TestWithParam<DesignCase> {};

TEST_P(SharpDesign, IsFlatWithin1DbAndMeetsItsEdges) {
  const auto [width, centre] = GetParam();
  const double afGain = CwAfGain(10);  // 2.425, 7.70 dB
  const CwFilter f = DesignCwFilter(CwFilterShape::Sharp, centre, width, afGain);
  const double top = 20 * std::log10(afGain);
  std::vector<double> hz;
  for (double x = std::max(1.0, f.lowEdgeHz - width); x <= f.highEdgeHz + width; x += width / 2000) hz.push_back(x);
  const std::vector<double> db = CwFilterMagnitudeDb(f, hz);
  double peak = -1e9, lowOneDb = 0, highOneDb = 0;
  for (size_t k = 0; k < hz.size(); ++k) {
    peak = std::max(peak, db[k]);
    if (db[k] >= top - 1.0) {
      if (lowOneDb == 0) lowOneDb = hz[k];
      highOneDb = hz[k];
    }
  }
  EXPECT_NEAR(peak, top, 0.001);
  // Within 1 dB of the top over 95 % of the width: the skirts start at the band's edges.
  EXPECT_GE(highOneDb - lowOneDb, 0.95 * width);
  // Between those points the ripple stays within 1 dB (no dip deeper than the design's 0.5 dB).
  for (size_t k = 0; k < hz.size(); ++k) {
    if (hz[k] >= lowOneDb && hz[k] <= highOneDb) {
      ASSERT_GE(db[k], top - 1.0) << hz[k];
    }
  }
  const std::vector<double> edges = CwFilterMagnitudeDb(f, {f.lowEdgeHz, f.highEdgeHz});
  EXPECT_NEAR(edges[0], top - 6.0206, 0.001);
  EXPECT_NEAR(edges[1], top - 6.0206, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Widths, SharpDesign,
                         ::testing::Values(DesignCase{50, 700}, DesignCase{100, 500}, DesignCase{250, 700},
                                           DesignCase{500, 700}, DesignCase{2400, 1400}, DesignCase{3000, 700}));

TEST(CwFilterCurve, IsTheSpectrumOfTheStagesImpulseResponse) {
  for (const CwFilterShape shape : {CwFilterShape::Sharp, CwFilterShape::Soft}) {
    const CwFilter f = DesignCwFilter(shape, 800, 250, 1.5);
    constexpr size_t kN = 65536;
    const std::vector<double> h = CwFilterImpulseResponse(f, kN);
    std::vector<std::complex<double>> spectrum(h.begin(), h.end());
    Fft(spectrum);
    std::vector<double> hz;
    std::vector<size_t> bins;
    for (size_t k = 300; k <= 1500; k += 37) bins.push_back(k), hz.push_back(static_cast<double>(k) * kRate / kN);
    const std::vector<double> db = CwFilterMagnitudeDb(f, hz);
    for (size_t i = 0; i < bins.size(); ++i) {
      EXPECT_NEAR(20 * std::log10(std::abs(spectrum[bins[i]])), db[i], 0.01) << hz[i] << " Hz";
    }
  }
}

// The envelope of the impulse response, as the largest magnitude in each period of the centre.
std::vector<double> Envelope(const std::vector<double>& h, int32_t period) {
  std::vector<double> envelope;
  for (size_t start = 0; start + period <= h.size(); start += period) {
    double m = 0;
    for (int32_t k = 0; k < period; ++k) m = std::max(m, std::abs(h[start + k]));
    envelope.push_back(m);
  }
  return envelope;
}

TEST(CwFilterCurve, SharpRingsSoftDoesNot) {
  const auto afterPeak = [](CwFilterShape shape) {
    const std::vector<double> e = Envelope(CwFilterImpulseResponse(DesignCwFilter(shape, 700, 250, 1.0), 8820), 63);
    const auto peak = std::max_element(e.begin(), e.end());
    // How far the envelope climbs again, as a ratio, anywhere after its peak while above -80 dB.
    double rise = 1.0, lowest = *peak;
    for (auto it = peak; it != e.end() && *it > 1e-4 * *peak; ++it) {
      lowest = std::min(lowest, *it);
      rise = std::max(rise, *it / lowest);
    }
    return rise;
  };
  EXPECT_GT(afterPeak(CwFilterShape::Sharp), 1.3);   // a dip and another lobe: ringing
  EXPECT_LT(afterPeak(CwFilterShape::Soft), 1.001);  // a smooth decay
}

// ---------------------------------------------------------------------------------------------
// The stage's bytes: the same wherever the engine is built (the Windows build runs this too), and
// the same from one version to the next once images are made with it.

uint64_t Fnv1a(const std::vector<int16_t>& samples) {
  uint64_t hash = 0xCBF29CE484222325ull;
  for (const int16_t s : samples) {
    for (const int shift : {0, 8}) {
      hash ^= (static_cast<uint16_t>(s) >> shift) & 0xFFu;
      hash *= 0x100000001B3ull;
    }
  }
  return hash;
}

// Noise with a crash of full-scale noise every 0.25 s, 4 ms long.
std::vector<int16_t> NoiseWithCrashes(size_t length, uint64_t seed) {
  TestNoise noise(seed);
  std::vector<int16_t> samples(length);
  for (size_t n = 0; n < length; ++n) samples[n] = noise.Sample(n % 11025 < 176 ? 32000 : 2000);
  return samples;
}

struct BytesCase {
  CwFilterShape shape;
  double widthHz, centreHz;
  AgcMode agc;
  uint64_t hash;
};

TEST(ReceiverStage, GivesTheStoredBytes) {
  const BytesCase cases[] = {
      {CwFilterShape::Sharp, 250, 700, AgcMode::Off, 0xed33f4ad8605a4b3ull},
      {CwFilterShape::Sharp, 50, 650, AgcMode::Slow, 0x6da94aab1d4a9a61ull},
      {CwFilterShape::Soft, 500, 800, AgcMode::Fast, 0x6f341e640ec884f9ull},
      {CwFilterShape::Sharp, 3000, 1700, AgcMode::Fast, 0x54009665f7b2883eull},
  };
  for (const BytesCase& c : cases) {
    // With the figures and without them (as a run without a report asks): the same samples.
    for (const bool figures : {true, false}) {
      std::vector<int16_t> x = NoiseWithCrashes(200000, 77);
      const std::optional<AgcFigures> agc =
          ApplyReceiverStage(x, DesignCwFilter(c.shape, c.centreHz, c.widthHz, CwAfGain(10)), c.agc, figures);
      EXPECT_EQ(Fnv1a(x), c.hash) << c.widthHz << " Hz, figures " << figures;
      EXPECT_EQ(agc.has_value(), figures && c.agc != AgcMode::Off);
    }
  }
}

// Each cascade of the fast path (the sections side by side in vector lanes, or their memory in
// registers) against the plain one, CwFilterState::Step sample by sample.
class CwFilterKernel : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!UseCwFilterKernel(GetParam())) GTEST_SKIP() << "this processor has no " << GetParam();
  }
  void TearDown() override { UseCwFilterKernel(fastest_); }

 private:
  std::string fastest_ = CwFilterKernelName();
};

TEST_P(CwFilterKernel, GivesThePlainPathsBytes) {
  for (const CwFilterShape shape : {CwFilterShape::Sharp, CwFilterShape::Soft}) {
    for (const AgcMode mode : {AgcMode::Off, AgcMode::Fast, AgcMode::Slow}) {
      const CwFilter f = DesignCwFilter(shape, 900, 400, CwAfGain(0));
      std::vector<int16_t> plain = NoiseWithCrashes(100000, 13), fast = plain;
      std::optional<AgcFigures> plainFigures, fastFigures;
      {
        ScopedImplementation path(Implementation::Reference);
        plainFigures = ApplyReceiverStage(plain, f, mode);
      }
      fastFigures = ApplyReceiverStage(fast, f, mode);
      EXPECT_EQ(plain, fast);
      EXPECT_EQ(plainFigures.has_value(), fastFigures.has_value());
      if (plainFigures && fastFigures) {
        EXPECT_EQ(plainFigures->gainRangeDb, fastFigures->gainRangeDb);
        EXPECT_EQ(plainFigures->recoverySeconds, fastFigures->recoverySeconds);
      }
    }
  }
  // A span shorter than the cascade's delay.
  std::vector<int16_t> plain = {1000, -2000, 3000}, fast = plain;
  const CwFilter f = DesignCwFilter(CwFilterShape::Sharp, 700, 250, 1.0);
  {
    ScopedImplementation path(Implementation::Reference);
    ApplyReceiverStage(plain, f, AgcMode::Fast);
  }
  ApplyReceiverStage(fast, f, AgcMode::Fast);
  EXPECT_EQ(plain, fast);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CwFilterKernel, ::testing::Values("avx512_lanes", "avx2_lanes", "sections"),
                         [](const auto& info) { return std::string(info.param); });

// ---------------------------------------------------------------------------------------------
// The AGC.

TEST(Agc, HoldsCrashesBelowFullScaleThatWouldWrapWithoutIt) {
  const CwFilter loudest = DesignCwFilter(CwFilterShape::Sharp, 1700, 3000, CwAfGain(0));
  // A sixteenth of the gain shows what the full gain would have stored: far past full scale.
  std::vector<int16_t> x = NoiseWithCrashes(441000, 5);
  CwFilter quiet = loudest;
  quiet.gain /= 16;
  ApplyReceiverStage(x, quiet, AgcMode::Off);
  EXPECT_GT(16 * *std::max_element(x.begin(), x.end()), 3 * 32767);
  for (const AgcMode mode : {AgcMode::Fast, AgcMode::Slow}) {
    x = NoiseWithCrashes(441000, 5);
    const std::optional<AgcFigures> figures = ApplyReceiverStage(x, loudest, mode);
    ASSERT_TRUE(figures);
    int32_t peak = 0;
    for (const int16_t s : x) peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
    EXPECT_LE(peak, 1.06 * kAgcReference);
    EXPECT_GT(peak, 0.9 * kAgcReference);
    EXPECT_LT(figures->lowestGainDb, -10.0);
    EXPECT_LE(figures->gainRangeDb + figures->lowestGainDb, 20.0 + 1e-9);  // never above +20 dB
  }
}

std::vector<int16_t> Tone(size_t length, double hz, double amplitude) {
  std::vector<int16_t> samples(length);
  for (size_t n = 0; n < length; ++n) {
    samples[n] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * static_cast<double>(n) / kRate)));
  }
  return samples;
}

// Steady tones from far below the threshold to far above it: above it every one comes out at the
// reference (scaled by the AF gain), below it each gets the largest gain.
TEST(Agc, LevelsEveryStrengthAndGivesTheWeakestItsLargestGain) {
  const double afGain = CwAfGain(10);
  const CwFilter f = DesignCwFilter(CwFilterShape::Sharp, 700, 250, afGain);
  const double response = std::pow(10, CwFilterMagnitudeDb(f, {700.0})[0] / 20);  // the AF gain, less the ripple
  const double level = kAgcReference * afGain / CwAfGain(0);                      // 9,404
  for (const double amplitude : {20.0, 100.0, 1000.0, 5000.0, 20000.0}) {
    std::vector<int16_t> x = Tone(88200, 700, amplitude);
    ApplyReceiverStage(x, f, AgcMode::Fast);
    const int16_t peak = *std::max_element(x.begin() + 44100, x.end());
    const double expected = std::min(amplitude * response * kAgcMaxGain, level);
    EXPECT_NEAR(peak, expected, 0.01 * expected + 1) << amplitude;
  }
}

struct RecoveryCase {
  AgcMode mode;
  double hangSeconds, decaySeconds;  // as stated in the README
  double tolerance;
};

class AgcRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// A steady station at 1,000 with a 20 ms carrier burst 27 times (28.6 dB) as strong: the gain
// falls by 28.6 dB, holds for the hang, then comes back at the decay's rate; the station pumps.
TEST_P(AgcRecovery, FollowsItsHangAndDecay) {
  const RecoveryCase c = GetParam();
  const double afGain = CwAfGain(10);
  std::vector<int16_t> x = Tone(3 * 44100, 700, 1000);
  const std::vector<int16_t> burst = Tone(3 * 44100, 700, 27000);
  const size_t start = 44100, end = start + 882;
  std::copy(burst.begin() + start, burst.begin() + end, x.begin() + start);
  const CwFilter filter = DesignCwFilter(CwFilterShape::Soft, 700, 500, afGain);
  const std::optional<AgcFigures> figures = ApplyReceiverStage(x, filter, c.mode);
  ASSERT_TRUE(figures);
  EXPECT_NEAR(figures->gainRangeDb, 20 * std::log10(27000.0 / 1000.0), 0.1);
  ASSERT_GE(figures->loudestCrash, static_cast<int32_t>(start));
  ASSERT_LE(figures->loudestCrash, static_cast<int32_t>(end));
  // The hang starts as the burst ends; then the envelope falls from the crash to 3 dB above the
  // station in decay * ln(crash / that).
  const double expected = static_cast<double>(end - figures->loudestCrash) / kRate + c.hangSeconds +
                          c.decaySeconds * std::log(27000.0 / (1000.0 * std::pow(10, 3.0 / 20)));
  ASSERT_TRUE(figures->recoverySeconds);
  std::printf("  gain range %.2f dB, recovery %.4f s (expected about %.4f s)\n", figures->gainRangeDb,
              *figures->recoverySeconds, expected);
  EXPECT_NEAR(*figures->recoverySeconds, expected, c.tolerance);
  // Halfway through the hang the station is 28.6 dB below its level: pumped.
  const auto mid = static_cast<int64_t>(end + c.hangSeconds / 2 * kRate);
  const int16_t held = *std::max_element(x.begin() + mid, x.begin() + mid + 63);
  EXPECT_NEAR(held, kAgcReference * afGain / CwAfGain(0) / 27, 5);
}

INSTANTIATE_TEST_SUITE_P(Modes, AgcRecovery,
                         ::testing::Values(RecoveryCase{AgcMode::Fast, 0.05, 0.1, 0.003},
                                           RecoveryCase{AgcMode::Slow, 0.25, 0.5, 0.005}));

// ---------------------------------------------------------------------------------------------
// Loudness.

TEST(Loudness, OfASineIsItsCalibration) {
  // A 997 Hz sine at -20 dBFS reads 3.01 dB less: -23.01 LUFS (the K-weighting is 0 dB there).
  const std::vector<int16_t> x = Tone(5 * 44100, 997, 3276.8);
  const std::optional<double> lufs = MeasureLoudness(x).Lufs();
  ASSERT_TRUE(lufs);
  EXPECT_NEAR(*lufs, -23.01, 0.03);
  EXPECT_FALSE(MeasureLoudness(std::vector<int16_t>(44100, 0)).Lufs());
  EXPECT_FALSE(MeasureLoudness(std::vector<int16_t>(Tone(17000, 997, 3000))).Lufs());  // under 400 ms
}

// Keyed tone: a 700 Hz carrier on for 60 ms, off for 60 ms, over noise, with crashes.
std::vector<int16_t> KeyedImage() {
  std::vector<int16_t> x = NoiseWithCrashes(10 * 44100, 9);
  const std::vector<int16_t> tone = Tone(x.size(), 700, 6000);
  for (size_t n = 0; n < x.size(); ++n) {
    if ((n / 2646) % 2 == 0) x[n] = static_cast<int16_t>(x[n] / 4 + tone[n]);
  }
  return x;
}

#ifdef PELQOR_HAVE_EBUR128
TEST(Loudness, AgreesWithLibebur128) {
  std::vector<int16_t> gated = Tone(8 * 44100, 440, 20000);
  std::fill(gated.begin() + 2 * 44100, gated.begin() + 5 * 44100, 0);           // silence: gated out
  for (size_t n = 6 * 44100; n < gated.size(); ++n) gated[n] = gated[n] / 100;  // 40 dB down: gated out
  const std::vector<std::vector<int16_t>> signals = {Tone(3 * 44100, 60, 9000), WhiteNoise(4 * 44100, 3, 12000),
                                                     KeyedImage(), gated};
  for (const std::vector<int16_t>& x : signals) {
    EXPECT_NEAR(*MeasureLoudness(x).Lufs(), LibraryLoudness(x), 0.005);
  }
}
#endif

TEST(Loudness, GainReachesTheTargetOrStopsAtFullScale) {
  std::vector<int16_t> x = Tone(5 * 44100, 997, 1000);
  LoudnessGain g = GainToLoudness(MeasureLoudness(x), -20.0);
  EXPECT_FALSE(g.limitedByPeak);
  ApplyGain(x, g.gain);
  EXPECT_NEAR(*MeasureLoudness(x).Lufs(), -20.0, 0.02);

  // Crashes 20 dB above the rest: the target would take them far past full scale.
  x = KeyedImage();
  const Loudness before = MeasureLoudness(x);
  g = GainToLoudness(before, -6.0);
  EXPECT_TRUE(g.limitedByPeak);
  ApplyGain(x, g.gain);
  const Loudness after = MeasureLoudness(x);
  EXPECT_EQ(after.peak, 32767);
  EXPECT_LT(*after.Lufs(), -6.0);
  EXPECT_NEAR(*after.Lufs() - *before.Lufs(), 20 * std::log10(g.gain), 0.02);
}

}  // namespace
}  // namespace pelqor

namespace pelqor {
namespace {

// The receiver chosen for a test acts on that test's runs only, in the low-pass's place.
TEST(ReceiverInTheRun, BelongsToItsTestAndTakesTheLowPasssPlace) {
  const auto runOf = [](const std::array<ReceiverChoice, 2>& receivers, bool testA, bool filterBox) {
    testing::StartedEngine s;
    s.values.Noise1 = 20;
    s.values.FilterBox = filterBox;
    s.engine.SetGeneratorSeed(0);  // the same noise in every engine
    s.engine.SetReceiver(0, receivers[0]);
    s.engine.SetReceiver(1, receivers[1]);
    s.engine.SetFiguresWanted(true);
    s.engine.SelectTest(testA);
    EXPECT_EQ(s.Run(), "");
    return *s.engine.LastRun(testA);
  };
  const ReceiverChoice cw{.cwFilter = true, .widthHz = 250};
  const CompletedRun plainA = runOf({}, true, true), plainB = runOf({}, false, true);
  // A choice for B leaves A's image alone, and the other way round.
  EXPECT_EQ(*runOf({ReceiverChoice{}, cw}, true, true).image, *plainA.image);
  EXPECT_EQ(*runOf({cw, ReceiverChoice{}}, false, true).image, *plainB.image);
  const CompletedRun cwB = runOf({ReceiverChoice{}, cw}, false, true);
  EXPECT_NE(*cwB.image, *plainB.image);
  EXPECT_EQ(cwB.settings.receiverFilter, ReceiverFilter::Cw);
  EXPECT_EQ(cwB.settings.cwWidthHz, 250);
  EXPECT_EQ(plainB.settings.receiverFilter, ReceiverFilter::LowPass);
  // The main window's filter switch belongs to the low-pass.
  EXPECT_EQ(*runOf({ReceiverChoice{}, cw}, false, false).image, *cwB.image);

  // The filter figures follow the CW filter: its noise bandwidth by Parseval over its impulse
  // response (the figures integrate its curve on a grid instead) over its gain at the centre, the
  // AF gain; the SNR in it from the SNR in 500 Hz and where the pitch falls in the band.
  const CwFilter filter = DesignCwFilter(CwFilterShape::Sharp, 700, 250, CwAfGain(10));
  double energy = 0;
  for (const double h : CwFilterImpulseResponse(filter, 88200)) energy += h * h;
  const double atPitch = std::pow(10.0, CwFilterMagnitudeDb(filter, {700.0}).front() / 10.0);
  std::vector<double> band;
  for (double hz = 500; hz <= 900; hz += 0.25) band.push_back(hz);
  const std::vector<double> bandDb = CwFilterMagnitudeDb(filter, band);
  const double peak = std::pow(10.0, *std::ranges::max_element(bandDb) / 10.0);
  const RunFigures& f = *cwB.figures;
  EXPECT_NEAR(peak, CwAfGain(10) * CwAfGain(10), 1e-3 * peak);  // the centre's gain is the peak
  EXPECT_NEAR(f.noiseBandwidthHz, 22050.0 * energy / peak, 0.5);
  EXPECT_NEAR(f.noiseBandwidthHz, 233.2, 0.1);  // a little below the 250 Hz between its -6 dB edges
  EXPECT_NEAR(f.pitchGainDb, 10 * std::log10(atPitch / peak), 0.01);
  EXPECT_LE(f.pitchGainDb, 0.0);
  EXPECT_GT(f.pitchGainDb, -0.5);  // within the sharp filter's ripple
  // The noise is flat within about 0.3 dB: the SNR in the band is the 500 Hz figure scaled by width.
  EXPECT_NEAR(f.snrFilterDb, f.snr500Db + 10 * std::log10(500.0 / f.noiseBandwidthHz) + f.pitchGainDb, 0.4);
  EXPECT_NEAR(plainB.figures->noiseBandwidthHz, 2257, 1);
}

// The main window's filter view shows what filters the selected test: the low-pass as before, and
// while the test has the CW filter, that filter on the low-pass's scales, captioned "CW". The view
// is drawn anew only when what it shows changes, and no taps are designed for it.
TEST(ReceiverInTheView, ShowsTheSelectedTestsFilter) {
  testing::StartedEngine s;
  const FilterCurves lowPass = s.indicators.filterView;
  ASSERT_EQ(lowPass.caption, nullptr);
  const FilterTapTable taps = s.engine.FilterTaps;
  // Nothing is drawn while neither test has the CW filter: a sentinel stays.
  FilterCurves sentinel{};
  sentinel.caption = "untouched";
  s.indicators.filterView = sentinel;
  s.engine.SelectTest(false);
  s.engine.SelectTest(true);
  s.engine.ShowReceiverInView();
  ASSERT_EQ(s.Run(), "");
  EXPECT_STREQ(s.indicators.filterView.caption, "untouched");

  // The point of x (bin (x - 5) / 2, 86.13 Hz each) and the highest point (the smallest y).
  const auto at = [](const CurvePoints& points, int32_t x) {
    return std::ranges::find_if(points, [x](const CurvePoint& p) { return p.x == x; })->y;
  };
  const auto top = [](const CurvePoints& points) {
    return *std::ranges::min_element(points, {}, [](const CurvePoint& p) { return p.y; });
  };
  s.engine.SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 250});
  s.engine.ShowReceiverInView();  // test A is selected: still the low-pass
  EXPECT_STREQ(s.indicators.filterView.caption, "untouched");
  s.engine.SelectTest(false);
  const FilterCurves cw = s.indicators.filterView;
  EXPECT_STREQ(cw.caption, "CW");
  ASSERT_TRUE(s.engine.CwFilterInView());
  EXPECT_EQ(s.engine.CwFilterInView()->lowEdgeHz, 575);
  // Its pass band at the height of the low-pass's (y = 15 at AF gain 10: 100 * (20 * 97 / 40)^2),
  // at 700 Hz (x = 5 + 2 * 700 / 86.13 = 21); 1 kHz and 0 .. 300 Hz far below it.
  EXPECT_EQ(top(cw.magnitude).y, 15);
  EXPECT_NEAR(top(cw.magnitude).x, 21, 2);
  EXPECT_EQ(top(lowPass.magnitude).y, 14);
  EXPECT_GT(at(cw.magnitude, 5 + 2 * 12), 15 + 35);  // 1,034 Hz: more than 30 dB down
  for (int32_t x = 5; x <= 11; x += 2) EXPECT_GT(at(cw.magnitude, x), kViewHeight) << x;
  EXPECT_EQ(cw.magnitude[200], (CurvePoint{191, 60}));
  EXPECT_EQ(cw.impulse[200], (CurvePoint{191, 60}));
  EXPECT_EQ(s.engine.FilterTaps, taps);

  // A band narrower than a bin still shows its top; a run centres it on the pitch it keyed.
  s.engine.SetReceiver(
      1, ReceiverChoice{.cwFilter = true, .centreHz = 730, .widthHz = 50});  // between the bins of 689 and 775 Hz
  s.engine.ShowReceiverInView();
  EXPECT_EQ(top(s.indicators.filterView.magnitude).y, 15);
  s.engine.SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 50});
  s.values.CWpitch = "1300";
  EXPECT_NEAR(top(s.indicators.filterView.magnitude).x, 22, 2);  // not drawn again until the run
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.engine.CwFilterInView()->lowEdgeHz, 1275);
  EXPECT_NEAR(top(s.indicators.filterView.magnitude).x, 5 + 2 * 1300 / 86.13, 2);
  // The AF gain slider's redraw: the CW filter at its new gain, the taps designed as ever.
  s.values.VolymBar1 = 0;
  s.engine.RedrawFilterView();
  EXPECT_EQ(top(s.indicators.filterView.magnitude).y, 9);  // G = 169, as the low-pass's at the top
  EXPECT_NE(s.engine.FilterTaps, taps);
  s.values.VolymBar1 = 10;
  s.engine.RedrawFilterView();

  // Back to A: the low-pass as the last redraw drew it.
  s.engine.SelectTest(true);
  EXPECT_EQ(s.indicators.filterView.caption, nullptr);
  EXPECT_EQ(s.indicators.filterView.magnitude, lowPass.magnitude);
  EXPECT_EQ(s.indicators.filterView.impulse, lowPass.impulse);
}

// Each point of the CW filter's curve is the top of its bin's 86 Hz: the same as a search of the
// whole bin in steps of 0.43 Hz, for narrow and wide bands of both shapes anywhere in the picture.
TEST(ReceiverInTheView, EachPointIsTheTopOfItsBin) {
  for (const CwFilterShape shape : {CwFilterShape::Sharp, CwFilterShape::Soft})
    for (const double width : {50.0, 250.0, 3000.0})
      for (const double centre : {120.0, 730.0, 5000.0}) {
        const CwFilter filter = DesignCwFilter(shape, centre, width, CwAfGain(10));
        const FilterCurves curves = CwFilterView(filter);
        for (int32_t k = 0; k <= kViewWidth - 10; ++k) {
          std::vector<double> hz;
          for (int j = 0; j <= 200; ++j) hz.push_back(std::max(0.0, 44100.0 / 512 * (k - 0.5 + j / 200.0)));
          const std::vector<double> db = CwFilterMagnitudeDb(filter, hz);
          const double top = *std::ranges::max_element(db);
          const double y = 78 - 5.1 * std::log(40000.0 * std::pow(10.0, top / 10.0));
          if (y > 10 * kViewHeight) {
            EXPECT_EQ(curves.magnitude[k].y, 10 * kViewHeight);
          } else {
            EXPECT_NEAR(curves.magnitude[k].y, y, 0.51) << width << " Hz at " << centre << ", bin " << k;
          }
        }
      }
}

}  // namespace
}  // namespace pelqor
