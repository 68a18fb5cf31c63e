// The curves of the filter view: every redraw designs the taps afresh, transforms them and
// computes the points of the magnitude and impulse curves. The window only paints them.
#pragma once

#include <array>
#include <cstdint>

#include "filter/cw_filter.h"
#include "filter/fft_unit.h"
#include "filter/filter_design.h"

namespace pelqor {

constexpr int32_t kViewWidth = 196;  // Image1, pixels
constexpr int32_t kViewHeight = 63;
constexpr int32_t kCurvePointCount = 201;
constexpr int32_t kFftLength = 512;

struct CurvePoint {
  int32_t x;
  int32_t y;  // pixels from the top; may lie outside the picture, which clips
  bool operator==(const CurvePoint&) const = default;
};
using CurvePoints = std::array<CurvePoint, kCurvePointCount>;

struct FilterCurves {
  CurvePoints magnitude;  // blue
  CurvePoints impulse;    // red, or white once the legend is hidden
  // A word drawn after the marks, as their labels are, top-left at kCaptionLeft, kCaptionTop;
  // none for the low-pass.
  const char* caption = nullptr;
};

// Work arrays of the transform.
struct FilterViewWork {
  FftUnit fft;
  std::array<float, kTwiddleCapacity> FftRe{};
  std::array<float, kTwiddleCapacity> FftIm{};
};

// Designs `taps` from the slider positions and computes both curves. A plotted bin of zero
// power raises "Floating point division by zero" after the taps are designed.
FilterCurves ComputeFilterView(int32_t bandwidthPosition, int32_t afGainPosition, FilterTapTable& taps,
                               FilterViewWork& work);
// The same curves of taps designed before, designing nothing.
FilterCurves CurvesOfTaps(const FilterTapTable& taps, FilterViewWork& work);

// The CW filter in the low-pass's picture, on its scales, so that the two read alike: its magnitude
// as if it were taps (the pass divides by 20: 20 times the filter's gain), each point the largest
// response within the 86 Hz that its bin stands for, so that a band narrower than a bin still shows
// its top; its impulse response's first samples as taps (every second one, from the first sample
// at x = 5: the filter is causal, its response starts at once); captioned "CW".
FilterCurves CwFilterView(const CwFilter& filter);

// Where the six frequency marks stand and where their labels' top-left corners go.
struct FrequencyMark {
  int32_t x;
  const char* label;
  int32_t labelLeft;
  int32_t labelTop;
};
constexpr std::array<FrequencyMark, 6> kFrequencyMarks = {{
    {5, "0", 2, 4},
    {28, "1", 25, 4},
    {51, "2", 48, 4},
    {75, "3", 72, 4},
    {98, "4", 95, 5},
    {121, "5   kHz", 118, 5},
}};
constexpr int32_t kMarkTop = 2;     // a mark paints y = 2 .. 4
constexpr int32_t kMarkBottom = 5;  // line end, not painted
// The caption's top-left corner: right of "5   kHz", as high as its label.
constexpr int32_t kCaptionLeft = 166;
constexpr int32_t kCaptionTop = 5;

}  // namespace pelqor
