// Arithmetic rules shared by every stage: rounding, single-precision stores,
// text conversion with the user's messages, and the program-wide generator.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelqor {

// Samples, taps and curves are specified in 80-bit extended precision.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the x87 80-bit extended format (64-bit significand)");

// Every failure a user can meet. what() is the text the error box shows
// (the box adds a full stop when the text has none).
class PelqorError : public std::runtime_error {
 public:
  explicit PelqorError(const std::string& message) : std::runtime_error(message), message_(message) {}
  explicit PelqorError(const char* message) : PelqorError(std::string(message)) {}

  // The whole message. what() ends at the first NUL, and a pasted text can carry one into the
  // message that quotes it.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

[[noreturn]] void RaiseInvalidOperation();  // "Invalid floating point operation"
[[noreturn]] void RaiseDivisionByZero();    // "Floating point division by zero"
[[noreturn]] void RaiseOverflow();          // "Floating point overflow"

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

// Text to a 32-bit integer: optional blanks, an optional sign, decimal digits, optional blanks.
// Otherwise: "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Text to an extended number: optional blanks, an optional sign, digits with at most one
// decimal separator (the locale's, given here), an optional exponent (E or e, optional sign,
// digits), optional blanks. A number beyond the extended range does not convert.
// Otherwise: "'<text>' is not a valid floating point value".
long double StrToFloat(std::string_view text, std::string_view decimalSeparator);

// The program-wide uniform integer generator: one 32-bit seed, 0 at start, never re-seeded.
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
