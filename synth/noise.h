// Background noise and static crashes (QRN), drawn from the program-wide generator.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/progress.h"
#include "core/random_generator.h"
#include "core/rounding.h"
#include "synth/extra.h"

namespace pelqor {

constexpr int32_t kNoiseFirstPosition = 25;
constexpr int32_t kCrashOdds = 170;  // one position in 170 gets a crash instead of noise

// Adds noise (0 .. 100) and crashes (0 .. 100) to positions 25 .. W. Returns whether a sample
// landed exactly on a 16-bit limit, which shows "Overload".
// Takes the path that CurrentImplementation() selects (implementation.h); both give the same samples.
bool AddNoiseAndStatic(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

// The stage's draws, one after the other, position by position over 25 .. W: at each either
// crash(p, c), a crash lifting p by qrn * 200 + c and p - 1, p - 2 by qrn * 200, or
// background(p, sum), the sum of seven noise draws. The plain stage adds them; the figures
// replay them from a copy of the generator.
template <class Crash, class Background>
void DrawNoiseAndStatic(int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random, Crash crash,
                        Background background) {
  const auto crashRange = static_cast<uint32_t>(qrn * 100);
  const auto noiseRange = static_cast<uint32_t>(noise * 50);
  for (int32_t p = kNoiseFirstPosition; p <= W; ++p) {
    if (random.RandomInt(kCrashOdds) == 4) {
      crash(p, static_cast<int32_t>(random.RandomInt(crashRange)));
    } else {
      // Seven draws whatever the level: the crash positions depend only on the generator.
      int32_t sum = 0;
      for (int draw = 0; draw < 7; ++draw) sum += static_cast<int32_t>(random.RandomInt(noiseRange));
      background(p, sum);
    }
  }
}

// A crash lifts the two positions before it as well as its own.
inline void LiftBefore(SoundBuffer& buffer, int32_t p, int32_t lift) {
  buffer[p - 1] = AddWrapped(buffer[p - 1], lift);
  buffer[p - 2] = AddWrapped(buffer[p - 2], lift);
}

// The plain stage: one draw after the other.
bool AddNoiseAndStaticReference(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

// The fast stage: the eight draws a position can take are computed from its first seed at once
// (the generator's k-th successor is a fixed linear function of the seed), not one after the other.
bool AddNoiseAndStaticFast(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random);

// The same draws over positions 25 .. 25 + out.size() - 1, added into 32-bit samples (out[0] is
// position 25), so that nothing wraps: a scene's band noise, longer than any buffer. A crash lifts
// the two samples before it where the span has them. Takes the path that CurrentImplementation()
// selects; both give the same samples.
void AddNoiseAndStaticWide(std::span<int32_t> out, int32_t noise, int32_t qrn, RandomGenerator& random);

// How far drawing apart has come: the position before which every position is drawn, and how
// many crashes are listed before it, published as one progress (the position in the upper half)
// so that the two are read together.
class NoiseDrawn {
 public:
  void Tell(int32_t before, size_t listed) {
    drawn_.Publish(static_cast<int64_t>(before) << 32 | static_cast<int64_t>(listed));
  }
  struct Progress {
    int32_t before;
    size_t listed;
  };
  // Waits until every position before `before` is drawn; throws AbandonedProgress should the
  // drawing stop first.
  Progress AwaitBefore(int32_t before) const {
    const int64_t word = drawn_.AwaitAtLeast(static_cast<int64_t>(before) << 32);
    return {static_cast<int32_t>(word >> 32), static_cast<size_t>(word & 0xFFFFFFFF)};
  }
  void Abandon() { drawn_.Abandon(); }

 private:
  pelqor::Progress drawn_{0};
};

// The fast stage in two steps, so that the draws can be made while the signal is still being
// keyed: each position's own value (its noise sum, or a crash's lift and value) kept apart from
// the signal, and the crashes listed for the lift of the two positions before each.
struct NoiseApart {
  SoundBuffer& own;              // by position, 25 .. W
  std::vector<int32_t> crashes;  // in order
  int32_t W = 0;
  int32_t crashLift = 0;
};
// With `drawn`, tells it how far the drawing has come, for a stage that adds the draws on another
// core; the list is then first given room for a crash at every position, so that it never moves
// while that core reads it.
void DrawNoiseAndStaticApart(NoiseApart& apart, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random,
                             NoiseDrawn* drawn = nullptr);
// Adds what was drawn apart: the samples and the overload of AddNoiseAndStatic over the same draws.
bool AddNoiseApart(SoundBuffer& buffer, const NoiseApart& apart);
// The same stretch by stretch, in order, while the drawing goes on: the own values of positions
// from .. before - 1 and the lifts of the crashes before `before` not yet lifted (`lifted` counts
// those that are), reading only the first `listed` of the list, which must hold them all.
// Positions before `before` - 2 then hold their noise for good; the two after them wait for the
// lifts of crashes yet to come.
bool AddNoiseApartBefore(SoundBuffer& buffer, const NoiseApart& apart, int32_t from, int32_t before, size_t listed,
                         size_t& lifted);

// The same draws summed wide (wide_receiver.h), indexed by position: nothing wraps. Positions from
// .. before - 1 become the wanted station's samples plus the interferer's (when given) plus their
// own noise values; the crashes listed before `before` not yet lifted lift theirs. Returns whether
// the 16-bit stage would have shown "Overload" on these positions: the low 16 bits of a position's
// signal and own value on a limit.
bool MixWideApartBefore(std::span<double> wide, const SoundBuffer& wanted, const SoundBuffer* qrm,
                        const NoiseApart& apart, int32_t from, int32_t before, size_t listed, size_t& lifted);
// The plain stage's draws added to `wide` over positions 25 .. W, from a copy of the generator (the
// 16-bit stage draws from the generator itself); the crashes' positions into `crashes` when given.
void AddNoiseAndStaticWide(std::span<double> wide, int32_t W, int32_t noise, int32_t qrn, RandomGenerator random,
                           std::vector<int32_t>* crashes = nullptr);

}  // namespace pelqor
