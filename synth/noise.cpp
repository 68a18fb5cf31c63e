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
  const uint32_t crashRange = static_cast<uint32_t>(qrn * 100);
  const uint32_t noiseRange = static_cast<uint32_t>(noise * 50);
  const int32_t crashLift = qrn * 200;
  for (int32_t p = kNoiseFirstPosition; p <= W; ++p) {
    if (random.RandomInt(kCrashOdds) == 4) {
      const int32_t c = static_cast<int32_t>(random.RandomInt(crashRange));
      buffer[p] = AddWrapped(buffer[p], crashLift + c);
      buffer[p - 1] = AddWrapped(buffer[p - 1], crashLift);
      buffer[p - 2] = AddWrapped(buffer[p - 2], crashLift);
    } else {
      // Seven draws whatever the level: the crash positions depend only on the generator.
      int32_t sum = 0;
      for (int draw = 0; draw < 7; ++draw) sum += static_cast<int32_t>(random.RandomInt(noiseRange));
      buffer[p] = AddWrapped(buffer[p], sum);
    }
    if (buffer[p] == 32767 || buffer[p] == -32768) overload = true;
  }
  return overload;
}

}  // namespace pelqor
