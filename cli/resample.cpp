#include "cli/resample.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pelqor {

namespace {

constexpr double kInputRate = 44100.0;  // Hz
constexpr double kCutOffHz = 3700.0;    // where the kernel is 6 dB down
constexpr double kKaiserBeta = 8.0;

// The zeroth modified Bessel function of the first kind, by its series (converges fast for the
// arguments of a Kaiser window, up to beta).
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-18) break;
  }
  return sum;
}

}  // namespace

Resampler8k::Resampler8k() : taps_(2 * kResampleHalfTaps + 1) {
  phases_.resize(static_cast<size_t>(kResampleUp) * static_cast<size_t>(taps_));
  const double fc = kCutOffHz / kInputRate;  // cycles per input sample
  const double half = kResampleHalfTaps + 1.0;
  for (int32_t r = 0; r < kResampleUp; ++r) {
    // Output sample n = q * 80 + r lies at input position q' + r * 441 / 80 ... reduced below to a
    // fraction `frac` of an input sample past the centre tap's input.
    const double frac = static_cast<double>(r) / kResampleUp;
    double* h = &phases_[static_cast<size_t>(r) * static_cast<size_t>(taps_)];
    double sum = 0;
    for (int32_t j = 0; j < taps_; ++j) {
      // Tap j reads input centre - kResampleHalfTaps + j, at distance t from the output's time.
      const double t = (j - kResampleHalfTaps) - frac;
      const double x = 2.0 * std::numbers::pi * fc * t;
      const double sinc = t == 0 ? 2.0 * fc : std::sin(x) / (std::numbers::pi * t);
      const double u = t / half;
      const double window =
          std::abs(u) >= 1 ? 0.0 : BesselI0(kKaiserBeta * std::sqrt(1.0 - u * u)) / BesselI0(kKaiserBeta);
      h[j] = sinc * window;
      sum += h[j];
    }
    for (int32_t j = 0; j < taps_; ++j) h[j] /= sum;
  }
}

namespace {

// Output n's phase and the input position of its centre tap: n * 441 / 80 = centre + phase / 80.
struct Place {
  int64_t centre;
  int32_t phase;
};
Place PlaceOf(int64_t n) {
  const int64_t at = n * kResampleDown;
  return {at / kResampleUp, static_cast<int32_t>(at % kResampleUp)};
}

template <typename In>
double Dot(const In* x, const double* h, int32_t taps) {
  double sum = 0;
  for (int32_t j = 0; j < taps; ++j) sum += h[j] * static_cast<double>(x[j]);
  return sum;
}

template <typename In>
const In* Reach(std::span<const In> input, int64_t origin, int64_t centre, int32_t taps) {
  const int64_t first = origin + centre - kResampleHalfTaps;
  if (first < 0 || first + taps > static_cast<int64_t>(input.size()))
    throw std::out_of_range("the resampler reads beyond its input");
  return input.data() + first;
}

}  // namespace

int64_t Resampler8k::Run(std::span<const int16_t> input, int64_t origin, std::span<int16_t> output) const {
  int64_t limited = 0;
  for (size_t n = 0; n < output.size(); ++n) {
    const Place place = PlaceOf(static_cast<int64_t>(n));
    const double y = Dot(Reach(input, origin, place.centre, taps_),
                         &phases_[static_cast<size_t>(place.phase) * static_cast<size_t>(taps_)], taps_);
    double rounded = std::nearbyint(y);  // the default rounding: half to even
    if (rounded > 32767.0 || rounded < -32768.0) {
      rounded = rounded > 0 ? 32767.0 : -32768.0;
      ++limited;
    }
    output[n] = static_cast<int16_t>(rounded);
  }
  return limited;
}

void Resampler8k::RunExact(std::span<const double> input, int64_t origin, std::span<double> output) const {
  for (size_t n = 0; n < output.size(); ++n) {
    const Place place = PlaceOf(static_cast<int64_t>(n));
    output[n] = Dot(Reach(input, origin, place.centre, taps_),
                    &phases_[static_cast<size_t>(place.phase) * static_cast<size_t>(taps_)], taps_);
  }
}

}  // namespace pelqor
