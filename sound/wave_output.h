// The sound output on Windows: waveOut, the platform's oldest and plainest output, fed from a
// thread of its own so that a device that hangs never holds up the window. The rules of playback
// are playback_rules.h's: the latest sound wins, a sound counts as heard once the device has
// handed back every block as played (WHDR_DONE), a device that cannot be opened or fails is said,
// and every sound that finds no device tries to open one anew. While nothing plays the thread
// counts the devices now and then, so that one unplugged or plugged in shows in the windows
// before the next sound: waveOut tells nobody.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "sound/sound_output.h"

namespace pelqor::sound {

class WaveSoundOutput : public DeviceSoundOutput {
 public:
  // How often the devices are counted while nothing plays.
  static constexpr std::chrono::milliseconds kDeviceWatch{1000};

  WaveSoundOutput();
  // `devices` counts the output devices (waveOutGetNumDevs for the program's own).
  WaveSoundOutput(std::function<UINT()> devices, std::chrono::milliseconds watch);
  ~WaveSoundOutput() override;

  // Hands the bytes to the sound thread and returns at once.
  void Play(ImageBytes image, ImageTag tag) override;
  PlaybackProgress Status() const override;
  // Each time the device played every block while a sound still had data to hand over (a gap
  // the listener hears): which sound (1 the first handed over) and how far into it, in seconds
  // of its data handed over.
  struct Underrun {
    int sound = 0;
    double seconds = 0;
  };
  std::vector<Underrun> Underruns() const;

  // PlaybackControl: what the companion window shows of the sound and stops.
  bool SoundAvailable() const override;
  SoundPlaying PlayingSound() const override;
  int64_t ElapsedMicroseconds() const override;
  void Stop() override;

  // Stops any sound and lets the device go; false while the device still holds the thread after
  // `patience` (the destructor then waits for it).
  bool Shutdown(std::chrono::milliseconds patience = kPatience) override;

  struct Shared;

 private:
  PlaybackProgress Wait(std::chrono::milliseconds stall, const std::function<void()>& meanwhile) override;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace pelqor::sound
