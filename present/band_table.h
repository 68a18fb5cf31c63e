// The companion window's "Band" table below every toolkit: the stations of a scene as rows, the
// fields that edit the selected one, adding and removing stations, and the scene presets, with
// what each action says. A front end shows the rows and fields it reads here and hands in what
// the user typed or chose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "synth/scene.h"

namespace pelqor::present {

// The table's columns, as headed.
inline constexpr std::array<std::string_view, 6> kBandHeadings = {"Call",       "Pitch, Hz", "Level",
                                                                  "Speed, WPM", "Start, s",  "Fist"};
using BandRow = std::array<std::string, kBandHeadings.size()>;

// The call a station is marked with: its call, else the first word of its text with a letter and
// a digit (or its first word); random calls drawn from its own seed, "random" without one.
std::string StationCall(const Station& station);
// Each column's text for a station: "QX1AB", "700" (or "centre +150" for an offset),
// "100 W -12 dB" / "-73 dBm" / "S7", "25", "2.5", "none" / "jitter 10 %, bug".
BandRow BandRowOf(const Station& station);
// What a screen reader is told of a row: "QX1AB, 700 Hz, 100 W -12 dB, 25 WPM, from 2.5 s, fist none".
std::string BandRowText(const Station& station);

// The fields of the selected station: what each edits, its unit and range (whole numbers).
enum class BandField { Call, Pitch, Loss, Speed, Start, Jitter };
struct BandFieldRange {
  int low, high;
};
BandFieldRange RangeOf(BandField field);
// The field's value for a station, as a whole number (Call: none); a pitch given as an offset
// reads as heard, from the receiver's centre `centreHz`.
int BandFieldValue(const Station& station, BandField field, double centreHz = 700.0);

// The scene presets (synth/scene_run.h), by name, in the order the list shows them; their numbers
// are in the README ("Scene presets").
std::vector<std::string> BandPresetNames();
// A preset's scene, from seed 0: the same whenever it is made.
Scene BandPreset(size_t index);

// The table: a scene, the row selected and what the last action did.
class BandTable {
 public:
  const Scene& Stations() const { return scene_; }
  std::vector<BandRow> Rows() const;
  // The row selected (-1: none; the fields then show nothing and do not act).
  int Selected() const { return selected_; }
  void Select(int row);

  // A new station after the others: a call of its own, a pitch 150 Hz above the highest (within
  // 300 to 2,700 Hz), the level, speed and fist of the main window's; selected.
  void Add();
  // The station selected; the one after it (or before, at the end) becomes the selection.
  void Remove();
  // The selected station's field from a typed text; false (nothing changed) for a text that is
  // no value for it, which the field then shows as it was.
  bool Edit(BandField field, const std::string& text);
  // The preset's stations in place of the table's.
  void UsePreset(size_t index);
  // Replaces the stations (a scene opened elsewhere).
  void SetScene(Scene scene);

  // What the last action did: "Added QX3AB", "Removed QX3AB", "contest-30: 30 stations".
  const std::string& ResultText() const { return result_; }

 private:
  Scene scene_;
  int selected_ = -1;
  std::string result_;
  int added_ = 0;  // calls handed to stations added so far
};

// The most stations the table holds (a contest of 30 and room to add).
inline constexpr size_t kMostBandStations = 100;

}  // namespace pelqor::present
