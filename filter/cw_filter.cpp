#include "filter/cw_filter.h"

#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/extended_math.h"
#include "filter/filter_design.h"

namespace pelqor {

namespace {

constexpr long double kPi = kTwoPi / 2.0L;
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
constexpr long double kRippleDb = 0.5L;

// Complex arithmetic written out, so that no library routine (whose last bits differ between C
// libraries) takes part: only +, -, *, / and the square root, which IEEE defines exactly.
struct Complex {
  long double re = 0.0L;
  long double im = 0.0L;
};
Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
Complex operator*(Complex a, Complex b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
Complex Scaled(Complex a, long double k) { return {a.re * k, a.im * k}; }
long double Abs(Complex a) { return std::sqrt(a.re * a.re + a.im * a.im); }
Complex Sqrt(Complex a) {
  const long double r = Abs(a);
  const long double u = std::sqrt((r + std::fabs(a.re)) / 2.0L);
  if (u == 0.0L) return {};
  const long double v = a.im / (2.0L * u);
  if (a.re >= 0.0L) return {u, v};
  return {std::fabs(v), a.im >= 0.0L ? u : -u};
}

// x^(1/n) for x >= 1 by Newton's iteration from above, which falls monotonically onto the root.
long double Root(long double x, int32_t n) {
  long double r = x;
  for (int32_t step = 0; step < 10000; ++step) {
    long double power = 1.0L;
    for (int32_t k = 1; k < n; ++k) power *= r;
    const long double next = ((n - 1) * r + x / power) / n;
    if (!(next < r)) break;
    r = next;
  }
  return r;
}

long double Tan(long double x) { return ExtendedSin(x) / ExtendedCos(x); }

// The low-pass prototype's poles, scaled so that |H(j)| = 1/2 (-6 dB at 1 rad/s); only those with
// a non-negative imaginary part, since the others are their conjugates.
std::vector<Complex> PrototypePoles(CwFilterShape shape) {
  std::vector<Complex> poles;
  if (shape == CwFilterShape::Soft) {
    // (a / (s + a))^n is 1/2 at s = j when 1 + 1/a^2 = 2^(2/n); 2^(2/4) = sqrt 2.
    static_assert(kSoftOrder == 4);
    const long double a = 1.0L / std::sqrt(std::sqrt(2.0L) - 1.0L);
    poles.assign(kSoftOrder, Complex{-a, 0.0L});
    return poles;
  }
  const int32_t n = kSharpOrder;
  const long double epsilon = std::sqrt(ExtendedExp(kRippleDb / 10.0L * kLn10) - 1.0L);
  // sinh and cosh of asinh(1/epsilon) / n, and the -6 dB frequency cosh(acosh(sqrt 3 / epsilon) / n).
  const long double q = Root(1.0L / epsilon + std::sqrt(1.0L / (epsilon * epsilon) + 1.0L), n);
  const long double sinhV = (q - 1.0L / q) / 2.0L, coshV = (q + 1.0L / q) / 2.0L;
  const long double t = std::sqrt(3.0L) / epsilon;
  const long double r = Root(t + std::sqrt(t * t - 1.0L), n);
  const long double halfAmplitude = (r + 1.0L / r) / 2.0L;
  for (int32_t k = 1; 2 * k - 1 <= n; ++k) {
    const long double theta = static_cast<long double>(2 * k - 1) * kPi / (2 * n);
    const long double im = 2 * k - 1 == n ? 0.0L : coshV * ExtendedCos(theta);
    poles.push_back(Complex{-sinhV * ExtendedSin(theta) / halfAmplitude, im / halfAmplitude});
  }
  return poles;
}

// An analog section s / (s^2 + a1 s + a0), divided by `scale`, through the bilinear transform
// s = (1 - 1/z) / (1 + 1/z).
CwSection Bilinear(long double a1, long double a0, long double scale) {
  const long double d0 = 1.0L + a1 + a0;
  return {static_cast<double>(1.0L / (d0 * scale)), static_cast<double>((2.0L * a0 - 2.0L) / d0),
          static_cast<double>((1.0L - a1 + a0) / d0)};
}

// |j w / ((j w)^2 + a1 j w + a0)|
long double AnalogSectionGain(long double a1, long double a0, long double w) {
  const long double re = a0 - w * w, im = a1 * w;
  return w / std::sqrt(re * re + im * im);
}

}  // namespace

double CwAfGain(int32_t afGainPosition) {
  const int32_t G = MapFilterControls(kBandwidthMin, std::clamp(afGainPosition, kAfGainMin, kAfGainMax)).GainFactor;
  return static_cast<double>(static_cast<long double>(G) / 40.0L);
}

CwFilter DesignCwFilter(CwFilterShape shape, double centreHz, double widthHz, double afGain) {
  CwFilter filter;
  filter.shape = shape;
  const long double width = std::clamp(widthHz, kCwWidthMinHz, kCwWidthMaxHz);
  long double low = static_cast<long double>(centreHz) - width / 2.0L;
  low = std::clamp(low, static_cast<long double>(kCwLowestEdgeHz), kCwHighestEdgeHz - width);
  const long double high = low + width;
  filter.lowEdgeHz = static_cast<double>(low);
  filter.highEdgeHz = static_cast<double>(high);

  // Edges prewarped for the bilinear transform, and the low-pass to band-pass substitution
  // s -> (s^2 + w0^2) / (B s), which puts the prototype's -6 dB points on the two edges.
  const long double w1 = Tan(kPi * low / kSampleRate), w2 = Tan(kPi * high / kSampleRate);
  const long double bandwidth = w2 - w1, w0Squared = w1 * w2, w0 = std::sqrt(w0Squared);
  // Each section has unit gain at the centre w0 (where the bilinear transform puts the analog
  // response at j w0), so that no section's output grows far beyond its input.
  const auto add = [&](long double a1, long double a0) {
    filter.sections[filter.sectionCount++] = Bilinear(a1, a0, AnalogSectionGain(a1, a0, w0));
  };
  for (const Complex& p : PrototypePoles(shape)) {
    if (p.im == 0.0L) {
      // s^2 - p B s + w0^2: one section, its poles a conjugate pair or two real ones.
      add(-p.re * bandwidth, w0Squared);
      continue;
    }
    // Each of the two roots of s^2 - p B s + w0^2 with its own conjugate.
    const Complex pb = Scaled(p, bandwidth);
    const Complex root = Sqrt(pb * pb - Complex{4.0L * w0Squared, 0.0L});
    for (const Complex& s : {Scaled(pb + root, 0.5L), Scaled(pb - root, 0.5L)}) {
      add(-2.0L * s.re, s.re * s.re + s.im * s.im);
    }
  }
  filter.gain = afGain;
  return filter;
}

std::vector<double> CwFilterMagnitudeDb(const CwFilter& filter, const std::vector<double>& frequenciesHz) {
  std::vector<double> result;
  result.reserve(frequenciesHz.size());
  for (const double f : frequenciesHz) {
    const long double w = kTwoPi * f / kSampleRate;
    const Complex z1{ExtendedCos(w), -ExtendedSin(w)};  // 1/z
    const Complex z2 = z1 * z1;
    long double magnitude = std::fabs(static_cast<long double>(filter.gain));
    for (int32_t k = 0; k < filter.sectionCount; ++k) {
      const CwSection& s = filter.sections[k];
      const Complex numerator = Scaled(Complex{1.0L, 0.0L} - z2, s.b0);
      const Complex denominator = Complex{1.0L, 0.0L} + Scaled(z1, s.a1) + Scaled(z2, s.a2);
      magnitude *= Abs(numerator) / Abs(denominator);
    }
    if (filter.notchHz != 0.0) {
      const NotchSection& n = filter.notch;
      const Complex numerator = Scaled(Complex{1.0L, 0.0L} + Scaled(z1, n.c) + z2, n.b0);
      const Complex denominator = Complex{1.0L, 0.0L} + Scaled(z1, n.a1) + Scaled(z2, n.a2);
      magnitude *= Abs(numerator) / Abs(denominator);
    }
    result.push_back(20.0 * std::log10(static_cast<double>(magnitude)));
  }
  return result;
}

std::vector<double> CwFilterImpulseResponse(const CwFilter& filter, int32_t length) {
  std::vector<double> result(static_cast<size_t>(std::max(length, 0)));
  CwFilterState state;
  for (size_t n = 0; n < result.size(); ++n) result[n] = state.Step(filter, n == 0 ? 1.0 : 0.0);
  return result;
}

}  // namespace pelqor
