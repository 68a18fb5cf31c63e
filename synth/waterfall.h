// The waterfall: the spectrogram of what the receiver hears, as the picture every front end shows
// and pelqor-render --waterfall writes. The spectrum lines come from short FFTs of the image's
// samples; the picture is a grid of levels (0 the lowest, 255 the highest) over one palette, with
// the receiver's passband, the stations' marks and the playback cursor drawn in black and white,
// so that it reads the same printed in grey. A front end only copies the pixels to the screen.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "synth/png_image.h"

namespace pelqor {

// The transform: a Hann window of 2,048 samples (46.4 ms at 44,100 per second, bins 21.53 Hz
// apart), a line every 1,024 samples (23.2 ms, half the window), powers scaled so that a
// full-scale sine (amplitude 32,768) on a bin's centre reads 0 dBFS.
inline constexpr int32_t kWaterfallFftSize = 2048;
inline constexpr int32_t kWaterfallHop = 1024;
// The band shown, Hz, unless the receiver's passband reaches higher.
inline constexpr double kWaterfallTopHz = 3000.0;
inline constexpr double kWaterfallHighestTopHz = 20000.0;
// The levels the palette spans: at or below the floor the darkest colour, at or above the ceiling
// the lightest, dBFS, linear in dB between.
inline constexpr double kWaterfallFloorDb = -100.0;
inline constexpr double kWaterfallCeilingDb = -20.0;

struct WaterfallSpectrum {
  int32_t bins = 0;          // per line: bin k at k * binHz, 0 .. topHz
  int32_t lines = 0;         // oldest first; line m from sample m * hop over one window
  double binHz = 0;          // 44,100 / 2,048
  double lineSeconds = 0;    // 1,024 / 44,100
  double seconds = 0;        // the samples' length
  double topHz = 0;          // the band shown
  std::vector<float> power;  // lines x bins, power over a full-scale sine's (1: 0 dBFS)
  float At(int32_t line, int32_t bin) const { return power[static_cast<size_t>(line) * bins + bin]; }
};

// The spectrum lines of `samples` (44,100 per second) from 0 to `topHz` (at most 20,000 Hz); the
// last window runs past the end over zeros.
WaterfallSpectrum ComputeWaterfall(std::span<const int16_t> samples, double topHz = kWaterfallTopHz);

// The band the waterfall shows for a receiver whose passband ends at `passHighHz`: 0 to 3,000 Hz,
// or to that edge rounded up to the next 500 Hz when it lies higher (at most 20,000 Hz).
double WaterfallTopFor(double passHighHz);

// 10 log10 of a power, -200 for none.
double PowerDb(double power);

// A station marked at its pitch with its call (letters, digits and "/" show; others as "?").
struct WaterfallStation {
  double pitchHz = 0;
  std::string call;
};
struct WaterfallMarks {
  std::vector<WaterfallStation> stations;
  std::optional<std::array<double, 2>> passbandHz;  // the receiver's low and high edges
  std::optional<double> cursorSeconds;              // where playback is
};

// The picture: `width` x `height` palette indices, row by row from the top. From the top: a strip
// of the stations' calls (kWaterfallLabelHeight rows), the spectrum (newest line at the top, the
// whole length over the rows; a row or column that covers several lines or bins shows the
// highest), and a strip with the band's scale in kHz (kWaterfallScaleHeight rows).
inline constexpr int kWaterfallLabelHeight = 11, kWaterfallScaleHeight = 11;
inline constexpr int kWaterfallWidth = 600, kWaterfallHeight = 400;  // the renderer's picture
struct WaterfallPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint8_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
WaterfallPicture DrawWaterfall(const WaterfallSpectrum& spectrum, const WaterfallMarks& marks, int width, int height);

// Where things lie in a picture of that size: a frequency's column, a time's row (-1 beyond).
int WaterfallColumn(double hz, double topHz, int width);
int WaterfallRow(double seconds, double lengthSeconds, int height);

// The palette index of a level, and each index's colour: from black through blue, purple and
// orange to white, its luma (0.2126 R + 0.7152 G + 0.0722 B) rising with the index, so that the
// picture reads the same in grey.
uint8_t WaterfallLevelIndex(double db);
const std::array<PngColour, 256>& WaterfallPalette();

// The picture as a PNG file.
std::vector<uint8_t> WaterfallPng(const WaterfallPicture& picture);

// The highest level at a pitch over the whole length (the bin nearest it), dBFS.
double WaterfallPeakDb(const WaterfallSpectrum& spectrum, double hz);

}  // namespace pelqor
