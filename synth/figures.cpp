#include "synth/figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

#include "core/constants.h"
#include "core/errors.h"
#include "core/rounding.h"
#include "core/text_conversion.h"
#include "synth/noise.h"

namespace pelqor {

namespace {

constexpr double kNyquist = kSampleRate / 2.0;
constexpr double kHalfBand = 250.0;  // the band around the pitch whose density is the reference
constexpr size_t kSegment = 4096;

bool Fits16(int64_t value) { return value >= -32768 && value <= 32767; }

void Mark(std::vector<uint8_t>& wrapped, int64_t position) {
  if (position >= 0 && position < static_cast<int64_t>(wrapped.size())) wrapped[static_cast<size_t>(position)] = 1;
}

// A radix-2 transform of one power-of-two length, with real and imaginary parts in arrays of
// their own and each stage's twiddles side by side, so that the butterflies vectorise.
class Transformer {
 public:
  explicit Transformer(size_t n) : n_(n), cos_(n), sin_(n) {
    // Stage of half-length h keeps its h twiddles at offset h.
    for (size_t h = 1; h < n; h <<= 1) {
      for (size_t k = 0; k < h; ++k) {
        const double angle = -std::numbers::pi * static_cast<double>(k) / static_cast<double>(h);
        cos_[h + k] = std::cos(angle);
        sin_[h + k] = std::sin(angle);
      }
    }
  }

  void operator()(std::vector<double>& re, std::vector<double>& im) const {
    for (size_t i = 1, j = 0; i < n_; ++i) {
      size_t bit = n_ >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
      }
    }
    for (size_t h = 1; h < n_; h <<= 1) {
      const double* c = cos_.data() + h;
      const double* s = sin_.data() + h;
      for (size_t i = 0; i < n_; i += 2 * h) {
        double* ur = re.data() + i;
        double* ui = im.data() + i;
        double* vr = ur + h;
        double* vi = ui + h;
        for (size_t k = 0; k < h; ++k) {
          const double tr = vr[k] * c[k] - vi[k] * s[k];
          const double ti = vr[k] * s[k] + vi[k] * c[k];
          vr[k] = ur[k] - tr;
          vi[k] = ui[k] - ti;
          ur[k] += tr;
          ui[k] += ti;
        }
      }
    }
  }

 private:
  size_t n_;
  std::vector<double> cos_, sin_;
};

double Db(double ratio) { return 10.0 * std::log10(ratio); }

}  // namespace

namespace {
constexpr int64_t kBlock = 441;  // 10 ms
constexpr int64_t kShortestBlock = 100;

// Calls block(from, to) for each key-down block of the element, in order.
template <typename Block>
void ForEachKeyDownBlock(const KeyedElement& e, Block block) {
  // Element sample i is at full amplitude from the end of the rise (R) to the start of the fall (L).
  const int64_t first = std::max<int64_t>(int64_t{e.start} + e.shape.ramp, 0);
  const int64_t last = std::min<int64_t>(int64_t{e.start} + e.shape.body, kBufferSize - 1);
  for (int64_t from = first; from <= last; from += kBlock) block(from, std::min(from + kBlock - 1, last));
}

double SumOfSquares(const SoundBuffer& buffer, int64_t from, int64_t to) {
  double sum = 0;
  for (int64_t p = from; p <= to; ++p) {
    const double x = buffer[static_cast<size_t>(p)];
    sum += x * x;
  }
  return sum;
}
}  // namespace

void AppendKeyDownBlocks(const SoundBuffer& buffer, const KeyedElement& element, std::vector<double>& sums) {
  ForEachKeyDownBlock(element, [&](int64_t from, int64_t to) { sums.push_back(SumOfSquares(buffer, from, to)); });
}

KeyDownPower MeasureKeyDown(const SoundBuffer& buffer, std::span<const KeyedElement> elements,
                            std::span<const double> unfaded) {
  double sum = 0, unfadedSum = 0;
  int64_t samples = 0;
  size_t index = 0;
  struct Block {
    double sum, unfaded;
    int64_t samples;
  };
  std::vector<Block> blocks;
  for (const KeyedElement& e : elements) {
    ForEachKeyDownBlock(e, [&](int64_t from, int64_t to) {
      const double blockSum = SumOfSquares(buffer, from, to);
      const double reference = index < unfaded.size() ? unfaded[index] : 0.0;
      ++index;
      sum += blockSum;
      unfadedSum += reference;
      samples += to - from + 1;
      if (to - from + 1 >= kShortestBlock) blocks.push_back({blockSum, reference, to - from + 1});
    });
  }
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  KeyDownPower power{kNaN, samples, kNaN, kNaN};
  if (samples > 0) power.meanSquare = sum / static_cast<double>(samples);
  if (!blocks.empty()) {
    const bool relative = unfaded.size() == index && unfadedSum > 0 && sum > 0;
    std::vector<double> levels;
    levels.reserve(blocks.size());
    for (const Block& b : blocks) {
      // A block keyed silent has no fading gain of its own: it reads as the image's.
      if (!relative) {
        levels.push_back(b.sum / static_cast<double>(b.samples));
      } else if (b.unfaded > 0) {
        levels.push_back(power.meanSquare * ((b.sum / b.unfaded) / (sum / unfadedSum)));
      } else {
        levels.push_back(power.meanSquare);
      }
    }
    // The nearest rank: the p point is the smallest block level that at least p of the blocks reach.
    std::sort(levels.begin(), levels.end());
    const auto rank = [&](double p) {
      const auto r = static_cast<size_t>(std::ceil(p * static_cast<double>(levels.size())));
      return levels[std::max<size_t>(r, 1) - 1];
    };
    power.blockLow10 = rank(0.1);
    power.blockHigh90 = rank(0.9);
  }
  return power;
}

void MarkKeyingWraps(std::span<const KeyedElement> elements, std::vector<uint8_t>& wrapped) {
  for (const KeyedElement& e : elements) {
    if (std::abs(int64_t{e.shape.amplitude}) <= 32767) continue;  // |tone| never exceeds the amplitude
    const int32_t length = e.shape.body + e.shape.ramp;
    for (int32_t i = 0; i < length; ++i) {
      if (!Fits16(Round(ElementValue(i, e.shape)))) Mark(wrapped, int64_t{e.start} + i);
    }
  }
}

void MarkMixWraps(const SoundBuffer& mixed, const SoundBuffer& qrm, std::vector<uint8_t>& wrapped) {
  for (int32_t j = 0; j <= kKeyingLimit; ++j) {
    // The sum wrapped exactly when the target before the mix plus the interferer leaves 16 bits.
    const auto before = static_cast<int16_t>(static_cast<uint16_t>(mixed[j] - qrm[j]));
    if (!Fits16(int32_t{before} + qrm[j])) Mark(wrapped, j);
  }
}

NoiseReplay ReplayNoise(const SoundBuffer& image, int32_t W, int32_t noise, int32_t qrn, RandomGenerator generator,
                        std::vector<int32_t>& background, std::vector<int16_t>& work, std::vector<uint8_t>& wrapped) {
  NoiseReplay replay;
  if (W < kNoiseFirstPosition) return replay;
  std::copy(image.begin() + kSignalStart, image.begin() + W + 1, work.begin() + kSignalStart);
  auto add = [&](int32_t p, int32_t addend) {
    const int32_t sum = work[p] + addend;
    if (!Fits16(sum)) Mark(wrapped, p);
    work[p] = static_cast<int16_t>(static_cast<uint16_t>(sum));
  };
  const int32_t lift = qrn * 200;
  DrawNoiseAndStatic(
      W, noise, qrn, generator,
      [&](int32_t p, int32_t c) {
        add(p, lift + c);
        add(p - 1, lift);
        add(p - 2, lift);
        background[p] = 0;
        if (qrn > 0) {
          ++replay.crashes;
          replay.crashPeak = std::max(replay.crashPeak, lift + c);
        }
      },
      [&](int32_t p, int32_t sum) {
        add(p, sum);
        background[p] = sum;
      });
  return replay;
}

Spectrum PowerSpectrum(std::span<const int32_t> x) {
  Spectrum spectrum;
  size_t m = kSegment;
  while (m > x.size() && m > 16) m /= 2;
  if (x.size() < m) return spectrum;
  double mean = 0;
  for (int32_t v : x) mean += v;
  mean /= static_cast<double>(x.size());
  std::vector<double> window(m);
  double windowPower = 0;
  for (size_t i = 0; i < m; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(m));
    windowPower += window[i] * window[i];
  }
  const Transformer transform(m);
  spectrum.binHz = kSampleRate / static_cast<double>(m);
  spectrum.density.assign(m / 2 + 1, 0.0);
  std::vector<double> re(m), im(m);
  size_t count = 0;
  // Two real segments go through one complex transform, as its real and imaginary parts.
  std::vector<size_t> starts;
  for (size_t start = 0; start + m <= x.size(); start += m / 2) starts.push_back(start);
  for (size_t s = 0; s < starts.size(); s += 2) {
    const bool pair = s + 1 < starts.size();
    for (size_t i = 0; i < m; ++i) {
      re[i] = window[i] * (x[starts[s] + i] - mean);
      im[i] = pair ? window[i] * (x[starts[s + 1] + i] - mean) : 0.0;
    }
    transform(re, im);
    for (size_t k = 0; k <= m / 2; ++k) {
      const size_t mk = (m - k) % m;
      // X1[k] = (Z[k] + conj Z[m - k]) / 2, X2[k] = (Z[k] - conj Z[m - k]) / 2i.
      const double r1 = (re[k] + re[mk]) / 2, i1 = (im[k] - im[mk]) / 2;
      const double r2 = (im[k] + im[mk]) / 2, i2 = (re[mk] - re[k]) / 2;
      spectrum.density[k] += r1 * r1 + i1 * i1 + (pair ? r2 * r2 + i2 * i2 : 0.0);
    }
    count += pair ? 2 : 1;
  }
  const double scale = 1.0 / (static_cast<double>(count) * kSampleRate * windowPower);
  for (size_t k = 0; k <= m / 2; ++k) {
    spectrum.density[k] *= (k == 0 || k == m / 2 ? 1.0 : 2.0) * scale;
  }
  return spectrum;
}

double FilterPowerGain(const FilterTapTable& taps, double hz) {
  std::complex<double> h = 0;
  for (int32_t k = 0; k < kTapCount; ++k) {
    // A tap may be negative: scale the unit phasor rather than give polar a negative radius.
    h += static_cast<double>(taps[k]) / 20.0 * std::polar(1.0, -2 * std::numbers::pi * hz * k / kSampleRate);
  }
  return std::norm(h);
}

double FilterResponseIntegral(const FilterTapTable& taps) {
  double squares = 0;
  for (int32_t k = 0; k < kTapCount; ++k) {
    const double h = static_cast<double>(taps[k]) / 20.0;
    squares += h * h;
  }
  return kNyquist * squares;
}

double FilterGainAtZero(const FilterTapTable& taps) {
  double sum = 0;
  for (int32_t k = 0; k < kTapCount; ++k) sum += static_cast<double>(taps[k]);
  return sum / 20.0;
}

namespace {

// The trapezoid integral of density(f) x gain(f) over 0 .. 22,050 Hz, the gains given on a grid of
// `binHz` from 0, the density interpolated linearly between the spectrum's bins.
double PassedNoise(const Spectrum& spectrum, const std::vector<double>& gains, double binHz) {
  // The one-sided density at its ends, which hold half a bin's power each.
  std::vector<double> density = spectrum.density;
  density.front() *= 2;
  density.back() *= 2;
  const double step = binHz / spectrum.binHz;
  const size_t last = density.size() - 1;
  double passed = 0;
  for (size_t k = 0; k < gains.size(); ++k) {
    const double at = static_cast<double>(k) * step;
    const size_t below = std::min(static_cast<size_t>(at), last);
    const double d = below == last
                         ? density[last]
                         : density[below] + (at - static_cast<double>(below)) * (density[below + 1] - density[below]);
    const double weight = (k == 0 || k + 1 == gains.size()) ? 0.5 : 1.0;  // the trapezoid's ends
    passed += weight * d * gains[k] * binHz;
  }
  return passed;
}

// The CW filter's power gain on a grid fine enough for its narrowest band (0.67 Hz: 74 points
// across 50 Hz).
constexpr size_t kCwGridPoints = 32769;
std::vector<double> ComputeCwPowerGains(const CwFilter& filter) {
  std::vector<double> hz(kCwGridPoints);
  for (size_t k = 0; k < hz.size(); ++k) hz[k] = kNyquist * static_cast<double>(k) / (kCwGridPoints - 1);
  std::vector<double> gains = CwFilterMagnitudeDb(filter, hz);
  for (double& g : gains) g = std::pow(10.0, g / 10.0);
  return gains;
}

bool SameResponse(const CwFilter& x, const CwFilter& y) {
  if (x.sectionCount != y.sectionCount || x.gain != y.gain || x.notchHz != y.notchHz || !(x.notch == y.notch))
    return false;
  for (int32_t k = 0; k < x.sectionCount; ++k) {
    const CwSection &p = x.sections[k], &q = y.sections[k];
    if (p.b0 != q.b0 || p.a1 != q.a1 || p.a2 != q.a2) return false;
  }
  return true;
}

// The grid costs most of a run's figures (its points in extended precision), and a set-up keeps its
// filter from run to run (a copy test renders dozens of runs with each of two): the grids of the
// last few filters are kept, for every engine of the program, whatever thread it runs on.
std::shared_ptr<const std::vector<double>> CwPowerGains(const CwFilter& filter) {
  static std::mutex lock;
  static std::array<std::pair<CwFilter, std::shared_ptr<const std::vector<double>>>, 4> kept;
  static size_t next = 0;
  {
    std::lock_guard guard(lock);
    for (const auto& [design, gains] : kept)
      if (gains && SameResponse(design, filter)) return gains;
  }
  auto gains = std::make_shared<const std::vector<double>>(ComputeCwPowerGains(filter));
  std::lock_guard guard(lock);
  kept[next] = {filter, gains};
  next = (next + 1) % kept.size();
  return gains;
}

}  // namespace

double FilteredNoisePower(const Spectrum& spectrum, const FilterTapTable& taps) {
  if (spectrum.density.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  // 201 taps make |H|^2 a cosine series of degree 200, which a grid of 4,096 points sums exactly;
  // the spectrum of a short image has far fewer bins.
  const size_t length = std::max<size_t>(2 * (spectrum.density.size() - 1), kSegment);
  const std::vector<double> gains = FilterPowerGains(taps, length);
  return PassedNoise(spectrum, gains, kSampleRate / static_cast<double>(length));
}

std::vector<double> FilterPowerGains(const FilterTapTable& taps, size_t length) {
  const size_t n = std::max<size_t>(length, 256);
  std::vector<double> re(n), im(n);
  for (int32_t k = 0; k < kTapCount; ++k) re[static_cast<size_t>(k)] = static_cast<double>(taps[k]) / 20.0;
  Transformer{n}(re, im);
  std::vector<double> gains(n / 2 + 1);
  for (size_t k = 0; k < gains.size(); ++k) gains[k] = re[k] * re[k] + im[k] * im[k];
  return gains;
}

double WantedPitchHeard(const std::string& pitch) {
  try {
    return HeardFrequency(StrToInt(pitch));
  } catch (const PelqorError&) {
    return 700.0;
  }
}

double HeardFrequency(int32_t pitch) {
  double f = std::fmod(std::abs(static_cast<double>(pitch)), static_cast<double>(kSampleRate));
  return f > kNyquist ? kSampleRate - f : f;
}

void MarkFilterWraps(const SoundBuffer& input, int32_t W, const FilterTapTable& taps, std::vector<uint8_t>& wrapped) {
  if (W < 25) return;
  const int32_t end = std::min<int32_t>(W + kTapCount - 1, kBufferSize - 1);
  int32_t largest = 0;
  for (int32_t p = 25; p <= end; ++p) largest = std::max(largest, std::abs(int32_t{input[p]}));
  double tapSum = 0;
  for (int32_t k = 0; k < kTapCount; ++k) tapSum += std::abs(static_cast<double>(taps[k]));
  // The single-precision running sum stays within a few units of the exact one, so a bound below
  // 32,766 proves that no output wraps.
  if (largest * tapSum / 20.0 < 32766.0) return;
  // Eight outputs at a time, each sum in tap order: the lanes vectorise without reordering a sum.
  constexpr int32_t kLanes = 8;
  double h[kTapCount];
  for (int32_t k = 0; k < kTapCount; ++k) h[k] = static_cast<double>(taps[k]);
  const int32_t last = std::min<int32_t>(W, kBufferSize - kTapCount);
  for (int32_t i = 25; i <= last; i += kLanes) {
    double s[kLanes] = {};
    const int32_t lanes = std::min(kLanes, last - i + 1);
    if (lanes == kLanes) {
      for (int32_t k = 0; k < kTapCount; ++k)
        for (int32_t j = 0; j < kLanes; ++j) s[j] += input[i + j + k] * h[k];
    } else {
      for (int32_t j = 0; j < lanes; ++j)
        for (int32_t k = 0; k < kTapCount; ++k) s[j] += input[i + j + k] * h[k];
    }
    for (int32_t j = 0; j < lanes; ++j)
      if (!Fits16(std::llround(s[j] / 20.0))) Mark(wrapped, i + j);
  }
}

int32_t ImagePeak(const SoundBuffer& image) {
  const size_t end = kFirstDataWord + (DeclaredImage(image).size() - 2 * kFirstDataWord) / 2;
  int32_t peak = 0;
  // The first data word belongs to the header image, the same -32,208 in every image.
  for (size_t i = kSignalStart; i < end; ++i) peak = std::max(peak, std::abs(int32_t{image[i]}));
  return peak;
}

RunMeasurement::RunMeasurement() : background_(kBufferSize), work_(kBufferSize), wrapped_(kBufferSize) {
  signalElements_.reserve(4096);
  qrmElements_.reserve(256);
  unfadedBlocks_.reserve(8192);
}

void RunMeasurement::Begin(const SoundBuffer& image, const SoundBuffer& qrmBuffer) {
  image_ = &image;
  qrmBuffer_ = &qrmBuffer;
  signalElements_.clear();
  qrmElements_.clear();
  unfadedBlocks_.clear();
  std::fill(wrapped_.begin(), wrapped_.end(), 0);
  figures_ = {};
  signal_ = {std::numeric_limits<double>::quiet_NaN(), 0, std::numeric_limits<double>::quiet_NaN(),
             std::numeric_limits<double>::quiet_NaN()};
  interferer_ = signal_;
  spectrum_ = {};
  filtered_ = false;
  cwFilter_.reset();
}

void RunMeasurement::Keyed(const SoundBuffer& buffer, int32_t start, const ElementShape& shape) {
  if (&buffer == image_) {
    signalElements_.push_back({start, shape});
    // Its key-down samples stay as keyed until the station fades: the next element starts after them.
    AppendKeyDownBlocks(buffer, signalElements_.back(), unfadedBlocks_);
  }
  if (&buffer == qrmBuffer_) qrmElements_.push_back({start, shape});
}

void RunMeasurement::AfterAgc(const AgcFigures& agc, int32_t first) {
  figures_.agc = true;
  figures_.agcGainRangeDb = agc.gainRangeDb;
  figures_.agcLowestGainDb = agc.lowestGainDb;
  figures_.agcLoudestCrashSeconds = agc.loudestCrash < 0
                                        ? std::numeric_limits<double>::quiet_NaN()
                                        : static_cast<double>(first + agc.loudestCrash - kFirstDataWord) / kSampleRate;
  figures_.agcRecoverySeconds = agc.recoverySeconds.value_or(std::numeric_limits<double>::quiet_NaN());
}

void RunMeasurement::AfterSignal(const SoundBuffer& image) {
  signal_ = MeasureKeyDown(image, signalElements_, unfadedBlocks_);
  MarkKeyingWraps(signalElements_, wrapped_);
}

void RunMeasurement::AfterMix(const SoundBuffer& image, const SoundBuffer& qrmBuffer) {
  figures_.qrm = true;
  interferer_ = MeasureKeyDown(qrmBuffer, qrmElements_);
  // The interferer's own wraps reach the image through the mix at the same positions.
  std::vector<KeyedElement> mixed;
  for (const KeyedElement& e : qrmElements_)
    if (e.start <= kKeyingLimit) mixed.push_back(e);
  MarkKeyingWraps(mixed, wrapped_);
  MarkMixWraps(image, qrmBuffer, wrapped_);
}

void RunMeasurement::BeforeNoise(const SoundBuffer& image, int32_t W, int32_t noise, int32_t qrn,
                                 const RandomGenerator& generator) {
  const NoiseReplay replay = ReplayNoise(image, W, noise, qrn, generator, background_, work_, wrapped_);
  figures_.crashes = replay.crashes;
  figures_.crashPeak = replay.crashPeak;
  MeasureBackground(W);
}

void RunMeasurement::AfterBandNoise(std::span<const int32_t> added, int32_t W) {
  for (int32_t p = kNoiseFirstPosition; p <= W; ++p)
    background_[static_cast<size_t>(p)] += added[static_cast<size_t>(p)];
  MeasureBackground(W);
}

void RunMeasurement::MeasureBackground(int32_t W) {
  if (W < kNoiseFirstPosition) return;
  const std::span<const int32_t> background(background_.data() + kNoiseFirstPosition,
                                            static_cast<size_t>(W - kNoiseFirstPosition + 1));
  figures_.seconds = static_cast<double>(background.size()) / kSampleRate;
  double sum = 0, squares = 0;
  for (int32_t v : background) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const auto n = static_cast<double>(background.size());
  figures_.noiseMean = sum / n;
  figures_.noisePower = std::max(0.0, squares / n - figures_.noiseMean * figures_.noiseMean);
  spectrum_ = PowerSpectrum(background);
}

void RunMeasurement::BeforeFilter(const SoundBuffer& image, int32_t W, const FilterTapTable& taps) {
  filtered_ = true;
  taps_ = taps;
  MarkFilterWraps(image, W, taps, wrapped_);
}

void RunMeasurement::BeforeWideReceiver(const std::optional<CwFilter>& cwFilter,
                                        const std::optional<FilterTapTable>& lowPass) {
  filtered_ = cwFilter.has_value() || lowPass.has_value();
  cwFilter_ = cwFilter;
  if (lowPass) taps_ = *lowPass;
  std::fill(wrapped_.begin(), wrapped_.end(), 0);
  MarkKeyingWraps(signalElements_, wrapped_);
  std::vector<KeyedElement> mixed;
  for (const KeyedElement& e : qrmElements_)
    if (e.start <= kKeyingLimit) mixed.push_back(e);
  MarkKeyingWraps(mixed, wrapped_);
}

void RunMeasurement::AfterBlanker(const WideReceiverFigures& receiver, int32_t first,
                                  std::span<const int32_t> crashes) {
  figures_.blanker = true;
  const std::vector<uint8_t>& blanked = receiver.blanked;
  figures_.blankedShare =
      blanked.empty() ? 0.0 : static_cast<double>(receiver.blankedSamples) / static_cast<double>(blanked.size());
  figures_.blankerClosings = receiver.blankerClosings;
  const auto isBlanked = [&](int32_t position) {
    const int64_t i = int64_t{position} - first;
    return i >= 0 && i < static_cast<int64_t>(blanked.size()) && blanked[static_cast<size_t>(i)] != 0;
  };
  figures_.crashesBlanked = std::count_if(
      crashes.begin(), crashes.end(), [&](int32_t p) { return isBlanked(p) && isBlanked(p - 1) && isBlanked(p - 2); });
}

void RunMeasurement::BeforeCwFilter(const CwFilter& filter) {
  filtered_ = true;
  cwFilter_ = filter;
}

RunFigures RunMeasurement::Finish(const SoundBuffer& image) {
  RunFigures f = figures_;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  f.keyDownSamples = signal_.samples;
  f.signalPower = signal_.meanSquare;
  const bool keyed = !signalElements_.empty();
  const double pitch = keyed ? HeardFrequency(signalElements_.front().shape.pitch) : kNaN;

  // The density around the pitch: the bins within 250 Hz of it.
  double densitySum = 0;
  int bins = 0;
  for (size_t k = 0; k < spectrum_.density.size(); ++k) {
    if (std::abs(static_cast<double>(k) * spectrum_.binHz - pitch) <= kHalfBand) {
      densitySum += spectrum_.density[k];
      ++bins;
    }
  }
  f.noiseDensity = bins > 0 ? densitySum / bins : (f.noisePower == 0 ? 0.0 : kNaN);
  f.snr500Db = Db(f.signalPower / (f.noiseDensity * 500.0));
  f.snr2500Db = Db(f.signalPower / (f.noiseDensity * 2500.0));
  f.cn0DbHz = Db(f.signalPower / f.noiseDensity);
  f.dotLength = keyed ? signalElements_.front().shape.dotLength : 0;
  f.snr500Low10Db = Db(signal_.blockLow10 / (f.noiseDensity * 500.0));
  f.snr500High90Db = Db(signal_.blockHigh90 / (f.noiseDensity * 500.0));

  if (cwFilter_) f.notchHz = cwFilter_->notchHz;
  if (cwFilter_ && keyed) {
    const std::shared_ptr<const std::vector<double>> kept = CwPowerGains(*cwFilter_);
    const std::vector<double>& gains = *kept;
    const double binHz = kNyquist / (kCwGridPoints - 1);
    const double atPitch = std::pow(10.0, CwFilterMagnitudeDb(*cwFilter_, {pitch}).front() / 10.0);
    double integral = 0;
    for (size_t k = 0; k < gains.size(); ++k) integral += (k == 0 || k + 1 == gains.size() ? 0.5 : 1.0) * gains[k];
    // Every section has unit gain at the band's centre: there the filter's gain is the AF gain.
    const double atCentre = cwFilter_->gain * cwFilter_->gain;
    f.noiseBandwidthHz = integral * binHz / atCentre;
    f.pitchGainDb = Db(atPitch / atCentre);
    const double passed = spectrum_.density.size() >= 2 ? PassedNoise(spectrum_, gains, binHz)
                          : f.noisePower == 0           ? 0.0
                                                        : kNaN;
    f.snrFilterDb = Db(f.signalPower * atPitch / passed);
  } else if (filtered_ && keyed) {
    const double atPitch = FilterPowerGain(taps_, pitch);
    // Referred to the pitch, a pitch beyond the cut-off gave a "bandwidth" wider than the band
    // (22,532 Hz for 621 Hz at 700 Hz, 16 dB down): the bandwidth is the filter's own, and where
    // the pitch falls in it is a figure of its own.
    const double atZero = FilterGainAtZero(taps_) * FilterGainAtZero(taps_);
    f.noiseBandwidthHz = FilterResponseIntegral(taps_) / atZero;
    f.pitchGainDb = Db(atPitch / atZero);
    // Without a spectrum (too few noise samples) the passed noise is known only when there is none.
    const double passed = spectrum_.density.size() >= 2 ? FilteredNoisePower(spectrum_, taps_)
                          : f.noisePower == 0           ? 0.0
                                                        : kNaN;
    f.snrFilterDb = Db(f.signalPower * atPitch / passed);
  } else if (filtered_) {
    // Nothing keyed: the filter's bandwidth is known all the same (the S-meter reads the noise
    // in it), where the pitch falls and the SNR are not.
    if (cwFilter_) {
      const std::shared_ptr<const std::vector<double>> kept = CwPowerGains(*cwFilter_);
      double integral = 0;
      for (size_t k = 0; k < kept->size(); ++k) integral += (k == 0 || k + 1 == kept->size() ? 0.5 : 1.0) * (*kept)[k];
      f.noiseBandwidthHz = integral * (kNyquist / (kCwGridPoints - 1)) / (cwFilter_->gain * cwFilter_->gain);
    } else {
      f.noiseBandwidthHz = FilterResponseIntegral(taps_) / (FilterGainAtZero(taps_) * FilterGainAtZero(taps_));
    }
    f.pitchGainDb = kNaN;
    f.snrFilterDb = kNaN;
  } else {
    f.noiseBandwidthHz = kNyquist;
    f.pitchGainDb = keyed ? 0.0 : kNaN;
    f.snrFilterDb = Db(f.signalPower / f.noisePower);
  }

  if (f.qrm) {
    f.qrmLevelDb = Db(interferer_.meanSquare / f.signalPower);
    // Two 32-bit pitches differ by up to 2^32 - 1 Hz: the difference is taken in 64 bits.
    f.qrmOffsetHz = keyed && !qrmElements_.empty()
                        ? int64_t{qrmElements_.front().shape.pitch} - int64_t{signalElements_.front().shape.pitch}
                        : 0;
  } else {
    f.qrmLevelDb = kNaN;
  }
  f.crashesPerSecond = f.seconds > 0 ? static_cast<double>(f.crashes) / f.seconds : 0.0;
  f.crashPeakDbfs = 20.0 * std::log10(f.crashPeak / 32768.0);
  f.imagePeak = ImagePeak(image);
  f.imagePeakDbfs = 20.0 * std::log10(f.imagePeak / 32768.0);
  f.wrappedSamples = std::count(wrapped_.begin(), wrapped_.end(), uint8_t{1});
  return f;
}

}  // namespace pelqor
