// The receiver's 201-tap low-pass: a tapered sinc whose cut-off follows the bandwidth slider
// and whose gain follows the AF gain slider.
#pragma once

#include <array>
#include <cstdint>

namespace pelqor {

constexpr int32_t kTapCount = 201;  // taps 0 .. 200, centre 100
constexpr int32_t kCentreTap = 100;
using FilterTapTable = std::array<float, 256>;  // entries 201 .. 255 are never written

constexpr int32_t kBandwidthMin = 5, kBandwidthMax = 120;  // BandwidthBar positions
constexpr int32_t kAfGainMin = 0, kAfGainMax = 40;         // VolymBar1 positions, 0 the loudest

struct FilterParameters {
  int32_t CutoffPeriod;  // P: cut-off period in samples, 5 .. 71 (cut-off 44100 / P Hz)
  int32_t GainFactor;    // G: scales every tap, 1 .. 169
};

// Slider positions to the design's parameters; the bandwidth is converted first.
FilterParameters MapFilterControls(int32_t bandwidthPosition, int32_t afGainPosition);

// Tap 100 +- i = (G / P) cos(2 pi i / 1300) sin(2 pi i / P) / (2 pi i / P), each stored once as a single.
void MakeFilter(FilterTapTable& taps, int32_t P, int32_t G);

}  // namespace pelqor
