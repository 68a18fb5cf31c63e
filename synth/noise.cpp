/*
 * Adds noise and crashes to a signal, either as 16-bit samples that wrap or as doubles that do
 * not. In the plain and the wide version DrawNoiseAndStatic makes the draws and hands each
 * position to one of two callbacks, which add the values.
 */
#include "synth/noise.h"

#include <array>

#include "core/rounding.h"
#include "synth/implementation.h"

namespace pelqor {

bool AddNoiseAndStatic(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  if (CurrentImplementation() == Implementation::Reference) {
    return AddNoiseAndStaticReference(buffer, W, noise, qrn, random);
  }
  return AddNoiseAndStaticFast(buffer, W, noise, qrn, random);
}

bool AddNoiseAndStaticReference(SoundBuffer& buffer, int32_t W, int32_t noise, int32_t qrn, RandomGenerator& random) {
  bool overload = false;
  const int32_t crashLift = qrn * 200;
  const auto onLimit = [&](int32_t p) {
    if (buffer[p] == 32767 || buffer[p] == -32768) overload = true;
  };
  DrawNoiseAndStatic(
      W, noise, qrn, random,
      [&](int32_t p, int32_t c) {
        // At qrn 50 a crash adds 10000 to 14999 here and 10000 to each of the two positions
        // before, which are not checked again for the limit.
        buffer[p] = AddWrapped(buffer[p], crashLift + c);
        LiftBefore(buffer, p, crashLift);
        onLimit(p);
      },
      [&](int32_t p, int32_t sum) {
        buffer[p] = AddWrapped(buffer[p], sum);
        onLimit(p);
      });
  return overload;
}

// The caller's generator keeps its seed, so to repeat the 16-bit stage's draws the copy must be
// taken before that stage runs. Crashes are appended to the list, which is not cleared first.
void AddNoiseAndStaticWide(std::span<double> wide, int32_t W, int32_t noise, int32_t qrn, RandomGenerator random,
                           std::vector<int32_t>* crashes) {
  const int32_t crashLift = qrn * 200;
  DrawNoiseAndStatic(
      W, noise, qrn, random,
      [&](int32_t p, int32_t c) {
        wide[static_cast<size_t>(p)] += crashLift + c;
        wide[static_cast<size_t>(p - 1)] += crashLift;
        wide[static_cast<size_t>(p - 2)] += crashLift;
        if (crashes != nullptr) crashes->push_back(p);
      },
      [&](int32_t p, int32_t sum) { wide[static_cast<size_t>(p)] += sum; });
}

}  // namespace pelqor
