// The filter pass's portable tile, for any x86-64 (and any other processor): the double tiles'
// arithmetic in scalar doubles, a separate multiply and add (the product is exact). See
// filter_pass_fast.cpp for why the sums are exact.
#include <bit>
#include <cmath>

#include "synth/filter_pass_kernels.h"

namespace pelqor::filter_tiles {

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

}  // namespace pelqor::filter_tiles
