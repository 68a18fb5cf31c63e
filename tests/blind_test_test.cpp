// The blind test's scoring against exact binomial tails, and its own random source. (Its texts
// are the presentation layer's: tests/present_test.cpp.)
#include "present/blind_test.h"

#include <gtest/gtest.h>

#include <string>

namespace pelqor {
namespace {

// P[K >= k] for n fair coins, from sums of binomial coefficients worked out beforehand.
struct Tail {
  int k, n;
  double p;
};
constexpr Tail kTails[] = {
    {12, 16, 0.0384063720703125},
    {14, 16, 0.0020904541015625},
    {8, 16, 0.5981903076171875},
    {16, 16, 1.52587890625e-05},
    {7, 8, 0.03515625},
    {8, 8, 0.00390625},
    {4, 8, 0.63671875},
    {24, 32, 0.0035001833457499743},
    {0, 16, 1.0},
    {17, 16, 0.0},
};

TEST(BlindTest, PValuesAreExactBinomialTails) {
  for (const Tail& t : kTails) EXPECT_NEAR(BinomialTail(t.k, t.n), t.p, 1e-15) << t.k << " of " << t.n;
}

// A listener who answers from a script: right in the first `right` trials, wrong after.
BlindTest Scored(int trials, int right, uint64_t seed) {
  BlindTest test(trials, seed);
  for (int i = 0; !test.Done(); ++i) test.Answer(i < right ? test.XIsA() : !test.XIsA());
  return test;
}

TEST(BlindTest, ScoresKOfNAndItsTail) {
  const BlindTest test = Scored(16, 12, 7);
  EXPECT_TRUE(test.Done());
  EXPECT_EQ(test.Correct(), 12);
  EXPECT_NEAR(test.PValue(), 0.0384063720703125, 1e-15);
  EXPECT_EQ(Scored(16, 14, 8).Correct(), 14);
  EXPECT_NEAR(Scored(16, 14, 8).PValue(), 0.0020904541015625, 1e-15);
  EXPECT_NEAR(Scored(8, 4, 9).PValue(), 0.63671875, 1e-15);
}

TEST(BlindTest, TrialsStayWithin8To32AndAnswersAfterTheEndCountForNothing) {
  EXPECT_EQ(BlindTest().Trials(), 16);
  EXPECT_EQ(BlindTest(3, 1).Trials(), 8);
  EXPECT_EQ(BlindTest(40, 1).Trials(), 32);
  BlindTest test = Scored(8, 8, 1);
  test.Answer(!test.XIsA());
  EXPECT_EQ(test.Trial(), 8);
  EXPECT_EQ(test.Correct(), 8);
}

// X comes from the test's own source: a seed always gives the same trials (stored below, from
// the top bits of the 64-bit Mersenne twister), whatever the program's generator has done.
TEST(BlindTest, XIsDrawnFairlyFromItsOwnSeededSource) {
  struct Sequence {
    uint64_t seed;
    const char* x;
  };
  for (const Sequence& s :
       {Sequence{7, "AABABBAABAAABBABAAABABBBBBBBAAAB"}, Sequence{11, "BABABBAAAABBABBBBBAABAAABBBBBABA"}}) {
    BlindTest test(32, s.seed);
    std::string drawn;
    for (; !test.Done(); test.Answer(true)) drawn += test.XIsA() ? 'A' : 'B';
    EXPECT_EQ(drawn, s.x) << s.seed;
  }
  // Over many tests X is A about half the time.
  int a = 0, total = 0;
  for (uint64_t seed = 0; seed < 200; ++seed) {
    for (BlindTest test(32, seed); !test.Done(); test.Answer(true), ++total) a += test.XIsA();
  }
  EXPECT_NEAR(static_cast<double>(a) / total, 0.5, 0.03);
  // Unseeded tests differ from each other.
  int differing = 0;
  for (int i = 0; i < 8; ++i) {
    BlindTest one(32), two(32);
    for (int t = 0; t < 32; ++t, one.Answer(true), two.Answer(true)) differing += one.XIsA() != two.XIsA();
  }
  EXPECT_GT(differing, 0);
}

}  // namespace
}  // namespace pelqor
