// Two narrow sections a receiver adds on top of its CW filter: the audio peak filter (APF), a
// resonance at the pitch that lifts the wanted tone out of the noise in the band, and the notch,
// a zero on a steady carrier. Both are second-order sections designed by the bilinear transform
// from their centre and their -3 dB width, with the same bits wherever the engine is built.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "filter/cw_filter.h"

namespace pelqor {

// The widths either may have, Hz between its -3 dB points.
constexpr double kApfWidthMinHz = 10.0, kApfWidthMaxHz = 500.0;
constexpr double kNotchWidthMinHz = 5.0, kNotchWidthMaxHz = 500.0;
constexpr double kNotchDefaultWidthHz = 50.0;

// The APF: (1 - a2)/2 (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2), unit gain at the centre and -3 dB
// `widthHz` apart about it. It has the CW filter's own section form, so it joins the cascade.
CwSection DesignApfSection(double centreHz, double widthHz);

// The notch: (1 + a2)/2 (1 - 2 cos w0 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2): a zero of the
// response at the centre, -3 dB `widthHz` apart about it, and unit gain far from it.
NotchSection DesignNotchSection(double centreHz, double widthHz);

// The CW filter with the APF appended to its sections (the width clamped to the range above).
CwFilter WithApf(CwFilter filter, double centreHz, double widthHz);
// The CW filter with the notch after its sections.
CwFilter WithNotch(CwFilter filter, double centreHz, double widthHz);

// How the automatic notch finds a steady carrier in what reaches the receiver: the spectrum in
// frames of 4,096 samples (Hann-windowed, 10.8 Hz a bin; at most 60 of them, spread over the
// span), each bin's power its lowest over the frames (a keyed station is gone in some frame of its
// gaps, a carrier never is); the strongest bin between `lowHz` and `highHz`, if it stands 20 dB
// above the band's median, its frequency from the parabola through its amplitude and its
// neighbours', then refined twice by the phase that a tenth of a second advances the carrier over
// the whole span; taken if the tone there is steady (its amplitude in 10 ms stretches, the lowest
// tenth at least half the median), else the next strongest, three at most. None when the span is
// shorter than two frames or no bin passes.
std::optional<double> FindSteadyCarrier(std::span<const int16_t> samples, double lowHz, double highHz);

}  // namespace pelqor
