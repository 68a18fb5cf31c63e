/*
 * Works out how much to turn down the louder of two images, makes the scaled copy that is played,
 * and words the outcome. MatchLoudness comes first: its LoudnessMatch supplies the gains for
 * ImageToPlay and is what the table rows and the blind test's warning are read from.
 */
#include "present/loudness_match.h"

#include <cmath>

#include "present/text_format.h"

namespace pelqor {

namespace {

std::string Lufs(const std::optional<double>& lufs) {
  return lufs ? WithUnit(Fixed(*lufs, 1), "LUFS") : std::string("-");
}

}  // namespace

LoudnessMatch MatchLoudness(const std::optional<Loudness>& a, const std::optional<Loudness>& b, bool on) {
  LoudnessMatch match;
  match.on = on;
  if (a) match.lufs[0] = a->Lufs();
  if (b) match.lufs[1] = b->Lufs();
  if (!on || !match.lufs[0] || !match.lufs[1]) return match;
  match.matched = true;
  const int louder = *match.lufs[0] > *match.lufs[1] ? 0 : 1;
  const double target = *match.lufs[1 - louder];
  // At equal loudness both gains stay 1. With A at -14 and B at -20 LUFS, A gets about 0.5; the
  // cap at 1 keeps rounding from ever raising it.
  if (*match.lufs[louder] > target)
    match.gain[louder] = std::min(1.0, GainToLoudness(louder == 0 ? *a : *b, target).gain);
  return match;
}

ImageBytes ImageToPlay(const ImageBytes& image, double gain) {
  // Gain 1 hands back the same shared bytes, without a copy.
  if (gain == 1.0 || image == nullptr) return image;
  return std::make_shared<const std::vector<uint8_t>>(ScaledImage(*image, gain));
}

std::vector<CompareRow> LoudnessRows(const LoudnessMatch& match) {
  CompareRow loudness{"Loudness", {Lufs(match.lufs[0]), Lufs(match.lufs[1])}};
  CompareRow gain{"Played with gain", {}};
  for (int t = 0; t < 2; ++t) {
    if (!match.lufs[t]) {
      gain.value[t] = "-";  // no image yet, or none that has a loudness
    } else if (!match.matched) {
      gain.value[t] = "as saved";  // matching off, or nothing to match with
    } else {
      // A gain of 0.5 shows as about -6 dB; the quieter image, at gain 1, shows zero dB here and
      // not "as saved".
      gain.value[t] = WithUnit(Fixed(20.0 * std::log10(match.gain[t]), 1), "dB");
    }
  }
  return {loudness, gain};
}

std::string LevelGiveAway(const LoudnessMatch& match) {
  if (match.matched || !match.lufs[0] || !match.lufs[1]) return "";
  const double apart = std::abs(*match.lufs[0] - *match.lufs[1]);
  // Exactly 0.5 LU apart still counts as level.
  if (apart <= kLevelGiveAwayLu) return "";
  return "loudness (" + WithUnit(Fixed(apart, 1), "LU") + " apart)";
}

}  // namespace pelqor
