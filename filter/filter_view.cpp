#include "filter/filter_view.h"

#include <cmath>

#include "core/errors.h"
#include "core/rounding.h"

namespace pelqor {

FilterCurves ComputeFilterView(int32_t bandwidthPosition, int32_t afGainPosition, FilterTapTable& taps,
                               FilterViewWork& work) {
  constexpr int32_t W = kViewWidth;
  constexpr int32_t H = kViewHeight;
  constexpr int32_t kLastPlotted = W - 10;  // points beyond it are parked at (W - 5, H - 3)
  FilterCurves curves{};
  CurvePoints& points = curves.magnitude;
  for (int32_t k = 0; k <= kLastPlotted; ++k) points[k].x = 2 * k + 5;
  for (int32_t k = kLastPlotted + 1; k < kCurvePointCount; ++k) points[k].x = W - 5;

  // The tables depend on the length alone: once made for 512 points they are what InitTwiddles
  // would make again, and making them is most of a redraw's time (1,024 extended sines).
  if (work.fft.FftSize != kFftLength) work.fft.InitTwiddles(kFftLength);
  const FilterParameters parameters = MapFilterControls(bandwidthPosition, afGainPosition);
  MakeFilter(taps, parameters.CutoffPeriod, parameters.GainFactor);
  for (int32_t i = 0; i < kFftLength; ++i) {
    work.FftRe[i] = i < kTapCount ? static_cast<float>(100.0L * static_cast<long double>(taps[i])) : 0.0f;
    work.FftIm[i] = 0.0f;
  }
  for (CurvePoint& point : points) point.y = H - 3;
  work.fft.FFT(work.FftRe.data(), work.FftIm.data());

  for (int32_t k = 0; k <= kLastPlotted; ++k) {
    const auto re = static_cast<long double>(work.FftRe[k]);
    const auto im = static_cast<long double>(work.FftIm[k]);
    const long double power = re * re + im * im;
    if (power == 0.0L) RaiseDivisionByZero();  // the logarithm of a silent bin
    points[k].y = H + 15 - Low32(Round(5.1L * logl(power / 100.0L)));
  }

  curves.impulse = curves.magnitude;
  for (int32_t k = 0; k <= kLastPlotted; ++k) {
    const int32_t baseline = (3 * H) / 4 + 4;
    curves.impulse[k].y =
        k <= kCentreTap ? baseline - Low32(Round(20.0L * static_cast<long double>(taps[2 * k]))) : baseline;
  }
  return curves;
}

}  // namespace pelqor
