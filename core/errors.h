// Every failure a user can meet, and the three floating-point faults the arithmetic raises.
#pragma once

#include <stdexcept>
#include <string>

namespace pelqor {

// what() is the text the error box shows (the box adds a full stop when the text has none).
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

}  // namespace pelqor
