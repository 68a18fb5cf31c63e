// What a window needs to show and stop the sound that plays: the sound output answers these
// besides playing (sound_output.h); tests stand in for it.
#pragma once

#include <cstdint>

#include "synth/playback_rules.h"

namespace pelqor::ui {

class PlaybackControl {
 public:
  virtual ~PlaybackControl() = default;
  virtual bool SoundAvailable() const = 0;          // a sound output device exists
  virtual SoundPlaying PlayingSound() const = 0;    // what plays now (its own bytes), or no bytes
  virtual int64_t ElapsedMicroseconds() const = 0;  // of the sound playing now
  virtual void Stop() = 0;
};

}  // namespace pelqor::ui
