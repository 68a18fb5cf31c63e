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
//
// The tiles, one file for each instruction set, are declared in filter_pass_kernels.h; this file
// chooses among them by what the processor has (Supported, KernelChoice) and drives them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "core/spare_cores.h"
#include "synth/filter_pass.h"
#include "synth/filter_pass_kernels.h"
#include "synth/kernel_choice.h"

namespace pelqor {

namespace {

using filter_tiles::Taps;

constexpr int32_t kReach = kTapCount - 1;  // an output reads 200 positions beyond itself
constexpr int32_t kBlock = 3072;           // outputs per converted block (12 KB of singles, 24 KB of doubles)
constexpr int32_t kMaxTile = 128;          // outputs per tile of the widest kernel
// A block's reads then reach into the next block only, never further.
static_assert(kBlock >= kReach && kBlock % kMaxTile == 0);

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

using TileFunction = void (*)(const double* xd, const double* h, int32_t* out);
using SingleTileFunction = bool (*)(const float* xf, const Taps& h, int32_t* out);

// What the processor must have for a kernel's file (each compiled for its set, see CMakeLists.txt).
enum class InstructionSet { Avx512, Avx2, Any };

struct Kernel {
  TileFunction tile;           // double sums, or nullptr for a single-precision kernel
  SingleTileFunction single;   // single sums with the quick check, or nullptr
  SingleTileFunction checked;  // single sums checked term by term, for tiles the quick check rejects
  const Kernel* wide;          // the double kernel, for taps that need too many first terms in double
  int32_t width;
  const char* name;
  InstructionSet needs;
};

constexpr Kernel kAvx512{filter_tiles::TileAvx512, nullptr, nullptr, nullptr, 96, "avx512", InstructionSet::Avx512};
constexpr Kernel kAvx512Single{
    nullptr,         filter_tiles::TileAvx512Single, filter_tiles::TileAvx512SingleChecked, &kAvx512, 128,
    "avx512_single", InstructionSet::Avx512};
constexpr Kernel kAvx2{filter_tiles::TileAvx2, nullptr, nullptr, nullptr, 32, "avx2", InstructionSet::Avx2};
constexpr Kernel kAvx2Single{
    nullptr,       filter_tiles::TileAvx2Single, filter_tiles::TileAvx2SingleChecked, &kAvx2, 48,
    "avx2_single", InstructionSet::Avx2};
constexpr Kernel kGeneric{filter_tiles::TileGeneric, nullptr, nullptr, nullptr, 8, "generic", InstructionSet::Any};

// Every kernel, fastest first.
constexpr const Kernel* kKernels[] = {&kAvx512Single, &kAvx512, &kAvx2Single, &kAvx2, &kGeneric};

bool Supported(const Kernel& kernel) {
  __builtin_cpu_init();
  switch (kernel.needs) {
    case InstructionSet::Avx512:
      // Both AVX-512 kernels share one file, built for the foundation and the doubleword and
      // quadword instructions (which the single one's smallest-magnitude check uses).
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    case InstructionSet::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case InstructionSet::Any:
      return true;
  }
  return false;
}

KernelChoice<Kernel>& Kernels() {
  static KernelChoice<Kernel> choice(kKernels, Supported);
  return choice;
}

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

// Below this many outputs waking the other core costs more than it saves.
constexpr int32_t kSplitThreshold = 40000;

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

// One shared pass at a time: the heads serve whichever pass holds this.
std::mutex sharedPassMutex;
int16_t sharedHeads[kMaxBlocks + 1][kReach];

}  // namespace

const char* FilterPassKernelName() { return Kernels().Active().name; }

bool UseFilterPassKernel(const char* name) { return Kernels().Use(name); }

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
  const Kernel* kernel = &Kernels().Active();
  const int32_t prefix = WidePrefix(h, checkBelow);
  if (kernel->single != nullptr && prefix > kMaxWidePrefix) kernel = kernel->wide;
  float anyTermBelow = 0.0f;
  for (int32_t k = prefix; k < kTapCount; ++k) {
    anyTermBelow = std::max(anyTermBelow, std::bit_cast<float>(checkBelow[k]));
  }
  const Taps taps{h.data(), hd, checkBelow, prefix, anyTermBelow};

  const int32_t outputs = W - kFilterFirstPosition + 1;
  if (outputs < kSplitThreshold || !HasSecondCore()) {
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
  // Whichever core comes first takes the next block; without the helper and the spare cores (or
  // before they wake) this core takes them all, in order: the same outputs.
  BesideWork helper(work);
  SharedWork spares(work);
  pass.Work();
  spares.Join();
  helper.Join();
}

}  // namespace pelqor
