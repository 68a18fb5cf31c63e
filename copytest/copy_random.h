// The copy test's own random source: xoshiro256** seeded through splitmix64, with its own
// integer and real draws. The standard library's distributions differ between libraries, so a
// seed would not give the same copy test everywhere; these do. Never the program's generator.
#pragma once

#include <cstdint>

#include "core/splitmix64.h"

namespace pelqor::copytest {

class CopyRandom {
 public:
  explicit CopyRandom(uint64_t seed) {
    for (auto& word : state_) word = SplitMixNext(seed);
  }

  uint64_t Next() {
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // Uniform on 0 .. n-1 (n > 0), without the bias of a plain modulo.
  uint64_t Below(uint64_t n) {
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    uint64_t x;
    do x = Next();
    while (x >= limit);
    return x % n;
  }

  // Uniform on [0, 1), 53 bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

}  // namespace pelqor::copytest
