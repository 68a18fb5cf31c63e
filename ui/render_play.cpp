// The renderer's --play: the image through the window's sound output, returning once the
// whole sound has been heard, or once the sound output has failed.
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "synth/extra.h"
#include "ui/sound_output.h"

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
