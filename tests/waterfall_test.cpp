// The waterfall: its lines against a direct DFT, tones at their pitches and levels, the picture's
// geometry and marks, the palette read in grey, and the PNG's checksums.
#include "synth/waterfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "core/spare_cores.h"
#include "engine_fixture.h"
#include "synth/png_image.h"
#include "synth/run_waterfall.h"

namespace pelqor {
namespace {

struct Tone {
  double hz, amplitude;       // amplitude in sample units
  double from = 0, to = 1e9;  // s
};

// Tones (and uniform noise of +- `noise`) at 44,100 per second.
std::vector<int16_t> Tones(double seconds, std::span<const Tone> tones, int noise = 0, uint32_t seed = 1) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<int16_t> x(static_cast<size_t>(seconds * 44100));
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = i / 44100.0;
    double v = noise ? jitter(random) : 0;
    for (const Tone& tone : tones)
      if (t >= tone.from && t < tone.to) v += tone.amplitude * std::sin(2 * std::numbers::pi * tone.hz * t);
    x[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
  }
  return x;
}

// The power of bin k of the window from `start`, as the README defines it: the periodic Hann
// window's DFT, over a full-scale sine's, in long double.
long double DirectPower(std::span<const int16_t> x, int64_t start, int k) {
  const int n = 2048;
  long double re = 0, im = 0;
  for (int i = 0; i < n; ++i) {
    const int64_t at = start + i;
    const long double v = at < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(at)] : 0;
    const long double w = 0.5L - 0.5L * std::cos(2 * std::numbers::pi_v<long double> * i / n);
    const long double angle = -2 * std::numbers::pi_v<long double> * k * i / n;
    re += w * v * std::cos(angle);
    im += w * v * std::sin(angle);
  }
  const long double full = 32768.0L * n / 4;
  return (re * re + im * im) / (full * full);
}

TEST(Waterfall, LinesAreTheWindowedDftOfTheirSamples) {
  // Noise and a tone, an odd number of lines (the last window of a pair alone, past the end).
  const Tone tone[] = {{1000.0, 8000.0}};
  const std::vector<int16_t> x = Tones(0.5, tone, 3000, 7);
  const WaterfallSpectrum s = ComputeWaterfall(x);
  ASSERT_EQ(s.lines, 22);  // 22,050 samples, a line every 1,024
  ASSERT_EQ(s.bins, 140);  // 0 .. 3,000 Hz at 21.53 Hz
  for (int line : {0, 1, 10, 20, 21})
    for (int bin : {0, 1, 46, 47, 48, 99, 139}) {
      const double want = static_cast<double>(DirectPower(x, static_cast<int64_t>(line) * 1024, bin));
      EXPECT_NEAR(s.At(line, bin), want, want * 2e-4 + 1e-12) << "line " << line << " bin " << bin;
    }
}

TEST(Waterfall, LinesAreTheSameOnOneCoreAndOnMany) {
  // Long enough to be shared out: a minute of noise and tones.
  const Tone tones[] = {{733.0, 5000.0}, {1900.0, 700.0, 10.0, 50.0}};
  const std::vector<int16_t> x = Tones(60.0, tones, 2000, 3);
  SetSpareCoreCount(6);
  const WaterfallSpectrum many = ComputeWaterfall(x);
  RefuseSecondCore(true);
  SetSpareCoreCount(0);
  const WaterfallSpectrum one = ComputeWaterfall(x);
  RefuseSecondCore(false);
  SetSpareCoreCount(-1);
  ASSERT_EQ(many.lines, 2584);
  EXPECT_EQ(many.power, one.power);
  // And each is the DFT of its window, on a few lines across the blocks.
  for (int line : {0, 63, 64, 1291, 2583})
    EXPECT_NEAR(one.At(line, 34), static_cast<double>(DirectPower(x, static_cast<int64_t>(line) * 1024, 34)),
                1e-4 * one.At(line, 34) + 1e-12)
        << line;
}

TEST(Waterfall, TonesAreTheBrightestBinsAtTheirLevels) {
  // -6, -20 and -40 dBFS; the Hann window's scalloping loses at most 1.42 dB between bins.
  const Tone tones[] = {{523.1, 16384.0}, {1207.9, 3277.0}, {2301.4, 328.0}};
  const WaterfallSpectrum s = ComputeWaterfall(Tones(2.0, tones, 20));
  for (int line = 2; line < s.lines - 2; ++line) {
    // The bins brighter than both neighbours, the brightest first.
    std::vector<int> bins;
    for (int b = 1; b + 1 < s.bins; ++b)
      if (s.At(line, b) > s.At(line, b - 1) && s.At(line, b) > s.At(line, b + 1)) bins.push_back(b);
    ASSERT_GE(bins.size(), 3u);
    std::partial_sort(bins.begin(), bins.begin() + 3, bins.end(),
                      [&](int a, int b) { return s.At(line, a) > s.At(line, b); });
    // The three brightest peaks, each at the bin nearest to one of the tones or beside it.
    for (const Tone& tone : tones) {
      const double nearest = tone.hz / s.binHz;
      const bool found =
          std::any_of(bins.begin(), bins.begin() + 3, [&](int b) { return std::abs(b - nearest) < 1.0; });
      EXPECT_TRUE(found) << tone.hz << " Hz on line " << line;
    }
  }
  EXPECT_NEAR(WaterfallPeakDb(s, 523.1), -6.02, 1.5);
  EXPECT_NEAR(WaterfallPeakDb(s, 1207.9), -20.0, 1.5);
  EXPECT_NEAR(WaterfallPeakDb(s, 2301.4), -40.0, 1.5);
  // A full-scale sine on a bin's centre reads 0 dBFS.
  const Tone centred[] = {{50 * 44100.0 / 2048, 32767.0}};
  EXPECT_NEAR(WaterfallPeakDb(ComputeWaterfall(Tones(0.5, centred)), centred[0].hz), 0.0, 0.01);
}

// The mean level of a picture's column over the spectrum's rows from `fromRow` to `toRow`.
double ColumnMean(const WaterfallPicture& p, int x, int fromRow, int toRow) {
  double sum = 0;
  for (int y = fromRow; y < toRow; ++y) sum += p.At(x, kWaterfallLabelHeight + y);
  return sum / (toRow - fromRow);
}

// The `count` brightest columns over the whole spectrum, each at least `apart` columns from those
// before it, by pitch.
std::vector<int> BrightestColumns(const WaterfallPicture& p, size_t count, int apart) {
  const int plot = p.height - kWaterfallLabelHeight - kWaterfallScaleHeight;
  std::vector<std::pair<double, int>> columns;
  for (int x = 0; x < p.width; ++x) columns.push_back({ColumnMean(p, x, 0, plot), x});
  std::sort(columns.rbegin(), columns.rend());
  std::vector<int> chosen;
  for (const auto& [mean, x] : columns)
    if (chosen.size() < count &&
        std::all_of(chosen.begin(), chosen.end(), [&](int c) { return std::abs(c - x) >= apart; }))
      chosen.push_back(x);
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

TEST(Waterfall, PictureShowsTheNewestAtTheTopAndTheBandAcross) {
  // 1,500 Hz for the first 5 s, 600 Hz for the last 5 s.
  const Tone tones[] = {{1500.0, 2000.0, 0.0, 5.0}, {600.0, 2000.0, 5.0, 10.0}};
  const WaterfallSpectrum s = ComputeWaterfall(Tones(10.0, tones));
  const int width = 300, height = 222, plot = height - kWaterfallLabelHeight - kWaterfallScaleHeight;
  const WaterfallPicture p = DrawWaterfall(s, {}, width, height);
  ASSERT_EQ(p.pixels.size(), static_cast<size_t>(width * height));
  const int late = 600 * width / 3000, early = 1500 * width / 3000;
  EXPECT_EQ(late, WaterfallColumn(600.0, 3000.0, width));
  // Away from the change (and the windows across it), each tone in its own half.
  EXPECT_GT(ColumnMean(p, late, 5, plot / 2 - 5), 200);
  EXPECT_LT(ColumnMean(p, late, plot / 2 + 5, plot - 5), 10);
  EXPECT_GT(ColumnMean(p, early, plot / 2 + 5, plot - 5), 200);
  EXPECT_LT(ColumnMean(p, early, 5, plot / 2 - 5), 10);
  // Silence elsewhere, but for the clicks where one tone stops and the other starts and where the
  // sound stops: the darkest colour.
  EXPECT_EQ(ColumnMean(p, 2500 * width / 3000, 3, plot / 2 - 5), 0);
  EXPECT_EQ(ColumnMean(p, 2500 * width / 3000, plot / 2 + 5, plot), 0);
}

TEST(Waterfall, MarksAreDrawnWhereTheyBelong) {
  const std::vector<int16_t> silence(44100 * 4);
  const WaterfallSpectrum s = ComputeWaterfall(silence);
  const int width = 300, height = 222, plot = height - kWaterfallLabelHeight - kWaterfallScaleHeight;
  WaterfallMarks marks{.stations = {{700.0, "K1ABC"}, {2000.0, "QRM"}},
                       .passbandHz = std::array<double, 2>{450.0, 950.0},
                       .cursorSeconds = 1.0};
  const WaterfallPicture p = DrawWaterfall(s, marks, width, height);
  // The passband's edges: dashes of three white and three black pixels down the spectrum.
  for (double edge : {450.0, 950.0}) {
    const int x = static_cast<int>(edge * width / 3000);
    for (int y = 0; y < plot; ++y) {
      if (y == WaterfallRow(1.0, 4.0, plot) || y == WaterfallRow(1.0, 4.0, plot) + 1) continue;
      EXPECT_EQ(p.At(x, kWaterfallLabelHeight + y), (y / 3) % 2 ? 0 : 255) << edge << " Hz, row " << y;
    }
  }
  // The cursor at 1 s of 4: a quarter up from the bottom, white over black across the width.
  const int row = WaterfallRow(1.0, 4.0, plot);
  EXPECT_EQ(row, plot - 1 - plot / 4);
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(p.At(x, kWaterfallLabelHeight + row), 255);
    EXPECT_EQ(p.At(x, kWaterfallLabelHeight + row + 1), 0);
  }
  // Each station's tick at the foot of the calls' strip, and its call written above: white
  // pixels over the call's width only.
  for (const WaterfallStation& station : marks.stations) {
    const int x = WaterfallColumn(station.pitchHz, 3000.0, width);
    EXPECT_EQ(p.At(x, kWaterfallLabelHeight - 1), 255) << station.call;
    const int half = (static_cast<int>(station.call.size()) * 6 - 1) / 2;
    int lit = 0, outside = 0;
    for (int y = 1; y < 8; ++y)
      for (int dx = -half - 8; dx <= half + 8; ++dx) {
        const bool inside = std::abs(dx) <= half + 1;
        (inside ? lit : outside) += p.At(x + dx, y) == 255;
      }
    EXPECT_GT(lit, 10) << station.call;
    EXPECT_EQ(outside, 0) << station.call;
  }
  // The scale: a tick at every 500 Hz at the top of its strip.
  for (int hz = 0; hz <= 3000; hz += 500)
    EXPECT_EQ(p.At(WaterfallColumn(hz, 3000.0, width), height - kWaterfallScaleHeight), 255) << hz;
}

TEST(Waterfall, PaletteReadsInGreyFromBlackToWhite) {
  const auto& palette = WaterfallPalette();
  const auto luma = [](PngColour c) { return 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue; };
  EXPECT_NEAR(luma(palette[0]), 0.0, 1e-9);
  EXPECT_NEAR(luma(palette[255]), 255.0, 1e-9);
  for (int i = 1; i < 256; ++i) EXPECT_GT(luma(palette[i]), luma(palette[i - 1])) << i;
  // The levels across it, linear in dB.
  EXPECT_EQ(WaterfallLevelIndex(-100.0), 0);
  EXPECT_EQ(WaterfallLevelIndex(-150.0), 0);
  EXPECT_EQ(WaterfallLevelIndex(-60.0), 128);
  EXPECT_EQ(WaterfallLevelIndex(-20.0), 255);
  EXPECT_EQ(WaterfallLevelIndex(0.0), 255);
}

TEST(Waterfall, TheBandReachesAsHighAsTheReceiversPassband) {
  EXPECT_EQ(WaterfallTopFor(0.0), 3000.0);
  EXPECT_EQ(WaterfallTopFor(2950.0), 3000.0);
  EXPECT_EQ(WaterfallTopFor(3010.0), 3500.0);
  EXPECT_EQ(WaterfallTopFor(8800.0), 9000.0);
  EXPECT_EQ(WaterfallTopFor(25000.0), 20000.0);
  EXPECT_THROW(ComputeWaterfall({}, 0.0), std::invalid_argument);
  EXPECT_THROW(ComputeWaterfall({}, 22050.0), std::invalid_argument);
}

TEST(Waterfall, ARunsStationsAreTheBrightestColumnsAtTheirMarks) {
  testing::StartedEngine s;
  s.values.QRMbox = true;
  s.values.QRMpitch = "1100";
  s.values.Edit3 = "CQ DE QX1AB QX1AB K";
  ASSERT_EQ(s.Run(), "");
  const CompletedRun& run = *s.engine.LastRun(true);
  const WaterfallMarks marks = MarksOfRun(run.settings);
  ASSERT_EQ(marks.stations.size(), 2u);
  EXPECT_EQ(marks.stations[0].call, "QX1AB");
  EXPECT_EQ(marks.stations[1].call, "QRM");
  const WaterfallSpectrum spectrum = RunWaterfall(run.settings, *run.image);
  const WaterfallPicture p = DrawWaterfall(spectrum, {}, 600, 400);
  // The two brightest columns at least 100 Hz apart: one at each pitch (700 and 1,100 Hz).
  const std::vector<int> peaks = BrightestColumns(p, 2, 20);
  // Within a bin (21.53 Hz, 5 columns of 5 Hz): where in its bin a tone lies is not seen.
  EXPECT_LE(std::abs(peaks[0] - WaterfallColumn(700.0, 3000.0, 600)), 5) << peaks[0];
  EXPECT_LE(std::abs(peaks[1] - WaterfallColumn(1100.0, 3000.0, 600)), 5) << peaks[1];
}

TEST(Waterfall, CallsAreTakenFromTheText) {
  EXPECT_EQ(CallOfText("CQ CQ DE QX9QQQ K"), "QX9QQQ");
  EXPECT_EQ(CallOfText("QX9QQQ DE QX3WK 559 BK"), "QX3WK");
  EXPECT_EQ(CallOfText("QX2CD QX2CD TEST"), "QX2CD");
  EXPECT_EQ(CallOfText("PARIS PARIS"), "PARIS");
  EXPECT_EQ(CallOfText("  "), "?");
  EXPECT_EQ(CallOfText("VERYLONGWORDINDEED"), "VERYLONGWO");
}

TEST(Png, ChecksumsAreThoseOfTheStandards) {
  const std::string_view check = "123456789";
  const auto bytes = std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size());
  EXPECT_EQ(Crc32(bytes), 0xCBF43926u);  // the CRC-32's check value
  const std::string_view wiki = "Wikipedia";
  EXPECT_EQ(Adler32(std::span(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size())), 0x11E60398u);
  // A picture longer than one stored block: the signature, IHDR first, IEND last.
  const std::vector<uint8_t> pixels(300 * 300, 7);
  const PngColour grey[] = {{1, 2, 3}};
  EXPECT_THROW(EncodePng(300, 300, pixels, grey), std::invalid_argument) << "index beyond the palette";
  const std::vector<uint8_t> png = EncodePng(300, 300, pixels, WaterfallPalette());
  const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
}

}  // namespace
}  // namespace pelqor
