// pelqor-render --setup: a report renders again as the run it reports, byte for byte, and a set-up
// file that cannot be used leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine_fixture.h"

#ifdef PELQOR_HAVE_EBUR128
#include <ebur128.h>
#endif
#include "setup/setup_file.h"
#include "synth/configured_run.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class RenderSetUp : public ::testing::TestWithParam<const char*> {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pelqor-render-setup-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // The exit status; the standard error in errors. `before` goes in front of the program ("timeout 9 ").
  int Render(const std::string& arguments, const std::string& before = "") {
    const std::string command = "LC_ALL=C.UTF-8 " + before + std::string(PELQOR_RENDER_EXE) + " " + arguments + " 2>" +
                                (dir / "stderr.txt").string();
    const int status = std::system(command.c_str());
    errors = Text(dir / "stderr.txt");
    return WEXITSTATUS(status);
  }
  static std::string Text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  std::string errors;
};

// Rendering a run's report gives that run's bytes, and the same settings again.
TEST_P(RenderSetUp, AReportRendersTheSameBytes) {
  ASSERT_EQ(Render(std::string(GetParam()) + " -o " + Path("run.wav") + " --report " + Path("run.json")), 0) << errors;
  ASSERT_EQ(Render("--setup " + Path("run.json") + " -o " + Path("again.wav") + " --report " + Path("again.json")), 0)
      << errors;
  const std::string image = Text(dir / "run.wav");
  ASSERT_GT(image.size(), 44u);
  EXPECT_EQ(Text(dir / "again.wav"), image);
  EXPECT_EQ(json::parse(Text(dir / "again.json"))["settings"], json::parse(Text(dir / "run.json"))["settings"]);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RenderSetUp,
    ::testing::Values("", "--keying normal",
                      "--test B --keying soft --speed 90 --text 'Åsa 73' --qrm --qrm-pitch 610 --noise 20 --qrn 10 "
                      "--bandwidth 33 --af-gain 25 --power 5 --gain=3",
                      "--fading ccir-poor --qrm --qrm-fading flutter --seed 123456789 --noise 30 --qrn 20",
                      "--test B --seed 4294967295 --fading qsb-fast --no-filter --chirp --keying chirp --noise 5",
                      "--test B --cw-filter 250 --cw-shape soft --agc fast --noise 30 --qrn 20 --qrm --af-gain 0",
                      "--cw-filter 120 --cw-centre 900 --agc slow --pitch 880 --noise 10 --fading qsb-fast --seed 5",
                      "--agc fast --noise-blanker 9:0.25 --qrn 70 --noise 40 --qrm --bandwidth 20",
                      "--test B --binaural --cw-filter 400 --noise-blanker 15 --qrn 30 --fading ccir-good"));

// The CW filter in the low-pass's place: another image, the same one every time, and only from
// the test it was given for (test A's image untouched by a choice for B is checked in the engine).
TEST_F(RenderSetUp, TheCwFilterGivesItsOwnImageEveryTime) {
  ASSERT_EQ(Render("--noise 20 -o " + Path("lp.wav")), 0) << errors;
  ASSERT_EQ(Render("--noise 20 --cw-filter 250 -o " + Path("cw.wav")), 0) << errors;
  ASSERT_EQ(Render("--noise 20 --cw-filter 250 -o " + Path("cw2.wav")), 0) << errors;
  ASSERT_EQ(Render("--noise 20 --cw-filter 250 --cw-shape soft -o " + Path("soft.wav")), 0) << errors;
  const std::string lowPass = Text(dir / "lp.wav"), cw = Text(dir / "cw.wav");
  ASSERT_EQ(cw.size(), lowPass.size());
  EXPECT_NE(cw, lowPass);
  EXPECT_EQ(Text(dir / "cw2.wav"), cw);
  EXPECT_NE(Text(dir / "soft.wav"), cw);
  // The header is the same: only the samples change.
  EXPECT_EQ(cw.substr(0, 44), lowPass.substr(0, 44));
}

// 1 MW takes the CW filter's output far past full scale; the fast AGC holds every sample below it,
// and without the AGC the store clips it. A wrapped sample would show as a jump no 700 Hz tone at
// that level makes from one sample to the next.
TEST_F(RenderSetUp, TheAgcAtOneMegawattWrapsNothing) {
  struct Loudest {
    int peak = 0, jump = 0;
  };
  const auto measure = [this](const std::string& options) {
    Loudest l;
    EXPECT_EQ(Render("--power 1e6 --noise 10 --cw-filter 500 " + options + " -o " + Path("loud.wav")), 0) << errors;
    const std::string image = Text(dir / "loud.wav");
    int previous = 0;
    for (size_t i = 46; i + 1 < image.size(); i += 2) {  // from position 23, past the header's word
      const int v = static_cast<int16_t>(static_cast<uint8_t>(image[i]) | (static_cast<uint8_t>(image[i + 1]) << 8));
      l.peak = std::max(l.peak, std::abs(v));
      if (i > 46) l.jump = std::max(l.jump, std::abs(v - previous));
      previous = v;
    }
    return l;
  };
  const Loudest agc = measure("--agc fast");
  EXPECT_LT(agc.peak, 32767);
  EXPECT_GT(agc.peak, 8000);                // the AGC's level at AF gain 10: about 9,500
  EXPECT_LT(agc.jump, 2 * 0.1 * agc.peak);  // a 700 Hz tone moves at most 0.1 of its peak a sample
  const Loudest clipped = measure("--agc off");
  EXPECT_GE(clipped.peak, 32767);            // beyond full scale, held there
  EXPECT_LT(clipped.jump, 2 * 0.2 * 32767);  // the tone's own steps, however far past full scale
}

// The sound of a written image: its samples from position 23 on.
std::vector<int16_t> Sound(const std::string& image) {
  std::vector<int16_t> x;
  for (size_t i = 46; i + 1 < image.size(); i += 2)
    x.push_back(static_cast<int16_t>(static_cast<uint8_t>(image[i]) | (static_cast<uint8_t>(image[i + 1]) << 8)));
  return x;
}

// --loudness writes the image scaled to the loudness asked for (libebur128 reads it, where the
// host has it), or as far as full scale allows, and the report says what was done.
TEST_F(RenderSetUp, LoudnessScalesTheImageNeverPastFullScale) {
  struct Case {
    const char* options;
    double target;
    bool limited;
  };
  for (const Case c : {Case{"--noise 20", -30.0, false}, Case{"--noise 5 --cw-filter 250 --agc slow", -16.0, false},
                       Case{"--noise 10 --qrn 100", -6.0, true}}) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(Render(std::string(c.options) + " -o " + Path("plain.wav")), 0) << errors;
    ASSERT_EQ(Render(std::string(c.options) + " --loudness " + std::to_string(c.target) + " -o " + Path("loud.wav") +
                     " --report " + Path("loud.json")),
              0)
        << errors;
    const std::string plain = Text(dir / "plain.wav"), loud = Text(dir / "loud.wav");
    const json report = json::parse(Text(dir / "loud.json"))["loudness"];
    ASSERT_EQ(loud.size(), plain.size());
    EXPECT_EQ(loud.substr(0, 46), plain.substr(0, 46));  // the header and its first data word
    // Every sample the plain image's times the gain reported, rounded half to even.
    const double gain = report["gain"];
    const std::vector<int16_t> x = Sound(plain), y = Sound(loud);
    size_t differing = 0;
    int peak = 0;
    for (size_t i = 0; i < x.size(); ++i) {
      differing += y[i] != static_cast<int16_t>(std::nearbyint(x[i] * gain));
      peak = std::max(peak, std::abs(int{y[i]}));
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_LE(peak, 32767);
    EXPECT_EQ(report["limited_by_peak"], c.limited);
    EXPECT_EQ(report["target_lufs"], c.target);
    EXPECT_NEAR(report["gain_db"].get<double>(), 20 * std::log10(gain), 1e-9);
#ifdef PELQOR_HAVE_EBUR128
    ebur128_state* state = ebur128_init(1, 44100, EBUR128_MODE_I);
    ebur128_add_frames_short(state, y.data(), y.size());
    double lufs = 0;
    ebur128_loudness_global(state, &lufs);
    ebur128_destroy(&state);
    EXPECT_NEAR(report["reached_lufs"].get<double>(), lufs, 0.01);
#else
    const double lufs = report["reached_lufs"];
#endif
    std::printf("  %s --loudness %.0f: %.2f LUFS as rendered, gain %+.2f dB, reached %.2f LUFS, peak %d\n", c.options,
                c.target, report["measured_lufs"].get<double>(), report["gain_db"].get<double>(), lufs, peak);
    if (c.limited) {
      EXPECT_EQ(peak, 32767);
      EXPECT_LT(lufs, c.target - 0.1);
    } else {
      EXPECT_NEAR(lufs, c.target, 0.05);
    }
  }
  // Bad input: its one line, exit 1, nothing written.
  for (const char* bad : {"abc", "-71", "1", "nan", "-23,5"}) {
    EXPECT_EQ(Render(std::string("--loudness ") + bad + " -o " + Path("bad.wav") + " --report " + Path("bad.json")), 1);
    EXPECT_EQ(errors, "pelqor-render: --loudness takes a loudness from -70 to 0 LUFS, not '" + std::string(bad) +
                          "'\nTry 'pelqor-render --help'.\n");
    EXPECT_FALSE(fs::exists(dir / "bad.wav"));
    EXPECT_FALSE(fs::exists(dir / "bad.json"));
  }
  // Without --loudness the report has no such key.
  ASSERT_EQ(Render("--noise 20 -o " + Path("plain.wav") + " --report " + Path("plain.json")), 0) << errors;
  EXPECT_FALSE(json::parse(Text(dir / "plain.json")).contains("loudness"));
}

// The fading seed in the report is what the fading is drawn from: another seed, another image.
TEST_F(RenderSetUp, TheReportsFadingSeedIsTheFadingsSeed) {
  ASSERT_EQ(Render("--fading flutter --seed 77 -o " + Path("run.wav") + " --report " + Path("run.json")), 0) << errors;
  json report = json::parse(Text(dir / "run.json"));
  EXPECT_EQ(report["settings"]["fading_seed"], 77);
  EXPECT_EQ(report["settings"]["noise_seed"], 77);
  report["settings"]["fading_seed"] = 78;
  std::ofstream(dir / "other.json") << report.dump();
  ASSERT_EQ(Render("--setup " + Path("other.json") + " -o " + Path("other.wav")), 0) << errors;
  EXPECT_NE(Text(dir / "other.wav"), Text(dir / "run.wav"));
}

// The window's record of its first run, saved as a set-up, renders as that run: the noise from
// wherever the window's generator had got to, the fading from the window's seed.
TEST_F(RenderSetUp, TheWindowsFirstRunRendersTheSameBytes) {
  testing::StartedEngine s;
  s.engine.Button3Click();  // a random text: the generator moves on
  s.engine.SelectTest(false);
  s.values.keying1 = 2;
  s.engine.keying1Change();
  s.values.QRMbox = true;
  s.values.Noise1 = 35;
  s.values.QRN1 = 15;
  s.engine.SetPropagation(1, {FindPropagationPreset("ccir-poor"), FindPropagationPreset("qsb-fast")});
  s.engine.SetFadingSeed(99);
  ASSERT_EQ(s.Run(), "");
  pelqor::SetUp setUp;
  setUp.selectedA = false;
  setUp.tests[1] = s.engine.LastRun(false)->settings;
  ASSERT_NE(setUp.tests[1]->noiseSeed, 0u);
  std::ofstream(dir / "window.json") << SetUpJson(setUp);
  ASSERT_EQ(Render("--setup " + Path("window.json") + " -o " + Path("window.wav")), 0) << errors;
  const auto image = DeclaredImage(s.engine.SoundB);
  EXPECT_EQ(Text(dir / "window.wav"), std::string(image.begin(), image.end()));
}

// A set-up of both tests renders its selected test, or the one --test names.
TEST_F(RenderSetUp, RendersTheSelectedTestOrTheOneNamed) {
  ASSERT_EQ(Render("--power 5 --noise 10 -o " + Path("a.wav") + " --report " + Path("a.json")), 0) << errors;
  ASSERT_EQ(Render("--test B --power 400 --noise 10 -o " + Path("b.wav") + " --report " + Path("b.json")), 0) << errors;
  const json setUp = {
      {"pelqor_setup", 1},
      {"test", "B"},
      {"tests",
       {{"A", json::parse(Text(dir / "a.json"))["settings"]}, {"B", json::parse(Text(dir / "b.json"))["settings"]}}}};
  std::ofstream(dir / "both.json") << setUp.dump(2);
  ASSERT_EQ(Render("--setup " + Path("both.json") + " -o " + Path("selected.wav")), 0) << errors;
  ASSERT_EQ(Render("--setup=" + Path("both.json") + " --test A -o " + Path("named.wav")), 0) << errors;
  EXPECT_EQ(Text(dir / "selected.wav"), Text(dir / "b.wav"));
  EXPECT_EQ(Text(dir / "named.wav"), Text(dir / "a.wav"));
  // A report holds one test.
  EXPECT_EQ(Render("--setup " + Path("a.json") + " --test B -o " + Path("none.wav")), 1);
  EXPECT_EQ(errors, "pelqor-render: cannot render test B: '" + Path("a.json") + "' holds no settings for it.\n");
  EXPECT_FALSE(fs::exists(dir / "none.wav"));
}

TEST_F(RenderSetUp, AControlBesideASetUpIsRefused) {
  std::ofstream(dir / "x.json") << "{}";
  EXPECT_EQ(Render("--setup " + Path("x.json") + " --noise 3 -o " + Path("x.wav")), 1);
  EXPECT_EQ(errors,
            "pelqor-render: --noise cannot be given with --setup, which sets every control: edit the set-up instead\n"
            "Try 'pelqor-render --help'.\n");
}

// A file that is no set-up: one line that says why, and no image or report.
TEST_F(RenderSetUp, AFileThatIsNoSetUpGetsOneLineAndWritesNothing) {
  std::ofstream(dir / "new.json") << R"({"pelqor_setup": 9, "test": "A", "tests": {}})";
  std::ofstream(dir / "cut.json") << R"({"pelqor_setup": 1, "test": "A", "tests": {"A": {"power": "1)";
  const std::pair<const char*, const char*> cases[] = {
      {"new.json", "it is a set-up of version 9, newer than this Pelqor reads (version 1)."},
      {"cut.json", "it ends before its JSON is complete."},
      {"missing.json", "it cannot be opened."},
  };
  for (const auto& [file, why] : cases) {
    EXPECT_EQ(Render("--setup " + Path(file) + " -o " + Path("x.wav") + " --report " + Path("x.json")), 1);
    EXPECT_EQ(errors, "pelqor-render: cannot use '" + Path(file) + "' as a set-up: " + why + "\n");
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
    EXPECT_FALSE(fs::exists(dir / "x.json"));
  }
}

// A report of a set-up whose texts are at their limit, in the bytes a file writes longest, adds
// its figures and opens again as a set-up, rendering the same bytes.
TEST_F(RenderSetUp, AReportOfTheLargestTextsOpensAgain) {
  RunSettings settings = SettingsFromPanel(PanelValues{}, true);
  settings.noise = 10;
  settings.text = std::string(kSetUpMaxTextBytes - (TextBytes(settings) - settings.text.size()), '\x01');
  pelqor::SetUp setUp;
  setUp.tests[0] = settings;
  std::ofstream(dir / "largest.json") << SetUpJson(setUp);
  ASSERT_EQ(Render("--setup " + Path("largest.json") + " -o " + Path("a.wav") + " --report " + Path("a.json")), 0)
      << errors;
  EXPECT_GT(fs::file_size(dir / "a.json"), 6u << 20);
  ASSERT_EQ(Render("--setup " + Path("a.json") + " -o " + Path("again.wav")), 0) << errors;
  EXPECT_EQ(Text(dir / "again.wav"), Text(dir / "a.wav"));
}

// A named pipe or a folder as the set-up is refused at once: the renderer neither waits in the
// pipe's open for a writer nor reads it. `timeout` ends a renderer that waits, so that the test
// fails rather than hangs.
TEST_F(RenderSetUp, ANamedPipeOrAFolderIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(Path("pipe.json").c_str(), 0600), 0);
  fs::create_directories(dir / "folder.json");
  const std::pair<const char*, const char*> cases[] = {
      {"pipe.json", "it is a named pipe, not a file."},
      {"folder.json", "it is a folder, not a file."},
  };
  for (const auto& [file, why] : cases) {
    EXPECT_EQ(Render("--setup " + Path(file) + " -o " + Path("x.wav"), "timeout --kill-after=5 120 "), 1) << file;
    EXPECT_EQ(errors, "pelqor-render: cannot use '" + Path(file) + "' as a set-up: " + why + "\n");
    EXPECT_FALSE(fs::exists(dir / "x.wav"));
  }
}

}  // namespace
}  // namespace pelqor

namespace pelqor {
namespace {

// A run set up from a test's settings is the run those settings describe: every setting it records
// is the one it was given, for either test, with the receiver and propagation the settings name.
TEST(ConfiguredRun, RecordsTheSettingsItWasSetUpFrom) {
  struct Case {
    bool testA;
    ReceiverChoice receiver;
    const char *fading, *qrmFading;
  };
  const Case cases[] = {
      {true, {}, "none", "none"},
      {false, {.cwFilter = true, .centreHz = 650, .widthHz = 300, .agc = AgcMode::Fast}, "qsb-fast", "flutter"},
      {true,
       {.cwFilter = true, .widthHz = 250, .shape = CwFilterShape::Soft, .agc = AgcMode::Slow},
       "none",
       "ccir-poor"},
  };
  for (const Case& c : cases) {
    PanelValues panel;
    panel.Edit3 = "TEST";
    panel.QRMbox = true;
    panel.QRMpitch = "760";
    panel.Noise1 = 20;
    panel.QRN1 = 10;
    panel.BandwidthBar = 40;
    RunSettings given = SettingsFromPanel(panel, c.testA);
    PutReceiver(given, c.receiver);
    given.fading = c.fading;
    given.qrmFading = c.qrmFading;
    given.noiseSeed = 4321;
    given.fadingSeed = 99;

    StoredPanel stored;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine engine(stored, indicators, sound);
    ConfigureRun(engine, stored, RunSetUpOf(given));
    engine.RunButton1Click();
    ASSERT_TRUE(engine.LastRun(c.testA)) << c.testA;
    const RunSettings& made = engine.LastRun(c.testA)->settings;
    for (const SettingDescription& setting : SettingSchema()) {
      if (setting.kind == SettingKind::Derived) continue;
      EXPECT_EQ(setting.get(made), setting.get(given)) << setting.key << " of test " << (c.testA ? "A" : "B");
    }
  }
}

}  // namespace
}  // namespace pelqor
