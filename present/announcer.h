// What a window tells assistive technology as it happens: a completed run (and whether it
// overloaded), a sound started, heard to its end or stopped, a test selected. The window passes
// each announcement on to its status line; when and what to say is decided here, the same for
// every window and toolkit.
#pragma once

#include <functional>
#include <string>

#include "sound/playback_rules.h"
#include "synth/engine.h"

namespace pelqor::present {

// What a window started playing. X is never named as A or B while a blind test runs.
enum class Playing { None, A, B, X };

std::string RunAnnouncement(bool testA, bool overload);
std::string PlayStartedAnnouncement(Playing what);
std::string PlayEndedAnnouncement(Playing what);
std::string StoppedAnnouncement();
std::string TestSelectedAnnouncement(bool testA);

class Announcer {
 public:
  using Say = std::function<void(const std::string&)>;
  // `playback` may be null: then nothing plays and no end is told.
  Announcer(const PlaybackControl* playback, Say say);

  // Tells every run of the engine as it completes and watches the sound it plays. Only one
  // window should: the runs belong to the main window.
  void AnnounceRuns(Engine& engine);
  // The last run's announcement, or empty before the first.
  const std::string& LastRun() const { return lastRun_; }

  // The window handed `what` to the sound output.
  void PlayStarted(Playing what);
  void Stopped();
  // The window stopped or replaced the sound for a reason of its own: its end is not told.
  void Forget();
  void TestSelected(bool testA);
  // The window's timer, every 100 ms or so: a sound watched that has ended is told, once. A sound
  // replaced by another (from any window) ends untold; without a sound output nothing was heard.
  void Tick();
  bool Watching() const { return watched_ != Playing::None; }

 private:
  void Watch(Playing what);

  const PlaybackControl* playback_;
  Say say_;
  Signal<bool>::Connection runs_;
  std::string lastRun_;
  Playing watched_ = Playing::None;
  ImageBytes watchedImage_;
};

}  // namespace pelqor::present
