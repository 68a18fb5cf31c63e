// How the companion window writes a number: fixed decimals, never "-0.0", and a unit joined to
// its number by a no-break space, so that no front end breaks a value between the two.
#pragma once

#include <string>

namespace pelqor {

// U+00A0 in UTF-8: the one space a value's text holds between a number and its unit.
inline constexpr const char* kNoBreakSpace = "\u00A0";

// value with `decimals` decimals; a value that rounds to zero has no minus sign.
std::string Fixed(double value, int decimals);

// The number and its unit, joined by a no-break space: "-2.7 dB".
std::string WithUnit(const std::string& number, const std::string& unit);

}  // namespace pelqor
