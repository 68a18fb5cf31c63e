// The copy test's flow as every window runs it, without a toolkit: the seed as typed, the next
// trial playing before the files are written, and a window without sound.
#include "present/copy_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "copytest/scoring.h"

namespace pelqor::present {
namespace {

namespace fs = std::filesystem;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// A sound output that notes, for every sound it is handed, how many lines trials.csv held then.
struct HeardSound : SoundOutput, PlaybackControl {
  fs::path csv;
  std::vector<size_t> linesWhenPlayed;
  void Play(ImageBytes, ImageTag) override { linesWhenPlayed.push_back(Lines(Text(csv))); }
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
    sound.csv = dir / "trials.csv";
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
    // The header and the trials before the one just entered.
    if (flow.Waiting()) {
      EXPECT_EQ(sound.linesWhenPlayed.back(), static_cast<size_t>(number));
    }
    EXPECT_EQ(Lines(Text(dir / "trials.csv")), static_cast<size_t>(number + 1));
  }
  EXPECT_EQ(sound.linesWhenPlayed.size(), size_t{4});
  EXPECT_EQ(flow.TrialText(), "Finished: 4 trials.");
  EXPECT_EQ(flow.Plotted(), flow.Session());
  EXPECT_TRUE(flow.LastSaid().starts_with("Finished: 4 trials. A: threshold "));
}

TEST_F(CopyFlowTest, WithoutSoundNothingStarts) {
  CopyFlow flow(nullptr);
  EXPECT_EQ(flow.TakeSaid(), std::vector<std::string>{"No sound output: a copy test cannot be heard."});
  EXPECT_FALSE(flow.Controls().start);
}

}  // namespace
}  // namespace pelqor::present
