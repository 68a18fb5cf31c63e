// The fast keyed element. It gives exactly the samples of KeyElementReference.
//
// The element's phase is 2 pi i (i / k + f) / 44100, that is i (i + f k) / (k 44100) turns: an
// integer over an integer, whose remainder modulo k 44100 is carried exactly from sample to
// sample. The sine of that exact phase is evaluated in double by polynomials on an eighth of a
// turn (error below 2^-44). The plain element takes the sine of a phase rounded five times in
// extended precision, within 2^-61 of the exact phase relative to the sum of the magnitudes of
// its terms, which is limited to 2^24 radians here: so the two sines differ by less than 2^-36
// (glibc's sinl reduces its argument exactly and is good to an ulp). The envelope and the product
// add a few double roundings, relative 2^-51 together. The sample is therefore Round(v) unless
// v lies within (|envelope| + 1) 2^-30 of a half-integer; those few samples, and every element
// outside the limits above, take ElementValue itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/constants.h"
#include "core/rounding.h"
#include "synth/element.h"
#include "synth/implementation.h"

namespace pelqor {

namespace {

constexpr int32_t kChunk = 512;  // samples whose phases are prepared together
constexpr int32_t kLanes = 8;    // phases advanced side by side
static_assert(kChunk % kLanes == 0);
constexpr double kTwoPiDouble = static_cast<double>(kTwoPi);
constexpr double kRoundingShift = 0x1.8p52;       // v + this - this is v rounded half to even (|v| < 2^51)
constexpr double kMarginPerUnit = 0x1p-30;        // see above: the envelope's share of the doubt
constexpr long double kPhaseLimit = 16777216.0L;  // 2^24 radians

// Taylor coefficients of sin(a) / a and of cos(a) in powers of a^2: on |a| <= pi/4 the first
// omitted terms are below 2^-44.
constexpr double kSineTerms[] = {1.0,          -1.0 / 6,        1.0 / 120,          -1.0 / 5040,
                                 1.0 / 362880, -1.0 / 39916800, 1.0 / 6227020800.0, -1.0 / 1307674368000.0};
constexpr double kCosineTerms[] = {1.0,
                                   -0.5,
                                   1.0 / 24,
                                   -1.0 / 720,
                                   1.0 / 40320,
                                   -1.0 / 3628800,
                                   1.0 / 479001600,
                                   -1.0 / 87178291200.0,
                                   1.0 / 20922789888000.0};

template <size_t N>
inline double Horner(const double (&terms)[N], double a2) {
  double sum = terms[N - 1];
  for (size_t n = N - 1; n-- > 0;) sum = terms[n] + a2 * sum;
  return sum;
}

// sin(2 pi turns) for 0 <= turns < 1: the nearest quarter turn, then an eighth of a turn either way.
inline double SineOfTurns(double turns) {
  const double quarters = (turns * 4.0 + kRoundingShift) - kRoundingShift;  // 0 .. 4
  const double a = (turns - quarters * 0.25) * kTwoPiDouble;                // -pi/4 .. pi/4
  const double a2 = a * a;
  const double sine = a * Horner(kSineTerms, a2);
  const double cosine = Horner(kCosineTerms, a2);
  const int quadrant = static_cast<int>(quarters) & 3;
  const double value = (quadrant & 1) ? cosine : sine;
  return (quadrant & 2) ? -value : value;
}

// The phases of the next `count` samples in turns (whole steps of kLanes samples: a chunk's
// turns have room for them). Lane l holds the remainder of every kLanes-th sample from the l-th
// and what it grows by over kLanes samples (which grows by 2 kLanes^2), both below the modulus, so
// that the lanes advance side by side. The remainders are below k 44100 < 2^47, exact in double
// (taken from their bits, which needs no 64-bit conversion); perTurn's rounding moves a phase by
// 2^-53 of a turn.
PELQOR_VECTOR_CLONES void ChunkTurns(int64_t (&remainders)[kLanes], int64_t (&growths)[kLanes], int64_t modulus,
                                     double perTurn, int32_t count, double* turns) {
  using Lanes = int64_t __attribute__((vector_size(sizeof(int64_t) * kLanes)));
  using Phases = double __attribute__((vector_size(sizeof(double) * kLanes)));
  Lanes remainder;
  Lanes growth;
  std::memcpy(&remainder, remainders, sizeof remainder);
  std::memcpy(&growth, growths, sizeof growth);
  const Lanes limit = Lanes{} + modulus;
  const Lanes exponent = Lanes{} + int64_t{0x4330000000000000};  // 2^52, with the remainder as its low bits
  for (int32_t k = 0; k < count; k += kLanes) {
    const Lanes bits = remainder | exponent;
    Phases exact;
    std::memcpy(&exact, &bits, sizeof exact);
    const Phases phases = (exact - 0x1p52) * perTurn;
    std::memcpy(turns + k, &phases, sizeof phases);
    remainder += growth;
    remainder -= (remainder >= limit) & limit;
    growth += 2 * kLanes * kLanes;
    growth -= (growth >= limit) & limit;
  }
  std::memcpy(remainders, &remainder, sizeof remainder);
  std::memcpy(growths, &growth, sizeof growth);
}

// Samples first .. first + count - 1 of the element from their phases in turns. A sample that
// lies too near a rounding boundary is marked in `doubt` and left for ElementValue.
// The rise (i < R), the body and the fall (i > L) each in a loop of its own, so that the body's
// samples, most of an element's, take no division.
PELQOR_VECTOR_CLONES void ChunkSamples(const double* turns, int32_t first, int32_t count, const ElementShape& shape,
                                       int16_t* out, uint8_t* doubt) {
  const int32_t L = shape.body;
  const int32_t R = shape.ramp;
  const int32_t A = shape.amplitude;
  const auto sample = [&](int32_t j, double envelope) {
    const double v = SineOfTurns(turns[j]) * envelope;
    const double nearest = (v + kRoundingShift) - kRoundingShift;
    const double margin = 0.5 - (std::fabs(envelope) + 1.0) * kMarginPerUnit;
    doubt[j] = !(std::fabs(v - nearest) < margin);
    out[j] = static_cast<int16_t>(static_cast<int32_t>(nearest));
  };
  const int32_t riseEnd = std::clamp(R - first, 0, count);
  const int32_t bodyEnd = std::clamp(L + 1 - first, riseEnd, count);
  for (int32_t j = 0; j < riseEnd; ++j) {
    // The 32-bit product A i cannot wrap in the rise: the caller keeps |A| R below 2^30.
    sample(j, (static_cast<double>(A) * (first + j)) / R);
  }
  for (int32_t j = riseEnd; j < bodyEnd; ++j) sample(j, static_cast<double>(A));
  for (int32_t j = bodyEnd; j < count; ++j) sample(j, (static_cast<double>(L + R - (first + j)) / R) * A);
}

// a b modulo m, for 0 <= a, b < m < 2^47 (the modulus k 44100 with k below 2^31): b taken 16 bits
// at a time, so that no product or shifted remainder reaches 2^63.
int64_t ProductModulo(int64_t a, int64_t b, int64_t m) {
  int64_t r = 0;
  for (int shift = 32; shift >= 0; shift -= 16) r = ((r << 16) % m + a * ((b >> shift) & 0xFFFF) % m) % m;
  return r;
}

// Whether the element lies inside the limits the argument above is made for.
bool FastElementHolds(const ElementShape& shape) {
  const int32_t toneLength = shape.body + shape.ramp;
  if (shape.ramp < 1 || shape.chirpDivisor < 1) return false;
  const long double last = toneLength - 1;
  const long double pitch = std::fabs(static_cast<long double>(shape.pitch));
  const long double k = shape.chirpDivisor;
  if (last * 6.2832L * (last / k + pitch) / kSampleRate > kPhaseLimit) return false;
  return std::fabs(static_cast<long double>(shape.amplitude)) * shape.ramp < 1073741824.0L;  // 2^30
}

}  // namespace

void KeyElementFast(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window) {
  const int32_t toneLength = shape.body + shape.ramp;
  if (toneLength > 0 && !FastElementHolds(shape)) {
    KeyElementReference(buffer, p, shape, window);
    return;
  }
  const int32_t begin = std::max(0, window.from - p);
  const int32_t end = std::min(toneLength, window.to - p);
  // Phase numerator i (i + f k) modulo k 44100, advanced by 2 i + 1 + f k per sample, from the
  // first sample in the window.
  const int64_t modulus = int64_t{shape.chirpDivisor} * kSampleRate;
  const double perTurn = 1.0 / static_cast<double>(modulus);
  const auto reduced = [modulus](int64_t value) {
    const int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
  };
  // Every sum here fits 64 bits (f k below 2^62); the one product that may not is taken modulo
  // the modulus piece by piece, as 32-bit x86 has no 128-bit integers.
  const int64_t fk = int64_t{shape.pitch} * shape.chirpDivisor;
  int64_t remainder = ProductModulo(reduced(begin), reduced(begin + fk), modulus);
  int64_t step = reduced(1 + fk + 2 * int64_t{begin});
  // The first kLanes samples' remainders, each lane's growth over kLanes samples: the sum of the
  // kLanes steps from its own, 2 i + 1 + f k each, is kLanes times its step plus 2 (0 + 1 + ...).
  int64_t remainders[kLanes];
  int64_t growths[kLanes];
  for (int32_t l = 0; l < kLanes; ++l) {
    remainders[l] = remainder;
    growths[l] = reduced(int64_t{kLanes} * step + kLanes * (kLanes - 1));
    remainder += step;
    if (remainder >= modulus) remainder -= modulus;
    step += 2;
    if (step >= modulus) step -= modulus;
  }
  double turns[kChunk];
  uint8_t doubt[kChunk] = {};  // a last short chunk's group of eight reads past its count
  for (int32_t first = begin; first < end; first += kChunk) {
    const int32_t count = end - first < kChunk ? end - first : kChunk;
    ChunkTurns(remainders, growths, modulus, perTurn, count, turns);
    int16_t* target = buffer.data() + p + first;
    ChunkSamples(turns, first, count, shape, target, doubt);
    // The doubtful samples are few: their marks are looked at eight at a time.
    for (int32_t group = 0; group < count; group += 8) {
      uint64_t marks;
      std::memcpy(&marks, doubt + group, sizeof marks);
      if (marks == 0) continue;
      for (int32_t j = group; j < std::min(group + 8, count); ++j) {
        if (doubt[j]) target[j] = Low16(Round(ElementValue(first + j, shape)));
      }
    }
  }
  if (shape.dotLength - shape.ramp > 0)
    ClearWithin(buffer, p + shape.body + shape.ramp, p + shape.body + shape.dotLength, window);
}

}  // namespace pelqor
