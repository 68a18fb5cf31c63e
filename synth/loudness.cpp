/*
 * Measures how loud 16-bit samples are and scales them towards a target loudness. MeasureLoudness
 * filters the samples, sums their squares in steps, joins the steps into overlapping blocks and
 * averages the blocks that pass a gate, twice over; Lufs turns the resulting mean square into
 * decibels. GainToLoudness derives a factor from that measurement and caps it by the peak.
 * MeasureImageLoudness and ScaledImage apply this to a byte image, whose samples start at
 * kFirstHeard, low byte first.
 */
#include "synth/loudness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/constants.h"
#include "core/extended_math.h"
#include "core/rounding.h"
#include "synth/extra.h"

namespace pelqor {

namespace {

constexpr long double kPi = kTwoPi / 2.0L;
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
constexpr int32_t kBlock = kSampleRate * 4 / 10;  // 400 ms
constexpr int32_t kStep = kSampleRate / 10;       // blocks start every 100 ms
constexpr double kOffsetDb = -0.691;

long double PowerOfTen(long double exponent) { return ExtendedExp(exponent * kLn10); }
long double Tan(long double x) { return ExtendedSin(x) / ExtendedCos(x); }

// A second-order recursive filter whose coefficients are already divided by a0. s1 and s2 carry
// its memory from sample to sample, so an object serves one signal, in order. Step must update s1
// before s2, because s1 takes the old s2.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double s1 = 0.0, s2 = 0.0;
  double Step(double x) {
    const double y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
  }
};

// The K-weighting's two stages at this sample rate: a high shelf of about +4 dB above 1.7 kHz
// (the head's effect) and a high-pass near 38 Hz, from their analog pole and zero frequencies.
std::array<Biquad, 2> KWeighting() {
  constexpr long double kShelfHz = 1681.974450955533L, kShelfDb = 3.999843853973347L;
  constexpr long double kShelfQ = 0.7071752369554196L, kShelfBandExponent = 0.4996667741545416L;
  constexpr long double kHighPassHz = 38.13547087602444L, kHighPassQ = 0.5003270373238773L;
  // The tangent maps the analog frequency to the digital filter, so that the corner stays in place
  // despite the bilinear transform's warping.
  long double k = Tan(kPi * kShelfHz / kSampleRate);
  const long double vh = PowerOfTen(kShelfDb / 20.0L);
  const long double vb = PowerOfTen(kShelfDb / 20.0L * kShelfBandExponent);
  long double a0 = 1.0L + k / kShelfQ + k * k;
  // At 0 Hz both coefficient sums are 4 k * k / a0, a gain of 1; at half the sample rate the gain
  // is vh, about 1.585 or +4 dB.
  const Biquad shelf{
      static_cast<double>((vh + vb * k / kShelfQ + k * k) / a0), static_cast<double>(2.0L * (k * k - vh) / a0),
      static_cast<double>((vh - vb * k / kShelfQ + k * k) / a0), static_cast<double>(2.0L * (k * k - 1.0L) / a0),
      static_cast<double>((1.0L - k / kShelfQ + k * k) / a0)};
  k = Tan(kPi * kHighPassHz / kSampleRate);
  a0 = 1.0L + k / kHighPassQ + k * k;
  // The numerator sums to 1 - 2 + 1 = 0, so a constant offset in the samples dies out.
  const Biquad highPass{1.0, -2.0, 1.0, static_cast<double>(2.0L * (k * k - 1.0L) / a0),
                        static_cast<double>((1.0L - k / kHighPassQ + k * k) / a0)};
  return {shelf, highPass};
}

}  // namespace

std::optional<double> Loudness::Lufs() const {
  // Written as a negation so that a NaN yields no value either. A mean square of 1 gives -0.691.
  if (!(gatedMeanSquare > 0.0)) return std::nullopt;
  return kOffsetDb + 10.0 * std::log10(gatedMeanSquare);
}

Loudness MeasureLoudness(std::span<const int16_t> samples) {
  Loudness result;
  std::array<Biquad, 2> k = KWeighting();
  // Sums over each 100 ms step; a block is four of them.
  std::vector<double> steps;
  steps.reserve(samples.size() / kStep + 1);
  double sum = 0.0;
  int32_t inStep = 0;
  for (const int16_t sample : samples) {
    // Taken from the unfiltered sample and widened first, as the magnitude of -32768 does not fit
    // in 16 bits.
    result.peak = std::max(result.peak, std::abs(static_cast<int32_t>(sample)));
    const double y = k[1].Step(k[0].Step(sample / 32768.0));
    sum += y * y;
    if (++inStep == kStep) {
      steps.push_back(sum);
      sum = 0.0;
      inStep = 0;
    }
  }
  constexpr int32_t kStepsPerBlock = kBlock / kStep;
  std::vector<double> blocks;
  // Ten full steps give seven blocks; fewer than four give none. An unfinished last step is not
  // counted.
  for (size_t i = 0; i + kStepsPerBlock <= steps.size(); ++i) {
    double block = 0.0;
    for (int32_t s = 0; s < kStepsPerBlock; ++s) block += steps[i + s];
    blocks.push_back(block / kBlock);
  }
  // The gates as mean squares: -70 LUFS, then 10 LU below the loudness of what passed it.
  const auto gatedMean = [&blocks](double threshold, double& mean) {
    double total = 0.0;
    int64_t passed = 0;
    for (const double z : blocks) {
      if (z > threshold) {
        total += z;
        ++passed;
      }
    }
    mean = passed > 0 ? total / static_cast<double>(passed) : 0.0;
    return passed;
  };
  // About 1.17e-7 as a mean square.
  const auto absoluteGate = static_cast<double>(PowerOfTen((-70.0L - kOffsetDb) / 10.0L));
  double mean = 0.0;
  // Silence or too short an input ends here, with the peak already set.
  if (gatedMean(absoluteGate, mean) == 0) return result;
  // A tenth of the mean square is 10 LU less. The loudest block is at least the mean, so some
  // block passes and the count needs no check.
  gatedMean(mean / 10.0, mean);
  result.gatedMeanSquare = mean;
  return result;
}

LoudnessGain GainToLoudness(const Loudness& measured, double targetLufs) {
  LoudnessGain result;
  if (!(measured.gatedMeanSquare > 0.0) || measured.peak == 0) return result;
  const long double wanted = PowerOfTen((static_cast<long double>(targetLufs) - kOffsetDb) / 10.0L);
  // The mean square grows with the square of the gain, hence the root: four times the mean square
  // needs a gain of 2.
  result.gain = static_cast<double>(std::sqrt(wanted / measured.gatedMeanSquare));
  // The gain that takes the peak to 32767: a peak of 16384 allows just under 2, and one of 32768
  // slightly less than 1.
  const double ceiling = 32767.0 / measured.peak;
  if (result.gain > ceiling) {
    result.gain = ceiling;
    result.limitedByPeak = true;
  }
  return result;
}

void ApplyGain(std::span<int16_t> samples, double gain) {
  for (int16_t& x : samples) x = Low16(static_cast<int64_t>(std::rint(x * gain)));
}

namespace {

constexpr size_t kFirstHeard = 2 * static_cast<size_t>(kSignalStart);  // the byte of position 23

std::vector<int16_t> HeardSamples(std::span<const uint8_t> image) {
  std::vector<int16_t> samples;
  if (image.size() <= kFirstHeard) return samples;
  // An odd byte at the end is dropped by the division.
  samples.resize((image.size() - kFirstHeard) / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t at = kFirstHeard + 2 * i;
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(image[at] | (image[at + 1] << 8)));
  }
  return samples;
}

}  // namespace

Loudness MeasureImageLoudness(std::span<const uint8_t> image) { return MeasureLoudness(HeardSamples(image)); }

std::vector<uint8_t> ScaledImage(std::span<const uint8_t> image, double gain) {
  std::vector<int16_t> samples = HeardSamples(image);
  ApplyGain(samples, gain);
  // Starting from a full copy keeps the bytes before kFirstHeard, and an odd last byte, as they
  // were.
  std::vector<uint8_t> scaled(image.begin(), image.end());
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto bits = static_cast<uint16_t>(samples[i]);
    scaled[kFirstHeard + 2 * i] = static_cast<uint8_t>(bits & 0xFF);
    scaled[kFirstHeard + 2 * i + 1] = static_cast<uint8_t>(bits >> 8);
  }
  return scaled;
}

}  // namespace pelqor
