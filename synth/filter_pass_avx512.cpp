// The filter pass's tiles in AVX-512 (foundation and doubleword/quadword instructions). See
// filter_pass_kernels.h for what this file may use, filter_pass_fast.cpp for why the sums are exact.
#include <immintrin.h>

#include "synth/filter_pass_kernels.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined register and warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pelqor::filter_tiles {

namespace {

__attribute__((noinline)) __m512d RedoMidpoints(__mmask8 midpoints, __m512d x, double h, __m512d s, __m512d next) {
  alignas(64) double xs[8], ss[8], ns[8];
  _mm512_store_pd(xs, x);
  _mm512_store_pd(ss, s);
  _mm512_store_pd(ns, next);
  for (int lane = 0; lane < 8; ++lane) {
    if ((midpoints >> lane) & 1) ns[lane] = PlainTerm(xs[lane], h, ss[lane]);
  }
  return _mm512_load_pd(ns);
}

// One term of a double-precision sum of 8 lanes, rounded to a single on its bits.
inline __m512d DoubleTerm(__m512d x, double h, __m512d s) {
  const __m512i dropped = _mm512_set1_epi64(static_cast<int64_t>(kDroppedBits));
  const __m512i halfway = _mm512_set1_epi64(static_cast<int64_t>(kHalfway));
  // The product is exact, so the fused multiply-add rounds once, like the sum alone.
  const __m512i up = _mm512_add_epi64(_mm512_castpd_si512(_mm512_fmadd_pd(x, _mm512_set1_pd(h), s)), halfway);
  const __mmask8 midpoints = _mm512_testn_epi64_mask(up, dropped);
  const __m512d next = _mm512_castsi512_pd(_mm512_andnot_si512(dropped, up));
  if (__builtin_expect(midpoints != 0, 0)) return RedoMidpoints(midpoints, x, h, s, next);
  return next;
}

__attribute__((noinline)) __m512 RedoTinySums(__mmask16 lanes, __m512 x, float h, __m512 s, __m512 next) {
  alignas(64) float xs[16], ss[16], ns[16];
  _mm512_store_ps(xs, x);
  _mm512_store_ps(ss, s);
  _mm512_store_ps(ns, next);
  for (int lane = 0; lane < 16; ++lane) {
    if ((lanes >> lane) & 1) ns[lane] = PlainSingleTerm(xs[lane], h, ss[lane]);
  }
  return _mm512_load_ps(ns);
}

// Single-precision sums, 16 outputs to a vector: term k is one fused multiply-add rounded once to
// a single. Terms 1 .. widePrefix - 1 are formed in double precision as the double tiles do
// (they follow taps far smaller than the next ones, after which a sum is often tiny beside the
// product). kEachTerm: every later term whose sum the check finds (see Taps) is formed again the
// plain way in the lanes where it is found; true is returned. Otherwise the quick check: the
// smallest magnitude of the sums that later terms add to, zeros included, above every term's bound
// (anyTermBelow) leaves no term to check; false (outputs not stored) when it does not hold.
template <bool kEachTerm>
bool SingleTile(const float* xf, const Taps& h, int32_t* out) {
  constexpr int kVectors = 8;  // 8 x 16 outputs
  __m512 s[kVectors];
  const __m512 h0 = _mm512_set1_ps(h.single[0]);
  for (int v = 0; v < kVectors; ++v) s[v] = _mm512_mul_ps(_mm512_loadu_ps(xf + 16 * v), h0);  // rounded once
  if (h.widePrefix > 1) {
    for (int v = 0; v < kVectors; ++v) {
      __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(s[v]));
      __m512d high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(s[v]), 1)));
      for (int32_t k = 1; k < h.widePrefix; ++k) {
        low = DoubleTerm(_mm512_cvtps_pd(_mm256_loadu_ps(xf + k + 16 * v)), h.wide[k], low);
        high = DoubleTerm(_mm512_cvtps_pd(_mm256_loadu_ps(xf + k + 16 * v + 8)), h.wide[k], high);
      }
      // Exact: both hold singles.
      s[v] = _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(_mm512_cvtpd_ps(low))),
                                                 _mm256_castps_pd(_mm512_cvtpd_ps(high)), 1));
    }
  }
  if constexpr (kEachTerm) {
    const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
    const __m512i one = _mm512_set1_epi32(1);
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m512 hk = _mm512_set1_ps(h.single[k]);
      const __m512i below = _mm512_set1_epi32(static_cast<int32_t>(h.checkBelow[k]));
#pragma GCC unroll 8
      for (int v = 0; v < kVectors; ++v) {
        const __m512i bits = _mm512_sub_epi32(_mm512_and_si512(_mm512_castps_si512(s[v]), magnitude), one);
        const __mmask16 tiny = _mm512_cmp_epu32_mask(bits, below, _MM_CMPINT_LT);
        const __m512 x = _mm512_loadu_ps(xf + k + 16 * v);
        __m512 next = _mm512_fmadd_ps(x, hk, s[v]);
        if (__builtin_expect(tiny != 0, 0)) next = RedoTinySums(tiny, x, h.single[k], s[v], next);
        s[v] = next;
      }
    }
  } else {
    constexpr int kAbsMin = 0x0A;  // range: the smaller magnitude, sign cleared
    __m512 smallest[kVectors];
    for (int v = 0; v < kVectors; ++v) smallest[v] = _mm512_set1_ps(__builtin_inff());
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m512 hk = _mm512_set1_ps(h.single[k]);
#pragma GCC unroll 8
      for (int v = 0; v < kVectors; ++v) {
        smallest[v] = _mm512_range_ps(smallest[v], s[v], kAbsMin);
        s[v] = _mm512_fmadd_ps(_mm512_loadu_ps(xf + k + 16 * v), hk, s[v]);
      }
    }
    if (h.anyTermBelow > 0.0f) {
      const __m512 bound = _mm512_set1_ps(h.anyTermBelow);
      for (int v = 0; v < kVectors; ++v) {
        if (_mm512_cmp_ps_mask(smallest[v], bound, _CMP_GT_OQ) != 0xFFFF) return false;
      }
    }
  }
  const __m512d twenty = _mm512_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(s[v]));
    const __m512d high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(s[v]), 1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * v), _mm512_cvtpd_epi32(_mm512_div_pd(low, twenty)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * v + 8), _mm512_cvtpd_epi32(_mm512_div_pd(high, twenty)));
  }
  return true;
}

}  // namespace

void TileAvx512(const double* xd, const double* h, int32_t* out) {
  constexpr int kVectors = 12;  // 12 x 8 outputs: enough independent sums to hide the latency
  __m512d s[kVectors];
  for (int v = 0; v < kVectors; ++v) s[v] = _mm512_setzero_pd();
  const __m512i dropped = _mm512_set1_epi64(static_cast<int64_t>(kDroppedBits));
  const __m512i halfway = _mm512_set1_epi64(static_cast<int64_t>(kHalfway));
  for (int32_t k = 0; k < kTapCount; ++k) {
    const __m512d hk = _mm512_set1_pd(h[k]);
#pragma GCC unroll 12
    for (int v = 0; v < kVectors; ++v) {
      const __m512d x = _mm512_loadu_pd(xd + k + 8 * v);
      // The product is exact, so the fused multiply-add rounds once, like the sum alone.
      const __m512i up = _mm512_add_epi64(_mm512_castpd_si512(_mm512_fmadd_pd(x, hk, s[v])), halfway);
      const __mmask8 midpoints = _mm512_testn_epi64_mask(up, dropped);
      __m512d next = _mm512_castsi512_pd(_mm512_andnot_si512(dropped, up));
      if (__builtin_expect(midpoints != 0, 0)) next = RedoMidpoints(midpoints, x, h[k], s[v], next);
      s[v] = next;
    }
  }
  const __m512d twenty = _mm512_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m256i y = _mm512_cvtpd_epi32(_mm512_div_pd(s[v], twenty));  // nearest, halves to even
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * v), y);
  }
}

bool TileAvx512Single(const float* xf, const Taps& h, int32_t* out) { return SingleTile<false>(xf, h, out); }

bool TileAvx512SingleChecked(const float* xf, const Taps& h, int32_t* out) { return SingleTile<true>(xf, h, out); }

}  // namespace pelqor::filter_tiles
