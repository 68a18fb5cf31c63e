#include "synth/noise.h"

#include <array>

#include "synth/implementation.h"

namespace pelqor {

bool AddNoiseAndStatic(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  if (CurrentImplementation() == Implementation::Reference) {
    return AddNoiseAndStaticReference(buffer, W, noise, qrn, random);
  }
  return AddNoiseAndStaticFast(buffer, W, noise, qrn, random);
}

bool AddNoiseAndStaticReference(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  bool overload = false;
  const uint32_t crashRange = static_cast<uint32_t>(qrn * 100);
  const uint32_t noiseRange = static_cast<uint32_t>(noise * 50);
  const int32_t crashLift = qrn * 200;
  for (int32_t p = kNoiseFirstPosition; p <= W; ++p) {
    if (random.RandomInt(kCrashOdds) == 4) {
      const int32_t c = static_cast<int32_t>(random.RandomInt(crashRange));
      buffer[p] = AddWrapped(buffer[p], crashLift + c);
      buffer[p - 1] = AddWrapped(buffer[p - 1], crashLift);
      buffer[p - 2] = AddWrapped(buffer[p - 2], crashLift);
    } else {
      // Seven draws whatever the level: the crash positions depend only on the generator.
      int32_t sum = 0;
      for (int draw = 0; draw < 7; ++draw) sum += static_cast<int32_t>(random.RandomInt(noiseRange));
      buffer[p] = AddWrapped(buffer[p], sum);
    }
    if (buffer[p] == 32767 || buffer[p] == -32768) overload = true;
  }
  return overload;
}

}  // namespace pelqor

namespace pelqor {

namespace {

// The generator's k-th successor of a seed s is multiplier[k] * s + increment[k] (modulo 2^32).
struct Successors {
  std::array<uint32_t, 9> multiplier{};
  std::array<uint32_t, 9> increment{};
};

constexpr Successors MakeSuccessors() {
  Successors table;
  table.multiplier[0] = 1;
  table.increment[0] = 0;
  for (int k = 1; k <= 8; ++k) {
    table.multiplier[k] = table.multiplier[k - 1] * 134775813u;
    table.increment[k] = table.increment[k - 1] * 134775813u + 1u;
  }
  return table;
}

constexpr Successors kSuccessors = MakeSuccessors();

// What RandomInt(n) returns after the seed became `seed`.
inline uint32_t Draw(uint32_t seed, uint32_t n) { return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32); }

inline uint32_t Successor(uint32_t seed, int k) { return kSuccessors.multiplier[k] * seed + kSuccessors.increment[k]; }

}  // namespace

bool AddNoiseAndStaticFast(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  bool overload = false;
  const uint32_t crashRange = static_cast<uint32_t>(qrn * 100);
  const uint32_t noiseRange = static_cast<uint32_t>(noise * 50);
  const int32_t crashLift = qrn * 200;
  uint32_t seed = random.Seed();
  for (int32_t p = kNoiseFirstPosition; p <= W; ++p) {
    if (Draw(Successor(seed, 1), kCrashOdds) == 4) {
      const uint32_t second = Successor(seed, 2);
      const int32_t c = static_cast<int32_t>(Draw(second, crashRange));
      buffer[p] = AddWrapped(buffer[p], crashLift + c);
      buffer[p - 1] = AddWrapped(buffer[p - 1], crashLift);
      buffer[p - 2] = AddWrapped(buffer[p - 2], crashLift);
      seed = second;
    } else {
      // The seven noise draws depend on the position's seed alone, not on each other.
      int32_t sum = 0;
      for (int k = 2; k <= 8; ++k) sum += static_cast<int32_t>(Draw(Successor(seed, k), noiseRange));
      buffer[p] = AddWrapped(buffer[p], sum);
      seed = Successor(seed, 8);
    }
    if (buffer[p] == 32767 || buffer[p] == -32768) overload = true;
  }
  random.SetSeed(seed);
  return overload;
}

}  // namespace pelqor
