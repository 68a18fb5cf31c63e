// The renderer's --play on POSIX systems: the sound output module, found by the program's own path.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/output_file.h"
#include "sound/play_module.h"

// Where the module lies relative to the installed program (set by the build).
#ifndef PELQOR_PLAY_MODULE_DIR
#define PELQOR_PLAY_MODULE_DIR "../lib/pelqor/modules"
#endif

namespace pelqor {

namespace {

// The module's file, found by the program's own path and never through a search path, so that
// no other library of that name is ever loaded: in the private library folder of an
// installation, else beside the program (the build tree).
std::string ModulePath() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) throw OutputError("cannot find the sound output: " + std::string(std::strerror(errno)));
  self.resize(static_cast<size_t>(length));
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  const std::string installed = folder + PELQOR_PLAY_MODULE_DIR "/libpelqor_play.so";
  return access(installed.c_str(), F_OK) == 0 ? installed : folder + "libpelqor_play.so";
}

// The module, loaded once and kept.
void* Module() {
  static void* handle = nullptr;
  if (handle != nullptr) return handle;
  const std::string module = ModulePath();
  handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw OutputError("no sound output (" + std::string(dlerror()) + ")");
  return handle;
}

// The module's answer: 0 heard in full, 1 no sound output at all, else failed with `message`.
PlayOutcome Outcome(int answer, const char* message) {
  switch (answer) {
    case 0:
      return PlayOutcome::kHeard;
    case 1:
      return PlayOutcome::kNoOutput;
    default:
      throw OutputError(message);
  }
}

template <typename Function>
Function Find(const char* name) {
  const auto function = reinterpret_cast<Function>(dlsym(Module(), name));
  if (function == nullptr) throw OutputError(std::string("no ") + name + " in the sound output");
  return function;
}

}  // namespace

PlayOutcome BeginPlaying(const SoundBuffer& image) {
  using Begin = int (*)(const void* image, char* message, size_t capacity);
  char message[512] = {};
  return Outcome(Find<Begin>("pelqor_play_begin")(&image, message, sizeof message), message);
}

void EndPlaying(bool stop) {
  using End = int (*)(int stop, char* message, size_t capacity);
  char message[512] = {};
  if (Find<End>("pelqor_play_end")(stop ? 1 : 0, message, sizeof message) != 0) throw OutputError(message);
}

void CloseSoundOutput() {
  using Close = void (*)();
  Find<Close>("pelqor_play_close")();
}

// The sound output lives in a module, loaded only for --play, so that a plain render does not
// pay for loading the sound libraries.
PlayOutcome PlayUntilHeard(const SoundBuffer& image) {
  using PlayFunction = int (*)(const void* image, char* message, size_t capacity);
  const auto play = reinterpret_cast<PlayFunction>(dlsym(Module(), "pelqor_play_and_wait"));
  if (play == nullptr) throw OutputError("no sound output in " + ModulePath());
  char message[512] = {};
  return Outcome(play(&image, message, sizeof message), message);
}

}  // namespace pelqor
