/*
 * Fills sine and cosine tables for one length, then transforms the caller's two arrays in place.
 * InitTwiddles must run first, because FFT takes both its length and its factors from the object.
 * FFT reorders the input, then merges blocks of doubling size.
 */
#include "filter/fft_unit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include "core/constants.h"
#include "core/extended_math.h"

namespace pelqor {

namespace {
#include "filter/fft_twiddles_512.inc"
}  // namespace

void SwapSingle(float& a, float& b) {
  const float t = a;
  a = b;
  b = t;
}

void FftUnit::InitTwiddles(int32_t n) {
  if (n < 1 || n > kLargestFftSize || !std::has_single_bit(static_cast<uint32_t>(n)))
    throw std::invalid_argument("FFT length must be a power of two from 1 to 4096");
  FftSize = n;
  if (n == 512) {
    std::copy(kStoredTwiddleCos512.begin(), kStoredTwiddleCos512.end(), TwiddleCos.begin());
    std::copy(kStoredTwiddleSin512.begin(), kStoredTwiddleSin512.end(), TwiddleSin.begin());
    return;
  }
  // The step is rounded to single before the multiplication, so its error grows with i; keeping it
  // extended could change table entries.
  const float delta = static_cast<float>(kTwoPi / n);
  for (int32_t i = 0; i < n; ++i) {
    const long double angle = static_cast<long double>(i) * static_cast<long double>(delta);
    TwiddleSin[i] = static_cast<float>(-ExtendedSin(angle));
    TwiddleCos[i] = static_cast<float>(ExtendedCos(angle));
  }
}

void FftUnit::FFT(float* re, float* im) const {
  const int32_t n = FftSize;
  // Bit-reversal permutation; the last index is its own reversal.
  int32_t j = 0;
  // j is i with its bits reversed, and j > i swaps each pair once: for n = 8, i = 1 swaps with 4,
  // and i = 4 is skipped.
  for (int32_t i = 0; i <= n - 2; ++i) {
    if (j > i) {
      SwapSingle(re[i], re[j]);
      SwapSingle(im[i], im[j]);
    }
    int32_t k = n / 2;
    // Carries from the top bit down. From j = n - 1 it would reach k = 0 and never end, so i stops
    // at n - 2.
    while (j >= k) {
      j -= k;
      k /= 2;
    }
    j += k;
  }
  int32_t stages = 0;
  for (int32_t k = n; k != 1; k /= 2) ++stages;

  int32_t span = 2;
  int32_t half = 1;
  for (int32_t stage = 0; stage < stages; ++stage) {
    // For n = 512 and span = 8, step is 64 and w takes 0, 64, 128, 192.
    const int32_t step = n / span;
    int32_t w = 0;
    for (int32_t jj = 0; jj < half; ++jj) {
      for (int32_t i = jj; i < n; i += span) {
        const int32_t ip = i + half;
        float tr;
        float ti;
        if (jj == 0) {
          tr = re[ip];
          ti = im[ip];
        } else {
          const auto c = static_cast<long double>(TwiddleCos[w]);
          const auto s = static_cast<long double>(TwiddleSin[w]);
          tr = static_cast<float>(static_cast<long double>(re[ip]) * c - static_cast<long double>(im[ip]) * s);
          ti = static_cast<float>(static_cast<long double>(re[ip]) * s + static_cast<long double>(im[ip]) * c);
        }
        // The differences come first, since the sums overwrite re[i] and im[i].
        re[ip] = static_cast<float>(static_cast<long double>(re[i]) - static_cast<long double>(tr));
        im[ip] = static_cast<float>(static_cast<long double>(im[i]) - static_cast<long double>(ti));
        re[i] = static_cast<float>(static_cast<long double>(re[i]) + static_cast<long double>(tr));
        im[i] = static_cast<float>(static_cast<long double>(im[i]) + static_cast<long double>(ti));
      }
      w += step;
    }
    span *= 2;
    half *= 2;
  }
}

}  // namespace pelqor
