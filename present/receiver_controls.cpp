/*
 * Turns a receiver choice into what a window shows and accepts: width texts both ways, which
 * controls act, and the picture of the CW filter. For what goes with what, a choice is put into a
 * RunSettings and the settings' own functions are asked. The picture takes two steps:
 * CwResponseFor designs the filter and samples it into curves without units, and
 * CwResponseSceneFor maps those curves to pixels. No state is kept between calls.
 */
#include "present/receiver_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/constants.h"
#include "filter/cw_filter.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {

constexpr double kFloorDb = -80.0;  // the bottom of the magnitude plot

std::string Hz(double hz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", hz);
  return text;
}

}  // namespace

// Puts in one comma, three digits from the end: 1800 becomes "1,800" and 800 stays as it is.
// ReadCwWidth takes both forms back.
std::string CwWidthText(int widthHz) {
  const std::string digits = std::to_string(widthHz);
  return widthHz >= 1000 ? digits.substr(0, digits.size() - 3) + "," + digits.substr(digits.size() - 3) : digits;
}

std::optional<int> ReadCwWidth(std::string_view text) {
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c == ',' && i > 0 && text.size() - i == 4) {  // only as the thousands' comma
      // The comma must have exactly three characters after it and something before it, so "1,000"
      // passes while "1,00" and ",500" are refused.
      continue;
    } else {
      return std::nullopt;
    }
  }
  // The limit of four digits also keeps std::stoi from overflowing on a long text. A leading zero
  // is refused, so "0500" is no width.
  if (digits.empty() || digits.size() > 4 || digits[0] == '0') return std::nullopt;
  const int width = std::stoi(digits);
  const SettingDescription& widths = Setting(SettingId::CwWidthHz);
  if (width < widths.low || static_cast<uint64_t>(width) > widths.high) return std::nullopt;
  return width;
}

bool CwWidthMayBecome(std::string_view text) {
  if (text.empty()) return true;
  if (ReadCwWidth(text)) return true;
  // Digits (and one comma after the first digit) short of the largest width's four digits.
  int digits = 0, commas = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (digits == 0 && c == '0') return false;
      ++digits;
    } else if (c == ',' && i == 1) {
      ++commas;
    } else {
      return false;
    }
  }
  // A comma makes the first digit thousands, and the largest width is 3,000: "4" may stand, as 400
  // can follow, but "4," may not. The 4 and the '3' here must change if the schema's upper limit
  // grows.
  return digits < 4 && commas <= 1 && (commas == 0 || text[0] <= '3');
}

ReceiverChoice WithCwFilter(ReceiverChoice choice, bool cw) {
  choice.cwFilter = cw;
  RunSettings settings;
  PutReceiver(settings, choice);
  // Must come after the choice is put in and before it is read back: this is the step that
  // switches the AGC off when the CW filter goes.
  KeepNeeds(settings);
  return ReceiverOf(settings);
}

ReceiverControlStates ReceiverControlsFor(const ReceiverChoice& choice) {
  RunSettings settings;
  PutReceiver(settings, choice);
  return {SettingActs(SettingId::CwCentreHz, settings), SettingActs(SettingId::CwWidthHz, settings),
          SettingActs(SettingId::CwShape, settings), SettingActs(SettingId::Agc, settings)};
}

// `points` must be at least 2, since the x values divide by points - 1.
CwResponsePicture CwResponseFor(const ReceiverChoice& choice, double pitchHz, int points) {
  CwResponsePicture picture;
  if (!choice.cwFilter) {
    picture.description = "The main window's low-pass: its response is the main window's picture";
    return picture;
  }
  picture.cw = true;
  const double centre = choice.centreHz != 0 ? choice.centreHz : pitchHz;
  // Unit gain at the peak: the picture shows the shape, the AF gain is the main window's.
  const CwFilter filter = DesignReceiverFilter(choice, centre, 1.0);
  const double width = filter.highEdgeHz - filter.lowEdgeHz;
  // One width either side, cut off at 0 Hz and at half the sample rate: edges at 600 and 800 Hz
  // give an axis from 400 to 1000 Hz.
  picture.fromHz = std::max(0.0, filter.lowEdgeHz - width);
  picture.toHz = std::min(kSampleRate / 2.0, filter.highEdgeHz + width);
  std::vector<double> frequencies;
  for (int i = 0; i < points; ++i)
    frequencies.push_back(picture.fromHz + (picture.toHz - picture.fromHz) * i / (points - 1));
  const std::vector<double> db = CwFilterMagnitudeDb(filter, frequencies);
  const double peak = *std::max_element(db.begin(), db.end());
  for (int i = 0; i < points; ++i) {
    // Measured from the highest sampled point, so the curve touches the top; 40 dB below it gives
    // y = 0.5, and 80 dB or more gives 1.
    const double relative = std::clamp(db[static_cast<size_t>(i)] - peak, kFloorDb, 0.0);
    picture.magnitude.push_back({static_cast<double>(i) / (points - 1), relative / kFloorDb});
  }
  // How far down the skirts are one width beyond either edge.
  const std::vector<double> beyond =
      CwFilterMagnitudeDb(filter, {std::max(1.0, filter.lowEdgeHz - width), filter.highEdgeHz + width});

  // The impulse response until it has fallen 40 dB below its largest sample, for at least 10 ms.
  const auto length = static_cast<int32_t>(std::min(0.5, 20.0 / width) * kSampleRate);
  const std::vector<double> h = CwFilterImpulseResponse(filter, length);
  double largest = 0;
  for (double v : h) largest = std::max(largest, std::abs(v));
  int32_t last = 0;
  // 0.01 is 40 dB down in amplitude. The scan goes on to the end, because a response that swings
  // through zero dips below the limit well before it has died away.
  for (int32_t n = 0; n < length; ++n)
    if (std::abs(h[static_cast<size_t>(n)]) >= 0.01 * largest) last = n;
  const int32_t shown = std::max(last + 1, static_cast<int32_t>(0.010 * kSampleRate));
  picture.impulseMs = 1000.0 * shown / kSampleRate;
  // One point per column at most: the largest sample of each stretch keeps the envelope.
  for (int i = 0; i < points; ++i) {
    const int32_t from = static_cast<int32_t>(static_cast<int64_t>(shown) * i / points);
    const int32_t to = std::max(from + 1, static_cast<int32_t>(static_cast<int64_t>(shown) * (i + 1) / points));
    double value = 0;
    // The 10 ms minimum can be longer than the response computed: for a width of 2400 Hz, 20 /
    // width is about 8.3 ms. Columns past its end stay at zero, on the middle line.
    for (int32_t n = from; n < to && n < length; ++n)
      if (std::abs(h[static_cast<size_t>(n)]) > std::abs(value)) value = h[static_cast<size_t>(n)];
    picture.impulse.push_back({static_cast<double>(i) / (points - 1), 0.5 - 0.5 * value / largest});
  }

  char ms[32];
  std::snprintf(ms, sizeof ms, "%.0f", picture.impulseMs);
  picture.axes = Hz(picture.fromHz) + " .. " + Hz(picture.toHz) + " Hz; 0 .. " + ms + " ms";
  char down[64];
  std::snprintf(down, sizeof down, "%.0f and %.0f dB down", peak - beyond[0], peak - beyond[1]);
  // Left empty when the point one width below the band is under 1 Hz; the description then gives
  // the upper side's figure alone.
  const std::string below = filter.lowEdgeHz - width >= 1.0 ? Hz(filter.lowEdgeHz - width) + " and " : "";
  picture.description = "CW band-pass, " + std::string(NameOf(choice.shape)) + ", " + Hz(width) +
                        " Hz wide: -6 dB at " + Hz(filter.lowEdgeHz) + " and " + Hz(filter.highEdgeHz) + " Hz, " +
                        (below.empty() ? std::string(std::to_string(static_cast<int>(peak - beyond[1] + 0.5)) +
                                                     " dB down at " + Hz(filter.highEdgeHz + width) + " Hz")
                                       : std::string(down) + " at " + below + Hz(filter.highEdgeHz + width) + " Hz") +
                        "; its impulse response " +
                        (choice.shape == CwFilterShape::Sharp ? "rings" : "swells and dies away") + " for " + ms +
                        " ms before it is 40 dB down";
  if (filter.apfWidthHz > 0)
    picture.description += "; the audio peak filter " + Hz(filter.apfWidthHz) + " Hz wide at " + Hz(centre) + " Hz";
  if (filter.notchHz > 0)
    picture.description += "; a notch " + Hz(filter.notchWidthHz) + " Hz wide at " + Hz(filter.notchHz) + " Hz";
  if (choice.notch == NotchMode::Auto)
    picture.description +=
        "; an automatic notch " + std::to_string(choice.notchWidthHz) + " Hz wide, placed by the run";
  return picture;
}

CwResponseScene CwResponseSceneFor(const CwResponsePicture& picture, int width, int height) {
  CwResponseScene scene;
  scene.width = width;
  scene.height = height;
  const double w = width, h = height;
  // The frame on the box's outermost pixels, its corners closed.
  scene.lines.push_back({kSceneFrame, false, {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, 0}}});
  if (!picture.cw) {
    scene.caption = "low-pass";
    return scene;
  }
  // Each curve 3 pixels inside its half: x from 0 to 1 across the plot, y from 0 (top) to 1.
  constexpr double kInset = 3;
  // At 180 by 56 the magnitude runs from x = 3 to 87 and the impulse response from 93 to 177, both
  // between y = 3 and 53; an impulse value of zero falls on y = 28, just where the dotted line is
  // drawn.
  const double half = std::floor(w / 2);
  const auto curve = [&](const std::vector<std::array<double, 2>>& points, double left, double right,
                         SceneColour colour) {
    SceneLine line{colour, false, {}};
    for (const auto& [x, y] : points) line.points.push_back({left + x * (right - left), kInset + y * (h - 2 * kInset)});
    return line;
  };
  scene.lines.push_back(curve(picture.magnitude, kInset, half - kInset, kSceneMagnitude));
  scene.lines.push_back({kSceneFrame, true, {{half + kInset, h / 2}, {w - kInset, h / 2}}});
  scene.lines.push_back(curve(picture.impulse, half + kInset, w - kInset, kSceneImpulse));
  return scene;
}

}  // namespace pelqor
