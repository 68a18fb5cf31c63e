// How the extended-precision arithmetic meets integers and singles: rounding to integers,
// the low bits a store keeps, wrapping sample additions and single-precision stores.
#pragma once

#include <cstdint>
#include <limits>

namespace pelqor {

// Every sample, tap and curve point is defined in 80-bit extended precision.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format (64-bit significand)");

// Nearest integer, halves to the even neighbour, as a signed 64-bit integer.
// A NaN or a value that rounds outside the 64-bit range is an invalid operation.
int64_t Round(long double value);

// What a 32-bit or 16-bit store keeps of a 64-bit integer: its low bits.
inline int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
inline int16_t Low16(int64_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// Wrapping 16-bit addition into a sample: nothing saturates.
inline int16_t AddWrapped(int16_t sample, int32_t addend) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(sample) + static_cast<uint32_t>(addend)));
}

// Stores an extended value as a 32-bit single; a value too large for a single overflows.
float ToSingle(long double value);

}  // namespace pelqor
