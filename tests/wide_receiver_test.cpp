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
#include "engine_fixture.h"
#include "filter/cw_filter.h"
#include "filter/filter_design.h"
#include "synth/configured_run.h"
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

// ---------------------------------------------------------------------------------------------
// The run's mix, wide: a silent station under the loudest noise and static, each crash of which
// takes the 16-bit mix past full scale. The image is the receiver over the noise stage's own draws
// summed here (DrawNoiseAndStatic, the plain stage's order), on the fast path's schedule and on the
// plain path alike.

// Positions 23 .. W of the noise and static a run from `seed` draws, summed without a wrap.
std::vector<double> NoiseMix(int32_t W, int32_t noise, int32_t qrn, uint32_t seed,
                             std::vector<int32_t>* crashes = nullptr) {
  std::vector<double> mix(static_cast<size_t>(W + 1), 0.0);
  RandomGenerator random;
  random.SetSeed(seed);
  DrawNoiseAndStatic(
      W, noise, qrn, random,
      [&](int32_t p, int32_t c) {
        mix[p] += qrn * 200 + c;
        mix[p - 1] += qrn * 200;
        mix[p - 2] += qrn * 200;
        if (crashes != nullptr) crashes->push_back(p);
      },
      [&](int32_t p, int32_t sum) { mix[p] += sum; });
  return {mix.begin() + kSignalStart, mix.end()};
}

TEST(WideMix, TheRunsReceiverHearsTheNoiseUnwrapped) {
  for (const Implementation path : {Implementation::Fast, Implementation::Reference}) {
    ScopedImplementation scoped(path);
    testing::StartedEngine s;
    s.values.PWREdit1 = "0";  // a silent station: the image is the receiver over the noise alone
    s.values.Noise1 = 100;
    s.values.QRN1 = 100;
    s.engine.SetReceiver(0, {.cwFilter = true, .widthHz = 500});
    ASSERT_EQ(s.Run(), "");
    const RunSettings& run = s.engine.LastRun(true)->settings;
    const int32_t W = run.lastPosition;
    std::vector<double> mix = NoiseMix(W, 100, 100, run.noiseSeed);
    // The 16-bit mix would have wrapped at every crash.
    ASSERT_GT(*std::max_element(mix.begin(), mix.end()), 40000.0);
    const CwFilter f = *s.engine.CwFilterOf(true);
    const std::vector<int16_t> expected = Through(mix, CwReceiver(f, AgcMode::Off));
    // Beyond the fades at both ends, every sample.
    int32_t differing = 0;
    for (int32_t p = kSignalStart + kFadeSteps + 1; p < W - kFadeSteps; ++p)
      differing += s.engine.SoundA[p] != expected[static_cast<size_t>(p - kSignalStart)];
    EXPECT_EQ(differing, 0) << static_cast<int>(path);
    // Through 16 bits, the same draws give another sound.
    std::vector<int16_t> narrow(mix.size());
    std::transform(mix.begin(), mix.end(), narrow.begin(),
                   [](double v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int64_t>(v))); });
    ApplyReceiverStage(narrow, f, AgcMode::Off);
    int32_t differs16 = 0;
    for (int32_t p = kSignalStart + kFadeSteps + 1; p < W - kFadeSteps; ++p)
      differs16 += s.engine.SoundA[p] != narrow[static_cast<size_t>(p - kSignalStart)];
    EXPECT_GT(differs16, (W - 2 * kFadeSteps) / 2);
  }
}

// Every receiver over the wide mix gives one image on every schedule: the fast path's (the mix
// and the blanker on the cores beside the receiver), the plain path's, and the figures' (the
// stages in turn, which MeasureLastRun runs again and keeps only when the bytes agree).
TEST(WideMix, EveryScheduleGivesTheSameImage) {
  const ReceiverChoice receivers[] = {
      {.cwFilter = true, .widthHz = 250, .agc = AgcMode::Fast, .blanker = {.on = true, .thresholdDb = 12}},
      {.agc = AgcMode::Slow},
      {.blanker = {.on = true, .thresholdDb = 6, .widthMs = 2.0}, .binaural = true},
      {.cwFilter = true, .widthHz = 500, .binaural = true},
      // The peak, the notch and the carrier of the channel below, with the blanker and the AGC.
      {.cwFilter = true,
       .widthHz = 500,
       .agc = AgcMode::Fast,
       .apfWidthHz = 80,
       .notch = NotchMode::Manual,
       .notchHz = 813,
       .blanker = {.on = true, .thresholdDb = 12}},
  };
  for (const ReceiverChoice& receiver : receivers) {
    std::vector<uint8_t> images[2];
    for (const Implementation path : {Implementation::Fast, Implementation::Reference}) {
      ScopedImplementation scoped(path);
      testing::StartedEngine s;
      s.values.Noise1 = 40;
      s.values.QRN1 = 60;
      s.values.QRMbox = true;
      s.values.QRMpitch = "900";
      s.engine.SetReceiver(0, receiver);
      if (receiver.notch != NotchMode::Off) s.engine.SetPropagation(0, {nullptr, nullptr, 813, 10});
      ASSERT_EQ(s.Run(), "");
      images[path == Implementation::Fast] = *s.engine.LastRun(true)->image;
      if (path == Implementation::Fast) {
        EXPECT_TRUE(s.engine.MeasureLastRun(true));
        EXPECT_TRUE(s.engine.LastRun(true)->figures->blanker == receiver.blanker.on);
      }
    }
    EXPECT_EQ(images[0], images[1]);
  }
}

// ---------------------------------------------------------------------------------------------
// The noise blanker against the engine's own static: a keyed station (the engine's keying, heard
// at 100 W) under noise 20 and QRN 50 or 100, through the 500 Hz CW filter. The crash energy the
// listener hears is the output with the crashes less the output of the same draws without them
// (QRN 0: the same positions, no lift); outside the station's key-down the blanker must take away
// nine tenths of it. Its cost to the signal: the station alone with the samples the blanker took
// from the mix taken from it too, filtered, projected onto the filtered station during key-down.

struct KeyedStation {
  std::vector<double> tone;    // positions 23 .. W
  std::vector<uint8_t> keyUp;  // 1 where the station and its filtered ringing are silent
  uint32_t seed = 0;
};

KeyedStation KeyStation() {
  testing::StartedEngine s;
  s.values.FilterBox = false;  // the station as keyed, no receiver
  s.values.Edit3 = "CQ DE QX9QQQ QX9QQQ TEST";
  EXPECT_EQ(s.Run(), "");
  const RunSettings& run = s.engine.LastRun(true)->settings;
  KeyedStation k;
  k.seed = run.noiseSeed;
  for (int32_t p = kSignalStart; p <= run.lastPosition; ++p) k.tone.push_back(s.engine.SoundA[p]);
  // Key-up: no keyed sample within 10 ms either side.
  constexpr int32_t kGuard = 441;
  const auto n = static_cast<int32_t>(k.tone.size());
  k.keyUp.assign(k.tone.size(), 1);
  for (int32_t i = 0; i < n; ++i) {
    if (k.tone[i] == 0) continue;
    for (int32_t j = std::max(0, i - kGuard); j <= std::min(n - 1, i + kGuard); ++j) k.keyUp[j] = 0;
  }
  return k;
}

struct BlankerCheck {
  double crashEnergyRemoved;  // share, outside key-down
  double blankedShare;        // of all samples
  double keyDownBlanked;      // share of key-down samples
  double signalCostDb;        // the station's power in the output against the filtered station alone
  int64_t crashes, crashesBlanked;
};

BlankerCheck CheckBlanker(const KeyedStation& k, int32_t qrn, const NoiseBlankerSetting& blanker) {
  const auto W = static_cast<int32_t>(k.tone.size()) + kSignalStart - 1;
  std::vector<int32_t> crashes;
  const std::vector<double> withCrashes = NoiseMix(W, 20, qrn, k.seed, &crashes);
  const std::vector<double> without = NoiseMix(W, 20, 0, k.seed);
  std::vector<double> mix(k.tone.size()), base(k.tone.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    mix[i] = k.tone[i] + withCrashes[i];
    base[i] = k.tone[i] + without[i];
  }
  const CwFilter f = DesignCwFilter(CwFilterShape::Sharp, 700, 500, CwAfGain(20));
  WideReceiver plain = CwReceiver(f, AgcMode::Off), blanking = plain;
  blanking.blanker = blanker;
  WideReceiverFigures figures;
  const std::vector<int16_t> heard = Through(mix, blanking, nullptr, &figures);
  const std::vector<int16_t> unblanked = Through(mix, plain), clean = Through(base, plain);
  const std::vector<int16_t> station = Through(k.tone, plain);
  std::vector<double> cut = k.tone;
  for (size_t i = 0; i < cut.size(); ++i)
    if (figures.blanked[i]) cut[i] = 0;
  const std::vector<int16_t> stationCut = Through(cut, plain);
  double before = 0, after = 0, cross = 0, stationPower = 0;
  int64_t keyDown = 0, keyDownBlanked = 0;
  for (size_t i = 0; i < mix.size(); ++i) {
    if (k.keyUp[i]) {
      const double e0 = unblanked[i] - clean[i], e1 = heard[i] - clean[i];
      before += e0 * e0;
      after += e1 * e1;
    } else if (k.tone[i] != 0) {
      ++keyDown;
      keyDownBlanked += figures.blanked[i];
      cross += static_cast<double>(stationCut[i]) * station[i];
      stationPower += static_cast<double>(station[i]) * station[i];
    }
  }
  BlankerCheck c;
  c.crashEnergyRemoved = 1.0 - after / before;
  c.blankedShare = static_cast<double>(figures.blankedSamples) / static_cast<double>(mix.size());
  c.keyDownBlanked = static_cast<double>(keyDownBlanked) / static_cast<double>(keyDown);
  // The station's amplitude in what is heard, by its projection onto the filtered station alone.
  c.signalCostDb = 20 * std::log10(cross / stationPower);
  c.crashes = static_cast<int64_t>(crashes.size());
  c.crashesBlanked = std::count_if(crashes.begin(), crashes.end(), [&](int32_t p) {
    const size_t i = static_cast<size_t>(p - kSignalStart);
    return figures.blanked[i] && figures.blanked[i - 1] && figures.blanked[i - 2];
  });
  return c;
}

TEST(NoiseBlanker, RemovesNineTenthsOfTheCrashEnergyOutsideTheKeyDown) {
  const KeyedStation k = KeyStation();
  for (const int32_t qrn : {50, 100}) {
    const BlankerCheck c = CheckBlanker(k, qrn, {.on = true, .thresholdDb = 12, .widthMs = 0.1});
    EXPECT_GE(c.crashEnergyRemoved, 0.9) << qrn;
    EXPECT_EQ(c.crashesBlanked, c.crashes) << qrn;
    // One crash in 170 positions, its three samples and the width (4) after its last: about
    // 6 / 170 of the time, the station's key-down as much as the rest, and as much of its power.
    EXPECT_NEAR(c.blankedShare, 6.0 / 170, 0.004) << qrn;
    EXPECT_NEAR(c.keyDownBlanked, c.blankedShare, 0.004) << qrn;
    EXPECT_NEAR(c.signalCostDb, 20 * std::log10(1 - c.keyDownBlanked), 0.05) << qrn;
    std::printf(
        "QRN %d: %.1f %% of the crash energy removed, %.2f %% of the time blanked (key-down %.2f %%), "
        "signal %+.2f dB, %lld of %lld crashes\n",
        qrn, 100 * c.crashEnergyRemoved, 100 * c.blankedShare, 100 * c.keyDownBlanked, c.signalCostDb,
        static_cast<long long>(c.crashesBlanked), static_cast<long long>(c.crashes));
  }
  // A threshold above every crash blanks none, and the signal is as it was.
  const BlankerCheck high = CheckBlanker(k, 50, {.on = true, .thresholdDb = 40, .widthMs = 0.1});
  EXPECT_EQ(high.crashesBlanked, 0);
  EXPECT_LT(high.crashEnergyRemoved, 0.01);
  EXPECT_EQ(high.signalCostDb, 0.0);
}

// Noise alone, however loud, seldom reaches a threshold 12 dB above its level: 4 standard
// deviations of a sum of seven uniform draws (the engine's background noise), which it passes
// about once in 30,000. (The engine's own noise at QRN 0 is not this: where a crash would be, the
// position holds 0, a dip of 4.6 standard deviations, which the blanker takes.)
TEST(NoiseBlanker, LeavesNoiseWithoutCrashesAlone) {
  for (const int32_t noise : {5, 50, 100}) {
    TestNoise random(static_cast<uint64_t>(noise));
    std::vector<double> mix(200000);
    for (double& v : mix) {
      v = 0;
      for (int d = 0; d < 7; ++d) v += static_cast<double>(random.Next() % static_cast<uint64_t>(noise * 50));
    }
    NoiseBlanker blanker({.on = true, .thresholdDb = 12, .widthMs = 0.1});
    blanker.Blank(mix, 0);
    EXPECT_LT(blanker.BlankedSamples(), 200000 / 2000) << noise;
  }
  // Silence blanks nothing; a lone spike in it is blanked for the width, from the spike on.
  std::vector<double> silence(10000, 0.0);
  silence[5000] = 100;
  NoiseBlanker blanker({.on = true, .thresholdDb = 12, .widthMs = 1.0});
  std::vector<uint8_t> blanked(silence.size());
  blanker.Blank(silence, 0, &blanked);
  EXPECT_EQ(blanker.BlankedSamples(), 44);
  EXPECT_EQ(blanker.Closings(), 1);
  EXPECT_TRUE(blanked[5000] && blanked[5043] && !blanked[4999] && !blanked[5044]);
  EXPECT_EQ(silence[5000], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Binaural: the tone at the pitch in phase in both ears, the noise decorrelated between them, both
// ears at the same level.

double Correlation(std::span<const int16_t> x, std::span<const int16_t> y) {
  double xy = 0, xx = 0, yy = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    xy += static_cast<double>(x[n]) * y[n];
    xx += static_cast<double>(x[n]) * x[n];
    yy += static_cast<double>(y[n]) * y[n];
  }
  return xy / std::sqrt(xx * yy);
}

TEST(Binaural, TheToneInPhaseTheNoiseApart) {
  WideReceiver r = CwReceiver(DesignCwFilter(CwFilterShape::Sharp, 700, 500, CwAfGain(10)), AgcMode::Off);
  r.binaural = true;
  r.binauralPitchHz = 700;
  std::vector<double> tone(88200);
  for (size_t n = 0; n < tone.size(); ++n) tone[n] = std::round(3000 * std::sin(2 * kPi * 700 * n / kRate));
  std::vector<int16_t> right;
  const std::vector<int16_t> left = Through(tone, r, &right);
  const std::span<const int16_t> l(left.begin() + 22050, left.end()), rr(right.begin() + 22050, right.end());
  // Taken now: the noise's run below takes `right` over.
  const double toneCorrelation = Correlation(l, rr);
  EXPECT_GT(toneCorrelation, 0.999);  // in phase: the same sine in both ears
  // White noise through the same receiver: the ears' correlation over the band falls far below 1.
  std::vector<double> noise(441000);
  TestNoise random(99);
  for (double& v : noise) v = random.Uniform(3000);
  const std::vector<int16_t> nl = Through(noise, r, &right);
  const std::span<const int16_t> a(nl.begin() + 4410, nl.end()), b(right.begin() + 4410, right.end());
  EXPECT_LT(std::abs(Correlation(a, b)), 0.5);
  double pa = 0, pb = 0;
  for (size_t n = 0; n < a.size(); ++n) {
    pa += static_cast<double>(a[n]) * a[n];
    pb += static_cast<double>(b[n]) * b[n];
  }
  EXPECT_NEAR(10 * std::log10(pb / pa), 0.0, 0.2);  // an all-pass: the same level in both ears
  std::printf("binaural: tone correlation %.4f, noise correlation %.3f, level difference %.3f dB\n", toneCorrelation,
              Correlation(a, b), 10 * std::log10(pb / pa));
}

// A binaural run's image: two channels whose left is the mono run's image, the right its own.
TEST(Binaural, TheRunsImageIsStereoWithTheMonoImageOnTheLeft) {
  testing::StartedEngine mono, stereo;
  for (auto* s : {&mono, &stereo}) {
    s->values.Noise1 = 30;
    s->values.QRN1 = 20;
  }
  mono.engine.SetReceiver(0, {.cwFilter = true, .widthHz = 300});
  stereo.engine.SetReceiver(0, {.cwFilter = true, .widthHz = 300, .binaural = true});
  ASSERT_EQ(mono.Run(), "");
  ASSERT_EQ(stereo.Run(), "");
  const std::vector<uint8_t>& m = *mono.engine.LastRun(true)->image;
  const std::vector<uint8_t>& st = *stereo.engine.LastRun(true)->stereo;
  EXPECT_EQ(*stereo.engine.LastRun(true)->image, m);  // the windows play the left ear
  EXPECT_FALSE(mono.engine.LastRun(true)->stereo);
  const auto word = [](const std::vector<uint8_t>& bytes, size_t i) {
    return static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  const auto u32 = [](const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  ASSERT_EQ(st.size(), 44 + 2 * (m.size() - 44));
  EXPECT_EQ(word(st, 11), 2);              // channels
  EXPECT_EQ(u32(st, 24), 44100u);          // frames per second
  EXPECT_EQ(u32(st, 28), 176400u);         // bytes per second
  EXPECT_EQ(word(st, 16), 4);              // bytes per frame
  EXPECT_EQ(u32(st, 40), st.size() - 44);  // the data
  EXPECT_EQ(u32(st, 4), st.size() - 8);    // the RIFF chunk
  size_t leftDiffers = 0, rightDiffers = 0;
  for (size_t k = 0; k < (m.size() - 44) / 2; ++k) {
    leftDiffers += word(st, 22 + 2 * k) != word(m, 22 + k);
    rightDiffers += word(st, 23 + 2 * k) != word(m, 22 + k);
  }
  EXPECT_EQ(leftDiffers, 0u);
  EXPECT_GT(rightDiffers, (m.size() - 44) / 4);
}

}  // namespace
}  // namespace pelqor
