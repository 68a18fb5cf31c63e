#include "filter/filter_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/errors.h"
#include "core/rounding.h"

namespace pelqor {

namespace {

constexpr int32_t W = kViewWidth;
constexpr int32_t H = kViewHeight;
constexpr int32_t kLastPlotted = W - 10;  // points beyond it are parked at (W - 5, H - 3)
constexpr int32_t kBaseline = (3 * H) / 4 + 4;

// Both curves' points with their abscissae, every ordinate at H - 3.
FilterCurves ParkedCurves() {
  FilterCurves curves{};
  CurvePoints& points = curves.magnitude;
  for (int32_t k = 0; k <= kLastPlotted; ++k) points[k].x = 2 * k + 5;
  for (int32_t k = kLastPlotted + 1; k < kCurvePointCount; ++k) points[k].x = W - 5;
  for (CurvePoint& point : points) point.y = H - 3;
  curves.impulse = curves.magnitude;
  return curves;
}

}  // namespace

FilterCurves ComputeFilterView(int32_t bandwidthPosition, int32_t afGainPosition, FilterTapTable& taps,
                               FilterViewWork& work) {
  const FilterParameters parameters = MapFilterControls(bandwidthPosition, afGainPosition);
  MakeFilter(taps, parameters.CutoffPeriod, parameters.GainFactor);
  return CurvesOfTaps(taps, work);
}

FilterCurves CurvesOfTaps(const FilterTapTable& taps, FilterViewWork& work) {
  FilterCurves curves = ParkedCurves();
  CurvePoints& points = curves.magnitude;
  // The tables depend on the length alone: once made for 512 points they are what InitTwiddles
  // would make again, and making them is most of a redraw's time (1,024 extended sines).
  if (work.fft.FftSize != kFftLength) work.fft.InitTwiddles(kFftLength);
  for (int32_t i = 0; i < kFftLength; ++i) {
    work.FftRe[i] = i < kTapCount ? static_cast<float>(100.0L * static_cast<long double>(taps[i])) : 0.0f;
    work.FftIm[i] = 0.0f;
  }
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
    curves.impulse[k].y =
        k <= kCentreTap ? kBaseline - Low32(Round(20.0L * static_cast<long double>(taps[2 * k]))) : kBaseline;
  }
  return curves;
}

FilterCurves CwFilterView(const CwFilter& filter) {
  FilterCurves curves = ParkedCurves();
  curves.caption = "CW";
  // Bin k stands for k * 44,100 / 512 Hz and the half bin either side. Outside the band's -6 dB
  // edges the response falls the further it lies from the band, so a bin's top is at its end
  // nearest the band; a bin that reaches into the band is searched in 16 steps of 5.4 Hz, a
  // tenth of the narrowest band.
  constexpr int32_t kSteps = 16;
  constexpr double kBinHz = 44100.0 / kFftLength;
  std::vector<double> hz;
  std::vector<size_t> first;  // each bin's first frequency in `hz`
  for (int32_t k = 0; k <= kLastPlotted; ++k) {
    first.push_back(hz.size());
    const double low = std::max(0.0, kBinHz * (k - 0.5)), high = kBinHz * (k + 0.5);
    if (high <= filter.lowEdgeHz) {
      hz.push_back(high);
    } else if (low >= filter.highEdgeHz) {
      hz.push_back(low);
    } else {
      for (int32_t j = 0; j <= kSteps; ++j) hz.push_back(low + (high - low) * j / kSteps);
    }
  }
  first.push_back(hz.size());
  const std::vector<double> db = CwFilterMagnitudeDb(filter, hz);
  // As taps, the power the low-pass's picture takes the logarithm of is 100 |20 H|^2:
  // ln(40,000) + ln(10) / 10 per dB.
  constexpr long double kLn40000 = 10.596634733096073L;
  constexpr long double kLnPerDb = 0.23025850929940457L;
  constexpr int32_t kFarBelow = 10 * H;  // a zero of the response: far below the picture
  for (int32_t k = 0; k <= kLastPlotted; ++k) {
    const double top = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first[static_cast<size_t>(k)]),
                                         db.begin() + static_cast<std::ptrdiff_t>(first[static_cast<size_t>(k) + 1]));
    const long double y = H + 15 - 5.1L * (kLn40000 + kLnPerDb * top);
    curves.magnitude[k].y = std::isfinite(top) && y < kFarBelow ? Low32(Round(y)) : kFarBelow;
  }
  const std::vector<double> response = CwFilterImpulseResponse(filter, 2 * kCentreTap + 1);
  for (int32_t k = 0; k <= kLastPlotted; ++k) {
    const long double tap =
        20.0L * static_cast<long double>(response[static_cast<size_t>(std::min(2 * k, 2 * kCentreTap))]);
    curves.impulse[k].y = k <= kCentreTap ? kBaseline - Low32(Round(20.0L * tap)) : kBaseline;
  }
  return curves;
}

}  // namespace pelqor
