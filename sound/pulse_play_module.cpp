// The renderer's --play: the image through the window's sound output, returning once the
// whole sound has been heard, or once the sound output has failed.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "sound/pulse_output.h"
#include "synth/extra.h"

// Loaded by pelqor-render for --play; `rendered` is the SoundBuffer it rendered. Returns 0 when
// the whole image was heard, 1 when there is no sound output at all, 2 when the sound output
// failed part-way, with the reason in `message`.
extern "C" __attribute__((visibility("default"))) int pelqor_play_and_wait(const void* rendered, char* message,
                                                                           size_t capacity) {
  const auto& image = *static_cast<const pelqor::SoundBuffer*>(rendered);
  // The sound output needs an application object for its event loop.
  static int argc = 1;
  static char name[] = "pelqor-render";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // kept to the end of the process

  using State = pelqor::ui::PulseSoundOutput::State;
  auto* sound = new pelqor::ui::PulseSoundOutput;
  sound->PlayImage(image);
  const auto progress = sound->WaitUntilHeard();
  int result = 2;
  if (progress.state == State::Heard) {
    result = 0;
  } else if (progress.state == State::NoOutput) {
    result = 1;
  } else {
    std::snprintf(message, capacity, "%s", pelqor::PartHeardText(progress).c_str());
  }
  // A server that hangs holds the sound thread: it stays, and so does `sound`, to the end.
  if (sound->Shutdown()) delete sound;
  return result;
}

// pelqor-copytest's trials: one sound output kept from trial to trial (no new connection for
// each), a sound that plays while the program reads the copy. Begin returns once the sound has
// started: 0 playing (or already heard), 1 no sound output at all, 2 failed, with the reason in
// `message`.
namespace {
pelqor::ui::PulseSoundOutput* g_kept = nullptr;
}

extern "C" __attribute__((visibility("default"))) int pelqor_play_begin(const void* rendered, char* message,
                                                                        size_t capacity) {
  const auto& image = *static_cast<const pelqor::SoundBuffer*>(rendered);
  static int argc = 1;
  static char name[] = "pelqor-copytest";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  if (g_kept == nullptr) g_kept = new pelqor::ui::PulseSoundOutput;
  g_kept->PlayImage(image);
  using State = pelqor::ui::PulseSoundOutput::State;
  // As WaitUntilHeard counts a server that takes nothing for 3 s as failed.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto progress = g_kept->Status();
    if (progress.state == State::Playing || progress.state == State::Heard) return 0;
    if (progress.state == State::NoOutput) return 1;
    if (progress.state == State::Failed) {
      std::snprintf(message, capacity, "%s", pelqor::PartHeardText(progress).c_str());
      return 2;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
      std::snprintf(message, capacity, "the sound server took no sound for 3 s");
      return 2;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Ends the sound begun: `stop` 1 stops it where it is, 0 waits until it has been heard. Returns 0,
// or 2 when it failed part-way (the reason in `message`).
extern "C" __attribute__((visibility("default"))) int pelqor_play_end(int stop, char* message, size_t capacity) {
  if (g_kept == nullptr) return 0;
  using State = pelqor::ui::PulseSoundOutput::State;
  const auto failed = [&](const pelqor::ui::PulseSoundOutput::Progress& progress) {
    std::snprintf(message, capacity, "%s", pelqor::PartHeardText(progress).c_str());
    return 2;
  };
  if (stop != 0) {
    const auto progress = g_kept->Status();
    if (progress.state == State::Failed) return failed(progress);
    g_kept->Stop();
    return 0;
  }
  const auto progress = g_kept->WaitUntilHeard();
  return progress.state == State::Failed ? failed(progress) : 0;
}

// The kept sound output ends with the program's trials.
extern "C" __attribute__((visibility("default"))) void pelqor_play_close() {
  if (g_kept == nullptr) return;
  g_kept->Stop();
  // A server that hangs holds the sound thread: it stays, and so does the output, to the end.
  if (g_kept->Shutdown()) delete g_kept;
  g_kept = nullptr;
}
