#include "synth/wide_receiver.h"

#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/extended_math.h"

namespace pelqor {

namespace {
constexpr long double kLn10 = 2.302585092994045684017991454684364208L;
constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr double kLevelFloor = 1.0;  // sample units: a silent mix blanks nothing
}  // namespace

NoiseBlanker::NoiseBlanker(const NoiseBlankerSetting& setting)
    : factor_(static_cast<double>(ExtendedExp(kLn10 * static_cast<long double>(setting.thresholdDb) / 20.0L))),
      width_(std::max<int32_t>(1, static_cast<int32_t>(std::lround(setting.widthMs * kSampleRate / 1000.0)))) {}

void NoiseBlanker::StartFrom(std::span<const double> first) {
  // The first block's own mean and RMS: crashes in it lift the level a little, and the blocks
  // after it bring it down.
  const size_t n = std::min(first.size(), static_cast<size_t>(kBlankerBlock));
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += first[i];
  mean_ = n > 0 ? sum / static_cast<double>(n) : 0.0;
  double squares = 0.0;
  for (size_t i = 0; i < n; ++i) squares += (first[i] - mean_) * (first[i] - mean_);
  level_ = n > 0 ? std::sqrt(squares / static_cast<double>(n)) : 0.0;
  limit_ = std::max(factor_ * level_, kLevelFloor);
  started_ = true;
}

void NoiseBlanker::EndBlock() {
  const double n = kBlankerBlock;
  mean_ = 0.5 * mean_ + 0.5 * (sum_ / n);
  level_ = std::sqrt(0.5 * level_ * level_ + 0.5 * (squares_ / n));
  limit_ = std::max(factor_ * level_, kLevelFloor);
  inBlock_ = 0;
  sum_ = squares_ = 0.0;
}

void NoiseBlanker::Blank(std::span<double> stretch, int64_t first, std::vector<uint8_t>* blanked) {
  if (!started_) StartFrom(stretch);
  for (size_t i = 0; i < stretch.size(); ++i) {
    const double x = stretch[i];
    const double d = x - mean_;
    if (std::fabs(d) > limit_) {
      if (gate_ == 0) ++closings_;
      gate_ = width_;
    }
    if (gate_ > 0) {
      --gate_;
      stretch[i] = mean_;
      ++blankedSamples_;
      if (blanked != nullptr) (*blanked)[static_cast<size_t>(first) + i] = 1;
    }
    // The level counts every sample, clipped to the threshold.
    const double clipped = std::clamp(d, -limit_, limit_);
    sum_ += mean_ + clipped;
    squares_ += clipped * clipped;
    if (++inBlock_ == kBlankerBlock) EndBlock();
  }
}

AllPassPair DesignBinauralAllPass(double pitchHz, double spreadHz) {
  // H(z) = (c + d (1 + c) z^-1 + z^-2) / (1 + d (1 + c) z^-1 + c z^-2), d = -cos(w0) and
  // c = (1 - tan(pi B / rate)) / (1 + tan(pi B / rate)): the phase is -180 degrees at w0 exactly,
  // and -90 and -270 degrees B / 2 either side of it.
  const long double half = kPi * static_cast<long double>(spreadHz) / kSampleRate;
  const long double t = ExtendedSin(half) / ExtendedCos(half);
  const long double c = (1.0L - t) / (1.0L + t);
  const long double d = -ExtendedCos(2.0L * kPi * static_cast<long double>(pitchHz) / kSampleRate);
  ExtraSection s;
  s.b0 = static_cast<double>(c);
  s.b1 = static_cast<double>(d * (1.0L + c));
  s.b2 = 1.0;
  s.a1 = s.b1;
  s.a2 = s.b0;
  return {{s, s}};
}

std::vector<double> WideLowPass(std::span<const double> x, const FilterTapTable& taps) {
  constexpr size_t kTaps = 201;
  const size_t n = x.size();
  // The input with 200 zeros after it, so that every output reads the same way.
  std::vector<double> padded(n + kTaps, 0.0);
  std::copy(x.begin(), x.end(), padded.begin());
  std::array<double, kTaps> h{};
  for (size_t k = 0; k < kTaps; ++k) h[k] = static_cast<double>(taps[k]);
  std::vector<double> y(n, 0.0);
  // By blocks of outputs, each term added to every output of the block in turn: the same sums in
  // the same order as one output after the other, and the block stays in the first-level cache.
  constexpr size_t kBlock = 512;
  for (size_t start = 0; start < n; start += kBlock) {
    const size_t end = std::min(n, start + kBlock);
    double* const out = y.data() + start;
    for (size_t k = 0; k < kTaps; ++k) {
      const double tap = h[k];
      const double* const in = padded.data() + start + k;
      for (size_t i = 0; i < end - start; ++i) out[i] += in[i] * tap;
    }
    for (size_t i = 0; i < end - start; ++i) out[i] /= 20.0;
  }
  return y;
}

}  // namespace pelqor
