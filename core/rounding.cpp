#include "core/rounding.h"

#include <cmath>

#include "core/errors.h"

namespace pelqor {

int64_t Round(long double value) {
  // rintl rounds in the current mode, which the program never changes: nearest, ties to even.
  const long double rounded = rintl(value);
  constexpr long double kLimit = 9223372036854775808.0L;  // 2^63
  if (!(rounded >= -kLimit && rounded < kLimit)) RaiseInvalidOperation();
  return static_cast<int64_t>(rounded);
}

float ToSingle(long double value) {
  const float stored = static_cast<float>(value);
  if (std::isinf(stored) && !std::isinf(value)) RaiseOverflow();
  return stored;
}

}  // namespace pelqor
