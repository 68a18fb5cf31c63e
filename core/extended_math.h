// The extended-precision sine, cosine and exponential of the engine: the same bits on every
// platform. The C libraries' own versions differ in their last bit from one library to the next
// (and from the true value), so every sample and tap made from them would too.
#pragma once

namespace pelqor {

// Each is the exact function's value rounded to the nearest extended number, computed in 113-bit
// quadruple precision (GCC's quadmath, the same code on every platform) and rounded once more.
// Where the true value lies within 2^-113 of an extended rounding boundary the result may be its
// other neighbour; that too is the same everywhere.
long double ExtendedSin(long double x);
long double ExtendedCos(long double x);
long double ExtendedExp(long double x);

}  // namespace pelqor
