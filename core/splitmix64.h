// splitmix64 (Steele, Lea and Flood, 2014): the mixer of seeds, and the counter advanced by the
// golden ratio, behind every generator that must not draw from the program-wide one: the fading,
// the band noise, the scenes, the data sets and the copy test. One definition, so that each of
// them draws the same values on every platform from the same seed.
#pragma once

#include <cstdint>

namespace pelqor {

constexpr uint64_t kSplitMixGolden = 0x9E3779B97F4A7C15ull;

// The finaliser: spreads every bit of `z` over the whole word.
constexpr uint64_t SplitMix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The next value of the generator whose counter is `state`.
constexpr uint64_t SplitMixNext(uint64_t& state) { return SplitMix(state += kSplitMixGolden); }

}  // namespace pelqor
