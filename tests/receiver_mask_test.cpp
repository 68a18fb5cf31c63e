// The receiver filter's spectral mask at a table of slider positions. The response is a direct
// transform of the designed taps, summed here tap by tap; the mask comes from what the filter is
// said to be: a low-pass whose cut-off is 44,100 / P Hz (the -6 dB point of a tapered sinc), with a
// pass band at G / 40 (the taps' sum G / 2 through the filter pass's division by 20).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <ostream>

#include "filter/filter_design.h"

namespace pelqor {
namespace {

struct Setting {
  int32_t bandwidth, afGain;  // slider positions
  int32_t P, G;               // the cut-off period and gain factor they stand for (stored)
};

void PrintTo(const Setting& s, std::ostream* out) {
  *out << "bandwidth " << s.bandwidth << ", AF gain " << s.afGain << " (P " << s.P << ", G " << s.G << ")";
}

// |H(f)| of the filter pass, f in Hz.
double Response(const FilterTapTable& taps, double hz) {
  std::complex<double> h = 0;
  for (int k = 0; k < kTapCount; ++k)
    h += static_cast<double>(taps[k]) / 20 * std::exp(std::complex<double>(0, -2 * std::numbers::pi * hz * k / 44100));
  return std::abs(h);
}

class ReceiverMask : public testing::TestWithParam<Setting> {};

TEST_P(ReceiverMask, PassesBelowTheCutOffAndStopsAboveIt) {
  const Setting s = GetParam();
  const FilterParameters p = MapFilterControls(s.bandwidth, s.afGain);
  ASSERT_EQ(p.CutoffPeriod, s.P);
  ASSERT_EQ(p.GainFactor, s.G);
  FilterTapTable taps{};
  MakeFilter(taps, s.P, s.G);
  const double cutoff = 44100.0 / s.P, passGain = s.G / 40.0;
  const auto db = [&](double hz) { return 20 * std::log10(Response(taps, hz) / passGain); };
  // 201 taps resolve about 44,100 / 201 = 219 Hz: the transition takes 250 Hz either side.
  constexpr double kTransition = 250;
  double passLow = 0, passHigh = -100, stopHigh = -300;
  for (double hz = 0; hz <= 22050; hz += 5) {
    const double level = db(hz);
    if (hz <= cutoff - kTransition) {
      passLow = std::min(passLow, level);
      passHigh = std::max(passHigh, level);
    }
    if (hz >= cutoff + kTransition) stopHigh = std::max(stopHigh, level);
  }
  EXPECT_GT(passLow, -1.0) << "pass band, cut-off " << cutoff << " Hz";
  EXPECT_LT(passHigh, 1.0) << "pass band, cut-off " << cutoff << " Hz";
  EXPECT_LT(stopHigh, -20.0) << "stop band, cut-off " << cutoff << " Hz";
  EXPECT_NEAR(db(cutoff), -6.02, 0.5) << "at the cut-off " << cutoff << " Hz";
}

// Bandwidth 5 is 621 Hz, 70 is 2,205 Hz and 120 is 8,820 Hz; AF gain 0 is the loudest.
INSTANTIATE_TEST_SUITE_P(Sliders, ReceiverMask,
                         testing::Values(Setting{5, 0, 71, 169}, Setting{10, 40, 61, 1}, Setting{20, 10, 48, 97},
                                         Setting{30, 20, 40, 45}, Setting{50, 30, 29, 13}, Setting{70, 10, 20, 97},
                                         Setting{90, 0, 13, 169}, Setting{110, 40, 8, 1}, Setting{120, 10, 5, 97}));

}  // namespace
}  // namespace pelqor
