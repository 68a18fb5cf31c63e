// Constants that every layer shares.
#pragma once

#include <cstdint>

namespace pelqor {

constexpr int32_t kSampleRate = 44100;                                   // samples per second, of every image
constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;  // nearest extended to 2 pi

}  // namespace pelqor
