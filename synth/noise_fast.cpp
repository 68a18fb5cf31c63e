// The fast noise and static stage: the same draws in the same order as AddNoiseAndStaticReference,
// computed many at a time from the generator's jump-ahead.
#include <algorithm>
#include <array>
#include <cstddef>

#include "core/rounding.h"
#include "synth/implementation.h"
#include "synth/noise.h"

namespace pelqor {

namespace {

constexpr int kDrawsPerPosition = 8;  // the crash draw and seven noise draws
constexpr int kAhead = 16;            // positions drawn together, on the guess that none has a crash

// The generator's k-th successor of a seed s is multiplier[k] * s + increment[k] (modulo 2^32),
// for k = 0 .. 128: enough for kAhead positions of eight draws.
struct Successors {
  std::array<uint32_t, kAhead * kDrawsPerPosition + 1> multiplier{};
  std::array<uint32_t, kAhead * kDrawsPerPosition + 1> increment{};
};

constexpr Successors MakeSuccessors() {
  Successors table;
  table.multiplier[0] = 1;
  table.increment[0] = 0;
  for (size_t k = 1; k < table.multiplier.size(); ++k) {
    table.multiplier[k] = table.multiplier[k - 1] * 134775813u;
    table.increment[k] = table.increment[k - 1] * 134775813u + 1u;
  }
  return table;
}

constexpr Successors kSuccessors = MakeSuccessors();

// The same, arranged by draw and position: draw d (1 .. 8) of position j is successor 8 j + d,
// so that the positions' draws lie side by side.
struct AheadTable {
  uint32_t multiplier[kDrawsPerPosition + 1][kAhead];
  uint32_t increment[kDrawsPerPosition + 1][kAhead];
};

constexpr AheadTable MakeAheadTable() {
  AheadTable table{};
  for (int d = 1; d <= kDrawsPerPosition; ++d) {
    for (int j = 0; j < kAhead; ++j) {
      table.multiplier[d][j] = kSuccessors.multiplier[j * kDrawsPerPosition + d];
      table.increment[d][j] = kSuccessors.increment[j * kDrawsPerPosition + d];
    }
  }
  return table;
}

constexpr AheadTable kAheadTable = MakeAheadTable();

// What RandomInt(n) returns after the seed became `seed`.
inline uint32_t Draw(uint32_t seed, uint32_t n) {
  return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32);
}

inline uint32_t Successor(uint32_t seed, int k) { return kSuccessors.multiplier[k] * seed + kSuccessors.increment[k]; }

// The next kAhead positions as if none had a crash: each one's crash draw and noise sum, all
// from the seed before the first of them. The draws do not depend on each other, so they vectorise.
PELQOR_VECTOR_CLONES void DrawAhead(uint32_t seed, uint32_t noiseRange, uint32_t* crashDraw, int32_t* noiseSum) {
  uint32_t sum[kAhead] = {};
  for (int j = 0; j < kAhead; ++j) {
    crashDraw[j] = Draw(kAheadTable.multiplier[1][j] * seed + kAheadTable.increment[1][j], kCrashOdds);
  }
  for (int d = 2; d <= kDrawsPerPosition; ++d) {
    for (int j = 0; j < kAhead; ++j) {
      sum[j] += Draw(kAheadTable.multiplier[d][j] * seed + kAheadTable.increment[d][j], noiseRange);
    }
  }
  for (int j = 0; j < kAhead; ++j) noiseSum[j] = static_cast<int32_t>(sum[j]);
}

// Every position's draws, in the generator's order: sink.Own(p, value) with the position's own
// value (its noise sum, or a crash's lift and value), sink.Crash(p) after a crash's own value, for
// the lift of the two positions before it.
template <class Sink>
void DrawFast(int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random, Sink& sink) {
  const uint32_t crashRange = static_cast<uint32_t>(qrn * 100);
  const uint32_t noiseRange = static_cast<uint32_t>(noise * 50);
  const int32_t crashLift = qrn * 200;
  uint32_t seed = random.Seed();
  uint32_t crashDraw[kAhead];
  int32_t noiseSum[kAhead];
  int32_t p = kNoiseFirstPosition;
  while (p <= W) {
    if constexpr (requires { sink.DrawnBefore(p); }) sink.DrawnBefore(p);
    // Positions p .. p + kAhead - 1 take eight draws each until the first crash among them.
    int32_t quiet = 0;
    if (W - p + 1 >= kAhead) {
      DrawAhead(seed, noiseRange, crashDraw, noiseSum);
      while (quiet < kAhead && crashDraw[quiet] != 4) ++quiet;
      for (int32_t j = 0; j < quiet; ++j) sink.Own(p + j, noiseSum[j]);
      seed = Successor(seed, quiet * kDrawsPerPosition);
      p += quiet;
      if (quiet == kAhead) continue;
    }
    // One position on its own: the one with the crash, or one of the last few.
    if (Draw(Successor(seed, 1), kCrashOdds) == 4) {
      const uint32_t second = Successor(seed, 2);
      sink.Own(p, crashLift + static_cast<int32_t>(Draw(second, crashRange)));
      sink.Crash(p);
      seed = second;
    } else {
      int32_t sum = 0;
      for (int d = 2; d <= kDrawsPerPosition; ++d) sum += static_cast<int32_t>(Draw(Successor(seed, d), noiseRange));
      sink.Own(p, sum);
      seed = Successor(seed, kDrawsPerPosition);
    }
    ++p;
  }
  random.SetSeed(seed);
}

bool OnLimit(int16_t sample) { return sample == 32767 || sample == -32768; }

// signal[i] += own[i] modulo 2^16; whether any sum lies on a limit.
PELQOR_VECTOR_CLONES bool AddOwnValues(int16_t* __restrict signal, const int16_t* __restrict own, int32_t count) {
  int onLimit = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto sum = static_cast<int16_t>(static_cast<uint16_t>(signal[i]) + static_cast<uint16_t>(own[i]));
    signal[i] = sum;
    onLimit |= static_cast<int>(sum == 32767) | static_cast<int>(sum == -32768);
  }
  return onLimit != 0;
}

// The draws kept apart; with kTell, the stage that adds them is told every few thousand
// positions how far they are.
template <bool kTell>
struct ApartSink {
  static constexpr int32_t kToldEvery = 4096;
  NoiseApart& apart;
  NoiseDrawn* drawn = nullptr;
  int32_t nextTold = kNoiseFirstPosition + kToldEvery;
  void Own(int32_t p, int32_t value) { apart.own[static_cast<size_t>(p)] = Low16(value); }
  void Crash(int32_t p) { apart.crashes.push_back(p); }
  void DrawnBefore(int32_t p) requires kTell {
    if (p < nextTold) return;
    drawn->Tell(p, apart.crashes.size());
    nextTold = p + kToldEvery;
  }
};

}  // namespace

bool AddNoiseAndStaticFast(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  // A position is checked once its own value is in; a later crash's lift comes after the check.
  struct {
    SoundBuffer& buffer;
    int32_t crashLift;
    bool overload = false;
    void Own(int32_t p, int32_t value) {
      buffer[p] = AddWrapped(buffer[p], value);
      overload |= OnLimit(buffer[p]);
    }
    void Crash(int32_t p) { LiftBefore(buffer, p, crashLift); }
  } sink{buffer, qrn * 200};
  DrawFast(W, noise, qrn, random, sink);
  return sink.overload;
}

void AddNoiseAndStaticWide(std::span<int32_t> out, int32_t noise, int32_t qrn, RandomGenerator& random) {
  const int32_t first = kNoiseFirstPosition;
  const int32_t lift = qrn * 200;
  const int32_t W = first + static_cast<int32_t>(out.size()) - 1;
  struct {
    std::span<int32_t> out;
    int32_t first;
    int32_t lift;
    void Own(int32_t p, int32_t value) { out[static_cast<size_t>(p - first)] += value; }
    void Crash(int32_t p) {
      if (p - first >= 1) out[static_cast<size_t>(p - first - 1)] += lift;
      if (p - first >= 2) out[static_cast<size_t>(p - first - 2)] += lift;
    }
  } sink{out, first, lift};
  if (CurrentImplementation() == Implementation::Reference) {
    DrawNoiseAndStatic(
        W, noise, qrn, random,
        [&](int32_t p, int32_t c) {
          sink.Own(p, lift + c);
          sink.Crash(p);
        },
        [&](int32_t p, int32_t sum) { sink.Own(p, sum); });
    return;
  }
  DrawFast(W, noise, qrn, random, sink);
}

void DrawNoiseAndStaticApart(NoiseApart& apart, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random,
                             NoiseDrawn* drawn) {
  apart.crashes.clear();
  apart.W = W;
  apart.crashLift = qrn * 200;
  if (drawn == nullptr) {
    ApartSink<false> sink{apart};
    DrawFast(W, noise, qrn, random, sink);
    return;
  }
  apart.crashes.reserve(static_cast<size_t>(std::max(W + 1, 0)));
  ApartSink<true> sink{apart, drawn};
  DrawFast(W, noise, qrn, random, sink);
  drawn->Tell(W + 1, apart.crashes.size());
}

bool AddNoiseApart(SoundBuffer& buffer, const NoiseApart& apart) {
  size_t lifted = 0;
  return AddNoiseApartBefore(buffer, apart, kNoiseFirstPosition, apart.W + 1, apart.crashes.size(), lifted);
}

bool AddNoiseApartBefore(SoundBuffer& buffer, const NoiseApart& apart, int32_t from, int32_t before, size_t listed,
                         size_t& lifted) {
  // Sums modulo 2^16 do not depend on their order, so the lifts may follow the own values; the
  // check of each position sees what the one-pass stage saw: the signal and its own value.
  const int32_t first = std::max(from, kNoiseFirstPosition);
  const int32_t last = std::min(before - 1, apart.W);
  const bool overload = last >= first && AddOwnValues(&buffer[first], &apart.own[first], last - first + 1);
  // Only the listed part is read: the drawing may be adding to the list meanwhile.
  const int32_t* const crashes = apart.crashes.data();
  for (; lifted < listed && crashes[lifted] < before; ++lifted) LiftBefore(buffer, crashes[lifted], apart.crashLift);
  return overload;
}

bool MixWideApartBefore(std::span<double> wide, const SoundBuffer& wanted, const SoundBuffer* qrm,
                        const NoiseApart& apart, int32_t from, int32_t before, size_t listed, size_t& lifted) {
  // Every own value is a sum of non-negative draws below 2^16: its 16 bits read without a sign.
  const int32_t first = std::max(from, kNoiseFirstPosition);
  const int32_t last = std::min(before - 1, apart.W);
  const auto signal = [&](int32_t j) { return int32_t{wanted[j]} + (qrm != nullptr ? int32_t{(*qrm)[j]} : 0); };
  for (int32_t j = from; j < std::min(first, before); ++j) wide[static_cast<size_t>(j)] = signal(j);
  int onLimit = 0;
  for (int32_t j = first; j <= last; ++j) {
    const int32_t sum = signal(j) + static_cast<int32_t>(static_cast<uint16_t>(apart.own[j]));
    wide[static_cast<size_t>(j)] = sum;
    const int16_t stored = Low16(sum);
    onLimit |= static_cast<int>(stored == 32767) | static_cast<int>(stored == -32768);
  }
  for (int32_t j = std::max(first, last + 1); j < before; ++j) wide[static_cast<size_t>(j)] = signal(j);
  const int32_t* const crashes = apart.crashes.data();
  for (; lifted < listed && crashes[lifted] < before; ++lifted) {
    wide[static_cast<size_t>(crashes[lifted] - 1)] += apart.crashLift;
    wide[static_cast<size_t>(crashes[lifted] - 2)] += apart.crashLift;
  }
  return onLimit != 0;
}

}  // namespace pelqor
