// The renderer's --play: the image through the window's sound output, returning once the
// whole sound has been heard. Without a sound server it says so and returns at once.
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "synth/extra.h"
#include "ui/sound_output.h"

// Loaded by pelqor-render for --play; `image` is the SoundBuffer it rendered.
extern "C" __attribute__((visibility("default"))) void pelqor_play_and_wait(const void* rendered) {
  const auto& image = *static_cast<const pelqor::SoundBuffer*>(rendered);
  // The sound output needs an application object for its event loop.
  static int argc = 1;
  static char name[] = "pelqor-render";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> application;
  if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);

  pelqor::ui::QtSoundOutput sound;
  sound.PlayImage(image);
  if (!sound.Playing()) std::fprintf(stderr, "pelqor-render: no sound output; nothing was played.\n");
  sound.WaitUntilHeard();
  sound.Shutdown();
}
