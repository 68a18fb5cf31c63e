#include "core/extended_math.h"

// quadmath.h is not used: its complex type does not compile with clang (the fuzz build).
extern "C" {
__float128 sinq(__float128);
__float128 cosq(__float128);
__float128 expq(__float128);
}

namespace pelqor {

// Widening to quadruple precision is exact; the narrowing rounds to nearest, ties to even.
long double ExtendedSin(long double x) { return static_cast<long double>(sinq(static_cast<__float128>(x))); }
long double ExtendedCos(long double x) { return static_cast<long double>(cosq(static_cast<__float128>(x))); }
long double ExtendedExp(long double x) { return static_cast<long double>(expq(static_cast<__float128>(x))); }

}  // namespace pelqor
