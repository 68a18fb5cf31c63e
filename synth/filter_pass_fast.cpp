// The fast receiver filter pass. It gives exactly the samples of FilterPassReference.
//
// Why a double-precision sum is enough. Term k of output i forms t = x * h + s, where x is a
// 16-bit sample, h a single tap and s the running sum, a single. x * h has at most 16 + 24
// significant bits, so it is exact in double and in extended precision; only the sum rounds.
// The plain pass keeps round24(round64(t)) (round64: to extended, round24: to single); this
// pass keeps round24(round53(t)). Let m1 < m2 be the consecutive midpoints between singles around
// t. Midpoints have 25 significant bits, so both formats hold them, and rounding to either
// format is monotone: round53(t) and round64(t) both lie in [m1, m2]. If round64(t) were a
// midpoint m, t would lie within half an extended ulp of m and round53(t) would be m too. So when
// round53(t) is not a midpoint, neither is round64(t); both lie strictly between m1 and m2, where
// exactly one single lies, and both sums round to it. When round53(t) is a midpoint (its 29 low
// significand bits are 1 followed by zeros) that term is formed the plain way, in extended
// precision from the same running sum. By induction over the terms every running sum, and so the
// output, is the plain pass's. That holds for singles of the normal range, which FastPathHolds
// guarantees below.
//
// Why one rounding to single is enough, checked (the single-precision kernels). A single-precision
// fused multiply-add keeps round24(t). By the argument above, round24(t) and round24(round64(t))
// differ only when round64(t) is a midpoint m and t is not. That needs s to be tiny beside P = x h:
// if P or s is 0, t is an extended number (s a single; P at most 39 bits, since |x| <= 2^15 has
// at most 15 significant bits or is 2^15). Otherwise let e be the exponent of t, so that
// |t - m| <= 2^(e-64) (half an extended ulp), t != m. P is a multiple of 2^(eP-38), s of 2^(es-23),
// m of 2^(e-25) (25 significant bits, exponent at least e - 1); eP, es: the exponents of P, s.
// (a) es <= e - 41: |s| < 2^(e-40), so eP >= e - 1 and |P - m| <= |t - m| + |s| < 2^(eP-38), a
//     spacing that m shares: P = m, and 0 < |s| = |t - m| <= 2^(e-64) <= 2^-63 |P|.
// (b) es >= e - 40: t - m is a nonzero multiple of the finest of the three spacings, at most
//     2^(e-64), which only P's can be: eP <= e - 26, |P| < 2^(e-25), so es >= e - 1. s - m is a
//     nonzero multiple of 2^(es-25), half the spacing of singles below s, so |P| >= 2^(es-25) -
//     2^(e-64). If es = e - 1, t crossed the power of two above s, which needs |P| >= 2^(es-23),
//     too much. So es = e, eP = e - 26, |t - m| = 2^(e-64) and |P| = 2^(e-25) - 2^(e-64): 39 bits
//     all ones, but a 15-bit x times a 24-bit significand stays below 2^39 - 1. No such t.
// So a disagreement needs 0 < |s| <= 2^-63 |P| <= 2^-48 |h|. The kernel checks every term where
// 0 < |s| <= 2^-47 |h| before it adds it (none for taps below 2^-76: nonzero sums are at least
// 2^-123, see FastPathHolds) and forms such a term again the plain way, in extended precision from
// the same running sum, in the lanes where it is found. It first tries a quicker check that can only
// be stricter: when, in every lane of a tile, the smallest magnitude of the sums that terms are
// added to (zeros included) exceeds the largest of these bounds, no term can be one to check; a
// tile that fails it is formed again with the check term by term. Terms that follow taps far
// smaller than their own (the receiver's outermost tap is about 10^-20) would be checked in almost
// every tile; the kernel forms those first terms in double precision as above, which needs no
// check. The first sum, x h rounded to a single, is exact before that rounding in every format.
// So every sum is the plain pass's, by induction over the terms. A tile whose inputs are all zero
// is not computed: every product and sum of it is zero, and so is every output.
//
// In both, the final y = s / 20 can be formed in double: s is a single, so when s / 20 is not exactly a
// half-integer it lies at least |s| * 2^-24 / 20 away from the nearest one, far more than a
// double's rounding moves it; rounding half to even then gives the same integer.
//
// In place: a block of outputs is computed from a converted copy of its inputs and written back
// only when the whole block is done; on one core the next block starts above it. With two cores
// both take blocks in turn (see SharedPass), and every block reads the inputs beyond its end that
// the other core may overwrite from a copy taken before the pass began.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/rounding.h"
#include "synth/filter_pass.h"

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined register and warn about it.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pelqor {

namespace {

constexpr int32_t kReach = kTapCount - 1;  // an output reads 200 positions beyond itself
constexpr int32_t kBlock = 3072;           // outputs per converted block (12 KB of singles, 24 KB of doubles)
constexpr int32_t kMaxTile = 128;          // outputs per tile of the widest kernel
// A block's reads then reach into the next block only, never further.
static_assert(kBlock >= kReach && kBlock % kMaxTile == 0);
constexpr uint64_t kDroppedBits = 0x1FFFFFFF;  // the 29 significand bits of a double that a single drops
constexpr uint64_t kHalfway = 0x10000000;      // ... when the double lies halfway between two singles

// Where the outputs of one stretch read their inputs: below `limit` from the buffer itself, from
// `limit` on from `tail` (the copy taken before the other core starts writing there).
struct Inputs {
  const int16_t* x;
  int32_t limit;
  const int16_t* tail;

  // Positions start .. start + count - 1 as numbers of type T, in two plain loops that vectorise.
  template <typename T>
  void Convert(int32_t start, int32_t count, T* out) const {
    const int32_t direct = std::clamp(limit - start, 0, count);
    for (int32_t j = 0; j < direct; ++j) out[j] = static_cast<T>(x[start + j]);
    for (int32_t j = direct; j < count; ++j) out[j] = static_cast<T>(tail[start + j - limit]);
  }
};

// A tile computes `width` consecutive outputs from the converted inputs `xd` (inputs of output j
// at xd[j .. j + 200]) and stores Round(s / 20) of each at `out`.
// The sum is rounded to a single on its bits: adding half of the 29 dropped bits and clearing
// them rounds the significand to nearest, halves away from zero, and carries into the exponent
// when it must (sums stay in the normal range of singles, see FastPathHolds). A sum whose dropped
// bits were exactly a half is a midpoint: that term, and only that term, is formed again the plain
// way in extended precision from the same running sum. Exact midpoints are not rare: a sum that
// nearly cancels often fits in 25 bits.
using TileFunction = void (*)(const double* xd, const double* h, int32_t* out);

// A single-precision tile computes `width` outputs from the converted inputs `xf` and the taps
// `h` and stores them at `out` as a double tile does; the quick one returns false (and stores
// nothing) when its check cannot vouch for every output, and the tile is then formed again by the
// one that checks every term.
struct Taps;
using SingleTileFunction = bool (*)(const float* xf, const Taps& h, int32_t* out);

// The term x h + s of the plain pass, for a sum whose double lands on a midpoint.
inline double PlainTerm(double x, double h, double s) {
  const auto sum = static_cast<long double>(x) * static_cast<long double>(h) + static_cast<long double>(s);
  return static_cast<double>(static_cast<float>(sum));
}

__attribute__((target("avx512f"), noinline)) __m512d RedoMidpointsAvx512(__mmask8 midpoints, __m512d x, double h,
                                                                         __m512d s, __m512d next) {
  alignas(64) double xs[8], ss[8], ns[8];
  _mm512_store_pd(xs, x);
  _mm512_store_pd(ss, s);
  _mm512_store_pd(ns, next);
  for (int lane = 0; lane < 8; ++lane) {
    if ((midpoints >> lane) & 1) ns[lane] = PlainTerm(xs[lane], h, ss[lane]);
  }
  return _mm512_load_pd(ns);
}

__attribute__((target("avx512f"))) void TileAvx512(const double* xd, const double* h, int32_t* out) {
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
      if (__builtin_expect(midpoints != 0, 0)) next = RedoMidpointsAvx512(midpoints, x, h[k], s[v], next);
      s[v] = next;
    }
  }
  const __m512d twenty = _mm512_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m256i y = _mm512_cvtpd_epi32(_mm512_div_pd(s[v], twenty));  // nearest, halves to even
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * v), y);
  }
}

__attribute__((target("avx2,fma"), noinline)) __m256d RedoMidpointsAvx2(int midpoints, __m256d x, double h, __m256d s,
                                                                        __m256d next) {
  alignas(32) double xs[4], ss[4], ns[4];
  _mm256_store_pd(xs, x);
  _mm256_store_pd(ss, s);
  _mm256_store_pd(ns, next);
  for (int lane = 0; lane < 4; ++lane) {
    if ((midpoints >> lane) & 1) ns[lane] = PlainTerm(xs[lane], h, ss[lane]);
  }
  return _mm256_load_pd(ns);
}

__attribute__((target("avx2,fma"))) void TileAvx2(const double* xd, const double* h, int32_t* out) {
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
      const __m256d x = _mm256_loadu_pd(xd + k + 4 * v);
      const __m256i up = _mm256_add_epi64(_mm256_castpd_si256(_mm256_fmadd_pd(x, hk, s[v])), halfway);
      const int midpoints =
          _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(up, dropped), zero)));
      __m256d next = _mm256_castsi256_pd(_mm256_andnot_si256(dropped, up));
      if (__builtin_expect(midpoints != 0, 0)) next = RedoMidpointsAvx2(midpoints, x, h[k], s[v], next);
      s[v] = next;
    }
  }
  const __m256d twenty = _mm256_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m128i y = _mm256_cvtpd_epi32(_mm256_div_pd(s[v], twenty));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * v), y);
  }
}

// Any x86-64: the same arithmetic in scalar doubles (separate multiply and add: the product is exact).
void TileGeneric(const double* xd, const double* h, int32_t* out) {
  constexpr int kLanes = 8;
  double s[kLanes] = {};
  for (int32_t k = 0; k < kTapCount; ++k) {
    for (int lane = 0; lane < kLanes; ++lane) {
      const double x = xd[k + lane];
      const uint64_t up = std::bit_cast<uint64_t>(x * h[k] + s[lane]) + kHalfway;
      s[lane] = (up & kDroppedBits) == 0 ? PlainTerm(x, h[k], s[lane]) : std::bit_cast<double>(up & ~kDroppedBits);
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) out[lane] = static_cast<int32_t>(std::nearbyint(s[lane] / 20.0));
}

// The taps as the kernels read them.
struct Taps {
  const float* single;
  const double* wide;
  // Single-precision kernels: term k of a sum s is checked when 0 < |s| <= 2^-47 |h[k]|. These are
  // the bits of that bound: the bits of |s| less one lie below them, unsigned, exactly then (a zero
  // sum wraps to the largest value). 0: term k is never checked.
  const uint32_t* checkBelow;
  // The first terms, up to here, are formed in double precision (see the header).
  int32_t widePrefix;
  // The largest of the bounds of checkBelow from widePrefix on, as a single.
  float anyTermBelow;
};

// One term of a double-precision sum of 8 lanes, rounded to a single on its bits (see the
// double kernels above).
__attribute__((target("avx512f"))) inline __m512d DoubleTermAvx512(__m512d x, double h, __m512d s) {
  const __m512i dropped = _mm512_set1_epi64(static_cast<int64_t>(kDroppedBits));
  const __m512i halfway = _mm512_set1_epi64(static_cast<int64_t>(kHalfway));
  const __m512i up = _mm512_add_epi64(_mm512_castpd_si512(_mm512_fmadd_pd(x, _mm512_set1_pd(h), s)), halfway);
  const __mmask8 midpoints = _mm512_testn_epi64_mask(up, dropped);
  const __m512d next = _mm512_castsi512_pd(_mm512_andnot_si512(dropped, up));
  if (__builtin_expect(midpoints != 0, 0)) return RedoMidpointsAvx512(midpoints, x, h, s, next);
  return next;
}

// The term x h + s of the plain pass, in the lanes of a single-precision kernel whose sum is tiny.
inline float PlainSingleTerm(float x, float h, float s) {
  return static_cast<float>(static_cast<long double>(x) * static_cast<long double>(h) + static_cast<long double>(s));
}

__attribute__((target("avx512f"), noinline)) __m512 RedoTinySumsAvx512(__mmask16 lanes, __m512 x, float h, __m512 s,
                                                                       __m512 next) {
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
// a single. Terms 1 .. widePrefix - 1 are formed in double precision as the double kernels do
// (they follow taps far smaller than the next ones, after which a sum is often tiny beside the
// product). kEachTerm: every later term whose sum the check finds (see Taps) is formed again the
// plain way in the lanes where it is found; true is returned. Otherwise the quick check: the
// smallest magnitude of the sums that later terms add to, zeros included, above every term's bound
// (anyTermBelow) leaves no term to check; false (outputs not stored) when it does not hold.
template <bool kEachTerm>
__attribute__((target("avx512f,avx512dq"))) bool TileAvx512Single(const float* xf, const Taps& h, int32_t* out) {
  constexpr int kVectors = 8;  // 8 x 16 outputs
  __m512 s[kVectors];
  const __m512 h0 = _mm512_set1_ps(h.single[0]);
  for (int v = 0; v < kVectors; ++v) s[v] = _mm512_mul_ps(_mm512_loadu_ps(xf + 16 * v), h0);  // rounded once
  if (h.widePrefix > 1) {
    for (int v = 0; v < kVectors; ++v) {
      __m512d low = _mm512_cvtps_pd(_mm512_castps512_ps256(s[v]));
      __m512d high = _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(s[v]), 1)));
      for (int32_t k = 1; k < h.widePrefix; ++k) {
        low = DoubleTermAvx512(_mm512_cvtps_pd(_mm256_loadu_ps(xf + k + 16 * v)), h.wide[k], low);
        high = DoubleTermAvx512(_mm512_cvtps_pd(_mm256_loadu_ps(xf + k + 16 * v + 8)), h.wide[k], high);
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
        if (__builtin_expect(tiny != 0, 0)) next = RedoTinySumsAvx512(tiny, x, h.single[k], s[v], next);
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

__attribute__((target("avx2,fma"))) inline __m256d DoubleTermAvx2(__m256d x, double h, __m256d s) {
  const __m256i dropped = _mm256_set1_epi64x(static_cast<int64_t>(kDroppedBits));
  const __m256i halfway = _mm256_set1_epi64x(static_cast<int64_t>(kHalfway));
  const __m256i up = _mm256_add_epi64(_mm256_castpd_si256(_mm256_fmadd_pd(x, _mm256_set1_pd(h), s)), halfway);
  const int midpoints = _mm256_movemask_pd(
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(up, dropped), _mm256_setzero_si256())));
  const __m256d next = _mm256_castsi256_pd(_mm256_andnot_si256(dropped, up));
  if (__builtin_expect(midpoints != 0, 0)) return RedoMidpointsAvx2(midpoints, x, h, s, next);
  return next;
}

__attribute__((target("avx2,fma"), noinline)) __m256 RedoTinySumsAvx2(int lanes, __m256 x, float h, __m256 s,
                                                                      __m256 next) {
  alignas(32) float xs[8], ss[8], ns[8];
  _mm256_store_ps(xs, x);
  _mm256_store_ps(ss, s);
  _mm256_store_ps(ns, next);
  for (int lane = 0; lane < 8; ++lane) {
    if ((lanes >> lane) & 1) ns[lane] = PlainSingleTerm(xs[lane], h, ss[lane]);
  }
  return _mm256_load_ps(ns);
}

// The same single-precision kernel in AVX2, 8 outputs to a vector.
template <bool kEachTerm>
__attribute__((target("avx2,fma"))) bool TileAvx2Single(const float* xf, const Taps& h, int32_t* out) {
  constexpr int kVectors = 6;  // 6 x 8 outputs; with their smallest sums, 12 of the 16 registers
  __m256 s[kVectors];
  const __m256 h0 = _mm256_set1_ps(h.single[0]);
  for (int v = 0; v < kVectors; ++v) s[v] = _mm256_mul_ps(_mm256_loadu_ps(xf + 8 * v), h0);
  if (h.widePrefix > 1) {
    for (int v = 0; v < kVectors; ++v) {
      __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(s[v]));
      __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(s[v], 1));
      for (int32_t k = 1; k < h.widePrefix; ++k) {
        low = DoubleTermAvx2(_mm256_cvtps_pd(_mm_loadu_ps(xf + k + 8 * v)), h.wide[k], low);
        high = DoubleTermAvx2(_mm256_cvtps_pd(_mm_loadu_ps(xf + k + 8 * v + 4)), h.wide[k], high);
      }
      s[v] = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));  // exact: both hold singles
    }
  }
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  if constexpr (kEachTerm) {
    const __m256 zero = _mm256_setzero_ps();
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m256 hk = _mm256_set1_ps(h.single[k]);
      const __m256 below = _mm256_set1_ps(std::bit_cast<float>(h.checkBelow[k]));
      for (int v = 0; v < kVectors; ++v) {
        const __m256 small = _mm256_cmp_ps(_mm256_and_ps(s[v], magnitude), below, _CMP_LE_OQ);
        const int tiny = _mm256_movemask_ps(_mm256_and_ps(small, _mm256_cmp_ps(s[v], zero, _CMP_NEQ_OQ)));
        const __m256 x = _mm256_loadu_ps(xf + k + 8 * v);
        __m256 next = _mm256_fmadd_ps(x, hk, s[v]);
        if (__builtin_expect(tiny != 0, 0)) next = RedoTinySumsAvx2(tiny, x, h.single[k], s[v], next);
        s[v] = next;
      }
    }
  } else {
    __m256 smallest[kVectors];
    for (int v = 0; v < kVectors; ++v) smallest[v] = _mm256_set1_ps(__builtin_inff());
    for (int32_t k = h.widePrefix; k < kTapCount; ++k) {
      const __m256 hk = _mm256_set1_ps(h.single[k]);
      for (int v = 0; v < kVectors; ++v) {
        smallest[v] = _mm256_min_ps(smallest[v], _mm256_and_ps(s[v], magnitude));
        s[v] = _mm256_fmadd_ps(_mm256_loadu_ps(xf + k + 8 * v), hk, s[v]);
      }
    }
    if (h.anyTermBelow > 0.0f) {
      const __m256 bound = _mm256_set1_ps(h.anyTermBelow);
      for (int v = 0; v < kVectors; ++v) {
        if (_mm256_movemask_ps(_mm256_cmp_ps(smallest[v], bound, _CMP_GT_OQ)) != 0xFF) return false;
      }
    }
  }
  const __m256d twenty = _mm256_set1_pd(20.0);
  for (int v = 0; v < kVectors; ++v) {
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(s[v]));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(s[v], 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v), _mm256_cvtpd_epi32(_mm256_div_pd(low, twenty)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * v + 4), _mm256_cvtpd_epi32(_mm256_div_pd(high, twenty)));
  }
  return true;
}

struct Kernel {
  TileFunction tile;           // double sums, or nullptr for a single-precision kernel
  SingleTileFunction single;   // single sums with the quick check, or nullptr
  SingleTileFunction checked;  // single sums checked term by term, for tiles the quick check rejects
  const Kernel* wide;          // the double kernel, for taps that need too many first terms in double
  int32_t width;
  const char* name;
};

constexpr Kernel kAvx512{TileAvx512, nullptr, nullptr, nullptr, 96, "avx512"};
constexpr Kernel kAvx512Single{nullptr, TileAvx512Single<false>, TileAvx512Single<true>, &kAvx512,
                               128,     "avx512_single"};
constexpr Kernel kAvx2{TileAvx2, nullptr, nullptr, nullptr, 32, "avx2"};
constexpr Kernel kAvx2Single{nullptr, TileAvx2Single<false>, TileAvx2Single<true>, &kAvx2, 48, "avx2_single"};
constexpr Kernel kGeneric{TileGeneric, nullptr, nullptr, nullptr, 8, "generic"};

bool Supported(const Kernel& kernel) {
  __builtin_cpu_init();
  if (kernel.single == TileAvx512Single<false>) {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  }
  if (kernel.tile == TileAvx512) return __builtin_cpu_supports("avx512f");
  if (kernel.tile == TileAvx2 || kernel.single == TileAvx2Single<false>) {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
  return true;
}

const Kernel* WidestKernel() {
  for (const Kernel* kernel : {&kAvx512Single, &kAvx2Single}) {
    if (Supported(*kernel)) return kernel;
  }
  return &kGeneric;
}

std::atomic<const Kernel*> activeKernel{WidestKernel()};

const Kernel& ActiveKernel() { return *activeKernel.load(std::memory_order_relaxed); }

// The proof above needs every nonzero sum in the normal range of singles and every output far
// inside 32 bits. Taps between 2^-100 and 2^20 in magnitude (or 0), summing to at most 2^16 in
// magnitude, give sums that are multiples of 2^-123 and below 2^31: the receiver's designs lie far
// inside (taps of about 10^-7 to 34, sums below 200).
bool FastPathHolds(const FilterTapTable& h) {
  double total = 0.0;
  for (int32_t k = 0; k < kTapCount; ++k) {
    const float magnitude = std::fabs(h[k]);
    if (!std::isfinite(magnitude)) return false;
    if (magnitude != 0.0f && (magnitude < 0x1p-100f || magnitude > 0x1p20f)) return false;
    total += static_cast<double>(magnitude);
  }
  return total <= 0x1p16;
}

// The single-precision kernels' checks (see Taps), and how many first terms they form in double
// precision: up to the last term whose tap is more than 2^30 times each tap before it, so that the
// sums after them are rarely small enough to be checked. Only speed depends on that choice.
constexpr int32_t kMaxWidePrefix = 16;

int32_t WidePrefix(const FilterTapTable& h, uint32_t* checkBelow) {
  int32_t prefix = 1;
  float largest = std::fabs(h[0]);
  checkBelow[0] = 0;
  for (int32_t k = 1; k < kTapCount; ++k) {
    const float magnitude = std::fabs(h[k]);
    // Taps below 2^-76 need no check: a nonzero sum is at least 2^-123 (FastPathHolds).
    checkBelow[k] = magnitude < 0x1p-76f ? 0 : std::bit_cast<uint32_t>(magnitude * 0x1p-47f);
    if (largest < magnitude * 0x1p-30f) prefix = k + 1;
    largest = std::max(largest, magnitude);
  }
  return prefix;
}

// Whether the inputs of a tile are all zero: then so is every product, sum and output. (Quiet
// images are silent between elements, where the quick check would meet zero sums.)
bool Silent(const float* xf, int32_t count) {
  uint32_t bits = 0;
  for (int32_t j = 0; j < count; ++j) bits |= std::bit_cast<uint32_t>(xf[j]);  // converted samples: never -0
  return bits == 0;
}

// Outputs start .. start + count - 1 from `in`; written only once all of them are computed.
void FilterBlock(SoundBuffer& x, int32_t start, int32_t count, const Inputs& in, const Kernel& kernel, const Taps& h) {
  int32_t result[kBlock + kMaxTile];
  const int32_t converted = count + kReach;
  // The last tile may run past the block; its extra outputs read zeros and are dropped.
  if (kernel.single != nullptr) {
    alignas(64) float xf[kBlock + kReach + kMaxTile];
    in.Convert(start, converted, xf);
    std::fill(xf + converted, xf + converted + kernel.width, 0.0f);
    for (int32_t t = 0; t < count; t += kernel.width) {
      if (Silent(xf + t, kernel.width + kReach)) {
        std::fill_n(result + t, kernel.width, 0);
      } else if (!kernel.single(xf + t, h, result + t)) {
        kernel.checked(xf + t, h, result + t);
      }
    }
  } else {
    alignas(64) double xd[kBlock + kReach + kMaxTile];
    in.Convert(start, converted, xd);
    std::fill(xd + converted, xd + converted + kernel.width, 0.0);
    for (int32_t t = 0; t < count; t += kernel.width) kernel.tile(xd + t, h.wide, result + t);
  }
  for (int32_t j = 0; j < count; ++j) x[start + j] = static_cast<int16_t>(result[j]);  // the low 16 bits
}

std::atomic<bool> helperRefused{false};

// The second core: one helper thread, started by the first long pass and kept until the
// program ends, so that a run allocates nothing.
class SecondCore {
 public:
  // False when the helper thread cannot be had (the system refuses a thread): the caller then
  // does the whole job itself.
  template <typename Job>
  bool Start(Job& job) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() || helperRefused.load(std::memory_order_relaxed)) {
      try {
        if (helperRefused.load(std::memory_order_relaxed))
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        thread_ = std::thread([this] { Loop(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    job_ = [](void* j) { (*static_cast<Job*>(j))(); };
    argument_ = &job;
    pending_ = true;
    done_ = false;
    wake_.notify_one();
    return true;
  }

  // Returns once the job is no longer in the helper's hands: at once when the helper has not yet
  // taken it up (a busy system may not have woken it; the job is then withdrawn), otherwise when
  // it is done.
  void Finish() {
    std::unique_lock lock(mutex_);
    if (pending_) {
      pending_ = false;
      done_ = true;
      return;
    }
    finished_.wait(lock, [this] { return done_; });
  }

  ~SecondCore() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stop_; });
      if (stop_) return;
      pending_ = false;
      lock.unlock();
      job_(argument_);
      lock.lock();
      done_ = true;
      finished_.notify_one();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::thread thread_;
  void (*job_)(void*) = nullptr;
  void* argument_ = nullptr;
  bool pending_ = false;
  bool done_ = true;
  bool stop_ = false;
};

// Below this many outputs waking the other core costs more than it saves.
constexpr int32_t kSplitThreshold = 40000;

bool TwoCores() {
  static const bool two = std::thread::hardware_concurrency() >= 2;
  return two;
}

SecondCore& Helper() {
  static SecondCore core;
  return core;
}

// A pass shared by both cores, block by block, each core taking the next block not yet taken,
// so that a core that the system keeps busy elsewhere only does less of the work. Block b reads
// the first 200 inputs of block b + 1, which the other core may already have overwritten, from
// `heads`, copied before any output was written.
constexpr int32_t kMaxBlocks = (kBufferSize + kBlock - 1) / kBlock;

struct SharedPass {
  SoundBuffer& x;
  int32_t W;
  const Kernel& kernel;
  Taps h;
  int32_t blocks;
  int16_t (*heads)[kReach];
  std::atomic<int32_t> next{0};

  void Work() {
    for (int32_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
      const int32_t start = kFilterFirstPosition + b * kBlock;
      const int32_t count = std::min(kBlock, W - start + 1);
      // Beyond the last block lie positions after W, which no output overwrites.
      const Inputs in{x.data(), b + 1 < blocks ? start + count : kBufferSize, heads[b + 1]};
      FilterBlock(x, start, count, in, kernel, h);
    }
  }
};

// One shared pass at a time: the heads and the helper serve whichever pass holds this.
std::mutex sharedPassMutex;
int16_t sharedHeads[kMaxBlocks + 1][kReach];

}  // namespace

const char* FilterPassKernelName() { return ActiveKernel().name; }

bool UseFilterPassKernel(const char* name) {
  for (const Kernel* kernel : {&kAvx512Single, &kAvx512, &kAvx2Single, &kAvx2, &kGeneric}) {
    if (std::strcmp(kernel->name, name) == 0 && Supported(*kernel)) {
      activeKernel.store(kernel, std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

void RefuseFilterPassHelper(bool refused) { helperRefused.store(refused, std::memory_order_relaxed); }

void FilterPassFast(SoundBuffer& x, int32_t W, const FilterTapTable& h) {
  if (W < kFilterFirstPosition) return;
  if (W > kBufferSize - kTapCount) throw std::out_of_range("filter pass would read past the sound buffer");
  if (!FastPathHolds(h)) {
    FilterPassReference(x, W, h);
    return;
  }
  double hd[kTapCount];
  for (int32_t k = 0; k < kTapCount; ++k) hd[k] = static_cast<double>(h[k]);
  uint32_t checkBelow[kTapCount];
  const Kernel* kernel = &ActiveKernel();
  const int32_t prefix = WidePrefix(h, checkBelow);
  if (kernel->single != nullptr && prefix > kMaxWidePrefix) kernel = kernel->wide;
  float anyTermBelow = 0.0f;
  for (int32_t k = prefix; k < kTapCount; ++k) {
    anyTermBelow = std::max(anyTermBelow, std::bit_cast<float>(checkBelow[k]));
  }
  const Taps taps{h.data(), hd, checkBelow, prefix, anyTermBelow};

  const int32_t outputs = W - kFilterFirstPosition + 1;
  if (outputs < kSplitThreshold || !TwoCores()) {
    // One core, block after block upwards: a block's reads beyond its end are not yet overwritten.
    const Inputs whole{x.data(), kBufferSize, nullptr};
    for (int32_t start = kFilterFirstPosition; start <= W; start += kBlock) {
      FilterBlock(x, start, std::min(kBlock, W - start + 1), whole, *kernel, taps);
    }
    return;
  }
  std::lock_guard lock(sharedPassMutex);
  const int32_t blocks = (outputs + kBlock - 1) / kBlock;
  for (int32_t b = 1; b < blocks; ++b) {
    std::memcpy(sharedHeads[b], x.data() + kFilterFirstPosition + b * kBlock, sizeof sharedHeads[b]);
  }
  SharedPass pass{x, W, *kernel, taps, blocks, sharedHeads};
  auto work = [&pass] { pass.Work(); };
  SecondCore& helper = Helper();
  // Without the helper this core takes every block, in order: the same outputs.
  const bool helped = helper.Start(work);
  pass.Work();
  if (helped) helper.Finish();
}

}  // namespace pelqor
