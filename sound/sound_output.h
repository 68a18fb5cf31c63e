// The system's sound output, the one interface every front end plays through: the window (Qt's and
// the one on Windows), the renderer's --play and the copy test at the terminal. PulseAudio's
// client on Linux (pulse_output.*), waveOut on Windows (wave_output.*); both keep the rules of
// playback (playback_rules.h) and talk to the device on a thread of their own, so that nothing
// here waits for a device that hangs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "sound/playback_rules.h"
#include "synth/panel.h"

namespace pelqor::sound {

class DeviceSoundOutput : public SoundOutput, public PlaybackControl {
 public:
  // A device that takes no data for this long counts as failed.
  static constexpr std::chrono::milliseconds kStall{3000};
  // How long a shutdown waits for the device thread to end.
  static constexpr std::chrono::milliseconds kPatience{1500};

  // Play (SoundOutput) hands the bytes to the device thread and returns at once; of several handed
  // over before the device takes them, only the last one plays. SoundAvailable, PlayingSound,
  // ElapsedMicroseconds and Stop (PlaybackControl) answer from what the thread last reported.

  // What became of the sound handed over last.
  virtual PlaybackProgress Status() const = 0;

  // Returns once the sound handed over last has been heard, has failed, or finds no output.
  // `meanwhile` runs between looks at it (a window's events, so that the window goes on).
  PlaybackProgress WaitUntilHeard(std::chrono::milliseconds stall = kStall,
                                  const std::function<void()>& meanwhile = {}) {
    return Wait(stall, meanwhile);
  }

  // Stops any sound and ends the device thread. Returns false when the device still holds the
  // thread after `patience`: the caller must then let the output go without destroying it.
  virtual bool Shutdown(std::chrono::milliseconds patience = kPatience) = 0;

 protected:
  virtual PlaybackProgress Wait(std::chrono::milliseconds stall, const std::function<void()>& meanwhile) = 0;
};

// The system's own output (PulseAudio's default output, waveOut's mapper), its thread started.
std::unique_ptr<DeviceSoundOutput> SystemSoundOutput();

}  // namespace pelqor::sound
