// The integrated loudness of an image (ITU-R BS.1770: K-weighting, 400 ms blocks every 100 ms,
// the absolute gate at -70 LUFS and the relative one 10 LU below), and the gain that brings an
// image to a chosen loudness without ever going past full scale.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelqor {

struct Loudness {
  // Mean square of the K-weighted blocks that pass both gates (full scale 1.0); 0 when none does.
  double gatedMeanSquare = 0.0;
  int32_t peak = 0;  // the largest |sample|
  // -0.691 + 10 log10 of the gated mean square; none when no block passes the gates (silence, or
  // less than 400 ms).
  std::optional<double> Lufs() const;
};

Loudness MeasureLoudness(std::span<const int16_t> samples);

struct LoudnessGain {
  double gain = 1.0;           // multiply every sample by this
  bool limitedByPeak = false;  // the target would have taken the peak past full scale (32,767)
};

// The gain that brings the image to `targetLufs`, or the largest that keeps its peak within full
// scale when that is less. 1 when the image has no loudness. The same bits on every platform.
LoudnessGain GainToLoudness(const Loudness& measured, double targetLufs);

// Every sample times the gain, rounded half to even; a gain from GainToLoudness never wraps.
void ApplyGain(std::span<int16_t> samples, double gain);

// The same for an image's bytes (the 44-byte header and its declared data), over its sound: the
// samples from position 23 on. The first data word (-32,208) comes from the header and is neither
// measured nor scaled, as the figures leave it out of the peak.
Loudness MeasureImageLoudness(std::span<const uint8_t> image);
std::vector<uint8_t> ScaledImage(std::span<const uint8_t> image, double gain);

}  // namespace pelqor
