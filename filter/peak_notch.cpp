#include "filter/peak_notch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/constants.h"
#include "core/extended_math.h"
#include "filter/fft_unit.h"

namespace pelqor {

namespace {

constexpr long double kPi = kTwoPi / 2.0L;

// The pole radius squared and the centre's cosine of a resonance (or notch) `widthHz` wide between
// its -3 dB points: with t = tan(pi B / fs), a2 = (1 - t) / (1 + t) and a1 = -(1 + a2) cos w0.
struct Poles {
  long double a1, a2, cosine;
};
Poles PolesOf(double centreHz, double widthHz) {
  const long double w0 = kTwoPi * static_cast<long double>(centreHz) / kSampleRate;
  const long double half = kPi * static_cast<long double>(widthHz) / kSampleRate;
  const long double t = ExtendedSin(half) / ExtendedCos(half);
  const long double a2 = (1.0L - t) / (1.0L + t);
  const long double cosine = ExtendedCos(w0);
  return {-(1.0L + a2) * cosine, a2, cosine};
}

}  // namespace

CwSection DesignApfSection(double centreHz, double widthHz) {
  const Poles p = PolesOf(centreHz, std::clamp(widthHz, kApfWidthMinHz, kApfWidthMaxHz));
  return {static_cast<double>((1.0L - p.a2) / 2.0L), static_cast<double>(p.a1), static_cast<double>(p.a2)};
}

NotchSection DesignNotchSection(double centreHz, double widthHz) {
  const Poles p = PolesOf(centreHz, std::clamp(widthHz, kNotchWidthMinHz, kNotchWidthMaxHz));
  return {static_cast<double>((1.0L + p.a2) / 2.0L), static_cast<double>(-2.0L * p.cosine), static_cast<double>(p.a1),
          static_cast<double>(p.a2)};
}

CwFilter WithApf(CwFilter filter, double centreHz, double widthHz) {
  if (filter.sectionCount >= kMaxCwSections) return filter;
  filter.sections[filter.sectionCount++] = DesignApfSection(centreHz, widthHz);
  filter.apfWidthHz = std::clamp(widthHz, kApfWidthMinHz, kApfWidthMaxHz);
  return filter;
}

CwFilter WithNotch(CwFilter filter, double centreHz, double widthHz) {
  filter.notch = DesignNotchSection(centreHz, widthHz);
  filter.notchHz = centreHz;
  filter.notchWidthHz = std::clamp(widthHz, kNotchWidthMinHz, kNotchWidthMaxHz);
  return filter;
}

namespace {

constexpr int32_t kFrame = kLargestFftSize;

// atan2(y, x) for x > 0 by Newton's iteration on sin t x - cos t y = 0, from the extended helpers
// (no C library's last bits): the angle between -pi/2 and pi/2.
long double Angle(long double y, long double x) {
  long double t = std::clamp(y / x, -1.5L, 1.5L);
  for (int32_t step = 0; step < 8; ++step) {
    const long double s = ExtendedSin(t), c = ExtendedCos(t);
    t -= (s * x - c * y) / (c * x + s * y);
  }
  return t;
}

struct Sum {
  double re = 0.0, im = 0.0;
};

// w[n] e^(-j 2 pi f n / fs) for one stretch, the exponential by rotation in extended precision
// from the extended helpers' step.
struct Kernel {
  std::vector<double> re, im;
};
Kernel KernelOf(long double hz, const std::vector<double>& window) {
  Kernel k;
  const long double w = kTwoPi * hz / kSampleRate;
  const long double dc = ExtendedCos(w), ds = -ExtendedSin(w);
  long double c = 1.0L, s = 0.0L;
  for (const double v : window) {
    k.re.push_back(static_cast<double>(v * c));
    k.im.push_back(static_cast<double>(v * s));
    const long double nc = c * dc - s * ds;
    s = c * ds + s * dc;
    c = nc;
  }
  return k;
}

// sum x[from + n] kernel[n], in four partial sums each (a fixed order, so the same bits
// everywhere), with the phase of the stretch's start left out.
Sum Applied(std::span<const int16_t> samples, int64_t from, const Kernel& kernel) {
  std::array<double, 4> re{}, im{};
  const auto length = static_cast<int64_t>(kernel.re.size());
  int64_t n = 0;
  for (; n + 4 <= length; n += 4) {
    for (int64_t j = 0; j < 4; ++j) {
      const auto v = static_cast<double>(samples[static_cast<size_t>(from + n + j)]);
      re[static_cast<size_t>(j)] += v * kernel.re[static_cast<size_t>(n + j)];
      im[static_cast<size_t>(j)] += v * kernel.im[static_cast<size_t>(n + j)];
    }
  }
  for (; n < length; ++n) {
    const auto v = static_cast<double>(samples[static_cast<size_t>(from + n)]);
    re[0] += v * kernel.re[static_cast<size_t>(n)];
    im[0] += v * kernel.im[static_cast<size_t>(n)];
  }
  return {(re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3])};
}

// sin^2(pi n / N) = (1 - cos(2 pi n / N)) / 2, the cosine by rotation from the extended helpers'
// step: a window, so its last bits matter little, but they are the same everywhere.
std::vector<double> Hann(int64_t length) {
  std::vector<double> w(static_cast<size_t>(length));
  const long double step = kTwoPi / static_cast<long double>(length);
  const long double c1 = ExtendedCos(step), s1 = ExtendedSin(step);
  long double c = 1.0L, s = 0.0L;
  for (int64_t n = 0; n < length; ++n) {
    w[static_cast<size_t>(n)] = static_cast<double>((1.0L - c) / 2.0L);
    const long double nc = c * c1 - s * s1;
    s = s * c1 + c * s1;
    c = nc;
  }
  return w;
}

// The bin's frequency from the parabola through its amplitude and its neighbours' (within a bin or
// so), refined twice by the phase advance from one tenth of a second to the next over the span.
std::optional<double> Refined(std::span<const int16_t> samples, double binHz, int64_t firstBin,
                              const std::vector<long double>& steady, size_t at) {
  const long double l = std::sqrt(steady[at - 1]), m = std::sqrt(steady[at]), r = std::sqrt(steady[at + 1]);
  const long double offset = std::clamp(0.5L * (l - r) / (l - 2.0L * m + r), -0.5L, 0.5L);
  long double hz = binHz * (static_cast<long double>(firstBin + static_cast<int64_t>(at)) + offset);
  constexpr int64_t kStretch = kSampleRate / 10;
  const int64_t stretches = static_cast<int64_t>(samples.size()) / kStretch;
  if (stretches < 2) return static_cast<double>(hz);
  const std::vector<double> stretchWindow = Hann(kStretch);
  for (int32_t pass = 0; pass < 2; ++pass) {
    // Each stretch's sum without its start's phase; the phase from one start to the next,
    // e^(-j w N), is put back once in the sum of next times previous's conjugate.
    const Kernel kernel = KernelOf(hz, stretchWindow);
    Sum previous = Applied(samples, 0, kernel);
    long double re = 0.0L, im = 0.0L;
    for (int64_t k = 1; k < stretches; ++k) {
      const Sum next = Applied(samples, k * kStretch, kernel);
      re += next.re * previous.re + next.im * previous.im;
      im += next.im * previous.re - next.re * previous.im;
      previous = next;
    }
    const long double advance = kTwoPi * hz / kSampleRate * static_cast<long double>(kStretch);
    const long double reduced = advance - std::floor(advance / kTwoPi) * kTwoPi;
    const long double c = ExtendedCos(reduced), s = -ExtendedSin(reduced);
    const long double trueRe = re * c - im * s, trueIm = re * s + im * c;
    if (!(trueRe > 0.0L)) break;
    hz += Angle(trueIm, trueRe) / kTwoPi * (static_cast<long double>(kSampleRate) / kStretch);
  }
  return static_cast<double>(hz);
}

// Whether the tone at `hz` is there all the time: its amplitude in stretches of 10 ms, the lowest
// tenth of them at least half the median. A keyed station's key-up, even between the elements of a
// character at 60 WPM (20 ms), takes it far below.
bool Steady(std::span<const int16_t> samples, double hz) {
  constexpr int64_t kStretch = kSampleRate / 100;
  const int64_t stretches = static_cast<int64_t>(samples.size()) / kStretch;
  if (stretches < 10) return true;
  const std::vector<double> window = Hann(kStretch);
  const Kernel kernel = KernelOf(hz, window);
  std::vector<double> amplitude;
  for (int64_t k = 0; k < stretches; ++k) {
    const Sum x = Applied(samples, k * kStretch, kernel);
    amplitude.push_back(std::sqrt(x.re * x.re + x.im * x.im));
  }
  std::sort(amplitude.begin(), amplitude.end());
  return amplitude[amplitude.size() / 10] >= 0.5 * amplitude[amplitude.size() / 2];
}

}  // namespace

std::optional<double> FindSteadyCarrier(std::span<const int16_t> samples, double lowHz, double highHz) {
  const int64_t available = static_cast<int64_t>(samples.size()) / kFrame;
  if (available < 2) return std::nullopt;
  // At most this many frames, spread evenly over the span: enough for the lowest twentieth.
  constexpr int64_t kMostFrames = 60;
  const int64_t frames = std::min(available, kMostFrames);
  const double binHz = static_cast<double>(kSampleRate) / kFrame;
  const auto firstBin = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(lowHz / binHz)));
  const auto lastBin = std::min<int64_t>(kFrame / 2 - 1, static_cast<int64_t>(std::floor(highHz / binHz)));
  if (lastBin - firstBin < 2) return std::nullopt;
  const std::vector<double> frameWindow = Hann(kFrame);
  FftUnit fft;
  fft.InitTwiddles(kFrame);
  std::vector<float> re(kTwiddleCapacity), im(kTwiddleCapacity);
  // Each bin's power in each frame.
  std::vector<std::vector<long double>> power(static_cast<size_t>(lastBin - firstBin + 1));
  for (int64_t f = 0; f < frames; ++f) {
    const int64_t start = f * available / frames * kFrame;
    for (int64_t n = 0; n < kFrame; ++n) {
      re[static_cast<size_t>(n)] =
          static_cast<float>(samples[static_cast<size_t>(start + n)] * frameWindow[static_cast<size_t>(n)]);
      im[static_cast<size_t>(n)] = 0.0f;
    }
    fft.FFT(re.data(), im.data());
    for (int64_t k = firstBin; k <= lastBin; ++k) {
      const long double x = re[static_cast<size_t>(k)], y = im[static_cast<size_t>(k)];
      power[static_cast<size_t>(k - firstBin)].push_back(x * x + y * y);
    }
  }
  std::vector<long double> steady;
  for (std::vector<long double>& p : power) {
    std::sort(p.begin(), p.end());
    steady.push_back(p.front());
  }
  std::vector<long double> sorted = steady;
  std::sort(sorted.begin(), sorted.end());
  const long double median = sorted[sorted.size() / 2];
  // The strongest bins in turn (three at most, each two bins or more from those tried before).
  std::vector<size_t> tried;
  for (int32_t candidate = 0; candidate < 3; ++candidate) {
    size_t at = 0;
    for (size_t k = 1; k + 1 < steady.size(); ++k) {
      const bool near = std::ranges::any_of(tried, [&](size_t t) { return (k > t ? k - t : t - k) <= 2; });
      if (!near && (at == 0 || steady[k] > steady[at])) at = k;
    }
    if (at == 0 || !(steady[at] > 100.0L * median)) return std::nullopt;
    tried.push_back(at);
    const std::optional<double> hz = Refined(samples, binHz, firstBin, steady, at);
    if (hz && Steady(samples, *hz)) return hz;
  }
  return std::nullopt;
}

}  // namespace pelqor
