// A band of stations: each keyed as the keyer keys (without a fist) or as its fist says, faded on
// its own, mixed wide and heard through the receiver; every figure checked by measuring the
// samples made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/spare_cores.h"
#include "engine_fixture.h"
#include "filter/filter_design.h"
#include "setup/setup_file.h"
#include "synth/engine.h"
#include "synth/filter_pass.h"
#include "synth/implementation.h"
#include "synth/keyer.h"
#include "synth/noise.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor {
namespace {

Scene OneStation(const Station& station, double seconds = 10) {
  Scene scene;
  scene.durationS = seconds;
  scene.stations = {station};
  return scene;
}

// The station keyed alone over the scene's samples.
std::vector<int16_t> Keyed(const Scene& scene, size_t index = 0, double centre = 700) {
  const int32_t n = SceneSamples(scene);
  std::vector<int16_t> samples(static_cast<size_t>(n), 0);
  KeyStation(PlanStation(scene, index, centre, n), samples);
  return samples;
}

// --- A station without a fist keys as the keyer does. ---

struct KeyerCase {
  int keying;
  bool chirp;
  int lpm;
  int pitch;
  double powerW;
  const char* text;
};

class PlainStation : public ::testing::TestWithParam<KeyerCase> {};

TEST_P(PlainStation, KeysTheKeyersSamples) {
  const KeyerCase& c = GetParam();
  // The keyer from position 22,050 (0.5 s), as a run would key its text there.
  StoredPanel panel;
  panel.values.CWSpeed = std::to_string(c.lpm);
  panel.values.CWpitch = std::to_string(c.pitch);
  panel.values.ChirpBox1 = c.chirp;
  int32_t writePos = 22050;
  const int32_t ramp = kKeyingRamps[static_cast<size_t>(c.keying)];
  const MorseTableType table = MakeMorseTable();
  Keyer keyer(panel, writePos, ramp, table);
  auto buffer = std::make_unique<SoundBuffer>();
  const int32_t amplitude = ToneAmplitude(c.powerW, 0.0f);
  keyer.SendText(*buffer, ToKeyerCodes(c.text), amplitude);

  Station station;
  station.text = c.text;
  station.keying = c.keying;
  station.chirp = c.chirp;
  station.speedLpm = c.lpm;
  station.pitchHz = c.pitch;
  station.level.powerW = c.powerW;
  station.startS = 0.5;
  const Scene scene = OneStation(station, 20);
  const std::vector<int16_t> samples = Keyed(scene);
  ASSERT_LT(writePos, static_cast<int32_t>(samples.size()));
  for (int32_t p = 0; p < static_cast<int32_t>(samples.size()) && p < kBufferSize; ++p)
    ASSERT_EQ(samples[p], (*buffer)[p]) << "position " << p;
  // And through the whole scene, unfaded and without noise or receiver: the mix is the keying.
  SceneReceiver bare;
  bare.lowPass = false;
  const SceneImage image = RenderScene(scene, bare, {.keepMix = true});
  for (int32_t p = 0; p < static_cast<int32_t>(samples.size()); ++p) ASSERT_EQ(image.mix[p], samples[p]) << p;
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlainStation,
                         ::testing::Values(KeyerCase{0, false, 150, 700, 100, "CQ DE QX9QQQ K"},
                                           KeyerCase{1, false, 125, 650, 400, "PARIS PARIS, 5NN?"},
                                           KeyerCase{2, false, 200, 800, 1000, "TEST  \xC3\xA9 ="},
                                           // Ramps longer than the dot: the next element overwrites the fall.
                                           KeyerCase{3, false, 250, 600, 100, "EISH 5"},
                                           KeyerCase{4, true, 150, 700, 100, "QRL? QRL?"}));

// --- A fist: its timing measured from the keyed samples. ---

struct Mark {
  int32_t start, length;  // samples
};

// The tone's stretches: samples not zero, with the zero crossings inside a tone bridged.
std::vector<Mark> Marks(const std::vector<int16_t>& x) {
  std::vector<Mark> marks;
  int32_t start = -1, lastOn = -1;
  for (int32_t p = 0; p < static_cast<int32_t>(x.size()); ++p) {
    if (x[p] == 0) {
      if (start >= 0 && p - lastOn > 40) {
        marks.push_back({start, lastOn - start + 1});
        start = -1;
      }
      continue;
    }
    if (start < 0) start = p;
    lastOn = p;
  }
  if (start >= 0) marks.push_back({start, lastOn - start + 1});
  return marks;
}

struct Spread {
  double mean = 0, deviation = 0;
  size_t count = 0;
};

Spread SpreadOf(const std::vector<double>& values) {
  Spread s;
  s.count = values.size();
  for (double v : values) s.mean += v;
  s.mean /= static_cast<double>(values.size());
  for (double v : values) s.deviation += (v - s.mean) * (v - s.mean);
  s.deviation = std::sqrt(s.deviation / static_cast<double>(values.size() - 1));
  return s;
}

struct FistCase {
  double jitter;
  double ratio;
  bool bug;
};

class FistTiming : public ::testing::TestWithParam<FistCase> {};

TEST_P(FistTiming, ElementsSpreadAsStated) {
  const FistCase& c = GetParam();
  Station station;
  std::string text;
  for (int k = 0; k < 60; ++k) text += "55555 00000 ";  // 1,500 dots and 1,500 dashes
  station.text = text;
  station.keying = 0;  // Hard: a 25-sample ramp
  station.speedLpm = 250;
  station.fist.jitter = c.jitter;
  station.fist.dashDotRatio = c.ratio;
  station.fist.bug = c.bug;
  const Scene scene = OneStation(station, 300);
  const std::vector<Mark> marks = Marks(Keyed(scene));
  const double dot = 264600.0 / 250;
  const int32_t ramp = kKeyingRamps[0];
  std::vector<double> dots, dashes;
  for (const Mark& m : marks)
    ((m.length - ramp) / dot < (1 + c.ratio) / 2 ? dots : dashes).push_back((m.length - ramp) / dot);
  ASSERT_GE(dots.size(), 1450u);
  ASSERT_GE(dashes.size(), 1450u);
  const Spread d = SpreadOf(dots), h = SpreadOf(dashes);
  // A mark is the tone's L + R samples (its last sample may be a zero crossing: within 2 samples).
  EXPECT_NEAR(d.mean, 1.0, 0.01);
  EXPECT_NEAR(h.mean, c.ratio, 0.02);
  const double dotJitter = c.bug ? 0.0 : c.jitter;
  EXPECT_NEAR(d.deviation, dotJitter, std::max(0.1 * dotJitter, 0.002)) << "dots";
  EXPECT_NEAR(h.deviation, c.jitter, std::max(0.1 * c.jitter, 0.002)) << "dashes";
}

INSTANTIATE_TEST_SUITE_P(Fists, FistTiming,
                         ::testing::Values(FistCase{0.1, 3.0, false}, FistCase{0.05, 3.5, false},
                                           FistCase{0.2, 3.0, true}, FistCase{0.3, 3.5, false}));

TEST(Farnsworth, CharactersAtTheirSpeedGapsAtTheirs) {
  Station station;
  station.text = "PARIS PARIS PARIS PARIS";
  station.keying = 0;
  station.speedLpm = 5 * 25.0;
  station.fist.farnsworthWpm = 10;
  const std::vector<Mark> marks = Marks(Keyed(OneStation(station, 60)));
  ASSERT_GT(marks.size(), 40u);
  const int32_t ramp = kKeyingRamps[0];
  // The shortest marks are dots; the gaps between marks are the element spaces (a dot), the gaps
  // between characters (3 gap dots) and between words (5 gap dots), each less the ramp.
  int32_t shortest = INT32_MAX;
  for (const Mark& m : marks) shortest = std::min(shortest, m.length - ramp);
  const double characterWpm = 1.2 * kSampleRate / shortest;
  EXPECT_NEAR(characterWpm, 25.0, 0.05);
  std::vector<double> gaps;
  for (size_t i = 1; i < marks.size(); ++i) gaps.push_back(marks[i].start - (marks[i - 1].start + marks[i - 1].length));
  std::sort(gaps.begin(), gaps.end());
  const double elementGap = gaps.front() + ramp;  // silence D less the ramp
  EXPECT_NEAR(1.2 * kSampleRate / elementGap, 25.0, 0.05);
  // Character gaps: larger than two dots, smaller than the word gaps.
  std::vector<double> characterGaps, wordGaps;
  for (double g : gaps) {
    if (g < 2 * elementGap) continue;
    (g < gaps.back() * 0.8 ? characterGaps : wordGaps).push_back(g);
  }
  ASSERT_FALSE(characterGaps.empty());
  ASSERT_FALSE(wordGaps.empty());
  EXPECT_NEAR(1.2 * kSampleRate / ((characterGaps.front() + ramp) / 3), 10.0, 0.02);
  EXPECT_NEAR(1.2 * kSampleRate / ((wordGaps.front() + ramp) / 5), 10.0, 0.02);
}

TEST(Fist, DriftAndFast5nnChangeTheDot) {
  // A drifting speed: the dots at the swing's two ends differ by about the swing.
  Station station;
  station.keying = 0;
  station.speedLpm = 150;
  std::string text;
  for (int k = 0; k < 120; ++k) text += "E ";
  station.text = text;
  station.fist.driftShare = 0.2;
  station.fist.driftPeriodS = 20;
  std::vector<double> lengths;
  for (const Mark& m : Marks(Keyed(OneStation(station, 60)))) lengths.push_back(m.length - kKeyingRamps[0]);
  const auto [low, high] = std::minmax_element(lengths.begin(), lengths.end());
  const double dot = 264600.0 / 150;
  EXPECT_NEAR(*high / dot, 1 / 0.8, 0.02);
  EXPECT_NEAR(*low / dot, 1 / 1.2, 0.02);

  Station fast;
  fast.keying = 0;
  fast.speedLpm = 125;
  fast.text = "E 5NN E";
  fast.fist.fast5nn = 1.5;
  const std::vector<Mark> marks = Marks(Keyed(OneStation(fast, 10)));
  ASSERT_EQ(marks.size(), 1u + 5 + 2 + 2 + 1);
  const double slowDot = marks.front().length - kKeyingRamps[0];
  EXPECT_NEAR(slowDot, 264600.0 / 125, 1);
  EXPECT_NEAR(marks[1].length - kKeyingRamps[0], 264600.0 / 125 / 1.5, 2);  // the first dot of "5"
  EXPECT_NEAR(marks.back().length - kKeyingRamps[0], slowDot, 2);
}

// --- Levels, SNR and start measured in the mix. ---

// Goertzel with a Hann window: the amplitude of a tone at `hz` in x[first .. first + length).
double ToneAmplitudeAt(const std::vector<int32_t>& x, int32_t first, int32_t length, double hz) {
  std::complex<double> sum = 0;
  double weights = 0;
  for (int32_t j = 0; j < length; ++j) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / length);
    const double phase = -2 * std::numbers::pi * hz * j / kSampleRate;
    sum += w * static_cast<double>(x[first + j]) * std::complex<double>(std::cos(phase), std::sin(phase));
    weights += w;
  }
  return 2 * std::abs(sum) / weights;
}

// One-sided power per Hz averaged over low .. high Hz (every 20 Hz) of x[first .. first + count):
// Welch's 4,096-sample Hann segments overlapping by half, each frequency by Goertzel's recursion.
double DensityAt(const std::vector<int32_t>& x, int32_t first, int32_t count, double low, double high) {
  constexpr int32_t m = 4096;
  std::vector<double> w(m);
  double w2 = 0;
  for (int32_t j = 0; j < m; ++j) {
    w[j] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / m);
    w2 += w[j] * w[j];
  }
  double total = 0;
  int terms = 0;
  std::vector<double> y(m);
  for (int32_t s = first; s + m <= first + count; s += m / 2) {
    double mean = 0;
    for (int32_t j = 0; j < m; ++j) mean += x[s + j];
    mean /= m;
    for (int32_t j = 0; j < m; ++j) y[j] = w[j] * (x[s + j] - mean);
    for (double hz = low; hz <= high; hz += 20) {
      const double omega = 2 * std::numbers::pi * hz / kSampleRate;
      const double c = 2 * std::cos(omega);
      double s1 = 0, s2 = 0;
      for (int32_t j = 0; j < m; ++j) {
        const double s0 = y[j] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = s1 * s1 + s2 * s2 - c * s1 * s2;  // |X|^2
      total += 2 * power / (kSampleRate * w2);
      ++terms;
    }
  }
  return total / terms;
}

TEST(SceneFigures, EachStationsLevelSnrAndStartAsMeasured) {
  Scene scene;
  scene.durationS = 14;
  scene.seed = 7;
  const struct {
    int pitch;
    double power;
    double loss;
    double start;
    const char* fading;
  } kStations[] = {{500, 100, 0, 5.0, "none"},
                   {900, 1000, 6, 5.3, "none"},
                   {1400, 10, 0, 6.1, "none"},
                   // Faded: the report's level is what the fading made of it, dash by dash.
                   {1900, 400, 0, 5.6, "qsb-slow"}};
  for (const auto& s : kStations) {
    Station st;
    st.text = "TTTTT TTTTT TTTTT";
    st.keying = 0;
    st.speedLpm = 100;
    st.pitchHz = s.pitch;
    st.level.powerW = s.power;
    st.level.pathLossDb = s.loss;
    st.startS = s.start;
    st.fading = s.fading;
    scene.stations.push_back(st);
  }
  SceneReceiver receiver;
  receiver.noise = 10;
  receiver.noiseSeed = 12345;
  const SceneImage image = RenderScene(scene, receiver, {.figures = true, .keepMix = true});
  ASSERT_EQ(image.stations.size(), 4u);
  const int32_t quietEnd = static_cast<int32_t>(4.9 * kSampleRate);
  for (size_t i = 0; i < 4; ++i) {
    const StationFigures& f = image.stations[i];
    const StationPlan& plan = image.plans[i];
    // Key-down power: each dash's full-amplitude stretch, less the noise the window lets through.
    const double density = DensityAt(image.mix, 0, quietEnd, f.pitchHz - 250, f.pitchHz + 250);
    double power = 0;
    int dashes = 0;
    for (const KeyingStep& step : plan.steps) {
      if (!step.tone) continue;
      const int32_t length = step.shape.body - step.shape.ramp;
      const double a = ToneAmplitudeAt(image.mix, step.start + step.shape.ramp, length, f.pitchHz);
      // A Hann window's noise bandwidth is 1.5 bins.
      power += a * a / 2 - 2 * density * 1.5 * kSampleRate / length;
      ++dashes;
    }
    power /= dashes;
    EXPECT_NEAR(10 * std::log10(power / f.keyDownPower), 0.0, 0.3) << "station " << i + 1;
    const double snr = 10 * std::log10(power / (density * 500));
    EXPECT_NEAR(snr, f.snr500Db, 0.3) << "station " << i + 1;
    // The start: where the tone at its pitch first stands at 70 % of its amplitude in a 50 ms
    // window, in 10 ms steps (a window that reads it so lies mostly in the tone).
    const double full = std::sqrt(2 * power);
    int32_t onset = -1;
    for (int32_t p = quietEnd; p + 2205 < static_cast<int32_t>(image.mix.size()); p += 441) {
      if (ToneAmplitudeAt(image.mix, p, 2205, f.pitchHz) > 0.7 * full) {
        onset = p;
        break;
      }
    }
    ASSERT_GE(onset, 0);
    EXPECT_NEAR(onset / static_cast<double>(kSampleRate), f.startS, f.dotSeconds) << "station " << i + 1;
    EXPECT_NEAR(f.startS, kStations[i].start, 1e-4);
  }
  // The levels as the power, the gain and the path loss make them: 10 dB and 6 dB apart.
  EXPECT_NEAR(10 * std::log10(image.stations[1].keyDownPower / image.stations[0].keyDownPower), 4.0, 0.05);
  EXPECT_NEAR(10 * std::log10(image.stations[0].keyDownPower / image.stations[2].keyDownPower), 10.0, 0.05);
}

// --- A and B, and the cores. ---

Scene Band(int stations, double seconds) {
  Scene scene;
  scene.durationS = seconds;
  scene.seed = 99;
  for (int i = 0; i < stations; ++i) {
    Station st;
    st.randomCalls = 3;
    st.pitchHz = 400 + 37 * i;
    st.speedLpm = 100 + 7 * i;
    st.fading = i % 3 == 0 ? "ccir-moderate" : i % 3 == 1 ? "qsb-slow" : "none";
    st.startS = 0.1 * i;
    st.repeatS = 4;
    st.fist.jitter = 0.05;
    st.fist.bug = i % 4 == 1;
    scene.stations.push_back(st);
  }
  return scene;
}

TEST(SceneCores, SameBytesOnOneCoreAsOnAll) {
  const Scene scene = Band(12, 6);
  SceneReceiver receiver;
  receiver.noise = 20;
  receiver.qrn = 5;
  receiver.cwFilter = DesignCwFilter(CwFilterShape::Sharp, 700, 500, 1.0);
  receiver.agc = AgcMode::Fast;
  const SceneImage all = RenderScene(scene, receiver);
  SetSpareCoreCount(0);
  RefuseSecondCore(true);
  const SceneImage one = RenderScene(scene, receiver);
  RefuseSecondCore(false);
  SetSpareCoreCount(-1);
  EXPECT_EQ(all.samples, one.samples);
  EXPECT_NE(std::count(all.samples.begin(), all.samples.end(), int16_t{0}), static_cast<long>(all.samples.size()));
}

TEST(SceneAandB, SameStationsWhateverTheReceiverAndOnlyTheChangedOneDiffers) {
  Scene scene = Band(6, 8);
  SceneReceiver a, b;
  a.noise = b.noise = 15;
  b.cwFilter = DesignCwFilter(CwFilterShape::Soft, 700, 300, 1.0);
  const SceneImage heardA = RenderScene(scene, a, {.keepMix = true});
  const SceneImage heardB = RenderScene(scene, b, {.keepMix = true});
  EXPECT_EQ(heardA.mix, heardB.mix);
  EXPECT_NE(heardA.samples, heardB.samples);
  // Station 3 made 6 dB weaker: the mix changes only where it keys, everything else (the noise, the
  // other stations' fading and fists) stays to the sample.
  scene.stations[2].level.pathLossDb = 6;
  const SceneImage weaker = RenderScene(scene, a, {.keepMix = true});
  const StationPlan& plan = weaker.plans[2];
  const int32_t echo = 2 * kSampleRate / 1000;
  int64_t differing = 0;
  for (size_t p = 0; p < weaker.mix.size(); ++p) {
    if (weaker.mix[p] == heardA.mix[p]) continue;
    ++differing;
    ASSERT_GE(static_cast<int32_t>(p), plan.firstSample) << p;
    ASSERT_LT(static_cast<int32_t>(p), plan.keyingEnd + echo) << p;
  }
  EXPECT_GT(differing, 1000);
}

// --- The band noise: the main window's stage, wide. ---

TEST(SceneNoise, TheStagesDrawsWithoutWrapOnBothPaths) {
  // Where nothing reaches 16 bits the wide noise is the stage's, position by position; where the
  // stage wraps (noise 100 sums to 35,000) the wide noise keeps the value.
  for (const auto [noise, qrn] : {std::pair{30, 20}, std::pair{100, 100}}) {
    auto buffer = std::make_unique<SoundBuffer>();
    RandomGenerator stage;
    stage.SetSeed(4242);
    const int32_t W = 600000;
    AddNoiseAndStaticReference(*buffer, W, noise, qrn, stage);
    for (const Implementation path : {Implementation::Reference, Implementation::Fast}) {
      const ScopedImplementation using_(path);
      RandomGenerator wide;
      wide.SetSeed(4242);
      std::vector<int32_t> out(static_cast<size_t>(W - kNoiseFirstPosition + 1), 0);
      AddNoiseAndStaticWide(out, noise, qrn, wide);
      EXPECT_EQ(wide.Seed(), stage.Seed());
      int64_t beyond = 0;
      for (size_t k = 0; k < out.size(); ++k) {
        ASSERT_EQ(static_cast<int16_t>(static_cast<uint16_t>(out[k])), (*buffer)[k + kNoiseFirstPosition]) << k;
        beyond += out[k] > 32767;
      }
      EXPECT_EQ(beyond > 0, noise == 100);
    }
  }
}

// --- A fist's elements, and the receiver over a scene longer than a buffer. ---

TEST(SceneKeying, EveryElementAsKeyElementWritesIt) {
  // Jittered bodies and spaces, ramps longer than the dot (ringing, chirp at 250 LPM): each
  // element keyed the plain way, one after the other into a buffer, gives the station's samples.
  for (const int keying : {0, 1, 3, 4}) {
    Station st;
    st.text = "QX1ABC 5NN TEST 73";
    st.keying = keying;
    st.chirp = keying == 4;
    st.speedLpm = 250;
    st.pitchHz = 640;
    st.level.powerW = 500;
    st.startS = 0.25;
    st.fist = {0.2, 3.4, keying == 3, 0, 0.1, 5, 1.4};
    const Scene scene = OneStation(st, 20);
    const int32_t n = SceneSamples(scene);
    const StationPlan plan = PlanStation(scene, 0, 700, n);
    auto buffer = std::make_unique<SoundBuffer>();
    for (const KeyingStep& step : plan.steps) {
      if (step.tone) {
        KeyElementReference(*buffer, step.start, step.shape);
      } else {
        ClearWithin(*buffer, step.start, step.start + step.length, {});
      }
    }
    std::vector<int16_t> samples(static_cast<size_t>(n), 0);
    KeyStation(plan, samples);
    for (int32_t p = 0; p < n; ++p) ASSERT_EQ(samples[p], (*buffer)[p]) << "keying " << keying << ", position " << p;
  }
}

TEST(SceneReceiver, TheLowPassOverAScenesWholeLengthAndNoWrap) {
  // 40 s, beyond the main window's buffer: every output is the low-pass's sum over the 201 inputs
  // after it (zeros beyond the end) as the mix is, whatever stretch it falls in; a mix beyond 16
  // bits is neither held nor wrapped before the filter, and only the output's store clips.
  const int32_t n = 40 * kSampleRate;
  std::vector<int32_t> mix(static_cast<size_t>(n));
  uint32_t state = 99;
  for (int32_t& v : mix) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<int32_t>(state >> 16) - 32768 + (state % 97 == 0 ? 40000 : 0);
  }
  SceneReceiver receiver;
  const FilterParameters filter = MapFilterControls(70, 10);
  MakeFilter(receiver.taps, filter.CutoffPeriod, filter.GainFactor);
  std::vector<int16_t> out(mix.size());
  const int64_t beyond16 = ReceiveWideMix(mix, out, receiver);
  int64_t beyond = 0;
  for (const int32_t v : mix) beyond += v > 32767 || v < -32768;
  EXPECT_EQ(beyond16, beyond);
  EXPECT_GT(beyond16, 1000);
  // The sum in extended precision; the receiver sums in singles, within 1 of it.
  const auto expected = [&](int32_t i) {
    long double sum = 0;
    for (int32_t k = 0; k <= 200 && i + k < n; ++k)
      sum += static_cast<long double>(mix[static_cast<size_t>(i + k)]) * static_cast<long double>(receiver.taps[k]);
    return std::clamp(sum / 20.0L, -32768.0L, 32767.0L);
  };
  // Every output near the stretches' ends (each 800,000 samples), every 101st elsewhere; where an
  // input lay beyond 16 bits, holding it would move the output by far more than 1.
  int64_t checkedBeside = 0;
  for (int32_t i = kFadeSteps + 1; i < n - kFadeSteps - 1; ++i) {
    const int32_t fromEnd = i % 800000;
    if (fromEnd > 1000 && fromEnd < 799000 && i % 101 != 0) continue;
    ASSERT_NEAR(out[i], expected(i), 1.0) << i;
    checkedBeside += std::any_of(mix.begin() + i, mix.begin() + std::min(n, i + 201),
                                 [](int32_t v) { return v > 32767 || v < -32768; });
  }
  EXPECT_GT(checkedBeside, 1000);
}

// --- Presets. ---

TEST(ScenePresets, PileUpCallersSpreadAsStatedAndEveryPresetRenders) {
  // Over many seeds the callers' figures keep their ranges and their shares.
  int callers = 0, flutter = 0;
  double lowest = 1e9, highest = -1e9;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const Scene scene = ScenePreset("dx-pileup-10", seed);
    ASSERT_EQ(scene.stations.size(), 11u);
    EXPECT_EQ(scene, ScenePreset("dx-pileup-10", seed));
    const double dx = scene.stations[0].speedLpm;
    for (size_t i = 1; i < scene.stations.size(); ++i) {
      const Station& st = scene.stations[i];
      ++callers;
      flutter += st.fading == "flutter";
      EXPECT_TRUE(st.pitchIsOffset);
      EXPECT_LE(std::abs(st.pitchHz), 300);
      EXPECT_GE(st.speedLpm, 0.5 * dx - 0.5);
      EXPECT_LE(st.speedLpm, dx);
      lowest = std::min(lowest, st.level.pathLossDb);
      highest = std::max(highest, st.level.pathLossDb);
    }
  }
  EXPECT_NEAR(static_cast<double>(flutter) / callers, 0.3, 0.08);
  EXPECT_GE(lowest, 0.0);
  EXPECT_LE(highest, 14.0);
  EXPECT_GT(highest - lowest, 13.0);
  EXPECT_NE(ScenePreset("dx-pileup-10", 1), ScenePreset("dx-pileup-10", 2));
  for (const std::string_view name : ScenePresetNames()) {
    Scene scene = ScenePreset(name, 3);
    scene.durationS = 8;
    SceneReceiver receiver;
    receiver.noise = 10;
    const SceneImage image = RenderScene(scene, receiver, {.figures = true});
    EXPECT_EQ(image.samples.size(), 8u * 44100) << name;
    for (const StationFigures& f : image.stations) EXPECT_TRUE(std::isfinite(f.snr500Db) || f.endS == 0) << name;
  }
  EXPECT_THROW(ScenePreset("pileup"), PelqorError);
}

TEST(SceneAandB, AnOpenedSetUpGivesBothTestsItsScene) {
  testing::StartedEngine s;
  pelqor::SetUp setUp;
  setUp.tests[0] = SettingsFromPanel(PanelValues{}, true);
  setUp.tests[1] = SettingsFromPanel(PanelValues{}, false);
  setUp.tests[0]->noise = setUp.tests[1]->noise = 12;
  setUp.tests[1]->receiverFilter = ReceiverFilter::Cw;
  setUp.tests[1]->cwWidthHz = 250;
  setUp.scene = Band(4, 6);
  s.engine.OpenSetUp(setUp);
  ASSERT_TRUE(s.engine.CurrentScene());
  EXPECT_EQ(*s.engine.CurrentScene(), *setUp.scene);
  const SceneReceiver a = SceneReceiverOf(s.engine, true), b = SceneReceiverOf(s.engine, false);
  EXPECT_FALSE(a.cwFilter);
  ASSERT_TRUE(b.cwFilter);
  EXPECT_EQ(a.noise, 12);
  const SceneImage heardA = RenderScene(*s.engine.CurrentScene(), a, {.keepMix = true});
  const SceneImage heardB = RenderScene(*s.engine.CurrentScene(), b, {.keepMix = true});
  EXPECT_EQ(heardA.mix, heardB.mix);
  EXPECT_NE(heardA.samples, heardB.samples);
  // A set-up without a scene takes it away.
  setUp.scene.reset();
  s.engine.OpenSetUp(setUp);
  EXPECT_FALSE(s.engine.CurrentScene());
}

// --- Scene files. ---

TEST(SceneFile, TheExampleReadsAsWritten) {
  const SceneSource source = ParseSceneSource(
      R"({"pelqor_scene": 1, "duration_s": 20, "stations": [{"text": "PARIS", "pitch_hz": 700, "wpm": 25,)"
      R"( "start_s": 0, "power_w": 100, "fading": "ccir-moderate", "fist": {"jitter": 0.1}}]})");
  ASSERT_EQ(source.scene.stations.size(), 1u);
  const Station& st = source.scene.stations[0];
  EXPECT_EQ(source.scene.durationS, 20);
  EXPECT_EQ(st.text, "PARIS");
  EXPECT_EQ(st.pitchHz, 700);
  EXPECT_FALSE(st.pitchIsOffset);
  EXPECT_EQ(st.speedLpm, 125);
  EXPECT_EQ(st.level.powerW, 100);
  EXPECT_EQ(st.fading, "ccir-moderate");
  EXPECT_EQ(st.fist.jitter, 0.1);
  EXPECT_FALSE(source.setUp);
  // Written and read again, and inside a set-up.
  const Scene again = SceneFromJson(SceneJson(source.scene));
  EXPECT_EQ(again, source.scene);
  pelqor::SetUp setUp;
  setUp.tests[0] = SettingsFromPanel(PanelValues{}, true);
  Scene busy = Band(5, 30);
  busy.stations[1].pitchIsOffset = true;
  busy.stations[1].pitchHz = -250;
  busy.stations[2].fist = {0.1, 3.2, true, 0, 0.1, 40, 1.3};
  setUp.scene = busy;
  const SceneSource fromSetUp = ParseSceneSource(SetUpJson(setUp));
  ASSERT_TRUE(fromSetUp.setUp);
  EXPECT_EQ(fromSetUp.scene, busy);
}

std::string Stations(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += std::string(i ? "," : "") + R"({"text": "E"})";
  return list;
}

struct BadScene {
  const char* name;
  std::string text;
  const char* says;
};

class BadScenes : public ::testing::TestWithParam<BadScene> {};

TEST_P(BadScenes, OneClearMessage) {
  const BadScene& c = GetParam();
  try {
    const SceneSource source = ParseSceneSource(c.text);
    CheckScene(source.scene);
    FAIL() << "accepted";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
  }
}

std::string Deep(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Refused, BadScenes,
    ::testing::Values(
        BadScene{"NoStations", R"({"pelqor_scene": 1, "stations": []})", "has no stations"},
        BadScene{"TenThousand", R"({"pelqor_scene": 1, "stations": [)" + Stations(10000) + "]}",
                 "10000 stations, more than 200"},
        BadScene{"StartBeyondEnd",
                 R"({"pelqor_scene": 1, "duration_s": 10, "stations": [{"text": "E", "start_s": 12}]})",
                 "station 1 starts at 12 s, at or after the scene's end (10 s)"},
        BadScene{"PitchBeyondNyquist", R"({"pelqor_scene": 1, "stations": [{"text": "E", "pitch_hz": 22051}]})",
                 "\"pitch_hz\" must be a whole number from 1 to 22050 Hz, not 22051"},
        BadScene{"NegativeJitter", R"({"pelqor_scene": 1, "stations": [{"text": "E", "fist": {"jitter": -0.1}}]})",
                 "fist \"jitter\" must be a number from 0 to 0.5 share of a dot, not -0.1"},
        BadScene{"ShareOfFive", R"({"pelqor_scene": 1, "stations": [{"text": "E", "fist": {"drift": 5}}]})",
                 "\"drift\" must be a number from 0 to 0.3"},
        BadScene{"Nested", Deep(100000), "nested deeper than 8 levels"},
        BadScene{"TwoPitches", R"({"pelqor_scene": 1, "stations": [{"text": "E", "pitch_hz": 700, "offset_hz": 50}]})",
                 "cannot both be given"},
        BadScene{"UnknownKey", R"({"pelqor_scene": 1, "stations": [{"text": "E", "pich_hz": 700}]})", "\"pich_hz\""},
        BadScene{"NothingToSend", R"({"pelqor_scene": 1, "stations": [{"pitch_hz": 700}]})", "nothing to send"},
        BadScene{"FarnsworthFaster",
                 R"({"pelqor_scene": 1, "stations": [{"text": "E", "wpm": 20, "fist": {"farnsworth_wpm": 25}}]})",
                 "must be slower than its own speed"},
        BadScene{"TooLoud", R"({"pelqor_scene": 1, "stations": [{"text": "E", "power_w": 2000000}]})",
                 "more than one station's keying holds"},
        BadScene{"Dbm", R"({"pelqor_scene": 1, "stations": [{"text": "E", "level_dbm": -73}]})", "radio units"},
        BadScene{"Newer", R"({"pelqor_scene": 2, "stations": [{"text": "E"}]})", "newer than this Pelqor reads"}),
    [](const auto& info) { return info.param.name; });

TEST(SceneFile, AHundredMegabytesAreNotRead) {
  const std::filesystem::path path = std::filesystem::current_path() / "pelqor_scene_100mb.json";
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"pelqor_scene": 1, "stations": [{"text": ")";
  }
  std::filesystem::resize_file(path, 100u << 20);  // sparse: no disk taken
  try {
    ReadSceneFile(path.string());
    ADD_FAILURE() << "read";
  } catch (const SetUpError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 13 MiB"), std::string::npos) << e.what();
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace pelqor
