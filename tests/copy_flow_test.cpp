// The copy test's flow as every window runs it, without a toolkit: the seed as typed, the next
// trial playing before the files are written, and a window without sound.
#include "present/copy_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "copytest/scoring.h"
#include "synth/scene_run.h"

namespace pelqor::present {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The folders in `dir`, in order of their names.
std::vector<fs::path> Folders(const fs::path& dir) {
  std::vector<fs::path> folders;
  std::error_code none;
  for (const auto& entry : fs::directory_iterator(dir, none))
    if (entry.is_directory()) folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

// A sound output that notes, for every sound it is handed, how many lines the test's trials.csv
// held then (0 before it is made).
struct HeardSound : SoundOutput, PlaybackControl {
  fs::path dir;
  std::vector<size_t> linesWhenPlayed;
  void Play(ImageBytes, ImageTag) override {
    const std::vector<fs::path> tests = Folders(dir);
    linesWhenPlayed.push_back(tests.empty() ? 0 : Lines(Text(tests.back() / "trials.csv")));
  }
  bool SoundAvailable() const override { return true; }
  SoundPlaying PlayingSound() const override { return {}; }
  int64_t ElapsedMicroseconds() const override { return 0; }
  void Stop() override {}
};

class CopyFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.StartUp();
    panel.values.Noise1 = 20;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir = fs::temp_directory_path() / ("pelqor-copy-flow-" + name);
    fs::remove_all(dir);
    sound.dir = dir;
  }
  void TearDown() override { fs::remove_all(dir); }
  CopyForm Form(std::string seed) const {
    CopyForm form;
    form.trialsPerSetup = 2;
    form.seed = std::move(seed);
    form.folder = dir.string();
    return form;
  }

  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound mainSound;
  Engine engine{panel, indicators, mainSound};
  fs::path dir;
  HeardSound sound;
};

struct SeedCase {
  const char* typed;
  const char* shown;  // null: refused with this program's words
};
class SeedAsTyped : public CopyFlowTest, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(SeedAsTyped, StartsWithItOrSaysWhyNot) {
  CopyFlow flow(&sound);
  const bool started = flow.Start(engine, Form(GetParam().typed));
  if (GetParam().shown) {
    ASSERT_TRUE(started) << flow.LastSaid();
    EXPECT_EQ(flow.SeedText(), GetParam().shown);
    EXPECT_EQ(flow.Session()->Settings().seed, std::stoull(GetParam().shown));
    ASSERT_TRUE(flow.Waiting());
  } else {
    EXPECT_FALSE(started);
    EXPECT_FALSE(flow.Session());
    EXPECT_EQ(flow.LastSaid(), "The seed must be a whole number from 0 to 18446744073709551615, not '" +
                                   std::string(GetParam().typed) + "'.");
    EXPECT_TRUE(flow.Controls().start);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeedAsTyped,
                         ::testing::Values(SeedCase{"31", "31"}, SeedCase{"0", "0"},
                                           SeedCase{"18446744073709551615", "18446744073709551615"},
                                           SeedCase{"18446744073709551616", nullptr}, SeedCase{"-1", nullptr},
                                           SeedCase{"12a", nullptr}, SeedCase{"0x10", nullptr},
                                           SeedCase{"1 2", nullptr}));

TEST_F(SeedAsTyped, AroundSpacesItIsTheSameSeed) {
  CopyFlow flow(&sound);
  ASSERT_TRUE(flow.Start(engine, Form("  8\t")));
  EXPECT_EQ(flow.SeedText(), "8");
}

// Each copy entered: the next trial is handed to the sound output before the files take the copy
// in, and the files have it once the copy is entered; the last copy ends the test.
TEST_F(CopyFlowTest, TheNextTrialPlaysBeforeTheFilesAreWritten) {
  CopyFlow flow(&sound);
  ASSERT_TRUE(flow.Start(engine, Form("5")));
  while (const copytest::PreparedTrial* trial = flow.Waiting()) {
    const int number = trial->number;
    flow.Submit(trial->sent);
    // The header and the trials before the one just entered; nothing before the first.
    if (flow.Waiting()) {
      EXPECT_EQ(sound.linesWhenPlayed.back(), number == 1 ? size_t{0} : static_cast<size_t>(number));
    }
    ASSERT_EQ(Folders(dir).size(), 1u);
    EXPECT_EQ(Lines(Text(Folders(dir)[0] / "trials.csv")), static_cast<size_t>(number + 1));
  }
  EXPECT_EQ(sound.linesWhenPlayed.size(), size_t{4});
  EXPECT_EQ(flow.TrialText(), "Finished: 4 trials.");
  EXPECT_EQ(flow.Plotted(), flow.Session());
  // Two trials of each are too few for a threshold; the folder is named last.
  EXPECT_EQ(flow.ResultText(),
            "A: too few trials for a threshold (2 of at least 3)\nB: too few trials for a threshold (2 of at least "
            "3)\nB is worth: too few trials (at least 3 of each set-up)\nSaved in " +
                Folders(dir)[0].string() + ".");
  EXPECT_TRUE(flow.LastSaid().starts_with("Finished: 4 trials. A: too few trials")) << flow.LastSaid();
}

// A test stopped before its first copy writes nothing; each later test gets a new folder of its
// own, and the earlier test's files stay as they were.
TEST_F(CopyFlowTest, EveryTestKeepsItsOwnFilesAndAStoppedOneWritesNothing) {
  CopyFlow flow(&sound);
  ASSERT_TRUE(flow.Start(engine, Form("5")));
  flow.Stop();
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(flow.ResultText(), "No trial was done: nothing was saved.");
  std::vector<std::string> kept;
  for (int test = 0; test < 3; ++test) {
    ASSERT_TRUE(flow.Start(engine, Form(std::to_string(test))));
    flow.Submit("E");
    flow.Stop();
    const std::vector<fs::path> tests = Folders(dir);
    ASSERT_EQ(tests.size(), static_cast<size_t>(test + 1));
    // The newest is named in the result (the same second gives "-2", "-3": still the last by name).
    EXPECT_TRUE(flow.ResultText().ends_with("Saved in " + tests.back().string() + ".")) << flow.ResultText();
    kept.push_back(Text(tests.back() / "trials.csv") + Text(tests.back() / "summary.json"));
    for (int earlier = 0; earlier <= test; ++earlier)
      EXPECT_EQ(Text(tests[static_cast<size_t>(earlier)] / "trials.csv") +
                    Text(tests[static_cast<size_t>(earlier)] / "summary.json"),
                kept[static_cast<size_t>(earlier)]);
  }
}

// A folder of a test's name already there is never used, whoever made it; the name is the start's.
TEST_F(CopyFlowTest, AFolderAlreadyThereIsNeverUsed) {
  std::tm began{};
  began.tm_year = 2027 - 1900;
  began.tm_mon = 0;
  began.tm_mday = 4;
  began.tm_hour = 18;
  began.tm_min = 41;
  began.tm_sec = 28;
  EXPECT_EQ(copytest::TestFolderName(began), "2027-01-04T18-41-28");
  fs::create_directories(dir / "2027-01-04T18-41-28");
  std::ofstream(dir / "2027-01-04T18-41-28" / "trials.csv") << "someone's\n";
  CopyFlow flow(&sound);
  ASSERT_TRUE(flow.Start(engine, Form("5")));
  flow.Submit("E");
  copytest::TestFiles files(dir.string(), began);
  files.Write(*flow.Session());
  EXPECT_EQ(files.Folder(), (dir / "2027-01-04T18-41-28-2").string());
  copytest::TestFiles again(dir.string(), began);
  again.Write(*flow.Session());
  EXPECT_EQ(again.Folder(), (dir / "2027-01-04T18-41-28-3").string());
  EXPECT_EQ(Text(dir / "2027-01-04T18-41-28" / "trials.csv"), "someone's\n");
}

// A test takes the set-ups as they stand: a set-up that ran without noise and then had its noise
// raised starts without being run again. What stops a start is said where the trials are shown.
TEST_F(CopyFlowTest, UsesTheSetUpsAsTheyStandAndSaysWhyNotInView) {
  panel.values.Noise1 = 0;
  engine.RunButton1Click();
  CopyFlow flow(&sound);
  EXPECT_FALSE(flow.Start(engine, Form("5")));
  const std::string why =
      "A's set-up has no noise: the copy test moves the wanted station against the set-up's noise "
      "(1 to 100).";
  EXPECT_EQ(flow.TrialText(), why);
  EXPECT_EQ(flow.LastSaid(), why);
  panel.values.Noise1 = 20;
  EXPECT_TRUE(flow.Start(engine, Form("5"))) << flow.LastSaid();
  EXPECT_EQ(flow.Session() ? 1 : 0, 1);
}

TEST_F(CopyFlowTest, WithoutSoundNothingStarts) {
  CopyFlow flow(nullptr);
  EXPECT_EQ(flow.TakeSaid(), std::vector<std::string>{"No sound output: a copy test cannot be heard."});
  EXPECT_EQ(flow.TrialText(), "No sound output: a copy test cannot be heard.");
  EXPECT_FALSE(flow.Controls().start);
}

// In the opened set-up's scene: without one the test says so and does not start; with a pile-up
// every trial sends a call for each of its ten callers, a perfect copy scores 1, and the files say
// the calls were copied.
TEST_F(CopyFlowTest, CopiesInTheOpenedSetUpsScene) {
  CopyFlow flow(&sound);
  CopyForm form = Form("5");
  form.in = CopyIn::kSceneCalls;
  EXPECT_FALSE(flow.Start(engine, form));
  EXPECT_EQ(flow.LastSaid(), kCopyNoScene);
  EXPECT_TRUE(Folders(dir).empty());

  engine.SetScene(ScenePreset("dx-pileup-10", 4));
  ASSERT_TRUE(flow.Start(engine, form)) << flow.LastSaid();
  int trials = 0;
  while (const copytest::PreparedTrial* trial = flow.Waiting()) {
    EXPECT_EQ(std::count(trial->sent.begin(), trial->sent.end(), ' '), 9) << trial->sent;
    flow.Submit(trial->sent);
    ++trials;
  }
  EXPECT_EQ(trials, 4);
  const std::string csv = Text(Folders(dir).at(0) / "trials.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
  size_t at = 0;
  for (int n = 0; n < 4; ++n) {
    at = csv.find(",1.000,", at + 1);
    EXPECT_NE(at, std::string::npos) << csv;
  }
  EXPECT_NE(Text(Folders(dir).at(0) / "summary.json").find("\"material\": \"calls\""), std::string::npos);
}

}  // namespace
}  // namespace pelqor::present
