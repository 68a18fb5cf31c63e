// A data set's randomness: every draw of clip `index` comes from a generator of its own, started
// from the data set's seed, the clip's index and the name of what it draws (a setting's key, the
// text, the noise seed), so that any clip can be made by itself, in any order, on any core, and a
// setting added to a description leaves the others' draws as they were. Nothing here touches the
// program-wide generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "core/splitmix64.h"

namespace pelqor {

class ClipRandom {
 public:
  ClipRandom(uint64_t seed, uint64_t index, std::string_view stream)
      : state_(Mix(seed ^ Mix(index + kSplitMixGolden) ^ Mix(Fnv1a(stream)))) {}

  // splitmix64: a counter advanced by the golden ratio and mixed (Steele, Lea and Flood, 2014).
  uint64_t Next() { return SplitMixNext(state_); }
  // [0, 1), the top 53 bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // 0 .. n - 1 without bias (n > 0): draws past the last whole multiple of n are drawn again.
  uint64_t Below(uint64_t n) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t x;
    do x = Next();
    while (x >= limit);
    return x % n;
  }
  // A standard normal draw (Box and Muller's cosine half).
  double Normal() {
    const double u = 1.0 - Uniform();  // (0, 1]
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * Uniform());
  }

  static uint64_t Mix(uint64_t z) { return SplitMix(z); }
  static uint64_t Fnv1a(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    return h;
  }

 private:
  uint64_t state_;
};

}  // namespace pelqor
