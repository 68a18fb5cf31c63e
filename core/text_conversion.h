// Control texts to numbers, with the messages the user reads when a text is not a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace pelqor {

// Text to a 32-bit integer: optional blanks, an optional sign, decimal digits, optional blanks.
// Otherwise: "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// Text to an extended number: optional blanks, an optional sign, digits with at most one
// decimal separator (the locale's, given here), an optional exponent (E or e, optional sign,
// digits), optional blanks. A number beyond the extended range does not convert.
// Otherwise: "'<text>' is not a valid floating point value".
long double StrToFloat(std::string_view text, std::string_view decimalSeparator);

}  // namespace pelqor
