// Loudness matching as the companion window plays A, B and X: real images of the engine, the
// played copies measured by libebur128 where the host has it (by the engine's own measure where
// it has not), never past full scale, the saved bytes untouched, and the blind test's warning.
#include "present/loudness_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "library_loudness.h"
#include "present/blind_texts.h"

namespace pelqor {
namespace {

// The sound of an image as heard: its samples from position 23 on.
std::vector<int16_t> Sound(const std::vector<uint8_t>& image) {
  std::vector<int16_t> x;
  for (size_t at = 2 * kSignalStart; at + 1 < image.size(); at += 2)
    x.push_back(static_cast<int16_t>(static_cast<uint16_t>(image[at] | (image[at + 1] << 8))));
  return x;
}

double Lufs(const std::vector<uint8_t>& image) {
  const std::vector<int16_t> x = Sound(image);
#ifdef PELQOR_HAVE_EBUR128
  return LibraryLoudness(x);
#else
  return MeasureLoudness(x).Lufs().value_or(-HUGE_VAL);
#endif
}

int Peak(const std::vector<uint8_t>& image) {
  int peak = 0;
  for (int16_t v : Sound(image)) peak = std::max(peak, std::abs(int{v}));
  return peak;
}

struct Pair {
  const char* name;
  const char* powerA;
  const char* powerB;
  int noise, qrn, afGain;
};

void PrintTo(const Pair& c, std::ostream* out) { *out << c.name; }

class LoudnessMatching : public ::testing::TestWithParam<Pair> {
 protected:
  // Test A's image at power a, then at power b, with the same noise.
  void Render() {
    const Pair& c = GetParam();
    testing::StartedEngine e;
    e.engine.SetSameNoise(true);
    e.values.Noise1 = c.noise;
    e.values.QRN1 = c.qrn;
    e.values.VolymBar1 = c.afGain;
    e.engine.RedrawFilterView();
    for (int t = 0; t < 2; ++t) {
      e.values.PWREdit1 = t == 0 ? c.powerA : c.powerB;
      ASSERT_EQ(e.Run(), "");
      images[t] = e.engine.LastRun(true)->image;
    }
  }
  ImageBytes images[2];
};

TEST_P(LoudnessMatching, PlaysBothAtOneLoudnessNeverPastFullScale) {
  Render();
  const double apart = std::abs(Lufs(*images[0]) - Lufs(*images[1]));
  const LoudnessMatch match = MatchLoudness(MeasureImageLoudness(*images[0]), MeasureImageLoudness(*images[1]), true);
  ASSERT_TRUE(match.matched);
  ImageBytes played[2];
  for (int t = 0; t < 2; ++t) {
    const std::vector<uint8_t> saved = *images[t];
    played[t] = ImageToPlay(images[t], match.gain[t]);
    EXPECT_EQ(*images[t], saved);  // what is saved keeps its own bytes
    EXPECT_LE(match.gain[t], 1.0);
    EXPECT_LE(Peak(*played[t]), Peak(*images[t]));
    // The header and the first data word as they were.
    EXPECT_TRUE(std::equal(played[t]->begin(), played[t]->begin() + 2 * kSignalStart, images[t]->begin()));
    EXPECT_EQ(played[t]->size(), images[t]->size());
  }
  const double matchedApart = std::abs(Lufs(*played[0]) - Lufs(*played[1]));
  std::printf("  %s: %.2f LU apart as saved, %.3f LU as played; gains %.2f dB, %.2f dB\n", GetParam().name, apart,
              matchedApart, 20 * std::log10(match.gain[0]), 20 * std::log10(match.gain[1]));
  EXPECT_LE(matchedApart, 0.1);
  // The quieter plays as it is: the very same bytes.
  const int quieter = Lufs(*images[0]) < Lufs(*images[1]) ? 0 : 1;
  EXPECT_EQ(played[quieter], images[quieter]);
  EXPECT_EQ(LevelGiveAway(match), "");

  // Unmatched, the level gives the answer away beyond 0.5 LU.
  const LoudnessMatch off = MatchLoudness(MeasureImageLoudness(*images[0]), MeasureImageLoudness(*images[1]), false);
  EXPECT_EQ(off.gain[0], 1.0);
  EXPECT_EQ(off.gain[1], 1.0);
  EXPECT_EQ(ImageToPlay(images[0], off.gain[0]), images[0]);
  const std::string warning = LevelGiveAway(off);
  if (apart > 0.5 + 0.01) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "loudness (%.1f\u00A0LU apart)", apart);
    EXPECT_EQ(warning, expected);
  } else if (apart < 0.5 - 0.01) {
    EXPECT_EQ(warning, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Images, LoudnessMatching,
                         ::testing::Values(Pair{"tones 10 dB apart", "100", "1000", 0, 0, 10},
                                           Pair{"over noise, 6 dB", "100", "400", 20, 0, 10},
                                           Pair{"a hair apart", "100", "104", 20, 0, 10},
                                           Pair{"crashes at the loudest AF gain, wrapped", "100", "20000", 100, 100, 0},
                                           Pair{"B the quieter", "5000", "10", 10, 30, 20}));

TEST(LoudnessMatch, WithoutALoudnessNothingIsScaled) {
  testing::StartedEngine e;
  e.values.PWREdit1 = "0";  // silence
  ASSERT_EQ(e.Run(), "");
  const ImageBytes silent = e.engine.LastRun(true)->image;
  e.values.PWREdit1 = "100";
  ASSERT_EQ(e.Run(), "");
  const ImageBytes tone = e.engine.LastRun(true)->image;
  const LoudnessMatch match = MatchLoudness(MeasureImageLoudness(*silent), MeasureImageLoudness(*tone), true);
  EXPECT_FALSE(match.matched);
  EXPECT_FALSE(match.lufs[0]);
  EXPECT_EQ(match.gain[0], 1.0);
  EXPECT_EQ(match.gain[1], 1.0);
  const std::vector<CompareRow> rows = LoudnessRows(match);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value[0], "-");
  EXPECT_EQ(rows[1].value[0], "-");
  EXPECT_EQ(rows[1].value[1], "as saved");
  // One test not run yet.
  EXPECT_FALSE(MatchLoudness(std::nullopt, MeasureImageLoudness(*tone), true).matched);
}

TEST(LoudnessMatch, TheRowsAndTheBlindTestsQuestion) {
  LoudnessMatch match;
  match.on = match.matched = true;
  match.lufs[0] = -20.04;
  match.lufs[1] = -26.31;
  match.gain[0] = std::pow(10.0, -6.27 / 20);
  const std::vector<CompareRow> rows = LoudnessRows(match);
  EXPECT_EQ(rows[0].name, "Loudness");
  EXPECT_EQ(rows[0].value[0], "-20.0\u00A0LUFS");
  EXPECT_EQ(rows[0].value[1], "-26.3\u00A0LUFS");
  EXPECT_EQ(rows[1].value[0], "-6.3\u00A0dB");
  EXPECT_EQ(rows[1].value[1], "0.0\u00A0dB");
  match.on = match.matched = false;
  RunSettings a, b;
  b.speed = "120";
  EXPECT_EQ(GiveAwayQuestion(GiveAways(a, b, match)),
            "A and B differ in speed, loudness (6.3\u00A0LU apart), which may give the answer away. Start the blind "
            "test anyway?");
  match.lufs[1] = -20.5;
  EXPECT_EQ(GiveAways(a, b, match), std::vector<std::string>{"speed"});  // 0.46 LU: not heard as a level
}

}  // namespace
}  // namespace pelqor
