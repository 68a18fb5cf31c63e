// The receiver filter pass and the fades at both ends of the signal.
#pragma once

#include <cstdint>

#include "filter/filter_design.h"
#include "synth/extra.h"

namespace pelqor {

constexpr int32_t kFilterFirstPosition = 25;
constexpr int32_t kFadeSteps = 1000;  // 1,001 positions at each end

// In place over positions 25 .. W: x[i] = Round((sum over k of x[i + k] h[k]) / 20), the running sum
// rounded to a single after every term. Reads up to W + 200; outputs wrap to 16 bits.
void FilterPass(SoundBuffer& x, int32_t W, const FilterTapTable& h);

// One output of the pass, from the 201 inputs starting at `inputs`.
int16_t FilterOutput(const int16_t* inputs, const FilterTapTable& h);

// Fade-in over 23 .. 1023 and fade-out over W - 1000 .. W, each x * k / 1000 rounded half to even.
// The fade-out never reaches below the first signal position, so the header stays as it is.
void FadeEnds(SoundBuffer& x, int32_t W);

}  // namespace pelqor
