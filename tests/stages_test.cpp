/*
 * Checks three stages that rewrite a SoundBuffer in place up to a given last position: noise and
 * static, the filter pass, and the fades at both ends. The tests fill a buffer, run one stage and
 * compare samples with worked or stored values, often on both sides of the range the stage may
 * change. Some noise tests also compare the generator's seed, so a different number of draws fails
 * even when the samples agree.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/rounding.h"
#include "synth/filter_pass.h"
#include "synth/noise.h"

namespace pelqor {
namespace {

// The buffer holds more than 200,000 samples, over 400 KB, so it lives on the heap rather than the
// stack.
std::unique_ptr<SoundBuffer> Buffer(int16_t fill = 0) {
  auto buffer = std::make_unique<SoundBuffer>();
  buffer->fill(fill);
  return buffer;
}

TEST(Noise, LevelsZeroChangeNothingButStillDraw) {
  auto b = Buffer(5);
  RandomGenerator random;
  EXPECT_FALSE(AddNoiseAndStatic(*b, 1024, 0, 0, random));
  EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](int16_t v) { return v == 5; }));
  // The crash draw and, without a crash, seven noise draws for each of the 1,000 positions.
  EXPECT_EQ(random.Seed(), 914773100u);
}

TEST(Noise, ShortSignalsDrawNothing) {
  auto b = Buffer();
  RandomGenerator random;
  AddNoiseAndStatic(*b, 24, 100, 100, random);
  EXPECT_EQ(random.Seed(), 0u);
  EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](int16_t v) { return v == 0; }));
}

TEST(Noise, StaysWithinPositions23ToWAndShowsOverloadOnlyOnExactLimits) {
  auto b = Buffer();
  (*b)[22] = -32208;
  (*b)[500] = 32767;
  RandomGenerator random;
  EXPECT_TRUE(AddNoiseAndStatic(*b, 1000, 0, 0, random));  // a keyed sample on the limit
  auto noisy = Buffer();
  RandomGenerator random2;
  AddNoiseAndStatic(*noisy, 200000, 5, 30, random2);
  EXPECT_EQ((*noisy)[22], 0);
  EXPECT_TRUE(std::all_of(noisy->begin() + 200001, noisy->end(), [](int16_t v) { return v == 0; }));
  // Noise (at most 1,743 here) is never negative; crashes lift by 6,000 and more.
  int crashes = 0;
  for (int32_t p = 25; p <= 200000; ++p) {
    ASSERT_GE((*noisy)[p], 0);
    if ((*noisy)[p] >= 6000) ++crashes;
  }
  // 600000 / 170 is 3529 in whole numbers, so 3229 to 3829 lifted samples pass.
  EXPECT_NEAR(crashes, 3 * 200000 / 170, 300);  // three lifted samples per crash
}

TEST(Noise, GivesTheStoredSamples) {
  auto b = Buffer(100);
  RandomGenerator random;
  AddNoiseAndStatic(*b, 3000, 7, 3, random);
  const int16_t first[] = {978, 882, 1510, 1069, 1589, 1040, 1618, 1305, 1584, 1582};  // positions 25 .. 34
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ((*b)[25 + i], first[i]) << 25 + i;
  EXPECT_EQ((*b)[24], 100);
  EXPECT_EQ((*b)[3000], 1254);
  EXPECT_EQ((*b)[3001], 100);
  int64_t sum = 0;
  for (int32_t p = 0; p <= 3001; ++p) sum += (*b)[p];
  EXPECT_EQ(sum, 3922594);
  EXPECT_EQ(random.Seed(), 867055304u);
}

// Taps not listed are zero, and an index listed twice keeps its last value.
FilterTapTable Taps(std::initializer_list<std::pair<int, float>> entries) {
  FilterTapTable taps{};
  for (const auto& [index, value] : entries) taps[index] = value;
  return taps;
}

TEST(FilterPass, ACentreTapOfTwentyMovesTheSignalOneHundredEarlier) {
  auto b = Buffer();
  for (int32_t p = 0; p < 5000; ++p) (*b)[p] = static_cast<int16_t>(p * 7 - 9000);
  // The pass overwrites its input, so the expected values need a copy. Neighbouring samples differ
  // by 7, so a shift that is off by one position shows.
  const std::vector<int16_t> before(b->begin(), b->end());
  FilterPass(*b, 4000, Taps({{100, 20.0f}}));
  for (int32_t i = 0; i < 5000; ++i) {
    const int16_t expected = i >= 25 && i <= 4000 ? before[i + 100] : before[i];
    ASSERT_EQ((*b)[i], expected) << i;
  }
}

TEST(FilterPass, ShortSignalsAreLeftAlone) {
  auto b = Buffer(3);
  // These taps add up to 25, a gain of 1.25, so a filtered 3 would become 3.75 and could not pass
  // for an untouched sample.
  FilterPass(*b, 24, Taps({{100, 20.0f}, {0, 5.0f}}));
  EXPECT_TRUE(std::all_of(b->begin(), b->end(), [](int16_t v) { return v == 3; }));
}

TEST(FilterPass, OutputsWrapInsteadOfClipping) {
  auto b = Buffer(30000);
  FilterPass(*b, 100, Taps({{100, 40.0f}}));  // gain 2
  // 30000 * 40 / 20 is 60000, which wraps to 60000 - 65536 = -5536; clipping would give 32767.
  EXPECT_EQ((*b)[50], Low16(60000));
}

TEST(FilterPass, RoundsTheRunningSumToASingleAfterEveryTerm) {
  // 2^24 + 1 is not a single: a sum that keeps it would differ after the last term.
  auto b = Buffer(0);
  (*b)[30] = 16384;
  (*b)[31] = 1;
  (*b)[32] = -16384;
  FilterPass(*b, 30, Taps({{0, 1024.0f}, {1, 1.0f}, {2, 1024.0f}}));
  // s: 2^24, then 2^24 + 1 rounds to 2^24, then 0; extended throughout would give 1.
  EXPECT_EQ((*b)[30], 0);
}

TEST(FilterPass, RefusesToReadPastTheBuffer) {
  auto b = Buffer();
  // The only tap that is not zero reaches no further than kBufferSize - 100, so the refusal has to
  // follow from the reach of the whole table, not from the taps in use.
  EXPECT_THROW(FilterPass(*b, kBufferSize - 200, Taps({{100, 20.0f}})), std::out_of_range);
}

TEST(Fades, ScaleBothEndsHalfToEven) {
  auto b = Buffer();
  for (int32_t p = 23; p <= 50000; ++p) (*b)[p] = 1001;
  (*b)[523] = 3;
  (*b)[524] = -3;  // factor 501/1000
  (*b)[49500] = 3;
  FadeEnds(*b, 50000);
  EXPECT_EQ((*b)[23], 0);
  EXPECT_EQ((*b)[1023], 1001);
  EXPECT_EQ((*b)[1022], 1000);  // 1001 * 999 / 1000 = 999.999
  EXPECT_EQ((*b)[523], 2);      // 1.5 to even
  EXPECT_EQ((*b)[524], -2);     // -1.503
  EXPECT_EQ((*b)[50000], 0);
  EXPECT_EQ((*b)[49000], 1001);
  EXPECT_EQ((*b)[49500], 2);
  EXPECT_EQ((*b)[50001], 0);
}

TEST(Fades, OverlappingFadesScaleTwice) {
  auto b = Buffer();
  for (int32_t p = 23; p <= 1500; ++p) (*b)[p] = 10000;
  // The fade-in covers 23 to 1023 and the fade-out 500 to 1500, so positions 500 to 1023 are
  // scaled by both: 10000 becomes 6770, then 5416 at position 700.
  FadeEnds(*b, 1500);
  // Position 700: fade-in 677/1000, then fade-out 800/1000.
  EXPECT_EQ((*b)[700], 5416);
  EXPECT_EQ((*b)[1200], 3000);  // fade-out only: 300/1000
}

TEST(Fades, AShortSignalNeverFadesTheHeader) {
  auto b = Buffer(1000);
  // A fade-out of 1,000 positions ending at 400 would begin at -600, so it has to stop at position
  // 23 to spare the header and stay inside the buffer.
  FadeEnds(*b, 400);
  for (int32_t p = 0; p < 23; ++p) ASSERT_EQ((*b)[p], 1000) << p;
  EXPECT_EQ((*b)[23], 0);
  EXPECT_EQ((*b)[400], 0);
}

}  // namespace
}  // namespace pelqor
