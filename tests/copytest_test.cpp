// The copy test's material, scoring and procedure, quickly: what is sent, how a copy is scored,
// and how the procedure orders, places and stops its trials.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

#include "copytest/material.h"
#include "copytest/procedure.h"
#include "copytest/results.h"
#include "copytest/scoring.h"

namespace pelqor::copytest {
namespace {

// Exercises the copy test from its parts to its output: how a copy is scored against what was
// sent, which groups a seeded source yields, how trials are handed out and thresholds estimated,
// and how results are written as CSV and JSON. The procedure tests share one loop: while Done is
// false, Next gives a setup and a level, a simulated listener answers, and Update takes the same
// setup and level back with the count copied. Summary or Estimate is read after that. Each test
// builds its own objects, so no test depends on another having run.
struct ScoreCase {
  const char* sent;
  const char* copy;
  double score;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// ScoreCase; without it a failing case would be shown as raw bytes.
void PrintTo(const ScoreCase& c, std::ostream* out) { *out << '"' << c.sent << "\" copied \"" << c.copy << '"'; }
class CopyScore : public testing::TestWithParam<ScoreCase> {};
TEST_P(CopyScore, IsOneLessEditDistanceOverLength) {
  // One letter left out of five is 1 - 1/5 = 0.8. Ten wrong characters against five sent would
  // give 1 - 10/5 = -1, which is held at 0. Spaces around the copy are dropped, but one inside it
  // counts as an added character, so "W1 ABC" for "W1ABC" also scores 0.8.
  EXPECT_DOUBLE_EQ(CharacterScore(GetParam().sent, GetParam().copy), GetParam().score);
}
INSTANTIATE_TEST_SUITE_P(Cases, CopyScore,
                         testing::Values(ScoreCase{"QRKTZ", "QRKTZ", 1.0},       // perfect
                                         ScoreCase{"QRKTZ", "  qrktz ", 1.0},    // case and spaces
                                         ScoreCase{"QRKTZ", "QRTZ", 0.8},        // one left out
                                         ScoreCase{"QRKTZ", "QRXTZ", 0.8},       // one wrong
                                         ScoreCase{"QRKTZ", "QRKKTZ", 0.8},      // one added
                                         ScoreCase{"ABAB", "BABA", 0.5},         // shifted: 2 edits, not 4
                                         ScoreCase{"QRKTZ", "", 0.0},            // nothing copied
                                         ScoreCase{"DL1AB", "XXXXXXXXXX", 0.0},  // worse than nothing: 0
                                         ScoreCase{"W1ABC", "W1 ABC", 0.8}));
// Blanks alone leave a length of zero to divide by, so the call must throw instead of returning a
// score.
TEST(CopyScore, RefusesAnEmptySentGroup) { EXPECT_THROW(CharacterScore("  ", "A"), std::invalid_argument); }

// A pile-up's calls: a call counts when copied exactly, in any order, once for each time it was sent.
struct CallCase {
  const char* sent;
  const char* copy;
  int copied;
};
void PrintTo(const CallCase& c, std::ostream* out) { *out << '"' << c.sent << "\" copied \"" << c.copy << '"'; }
class CallScore : public testing::TestWithParam<CallCase> {};
TEST_P(CallScore, CountsEachCallCopiedExactly) {
  const CallCase& c = GetParam();
  EXPECT_EQ(CallsCopied(c.sent, c.copy), c.copied);
  // The general entry point must agree with CallsCopied when it is told to score by calls.
  EXPECT_EQ(Copied(Scoring::kCalls, c.sent, c.copy), c.copied);
  // The divisor is fixed because every case below sends two calls; a case that sends another
  // number needs the divisor taken from its sent text.
  EXPECT_DOUBLE_EQ(Score(Scoring::kCalls, c.sent, c.copy), c.copied / 2.0);
}
INSTANTIATE_TEST_SUITE_P(Cases, CallScore,
                         testing::Values(CallCase{"DL1AB K2XY", "DL1AB K2XY", 2},         // perfect
                                         CallCase{"DL1AB K2XY", " k2xy  dl1ab ", 2},      // any order, case
                                         CallCase{"DL1AB K2XY", "k2xy dl1ax", 1},         // one letter wrong: not it
                                         CallCase{"DL1AB K2XY", "DL1AB DL1AB DL1AB", 1},  // copied twice: once
                                         CallCase{"K2XY K2XY", "K2XY K2XY", 2},           // sent twice: both
                                         CallCase{"DL1AB K2XY", "CQ DL1AB TEST 5NN", 1},  // others cost nothing
                                         CallCase{"DL1AB K2XY", "DL1 AB K2", 0},          // split: not a call
                                         CallCase{"DL1AB K2XY", "", 0}));
TEST(CallScore, CountsCallsAndRefusesNone) {
  // Runs of spaces separate calls and do not make empty ones.
  EXPECT_EQ(Countable(Scoring::kCalls, " QA1A  QB2BB QC3CCC "), 3);
  // Outer spaces are dropped but inner ones count: 4 for QA1A, 2 spaces and 5 for QB2BB make 11.
  EXPECT_EQ(Countable(Scoring::kCharacters, " QA1A  QB2BB "), 11);
  EXPECT_THROW(CallsCopied("  ", "A"), std::invalid_argument);
}

TEST(CopyMaterial, HasTheFormOfItsKind) {
  // Each pattern must match the whole group, not a part of it. In the call sign pattern a prefix
  // comes before the digit and the one to three closing letters: S52HLG splits into S5, 2 and HLG,
  // and M9KTW into M, 9 and KTW.
  const std::pair<Material, std::regex> kinds[] = {
      {Material::kLetterGroups, std::regex("[A-Z]{5}")},
      {Material::kMixedGroups, std::regex("[A-Z0-9]{5}")},
      {Material::kCallSigns, std::regex("([A-Z]{1,2}|[0-9][A-Z]|[A-Z][0-9])[0-9][A-Z]{1,3}")},
      {Material::kWords, std::regex("[A-Z]{2,6}")}};
  for (const auto& [material, form] : kinds) {
    MaterialSource source(material, 7);
    std::set<std::string> seen;
    bool digitSeen = false;
    for (int i = 0; i < 400; ++i) {
      const std::string group = source.Next();
      EXPECT_TRUE(std::regex_match(group, form)) << MaterialName(material) << ": " << group;
      // The mixed pattern allows digits without requiring them, so their presence is gathered over
      // all 400 groups and checked after the loop.
      digitSeen |= group.find_first_of("0123456789") != std::string::npos;
      seen.insert(group);
    }
    // Words may repeat often in 400 draws, so just over 100 different ones are enough; the other
    // kinds have so many possible groups that more than 390 must differ.
    EXPECT_GT(seen.size(), material == Material::kWords ? 100u : 390u) << MaterialName(material);
    EXPECT_EQ(digitSeen, material == Material::kMixedGroups || material == Material::kCallSigns);
  }
  EXPECT_GE(WordList().size(), 100u);
}

TEST(CopyMaterial, TheSameSeedSendsTheSameGroups) {
  MaterialSource a(Material::kCallSigns, 42), b(Material::kCallSigns, 42), c(Material::kCallSigns, 43);
  int differ = 0;
  for (int i = 0; i < 20; ++i) {
    const std::string x = a.Next();
    EXPECT_EQ(x, b.Next());
    // The third source is advanced on every turn, so the same positions in the two sequences are
    // compared; each difference adds 1.
    differ += x != c.Next();
  }
  // Two seeds may give the same group by chance, so a few matches in 20 are tolerated.
  EXPECT_GT(differ, 15);
  // Stored groups: a seed must send the same groups on every platform and in every version, or
  // a copy test could not be repeated from its seed.
  MaterialSource letters(Material::kLetterGroups, 1), calls(Material::kCallSigns, 1), words(Material::kWords, 1);
  // Each call to Next moves the source on, so these are its first three groups in order; drawing
  // anything from it beforehand would shift them.
  for (const char* expected : {"JICHL", "GWVDK", "TWPXF"}) EXPECT_EQ(letters.Next(), expected);
  for (const char* expected : {"S52HLG", "M9KTW", "W3LVH"}) EXPECT_EQ(calls.Next(), expected);
  for (const char* expected : {"DX", "OM", "METER"}) EXPECT_EQ(words.Next(), expected);
}

// A listener who copies everything above -6 dB and nothing below.
int StepListener(double snr, int length) { return snr >= -6 ? length : 0; }

TEST(CopyProcedure, InterleavesInPairsAndStopsAtTheTrialCount) {
  CopyProcedure procedure(ProcedureSettings{}, 5);
  std::string order;
  while (!procedure.Done()) {
    const NextTrial next = procedure.Next();
    order += next.setup == Setup::kA ? 'A' : 'B';
    procedure.Update(next.setup, next.snr_db, StepListener(next.snr_db, 5), 5);
  }
  // The default settings allow 30 trials for each of the two setups and have a stop width of 0, so
  // this run goes to the full count.
  ASSERT_EQ(order.size(), 60u);
  // Stepping by two compares the members of each pair, so both setups get equal trials. The same
  // setup may still come twice running across a pair boundary, as in AB BA.
  for (size_t i = 0; i < order.size(); i += 2) EXPECT_NE(order[i], order[i + 1]) << order;
  // A fixed order inside the pairs would pass the check above, so the first ten pairs must be
  // neither all AB nor all BA.
  EXPECT_NE(order.substr(0, 20), "ABABABABABABABABABAB");
  EXPECT_NE(order.substr(0, 20), "BABABABABABABABABABA");
  const CopyTestSummary s = procedure.Summary();
  // The step lies between -7 and -6 dB, the steps tried either side of it; the interval says so.
  EXPECT_NEAR(s.a.threshold_db, -6.5, 0.5);
  EXPECT_GE(s.a.low_db, -7.25);
  EXPECT_LE(s.a.high_db, -5.75);
  // Both setups have the same listener, so the advantage must be near 0 and its interval must lie
  // on both sides of 0.
  EXPECT_NEAR(s.advantage_db, 0, 0.3);
  EXPECT_LT(s.advantage_low_db, 0);
  EXPECT_GT(s.advantage_high_db, 0);
}

TEST(CopyProcedure, TheSameSeedAndAnswersGiveTheSameTest) {
  auto run = [](uint64_t seed) {
    CopyProcedure procedure(ProcedureSettings{}, seed);
    std::vector<std::pair<int, double>> trials;
    while (!procedure.Done()) {
      const NextTrial next = procedure.Next();
      trials.emplace_back(static_cast<int>(next.setup), next.snr_db);
      // B copies 4 dB deeper than A.
      procedure.Update(next.setup, next.snr_db, StepListener(next.snr_db + (next.setup == Setup::kB ? 4 : 0), 5), 5);
    }
    // The trials are returned beside the result so that a repeated run can be compared step by
    // step, not just by its final figure.
    return std::pair{trials, procedure.Summary().advantage_db};
  };
  const auto first = run(9), again = run(9), other = run(10);
  EXPECT_EQ(first, again);
  // Only the trials are compared here, because another seed should still lead to nearly the same
  // advantage.
  EXPECT_NE(first.first, other.first);
  // B's step lies at -10 dB against -6 dB for A. The advantage is A's threshold less B's, so it is
  // positive when B copies weaker signals.
  EXPECT_NEAR(first.second, 4, 0.5);
}

TEST(CopyProcedure, StopsEarlyOnceTheIntervalIsNarrow) {
  ProcedureSettings settings;
  settings.stop_width_db = 3;
  CopyProcedure procedure(settings, 3);
  int trials = 0;
  while (!procedure.Done()) {
    const NextTrial next = procedure.Next();
    procedure.Update(next.setup, next.snr_db, StepListener(next.snr_db, 5), 5);
    ++trials;
  }
  // The minimum applies to each setup, hence twice its value for the whole run.
  EXPECT_GE(trials, 2 * settings.fewest_trials);
  EXPECT_LT(trials, 60);
  EXPECT_LT(procedure.Estimate(Setup::kA).high_db - procedure.Estimate(Setup::kA).low_db, 3);
}

TEST(CopyProcedure, RefusesSettingsAndTrialsOutOfRange) {
  // Applies one change to otherwise default settings, so that a refusal can be put down to that
  // change alone.
  auto with = [](auto change) {
    ProcedureSettings s;
    change(s);
    return s;
  };
  EXPECT_THROW(CopyProcedure(with([](auto& s) { s.target = 0.95; }), 1), std::invalid_argument);
  EXPECT_THROW(CopyProcedure(with([](auto& s) { s.trials_per_setup = 0; }), 1), std::invalid_argument);
  EXPECT_THROW(CopyProcedure(with([](auto& s) { s.highest_db = s.lowest_db; }), 1), std::invalid_argument);
  CopyProcedure procedure(ProcedureSettings{}, 1);
  // Six characters copied out of five sent is impossible and must be refused.
  EXPECT_THROW(procedure.Update(Setup::kA, 0, 6, 5), std::invalid_argument);
  EXPECT_THROW(procedure.Update(Setup::kA, NAN, 1, 5), std::invalid_argument);
  // A length of 31 is refused while the loop below uses 30, which is therefore the longest group
  // accepted.
  EXPECT_THROW(procedure.Update(Setup::kA, 0, 0, 31), std::invalid_argument);
  // The longest group, all missed far above the threshold, still leaves a usable posterior.
  for (int i = 0; i < 5; ++i) procedure.Update(Setup::kA, 20, 0, 30);
  EXPECT_TRUE(std::isfinite(procedure.Estimate(Setup::kA).threshold_db));
}

}  // namespace
}  // namespace pelqor::copytest

namespace pelqor::copytest {
namespace {

TEST(CopyResults, WritesEveryTrialAndTheSummary) {
  // The values are picked for rounding and quoting: 9.96 seconds becomes 10.0, 0.004 dB becomes
  // 0.00, and a copy holding a comma and a quote is put in quotes with its own quote doubled.
  const std::vector<TrialRecord> trials = {{1, Setup::kB, "DL1AB", "DL1A", -7.25, 0.8, 3.04},
                                           {2, Setup::kA, "AND", "A,\"N", 0.004, 1.0 / 3, 9.96}};
  EXPECT_EQ(TrialsCsv(trials),
            "trial,setup,sent,copy,snr_db,score,seconds\n"
            "1,B,DL1AB,DL1A,-7.25,0.800,3.0\n"
            "2,A,AND,\"A,\"\"N\",0.00,0.333,10.0\n");
  CopyTestSummary s;
  // The fields are threshold, low end, high end and trials. -5.125 is an exact tie in binary and
  // is expected as -5.12, the even digit, just as 2.875 becomes 2.88.
  s.a = {-5.125, -6.5, -3.75, 30};
  s.b = {-8.0, -9.25, -6.875, 30};
  s.advantage_db = 2.875;
  // Rounded to two places this would print as -0.00; the expected text has 0.00, without the sign.
  s.advantage_low_db = -0.001;
  s.advantage_high_db = 4.5;
  // With no ending passed in, the state is "finished" and the stop reason is null.
  EXPECT_EQ(SummaryJson(s, ProcedureSettings{}, 12345, Material::kCallSigns),
            "{\n  \"seed\": 12345,\n  \"material\": \"calls\",\n  \"target\": 0.50,\n  \"trials_per_setup\": 30,\n"
            "  \"stop_width_db\": 0.00,\n  \"lowest_db\": -30.00,\n  \"highest_db\": 20.00,\n  \"state\": "
            "\"finished\",\n  \"stop_reason\": null,\n  \"threshold_a_db\": "
            "-5.12,\n  \"threshold_a_low_db\": -6.50,\n"
            "  \"threshold_a_high_db\": -3.75,\n  \"trials_a\": 30,\n  \"threshold_b_db\": -8.00,\n"
            "  \"threshold_b_low_db\": -9.25,\n  \"threshold_b_high_db\": -6.88,\n  \"trials_b\": 30,\n"
            "  \"advantage_db\": 2.88,\n  \"advantage_low_db\": 0.00,\n  \"advantage_high_db\": 4.50\n}\n");
  // A test that ends early says so, and why, in a string that stays JSON whatever the reason holds.
  const std::string stopped = SummaryJson(s, ProcedureSettings{}, 1, Material::kWords,
                                          {TestState::kStopped, "the listener \"cw\" hung\n\\ 30 s"});
  EXPECT_NE(
      stopped.find("  \"state\": \"stopped\",\n  \"stop_reason\": \"the listener \\\"cw\\\" hung\\u000a\\\\ 30 s\",\n"),
      std::string::npos)
      << stopped;
  // B never tried (A with two trials): no figure stands in for a threshold the trials cannot tell.
  s.a.trials = 2;
  s.b.trials = 0;
  const std::string untried = SummaryJson(s, ProcedureSettings{}, 1, Material::kWords);
  // The thresholds set earlier are still in the summary, so the nulls here come from the trial
  // counts alone.
  EXPECT_NE(untried.find("  \"threshold_a_db\": null,\n  \"threshold_a_low_db\": null,\n"
                         "  \"threshold_a_high_db\": null,\n  \"trials_a\": 2,\n  \"threshold_b_db\": null,\n"
                         "  \"threshold_b_low_db\": null,\n  \"threshold_b_high_db\": null,\n  \"trials_b\": 0,\n"
                         "  \"advantage_db\": null,\n  \"advantage_low_db\": null,\n  \"advantage_high_db\": null\n}"),
            std::string::npos)
      << untried;
  // The boundary: two trials gave null above, and three are enough for A's figure to be written,
  // even though B still has none.
  s.a.trials = 3;
  EXPECT_NE(SummaryJson(s, ProcedureSettings{}, 1, Material::kWords).find("\"threshold_a_db\": -5.12,"),
            std::string::npos);
}

}  // namespace
}  // namespace pelqor::copytest
