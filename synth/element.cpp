#include "synth/element.h"

#include <algorithm>
#include <cmath>

#include "core/constants.h"
#include "core/extended_math.h"
#include "core/rounding.h"
#include "synth/implementation.h"

namespace pelqor {

namespace {}

long double ElementValue(int32_t i, const ElementShape& shape) {
  const int32_t L = shape.body;
  const int32_t R = shape.ramp;
  const int32_t A = shape.amplitude;
  const long double phase = (static_cast<long double>(i) * kTwoPi) *
                            (static_cast<long double>(i) / shape.chirpDivisor + shape.pitch) / kSampleRate;
  const long double s = ExtendedSin(phase);
  if (i < R) {
    // A * i is a 32-bit product: it wraps for amplitudes beyond about 2^31 / R.
    const int32_t ai = static_cast<int32_t>(static_cast<uint32_t>(A) * static_cast<uint32_t>(i));
    return s * (static_cast<long double>(ai) / R);
  }
  if (i > L) return s * ((static_cast<long double>(L + R - i) / R) * A);
  return s * static_cast<long double>(A);
}

void KeyElement(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window) {
  if (CurrentImplementation() == Implementation::Reference) {
    KeyElementReference(buffer, p, shape, window);
  } else {
    KeyElementFast(buffer, p, shape, window);
  }
}

void KeyElementReference(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window) {
  const int32_t toneLength = shape.body + shape.ramp;
  const int32_t first = std::max(0, window.from - p);
  const int32_t end = std::min(toneLength, window.to - p);
  for (int32_t i = first; i < end; ++i) buffer[p + i] = Low16(Round(ElementValue(i, shape)));
  // Silence up to the next element; a ramp longer than the dot leaves none, and the tail
  // of the fall is overwritten by whatever is keyed next.
  if (shape.dotLength - shape.ramp > 0)
    ClearWithin(buffer, p + shape.body + shape.ramp, p + shape.body + shape.dotLength, window);
}

void ClearWithin(SoundBuffer& buffer, int32_t first, int32_t last, WriteWindow window) {
  first = std::max(first, window.from);
  last = std::min(last, window.to - 1);
  if (first <= last) std::fill(buffer.begin() + first, buffer.begin() + last + 1, int16_t{0});
}

}  // namespace pelqor
