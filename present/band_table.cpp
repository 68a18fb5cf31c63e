/*
 * Turns the stations of a scene into table text and lets a user select, add, edit and remove them.
 * BandRowOf makes the cells of one station, and BandRowText joins those same cells into a spoken
 * sentence. Edit checks a typed text against CallValue or RangeOf before it writes to the selected
 * station. The methods of the table share scene_ and selected_, and those that change the list
 * keep selected_ at -1 or at the index of an existing station.
 */
#include "present/band_table.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "synth/run_waterfall.h"
#include "synth/scene_run.h"

namespace pelqor::present {

namespace {

// Stations keep their speed in LPM, while the table and its fields use WPM: 125 LPM reads as 25
// WPM.
constexpr double kLpmPerWpm = 5.0;

std::string Number(double value, int decimals = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  // A small negative value rounds to "-0": Short(-0.04) gives a tenths value of -0.0, which must
  // read as "0".
  if (s == "-0") s = "0";
  return s;
}

// A time or speed: whole where it is whole, else with one decimal.
std::string Short(double value) {
  // Rounds before it tests for a whole number, so 24.96 becomes 25.0 and prints as "25", not
  // "25.0"; 2.46 prints as "2.5".
  const double tenths = std::round(value * 10.0) / 10.0;
  return Number(tenths, std::fmod(tenths, 1.0) == 0.0 ? 0 : 1);
}

std::string LevelText(const StationLevel& level) {
  switch (level.unit) {
    case LevelUnit::Radio: {
      std::string text = Short(level.powerW) + " W";
      // Gain less loss is one net figure: a gain of 0 and a loss of 12 give "100 W -12 dB". A
      // positive net gets its "+" here, since Short writes only a minus, and a net of 0 is left
      // out.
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
  // The parts below name just what departs from a plain fist, so a plain one needs a word of its
  // own.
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

// Reads the text as a decimal integer and gives none unless the whole text is the number and lies
// in the range, both ends included. std::from_chars takes no leading space or "+", and reports a
// number too big for int as an error.
std::optional<int> WholeNumber(const std::string& text, BandFieldRange range) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The test of stop against end turns down trailing characters: "25x" parses as 25 but stops at
  // the "x".
  if (text.empty() || error != std::errc() || stop != end || value < range.low || value > range.high) return {};
  return value;
}

// A call as a station may have: letters, digits and "/", 3 to 10 of them, with a letter and a
// digit; upper case.
std::optional<std::string> CallValue(const std::string& text) {
  std::string call;
  bool letter = false, digit = false;
  // The unsigned char matters: std::isalpha and its kin have undefined behaviour for a negative
  // char, which a non-ASCII byte can be.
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
  // The length counts the "/" too. "qx1ab" comes out as "QX1AB"; "QXAB" fails for want of a digit.
  if (call.size() < 3 || call.size() > 10 || !letter || !digit) return {};
  return call;
}

}  // namespace

std::string StationCall(const Station& station) { return CallOfStation(station, station.seed); }

// The cells stand in the order of kBandHeadings, and BandRowText picks them by index, so a change
// of order has to be made in all three places. An offset of 150 reads "centre +150", one of -150
// "centre -150" with the minus from std::to_string, and one of 0 just "centre".
BandRow BandRowOf(const Station& station) {
  return {StationCall(station),
          station.pitchIsOffset ? "centre" +
                                      std::string(station.pitchHz > 0   ? " +"
                                                  : station.pitchHz < 0 ? " "
                                                                        : "") +
                                      (station.pitchHz != 0 ? std::to_string(station.pitchHz) : std::string())
                                : std::to_string(station.pitchHz),
          LevelText(station.level),
          Short(station.speedLpm / kLpmPerWpm),
          Short(station.startS),
          FistText(station.fist)};
}

std::string BandRowText(const Station& station) {
  const BandRow row = BandRowOf(station);
  return row[0] + ", " + row[1] + (station.pitchIsOffset ? " Hz from the centre, " : " Hz, ") + row[2] + ", " + row[3] +
         " WPM, from " + row[4] + " s, fist " + row[5];
}

// Both ends are allowed values. Edit handles Call before it asks for a range, so the pair for Call
// plays no part there.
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

// Rounds to the nearest whole number, halves away from zero, so a start of 2.5 s gives 3 here
// although the row shows "2.5". The units are those of RangeOf, with jitter turned from a share
// into per cent.
int BandFieldValue(const Station& station, BandField field, double centreHz) {
  switch (field) {
    case BandField::Call:
      return 0;
    case BandField::Pitch:
      return StationPitch(station, centreHz);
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

std::vector<std::string> BandPresetNames() { return {ScenePresetNames().begin(), ScenePresetNames().end()}; }

// An index past the last preset gives a default Scene instead of reading beyond the names.
Scene BandPreset(size_t index) {
  const auto names = ScenePresetNames();
  return index < names.size() ? ScenePreset(names[index]) : Scene{};
}

std::vector<BandRow> BandTable::Rows() const {
  std::vector<BandRow> rows;
  for (const Station& station : scene_.stations) rows.push_back(BandRowOf(station));
  return rows;
}

// A row outside the list, negative or too large, clears the selection, so the other methods can
// use selected_ as an index once they have ruled out -1.
void BandTable::Select(int row) { selected_ = row >= 0 && row < static_cast<int>(scene_.stations.size()) ? row : -1; }

void BandTable::Add() {
  if (scene_.stations.size() >= kMostBandStations) {
    result_ = "The band holds at most " + std::to_string(kMostBandStations) + " stations";
    return;
  }
  // Starting from 550 puts the first station of an empty band at 700 Hz.
  int highest = 550;
  for (const Station& s : scene_.stations) highest = std::max(highest, s.pitchHz);
  Station station;
  std::string call;
  // Counts on until the call is free: 1 gives "QX1AN", 10 gives "QX0BN", 23 gives "QX3CN". The
  // pattern has 260 calls and at most 99 stations are present here, so a free one is found. The
  // counter is not set back when the scene is replaced.
  do {
    ++added_;
    call = "QX" + std::to_string(added_ % 10) + std::string(1, static_cast<char>('A' + (added_ / 10) % 26)) + "N";
  } while (std::any_of(scene_.stations.begin(), scene_.stations.end(),
                       [&](const Station& s) { return StationCall(s) == call; }));
  station.call = call;
  station.text = "CQ DE " + call;
  // Past 2,700 Hz the pitch is taken from the counter instead, spread over 300 to 2,699 Hz: as the
  // 16th call counted, 300 + 1120 % 2400 gives 1,420 Hz.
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
  // The call is copied before the erase, as the station is gone when the result text is made.
  const std::string call = StationCall(scene_.stations[static_cast<size_t>(selected_)]);
  scene_.stations.erase(scene_.stations.begin() + selected_);
  // After the erase the same index points at the next station. If the last row was removed it
  // steps back by one, and for an emptied list it becomes -1.
  if (selected_ >= static_cast<int>(scene_.stations.size())) selected_ = static_cast<int>(scene_.stations.size()) - 1;
  result_ = "Removed " + call;
}

// Each text is checked in full before anything is written, so a refused one leaves the station as
// it was.
bool BandTable::Edit(BandField field, const std::string& text) {
  if (selected_ < 0) return false;
  Station& s = scene_.stations[static_cast<size_t>(selected_)];
  if (field == BandField::Call) {
    const std::optional<std::string> call = CallValue(text);
    if (!call) return false;
    // The old call in the text it sends becomes the new one.
    const std::string old = StationCall(s);
    // The search goes on behind the call just put in. Otherwise a new call that contains the old
    // one, as "QX1AB" does "QX1A", would be found again without end. An empty old call is skipped
    // because find matches it at every position.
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
      // The typed pitch is an absolute one, so the offset mark must go, or 700 would be read as
      // 700 Hz above the centre.
      s.pitchIsOffset = false;
      break;
    case BandField::Loss:
      // Path loss counts in LevelText only for the Radio unit, so a station given in dBm or
      // S-units changes over to its power and gain less this loss.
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
  if (index >= ScenePresetNames().size()) return;
  // The whole scene is replaced, so the old selection means nothing any more; the first station is
  // selected, or none if there are no stations.
  scene_ = BandPreset(index);
  selected_ = scene_.stations.empty() ? -1 : 0;
  result_ = std::string(ScenePresetNames()[index]) + ": " + std::to_string(scene_.stations.size()) + " stations";
}

void BandTable::SetScene(Scene scene) {
  scene_ = std::move(scene);
  selected_ = scene_.stations.empty() ? -1 : 0;
}

}  // namespace pelqor::present
