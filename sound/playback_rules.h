// The rules of playback, apart from any sound system: the last sound asked for wins, a sound
// counts as heard once the device has played all of it out, a device that stops answering counts
// as failed, and a lost connection ends the sound while the next one connects anew. A sound
// output is an adapter that feeds these rules the events of its sound system (PulseAudio on
// Linux) and does what they ask; the rules never wait and never touch a device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "synth/played_image.h"

namespace pelqor {

enum class PlaybackState {
  Nothing,   // nothing was handed over yet
  Waiting,   // handed over, not yet playing
  Playing,   // the device is taking the data
  Heard,     // the whole sound was handed to the device and has played
  NoOutput,  // there is no sound output (no server, no device)
  Failed,    // the device failed or stopped taking data part-way
};

struct PlaybackProgress {
  PlaybackState state = PlaybackState::Nothing;
  double heardSeconds = 0;  // about how much of the sound has been heard
  double totalSeconds = 0;  // the length of the sound
  std::string reason;       // what went wrong, for NoOutput and Failed
};

// What plays now (or is about to): the bytes and which image they are; no bytes when nothing plays.
struct SoundPlaying {
  ImageBytes image;
  ImageTag tag = ImageTag::Other;
};

// What a window needs to show and stop the sound that plays: a sound output answers these
// besides playing; tests stand in for it.
class PlaybackControl {
 public:
  virtual ~PlaybackControl() = default;
  virtual bool SoundAvailable() const = 0;          // a sound output device exists
  virtual SoundPlaying PlayingSound() const = 0;    // what plays now (its own bytes), or no bytes
  virtual int64_t ElapsedMicroseconds() const = 0;  // of the sound playing now
  virtual void Stop() = 0;
};

using PlaybackClock = std::chrono::steady_clock;

// What a sound output that failed part-way says of it: how much of the sound was heard, and why.
std::string PartHeardText(const PlaybackProgress& progress);

// What the caller of a sound output shares with its device thread: the sound asked for last and
// what the device thread last reported. Every member takes the lock and none waits for the
// device, so that the window's thread is never held up.
class PlaybackHandOver {
 public:
  // The caller's side. Hands a sound over (null: stop); of several handed over before the device
  // thread gets to them, only the last one plays.
  void Hand(ImageBytes image, ImageTag tag);
  bool HandedAny() const;
  PlaybackProgress Status() const;
  bool Playing() const;
  SoundPlaying Current() const;
  int64_t ElapsedMicroseconds() const;
  bool Available() const;
  // Waits up to `step` for a report. Returns the last sound's outcome once it is known (or
  // Nothing when nothing was handed over), or nothing while it is still on its way. A sound
  // whose device has not moved for `stall` since `since` counts as failed.
  std::optional<PlaybackProgress> Outcome(PlaybackClock::time_point since, std::chrono::milliseconds stall,
                                          std::chrono::milliseconds step);

  // The device thread's side.
  struct Request {
    ImageBytes image;  // null: stop
    ImageTag tag = ImageTag::Other;
  };
  // The sound handed over last, when it is newer than the last one taken.
  std::optional<Request> Take();
  // What the sound taken last has come to.
  void Publish(const PlaybackProgress& progress, PlaybackClock::time_point now);
  void Moved(PlaybackClock::time_point now);  // the device took data or answered
  PlaybackClock::time_point LastMoved() const;
  void SetAvailable(bool available);

 private:
  PlaybackProgress CurrentProgress() const;  // with the lock held

  mutable std::mutex lock_;
  std::condition_variable changed_;
  Request request_;
  uint64_t requested_ = 0;  // how many sounds were handed over
  uint64_t taken_ = 0;      // the hand-over the device thread took last
  uint64_t serving_ = 0;    // the hand-over that progress_ describes
  PlaybackProgress progress_;
  PlaybackClock::time_point lastMoved_{};
  bool available_ = true;  // the last connection attempt reached a device
};

// One sound's way through the device, on the device thread: what to write next, when it has
// all been written, when it has been heard, and what a lost connection makes of it. The adapter
// calls these from its sound system's callbacks with the time of the event.
class PlaybackRules {
 public:
  // How far past the device's last answer the sound is counted as heard.
  static constexpr std::chrono::milliseconds kAnswerReach{300};

  explicit PlaybackRules(PlaybackHandOver& handOver) : handOver_(handOver) {}

  // A new sound (or, with null, a stop) takes the place of what plays. Returns whether a sound
  // was still on its way, whose data the device must then drop.
  bool Begin(const ImageBytes& image, PlaybackClock::time_point now);

  bool Active() const { return phase_ != Phase::Idle; }        // a sound is on its way
  bool Writing() const { return phase_ == Phase::Writing; }    // the device may take data
  bool Draining() const { return phase_ == Phase::Draining; }  // all written, waiting to play out
  // The data not yet written.
  std::span<const uint8_t> Pending() const;
  void Wrote(size_t bytes, PlaybackClock::time_point now);
  // Once all of it is written: the sound waits for the device to play it out (true), and the
  // adapter asks to be told when it has.
  bool StartDrain();
  // The device has played out what it was given; its own latency still lies ahead.
  void Drained(std::chrono::microseconds latency, PlaybackClock::time_point now);
  // When the sound will have been heard, while it plays out.
  std::optional<PlaybackClock::time_point> HeardAt() const { return heardAt_; }
  void Moved(PlaybackClock::time_point now);  // the device answered about the sound
  // The time has come: a sound played out is heard; one on its way reports its progress.
  void Tick(PlaybackClock::time_point now);
  // The connection or the device failed: a sound that had started failed, one that had not finds
  // no output.
  void Lost(const std::string& reason, PlaybackClock::time_point now);
  // No connection could be made.
  void NoOutput(const std::string& reason, PlaybackClock::time_point now);

 private:
  enum class Phase {
    Idle,      // nothing to play, or the sound has been heard
    Writing,   // the sound is being handed to the device (or waits for the connection)
    Draining,  // all of it is at the device, which plays it out
    PlayOut,   // drained: what the device still holds plays out
  };

  void Report(PlaybackClock::time_point now);
  void Publish(PlaybackState state, const std::string& reason, PlaybackClock::time_point now);

  PlaybackHandOver& handOver_;
  Phase phase_ = Phase::Idle;
  ImageBytes image_;  // held while it plays
  std::span<const uint8_t> data_;
  size_t written_ = 0;
  double total_ = 0;
  double heard_ = 0;
  std::optional<PlaybackClock::time_point> started_;
  std::optional<PlaybackClock::time_point> heardAt_;
};

}  // namespace pelqor
