/*
 * Checks the number handling the rest of the program builds on: rounding, narrowing stores, text
 * conversion and the random sequence. Failures are reported by exceptions, and the tests compare
 * the full message because it is shown to the user. Narrowing comes in two kinds that must not be
 * confused: the integer stores drop high bits silently, while Round and ToSingle throw when the
 * value does not fit.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/errors.h"
#include "core/random_generator.h"
#include "core/rounding.h"
#include "core/text_conversion.h"
#include "tests/own_messages.h"

namespace pelqor {
namespace {

// A half goes to the even neighbour, so 1.5 and 2.5 both give 2. The value 1102.5 is the dot
// length at speed 240, and the last case lies just below a half and must not be rounded twice.
TEST(Round, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(Round(0.5L), 0);
  EXPECT_EQ(Round(1.5L), 2);
  EXPECT_EQ(Round(2.5L), 2);
  EXPECT_EQ(Round(-2.5L), -2);
  EXPECT_EQ(Round(-3.5L), -4);
  EXPECT_EQ(Round(1102.5L), 1102);
  EXPECT_EQ(Round(2.4999999999L), 2);
}

// The range is lopsided: -2^63 fits in 64 bits, but 2^63 is one more than the largest value. NaN
// fails in the same way.
TEST(Round, OutsideTheSixtyFourBitRangeIsAnInvalidOperation) {
  EXPECT_EQ(Round(-9223372036854775808.0L), INT64_MIN);
  EXPECT_THROW(Round(9223372036854775808.0L), PelqorError);
  EXPECT_THROW(Round(static_cast<long double>(NAN)), PelqorError);
  EXPECT_EQ(testing::ErrorMessage([] { Round(1e30L); }), "Invalid floating point operation");
}

// Only the low bits are kept and read as signed: 65537 is 65536 + 1 and leaves 1, and 32767 + 1
// turns into -32768.
TEST(Stores, KeepTheLowBits) {
  EXPECT_EQ(Low16(32768), -32768);
  EXPECT_EQ(Low16(65537), 1);
  EXPECT_EQ(Low32(4294967296LL + 5), 5);
  EXPECT_EQ(AddWrapped(32767, 1), -32768);
  EXPECT_EQ(AddWrapped(-32768, -1), 32767);
}

// The first value is the largest finite single and must pass. A value too small for a single
// becomes zero without an error.
TEST(ToSingle, OverflowsOnlyBeyondTheSingleRange) {
  EXPECT_EQ(ToSingle(3.4028234663852886e38L), 3.4028234663852886e38f);
  EXPECT_EQ(ToSingle(1e-50L), 0.0f);  // underflow is no fault
  EXPECT_EQ(testing::ErrorMessage([] { ToSingle(1e39L); }), "Floating point overflow");
}

// The value counts only when valid is true; refused texts carry a 0 that is not looked at.
struct IntCase {
  const char* text;
  bool valid;
  int32_t value;
};
class StrToIntTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTable, ConvertsOrNamesTheText) {
  const IntCase& c = GetParam();
  if (c.valid) {
    EXPECT_EQ(StrToInt(c.text), c.value);
    return;
  }
  EXPECT_EQ(testing::ErrorMessage([&] { StrToInt(c.text); }),
            "'" + std::string(c.text) + "' is not a valid integer value");
}

// Spaces around the number are accepted, but a text of spaces alone is not. Both 32-bit limits
// pass and one above the upper limit fails. The last text exceeds even 64 bits, so a conversion
// that let its sum wrap could take it for a valid number.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntTable,
                         ::testing::Values(IntCase{"150", true, 150}, IntCase{" 150 ", true, 150},
                                           IntCase{"+7", true, 7}, IntCase{"-40", true, -40},
                                           IntCase{"2147483647", true, 2147483647},
                                           IntCase{"-2147483648", true, INT32_MIN}, IntCase{"2147483648", false, 0},
                                           IntCase{"", false, 0}, IntCase{" ", false, 0}, IntCase{"-", false, 0},
                                           IntCase{"1.5", false, 0}, IntCase{"7OO", false, 0}, IntCase{"1e3", false, 0},
                                           IntCase{"99999999999999999999", false, 0}));

struct FloatCase {
  const char* text;
  const char* separator;
  bool valid;
  long double value;
};
class StrToFloatTable : public ::testing::TestWithParam<FloatCase> {};

TEST_P(StrToFloatTable, ConvertsWithTheLocaleSeparatorOrNamesTheText) {
  const FloatCase& c = GetParam();
  if (c.valid) {
    // The comparison is exact in long double, so 0.1 has to be converted at that precision and not
    // by way of a double.
    EXPECT_EQ(StrToFloat(c.text, c.separator), c.value) << c.text;
    return;
  }
  EXPECT_EQ(testing::ErrorMessage([&] { StrToFloat(c.text, c.separator); }),
            "'" + std::string(c.text) + "' is not a valid floating point value");
}

// 1e400 is beyond a double but fits the 80-bit extended format, while 1e5000 fits neither and is
// refused; 1e-5000 simply becomes 0. Only the given separator counts, and inf, nan and hexadecimal
// are refused although the C library's own conversion takes them.
INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatTable,
                         ::testing::Values(FloatCase{"100", ".", true, 100.0L}, FloatCase{" 1.5 ", ".", true, 1.5L},
                                           FloatCase{"1,5", ",", true, 1.5L}, FloatCase{"-3", ".", true, -3.0L},
                                           FloatCase{".5", ".", true, 0.5L}, FloatCase{"5.", ".", true, 5.0L},
                                           FloatCase{"1e400", ".", true, 1e400L}, FloatCase{"2E-3", ".", true, 2e-3L},
                                           FloatCase{"0.1", ".", true, 0.1L}, FloatCase{"1e-5000", ".", true, 0.0L},
                                           FloatCase{"1,5", ".", false, 0}, FloatCase{"1.5", ",", false, 0},
                                           FloatCase{"", ".", false, 0}, FloatCase{"100W", ".", false, 0},
                                           FloatCase{"inf", ".", false, 0}, FloatCase{"nan", ".", false, 0},
                                           FloatCase{"1e5000", ".", false, 0}, FloatCase{"1e", ".", false, 0},
                                           FloatCase{".", ".", false, 0}, FloatCase{"0x10", ".", false, 0},
                                           FloatCase{"1.2.3", ".", false, 0},
                                           FloatCase{"\xD1\x81\xD1\x82\xD0\xBE", ".", false, 0}));

// Each call sets the seed to seed * 134775813 + 1 modulo 2^32 and returns seed * range / 2^32,
// rounded down. A range of 0 gives 0 but still moves the seed from 0 to 1. The next seed is
// 134775814, and times 100 that is 3.1 times 2^32, hence 3.
TEST(RandomInt, FollowsTheLinearCongruentialSequenceFromSeedZero) {
  RandomGenerator random;
  EXPECT_EQ(random.RandomInt(0), 0u);
  EXPECT_EQ(random.Seed(), 1u);
  EXPECT_EQ(random.RandomInt(100), 3u);
  EXPECT_EQ(random.Seed(), 134775814u);
  RandomGenerator other;
  for (int i = 0; i < 1000; ++i) EXPECT_LT(other.RandomInt(23), 23u);
}

}  // namespace
}  // namespace pelqor
