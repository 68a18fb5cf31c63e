// The system's sound output on Linux: plays a sound image's declared data on the sound server's
// default output (PulseAudio). Everything that talks to the server runs on a thread of its own, so
// that a server that hangs, dies or is missing never holds up the caller; without a server the
// program stays silent and goes on, and sound comes back with the server: every sound that finds
// no connection makes a new one. The rules of playback are playback_rules.h's; this is the adapter
// that feeds them PulseAudio's events and does what they ask.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/sound_output.h"

namespace pelqor::sound {

class PulseSoundOutput : public DeviceSoundOutput {
 public:
  PulseSoundOutput();
  ~PulseSoundOutput() override;

  // Starts connecting to the sound server in the background and makes the playback stream once
  // connected, so that the first sound starts as fast as the later ones. Returns at once.
  void Connect();

  // Hands the bytes to the sound thread and returns at once: the thread plays the data after the
  // header from them, and holds them while it does. A sound still playing stops and this one
  // takes its place; of several handed over while the server does not answer, only the last one
  // plays (playback_rules.h).
  void Play(ImageBytes image, ImageTag tag) override;

  // Each time this thread let the server's queue run dry while a sound still had data to hand
  // over (a gap the listener hears), how far into that sound, in seconds of data handed over.
  std::vector<double> Underruns() const;

  using State = PlaybackState;
  using Progress = PlaybackProgress;
  Progress Status() const override;
  bool Playing() const;

  // Stops any sound and ends the sound thread. Returns false when the thread is still held up
  // by the server after `patience`: the caller must then end the process without waiting for it.
  bool Shutdown(std::chrono::milliseconds patience = kPatience) override;

  // What the compare window shows and stops (sound/playback_rules.h), as the sound thread last reported it;
  // none of these waits for the server.
  bool SoundAvailable() const override;
  SoundPlaying PlayingSound() const override;
  int64_t ElapsedMicroseconds() const override;
  void Stop() override;

  // What the sound thread shares with the caller: the sounds and their progress go through the
  // hand-over; the rest is the thread's own business.
  struct Shared {
    PlaybackHandOver handOver;
    mutable std::mutex lock;
    std::condition_variable changed;
    bool connect = false;  // connect before the first sound
    bool quit = false;
    int wake[2] = {-1, -1};         // a pipe that wakes the sound thread
    std::vector<double> underruns;  // Underruns()
    Shared();
    ~Shared();
    bool ended = false;  // the thread has ended
  };

 private:
  Progress Wait(std::chrono::milliseconds stall, const std::function<void()>& meanwhile) override;
  void Wake();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool shutDown_ = false;
};

}  // namespace pelqor::sound
