// The filter pass's tiles in AVX2 with fused multiply-add. See filter_pass_kernels.h for what this
// file may use, filter_pass_fast.cpp for why the sums are exact.
#include <immintrin.h>

#include "synth/filter_pass_kernels.h"

namespace pelqor::filter_tiles {

namespace {

// Spills the lanes to aligned arrays and forms only the flagged ones again with PlainTerm,
// starting from s, the sum before this term; the others keep next. Bit n of the mask stands for
// lane n, so 0b0101 redoes lanes 0 and 2. Kept out of line because the callers expect it to be
// rare.
__attribute__((noinline)) __m256d RedoMidpoints(int midpoints, __m256d x, double h, __m256d s, __m256d next) {
  alignas(32) double xs[4], ss[4], ns[4];
  _mm256_store_pd(xs, x);
  _mm256_store_pd(ss, s);
  _mm256_store_pd(ns, next);
  for (int lane = 0; lane < 4; ++lane) {
    if ((midpoints >> lane) & 1) ns[lane] = PlainTerm(xs[lane], h, ss[lane]);
  }
  return _mm256_load_pd(ns);
}

// One term of a double-precision sum of 4 lanes, rounded to a single on its bits.
inline __m256d DoubleTerm(__m256d x, double h, __m256d s) {
  const __m256i dropped = _mm256_set1_epi64x(static_cast<int64_t>(kDroppedBits));
  const __m256i halfway = _mm256_set1_epi64x(static_cast<int64_t>(kHalfway));
  // Adding half a single's spacing to the raw bits carries into the kept bits when the dropped
  // part is half or more. The sign bit sits apart from the magnitude, so this works alike for
  // negative sums.
  const __m256i up = _mm256_add_epi64(_mm256_castpd_si256(_mm256_fmadd_pd(x, _mm256_set1_pd(h), s)), halfway);
  // After that addition the dropped bits are all zero only if they were exactly halfway:
  // 0x10000000 + 0x10000000 = 0x20000000, whose low 29 bits are clear. The movemask collects the
  // top bit of each 64-bit compare result, one per lane.
  const int midpoints = _mm256_movemask_pd(
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(up, dropped), _mm256_setzero_si256())));
  // Clearing the dropped bits completes the rounding. A carry out of the significand moves into
  // the exponent, which is the right next single.
  const __m256d next = _mm256_castsi256_pd(_mm256_andnot_si256(dropped, up));
  if (__builtin_expect(midpoints != 0, 0)) return RedoMidpoints(midpoints, x, h, s, next);
  return next;
}

// The single-precision counterpart of RedoMidpoints: flagged lanes are formed again from the sum
// before the term, not from next.
__attribute__((noinline)) __m256 RedoTinySums(int lanes, __m256 x, float h, __m256 s, __m256 next) {
  alignas(32) float xs[8], ss[8], ns[8];
  _mm256_store_ps(xs, x);
  _mm256_store_ps(ss, s);
  _mm256_store_ps(ns, next);
  for (int lane = 0; lane < 8; ++lane) {
    if ((lanes >> lane) & 1) ns[lane] = PlainSingleTerm(xs[lane], h, ss[lane]);
  }
  return _mm256_load_ps(ns);
}

// The single-precision tile of filter_pass_avx512.cpp in AVX2, 8 outputs to a vector.
template <bool kEachTerm>
bool SingleTile(const float* xf, const Taps& h, int32_t* out) {
  constexpr int kVectors = 6;  // 6 x 8 outputs; with their smallest sums, 12 of the 16 registers
  __m256 s[kVectors];
  const __m256 h0 = _mm256_set1_ps(h.single[0]);
  for (int v = 0; v < kVectors; ++v) s[v] = _mm256_mul_ps(_mm256_loadu_ps(xf + 8 * v), h0);
  if (h.widePrefix > 1) {
    for (int v = 0; v < kVectors; ++v) {
      // Each vector of 8 singles is split into two of 4 doubles; low holds outputs 0 to 3 of the
      // vector and high 4 to 7, hence the extra + 4 in the second load.
      __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(s[v]));
      __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(s[v], 1));
      for (int32_t k = 1; k < h.widePrefix; ++k) {
        low = DoubleTerm(_mm256_cvtps_pd(_mm_loadu_ps(xf + k + 8 * v)), h.wide[k], low);
        high = DoubleTerm(_mm256_cvtps_pd(_mm_loadu_ps(xf + k + 8 * v + 4)), h.wide[k], high);
      }
      s[v] = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));  // exact: both hold singles
    }
  }
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  if constexpr (kEachTerm) {
    const __m256 zero = _mm256_setzero_ps();
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m256 hk = _mm256_set1_ps(h.single[k]);
      // checkBelow holds the bit pattern of a float, so it is reinterpreted, not converted. A
      // bound of 0 flags nothing, since only a zero sum could meet it and zero sums are excluded
      // below.
      const __m256 below = _mm256_set1_ps(__builtin_bit_cast(float, h.checkBelow[k]));
      for (int v = 0; v < kVectors; ++v) {
        const __m256 small = _mm256_cmp_ps(_mm256_and_ps(s[v], magnitude), below, _CMP_LE_OQ);
        const int tiny = _mm256_movemask_ps(_mm256_and_ps(small, _mm256_cmp_ps(s[v], zero, _CMP_NEQ_OQ)));
        const __m256 x = _mm256_loadu_ps(xf + k + 8 * v);
        __m256 next = _mm256_fmadd_ps(x, hk, s[v]);
        // Must run before s[v] is overwritten, because the redo needs the old sum.
        if (__builtin_expect(tiny != 0, 0)) next = RedoTinySums(tiny, x, h.single[k], s[v], next);
        s[v] = next;
      }
    }
  } else {
    __m256 smallest[kVectors];
    for (int v = 0; v < kVectors; ++v) smallest[v] = _mm256_set1_ps(__builtin_inff());
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m256 hk = _mm256_set1_ps(h.single[k]);
      for (int v = 0; v < kVectors; ++v) {
        // The minimum is taken before the term is added, since the check concerns the sum that a
        // term is added to. The final sum is therefore left out.
        smallest[v] = _mm256_min_ps(smallest[v], _mm256_and_ps(s[v], magnitude));
        s[v] = _mm256_fmadd_ps(_mm256_loadu_ps(xf + k + 8 * v), hk, s[v]);
      }
    }
    // A bound of 0 means no remaining term needs checking. Comparing anyway would reject tiles
    // merely for containing a zero sum.
    if (h.anyTermBelow > 0.0f) {
      const __m256 bound = _mm256_set1_ps(h.anyTermBelow);
      for (int v = 0; v < kVectors; ++v) {
        // All 8 lanes must lie strictly above the bound. Returning here leaves out untouched, and
        // FilterBlock then runs the checked tile on the same inputs.
        if (_mm256_movemask_ps(_mm256_cmp_ps(smallest[v], bound, _CMP_GT_OQ)) != 0xFF) return false;
      }
    }
  }
  const __m256d twenty = _mm256_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(s[v]));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(s[v], 1));
    // The conversion follows the current rounding mode, by default nearest with halves to even: a
    // sum of 50 gives 2.5 and becomes 2, while 70 gives 3.5 and becomes 4.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), _mm256_cvtpd_epi32(_mm256_div_pd(low, twenty)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v + 4), _mm256_cvtpd_epi32(_mm256_div_pd(high, twenty)));
  }
  return true;
}

}  // namespace

void TileAvx2(const double* xd, const double* h, int32_t* out) {
  constexpr int kVectors = 8;  // 8 x 4 outputs
  __m256d s[kVectors];
  for (int v = 0; v < kVectors; ++v) s[v] = _mm256_setzero_pd();
  const __m256i dropped = _mm256_set1_epi64x(static_cast<int64_t>(kDroppedBits));
  const __m256i halfway = _mm256_set1_epi64x(static_cast<int64_t>(kHalfway));
  const __m256i zero = _mm256_setzero_si256();
  for (int32_t k = 0; k < kTapCount; ++k) {
    const __m256d hk = _mm256_set1_pd(h[k]);
#pragma GCC unroll 8
    for (int v = 0; v < kVectors; ++v) {
      // Lane j of vector v belongs to output 4 * v + j and reads the input k places above it. The
      // start moves by one double per tap, so the load has to be an unaligned one.
      const __m256d x = _mm256_loadu_pd(xd + k + 4 * v);
      const __m256i up = _mm256_add_epi64(_mm256_castpd_si256(_mm256_fmadd_pd(x, hk, s[v])), halfway);
      const int midpoints =
          _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(up, dropped), zero)));
      __m256d next = _mm256_castsi256_pd(_mm256_andnot_si256(dropped, up));
      if (__builtin_expect(midpoints != 0, 0)) next = RedoMidpoints(midpoints, x, h[k], s[v], next);
      s[v] = next;
    }
  }
  const __m256d twenty = _mm256_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m128i y = _mm256_cvtpd_epi32(_mm256_div_pd(s[v], twenty));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v), y);
  }
}

bool TileAvx2Single(const float* xf, const Taps& h, int32_t* out) { return SingleTile<false>(xf, h, out); }

// Unlike the quick variant, this one returns true for every tile, so its outputs are stored each
// time.
bool TileAvx2SingleChecked(const float* xf, const Taps& h, int32_t* out) { return SingleTile<true>(xf, h, out); }

}  // namespace pelqor::filter_tiles
