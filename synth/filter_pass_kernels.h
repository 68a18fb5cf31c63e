// The fast filter pass's tiles, one file for each instruction set: filter_pass_avx512.cpp,
// filter_pass_avx2.cpp and the portable filter_pass_generic.cpp. filter_pass_fast.cpp proves why
// their sums are the plain pass's, chooses among them by what the processor has, and drives them.
//
// Each instruction set's file is compiled for that set alone (its -m flags in CMakeLists.txt), so
// that nothing in it may be shared with the rest of the program: a function the linker could keep
// from it in place of another file's copy (an inline function or a template of a header) might then
// run on a processor without the set. The files therefore use no library templates and no inline
// functions from headers; what they share, below, has internal linkage.
#pragma once

#include <cstdint>

#include "filter/filter_design.h"

namespace pelqor::filter_tiles {

constexpr uint64_t kDroppedBits = 0x1FFFFFFF;  // the 29 significand bits of a double that a single drops
constexpr uint64_t kHalfway = 0x10000000;      // ... when the double lies halfway between two singles

// The taps as the tiles read them.
struct Taps {
  const float* single;
  const double* wide;
  // Single-precision tiles: term k of a sum s is checked when 0 < |s| <= 2^-47 |h[k]|. These are
  // the bits of that bound: the bits of |s| less one lie below them, unsigned, exactly then (a zero
  // sum wraps to the largest value). 0: term k is never checked.
  const uint32_t* checkBelow;
  // The first terms, up to here, are formed in double precision (see filter_pass_fast.cpp).
  int32_t widePrefix;
  // The largest of the bounds of checkBelow from widePrefix on, as a single.
  float anyTermBelow;
};

// A double tile computes consecutive outputs (12 x 8 for AVX-512, 8 x 4 for AVX2, 8 for the
// portable one) from the converted inputs `xd` (inputs of output j at xd[j .. j + 200]) and the
// taps `h`, and stores Round(s / 20) of each at `out`. The sum is rounded to a single on its bits:
// adding half of the 29 dropped bits and clearing them rounds the significand to nearest, halves
// away from zero, and carries into the exponent when it must (sums stay in the normal range of
// singles). A sum whose dropped bits were exactly a half is a midpoint: that term, and only that
// term, is formed again the plain way in extended precision from the same running sum. Exact
// midpoints are not rare: a sum that nearly cancels often fits in 25 bits.
void TileAvx512(const double* xd, const double* h, int32_t* out);
void TileAvx2(const double* xd, const double* h, int32_t* out);
void TileGeneric(const double* xd, const double* h, int32_t* out);

// A single tile (8 x 16 outputs for AVX-512, 6 x 8 for AVX2) computes them from the converted
// inputs `xf` in single-precision sums. The quick one returns false (and stores nothing) when its
// check cannot vouch for every output; the tile is then formed again by the one that checks every
// term, which always returns true.
bool TileAvx512Single(const float* xf, const Taps& h, int32_t* out);
bool TileAvx512SingleChecked(const float* xf, const Taps& h, int32_t* out);
bool TileAvx2Single(const float* xf, const Taps& h, int32_t* out);
bool TileAvx2SingleChecked(const float* xf, const Taps& h, int32_t* out);

namespace {

// The term x h + s of the plain pass, for a double sum that lands on a midpoint.
[[maybe_unused]] inline double PlainTerm(double x, double h, double s) {
  const auto sum = static_cast<long double>(x) * static_cast<long double>(h) + static_cast<long double>(s);
  return static_cast<double>(static_cast<float>(sum));
}

// The term x h + s of the plain pass, in the lanes of a single-precision tile whose sum is tiny.
[[maybe_unused]] inline float PlainSingleTerm(float x, float h, float s) {
  return static_cast<float>(static_cast<long double>(x) * static_cast<long double>(h) + static_cast<long double>(s));
}

}  // namespace

}  // namespace pelqor::filter_tiles
