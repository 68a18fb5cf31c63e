// In-place radix-2 decimation-in-time forward FFT over single-precision arrays,
// with its twiddle tables. Arithmetic in extended precision, stores in single.
#pragma once

#include <array>
#include <cstdint>

namespace pelqor {

constexpr int32_t kTwiddleCapacity = 4100;
constexpr int32_t kLargestFftSize = 4096;  // largest power of two the tables hold

// Exchanges two singles bit for bit.
void SwapSingle(float& a, float& b);

class FftUnit {
 public:
  int32_t FftSize = 0;                               // N of the last InitTwiddles
  std::array<float, kTwiddleCapacity> TwiddleCos{};  // cos(i * delta)
  std::array<float, kTwiddleCapacity> TwiddleSin{};  // -sin(i * delta)

  // N must be a power of two from 1 to 4096 (std::invalid_argument otherwise).
  void InitTwiddles(int32_t n);

  // X[k] = sum x[n] e^(-2 pi i k n / N), unscaled, over the first FftSize entries of re and im.
  void FFT(float* re, float* im) const;
};

}  // namespace pelqor
