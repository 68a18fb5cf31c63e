// The system's sound output: plays a sound image's declared data on the sound server's default
// output (PulseAudio). Everything that talks to the server runs on a thread of its own, so that a
// server that hangs, dies or is missing never holds up the caller; without a server the program
// stays silent and goes on, and sound comes back with the server: every sound that finds no
// connection makes a new one.
#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "synth/extra.h"
#include "synth/panel.h"
#include "ui/playback.h"

namespace pelqor::ui {

class PulseSoundOutput : public SoundOutput, public PlaybackControl {
 public:
  PulseSoundOutput();
  ~PulseSoundOutput() override;

  // Starts connecting to the sound server in the background, so that the first sound starts
  // as fast as the later ones. Returns at once.
  void Connect();

  // Hands the image to the sound thread and returns at once: the thread plays the data that
  // the image's header declares, straight from the image in memory. A sound still playing stops
  // and this one takes its place; of several handed over while the server does not answer, only
  // the last one plays.
  void PlayImage(const SoundBuffer& image) override;

  enum class State {
    Nothing,   // nothing was handed over yet
    Waiting,   // handed over, not yet playing
    Playing,   // the server is taking the data
    Heard,     // the whole sound was handed to the server and has played
    NoOutput,  // there is no sound output (no server, no device)
    Failed,    // the server failed or stopped taking data part-way
  };
  struct Progress {
    State state = State::Nothing;
    double heardSeconds = 0;  // about how much of the sound has been heard
    double totalSeconds = 0;  // the length of the sound
    QString reason;           // what went wrong, for Failed
  };
  Progress Status() const;
  bool Playing() const;

  // Runs the calling thread's event loop until the sound last handed over has been heard, has
  // failed, or there is no sound output. A server that takes no data for `stall` counts as failed.
  Progress WaitUntilHeard(std::chrono::milliseconds stall = std::chrono::milliseconds(3000));

  // Stops any sound and ends the sound thread. Returns false when the thread is still held up
  // by the server after `patience`: the caller must then end the process without waiting for it.
  bool Shutdown(std::chrono::milliseconds patience = std::chrono::milliseconds(1500));

  // What the compare window shows and stops (playback.h), as the sound thread last reported it;
  // none of these waits for the server.
  bool SoundAvailable() const override;
  const SoundBuffer* PlayingImage() const override;
  int64_t ElapsedMicroseconds() const override;
  void Stop() override;

  // What the sound thread shares with the caller.
  struct Shared {
    mutable std::mutex lock;
    std::condition_variable changed;
    const SoundBuffer* request = nullptr;  // the image to play next; null: stop
    uint64_t requested = 0;                // how many images were handed over
    bool connect = false;                  // connect before the first sound
    bool quit = false;
    bool available = true;   // the last connection attempt reached a server
    int wake[2] = {-1, -1};  // a pipe that wakes the sound thread
    Shared();
    ~Shared();
    bool ended = false;    // the thread has ended
    uint64_t serving = 0;  // the hand-over that `progress` describes
    Progress progress;
    std::chrono::steady_clock::time_point lastProgress{};
  };

 private:
  void Wake();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
  bool shutDown_ = false;
};

}  // namespace pelqor::ui
