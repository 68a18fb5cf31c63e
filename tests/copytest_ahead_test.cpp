// A copy test whose next trial is rendered ahead, while the listener still copies: the listener
// hears, and the files say, what the trial rendered once its copy is in would have given, for
// every copy, however soon it comes and whether the second core can be had or not.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "copytest/scoring.h"
#include "copytrial/session.h"
#include "core/spare_cores.h"
#include "synth/settings_schema.h"

namespace pelqor::copytest {
namespace {

enum class Copy {
  kAfterAll,  // once every possible next trial has been rendered
  kAtOnce,    // as soon as the trial is prepared
  kAlone,     // at once, with the second core refused: the next trial is rendered when asked for
};

// B listens through the CW filter, whose figures both threads take from the grid they share.
RunSettings SetUpOf(bool testA) {
  RunSettings s = SettingsFromPanel(PanelValues{}, testA);
  s.noise = testA ? 20 : 45;
  s.speed = testA ? "120" : "100";
  if (!testA) {
    s.receiverFilter = ReceiverFilter::Cw;
    s.cwWidthHz = 250;
  }
  return s;
}

// The listener gets a different number of characters right in each trial, all of them to none.
std::string CopyOf(const PreparedTrial& trial) {
  const std::string sent = NormalizeCopy(trial.sent);
  return sent.substr(0, static_cast<size_t>(trial.number * 2) % (sent.size() + 1));
}

class TrialsRenderedAhead : public ::testing::TestWithParam<std::tuple<Copy, Material>> {
 protected:
  void TearDown() override { RefuseSecondCore(false); }
};

TEST_P(TrialsRenderedAhead, GiveTheTrialsAndResultsOfTrialsRenderedWhenAskedFor) {
  const auto [copy, material] = GetParam();
  SessionSettings settings;
  settings.seed = 4242;
  settings.material = material;
  settings.procedure.trials_per_setup = 4;
  CopySession plain(SetUpOf(true), SetUpOf(false), settings);
  CopySession ahead(SetUpOf(true), SetUpOf(false), settings);
  RefuseSecondCore(copy == Copy::kAlone);
  int renderedAhead = 0;
  while (!plain.Done()) {
    ASSERT_FALSE(ahead.Done());
    const PreparedTrial expected = plain.Prepare();
    const PreparedTrial trial = ahead.Prepare();
    SCOPED_TRACE("trial " + std::to_string(trial.number));
    EXPECT_EQ(trial.setup, expected.setup);
    EXPECT_EQ(trial.sent, expected.sent);
    EXPECT_EQ(trial.askedSnrDb, expected.askedSnrDb);
    EXPECT_EQ(trial.image.snrDb, expected.image.snrDb);
    ASSERT_EQ(trial.image.wav, expected.image.wav);
    renderedAhead += trial.renderedAhead;
    if (copy == Copy::kAfterAll && trial.number > 1) {
      EXPECT_TRUE(trial.renderedAhead);
    }
    ahead.RenderAhead();
    if (copy == Copy::kAfterAll) ahead.FinishAhead();
    plain.Answer(expected, CopyOf(expected), 0);
    ahead.Answer(trial, CopyOf(trial), 0);
  }
  EXPECT_TRUE(ahead.Done());
  EXPECT_EQ(ahead.TrialsCsv(), plain.TrialsCsv());
  EXPECT_EQ(ahead.SummaryJson(), plain.SummaryJson());
  if (copy == Copy::kAfterAll) {
    EXPECT_EQ(renderedAhead, plain.TrialsDone() - 1);
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Copy, Material>>& info) {
  const char* copies[] = {"AfterAll", "AtOnce", "Alone"};
  return copies[static_cast<int>(std::get<0>(info.param))] + std::string(MaterialName(std::get<1>(info.param)));
}
INSTANTIATE_TEST_SUITE_P(Copies, TrialsRenderedAhead,
                         ::testing::Combine(::testing::Values(Copy::kAfterAll, Copy::kAtOnce, Copy::kAlone),
                                            ::testing::Values(Material::kLetterGroups, Material::kCallSigns)),
                         CaseName);

// A test stopped, or a session ended, while the next trial is being rendered ahead: the rendering
// stops with it, and nothing of it is heard.
TEST(TrialsRenderedAhead, StopWithTheTest) {
  SessionSettings settings;
  settings.seed = 9;
  auto session = std::make_unique<CopySession>(SetUpOf(true), SetUpOf(false), settings);
  session->Prepare();
  session->RenderAhead();
  session->Stop("stopped");
  EXPECT_EQ(session->State().kind, TestState::kStopped);
  EXPECT_THROW(session->Prepare(), std::logic_error);
  session = std::make_unique<CopySession>(SetUpOf(true), SetUpOf(false), settings);
  session->Prepare();
  session->RenderAhead();
  session.reset();
}

}  // namespace
}  // namespace pelqor::copytest
