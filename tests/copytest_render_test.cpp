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

}  // namespace
}  // namespace pelqor::copytest
