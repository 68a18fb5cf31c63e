#include "sound/play_session.h"

#include <chrono>
#include <memory>
#include <thread>

#include "core/output_file.h"
#include "sound/sound_output.h"

namespace pelqor::sound {

namespace {

// An output let go: destroyed once its thread has ended, else kept to the end of the process
// (a device that hangs holds its thread, and so the output).
void LetGo(std::unique_ptr<DeviceSoundOutput> output) {
  if (output != nullptr && !output->Shutdown()) output.release();
}

std::unique_ptr<DeviceSoundOutput>& Kept() {
  static std::unique_ptr<DeviceSoundOutput> kept;
  return kept;
}

}  // namespace

PlayOutcome PlayOnce(const SoundBuffer& image) {
  std::unique_ptr<DeviceSoundOutput> output = SystemSoundOutput();
  output->PlayImage(image);
  const PlaybackProgress progress = output->WaitUntilHeard();
  LetGo(std::move(output));
  switch (progress.state) {
    case PlaybackState::Heard:
      return PlayOutcome::kHeard;
    case PlaybackState::NoOutput:
      return PlayOutcome::kNoOutput;
    default:
      throw OutputError(PartHeardText(progress));
  }
}

PlayOutcome Begin(const SoundBuffer& image) {
  std::unique_ptr<DeviceSoundOutput>& kept = Kept();
  if (kept == nullptr) kept = SystemSoundOutput();
  kept->PlayImage(image);
  // As WaitUntilHeard counts a device that takes nothing for its stall as failed.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const PlaybackProgress progress = kept->Status();
    if (progress.state == PlaybackState::Playing || progress.state == PlaybackState::Heard) return PlayOutcome::kHeard;
    if (progress.state == PlaybackState::NoOutput) return PlayOutcome::kNoOutput;
    if (progress.state == PlaybackState::Failed) throw OutputError(PartHeardText(progress));
    if (std::chrono::steady_clock::now() - start > DeviceSoundOutput::kStall)
      throw OutputError("the sound server took no sound for 3 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void End(bool stop) {
  std::unique_ptr<DeviceSoundOutput>& kept = Kept();
  if (kept == nullptr) return;
  const PlaybackProgress progress = stop ? kept->Status() : kept->WaitUntilHeard();
  if (progress.state == PlaybackState::Failed) throw OutputError(PartHeardText(progress));
  if (stop) kept->Stop();
}

void Close() {
  std::unique_ptr<DeviceSoundOutput>& kept = Kept();
  if (kept == nullptr) return;
  kept->Stop();
  LetGo(std::move(kept));
  kept = nullptr;
}

}  // namespace pelqor::sound
