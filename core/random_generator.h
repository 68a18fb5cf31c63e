// The program-wide uniform integer generator that the noise stage and the random text share.
#pragma once

#include <cstdint>

namespace pelqor {

// One 32-bit seed, 0 at start, never re-seeded: every start repeats the same noise and texts.
class RandomGenerator {
 public:
  // A value from 0 to n - 1 (0 for n = 0); every call advances the seed.
  uint32_t RandomInt(uint32_t n) {
    seed_ = seed_ * 134775813u + 1u;
    return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * n) >> 32);
  }
  uint32_t Seed() const { return seed_; }
  // For stages that compute many draws at once and then move the generator on by as many.
  void SetSeed(uint32_t seed) { seed_ = seed; }

 private:
  uint32_t seed_ = 0;
};

}  // namespace pelqor
