/*
 * Checks the receiver filter from the bottom up: the Fourier transform, the slider mapping, the
 * tap design and the two curves drawn from them. An FftUnit needs InitTwiddles for its size before
 * FFT, which then works in place on separate real and imaginary arrays and does not scale, so 512
 * ones sum to 512 in bin 0. ComputeFilterView joins the later stages: it takes two slider
 * positions, fills the caller's tap table and returns the curves. Results fixed by
 * single-precision arithmetic are compared exactly, the others within a tolerance.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <vector>

#include "filter/fft_unit.h"
#include "filter/filter_design.h"
#include "filter/filter_view.h"

namespace pelqor {
namespace {

// Entry k stands for the angle -2*pi*k/512, so entry 128 is a quarter turn back with sine -1.
// Sizes 8192 and 500 are refused, the latter being no power of two.
TEST(Twiddles, HoldTheSingleRoundedAngleStep) {
  FftUnit fft;
  fft.InitTwiddles(512);
  EXPECT_EQ(fft.FftSize, 512);
  EXPECT_EQ(fft.TwiddleCos[0], 1.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(fft.TwiddleSin[0]), 0x80000000u);  // negative zero
  EXPECT_EQ(fft.TwiddleSin[128], -1.0f);
  EXPECT_EQ(fft.TwiddleCos[128], -4.371139e-8f);  // the step was rounded before the product
  EXPECT_THROW(fft.InitTwiddles(8192), std::invalid_argument);
  EXPECT_THROW(fft.InitTwiddles(500), std::invalid_argument);
}

TEST(Fft, TwoPointsAreSumAndDifference) {
  FftUnit fft;
  fft.InitTwiddles(2);
  float re[2] = {0.1f, 0.3f};
  float im[2] = {1.0f, -2.0f};
  fft.FFT(re, im);
  EXPECT_EQ(re[0], 0.1f + 0.3f);
  EXPECT_EQ(re[1], 0.1f - 0.3f);
  EXPECT_EQ(im[0], -1.0f);
  EXPECT_EQ(im[1], 3.0f);
}

TEST(Fft, ImpulseAndConstant) {
  FftUnit fft;
  fft.InitTwiddles(512);
  std::vector<float> re(512, 0.0f), im(512, 0.0f);
  re[0] = 1.0f;
  fft.FFT(re.data(), im.data());
  for (int k = 0; k < 512; ++k) {
    ASSERT_EQ(re[k], 1.0f);
    ASSERT_EQ(im[k], 0.0f);
  }
  std::fill(re.begin(), re.end(), 1.0f);
  std::fill(im.begin(), im.end(), 0.0f);
  fft.FFT(re.data(), im.data());
  EXPECT_EQ(re[0], 512.0f);
  for (int k = 1; k < 512; ++k) ASSERT_NEAR(std::abs(std::complex<float>(re[k], im[k])), 0.0f, 1e-4f) << k;
}

// The input is exp(+2*pi*i*n/64), which a negative-exponent kernel gathers into bin 1 with the
// height 64. A kernel of the other sign would put it in bin 63.
TEST(Fft, KernelIsNegativeExponentAndRealInputsGiveConjugatePairs) {
  FftUnit fft;
  fft.InitTwiddles(64);
  std::vector<float> re(64), im(64);
  for (int n = 0; n < 64; ++n) {
    re[n] = static_cast<float>(std::cos(2 * M_PI * n / 64));
    im[n] = static_cast<float>(std::sin(2 * M_PI * n / 64));
  }
  fft.FFT(re.data(), im.data());
  EXPECT_NEAR(re[1], 64.0f, 1e-4f);
  for (int k = 0; k < 64; ++k) {
    if (k != 1) {
      ASSERT_NEAR(std::abs(std::complex<float>(re[k], im[k])), 0.0f, 1e-4f) << k;
    }
  }

  for (int n = 0; n < 64; ++n) {
    re[n] = static_cast<float>(n % 7) - 2.5f;
    im[n] = 0.0f;
  }
  fft.FFT(re.data(), im.data());
  // Bin 0 is left out because its partner would be index 64, past the end. Bin 32 is its own
  // partner, so its imaginary part must be about zero.
  for (int k = 1; k < 64; ++k) {
    EXPECT_NEAR(re[64 - k], re[k], 1e-4f);
    EXPECT_NEAR(im[64 - k], -im[k], 1e-4f);
  }
}

TEST(Fft, MatchesADirectTransform) {
  FftUnit fft;
  fft.InitTwiddles(512);
  std::vector<float> re(512), im(512, 0.0f);
  for (int n = 0; n < 512; ++n) re[n] = n < 201 ? static_cast<float>(std::sin(n * 0.37) * 3) : 0.0f;
  // FFT overwrites its arrays, so the direct sum needs this copy of the input.
  const std::vector<float> input = re;
  fft.FFT(re.data(), im.data());
  // A step of 37 samples 14 bins, 0 to 481, and keeps the direct sum of 512 terms a bin cheap.
  for (int k = 0; k < 512; k += 37) {
    std::complex<double> sum = 0;
    for (int n = 0; n < 512; ++n) sum += static_cast<double>(input[n]) * std::polar(1.0, -2 * M_PI * k * n / 512);
    EXPECT_NEAR(re[k], sum.real(), 1e-3);
    EXPECT_NEAR(im[k], sum.imag(), 1e-3);
  }
}

// Each table moves one slider and holds the other, at gain 10 or bandwidth 70. Both outputs fall
// as their slider rises, and the gain factor is 1 at both 39 and 40.
TEST(FilterMapping, BandwidthAndGainPositions) {
  const std::pair<int, int> bandwidth[] = {{5, 71}, {20, 48}, {50, 29}, {70, 20}, {100, 10}, {120, 5}};
  for (const auto& [position, period] : bandwidth) EXPECT_EQ(MapFilterControls(position, 10).CutoffPeriod, period);
  const std::pair<int, int> gain[] = {{0, 169}, {6, 124}, {10, 97}, {16, 64}, {26, 24}, {36, 4}, {39, 1}, {40, 1}};
  for (const auto& [position, factor] : gain) EXPECT_EQ(MapFilterControls(70, position).GainFactor, factor) << position;
  // The period never rises as the slider moves right.
  for (int p = kBandwidthMin; p < kBandwidthMax; ++p)
    EXPECT_GE(MapFilterControls(p, 10).CutoffPeriod, MapFilterControls(p + 1, 10).CutoffPeriod);
}

// With period 20 and gain 97 the centre tap is 97 / 20 = 4.85, and the sine crosses zero every
// half period, at 10, 20 and so on from the centre.
TEST(FilterDesign, DefaultTapsAreSymmetricWithTheirCentreAtGOverP) {
  FilterTapTable taps{};
  MakeFilter(taps, 20, 97);
  EXPECT_EQ(taps[100], 4.85f);
  for (int i = 1; i <= 100; ++i)
    ASSERT_EQ(std::bit_cast<uint32_t>(taps[100 - i]), std::bit_cast<uint32_t>(taps[100 + i])) << i;
  for (int i = 201; i < 256; ++i) ASSERT_EQ(taps[i], 0.0f);
  for (int i = 10; i <= 100; i += 10) {
    EXPECT_NE(taps[100 + i], 0.0f) << i;  // the sine's zeros are not special-cased
    EXPECT_LT(std::abs(taps[100 + i]), 1e-6f) << i;
  }
  float sum = 0;
  for (int i = 0; i < 201; ++i) sum += taps[i];
  EXPECT_NEAR(sum, 47.6f, 0.1f);
}

TEST(FilterView, DefaultCurves) {
  FilterTapTable taps{};
  FilterViewWork work;
  const FilterCurves curves = ComputeFilterView(70, 10, taps, work);
  EXPECT_EQ(taps[100], 4.85f);
  for (const CurvePoints* points : {&curves.magnitude, &curves.impulse}) {
    EXPECT_EQ((*points)[0].x, 5);
    EXPECT_EQ((*points)[186].x, 377);
    for (int k = 187; k <= 200; ++k) ASSERT_EQ((*points)[k], (CurvePoint{191, 60})) << k;
  }
  for (int k = 0; k <= 24; ++k) {
    EXPECT_GE(curves.magnitude[k].y, 14) << k;
    EXPECT_LE(curves.magnitude[k].y, 15) << k;
  }
  EXPECT_GT(curves.magnitude[60].y, 63);  // the stop band lies below the picture
  // Point 50 sits at x = 5 + 2 * 50 = 105 and shows tap 100. Its height fits 51 - 20 * 4.85 = -46,
  // with 51 as the baseline.
  EXPECT_EQ(curves.impulse[50], (CurvePoint{105, -46}));
  EXPECT_EQ(curves.impulse[150].y, 51);  // beyond the taps: the baseline
  EXPECT_EQ(curves.impulse[55].y, 51);   // tap 110: about zero
}

TEST(FilterView, ARedrawWithUnchangedSlidersDesignsAndDrawsTheSame) {
  FilterTapTable taps{}, again{};
  FilterViewWork work;
  const FilterCurves first = ComputeFilterView(33, 27, taps, work);
  // The work area is shared with the first call while the tap table is fresh, so anything left
  // over in the work area that changed the result would show here.
  const FilterCurves second = ComputeFilterView(33, 27, again, work);
  EXPECT_EQ(taps, again);
  EXPECT_EQ(first.magnitude, second.magnitude);
  EXPECT_EQ(first.impulse, second.impulse);
}

TEST(FilterView, EverySliderSettingStaysInItsDocumentedRange) {
  FilterTapTable taps{};
  FilterViewWork work;
  for (int bandwidth = kBandwidthMin; bandwidth <= kBandwidthMax; bandwidth += 5) {
    for (int gain = kAfGainMin; gain <= kAfGainMax; gain += 8) {
      const FilterCurves curves = ComputeFilterView(bandwidth, gain, taps, work);
      for (const CurvePoint& p : curves.magnitude) {
        ASSERT_GE(p.y, 8);
        ASSERT_LE(p.y, 230);
      }
      for (const CurvePoint& p : curves.impulse) {
        // The lower bound fits the tallest centre tap, gain 169 over period 5: 51 - 20 * 169 / 5 =
        // -625.
        ASSERT_GE(p.y, -625);
        ASSERT_LE(p.y, 179);
      }
    }
  }
}

}  // namespace
}  // namespace pelqor
