#include "filter/filter_design.h"

#include <array>
#include <cmath>
#include <mutex>

#include "core/constants.h"
#include "core/extended_math.h"
#include "core/rounding.h"

namespace pelqor {

namespace {
constexpr long double kBandwidthScale = 10.95L;
constexpr int32_t kLargestCachedPeriod = 71;  // the bandwidth slider's longest cut-off period

// The taper and the sines of the cut-off periods the sliders reach, each computed once: the
// extended sine and cosine cost about a microsecond, and a slider redesigns the filter on every step.
long double Taper(int32_t i) {
  static const std::array<long double, 101> taper = [] {
    std::array<long double, 101> t{};
    for (int32_t k = 1; k <= 100; ++k) t[k] = ExtendedCos(static_cast<long double>(k) * kTwoPi / 1300.0L);
    return t;
  }();
  return taper[i];
}

const std::array<long double, 101>* CachedSines(int32_t P) {
  if (P < 1 || P > kLargestCachedPeriod) return nullptr;
  static std::array<std::once_flag, kLargestCachedPeriod + 1> once;
  static std::array<std::array<long double, 101>, kLargestCachedPeriod + 1> sines;
  std::call_once(once[P], [P] {
    for (int32_t k = 1; k <= 100; ++k) sines[P][k] = ExtendedSin(static_cast<long double>(k) * kTwoPi / P);
  });
  return &sines[P];
}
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
  const std::array<long double, 101>* sines = CachedSines(P);
  for (int32_t i = 1; i <= 100; ++i) {
    const long double taper = Taper(i);
    const long double phi = static_cast<long double>(i) * kTwoPi / P;
    long double v = (sines != nullptr ? (*sines)[i] : ExtendedSin(phi)) * taper;
    v = v / phi;
    v = v * G;
    v = v / P;
    const float tap = static_cast<float>(v);
    taps[kCentreTap + i] = tap;
    taps[kCentreTap - i] = tap;
  }
}

}  // namespace pelqor
