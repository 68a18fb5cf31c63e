// The renderer's --play and the copy test's sounds at the terminal, through the system's sound
// output (sound_output.h): on Linux in a module installed beside the programs and loaded only when
// asked (play_module_posix.cpp), so that a plain render loads no sound libraries; on Windows
// linked in (play_module_windows.cpp).
#pragma once

#include "synth/extra.h"

namespace pelqor {

// Plays the image's declared data and returns once it has been heard. Raises OutputError when
// the sound output fails part-way; without any sound output it says so on standard error and
// returns.
void PlayAndWait(const SoundBuffer& image);

// The same for any program: whether it was heard, or there is no sound output at all (nothing said).
enum class PlayOutcome { kHeard, kNoOutput };
PlayOutcome PlayUntilHeard(const SoundBuffer& image);

// A sound that plays while the caller goes on (pelqor-copytest's trials), through one sound
// output kept from sound to sound. BeginPlaying returns once the sound has started, or at once
// without any sound output; it raises OutputError when the output fails. EndPlaying stops the
// sound (`stop`) or waits until it has been heard, and raises OutputError when it failed
// part-way. CloseSoundOutput ends the kept output.
PlayOutcome BeginPlaying(const SoundBuffer& image);
void EndPlaying(bool stop);
void CloseSoundOutput();

}  // namespace pelqor
