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
// Takes the path that CurrentImplementation() selects (implementation.h); both give the same samples.
void FilterPass(SoundBuffer& x, int32_t W, const FilterTapTable& h);

// The plain pass: every term in extended precision, one output after the other.
void FilterPassReference(SoundBuffer& x, int32_t W, const FilterTapTable& h);

// The fast pass (filter_pass_fast.cpp, its tiles in one file for each instruction set beside it):
// single- or double-precision sums, vectorised where the processor allows, on both cores for long
// signals (one when no second thread can be had, see core/spare_cores.h), with the extended
// computation wherever these could round differently. Taps outside the range it is proven for
// take the plain pass.
void FilterPassFast(SoundBuffer& x, int32_t W, const FilterTapTable& h);

// The kernel the fast pass uses: the fastest this processor has, "avx512_single" or "avx2_single"
// (single-precision sums), else "generic"; "avx512" and "avx2" (double-precision sums) take over
// from them for taps that need too many first terms in double precision.
const char* FilterPassKernelName();

// Makes the fast pass use the named kernel, so that tests can prove each one on a processor that
// has them all; false (and no change) when the name is unknown or the processor lacks it.
bool UseFilterPassKernel(const char* name);

// One output of the pass, from the 201 inputs starting at `inputs`.
int16_t FilterOutput(const int16_t* inputs, const FilterTapTable& h);

// Fade-in over 23 .. 1023 and fade-out over W - 1000 .. W, each x * k / 1000 rounded half to even.
// The fade-out never reaches below the first signal position, so the header stays as it is.
void FadeEnds(SoundBuffer& x, int32_t W);

}  // namespace pelqor
