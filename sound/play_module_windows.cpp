// The renderer's --play on Windows: the window's waveOut output, linked in (a Windows program
// loads the system's sound libraries only when it plays anyway).
#include <cstdio>

#include "core/output_file.h"
#include "sound/play_module.h"
#include "sound/wave_output.h"

namespace pelqor {

void PlayAndWait(const SoundBuffer& image) {
  win::WaveSoundOutput sound;
  sound.PlayImage(image);
  const PlaybackProgress progress = sound.WaitUntilHeard();
  switch (progress.state) {
    case PlaybackState::Heard:
      return;
    case PlaybackState::NoOutput:
      std::fprintf(stderr, "pelqor-render: no sound output; nothing was played.\n");
      return;
    default:
      throw OutputError(PartHeardText(progress));
  }
}

PlayOutcome PlayUntilHeard(const SoundBuffer&) { return PlayOutcome::kNoOutput; }

}  // namespace pelqor
