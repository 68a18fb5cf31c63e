/*
 * Strict conversion of text to numbers: the whole text must fit the grammar, or a PelqorError
 * quotes it as it was given, outer blanks included. Both converters trim a view of the text and
 * then consume it from the front, so whatever remains at the end is an error. The integer
 * converter computes its value itself; the float converter only checks the grammar and rebuilds
 * the number with '.' as its separator, leaving the arithmetic to the C library in ParseCanonical.
 */
#include "core/text_conversion.h"

#if !defined(_WIN32)
#include <locale.h>
#endif

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/errors.h"

namespace pelqor {

namespace {

// Control characters count as blanks too. Without the cast, bytes from 0x80 up (UTF-8 letters)
// would be negative where char is signed, and would be trimmed as well.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void RaiseNotInteger(std::string_view text) {
  throw PelqorError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void RaiseNotFloat(std::string_view text) {
  throw PelqorError("'" + std::string(text) + "' is not a valid floating point value");
}

// strtold in the "C" locale, so that the program's own locale never changes the parse.
#if defined(_WIN32)
// The Windows C library has no extended strtold_l; its strtold (the toolchain's own, correctly
// rounded like the POSIX one) reads the decimal point of the current locale, which therefore
// takes the place of the canonical '.'.
long double ParseCanonical(std::string canonical) {
  const char* point = std::localeconv()->decimal_point;
  if (const size_t dot = canonical.find('.'); dot != std::string::npos && point != nullptr && *point != '\0')
    canonical.replace(dot, 1, point);
  errno = 0;
  return strtold(canonical.c_str(), nullptr);
}
#else
long double ParseCanonical(const std::string& canonical) {
  // Made once, on the first call, and kept for all later ones.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  errno = 0;
  return strtold_l(canonical.c_str(), nullptr, cLocale);
}
#endif

}  // namespace

int32_t StrToInt(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Catches a lone sign as well as a blank text; the loop below would turn either into 0.
  if (s.empty()) RaiseNotInteger(text);
  int64_t magnitude = 0;
  for (char c : s) {
    if (!IsDigit(c)) RaiseNotInteger(text);
    magnitude = magnitude * 10 + (c - '0');
    // Tested after each digit, so the 64-bit magnitude cannot overflow however long the text is.
    // 2147483648 itself passes here because "-2147483648" is valid; without the minus sign the
    // check after the loop refuses it.
    if (magnitude > 2147483648LL) RaiseNotInteger(text);
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max()) RaiseNotInteger(text);
  return static_cast<int32_t>(value);
}

long double StrToFloat(std::string_view text, std::string_view decimalSeparator) {
  std::string_view s = TrimBlanks(text);
  std::string canonical;
  canonical.reserve(s.size());
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    canonical.push_back(s.front());
    s.remove_prefix(1);
  }
  bool mantissaDigits = false;
  bool separatorSeen = false;
  while (!s.empty()) {
    if (IsDigit(s.front())) {
      canonical.push_back(s.front());
      mantissaDigits = true;
      // With "," as separator, "1,5" becomes "1.5". A second separator ends the loop and is
      // refused as leftover text.
      s.remove_prefix(1);
    } else if (!separatorSeen && !decimalSeparator.empty() && s.starts_with(decimalSeparator)) {
      canonical.push_back('.');
      separatorSeen = true;
      s.remove_prefix(decimalSeparator.size());
    } else {
      break;
    }
  }
  // ",5" and "5," pass, "," alone does not. This also stops "inf" and "nan", which strtold would
  // accept.
  if (!mantissaDigits) RaiseNotFloat(text);
  if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
    canonical.push_back('e');
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      canonical.push_back(s.front());
      s.remove_prefix(1);
    }
    bool exponentDigits = false;
    while (!s.empty() && IsDigit(s.front())) {
      canonical.push_back(s.front());
      exponentDigits = true;
      s.remove_prefix(1);
    }
    // strtold would read "1e" as 1 and ignore the rest, so the missing exponent digits must be
    // caught here.
    if (!exponentDigits) RaiseNotFloat(text);
  }
  if (!s.empty()) RaiseNotFloat(text);
  const long double value = ParseCanonical(canonical);
  // Beyond the extended range there is no number to give; below it, the value is 0 or subnormal.
  if (std::isinf(value)) RaiseNotFloat(text);
  return value;
}

}  // namespace pelqor
