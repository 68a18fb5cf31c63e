// One keyed element: a sine burst with a linear rise and fall, then its silence.
// This is the keyer's arithmetic alone; the keyer (keyer.h) reads the settings and moves WritePos.
#pragma once

#include <cstdint>

#include "synth/extra.h"

namespace pelqor {

struct ElementShape {
  int32_t body;          // L: D for a dot, 3 * D for a dash (samples)
  int32_t dotLength;     // D (samples)
  int32_t ramp;          // R = RampLength (samples), > 0
  int32_t pitch;         // f (Hz)
  int32_t chirpDivisor;  // k: 100 with chirp, 1,000,000 without
  int32_t amplitude;     // A: peak sample value
};

// The positions a keying may write, from <= q < to: two cores key one text, each its own stretch.
struct WriteWindow {
  int32_t from = 0;
  int32_t to = kBufferSize;
};

// Writes the tone at positions p .. p + L + R - 1 and, when D > R, the silence
// p + L + R .. p + L + D, as far as they lie in the window. The caller keeps all of it inside the buffer.
// Takes the path that CurrentImplementation() selects (implementation.h); both give the same samples.
void KeyElement(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window = {});

// The plain element: every sample from ElementValue, a sine in extended precision each.
void KeyElementReference(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window = {});

// The fast element (element_fast.cpp): the sine in double from an exactly reduced phase, and
// ElementValue for every sample that lies too near a rounding boundary to be sure of.
void KeyElementFast(SoundBuffer& buffer, int32_t p, const ElementShape& shape, WriteWindow window = {});

// Zeros positions first .. last, as far as they lie in the window.
void ClearWithin(SoundBuffer& buffer, int32_t first, int32_t last, WriteWindow window);

// The sample i of the element's tone before it is stored (extended precision throughout).
long double ElementValue(int32_t i, const ElementShape& shape);

}  // namespace pelqor
