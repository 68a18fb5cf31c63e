// The blind test's policy and texts, below every toolkit: what gives the answer away, what the
// window asks before such a test, what it shows during the test (only which trial) and at its end.
#pragma once

#include <string>
#include <vector>

#include "present/blind_test.h"
#include "present/loudness_match.h"
#include "synth/run_record.h"

namespace pelqor {

// A p-value to two significant digits, "< 0.0001" below that; as a phrase "p = 0.038", "p < 0.0001".
std::string PValueText(double p);
std::string PValuePhrase(double p);

// The verdict for a p-value: "a difference was heard" below 0.05, otherwise "no difference shown".
std::string BlindVerdict(double p);

// The result at the end: "7 of 8 correct, p = 0.035: a difference was heard"; the p-value once.
std::string BlindResult(const BlindTest& test);

// What the listener is told during a test: "Trial 3 of 16"; nothing once it is done.
std::string TrialText(const BlindTest& test);

// What in two runs may give the answer away, in the order "length", "text", "speed": the signal's
// own length (test A always declares 50 ms more than it wrote, which does not count), the text
// and the speed as typed.
std::vector<std::string> GiveAways(const RunSettings& a, const RunSettings& b);
// The same, and last the level when A and B will be played more than 0.5 LU apart (LevelGiveAway).
std::vector<std::string> GiveAways(const RunSettings& a, const RunSettings& b, const LoudnessMatch& match);

// The question asked before a test whose runs differ in these; "" when nothing gives it away.
std::string GiveAwayQuestion(const std::vector<std::string>& giveAways);

// Said when Start is pressed before both tests have run.
inline constexpr const char* kRunBothFirst = "Run A and B first.";

// Which blind-test controls may be used: the trials and Start between tests, Play X and the
// answers during one.
struct BlindControls {
  bool trials = true, start = true, playX = false, answer = false;
};
BlindControls BlindControlsFor(const BlindTest* test);

}  // namespace pelqor
