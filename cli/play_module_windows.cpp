// The renderer's --play on Windows: there is no sound output for it there yet.
#include <cstdio>

#include "cli/play_module.h"

namespace pelqor {

void PlayAndWait(const SoundBuffer&) {
  std::fprintf(stderr, "pelqor-render: no sound output on Windows yet; nothing was played.\n");
}

PlayOutcome PlayUntilHeard(const SoundBuffer&) { return PlayOutcome::kNoOutput; }

}  // namespace pelqor
