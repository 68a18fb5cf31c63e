// Draws the CW filter's response as an SVG on standard output: magnitude in dB against Hz, and the
// impulse response, for both shapes at one width and centre (by default 250 Hz at 700 Hz).
//   ./build/bench/cw_filter_plot [width centre] > docs/cw_filter.svg
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/cw_filter.h"

namespace {

// SVG units, with y growing downwards. kWidth by kPanel is the size of each of the two plots;
// kLeft leaves room for the dB labels, which end 4 units before the frame.
constexpr double kWidth = 760, kPanel = 230, kLeft = 60, kTop = 30, kGap = 60;

struct Trace {
  pelqor::CwFilterShape shape;
  const char* name;
  const char* colour;
};

// Joins xs[i] and ys[i] as points in order, so ys must be at least as long as xs.
std::string Polyline(const std::vector<double>& xs, const std::vector<double>& ys, const char* colour) {
  std::string points;
  char buffer[64];
  for (size_t i = 0; i < xs.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%.1f,%.1f ", xs[i], ys[i]);
    points += buffer;
  }
  return "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\" points=\"" + points +
         "\"/>\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Both numbers or neither: a width given alone is ignored and both defaults hold.
  const double width = argc > 2 ? std::atof(argv[1]) : 250, centre = argc > 2 ? std::atof(argv[2]) : 700;
  // The axis runs 2.5 widths past the centre but never ends below 2000 Hz: 250 at 700 gives 1325,
  // so 2000; 1000 at 700 gives 3200.
  const double topHz = std::max(2000.0, centre + 2.5 * width), lowestDb = -100;
  // At 44100 samples a second. The time scale below assumes the same 60 ms, so the two must change
  // together.
  const int32_t samples = 2646;  // 60 ms
  const Trace traces[] = {{pelqor::CwFilterShape::Sharp, "sharp", "#1f5fbf"},
                          {pelqor::CwFilterShape::Soft, "soft", "#c8501e"}};
  std::printf(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" font-family=\"sans-serif\" "
      "font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
      kLeft + kWidth + 40, kTop + 2 * kPanel + kGap + 40);
  const double magnitudeTop = kTop, impulseTop = kTop + kPanel + kGap;
  for (const double top : {magnitudeTop, impulseTop}) {
    std::printf("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#888\"/>\n", kLeft,
                top, kWidth, kPanel);
  }
  // Grid and scales.
  for (double db = 0; db >= lowestDb; db -= 20) {
    // Both values are zero or negative, so the quotient runs from 0 at the top to 1 at the bottom:
    // -20 dB lands at 30 + 230 * 0.2 = 76.
    const double y = magnitudeTop + kPanel * db / lowestDb;
    std::printf(
        "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
        "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%.0f dB</text>\n",
        kLeft, kLeft + kWidth, y, y, kLeft - 4, y + 4, db);
  }
  for (double hz = 0; hz <= topHz; hz += 500) {
    const double x = kLeft + kWidth * hz / topHz;
    std::printf(
        "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"#ddd\"/>"
        "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%.0f Hz</text>\n",
        x, x, magnitudeTop, magnitudeTop + kPanel, x, magnitudeTop + kPanel + 16, hz);
  }
  for (int32_t ms = 0; ms <= 60; ms += 10) {
    const double x = kLeft + kWidth * ms / 60.0;
    std::printf("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%d ms</text>\n", x, impulseTop + kPanel + 16, ms);
  }
  std::printf("<text x=\"%.0f\" y=\"%.0f\">Magnitude, %.0f Hz wide at %.0f Hz (AF gain 1)</text>\n", kLeft,
              magnitudeTop - 8, width, centre);
  std::printf("<text x=\"%.0f\" y=\"%.0f\">Impulse response, each to its own peak</text>\n", kLeft, impulseTop - 8);

  for (size_t t = 0; t < 2; ++t) {
    const pelqor::CwFilter filter = pelqor::DesignCwFilter(traces[t].shape, centre, width, 1.0);
    std::vector<double> hz, xs, ys;
    // 1521 points over 760 units put one every half unit, both ends included.
    for (int32_t i = 0; i <= 1520; ++i) hz.push_back(topHz * i / 1520.0);
    const std::vector<double> db = pelqor::CwFilterMagnitudeDb(filter, hz);
    for (size_t i = 0; i < hz.size(); ++i) {
      xs.push_back(kLeft + kWidth * hz[i] / topHz);
      // Clamping keeps the curve inside its frame: -130 dB is drawn on the bottom edge, and a gain
      // above 0 dB on the top one.
      ys.push_back(magnitudeTop + kPanel * std::clamp(db[i], lowestDb, 0.0) / lowestDb);
    }
    std::fputs(Polyline(xs, ys, traces[t].colour).c_str(), stdout);
    const std::vector<double> h = pelqor::CwFilterImpulseResponse(filter, samples);
    double peak = 0;
    // The largest swing either way, as the response goes negative too.
    for (const double v : h) peak = std::max(peak, std::fabs(v));
    xs.clear();
    ys.clear();
    for (int32_t n = 0; n < samples; ++n) {
      xs.push_back(kLeft + kWidth * n / samples);
      // Zero lies mid-panel at 435, and the 4 units of margin hold a full swing between 324 and
      // 546 in a frame from 320 to 550.
      ys.push_back(impulseTop + kPanel / 2 - (kPanel / 2 - 4) * h[n] / peak);
    }
    std::fputs(Polyline(xs, ys, traces[t].colour).c_str(), stdout);
    std::printf("<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\">%s</text>\n", kLeft + kWidth - 60, magnitudeTop + 20 + 16 * t,
                traces[t].colour, traces[t].name);
  }
  std::printf("</svg>\n");
  return 0;
}
