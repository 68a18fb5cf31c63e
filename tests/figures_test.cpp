// The figures of a run against independent measurements of rendered images, the record of each
// test's last run, and same noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "engine_fixture.h"
#include "present/compare_rows.h"
#include "synth/filter_pass.h"
#include "synth/noise.h"

namespace pelqor {
namespace {

// The signal of a run that ended at W, without the fades at its ends.
std::vector<double> Middle(const SoundBuffer& image, int32_t W) {
  std::vector<double> x;
  for (int32_t i = 1100; i + 1100 < W; ++i) x.push_back(image[i]);
  return x;
}

double Mean(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v;
  return sum / static_cast<double>(x.size());
}

double Variance(const std::vector<double>& x) {
  double mean = 0, squares = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  for (double v : x) squares += (v - mean) * (v - mean);
  return squares / static_cast<double>(x.size());
}

// The power of x (mean removed) between two frequencies: one periodogram of the whole record.
double BandPower(std::vector<double> x, double lowHz, double highHz) {
  const double n = static_cast<double>(x.size());
  double mean = 0;
  for (double v : x) mean += v;
  mean /= n;
  size_t m = 1;
  while (m < x.size()) m *= 2;
  std::vector<std::complex<double>> a(m);
  for (size_t i = 0; i < x.size(); ++i) a[i] = x[i] - mean;
  // Recursive-free radix 2: bit reversal, then butterflies.
  for (size_t i = 1, j = 0; i < m; ++i) {
    size_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= m; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (size_t i = 0; i < m; i += len) {
      std::complex<double> t = 1;
      for (size_t k = 0; k < len / 2; ++k, t *= w) {
        const auto u = a[i + k], v = a[i + k + len / 2] * t;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
  double power = 0;
  for (size_t k = 1; k < m / 2; ++k) {
    const double hz = static_cast<double>(k) * kSampleRate / static_cast<double>(m);
    if (hz >= lowHz && hz <= highHz) power += 2 * std::norm(a[k]);
  }
  return power / (n * static_cast<double>(m));  // Parseval: the sum over all bins is m times the energy
}

double Peak(const SoundBuffer& image, int32_t W) {
  const auto x = Middle(image, W);
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::abs(v));
  return peak;
}

double Db(double ratio) { return 10 * std::log10(ratio); }

// A started engine with figures and same noise on, soft keying (700-sample ramps, so that the
// filter does not overshoot) and a long text.
struct Measured : testing::StartedEngine {
  Measured() {
    engine.SetFiguresWanted(true);
    engine.SetSameNoise(true);
    values.keying1 = 2;
    engine.keying1Change();
    values.Edit3 = "TTTTT TTTTT TTTTT TTTTT TTTTT TTTTT";
    values.CWSpeed = "60";
    values.FilterBox = false;
  }
  std::vector<double> RunMiddle() {
    EXPECT_EQ(Run(), "");
    return Middle(engine.SoundA, engine.WritePos);
  }
  double RunPeak() {
    EXPECT_EQ(Run(), "");
    return Peak(engine.SoundA, engine.WritePos);
  }
  RunFigures Figures() {
    EXPECT_EQ(Run(), "");
    return *engine.LastRun(true)->figures;
  }
};

TEST(Figures, SnrAgainstAToneAloneAndTheSameNoiseAloneMeasuredWithAnFft) {
  Measured m;
  m.values.Noise1 = 10;
  const RunFigures unfiltered = m.Figures();
  m.values.FilterBox = true;
  const RunFigures filtered = m.Figures();
  m.values.PWREdit1 = "400";
  const RunFigures fourTimes = m.Figures();

  m.values.PWREdit1 = "100";
  m.values.Noise1 = 0;
  const double filteredTone = m.RunPeak();
  m.values.FilterBox = false;
  const double tone = m.RunPeak();
  m.values.PWREdit1 = "0";
  m.values.Noise1 = 10;
  const std::vector<double> noise = m.RunMiddle();
  m.values.FilterBox = true;
  const std::vector<double> filteredNoise = m.RunMiddle();

  EXPECT_EQ(tone, 316);
  EXPECT_NEAR(unfiltered.snr500Db, Db(tone * tone / 2 / BandPower(noise, 450, 950)), 0.3);
  EXPECT_NEAR(unfiltered.snr2500Db, unfiltered.snr500Db - 6.99, 0.005);
  EXPECT_NEAR(filtered.snrFilterDb, Db(filteredTone * filteredTone / 2 / Variance(filteredNoise)), 0.3);
  EXPECT_NEAR(unfiltered.snrFilterDb, Db(tone * tone / 2 / Variance(noise)), 0.3);  // the whole band
  EXPECT_NEAR(fourTimes.snr500Db - filtered.snr500Db, 6.02, 0.01);
  EXPECT_NEAR(fourTimes.snrFilterDb - filtered.snrFilterDb, 6.02, 0.01);
  // C/N0: the tone's power over the noise's power per Hz, bandwidth-free.
  EXPECT_NEAR(unfiltered.cn0DbHz, Db(tone * tone / 2 / (BandPower(noise, 450, 950) / 500)), 0.3);
  // Four times the power is 6.02 dB, one S-unit, seen from either side.
  const auto sUnits = [](const RunFigures& f, const RunFigures& other) {
    for (const SettingRow& row : FigureRows(f, &other))
      if (row.name == "Signal against the other test") return row.value;
    return std::string("no such row");
  };
  EXPECT_EQ(sUnits(fourTimes, filtered), "+1.0\u00A0S-units\u00A0(+6.0\u00A0dB)");
  EXPECT_EQ(sUnits(filtered, fourTimes), "-1.0\u00A0S-units\u00A0(-6.0\u00A0dB)");
  // The draws are not independent: the noise measures 12 % above seven independent draws' 145,833.
  EXPECT_NEAR(unfiltered.noisePower, 162987, 0.01 * 162987);
  EXPECT_NEAR(unfiltered.noiseMean, 175 * 10 - 3.5, 0.01 * 1746.5);
  EXPECT_EQ(unfiltered.noiseBandwidthHz, 22050);
  // The filter's noise bandwidth lies near its cut-off (2,205 Hz at bandwidth 70).
  EXPECT_NEAR(filtered.noiseBandwidthHz, 2205, 0.1 * 2205);
}

// The key-down level's spread: none on a steady channel; under QSB as wide as a Rayleigh fade's,
// whose 10 % and 90 % points of the power lie 13.4 dB apart (-ln 0.9 against -ln 0.1), about the
// run's mean. One image holds only some twenty independent fades, so the bounds are loose.
TEST(Figures, KeyDownSpreadIsNarrowWhenSteadyAndWideWhenFading) {
  Measured m;
  m.values.Noise1 = 10;
  m.values.CWSpeed = "150";
  m.values.Edit3 = std::string(60, 'T');  // 14 s of long elements
  const RunFigures steady = m.Figures();
  EXPECT_EQ(steady.snr500Low10Db, steady.snr500Db);
  EXPECT_EQ(steady.snr500High90Db, steady.snr500Db);

  m.engine.SetPropagation(0, {.wanted = FindPropagationPreset("qsb-fast")});
  for (uint64_t seed = 1; seed <= 4; ++seed) {
    m.engine.SetFadingSeed(seed);
    const RunFigures faded = m.Figures();
    EXPECT_LT(faded.snr500Low10Db, faded.snr500Db - 4) << seed;
    EXPECT_GT(faded.snr500High90Db, faded.snr500Db + 1.5) << seed;
    EXPECT_NEAR(faded.snr500High90Db - faded.snr500Low10Db, 13.4, 6) << seed;
  }
}

// On a steady channel every block reads the key-down level itself, also where a block holds no
// whole number of the tone's periods (any pitch but a multiple of 50 Hz, the short last blocks of
// dots); a single raw block there lies up to 0.1 dB off.
TEST(Figures, KeyDownSpreadIsNoneOnASteadyChannelAtAnyPitch) {
  Measured m;
  m.values.Noise1 = 10;
  m.values.Edit3 = "EISH TMO";
  for (const char* pitch : {"700", "625", "1234", "3001"}) {
    m.values.CWpitch = pitch;
    for (const char* speed : {"60", "150", "237"}) {
      m.values.CWSpeed = speed;
      const RunFigures f = m.Figures();
      ASSERT_TRUE(std::isfinite(f.snr500Db)) << pitch << " Hz, " << speed;
      EXPECT_EQ(f.snr500Low10Db, f.snr500Db) << pitch << " Hz, " << speed;
      EXPECT_EQ(f.snr500High90Db, f.snr500Db) << pitch << " Hz, " << speed;
    }
  }
}

// |H(f)|^2 of the filter pass, summed tap by tap.
double TapPowerGain(const FilterTapTable& taps, double hz) {
  std::complex<double> h = 0;
  for (int k = 0; k < kTapCount; ++k)
    h += static_cast<double>(taps[k]) / 20 * std::exp(std::complex<double>(0, -2 * std::numbers::pi * hz * k / 44100));
  return std::norm(h);
}

// The filter's noise bandwidth: the integral of |H|^2 from 0 to 22,050 Hz by the trapezoid rule
// on a fine grid of frequencies, over |H(0)|^2, the pass band's gain.
double NoiseBandwidth(const FilterTapTable& taps) {
  const auto power = [&](double hz) {
    std::complex<double> h = 0;
    for (int k = 0; k < kTapCount; ++k)
      h +=
          static_cast<double>(taps[k]) / 20 * std::exp(std::complex<double>(0, -2 * std::numbers::pi * hz * k / 44100));
    return std::norm(h);
  };
  constexpr int kSteps = 22050;
  double integral = 0;
  for (int i = 0; i <= kSteps; ++i) integral += (i == 0 || i == kSteps ? 0.5 : 1.0) * power(i * 22050.0 / kSteps);
  return integral * 22050.0 / kSteps / power(0);
}

// However short the image (down to a few samples of noise), the noise bandwidth is the filter's;
// an image too short for a spectrum has no SNR in the receiver's bandwidth, but a figure for it.
TEST(Figures, NoiseBandwidthIsTheFiltersForEveryLengthOfImage) {
  Measured m;
  m.values.Noise1 = 10;
  m.values.FilterBox = true;
  m.values.keying1 = 0;  // hard: 25-sample ramps, so that short elements have key-down samples
  m.engine.keying1Change();
  const double expected = NoiseBandwidth(m.engine.FilterTaps);
  EXPECT_NEAR(expected, 2257.0, 0.05);  // bandwidth 70, AF gain 10
  struct Case {
    const char* text;
    const char* speed;
  };
  for (const Case c : {Case{"TTTTT", "60"}, Case{"E", "1000"}, Case{"E", "5000"}, Case{"EE", "20000"},
                       Case{"E", "20000"}, Case{"E", "100000"}}) {
    m.values.Edit3 = c.text;
    m.values.CWSpeed = c.speed;
    const RunFigures f = m.Figures();
    EXPECT_NEAR(f.noiseBandwidthHz, expected, 0.01) << c.text << " at " << c.speed << ", " << f.seconds << " s";
    if (f.seconds > 0.01) {
      EXPECT_TRUE(std::isfinite(f.snrFilterDb)) << c.text << " at " << c.speed;
    }
  }
}

// The noise bandwidth is the filter's own, near its cut-off whatever the pitch, and where the pitch
// falls in it is a figure of its own. Checked against the filter as sox would see it: noise alone
// rendered with the filter and without (the same noise), the pass band's gain from the noise's
// constant offset (its mean, which the filter passes at its gain at 0 Hz), the noise bandwidth as
// the filtered noise's power over that gain squared and the density below the cut-off; and
// against a tap-by-tap integral of the taps the run used.
TEST(Figures, NoiseBandwidthIsTheFiltersOwnAsRenderedNoiseShowsIt) {
  struct Case {
    int bandwidth;
    double pitchGainDb;  // at 700 Hz
  };
  // Bandwidth 5 is the 621 Hz low-pass whose noise bandwidth read 22,532 Hz, referred to the pitch.
  for (const Case c : {Case{5, -16.20}, Case{20, 1.02}, Case{70, 0.30}, Case{120, 0.06}}) {
    Measured m;
    m.values.Noise1 = 10;
    m.values.BandwidthBar = c.bandwidth;
    m.engine.RedrawFilterView();
    m.values.PWREdit1 = "0";
    const std::vector<double> unfiltered = m.RunMiddle();
    m.values.FilterBox = true;
    const std::vector<double> filtered = m.RunMiddle();
    const double mean = Mean(filtered) / Mean(unfiltered);  // the gain at 0 Hz
    const double cutoff = 44100.0 / MapFilterControls(c.bandwidth, 10).CutoffPeriod;
    const double density = BandPower(unfiltered, 0, cutoff) / cutoff;
    const double measured = Variance(filtered) / (density * mean * mean);

    m.values.PWREdit1 = "100";
    const RunFigures f = m.Figures();
    EXPECT_NEAR(mean * mean, TapPowerGain(m.engine.FilterTaps, 0), 0.01 * mean * mean) << c.bandwidth;
    EXPECT_NEAR(f.noiseBandwidthHz, measured, 0.04 * measured) << c.bandwidth;
    EXPECT_NEAR(f.noiseBandwidthHz, NoiseBandwidth(m.engine.FilterTaps), 0.05) << c.bandwidth;
    EXPECT_GT(f.noiseBandwidthHz, 0.8 * cutoff) << c.bandwidth;
    EXPECT_LT(f.noiseBandwidthHz, 1.1 * cutoff) << c.bandwidth;
    EXPECT_NEAR(f.pitchGainDb, c.pitchGainDb, 0.005) << c.bandwidth;
    EXPECT_NEAR(f.pitchGainDb, Db(TapPowerGain(m.engine.FilterTaps, 700) / TapPowerGain(m.engine.FilterTaps, 0)), 1e-9)
        << c.bandwidth;
    // With flat noise the SNR in the band follows from the two: C/N0 less the bandwidth, plus the
    // pitch's place in the filter.
    EXPECT_NEAR(f.snrFilterDb, f.cn0DbHz - Db(f.noiseBandwidthHz) + f.pitchGainDb, 0.4) << c.bandwidth;
  }
}

// Figures never fail a run: settings that leave no key-down sample, no noise to measure or an
// image of a few samples give figures that say so (NaN) or measure what is there.
TEST(Figures, EveryRunIsMeasuredHoweverItEnds) {
  struct Case {
    const char* speed;
    const char* text;
    const char* pitch;
    bool filter, qrm;
    int noise, qrn;
  };
  const Case cases[] = {
      {"529200", "CQ DE QX9QQQ QX9QQQ", "700", true, false, 0, 0},
      {"529200", "CQ", "700", true, true, 30, 20},
      {"2147483647", "E", "700", true, false, 10, 0},
      {"2147483647", "E", "700", false, true, 10, 50},
      {"150", "", "700", true, false, 10, 10},
      {"150", "-", "700", true, false, 10, 0},
      {"150", "E", "0", true, false, 10, 0},
      {"150", "E", "22050", true, false, 0, 0},
  };
  for (const Case& c : cases) {
    testing::StartedEngine s;
    s.engine.SetFiguresWanted(true);
    s.values.CWSpeed = c.speed;
    s.values.Edit3 = c.text;
    s.values.CWpitch = c.pitch;
    s.values.FilterBox = c.filter;
    s.values.QRMbox = c.qrm;
    s.values.Noise1 = c.noise;
    s.values.QRN1 = c.qrn;
    const std::string where = std::string(c.speed) + " LPM, '" + c.text + "', " + c.pitch + " Hz";
    ASSERT_EQ(s.Run(), "") << where;
    ASSERT_TRUE(s.engine.LastRun(true)->figures.has_value()) << where;
    const RunFigures& f = *s.engine.LastRun(true)->figures;
    EXPECT_GE(f.seconds, 0) << where;
    EXPECT_FALSE(std::isnan(f.noisePower)) << where;
    if (c.filter && f.keyDownSamples > 0 && c.pitch != std::string("22050")) {
      EXPECT_TRUE(std::isfinite(f.noiseBandwidthHz)) << where;
    }
  }
}

TEST(Figures, InterfererLevelAndOffsetAgainstEachStationAlone) {
  Measured m;
  m.values.QRMbox = true;
  m.values.QRMpedit = "25";
  m.values.QRMpitch = "900";
  m.values.Edit3 = std::string(30, 'T');  // longer than the interferer, which leaves nothing behind
  const RunFigures both = m.Figures();
  m.values.PWREdit1 = "0";
  const double qrm = m.RunPeak();
  EXPECT_EQ(qrm, 158);
  EXPECT_NEAR(both.qrmLevelDb, 20 * std::log10(qrm / 316), 0.05);
  EXPECT_NEAR(both.qrmLevelDb, -6.02, 0.05);
  EXPECT_EQ(both.qrmOffsetHz, 200);
  EXPECT_TRUE(std::isinf(m.Figures().qrmLevelDb));  // above a silent wanted station without bound
  m.values.Edit3 = "";
  EXPECT_TRUE(std::isnan(m.Figures().qrmLevelDb));  // no wanted station keyed: no level relative to it
}

// Pitches at the ends of their 32-bit range: the offset is their true difference, beyond 32 bits.
TEST(Figures, InterfererOffsetAtTheEndsOfThePitchRange) {
  const struct {
    const char* pitch;
    const char* qrmPitch;
    int64_t offset;
  } cases[] = {
      {"-2147483648", "700", 2147484348},
      {"2147483647", "-2147483648", -4294967295},
  };
  for (const auto& c : cases) {
    Measured m;
    m.values.QRMbox = true;
    m.values.CWpitch = c.pitch;
    m.values.QRMpitch = c.qrmPitch;
    m.values.Edit3 = "T";
    EXPECT_EQ(m.Figures().qrmOffsetHz, c.offset) << c.pitch << " and " << c.qrmPitch;
  }
}

TEST(Figures, CrashesPerSecondAndTheirPeak) {
  Measured m;
  m.values.PWREdit1 = "0";
  m.values.QRN1 = 20;
  const RunFigures f = m.Figures();
  const SoundBuffer& image = m.engine.SoundA;
  // One position in 170 (259.4 per second); lifts of 4,000 plus up to 1,999.
  EXPECT_NEAR(f.crashesPerSecond, 44100.0 / 170, 0.05 * 44100 / 170);
  EXPECT_GT(f.crashPeak, 5900);
  EXPECT_LE(f.crashPeak, 5999);
  EXPECT_LE(f.crashPeak, Peak(image, m.engine.WritePos));
  EXPECT_NEAR(f.crashPeakDbfs, 20 * std::log10(f.crashPeak / 32768.0), 1e-9);
  m.values.QRN1 = 0;
  EXPECT_EQ(m.Figures().crashes, 0);
}

TEST(Figures, PeakAndWrappedSamples) {
  Measured m;
  m.values.PWREdit1 = "1000";  // amplitude 1,000
  RunFigures f = m.Figures();
  EXPECT_EQ(f.imagePeak, 1000);
  EXPECT_NEAR(f.imagePeakDbfs, -30.31, 0.01);
  EXPECT_EQ(f.wrappedSamples, 0);
  // Amplitude 40,000: |40,000 sin| exceeds 32,767 for 1 - (2 / pi) asin(32767.5 / 40000) = 38.9 % of the tone.
  m.values.PWREdit1 = "1600000";
  f = m.Figures();
  EXPECT_EQ(m.engine.LastRun(true)->settings.amplitude, 40000);
  EXPECT_NEAR(static_cast<double>(f.wrappedSamples) / static_cast<double>(f.keyDownSamples), 0.389, 0.01);
  // Through the filter, a loud tone wraps at the output too; with noise 100 the stage itself wraps.
  m.values.PWREdit1 = "100000";  // amplitude 10,000, times 4.29 at the loudest AF gain
  m.values.FilterBox = true;
  m.values.VolymBar1 = 0;
  m.engine.RedrawFilterView();
  EXPECT_GT(m.Figures().wrappedSamples, 0);
  m.values.VolymBar1 = 10;  // times 2.47: no wrap
  m.engine.RedrawFilterView();
  EXPECT_EQ(m.Figures().wrappedSamples, 0);
  m.values.PWREdit1 = "0";
  m.values.FilterBox = false;
  m.values.Noise1 = 100;
  f = m.Figures();
  EXPECT_GT(f.wrappedSamples, 0);
  EXPECT_LT(f.wrappedSamples, f.seconds * 44100 / 100);
}

// The speed in WPM comes from the dot as keyed: a lone "E" keyed hard lasts its dot and the 25
// samples of its fall.
TEST(Figures, SpeedFromTheDotAsKeyed) {
  struct Case {
    const char* lpm;
    const char* shown;
  };
  for (const Case c :
       {Case{"60", "12.0 WPM (60 LPM)"}, Case{"137", "27.4 WPM (137 LPM)"}, Case{"150", "30.0 WPM (150 LPM)"}}) {
    Measured m;
    m.values.keying1 = 0;
    m.engine.keying1Change();
    m.values.CWSpeed = c.lpm;
    m.values.Edit3 = "E";
    const RunFigures f = m.Figures();
    const SoundBuffer& image = m.engine.SoundA;
    int32_t first = -1, last = -1;
    for (int32_t i = kSignalStart; i <= m.engine.WritePos; ++i) {
      if (image[i] == 0) continue;
      if (first < 0) first = i;
      last = i;
    }
    const int32_t keyed = last - first + 1 - m.engine.RampLength;
    EXPECT_NEAR(f.dotLength, keyed, 2) << c.lpm;
    std::string shown;
    for (const SettingRow& row : FigureRows(f))
      if (row.name == "Speed") shown = row.value;
    for (size_t at; (at = shown.find("\u00A0")) != std::string::npos;) shown.replace(at, 2, " ");
    EXPECT_EQ(shown, c.shown);
  }
}

// The AGC's figures reach the run's: the loudest crash is where the same run without the AGC (at
// the quietest AF gain, so that nothing wraps) has its largest sample, and crashes widen the range.
TEST(Figures, TheAgcsFiguresAreTheRuns) {
  Measured m;
  m.values.Noise1 = 20;
  m.values.QRN1 = 100;
  m.values.VolymBar1 = 40;
  ReceiverChoice cw;
  cw.cwFilter = true;
  cw.widthHz = 250;
  m.engine.SetReceiver(0, cw);
  const RunFigures plain = m.Figures();
  EXPECT_FALSE(plain.agc);
  const SoundBuffer& image = m.engine.SoundA;
  int32_t loudest = kSignalStart;
  for (int32_t i = kSignalStart; i <= m.engine.WritePos; ++i)
    if (std::abs(image[i]) > std::abs(image[loudest])) loudest = i;
  ASSERT_LT(std::abs(image[loudest]), 32000);
  ReceiverChoice withAgc = m.engine.Receiver(0);
  withAgc.agc = AgcMode::Fast;
  m.engine.SetReceiver(0, withAgc);
  const RunFigures crashes = m.Figures();
  ASSERT_TRUE(crashes.agc);
  EXPECT_NEAR(crashes.agcLoudestCrashSeconds * kSampleRate + kFirstDataWord, loudest, 1.0);
  EXPECT_FALSE(std::isnan(crashes.agcRecoverySeconds));
  m.values.QRN1 = 0;
  const RunFigures quiet = m.Figures();
  std::printf("  AGC fast, noise 20: range %.1f dB with QRN 100, %.1f dB without; recovery %.3f s\n",
              crashes.agcGainRangeDb, quiet.agcGainRangeDb, crashes.agcRecoverySeconds);
  EXPECT_GT(crashes.agcGainRangeDb, quiet.agcGainRangeDb + 6.0);  // the crashes pump it
}

// The replay of the noise stage makes exactly what the stage made, and leaves its input alone.
TEST(Figures, TheNoiseReplayIsTheStage) {
  auto image = std::make_unique<SoundBuffer>();
  for (size_t i = 0; i < image->size(); ++i) (*image)[i] = static_cast<int16_t>(i * 7919);
  const auto before = *image;
  auto staged = std::make_unique<SoundBuffer>(*image);
  RandomGenerator generator;
  generator.SetSeed(12345);
  std::vector<int32_t> background(kBufferSize);
  std::vector<int16_t> work(kBufferSize);
  std::vector<uint8_t> wrapped(kBufferSize);
  const RandomGenerator start = generator;
  const NoiseReplay replay = ReplayNoise(*image, 200000, 60, 70, generator, background, work, wrapped);
  AddNoiseAndStatic(*staged, 200000, 60, 70, generator);
  EXPECT_EQ(generator.Seed() != start.Seed(), true);  // the stage advanced its own generator only
  EXPECT_TRUE(std::equal(staged->begin() + 23, staged->begin() + 200001, work.begin() + 23));
  EXPECT_EQ(*image, before);
  EXPECT_NEAR(static_cast<double>(replay.crashes), 200000 / 170.0, 200000 / 170.0 * 0.1);
}

TEST(SameNoise, TwoRunsWithTheSameSettingsGiveTheSameImageAndLeaveTheGeneratorAlone) {
  testing::StartedEngine s;
  s.values.Noise1 = 40;
  s.values.QRN1 = 30;
  ASSERT_EQ(s.Run(), "");
  const uint32_t generator = s.engine.GeneratorSeed();
  s.engine.SetSameNoise(true);
  ASSERT_EQ(s.Run(), "");
  const auto first = std::vector<uint8_t>(DeclaredImage(s.engine.SoundA).begin(), DeclaredImage(s.engine.SoundA).end());
  s.engine.SelectTest(false);
  s.values.TestButton1 = false;
  ASSERT_EQ(s.Run(), "");
  s.engine.SelectTest(true);
  s.values.TestButton1 = true;
  ASSERT_EQ(s.Run(), "");
  const auto second = DeclaredImage(s.engine.SoundA);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin(), second.end()));
  EXPECT_EQ(s.engine.GeneratorSeed(), generator);
  EXPECT_EQ(s.engine.LastRun(true)->settings.noiseSeed, generator);
  EXPECT_TRUE(s.engine.LastRun(false)->settings.sameNoise);
  // Off again: the generator goes on from where the first run left it, as without the option.
  s.engine.SetSameNoise(false);
  ASSERT_EQ(s.Run(), "");
  EXPECT_NE(s.engine.GeneratorSeed(), generator);
  EXPECT_EQ(s.engine.LastRun(true)->settings.noiseSeed, generator);
}

TEST(SameNoise, OffAndFiguresOnChangeNoImage) {
  testing::StartedEngine plain, measured;
  measured.engine.SetFiguresWanted(true);
  for (auto* s : {&plain, &measured}) {
    s->values.Noise1 = 50;
    s->values.QRN1 = 50;
    s->values.QRMbox = true;
    s->values.PWREdit1 = "2000000";
  }
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(plain.Run(), "");
    ASSERT_EQ(measured.Run(), "");
    EXPECT_EQ(plain.engine.SoundA, measured.engine.SoundA);
    EXPECT_EQ(plain.engine.GeneratorSeed(), measured.engine.GeneratorSeed());
    EXPECT_EQ(plain.indicators.overloadVisible, measured.indicators.overloadVisible);
  }
  EXPECT_FALSE(plain.engine.LastRun(true)->figures.has_value());
  EXPECT_TRUE(measured.engine.LastRun(true)->figures.has_value());
}

TEST(RunRecord, EachTestKeepsItsLastCompletedRunWithItsTime) {
  testing::StartedEngine s;
  s.engine.Clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1000)); };
  EXPECT_FALSE(s.engine.LastRun(true).has_value());
  s.values.PWREdit1 = "5";
  s.values.Edit3 = "E";
  s.values.QRMbox = true;
  s.values.QRMpitch = "650";
  s.values.BandwidthBar = 5;
  ASSERT_EQ(s.Run(), "");
  const RunSettings& a = s.engine.LastRun(true)->settings;
  EXPECT_EQ(a.power, "5");
  EXPECT_EQ(a.text, "E");
  EXPECT_TRUE(a.qrm);
  EXPECT_EQ(a.qrmPitch, "650");
  EXPECT_EQ(a.amplitude, 71);
  EXPECT_EQ(a.rampLength, 250);
  EXPECT_NEAR(a.bandwidthHz, 621.1, 0.1);
  EXPECT_EQ(a.time, std::chrono::system_clock::time_point(std::chrono::seconds(1000)));
  EXPECT_EQ(a.dataLength, DeclaredDataLength(s.engine.SoundA));
  EXPECT_FALSE(s.engine.LastRun(false).has_value());
  // A run that stops part-way records nothing.
  s.values.CWpitch = "high";
  s.values.PWREdit1 = "7";
  EXPECT_NE(s.Run(), "");
  EXPECT_EQ(s.engine.LastRun(true)->settings.power, "5");
  // with the seeds, the receiver, its APF and notch, the carrier, the band, the blanker and binaural
  EXPECT_EQ(SettingRows(a).size(), 28u);
  EXPECT_EQ(SettingRows(a)[14].value, "5\u00A0(621\u00A0Hz)");
}

}  // namespace
}  // namespace pelqor
