// A copy test's trial as rendered: the measured SNR follows the wanted station's power dB for dB,
// lands where the procedure asked, and the image is the renderer's own for the same settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "copytrial/trial_render.h"
#include "core/errors.h"
#include "setup/setup_file.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor::copytest {
namespace {

namespace fs = std::filesystem;

struct SetUpCase {
  const char* name;
  void (*change)(RunSettings&);
};
void PrintTo(const SetUpCase& c, std::ostream* out) { *out << c.name; }

RunSettings Base(bool testA = true) {
  RunSettings s = SettingsFromPanel(PanelValues{}, testA);
  s.noise = 20;
  return s;
}

const SetUpCase kSetUps[] = {{"low-pass, noise 20", [](RunSettings&) {}},
                             {"test B, CW filter 250 Hz with AGC, noise 40",
                              [](RunSettings& s) {
                                s.testA = false;
                                s.noise = 40;
                                s.receiverFilter = ReceiverFilter::Cw;
                                s.cwWidthHz = 250;
                                s.agc = AgcMode::Fast;
                              }},
                             {"QRM and QRN, noise 10, soft keying at 90 lpm",
                              [](RunSettings& s) {
                                s.noise = 10;
                                s.qrm = true;
                                s.qrmPitch = "760";
                                s.qrn = 10;
                                s.keying = 2;
                                s.rampLength = 700;
                                s.speed = "90";
                              }},
                             {"fast QSB and flutter on the interferer, 5 W at 3 dB", [](RunSettings& s) {
                                s.noise = 30;
                                s.power = "5";
                                s.gain = "3";
                                s.fading = "qsb-fast";
                                s.qrm = true;
                                s.qrmFading = "flutter";
                              }}};

class TrialRender : public testing::TestWithParam<SetUpCase> {
 protected:
  RunSettings setup = [] {
    RunSettings s = Base();
    GetParam().change(s);
    return s;
  }();
};

// With the same seeds only the wanted station's power moves: the SNR measured moves with it, as far
// down as the tone's whole-number amplitude (and the faded samples' rounding to 16 bits) allow.
TEST_P(TrialRender, MeasuredSnrMovesDbForDbWithThePower) {
  const TrialRenderer renderer(setup);
  const TrialSeeds seeds = SeedsOfTrial(77, 3);
  const TrialImage at0 = renderer.RenderMoved("QRKTZ", 0, seeds);
  for (double offset : {-30.0, -24.0, -12.0, -5.0, 7.0, 20.0}) {
    const TrialImage moved = renderer.RenderMoved("QRKTZ", offset, seeds);
    // The amplitude is a whole number of sample units: the offset kept is within its rounding.
    EXPECT_NEAR(moved.offsetDb, offset, 20 * std::log10(1 + 0.5 / moved.amplitude)) << offset;
    EXPECT_NEAR(moved.snrDb - at0.snrDb, moved.offsetDb - at0.offsetDb, moved.amplitude >= 20 ? 0.05 : 1.0) << offset;
  }
}

// Asked for an SNR, a trial of any seed is measured near it: within what the noise density's
// measurement of one short image and the amplitude's rounding allow. A fading station's level over
// one group strays far (10 dB and more) and differently in every trial, each fading of its own.
TEST_P(TrialRender, LandsNearTheSnrAskedFor) {
  const TrialRenderer renderer(setup);
  const bool fades = setup.fading != "none";
  double lowest = INFINITY, highest = -INFINITY;
  for (int trial = 1; trial <= 6; ++trial) {
    const TrialImage image = renderer.Render("DL1AB", -6, SeedsOfTrial(5, trial));
    EXPECT_NEAR(image.snrDb, -6, fades ? 20.0 : 0.5) << "trial " << trial;
    lowest = std::min(lowest, image.snrDb);
    highest = std::max(highest, image.snrDb);
  }
  if (fades) {
    EXPECT_GT(highest - lowest, 3.0);
  }
}

// The trial is the renderer's run of the set-up with the group as its text and the gain moved.
TEST_P(TrialRender, IsTheRenderersImageOfTheSameSettings) {
  const TrialRenderer renderer(setup);
  const TrialSeeds seeds = SeedsOfTrial(1234, 17);
  const TrialImage image = renderer.RenderMoved("W1ABC", -9, seeds);
  EXPECT_EQ(renderer.RenderMoved("W1ABC", -9, seeds).wav, image.wav);
  EXPECT_NE(renderer.RenderMoved("W1ABC", -9, SeedsOfTrial(1234, 18)).wav, image.wav);

  RunSettings same = setup;
  same.text = "W1ABC";
  same.noiseSeed = seeds.noise;
  same.fadingSeed = seeds.fading;
  const double own = std::pow(10.0, std::stod(setup.gain) / 20.0) * std::sqrt(1000.0 * std::stod(setup.power));
  // The gain that keys the amplitude the trial keyed.
  char gain[32];
  std::snprintf(gain, sizeof gain, "%.6f",
                std::stod(setup.gain) + 20.0 * std::log10(static_cast<double>(image.amplitude) / own));
  same.gain = gain;
  pelqor::SetUp file;
  file.selectedA = same.testA;
  file.tests[same.testA ? 0 : 1] = same;
  const fs::path dir = fs::temp_directory_path() / ("pelqor-trial-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "setup.json") << SetUpJson(file);
  const std::string command = "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " --setup " +
                              (dir / "setup.json").string() + " -o " + (dir / "run.wav").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "run.wav", std::ios::binary);
  const std::vector<uint8_t> rendered{std::istreambuf_iterator<char>(in), {}};
  fs::remove_all(dir);
  EXPECT_EQ(rendered, image.wav);
}

INSTANTIATE_TEST_SUITE_P(SetUps, TrialRender, testing::ValuesIn(kSetUps));

TEST(TrialRender, TheAmplitudeNeitherVanishesNorWraps) {
  RunSettings quiet = Base();
  quiet.noise = 1;
  const TrialRenderer renderer(quiet);
  const TrialImage faint = renderer.Render("EEE", -60, SeedsOfTrial(1, 1));
  EXPECT_EQ(faint.amplitude, 1);
  EXPECT_TRUE(std::isfinite(faint.snrDb));
  EXPECT_GT(faint.snrDb, -60);  // as faint as a whole sample unit allows, and measured so
  const TrialImage loud = renderer.Render("EEE", 150, SeedsOfTrial(1, 1));
  EXPECT_LE(loud.amplitude, 32767);
  EXPECT_GT(loud.amplitude, 32000);
}

// A set-up louder than a 16-bit image holds (a megawatt, or far beyond) is calibrated at the tone a
// trial can key, and its trials land where they are asked, as any set-up's do.
TEST(TrialRender, ASetUpLouderThanAnImageLandsNearTheSnrAskedFor) {
  for (const char* power : {"1e9", "1e300"}) {
    RunSettings loud = Base();
    loud.power = power;
    const TrialRenderer renderer(loud);
    for (double snr : {-6.0, 6.0}) {
      const TrialImage image = renderer.Render("DL1AB", snr, SeedsOfTrial(5, 1));
      EXPECT_NEAR(image.snrDb, snr, 0.5) << power;
    }
  }
}

TEST(TrialRender, RefusesASetUpWithoutNoiseOrSignal) {
  RunSettings silent = Base();
  silent.noise = 0;
  EXPECT_THROW(TrialRenderer{silent}, TrialSetUpError);
  RunSettings noPower = Base();
  noPower.power = "0";
  EXPECT_THROW(TrialRenderer{noPower}, TrialSetUpError);
  RunSettings badText = Base();
  badText.power = "lots";
  EXPECT_THROW(TrialRenderer{badText}, PelqorError);
}

TEST(TrialRender, EveryTrialHasSeedsOfItsOwn) {
  const TrialSeeds first = SeedsOfTrial(9, 1);
  EXPECT_NE(first.noise, SeedsOfTrial(9, 2).noise);
  EXPECT_NE(first.noise, SeedsOfTrial(10, 1).noise);
  EXPECT_NE(first.fading, SeedsOfTrial(9, 2).fading);
  EXPECT_EQ(first.noise, SeedsOfTrial(9, 1).noise);
}

// In a scene, A and B hear the same stations with the same seeds: with the same receiver their
// trials are the same bytes; with another they differ. The trial is pelqor-render's image of the
// scene with the wanted station sending the group once at the level moved, the other stations as
// they were (their seeds fixed), for as long as the group and a second more.
TEST(SceneTrial, IsTheSceneAsTheRendererHearsItWithTheWantedStationMoved) {
  const Scene preset = ScenePreset("weak-beside-strong", 3);
  const SceneTrialSettings scene{preset, SceneCopy::kWanted};
  RunSettings b = Base(false);
  b.receiverFilter = ReceiverFilter::Cw;
  b.cwWidthHz = 250;
  RunSettings bAsA = b;
  bAsA.testA = true;
  const TrialSeeds seeds = SeedsOfTrial(99, 4);
  const TrialImage image = TrialRenderer(b, scene).RenderMoved("W1ABC", -7, seeds);
  EXPECT_EQ(TrialRenderer(bAsA, scene).RenderMoved("W1ABC", -7, seeds).wav, image.wav);
  EXPECT_NE(TrialRenderer(Base(), scene).RenderMoved("W1ABC", -7, seeds).wav, image.wav);
  EXPECT_NE(TrialRenderer(b, scene).RenderMoved("W1ABC", -7, SeedsOfTrial(99, 5)).wav, image.wav);

  // "W1ABC" is 63 dots at 25 WPM (2,117 samples each): 3.02 s, then a second.
  const double seconds = static_cast<double>(image.wav.size() - 44) / 2 / 44100;
  EXPECT_GE(seconds, 4.0);
  EXPECT_LE(seconds, 4.3);
  Scene expected = preset;
  expected.durationS = seconds;
  for (size_t i = 0; i < expected.stations.size(); ++i) expected.stations[i].seed = StationSeed(preset, i);
  expected.stations[0].text = "W1ABC";
  expected.stations[0].repeatS = 0;
  expected.stations[0].level.gainDb -= 7;
  std::erase_if(expected.stations, [&](const Station& s) { return s.startS >= seconds; });
  RunSettings same = b;
  same.noiseSeed = seeds.noise;
  pelqor::SetUp file;
  file.selectedA = false;
  file.tests[1] = same;
  file.scene = expected;
  const fs::path dir = fs::temp_directory_path() / ("pelqor-scene-trial-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "setup.json") << SetUpJson(file);
  const std::string command = "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " --scene " +
                              (dir / "setup.json").string() + " -o " + (dir / "run.wav").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(dir / "run.wav", std::ios::binary);
  const std::vector<uint8_t> rendered{std::istreambuf_iterator<char>(in), {}};
  fs::remove_all(dir);
  EXPECT_EQ(rendered, image.wav);
}

// The wanted station's SNR as the scene's report gives it follows the level moved, lands near what
// was asked for (a steady station), and a caller's level cannot pass what one station may key.
TEST(SceneTrial, LandsNearTheSnrAskedFor) {
  const SceneTrialSettings scene{ScenePreset("weak-beside-strong", 3), SceneCopy::kWanted};
  RunSettings narrow = Base(false);
  kSetUps[1].change(narrow);  // a CW filter of 250 Hz with AGC
  for (const RunSettings& setup : {Base(), narrow}) {
    const TrialRenderer renderer(setup, scene);
    for (double snr : {-12.0, -3.0, 6.0}) {
      const TrialImage image = renderer.Render("DL1AB", snr, SeedsOfTrial(5, 2));
      EXPECT_NEAR(image.snrDb, snr, 0.5) << snr;
    }
    const TrialImage at0 = renderer.RenderMoved("DL1AB", 0, SeedsOfTrial(5, 2));
    const TrialImage up = renderer.RenderMoved("DL1AB", 10, SeedsOfTrial(5, 2));
    // The amplitude is a whole number of sample units (32 for this station, 100 moved up).
    EXPECT_NEAR(up.offsetDb, 10, 20 * std::log10(1 + 0.5 / up.amplitude));
    EXPECT_NEAR(up.snrDb - at0.snrDb, up.offsetDb - at0.offsetDb, 0.05);
    EXPECT_LE(renderer.RenderMoved("DL1AB", 200, SeedsOfTrial(5, 2)).amplitude, 32766);
    EXPECT_GE(renderer.RenderMoved("DL1AB", -200, SeedsOfTrial(5, 2)).amplitude, 1);
  }
}

// Copying a pile-up's callers: each caller sends its own call of the trial, once, and the stations
// that are not copied keep their seeds, whichever stations the trial's end leaves out.
TEST(SceneTrial, GivesEachCallerACallOfItsOwnAndKeepsTheOthersSeeds) {
  Scene pileUp = ScenePreset("dx-pileup-10", 8);
  Station late = pileUp.stations[0];
  late.startS = 50;  // after any trial's end
  pileUp.stations.insert(pileUp.stations.begin() + 1, late);
  const SceneTrialSettings scene{pileUp, SceneCopy::kCalls};
  const std::vector<size_t> callers = CopiedStations(pileUp, SceneCopy::kCalls);
  ASSERT_EQ(callers.size(), 10u);
  std::string sent;
  for (size_t k = 0; k < callers.size(); ++k) sent += (k ? " QA" : "QA") + std::to_string(k) + "X";
  const TrialSceneOf trial = TrialScene(scene, sent, -3, false, 700);
  ASSERT_EQ(trial.scene.stations.size(), pileUp.stations.size() - 1);
  ASSERT_EQ(trial.copied.size(), 10u);
  for (size_t k = 0; k < trial.copied.size(); ++k) {
    const Station& s = trial.scene.stations[trial.copied[k]];
    EXPECT_EQ(s.text, "QA" + std::to_string(k) + "X");
    EXPECT_EQ(s.repeatS, 0);
    EXPECT_DOUBLE_EQ(s.level.gainDb, pileUp.stations[callers[k]].level.gainDb - 3);
    EXPECT_EQ(*s.seed, StationSeed(pileUp, callers[k]));
  }
  EXPECT_EQ(trial.scene.stations[0].text, pileUp.stations[0].text);
  EXPECT_EQ(*trial.scene.stations[0].seed, StationSeed(pileUp, 0));
  EXPECT_LT(trial.scene.durationS, 20);
  EXPECT_THROW(TrialRenderer(Base(), SceneTrialSettings{ScenePreset("quiet-band", 1), SceneCopy::kCalls}),
               TrialSetUpError);
}

}  // namespace
}  // namespace pelqor::copytest
