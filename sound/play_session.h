// What the renderer's --play and the copy test at the terminal do with the system's sound output,
// once for every system: on Linux inside the module the programs load for it
// (play_module_exports.cpp), on Windows linked in (play_module_windows.cpp).
#pragma once

#include "sound/play_module.h"
#include "synth/extra.h"

namespace pelqor::sound {

// Plays the image through an output of its own and returns once it has been heard, or at once
// when there is no sound output; raises OutputError when the output failed part-way.
PlayOutcome PlayOnce(const SoundBuffer& image);

// Through one output kept from sound to sound (no new connection for each): Begin returns once
// the sound has started (or has already been heard), or at once without any sound output; End
// stops the sound (`stop`) or waits until it has been heard; Close ends the kept output. Begin and
// End raise OutputError when the output fails.
PlayOutcome Begin(const SoundBuffer& image);
void End(bool stop);
void Close();

}  // namespace pelqor::sound
