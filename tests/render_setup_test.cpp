// pelqor-render --setup: a report renders again as the run it reports, byte for byte, and a set-up
// file that cannot be used leaves nothing behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "synth/setup_file.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class RenderSetUp : public ::testing::TestWithParam<const char*> {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pelqor-render-setup-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // The exit status; the standard error in errors.
  int Render(const std::string& arguments) {
    const std::string command =
        "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " " + arguments + " 2>" + (dir / "stderr.txt").string();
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
                      "--test B --seed 4294967295 --fading qsb-fast --no-filter --chirp --keying chirp --noise 5"));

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
  s.engine.Channels[1] = {FindPropagationPreset("ccir-poor"), FindPropagationPreset("qsb-fast")};
  s.engine.FadingSeed = 99;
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

}  // namespace
}  // namespace pelqor
