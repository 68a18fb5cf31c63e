#include "filter/filter_design.h"

#include <cmath>

#include "core/constants.h"
#include "core/extended_math.h"
#include "core/rounding.h"

namespace pelqor {

namespace {
constexpr long double kBandwidthScale = 10.95L;
}  // namespace

FilterParameters MapFilterControls(int32_t bandwidthPosition, int32_t afGainPosition) {
  FilterParameters result{};
  result.CutoffPeriod = Low32(
      Round(125.0L - sqrtl(sqrtl(static_cast<long double>(bandwidthPosition)) * kBandwidthScale) * kBandwidthScale));
  const int32_t fromTop = 41 - afGainPosition;
  result.GainFactor = Low32(Round(static_cast<long double>(fromTop * fromTop) / 10.0L + 1.0L));
  return result;
}

void MakeFilter(FilterTapTable& taps, int32_t P, int32_t G) {
  taps[kCentreTap] = static_cast<float>(static_cast<long double>(G) / P);
  for (int32_t i = 1; i <= 100; ++i) {
    const long double taper = ExtendedCos(static_cast<long double>(i) * kTwoPi / 1300.0L);
    const long double phi = static_cast<long double>(i) * kTwoPi / P;
    long double v = ExtendedSin(phi) * taper;
    v = v / phi;
    v = v * G;
    v = v / P;
    const float tap = static_cast<float>(v);
    taps[kCentreTap + i] = tap;
    taps[kCentreTap - i] = tap;
  }
}

}  // namespace pelqor
