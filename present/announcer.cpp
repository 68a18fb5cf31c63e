/*
 * Makes the short texts told about runs, playback and selections, and says them through the
 * callback it was given. Sounds begun by a completed run and by the window are both remembered by
 * their image. The window's regular Tick compares that image with the one now playing and so
 * notices the end.
 */
#include "present/announcer.h"

#include <utility>

namespace pelqor::present {

std::string RunAnnouncement(bool testA, bool overload) {
  const std::string text = testA ? "Test A made" : "Test B made";
  return text + (overload ? ", overload: the sound hit the 16-bit limit" : ", no overload");
}

std::string PlayStartedAnnouncement(Playing what) {
  return what == Playing::A ? "Playing test A" : what == Playing::B ? "Playing test B" : "Playing X";
}

std::string PlayEndedAnnouncement(Playing what) {
  return what == Playing::A ? "Test A played" : what == Playing::B ? "Test B played" : "X played";
}

std::string StoppedAnnouncement() { return "Sound stopped"; }

std::string TestSelectedAnnouncement(bool testA) { return testA ? "Test A selected" : "Test B selected"; }

Announcer::Announcer(const PlaybackControl* playback, Say say) : playback_(playback), say_(std::move(say)) {}

void Announcer::AnnounceRuns(Engine& engine) {
  // The handler keeps this object and the engine by reference, so both must be alive whenever a
  // run completes.
  runs_ = engine.RunCompleted.Connect([this, &engine](bool testA) {
    lastRun_ = RunAnnouncement(testA, engine.LastRun(testA)->overloaded);
    say_(lastRun_);
    Watch(testA ? Playing::A : Playing::B);
  });
}

void Announcer::PlayStarted(Playing what) {
  say_(PlayStartedAnnouncement(what));
  Watch(what);
}

void Announcer::Stopped() {
  // Cleared before speaking, so that a later Tick cannot also tell this sound's end.
  Forget();
  say_(StoppedAnnouncement());
}

void Announcer::Forget() {
  watched_ = Playing::None;
  watchedImage_.reset();
}

void Announcer::TestSelected(bool testA) { say_(TestSelectedAnnouncement(testA)); }

void Announcer::Watch(Playing what) {
  watched_ = Playing::None;
  watchedImage_ = playback_ != nullptr ? playback_->PlayingSound().image : nullptr;
  // A sound that never reached the output has no end to tell.
  if (watchedImage_ != nullptr) watched_ = what;
}

void Announcer::Tick() {
  if (!Watching()) return;
  const ImageBytes playing = playback_->PlayingSound().image;
  if (playing == watchedImage_) return;
  // Kept first, because Forget resets it.
  const Playing ended = watched_;
  Forget();
  // Another image playing means replacement, which stays untold.
  if (playing == nullptr && playback_->SoundAvailable()) say_(PlayEndedAnnouncement(ended));
}

}  // namespace pelqor::present
