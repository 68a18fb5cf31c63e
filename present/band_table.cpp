#include "present/band_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <sstream>

namespace pelqor::present {

namespace {

constexpr double kLpmPerWpm = 5.0;

std::string Number(double value, int decimals = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s == "-0") s = "0";
  return s;
}

// A time or speed: whole where it is whole, else with one decimal.
std::string Short(double value) {
  const double tenths = std::round(value * 10.0) / 10.0;
  return Number(tenths, std::fmod(tenths, 1.0) == 0.0 ? 0 : 1);
}

std::string LevelText(const StationLevel& level) {
  switch (level.unit) {
    case LevelUnit::Radio: {
      std::string text = Short(level.powerW) + " W";
      const double db = level.gainDb - level.pathLossDb;
      if (db != 0) text += " " + std::string(db > 0 ? "+" : "") + Short(db) + " dB";
      return text;
    }
    case LevelUnit::Dbm:
      return Short(level.value) + " dBm";
    case LevelUnit::SUnits:
      return "S" + Short(level.value);
  }
  return {};
}

std::string FistText(const Fist& fist) {
  if (fist.Plain()) return "none";
  std::vector<std::string> parts;
  if (fist.jitter > 0) parts.push_back("jitter " + Short(fist.jitter * 100) + " %");
  if (fist.dashDotRatio != 3.0) parts.push_back("dash " + Short(fist.dashDotRatio));
  if (fist.bug) parts.push_back("bug");
  if (fist.farnsworthWpm > 0) parts.push_back("Farnsworth " + Short(fist.farnsworthWpm) + " WPM");
  if (fist.driftShare > 0) parts.push_back("drift " + Short(fist.driftShare * 100) + " %");
  if (fist.fast5nn > 1) parts.push_back("fast 5NN");
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::optional<int> WholeNumber(const std::string& text, BandFieldRange range) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < range.low || value > range.high) return {};
  return value;
}

// A call as a station may have: letters, digits and "/", 3 to 10 of them, with a letter and a
// digit; upper case.
std::optional<std::string> CallValue(const std::string& text) {
  std::string call;
  bool letter = false, digit = false;
  for (unsigned char c : text) {
    if (std::isalpha(c)) {
      letter = true;
      call += static_cast<char>(std::toupper(c));
    } else if (std::isdigit(c)) {
      digit = true;
      call += static_cast<char>(c);
    } else if (c == '/') {
      call += '/';
    } else {
      return {};
    }
  }
  if (call.size() < 3 || call.size() > 10 || !letter || !digit) return {};
  return call;
}

// The presets' draws: a 64-bit Mersenne Twister (its outputs are the standard's), uniform from
// its top 53 bits and Gaussian by Box and Muller, so that a preset is the same scene wherever it
// is built.
class PresetDraws {
 public:
  explicit PresetDraws(uint64_t seed) : engine_(seed) {}
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  double Between(double low, double high) { return low + (high - low) * Uniform(); }
  double Gaussian() {
    const double u = 1.0 - Uniform(), v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
  }
  // "QX" (a prefix no country has), a digit and two or three letters.
  std::string Call() {
    std::string call = "QX" + std::to_string(engine_() % 10);
    const int letters = 2 + static_cast<int>(engine_() % 2);
    for (int i = 0; i < letters; ++i) call += static_cast<char>('A' + engine_() % 26);
    return call;
  }

 private:
  std::mt19937_64 engine_;
};

Station Keyed(std::string call, std::string text, int pitchHz, double wpm, double lossDb, double startS) {
  Station s;
  s.call = std::move(call);
  s.text = std::move(text);
  s.pitchHz = pitchHz;
  s.speedLpm = wpm * kLpmPerWpm;
  s.level.pathLossDb = lossDb;
  s.startS = startS;
  return s;
}

// How callers are heard in a pile-up: levels over 14 dB, pitches Gaussian (150 Hz) within 300 Hz
// of the wanted station's, speeds 50 to 100 % of its, slow fading on most and flutter on about
// 30 %, a little jitter.
Station Caller(PresetDraws& draw, int centreHz, double wantedWpm, double startS) {
  const std::string call = draw.Call();
  const int pitch = centreHz + static_cast<int>(std::lround(std::clamp(150.0 * draw.Gaussian(), -300.0, 300.0)));
  Station s = Keyed(call, call + " " + call, pitch, std::round(wantedWpm * draw.Between(0.5, 1.0)),
                    std::round(draw.Between(0.0, 14.0)), std::round(10 * (startS + draw.Between(0.0, 1.0))) / 10);
  s.fading = draw.Uniform() < 0.3 ? "flutter" : (draw.Uniform() < 0.5 ? "qsb-slow" : "qsb-fast");
  s.fist.jitter = std::round(100 * draw.Between(0.0, 0.15)) / 100;
  return s;
}

const char* const kPresetNames[] = {"Quiet band", "DX and a pile-up of 10", "Contest, 30 stations",
                                    "A weak station beside a strong one 300 Hz away"};

}  // namespace

std::string StationCall(const Station& station) {
  if (!station.call.empty()) return station.call;
  if (station.text.empty() && station.randomCalls > 0) return "random";
  std::istringstream words(station.text);
  std::string word, first;
  while (words >> word) {
    if (first.empty()) first = word;
    const bool letter = std::any_of(word.begin(), word.end(), [](unsigned char c) { return std::isalpha(c); });
    const bool digit = std::any_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); });
    if (letter && digit) return word.substr(0, 10);
  }
  return first.empty() ? "?" : first.substr(0, 10);
}

BandRow BandRowOf(const Station& station) {
  return {StationCall(station),
          (station.pitchIsOffset && station.pitchHz > 0 ? "+" : "") + std::to_string(station.pitchHz) +
              (station.pitchIsOffset ? " (offset)" : ""),
          LevelText(station.level),
          Short(station.speedLpm / kLpmPerWpm),
          Short(station.startS),
          FistText(station.fist)};
}

std::string BandRowText(const Station& station) {
  const BandRow row = BandRowOf(station);
  return row[0] + ", " + row[1] + " Hz, " + row[2] + ", " + row[3] + " WPM, from " + row[4] + " s, fist " + row[5];
}

BandFieldRange RangeOf(BandField field) {
  switch (field) {
    case BandField::Call:
      return {0, 0};
    case BandField::Pitch:
      return {100, 20000};  // Hz
    case BandField::Loss:
      return {0, 150};  // dB
    case BandField::Speed:
      return {5, 60};  // WPM
    case BandField::Start:
      return {0, 3600};  // s
    case BandField::Jitter:
      return {0, 50};  // % of a dot
  }
  return {0, 0};
}

int BandFieldValue(const Station& station, BandField field) {
  switch (field) {
    case BandField::Call:
      return 0;
    case BandField::Pitch:
      return station.pitchHz;
    case BandField::Loss:
      return static_cast<int>(std::lround(station.level.pathLossDb));
    case BandField::Speed:
      return static_cast<int>(std::lround(station.speedLpm / kLpmPerWpm));
    case BandField::Start:
      return static_cast<int>(std::lround(station.startS));
    case BandField::Jitter:
      return static_cast<int>(std::lround(station.fist.jitter * 100));
  }
  return 0;
}

std::vector<std::string> BandPresetNames() { return {std::begin(kPresetNames), std::end(kPresetNames)}; }

Scene BandPreset(size_t index) {
  Scene scene;
  PresetDraws draw(0x62616E64u + index);  // "band"
  switch (index) {
    case 0:
      scene.stations = {Keyed("QX1AB", "CQ CQ DE QX1AB QX1AB K", 700, 25, 0, 0),
                        Keyed("QX2CD", "QX2CD QX2CD TEST", 1150, 18, 10, 3),
                        Keyed("QX3EF", "CQ DE QX3EF", 450, 30, 20, 6)};
      break;
    case 1: {
      scene.durationS = 30;
      scene.stations.push_back(Keyed("QX9DX", "CQ DE QX9DX UP", 700, 28, 0, 0));
      for (int i = 0; i < 10; ++i) scene.stations.push_back(Caller(draw, 700, 28, 3.0));
      break;
    }
    case 2: {
      scene.durationS = 60;
      for (int i = 0; i < 30; ++i) {
        const std::string call = draw.Call();
        Station s = Keyed(call, "CQ TEST " + call + " " + call, static_cast<int>(std::lround(draw.Between(300, 2700))),
                          std::round(draw.Between(22, 36)), std::round(draw.Between(0, 20)),
                          std::round(10 * draw.Between(0, 8)) / 10);
        s.repeatS = 10;
        s.fading = draw.Uniform() < 0.3 ? "flutter" : "qsb-slow";
        s.fist.jitter = std::round(100 * draw.Between(0.0, 0.1)) / 100;
        scene.stations.push_back(s);
      }
      break;
    }
    case 3:
      scene.stations = {Keyed("QX1AB", "CQ CQ DE QX1AB QX1AB K", 700, 25, 0, 0),
                        Keyed("QX2CD", "QX2CD QX2CD QX2CD K", 1000, 20, 30, 0)};
      break;
    default:
      break;
  }
  return scene;
}

std::vector<BandRow> BandTable::Rows() const {
  std::vector<BandRow> rows;
  for (const Station& station : scene_.stations) rows.push_back(BandRowOf(station));
  return rows;
}

void BandTable::Select(int row) { selected_ = row >= 0 && row < static_cast<int>(scene_.stations.size()) ? row : -1; }

void BandTable::Add() {
  if (scene_.stations.size() >= kMostBandStations) {
    result_ = "The band holds at most " + std::to_string(kMostBandStations) + " stations";
    return;
  }
  int highest = 550;
  for (const Station& s : scene_.stations) highest = std::max(highest, s.pitchHz);
  Station station;
  std::string call;
  do {
    ++added_;
    call = "QX" + std::to_string(added_ % 10) + std::string(1, static_cast<char>('A' + (added_ / 10) % 26)) + "N";
  } while (std::any_of(scene_.stations.begin(), scene_.stations.end(),
                       [&](const Station& s) { return StationCall(s) == call; }));
  station.call = call;
  station.text = "CQ DE " + call;
  station.pitchHz = highest + 150 > 2700 ? 300 + (added_ * 70) % 2400 : highest + 150;
  scene_.stations.push_back(station);
  selected_ = static_cast<int>(scene_.stations.size()) - 1;
  result_ = "Added " + call;
}

void BandTable::Remove() {
  if (selected_ < 0) {
    result_ = "Select a station to remove";
    return;
  }
  const std::string call = StationCall(scene_.stations[static_cast<size_t>(selected_)]);
  scene_.stations.erase(scene_.stations.begin() + selected_);
  if (selected_ >= static_cast<int>(scene_.stations.size())) selected_ = static_cast<int>(scene_.stations.size()) - 1;
  result_ = "Removed " + call;
}

bool BandTable::Edit(BandField field, const std::string& text) {
  if (selected_ < 0) return false;
  Station& s = scene_.stations[static_cast<size_t>(selected_)];
  if (field == BandField::Call) {
    const std::optional<std::string> call = CallValue(text);
    if (!call) return false;
    // The old call in the text it sends becomes the new one.
    const std::string old = StationCall(s);
    for (size_t at = 0; !old.empty() && (at = s.text.find(old, at)) != std::string::npos; at += call->size())
      s.text.replace(at, old.size(), *call);
    s.call = *call;
    return true;
  }
  const std::optional<int> value = WholeNumber(text, RangeOf(field));
  if (!value) return false;
  switch (field) {
    case BandField::Call:
      break;
    case BandField::Pitch:
      s.pitchHz = *value;
      s.pitchIsOffset = false;
      break;
    case BandField::Loss:
      s.level.unit = LevelUnit::Radio;
      s.level.pathLossDb = *value;
      break;
    case BandField::Speed:
      s.speedLpm = *value * kLpmPerWpm;
      break;
    case BandField::Start:
      s.startS = *value;
      break;
    case BandField::Jitter:
      s.fist.jitter = *value / 100.0;
      break;
  }
  return true;
}

void BandTable::UsePreset(size_t index) {
  if (index >= std::size(kPresetNames)) return;
  scene_ = BandPreset(index);
  selected_ = scene_.stations.empty() ? -1 : 0;
  result_ = std::string(kPresetNames[index]) + ": " + std::to_string(scene_.stations.size()) + " stations";
}

void BandTable::SetScene(Scene scene) {
  scene_ = std::move(scene);
  selected_ = scene_.stations.empty() ? -1 : 0;
}

}  // namespace pelqor::present
