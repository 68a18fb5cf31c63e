// Loudness matching for listening: A, B and the blind test's X played at one loudness (BS.1770,
// synth/loudness.h), so that the louder image is not told by its level. The quieter image plays
// as it is and the louder is scaled down to it, so nothing is ever taken past full scale. What is
// saved stays the image's own bytes; only what is played is scaled. Standard C++ below every
// toolkit: a front end measures through these, plays what ImageToPlay gives and shows the rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "present/compare_rows.h"
#include "synth/loudness.h"
#include "synth/played_image.h"

namespace pelqor {

// Two images further apart than this, unmatched, give the blind test's answer away.
inline constexpr double kLevelGiveAwayLu = 0.5;

// What each test's image is played with (index 0 A, 1 B).
struct LoudnessMatch {
  bool on = false;                // matching was asked for
  std::optional<double> lufs[2];  // each image's integrated loudness; none for no image, silence
                                  // or less than 400 ms
  double gain[2] = {1.0, 1.0};    // applied when played; 1 with matching off or impossible
  bool matched = false;           // both have a loudness and play at one
};

// Matching on: the louder image is scaled down to the quieter's loudness (gain below 1), the
// quieter plays as it is. Off, or with an image that has no loudness: both as they are.
LoudnessMatch MatchLoudness(const std::optional<Loudness>& a, const std::optional<Loudness>& b, bool on);

// The image to play for a test: the image itself at gain 1, otherwise a copy scaled by
// ScaledImage (the header and the first data word as they are). Each image is measured by
// MeasureImageLoudness.
ImageBytes ImageToPlay(const ImageBytes& image, double gain);

// Rows for the figures' table: each image's loudness and the gain it is played with ("as saved"
// when not matched).
std::vector<CompareRow> LoudnessRows(const LoudnessMatch& match);

// What the blind test's question names when the level gives the answer away: with matching off
// (or impossible) and both images more than 0.5 LU apart, "loudness (2.3 LU apart)"; else "".
std::string LevelGiveAway(const LoudnessMatch& match);

}  // namespace pelqor
