// The renderer's --play on Windows: the system's waveOut output linked in (a Windows program loads
// the system's sound libraries only when it plays anyway).
#include "sound/play_module.h"
#include "sound/play_session.h"

namespace pelqor {

PlayOutcome PlayUntilHeard(const SoundBuffer& image) { return sound::PlayOnce(image); }
PlayOutcome BeginPlaying(const SoundBuffer& image) { return sound::Begin(image); }
void EndPlaying(bool stop) { sound::End(stop); }
void CloseSoundOutput() { sound::Close(); }

}  // namespace pelqor
