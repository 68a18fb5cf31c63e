// Background noise and static crashes (QRN), drawn from the program-wide generator.
#pragma once

#include <cstdint>

#include "core/random_generator.h"
#include "synth/extra.h"

namespace pelqor {

constexpr int32_t kNoiseFirstPosition = 25;
constexpr int32_t kCrashOdds = 170;  // one position in 170 gets a crash instead of noise

// Adds noise (0 .. 100) and crashes (0 .. 100) to positions 25 .. W. Returns whether a sample
// landed exactly on a 16-bit limit, which shows "Overload".
// Takes the path that CurrentImplementation() selects (implementation.h); both give the same samples.
bool AddNoiseAndStatic(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

// The plain stage: one draw after the other.
bool AddNoiseAndStaticReference(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

// The fast stage: the eight draws a position can take are computed from its first seed at once
// (the generator's k-th successor is a fixed linear function of the seed), not one after the other.
bool AddNoiseAndStaticFast(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

}  // namespace pelqor
