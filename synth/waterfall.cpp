#include "synth/waterfall.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>

#include "core/constants.h"
#include "core/spare_cores.h"

namespace pelqor {

namespace {

constexpr int32_t kN = kWaterfallFftSize;

// The transform's tables: the bit reversal, each stage's twiddles and the window, made once.
struct TransformTables {
  std::vector<int32_t> reverse;
  std::vector<float> twRe, twIm, window;
  TransformTables() : reverse(kN), twRe(kN), twIm(kN), window(kN) {
    int bits = 0;
    while ((1 << bits) < kN) ++bits;
    for (int32_t i = 0; i < kN; ++i) {
      int32_t r = 0;
      for (int b = 0; b < bits; ++b)
        if (i & (1 << b)) r |= 1 << (bits - 1 - b);
      reverse[i] = r;
    }
    // The twiddles of the stage that joins halves of h points lie at h .. 2h - 1.
    for (int32_t h = 1; h < kN; h *= 2)
      for (int32_t j = 0; j < h; ++j) {
        const double angle = std::numbers::pi * j / h;
        twRe[h + j] = static_cast<float>(std::cos(angle));
        twIm[h + j] = static_cast<float>(-std::sin(angle));
      }
    // A periodic Hann window (its sum N / 2), scaled so that a full-scale sine on a bin's centre
    // comes out at power 1; the sums that tell the two windows apart give twice each value.
    const double scale = 0.5 / (32768.0 * kN / 4.0);
    for (int32_t i = 0; i < kN; ++i)
      window[i] = static_cast<float>(scale * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN)));
  }
};

const TransformTables& Tables() {
  static const TransformTables tables;
  return tables;
}

// A complex FFT of 2,048 single-precision points, decimation in time, its input taken in
// bit-reversed order; two real windows go through it at once, one as the real part and one as the
// imaginary, and are told apart afterwards. Only the waterfall uses it: a picture needs no more
// precision than singles give, and the lines of a long scene must come fast. Each thread that
// makes lines has one of its own.
class PairTransform {
 public:
  // The powers of bins 0 .. bins - 1 of the windows starting at `a` and `b` of `samples`
  // (zeros past the end; b < 0: none).
  void Powers(std::span<const int16_t> samples, int64_t a, int64_t b, int32_t bins, float* powerA, float* powerB) {
    Load(samples, a, re_);
    if (b >= 0)
      Load(samples, b, im_);
    else
      std::fill(im_.begin(), im_.end(), 0.0f);
    Transform();
    for (int32_t k = 0; k < bins; ++k) {
      const int32_t m = (kN - k) & (kN - 1);
      const float sr = re_[k] + re_[m], di = im_[k] - im_[m];
      const float si = im_[k] + im_[m], dr = re_[k] - re_[m];
      powerA[k] = sr * sr + di * di;
      if (powerB != nullptr) powerB[k] = si * si + dr * dr;
    }
  }

 private:
  // The window over samples from `start`, into bit-reversed places.
  void Load(std::span<const int16_t> samples, int64_t start, std::array<float, kN>& out) const {
    const int64_t n = static_cast<int64_t>(samples.size());
    const int32_t have = static_cast<int32_t>(std::clamp<int64_t>(n - start, 0, kN));
    const int16_t* x = samples.data() + start;
    const int32_t* reverse = tables_.reverse.data();
    const float* window = tables_.window.data();
    for (int32_t i = 0; i < have; ++i) out[reverse[i]] = window[i] * static_cast<float>(x[i]);
    for (int32_t i = have; i < kN; ++i) out[reverse[i]] = 0.0f;
  }

  void Transform() {
    float* re = re_.data();
    float* im = im_.data();
    // The first two stages at once: four points each, their twiddles 1 and -i.
    for (int32_t i = 0; i < kN; i += 4) {
      const float r0 = re[i] + re[i + 1], i0 = im[i] + im[i + 1];
      const float r1 = re[i] - re[i + 1], i1 = im[i] - im[i + 1];
      const float r2 = re[i + 2] + re[i + 3], i2 = im[i + 2] + im[i + 3];
      const float r3 = re[i + 2] - re[i + 3], i3 = im[i + 2] - im[i + 3];
      re[i] = r0 + r2;
      im[i] = i0 + i2;
      re[i + 2] = r0 - r2;
      im[i + 2] = i0 - i2;
      // (r3 + i i3) times -i is i3 - i r3.
      re[i + 1] = r1 + i3;
      im[i + 1] = i1 - r3;
      re[i + 3] = r1 - i3;
      im[i + 3] = i1 + r3;
    }
    for (int32_t h = 4; h < kN; h *= 2) {
      const float* wr = tables_.twRe.data() + h;
      const float* wi = tables_.twIm.data() + h;
      for (int32_t g = 0; g < kN; g += 2 * h) {
        float* ar = re + g;
        float* ai = im + g;
        float* br = re + g + h;
        float* bi = im + g + h;
        for (int32_t j = 0; j < h; ++j) {
          const float tr = wr[j] * br[j] - wi[j] * bi[j];
          const float ti = wr[j] * bi[j] + wi[j] * br[j];
          br[j] = ar[j] - tr;
          bi[j] = ai[j] - ti;
          ar[j] = ar[j] + tr;
          ai[j] = ai[j] + ti;
        }
      }
    }
  }

  const TransformTables& tables_ = Tables();
  std::array<float, kN> re_{}, im_{};
};

// The lines of a spectrum, two at a time, in blocks that whichever core comes first takes: every
// line is the same whichever core makes it.
struct LineBlocks {
  static constexpr int32_t kPairsPerBlock = 32;
  std::span<const int16_t> samples;
  WaterfallSpectrum& s;
  std::atomic<int32_t> next{0};
  void operator()() {
    PairTransform transform;
    const int32_t pairs = (s.lines + 1) / 2;
    for (int32_t block; (block = next.fetch_add(1, std::memory_order_relaxed)) * kPairsPerBlock < pairs;) {
      const int32_t end = std::min(pairs, (block + 1) * kPairsPerBlock);
      for (int32_t p = block * kPairsPerBlock; p < end; ++p) {
        const int32_t m = 2 * p;
        const bool pair = m + 1 < s.lines;
        float* a = s.power.data() + static_cast<size_t>(m) * s.bins;
        transform.Powers(samples, static_cast<int64_t>(m) * kWaterfallHop,
                         pair ? static_cast<int64_t>(m + 1) * kWaterfallHop : -1, s.bins, a,
                         pair ? a + s.bins : nullptr);
      }
    }
  }
};

// Glyphs of 5 x 7 pixels, a row a byte, the leftmost pixel the highest of five bits.
struct Glyph {
  char c;
  uint8_t rows[7];
};
// clang-format off
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}}, {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
};
// clang-format on
constexpr int kGlyphAdvance = 6;
constexpr uint8_t kBlack = 0, kWhite = 255;

const Glyph& GlyphOf(char c) {
  if (c >= 'a' && c <= 'y' && c != 'k') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return g;
  for (const Glyph& g : kGlyphs)
    if (g.c == '?') return g;
  return kGlyphs[0];
}

int TextWidth(const std::string& text) { return text.empty() ? 0 : static_cast<int>(text.size()) * kGlyphAdvance - 1; }

void DrawText(WaterfallPicture& picture, int x0, int y0, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& g = GlyphOf(text[i]);
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 5; ++c) {
        const int x = x0 + static_cast<int>(i) * kGlyphAdvance + c, y = y0 + r;
        if ((g.rows[r] >> (4 - c)) & 1 && x >= 0 && x < picture.width && y >= 0 && y < picture.height)
          picture.pixels[static_cast<size_t>(y) * picture.width + x] = kWhite;
      }
  }
}

void Put(WaterfallPicture& picture, int x, int y, uint8_t value) {
  if (x >= 0 && x < picture.width && y >= 0 && y < picture.height)
    picture.pixels[static_cast<size_t>(y) * picture.width + x] = value;
}

// "3", "2.5": a kHz mark's figure.
std::string KhzText(double hz) {
  char text[16];
  std::snprintf(text, sizeof text, std::fmod(hz, 1000.0) == 0.0 ? "%.0f" : "%.1f", hz / 1000.0);
  return text;
}

struct ColourStop {
  double at;
  PngColour colour;
};
// Black, deep blue, purple, orange, white: the lumas are 0, 21, 70, 160 and 255.
constexpr ColourStop kStops[] = {
    {0.0, {0, 0, 0}}, {0.25, {40, 0, 170}}, {0.5, {190, 30, 110}}, {0.75, {250, 150, 0}}, {1.0, {255, 255, 255}}};

}  // namespace

double PowerDb(double power) { return power > 0 ? 10.0 * std::log10(power) : -200.0; }

WaterfallSpectrum ComputeWaterfall(std::span<const int16_t> samples, double topHz) {
  if (!(topHz > 0 && topHz <= kWaterfallHighestTopHz))
    throw std::invalid_argument("a waterfall's band ends between 0 and 20,000 Hz");
  WaterfallSpectrum s;
  s.binHz = static_cast<double>(kSampleRate) / kN;
  s.lineSeconds = static_cast<double>(kWaterfallHop) / kSampleRate;
  s.seconds = static_cast<double>(samples.size()) / kSampleRate;
  s.topHz = topHz;
  s.bins = static_cast<int32_t>(std::floor(topHz / s.binHz)) + 1;
  const int64_t n = static_cast<int64_t>(samples.size());
  s.lines = static_cast<int32_t>(std::max<int64_t>(1, (n + kWaterfallHop - 1) / kWaterfallHop));
  s.power.resize(static_cast<size_t>(s.lines) * s.bins);
  LineBlocks blocks{samples, s};
  // A short image (256 lines, 6 s, or fewer) is not worth waking other cores for.
  if ((s.lines + 1) / 2 <= 4 * LineBlocks::kPairsPerBlock) {
    blocks();
    return s;
  }
  BesideWork helper(blocks);
  SharedWork spares(blocks);
  blocks();
  spares.Join();
  helper.Join();
  return s;
}

double WaterfallTopFor(double passHighHz) {
  if (!(passHighHz > kWaterfallTopHz)) return kWaterfallTopHz;
  return std::min(kWaterfallHighestTopHz, std::ceil(passHighHz / 500.0) * 500.0);
}

int WaterfallColumn(double hz, double topHz, int width) {
  if (!(hz >= 0 && hz <= topHz) || width <= 0) return -1;
  return std::min(width - 1, static_cast<int>(std::floor(hz / topHz * width)));
}

int WaterfallRow(double seconds, double lengthSeconds, int height) {
  if (!(seconds >= 0 && seconds <= lengthSeconds) || height <= 0 || !(lengthSeconds > 0)) return -1;
  // The newest at the top: the end of the length on row 0.
  return height - 1 - std::min(height - 1, static_cast<int>(std::floor(seconds / lengthSeconds * height)));
}

uint8_t WaterfallLevelIndex(double db) {
  const double t = (db - kWaterfallFloorDb) / (kWaterfallCeilingDb - kWaterfallFloorDb);
  return static_cast<uint8_t>(std::lround(std::clamp(t, 0.0, 1.0) * 255.0));
}

const std::array<PngColour, 256>& WaterfallPalette() {
  static const std::array<PngColour, 256> palette = [] {
    std::array<PngColour, 256> p{};
    for (int i = 0; i < 256; ++i) {
      const double t = i / 255.0;
      size_t s = 0;
      while (s + 2 < std::size(kStops) && t > kStops[s + 1].at) ++s;
      const ColourStop& lo = kStops[s];
      const ColourStop& hi = kStops[s + 1];
      const double f = (t - lo.at) / (hi.at - lo.at);
      const auto mix = [f](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * f)); };
      p[i] = {mix(lo.colour.red, hi.colour.red), mix(lo.colour.green, hi.colour.green),
              mix(lo.colour.blue, hi.colour.blue)};
    }
    return p;
  }();
  return palette;
}

double WaterfallPeakDb(const WaterfallSpectrum& spectrum, double hz) {
  const auto bin = static_cast<int32_t>(std::lround(hz / spectrum.binHz));
  if (bin < 0 || bin >= spectrum.bins) return -200.0;
  float peak = 0;
  for (int32_t m = 0; m < spectrum.lines; ++m) peak = std::max(peak, spectrum.At(m, bin));
  return PowerDb(peak);
}

WaterfallPicture DrawWaterfall(const WaterfallSpectrum& spectrum, const WaterfallMarks& marks, int width, int height) {
  WaterfallPicture picture;
  const int plotTop = kWaterfallLabelHeight;
  const int plotHeight = height - kWaterfallLabelHeight - kWaterfallScaleHeight;
  if (width < 1 || plotHeight < 1 || spectrum.bins < 1 || spectrum.lines < 1)
    throw std::invalid_argument("a waterfall picture needs room for its spectrum");
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(static_cast<size_t>(width) * height, kBlack);
  const double top = spectrum.topHz;

  // Each column's bins: those whose centres fall in it, or the nearest one.
  std::vector<int32_t> firstBin(width), lastBin(width);
  for (int x = 0; x < width; ++x) {
    const double lo = x * top / width / spectrum.binHz, hi = (x + 1) * top / width / spectrum.binHz;
    int32_t b0 = static_cast<int32_t>(std::ceil(lo)), b1 = static_cast<int32_t>(std::ceil(hi)) - 1;
    if (b1 < b0) b0 = b1 = static_cast<int32_t>(std::lround((lo + hi) / 2));
    firstBin[x] = std::clamp(b0, 0, spectrum.bins - 1);
    lastBin[x] = std::clamp(b1, 0, spectrum.bins - 1);
  }
  std::vector<float> rowPower(spectrum.bins);
  std::vector<uint8_t> rowIndex(spectrum.bins);
  for (int y = 0; y < plotHeight; ++y) {
    // Row y (from the top) holds the lines of its share of the length, the newest at the top.
    const int64_t L = spectrum.lines;
    const int32_t m0 = static_cast<int32_t>((plotHeight - 1 - y) * L / plotHeight);
    const int32_t m1 = std::max<int32_t>(m0 + 1, static_cast<int32_t>((plotHeight - y) * L / plotHeight));
    std::fill(rowPower.begin(), rowPower.end(), 0.0f);
    for (int32_t m = m0; m < m1; ++m) {
      const float* line = spectrum.power.data() + static_cast<size_t>(m) * spectrum.bins;
      for (int32_t b = 0; b < spectrum.bins; ++b) rowPower[b] = std::max(rowPower[b], line[b]);
    }
    for (int32_t b = 0; b < spectrum.bins; ++b) rowIndex[b] = WaterfallLevelIndex(PowerDb(rowPower[b]));
    uint8_t* out = picture.pixels.data() + static_cast<size_t>(plotTop + y) * width;
    for (int x = 0; x < width; ++x)
      out[x] = *std::max_element(rowIndex.begin() + firstBin[x], rowIndex.begin() + lastBin[x] + 1);
  }

  // The passband's edges: dashed white and black, three pixels each, down the spectrum (a
  // low-pass's lower edge, 0 Hz, is the picture's own).
  if (marks.passbandHz)
    for (double edge : *marks.passbandHz)
      if (const int x = WaterfallColumn(edge, top, width); x >= 0 && edge > 0)
        for (int y = 0; y < plotHeight; ++y) Put(picture, x, plotTop + y, (y / 3) % 2 ? kBlack : kWhite);

  // The stations: a tick at the foot of the calls' strip and at the top of the spectrum, and the
  // call above, centred on it where it keeps a space from the call before (by pitch).
  std::vector<WaterfallStation> stations = marks.stations;
  std::stable_sort(stations.begin(), stations.end(),
                   [](const WaterfallStation& a, const WaterfallStation& b) { return a.pitchHz < b.pitchHz; });
  int callsEnd = -2;
  for (const WaterfallStation& station : stations) {
    const int x = WaterfallColumn(station.pitchHz, top, width);
    if (x < 0) continue;
    for (int y = 8; y < kWaterfallLabelHeight; ++y) Put(picture, x, y, kWhite);
    for (int y = 0; y < 4; ++y) Put(picture, x, plotTop + y, y % 2 ? kBlack : kWhite);
    const std::string call = station.call.substr(0, 12);
    const int w = TextWidth(call);
    const int x0 = std::clamp(x - w / 2, 0, std::max(0, width - w));
    if (x0 > callsEnd + kGlyphAdvance) {
      DrawText(picture, x0, 1, call);
      callsEnd = x0 + w;
    }
  }

  // The band's scale: a tick every 500 Hz, taller at each kHz, the kHz figures, "kHz" at the end.
  const int scaleTop = plotTop + plotHeight;
  for (double hz = 0; hz <= top + 1e-9; hz += 500.0) {
    const int x = WaterfallColumn(hz, top, width);
    const bool khz = std::fmod(hz, 1000.0) == 0.0;
    for (int y = 0; y < (khz ? 3 : 2); ++y) Put(picture, x, scaleTop + y, kWhite);
  }
  const std::string end = KhzText(top) + " kHz";
  const int endX = width - TextWidth(end);
  DrawText(picture, endX, scaleTop + 4, end);
  for (double hz = 0; hz < top; hz += 1000.0) {
    const std::string figure = KhzText(hz);
    const int x = WaterfallColumn(hz, top, width);
    const int x0 = std::clamp(x - TextWidth(figure) / 2, 0, width);
    if (x0 + TextWidth(figure) + 3 < endX) DrawText(picture, x0, scaleTop + 4, figure);
  }

  // The playback cursor: a white line over a black one across the spectrum.
  if (marks.cursorSeconds && plotHeight >= 2)
    if (const int r = WaterfallRow(*marks.cursorSeconds, spectrum.seconds, plotHeight); r >= 0) {
      const int y = std::min(r, plotHeight - 2);
      for (int x = 0; x < width; ++x) {
        Put(picture, x, plotTop + y, kWhite);
        Put(picture, x, plotTop + y + 1, kBlack);
      }
    }
  return picture;
}

std::vector<uint8_t> WaterfallPng(const WaterfallPicture& picture) {
  return EncodePng(picture.width, picture.height, picture.pixels, WaterfallPalette());
}

}  // namespace pelqor
