/*
 * Replaces each sample from position 25 to W with a tap-weighted sum of itself and the 200 samples
 * above it, divided by 20. FilterPass only picks the route; the plain one calls FilterOutput once
 * per position, moving upwards. FadeEnds is a separate step on the same buffer that applies a
 * linear ramp at both ends.
 */
#include "synth/filter_pass.h"

#include <stdexcept>

#include "core/rounding.h"
#include "synth/implementation.h"

namespace pelqor {

int16_t FilterOutput(const int16_t* inputs, const FilterTapTable& h) {
  float s = 0.0f;
  for (int32_t k = 0; k < kTapCount; ++k) {
    s = static_cast<float>(static_cast<long double>(inputs[k]) * static_cast<long double>(h[k]) +
                           static_cast<long double>(s));
  }
  return Low16(Round(static_cast<long double>(s) / 20.0L));
}

void FilterPassReference(SoundBuffer& x, int32_t W, const FilterTapTable& h) {
  // In place: output i needs inputs i .. i + 200, and every later output reads only above i.
  if (W >= kFilterFirstPosition && W > kBufferSize - kTapCount) {
    throw std::out_of_range("filter pass would read past the sound buffer");
  }
  for (int32_t i = kFilterFirstPosition; i <= W; ++i) x[i] = FilterOutput(&x[i], h);
}

void FilterPass(SoundBuffer& x, int32_t W, const FilterTapTable& h) {
  if (CurrentImplementation() == Implementation::Reference) {
    FilterPassReference(x, W, h);
  } else {
    FilterPassFast(x, W, h);
  }
}

namespace {
// The product fits 32 bits, at most 32768 * 1000 in magnitude. Sample 5 at k = 500 gives 2.5,
// which becomes 2.
int16_t Faded(int16_t sample, int32_t k) {
  return Low16(Round(static_cast<long double>(static_cast<int32_t>(sample) * k) / 1000.0L));
}
}  // namespace

void FadeEnds(SoundBuffer& x, int32_t W) {
  for (int32_t k = 0; k <= kFadeSteps; ++k) x[kSignalStart + k] = Faded(x[kSignalStart + k], k);
  // When the two ramps overlap, the shared samples are scaled twice, because this loop reads what
  // the first one wrote.
  for (int32_t k = 0; k <= kFadeSteps && W - k >= kSignalStart; ++k) x[W - k] = Faded(x[W - k], k);
}

}  // namespace pelqor
