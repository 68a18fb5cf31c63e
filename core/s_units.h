// S-units as hams read them (IARU Region 1, HF): S9 is -73 dBm at the receiver's input, one
// S-unit 6 dB, readings above S9 in dB over it. Header-only, standard C++: the copy test's
// results, which have nothing below them, say their thresholds in S-units too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace pelqor {

constexpr double kS9Dbm = -73.0, kDbPerSUnit = 6.0;

// The level in S-units, as a number: 9 at -73 dBm, 10 at -67 dBm (S9+6), 1 at -121 dBm.
inline double SUnitsOfDbm(double dbm) { return 9.0 + (dbm - kS9Dbm) / kDbPerSUnit; }
inline double DbmOfSUnits(double sUnits) { return kS9Dbm + (sUnits - 9.0) * kDbPerSUnit; }

// "S4.1", "S9" (from S8.95 to S9+0.49), "S9+12" (dB above S9, whole dB), "S0-3" (dB below S0);
// "-" for no level.
inline std::string ShowSUnits(double dbm) {
  if (!std::isfinite(dbm)) return "-";
  char text[32];
  const double s = SUnitsOfDbm(dbm);
  if (std::round(s * 10.0) >= 90.0) {
    const double over = std::max(0.0, dbm - kS9Dbm);
    if (over < 0.5) return "S9";
    std::snprintf(text, sizeof text, "S9+%.0f", over);
  } else if (s >= 0.0) {
    std::snprintf(text, sizeof text, "S%.1f", s);
  } else {
    std::snprintf(text, sizeof text, "S0-%.0f", DbmOfSUnits(0.0) - dbm);
  }
  return text;
}

}  // namespace pelqor
