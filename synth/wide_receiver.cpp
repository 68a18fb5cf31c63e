#include "synth/wide_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/constants.h"
#include "core/extended_math.h"
#include "synth/implementation.h"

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

namespace {

// The block's samples beyond the threshold, and their deviations from the mean clipped to it, in
// loops without a dependence from one sample to the next, which the vectoriser takes.
PELQOR_VECTOR_CLONES void Deviations(const double* __restrict x, size_t n, double mean, double limit,
                                     uint8_t* __restrict beyond, double* __restrict clipped) {
  for (size_t j = 0; j < n; ++j) {
    const double d = x[j] - mean;
    clipped[j] = std::max(-limit, std::min(d, limit));
  }
  // Beyond the threshold exactly where clipping changed the deviation.
  for (size_t j = 0; j < n; ++j) beyond[j] = static_cast<uint8_t>(clipped[j] != x[j] - mean);
}

}  // namespace

void NoiseBlanker::Blank(std::span<double> stretch, int64_t first, std::vector<uint8_t>* blanked) {
  if (!started_) StartFrom(stretch);
  std::array<uint8_t, kBlankerBlock> beyond{}, closed{};
  std::array<double, kBlankerBlock> clipped{};
  size_t i = 0;
  while (i < stretch.size()) {
    // Up to the end of the block the running level steps at.
    const size_t n = std::min(stretch.size() - i, static_cast<size_t>(kBlankerBlock - inBlock_));
    double* const x = stretch.data() + i;
    Deviations(x, n, mean_, limit_, beyond.data(), clipped.data());
    // The gate, eight samples at a time where it is open and none of them is beyond.
    int64_t closedHere = 0;
    for (size_t j = 0; j < n;) {
      if (gate_ == 0 && j + 8 <= n) {
        uint64_t any = 0;
        std::memcpy(&any, beyond.data() + j, 8);
        if (any == 0) {
          std::memset(closed.data() + j, 0, 8);
          j += 8;
          continue;
        }
      }
      closings_ += static_cast<int64_t>(beyond[j] != 0 && gate_ == 0);
      gate_ = beyond[j] != 0 ? width_ : gate_;
      closed[j] = static_cast<uint8_t>(gate_ > 0);
      if (closed[j] != 0) x[j] = mean_;
      gate_ -= closed[j];
      closedHere += closed[j];
      ++j;
    }
    if (closedHere > 0 && blanked != nullptr)
      std::copy_n(closed.begin(), n, blanked->begin() + first + static_cast<int64_t>(i));
    blankedSamples_ += closedHere;
    // The level counts every sample as it came, clipped to the threshold, in four partial sums.
    std::array<double, 4> sums{}, squares{};
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
      for (size_t lane = 0; lane < 4; ++lane) {
        sums[lane] += clipped[j + lane];
        squares[lane] += clipped[j + lane] * clipped[j + lane];
      }
    }
    for (; j < n; ++j) {
      sums[j & 3] += clipped[j];
      squares[j & 3] += clipped[j] * clipped[j];
    }
    sum_ += (sums[0] + sums[1]) + (sums[2] + sums[3]) + static_cast<double>(n) * mean_;
    squares_ += (squares[0] + squares[1]) + (squares[2] + squares[3]);
    inBlock_ += static_cast<int32_t>(n);
    if (inBlock_ == kBlankerBlock) EndBlock();
    i += n;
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

namespace {

// One block of the low-pass: out[i] = sum over k of in[i + k] h[k], each term added to every
// output in turn, the same order for every output whatever the vector width.
PELQOR_VECTOR_CLONES void LowPassBlock(const float* __restrict in, const float* __restrict h, float* __restrict out,
                                       size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = 0.0f;
  for (size_t k = 0; k < static_cast<size_t>(kTapCount); ++k) {
    const float tap = h[k];
    for (size_t i = 0; i < count; ++i) out[i] += in[i + k] * tap;
  }
}

}  // namespace

void WideLowPassStretch(std::span<const double> x, size_t start, size_t count, const FilterTapTable& taps,
                        double* out) {
  // The inputs in single precision (the mix's whole numbers below 2^24 exactly), zeros beyond the span.
  constexpr size_t kReach = static_cast<size_t>(kTapCount) - 1;
  std::array<float, kLowPassStretch + kReach> in{};
  std::array<float, kLowPassStretch> sums{};
  const size_t available = x.size() > start ? std::min(x.size() - start, count + kReach) : 0;
  for (size_t i = 0; i < available; ++i) in[i] = static_cast<float>(x[start + i]);
  LowPassBlock(in.data(), taps.data(), sums.data(), count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<double>(sums[i]) / 20.0;
}

std::vector<double> WideLowPass(std::span<const double> x, const FilterTapTable& taps) {
  std::vector<double> y(x.size());
  for (size_t start = 0; start < x.size(); start += kLowPassStretch)
    WideLowPassStretch(x, start, std::min(kLowPassStretch, x.size() - start), taps, y.data() + start);
  return y;
}

}  // namespace pelqor
