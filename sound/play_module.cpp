/*
 * Turns PlayUntilHeard's answer of no output into a message, so the caller simply continues.
 */
#include "sound/play_module.h"

#include <cstdio>

namespace pelqor {

void PlayAndWait(const SoundBuffer& image) {
  if (PlayUntilHeard(image) == PlayOutcome::kNoOutput)
    std::fprintf(stderr, "pelqor-render: no sound output; nothing was played.\n");
}

}  // namespace pelqor
