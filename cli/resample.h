// The image's 44,100 samples per second taken down to 8,000 for a data set's clips: a polyphase
// windowed-sinc low-pass (Kaiser, beta 8) whose output sample n lies exactly at input position
// n * 441 / 80, so that a label's position p at 44,100 Hz is p * 8,000 / 44,100 at 8,000 Hz.
// The kernel is symmetric about that point (no delay) and each phase's taps sum to 1 (a constant
// passes unchanged): flat within 0.01 dB to 3.4 kHz, -6 dB at 3.7 kHz, at least 75 dB down from
// 4 kHz, where the new rate would fold a tone back into the band.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pelqor {

inline constexpr int32_t kResampleUp = 80, kResampleDown = 441;  // 8,000 / 44,100 in lowest terms
inline constexpr int32_t kResampleHalfTaps = 184;                // input samples on each side used

class Resampler8k {
 public:
  Resampler8k();  // designs the 80 phases' taps (about 240 KB), once
  // Output samples 0 .. count - 1 from `input`, whose element `origin` is the input position 0;
  // the input must hold kResampleHalfTaps + 1 samples either side of the stretch read. Rounded
  // half to even and limited to the 16-bit range; returns how many samples were limited.
  int64_t Run(std::span<const int16_t> input, int64_t origin, std::span<int16_t> output) const;
  // The same without rounding, for measuring the filter itself.
  void RunExact(std::span<const double> input, int64_t origin, std::span<double> output) const;

 private:
  int32_t taps_ = 0;  // per phase: 2 * kResampleHalfTaps + 1
  std::vector<double> phases_;
};

}  // namespace pelqor
