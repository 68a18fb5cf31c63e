// The companion window's waterfalls below every toolkit: for A and for B the spectrum of the
// test's last run, with its stations, its receiver's passband and, while it plays, the playback
// cursor; and what a screen reader is told of it. A front end copies the picture's pixels (with
// the palette) to the screen at the size it asks for, and decides nothing.
#pragma once

#include <optional>
#include <string>

#include "synth/run_record.h"
#include "synth/waterfall.h"

namespace pelqor::present {

// The picture's size at 96 dpi; a front end may ask for a larger one as its box grows.
inline constexpr int kWaterfallViewWidth = 440, kWaterfallViewHeight = 150;

class WaterfallView {
 public:
  // The run's spectrum and marks anew when its image is not the one last shown (cheap otherwise).
  void Show(const std::optional<CompletedRun>& run);
  // Where playback is in this test's image (none: no cursor).
  void SetCursor(std::optional<double> seconds) { marks_.cursorSeconds = seconds; }
  std::optional<double> Cursor() const { return marks_.cursorSeconds; }
  bool HasRun() const { return image_ != nullptr; }
  // Counts the runs shown, so that a front end knows when to paint anew.
  int Generation() const { return generation_; }

  // The picture at `width` x `height` pixels: the spectrum, or a blank one before the first run.
  WaterfallPicture Picture(int width, int height) const;
  const WaterfallMarks& Marks() const { return marks_; }
  const WaterfallSpectrum& Spectrum() const { return spectrum_; }

  // "Waterfall of test A, 0 to 3 kHz over 20.4 s" and what it shows: the passband, each station
  // with its pitch and peak level, the cursor; "Test A has not run yet" before.
  std::string Description(int test) const;

 private:
  ImageBytes image_;
  WaterfallSpectrum spectrum_;
  WaterfallMarks marks_;
  int generation_ = 0;
};

}  // namespace pelqor::present
