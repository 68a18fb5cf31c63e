// The receiver's CW filter: a band-pass around the wanted pitch, "sharp" (steep skirts, rings) or
// "soft" (a Gaussian-like bell with little ringing), as a cascade of second-order sections, with its
// response for the picture. The samples it makes are defined in synth/receiver_stage.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/choice_names.h"

namespace pelqor {

enum class CwFilterShape { Sharp, Soft };
template <>
struct ChoiceNames<CwFilterShape> {
  static constexpr std::array<std::string_view, 2> names = {"sharp", "soft"};
};

constexpr double kCwWidthMinHz = 50.0, kCwWidthMaxHz = 3000.0;
// The band keeps its width; where it would reach below this, or above the top, it is moved.
constexpr double kCwLowestEdgeHz = 100.0, kCwHighestEdgeHz = 20000.0;

// The prototypes: Chebyshev with 0.5 dB ripple of this order, and this many coincident real poles.
constexpr int32_t kSharpOrder = 7;
constexpr int32_t kSoftOrder = 4;
// The band's sections and, with the audio peak filter on, its resonance after them.
constexpr int32_t kMaxCwSections = kSharpOrder + 1;

// One section: y = b0 (x[n] - x[n-2]) - a1 y[n-1] - a2 y[n-2]. Every section has its zeros at 0 Hz
// and at half the sample rate.
struct CwSection {
  double b0 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

// The notch's section: y = b0 (x[n] + c x[n-1] + x[n-2]) - a1 y[n-1] - a2 y[n-2], its zeros on
// the unit circle at the notched frequency (c = -2 cos w0).
struct NotchSection {
  double b0 = 0.0;
  double c = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  bool operator==(const NotchSection&) const = default;
};

struct CwFilter {
  CwFilterShape shape = CwFilterShape::Sharp;
  double lowEdgeHz = 0.0;  // the -6 dB edges the design puts the band between
  double highEdgeHz = 0.0;
  int32_t sectionCount = 0;
  std::array<CwSection, kMaxCwSections> sections{};
  double apfWidthHz = 0.0;  // the audio peak filter's -3 dB width, its section the last; 0: none
  double notchHz = 0.0;     // the notch after the sections, at this frequency; 0: none
  double notchWidthHz = 0.0;
  NotchSection notch{};
  double gain = 1.0;  // after the last section: the AF gain (each section has unit gain at the centre)
};

// The sections' memory, and one sample through all of them and the gain, in double precision in
// a fixed order: the same bits wherever the engine is built (it never contracts into fused
// multiply-adds).
struct NotchState {
  double s1 = 0.0, s2 = 0.0;
  double Step(const NotchSection& n, double x) {
    const double in = n.b0 * x;
    const double y = in + s1;
    s1 = (s2 + n.c * in) - n.a1 * y;
    s2 = in - n.a2 * y;
    return y;
  }
};

struct CwFilterState {
  std::array<double, kMaxCwSections> s1{}, s2{};
  NotchState notch;
  double Step(const CwFilter& filter, double x) {
    for (int32_t k = 0; k < filter.sectionCount; ++k) {
      const CwSection& c = filter.sections[k];
      const double in = c.b0 * x;
      const double y = in + s1[k];
      s1[k] = s2[k] - c.a1 * y;
      s2[k] = -in - c.a2 * y;
      x = y;
    }
    if (filter.notchHz != 0.0) x = notch.Step(filter.notch, x);
    return x * filter.gain;
  }
};

// The AF gain of a VolymBar1 position as the low-pass applies it: its taps carry G / P, their sum
// comes to G / 2 in the pass band, and the pass divides by 20. Position 0 is the loudest.
double CwAfGain(int32_t afGainPosition);

// Centre and width in Hz (width clamped to 50 .. 3000); the pass band's peak has gain `afGain`.
// The same coefficients, bit for bit, wherever the engine is built (extended helpers, no libm).
CwFilter DesignCwFilter(CwFilterShape shape, double centreHz, double widthHz, double afGain);

// |H| in dB at each frequency in Hz, including the gain, for the picture.
std::vector<double> CwFilterMagnitudeDb(const CwFilter& filter, const std::vector<double>& frequenciesHz);

// The first `length` samples of the response to a unit impulse, including the gain, unrounded.
std::vector<double> CwFilterImpulseResponse(const CwFilter& filter, int32_t length);

}  // namespace pelqor
