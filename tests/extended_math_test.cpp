// The engine's extended sine, cosine and exponential give the same bits on every platform: glibc's
// where glibc is correctly rounded, where the Windows C library (mingw-w64) is not; and what the
// engine makes of them (taps, twiddles, tone amplitudes) keeps the bits it had with glibc.
#include "core/extended_math.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <utility>

#include "filter/fft_unit.h"
#include "filter/filter_design.h"
#include "synth/engine.h"

namespace pelqor {
namespace {

// The ten bytes of the 80-bit format: an equal value with another pattern would not pass.
bool SameBits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

enum class Fn { Sin, Cos, Exp };
struct Case {
  Fn fn;
  long double argument;
  long double glibc;  // glibc 2.36's result, which is also the correctly rounded one
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << (c.fn == Fn::Sin ? "sin" : c.fn == Fn::Cos ? "cos" : "exp") << "(" << std::hexfloat << c.argument << ")";
}

long double Evaluate(Fn fn, long double x) {
  switch (fn) {
    case Fn::Sin:
      return ExtendedSin(x);
    case Fn::Cos:
      return ExtendedCos(x);
    case Fn::Exp:
      return ExtendedExp(x);
  }
  return 0;
}

class ExtendedFunctionTable : public testing::TestWithParam<Case> {};

TEST_P(ExtendedFunctionTable, GivesGlibcsBits) {
  const Case c = GetParam();
  const long double result = Evaluate(c.fn, c.argument);
  EXPECT_TRUE(SameBits(result, c.glibc)) << static_cast<int>(c.fn) << "(" << std::hexfloat << c.argument
                                         << ") = " << result << ", not " << c.glibc;
}

// The mingw-w64 C library's results (under Wine) are in the comments: each differs in its last bits.
INSTANTIATE_TEST_SUITE_P(
    WhereTheWindowsLibraryDiffers, ExtendedFunctionTable,
    testing::Values(Case{Fn::Sin, 0xd.477d08e78c49cp-2L, -0xb.588713cbe9877ccp-6L},     // -0xb.588713cbe9877cdp-6
                    Case{Fn::Sin, 0xc.78816393ac537p-1L, -0xc.3cf17b22177a051p-8L},     // -0xc.3cf17b22177a04fp-8
                    Case{Fn::Sin, 0xc.742cfe184676p-2L, 0xe.67d9697732d0f4ap-9L},       // 0xe.67d9697732d0f48p-9
                    Case{Fn::Sin, 0x8.5580692439a08p+20L, -0xe.e975faa331dadfep-4L},    // -0xe.e975faa331c8826p-4
                    Case{Fn::Sin, 0xc.1e36eff18aep+18L, 0xb.535a56cdaf1b047p-4L},       // 0xb.535a56cdaf0e01ep-4
                    Case{Fn::Sin, 0xe.56c02d69ce258p+20L, 0x8.95d055063af1a2ep-4L},     // 0x8.95d055063aa812cp-4
                    Case{Fn::Cos, 0x9.c0fa35bf8b1cdp-1L, 0xa.7b5a1552e20e5f4p-6L},      // 0xa.7b5a1552e20e5f5p-6
                    Case{Fn::Cos, 0xc.a9a7b7d9e8f08p-1L, 0xf.fb3f9528a238cbbp-4L},      // 0xf.fb3f9528a238cbap-4
                    Case{Fn::Cos, 0xd.bea0052a89cafp-1L, 0xd.4d84140115eb984p-4L},      // 0xd.4d84140115eb983p-4
                    Case{Fn::Cos, 0xc.818b2b71b2acp+18L, -0xf.f8813b64a860212p-4L},     // -0xf.f8813b64a861476p-4
                    Case{Fn::Cos, 0x9.0c4419a1f233p+20L, -0xd.4cd36759835e92bp-5L},     // -0xd.4cd3675982fa826p-5
                    Case{Fn::Cos, 0xc.033e711ff39b8p+20L, -0x9.17f00efced0a7a1p-4L},    // -0x9.17f00efced46915p-4
                    Case{Fn::Exp, -0xc.6d114499dc6p-1L, 0x8.347aeb543c49eefp-12L},      // 0x8.347aeb543c49efp-12
                    Case{Fn::Exp, -0x8.d38ea79759b92p+2L, 0x8.5e1a518fd2421bdp-54L},    // 0x8.5e1a518fd2421bcp-54
                    Case{Fn::Exp, -0xc.6f8f1d86d04ccp+1L, 0x8.ae717bc06414747p-39L}));  // 0x8.ae717bc06414748p-39

// Values that land on a number a rounding step can tip: half a sine, a gain of exactly 10.
INSTANTIATE_TEST_SUITE_P(
    WhereTheEngineMeetsThem, ExtendedFunctionTable,
    testing::Values(Case{Fn::Sin, 0x8.60a91c16b9b2c23p-4L, 0x8p-4L},                    // nearest to pi/6
                    Case{Fn::Sin, 0xc.90fdaa22168c235p-2L, -0xe.ce675d1fc8f8cbbp-68L},  // nearest to pi
                    Case{Fn::Cos, 0xc.90fdaa22168c235p-2L, -1.0L},
                    Case{Fn::Sin, 0xe.35fa931ap+46L, 0xd.bb7c409b675ce4ap-4L},  // 1e15, a phase far out
                    Case{Fn::Cos, 0xd.59f8p+19L, -0xc.d8b30b4f0946c57p-4L},     // 7e6
                    Case{Fn::Sin, 0.0L, 0.0L}, Case{Fn::Cos, 0.0L, 1.0L}, Case{Fn::Exp, 0.0L, 1.0L},
                    Case{Fn::Exp, 0x9.35d8dddaaa8ac17p-2L, 10.0L},                      // ln 10: +20 dB
                    Case{Fn::Exp, 0xb.0d6aa3d3330ce82p-5L, 0xb.4ce07bf43707d21p-3L},    // +3 dB
                    Case{Fn::Exp, -0xc.9e4022c0bdd861cp-3L, 0xd.37eb3e71f80885p-6L}));  // -13.7 dB

// FNV-1a over bytes, so that thousands of values compare against one stored figure.
struct Digest {
  uint64_t value = 0xcbf29ce484222325ULL;
  void Add(const void* data, size_t size) {
    for (size_t i = 0; i < size; ++i) value = (value ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ULL;
  }
};

// Digests made with glibc's sinl, cosl and expl, before the engine had its own functions.
TEST(ExtendedMathInTheEngine, EveryFilterDesignKeepsItsTaps) {
  std::set<std::pair<int32_t, int32_t>> designs;
  for (int32_t b = kBandwidthMin; b <= kBandwidthMax; ++b)
    for (int32_t g = kAfGainMin; g <= kAfGainMax; ++g) {
      const FilterParameters p = MapFilterControls(b, g);
      designs.insert({p.CutoffPeriod, p.GainFactor});
    }
  Digest digest;
  for (const auto& [P, G] : designs) {
    FilterTapTable taps{};
    MakeFilter(taps, P, G);
    digest.Add(taps.data(), kTapCount * sizeof(float));
  }
  EXPECT_EQ(designs.size(), 2360u);
  EXPECT_EQ(digest.value, 11578809993674482340ULL);
}

TEST(ExtendedMathInTheEngine, EveryTwiddleTableKeepsItsValues) {
  Digest digest;
  auto unit = std::make_unique<FftUnit>();
  for (int32_t n = 1; n <= kLargestFftSize; n *= 2) {
    unit->InitTwiddles(n);
    digest.Add(unit->TwiddleCos.data(), n * sizeof(float));
    digest.Add(unit->TwiddleSin.data(), n * sizeof(float));
  }
  EXPECT_EQ(digest.value, 7242586835671179543ULL);
}

TEST(ExtendedMathInTheEngine, ToneAmplitudesKeepTheirValues) {
  Digest digest;
  for (const long double watts : {0.001L, 0.25L, 1.0L, 5.0L, 100.0L, 1500.0L, 1e6L}) {
    for (int32_t tenths = -1000; tenths <= 1000; ++tenths) {
      const int32_t amplitude = ToneAmplitude(watts, static_cast<float>(tenths) / 10.0f);
      digest.Add(&amplitude, sizeof amplitude);
    }
  }
  EXPECT_EQ(digest.value, 13092187620287736867ULL);
}

}  // namespace
}  // namespace pelqor
