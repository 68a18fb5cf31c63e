/*
 * Keeps the spectrum and marks of one run and gives them out as a picture and as a text. Show
 * fills this state, and Picture and Description only read it; both have an answer for the time
 * before a run. The generation number rises when the image held changes, and the playing cursor
 * survives such a change.
 */
#include "present/waterfall_view.h"

#include <cmath>
#include <cstdio>

#include "synth/run_waterfall.h"

namespace pelqor::present {

namespace {

std::string Hz(double hz) { return std::to_string(static_cast<long>(std::lround(hz))); }

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

void WaterfallView::Show(const std::optional<CompletedRun>& run) {
  if (!run || !run->image) {
    // Clearing a view that is already empty leaves the generation as it was.
    if (image_ != nullptr) ++generation_;
    image_ = nullptr;
    spectrum_ = {};
    const std::optional<double> cursor = marks_.cursorSeconds;
    marks_ = {};
    marks_.cursorSeconds = cursor;
    return;
  }
  // Showing the same image again costs nothing: the spectrum is not computed anew and the marks
  // stay.
  if (run->image == image_) return;
  ++generation_;
  image_ = run->image;
  spectrum_ = RunWaterfall(run->settings, *run->image);
  // The next assignment replaces all the marks, so the cursor is saved here and put back after it.
  const std::optional<double> cursor = marks_.cursorSeconds;
  marks_ = MarksOfRun(run->settings);
  marks_.cursorSeconds = cursor;
}

WaterfallPicture WaterfallView::Picture(int width, int height) const {
  if (image_ == nullptr) {
    // Before a run: the darkest colour, and the scale.
    WaterfallSpectrum empty;
    empty.bins = 1;
    empty.lines = 1;
    empty.binHz = kWaterfallTopHz;
    empty.topHz = kWaterfallTopHz;
    empty.power = {0.0f};
    return DrawWaterfall(empty, {}, width, height);
  }
  return DrawWaterfall(spectrum_, marks_, width, height);
}

std::string WaterfallView::Description(int test) const {
  const std::string name = test == 0 ? "A" : "B";
  if (image_ == nullptr) return "Test " + name + " has not run yet";
  std::string text = "Waterfall of test " + name + ", 0 to " + Hz(spectrum_.topHz) + " Hz over " +
                     Fixed(spectrum_.seconds, 1) + " s, the newest at the top.";
  if (marks_.passbandHz)
    text += " Passband " + Hz((*marks_.passbandHz)[0]) + " to " + Hz((*marks_.passbandHz)[1]) + " Hz.";
  text += " Stations:";
  for (size_t i = 0; i < marks_.stations.size(); ++i) {
    // A peak is looked up only for a station within the spectrum's band; one above it is still
    // listed with its pitch.
    const WaterfallStation& s = marks_.stations[i];
    text += std::string(i == 0 ? " " : "; ") + s.call + " at " + Hz(s.pitchHz) + " Hz, " +
            (s.pitchHz <= spectrum_.topHz ? "peak " + Fixed(WaterfallPeakDb(spectrum_, s.pitchHz), 0) + " dBFS"
                                          : std::string("above the band shown"));
  }
  text += ".";
  if (marks_.cursorSeconds) text += " Playing at " + Fixed(*marks_.cursorSeconds, 1) + " s.";
  return text;
}

}  // namespace pelqor::present
