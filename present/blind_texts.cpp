/*
 * Puts the blind test into words: the p-value, the verdict, the trial count and the question about
 * differences between the runs. It also derives from the test's state which controls may be used.
 */
#include "present/blind_texts.h"

#include <cstdio>

namespace pelqor {

std::string PValueText(double p) {
  // Below this, %.2g would switch to exponent form, 0.00005 becoming 5e-05.
  if (p < 0.0001) return "< 0.0001";
  char text[32];
  std::snprintf(text, sizeof text, "%.2g", p);
  return text;
}

std::string PValuePhrase(double p) {
  const std::string shown = PValueText(p);
  return shown[0] == '<' ? "p " + shown : "p = " + shown;
}

// The unrounded p decides: 0.0496 is shown as 0.05 and still counts as heard.
std::string BlindVerdict(double p) { return p < 0.05 ? "a difference was heard" : "no difference shown"; }

std::string BlindResult(const BlindTest& test) {
  return std::to_string(test.Correct()) + " of " + std::to_string(test.Trials()) + " correct, " +
         PValuePhrase(test.PValue()) + ": " + BlindVerdict(test.PValue());
}

std::string TrialText(const BlindTest& test) {
  if (test.Done()) return "";
  // The trial is counted from 0, so 2 of 16 reads "Trial 3 of 16".
  return "Trial " + std::to_string(test.Trial() + 1) + " of " + std::to_string(test.Trials());
}

std::vector<std::string> GiveAways(const RunSettings& a, const RunSettings& b) {
  std::vector<std::string> found;
  if (a.lastPosition != b.lastPosition) found.emplace_back("length");
  if (a.text != b.text) found.emplace_back("text");
  if (a.speed != b.speed) found.emplace_back("speed");
  return found;
}

std::vector<std::string> GiveAways(const RunSettings& a, const RunSettings& b, const LoudnessMatch& match) {
  std::vector<std::string> found = GiveAways(a, b);
  // Appended last, and only when there is a text for it.
  if (std::string level = LevelGiveAway(match); !level.empty()) found.push_back(std::move(level));
  return found;
}

std::string GiveAwayQuestion(const std::vector<std::string>& giveAways) {
  if (giveAways.empty()) return "";
  std::string list;
  for (const std::string& what : giveAways) list += (list.empty() ? "" : ", ") + what;
  return "A and B differ in " + list + ", which may give the answer away. Start the blind test anyway?";
}

BlindControls BlindControlsFor(const BlindTest* test) {
  const bool running = test != nullptr && !test->Done();
  // The values follow the field order of BlindControls: trials, start, playX, answer.
  return {!running, !running, running, running};
}

}  // namespace pelqor
