// The module pelqor-render and pelqor-copytest load on Linux for --play and the copy test's
// sounds (play_module_posix.cpp), so that a plain render loads no sound libraries. Its interface
// is plain C: each function answers 0 when the sound was heard (or has started), 1 when there is
// no sound output at all, 2 when the output failed, with the reason in `message`.
#include <cstddef>
#include <cstdio>
#include <exception>

#include "sound/play_session.h"

namespace {

// What a failure says, within the caller's room.
int Failed(const std::exception& failure, char* message, size_t capacity) {
  std::snprintf(message, capacity, "%s", failure.what());
  return 2;
}

int Answer(pelqor::PlayOutcome outcome) { return outcome == pelqor::PlayOutcome::kHeard ? 0 : 1; }

const pelqor::SoundBuffer& Image(const void* rendered) { return *static_cast<const pelqor::SoundBuffer*>(rendered); }

}  // namespace

// Plays the SoundBuffer `rendered` and returns once the whole image was heard.
extern "C" __attribute__((visibility("default"))) int pelqor_play_and_wait(const void* rendered, char* message,
                                                                           size_t capacity) {
  try {
    return Answer(pelqor::sound::PlayOnce(Image(rendered)));
  } catch (const std::exception& failure) {
    return Failed(failure, message, capacity);
  }
}

// pelqor-copytest's trials: a sound that plays while the program reads the copy, through one
// output kept from trial to trial. Returns once the sound has started.
extern "C" __attribute__((visibility("default"))) int pelqor_play_begin(const void* rendered, char* message,
                                                                        size_t capacity) {
  try {
    return Answer(pelqor::sound::Begin(Image(rendered)));
  } catch (const std::exception& failure) {
    return Failed(failure, message, capacity);
  }
}

// Ends the sound begun: `stop` 1 stops it where it is, 0 waits until it has been heard.
extern "C" __attribute__((visibility("default"))) int pelqor_play_end(int stop, char* message, size_t capacity) {
  try {
    pelqor::sound::End(stop != 0);
    return 0;
  } catch (const std::exception& failure) {
    return Failed(failure, message, capacity);
  }
}

// The kept sound output ends with the program's trials.
extern "C" __attribute__((visibility("default"))) void pelqor_play_close() { pelqor::sound::Close(); }
