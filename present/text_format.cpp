#include "present/text_format.h"

#include <cmath>
#include <cstdio>

namespace pelqor {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string shown = text;
  // "-0.0" says less than "0.0": a value that rounds to zero is shown without its sign.
  if (shown[0] == '-' && shown.find_first_not_of("0.", 1) == std::string::npos) shown.erase(0, 1);
  return shown;
}

std::string WithUnit(const std::string& number, const std::string& unit) { return number + kNoBreakSpace + unit; }

}  // namespace pelqor
