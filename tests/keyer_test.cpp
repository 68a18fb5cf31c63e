/*
 * Checks how text becomes keyed Morse samples, from the length of a dot through single elements to
 * whole texts. The tests set the engine's WritePos, let the keyer write into one of the sound
 * buffers from there, and read back both the samples and the position reached. Times are in
 * samples at 44100 a second, and the advances are multiples of the dot length, which comes from
 * the speed text. The ramp length is engine state set apart from the speed, so an element can
 * sound longer than the time it advances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_fixture.h"
#include "synth/element.h"

namespace pelqor {
namespace {

using testing::StartedEngine;

struct SpeedCase {
  const char* speed;
  int32_t dotLength;
};
class DotLengthTable : public ::testing::TestWithParam<SpeedCase> {};

// The length is 6 * 44100 / speed = 264600 / speed. Speed 240 gives 1102.5 and goes down to the
// even 1102, while speed 16 gives 16537.5 and goes up to 16538. Speed 529200 gives exactly 0.5 and
// so 0, but 529199 lies just above the half and gives 1.
TEST_P(DotLengthTable, RoundsSixSecondsOverSpeedHalfToEven) {
  StartedEngine s;
  s.values.CWSpeed = GetParam().speed;
  EXPECT_EQ(s.engine.keyer.DotLength(), GetParam().dotLength);
}

INSTANTIATE_TEST_SUITE_P(Speeds, DotLengthTable,
                         ::testing::Values(SpeedCase{"150", 1764}, SpeedCase{"240", 1102}, SpeedCase{"16", 16538},
                                           SpeedCase{"48", 5512}, SpeedCase{"11", 24055}, SpeedCase{"529200", 0},
                                           SpeedCase{"529199", 1}, SpeedCase{"2147483647", 0}));

// The text is converted first, so a word fails as a bad integer before any range is looked at.
// Zero has its own message, apart from the other speeds below 11.
TEST(DotLength, RefusesZeroSlowAndNegativeSpeeds) {
  StartedEngine s;
  const std::pair<const char*, const char*> cases[] = {
      {"0", "Floating point division by zero"},
      {"10", "CW speed 10 is out of range: use 11 letters per minute or more"},
      {"-150", "CW speed -150 is out of range: use 11 letters per minute or more"},
      {"fast", "'fast' is not a valid integer value"},
  };
  for (const auto& [speed, message] : cases) {
    s.values.CWSpeed = speed;
    EXPECT_EQ(testing::ErrorMessage([&] { s.engine.keyer.DotLength(); }), message) << speed;
  }
}

// Position of the last non-zero sample in [from, to].
int32_t LastTone(const SoundBuffer& b, int32_t from, int32_t to) {
  for (int32_t q = to; q >= from; --q)
    if (b[q] != 0) return q;
  // No position is negative, so -1 can only mean silence throughout the range.
  return -1;
}

// A dot of 1764 samples plus the ramp of 250 sounds for 2014, so its last sample is at offset
// 2013. The position moves on by two dot lengths, tone and gap. A dash sounds for 3 * 1764 + 250 =
// 5542 samples and moves on by four.
TEST(Elements, DotAndDashAtSpeed150WithTheStartUpRamp) {
  StartedEngine s;
  SoundBuffer& b = s.engine.SoundA;
  std::fill(b.begin() + 1000, b.begin() + 20000, int16_t{77});  // stale samples to be cleared
  const int32_t p = 1000;
  s.engine.WritePos = p;
  s.engine.keyer.SendDit(b, 10000);
  EXPECT_EQ(s.engine.WritePos, p + 3528);
  EXPECT_EQ(b[p], 0);  // every element starts at phase 0
  EXPECT_EQ(LastTone(b, p, p + 3528), p + 2013);
  // The cleared stretch includes offset 3528, the very sample where the next element starts.
  EXPECT_TRUE(std::all_of(&b[p + 2014], &b[p + 3529], [](int16_t v) { return v == 0; }));

  const int32_t q = s.engine.WritePos;
  s.engine.keyer.SendDah(b, 10000);
  EXPECT_EQ(s.engine.WritePos, q + 7056);
  EXPECT_EQ(LastTone(b, q, q + 7056), q + 5541);
  EXPECT_TRUE(std::all_of(&b[q + 5542], &b[q + 7057], [](int16_t v) { return v == 0; }));
}

// The tone lasts 1764 + 2250 = 4014 samples while the position moves on by only 3528, so its fall
// reaches 486 samples into the next element's time.
TEST(Elements, ARampLongerThanTheDotClearsNothingAndOverruns) {
  StartedEngine s;
  s.engine.RampLength = 2250;
  SoundBuffer& b = s.engine.SoundA;
  const int32_t p = 1000;
  b[p + 4100] = 99;
  s.engine.WritePos = p;
  s.engine.keyer.SendDit(b, 10000);
  EXPECT_EQ(s.engine.WritePos, p + 3528);
  EXPECT_EQ(LastTone(b, p, p + 4013), p + 4013);
  EXPECT_EQ(b[p + 4100], 99);
}

TEST(Elements, SamplesFollowTheEnvelopeExactly) {
  // Samples on the rise, the body and the fall of a dot at 700 Hz, amplitude 316.
  const ElementShape shape{1764, 1764, 250, 700, 1000000, 316};
  SoundBuffer b{};
  KeyElement(b, 100, shape);
  // At 700 Hz a cycle is 63 samples. Offset 100 is on the rise, 316 * 100 / 250 * sin(2*pi*100/63)
  // = -66; offset 1000 has the full amplitude; offset 1900 is on the fall, with (2014 - 1900) /
  // 250 of it left.
  EXPECT_EQ(b[100 + 100], -66);
  EXPECT_EQ(b[100 + 1000], -226);
  EXPECT_EQ(b[100 + 1900], 121);
}

TEST(Elements, RiseProductWrapsAt32BitsAndSamplesWrapAt16) {
  // A * i wraps once it leaves 32 bits: with A = 2^30 the product is 0 at i = 4, so the sample is 0.
  const ElementShape shape{1764, 1764, 250, 700, 1000000, 1 << 30};
  EXPECT_EQ(ElementValue(4, shape), 0.0L);
  const ElementShape loud{1764, 1764, 25, 700, 1000000, 100000};
  SoundBuffer b{};
  KeyElement(b, 0, loud);
  int wrapped = 0;
  for (int32_t i = 0; i < 1789; ++i) {
    // The stored sample is the low 16 bits of the rounded value, so 40000 would be stored as
    // -25536.
    const int64_t full = Round(ElementValue(i, loud));
    ASSERT_EQ(b[i], Low16(full));
    if (full > 32767 || full < -32768) ++wrapped;
  }
  EXPECT_GT(wrapped, 100);  // strong signals wrap around, they do not clip
}

TEST(Text, ParisTakesFortySevenDotLengths) {
  StartedEngine s;
  s.engine.WritePos = 23;
  s.engine.keyer.SendText(s.engine.SoundA, "PARIS", 316);
  EXPECT_EQ(s.engine.WritePos, 23 + 47 * 1764);
}

// Every text ends with 1 dot length, a space adds 2, and a character without a pattern adds 1. A
// letter adds its elements and 2 more: E is 2 + 2 + 1 = 5, and the five dashes of 0 give 20 + 2 +
// 1 = 23.
TEST(Text, AdvancesByTheTimingTable) {
  StartedEngine s;
  const std::pair<const char*, int32_t> cases[] = {
      {"", 1}, {" ", 3}, {"E", 5}, {"T", 7}, {"-", 2}, {":", 2}, {"E E", 11}, {"0", 23},
  };
  for (const auto& [text, dots] : cases) {
    s.engine.WritePos = 23;
    s.engine.keyer.SendText(s.engine.SoundB, text, 316);
    EXPECT_EQ(s.engine.WritePos, 23 + dots * 1764) << '"' << text << '"';
  }
}

TEST(Text, CaseNationalLettersAndAsteriskKeyAlike) {
  StartedEngine s;
  auto keyed = [&](std::string_view codes) {
    SoundBuffer& b = s.engine.SoundA;
    // The buffer keeps what was keyed before, so it is cleared over the whole stretch that is
    // compared.
    std::fill(b.begin(), b.begin() + 200000, int16_t{0});
    s.engine.WritePos = 23;
    s.engine.keyer.SendText(b, codes, 1000);
    return std::vector<int16_t>(b.begin(), b.begin() + 200000);
  };
  EXPECT_EQ(keyed("wq"), keyed("WQ"));
  EXPECT_EQ(keyed("\xE4\xE5\xF6\xFC"), keyed("\xC4\xC5\xD6\xDC"));
  EXPECT_EQ(keyed("*"), keyed("E"));
}

// A pattern is a leading 1 bit followed by the elements in order, 0 for a dot and 1 for a dash.
// The comma is 1 110011 = 115 and 0xC5 is 1 01101 = 45. Zero means no pattern, and eight bits
// leave room for seven elements.
TEST(MorseTable, HoldsSeventyEightPatternsOfAtMostEightBits) {
  const MorseTableType table = MakeMorseTable();
  EXPECT_EQ(std::count_if(table.begin(), table.end(), [](int32_t p) { return p != 0; }), 78);
  EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](int32_t p) { return p < 256; }));
  EXPECT_EQ(table['-'], 0);
  EXPECT_EQ(table[','], 115);
  EXPECT_EQ(table[0xC5], 45);
}

TEST(Text, NoElementStartsBeyondTheKeyingLimit) {
  StartedEngine s;
  s.values.CWSpeed = "11";  // the slowest speed: the longest elements
  s.engine.WritePos = 23;
  s.engine.keyer.SendText(s.engine.QrmBuffer, std::string(60, '0'), 316);
  const int32_t d = 24055;
  EXPECT_GT(s.engine.WritePos, kKeyingLimit);
  // The last element may start right at the limit, and the longest one, a dash, moves on by four
  // dot lengths.
  EXPECT_LE(s.engine.WritePos, kKeyingLimit + 4 * d);
  const int32_t end = s.engine.WritePos;
  s.engine.keyer.SendText(s.engine.QrmBuffer, "EEE", 316);  // nothing more is keyed or advanced
  EXPECT_EQ(s.engine.WritePos, end);
}

// At this speed the dot length rounds to 0, so every advance is a multiple of zero.
TEST(Text, ZeroDotLengthKeysEverythingOnOneSpot) {
  StartedEngine s;
  s.values.CWSpeed = "529200";
  s.engine.WritePos = 23;
  s.engine.keyer.SendText(s.engine.SoundA, "CQ", 316);
  EXPECT_EQ(s.engine.WritePos, 23);
}

// A run draws its noise while it keys, up to where a plan of the keying says it will end: the
// plan must end where the keying does (the keying limit, elements of no length, ramps that ring
// past the dot, codes without a pattern) and write nothing.
TEST(Text, APlanEndsWhereTheKeyingEndsAndWritesNothing) {
  struct Case {
    const char* speed;
    int keying;  // -1 keeps the start-up ramp
    std::string codes;
  };
  // At speed 400 a dot is 662 samples against a ramp of 2250, so the sound ends well past the last
  // position. The last text holds a zero byte, so its length is given explicitly.
  const Case cases[] = {
      {"150", -1, "CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ"},
      {"11", 1, std::string(60, '0')},
      {"529200", 0, "CQ"},
      {"400", 4, "73 ES GL"},
      {"97", 2, std::string("A\0\x80\xC5 ?", 7)},
  };
  for (const Case& c : cases) {
    StartedEngine s;
    s.values.CWSpeed = c.speed;
    if (c.keying >= 0) {
      s.values.keying1 = c.keying;
      s.engine.keying1Change();
    }
    Keyer& keyer = s.engine.keyer;
    SoundBuffer& buffer = s.engine.QrmBuffer;
    std::fill(buffer.begin(), buffer.end(), int16_t{-7});
    // WritePos and Furthest carry over from one text to the next, so both go back to 23 to give
    // the two passes the same start.
    const auto keyFrom23 = [&](bool planOnly) {
      s.engine.WritePos = 23;
      keyer.Furthest = 23;
      keyer.planOnly = planOnly;
      keyer.SendText(buffer, c.codes, 316);
      return std::pair{s.engine.WritePos, keyer.Furthest};
    };
    // The plan has to come first: after the real keying the fill of -7 would be gone and could no
    // longer show that planning wrote nothing.
    const auto planned = keyFrom23(true);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](int16_t v) { return v == -7; })) << c.speed;
    EXPECT_EQ(planned, keyFrom23(false)) << c.speed;
  }
}

TEST(Keying, ShapesSetTheRampAndOtherIndexesLeaveIt) {
  StartedEngine s;
  EXPECT_EQ(s.engine.RampLength, 250);
  // The order matters: -1 and 5 come right after index 4 and must still find its 2250.
  const std::pair<int, int32_t> cases[] = {{0, 25}, {1, 200}, {2, 700}, {3, 1250}, {4, 2250}, {-1, 2250}, {5, 2250}};
  for (const auto& [index, ramp] : cases) {
    s.values.keying1 = index;
    s.engine.keying1Change();
    EXPECT_EQ(s.engine.RampLength, ramp) << index;
  }
}

// UTF-8 text becomes one byte per character, its Latin-1 code, or a single zero byte where there
// is none.
TEST(KeyerCodes, LatinOneKeepsItsCodesAndEverythingElseHasNoPattern) {
  EXPECT_EQ(ToKeyerCodes("CQ de \xC3\x85"), std::string("CQ de \xC5"));
  EXPECT_EQ(ToKeyerCodes("\xE2\x82\xAC"), std::string(1, '\0'));  // euro sign
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(ToKeyerCodes("\xD0\x96"
                         "A"),
            std::string("\0A", 2));  // Cyrillic Zhe
  EXPECT_EQ(ToKeyerCodes("\xFF"
                         "A"),
            std::string("\0A", 2));                                   // broken UTF-8
  EXPECT_EQ(ToKeyerCodes("\xC1\x81"), std::string(1, '\0'));          // overlong "A"
  EXPECT_EQ(ToKeyerCodes("\xF0\x9F\x93\xBB"), std::string(1, '\0'));  // outside the BMP
}

}  // namespace
}  // namespace pelqor
