// The Morse table and the keying shapes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelqor {

// One entry per 8-bit code: 0 for no pattern, otherwise a marker bit above the elements
// (1 a dash, 0 a dot, sent from the marker downwards). 1 alone is the word space.
using MorseTableType = std::array<int32_t, 256>;
MorseTableType MakeMorseTable();

// Rise and fall length in samples of each keying shape, by keying1 index:
// "Hard", "Normal", "Soft", "Ringing", "Chirp".
constexpr std::array<int32_t, 5> kKeyingRamps = {25, 200, 700, 1250, 2250};
constexpr std::array<const char*, 5> kKeyingNames = {"Hard", "Normal", "Soft", "Ringing", "Chirp"};
constexpr int32_t kStartUpRamp = 250;  // belongs to no shape; the first choice of the user replaces it

// Slowest speed whose longest element with its silence, and the data that playback reads
// after it, still fit in the buffer (letters per minute).
constexpr int32_t kSlowestSpeed = 11;

// A UTF-8 text as the keyer's 8-bit codes: ISO 8859-1 characters keep their code; anything else
// (other characters, broken UTF-8) becomes 0, a code without a pattern.
std::string ToKeyerCodes(std::string_view utf8);

}  // namespace pelqor
