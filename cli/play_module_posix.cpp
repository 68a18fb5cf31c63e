// The renderer's --play on POSIX systems: the sound output module, found by the program's own path.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/output_file.h"
#include "cli/play_module.h"

// Where the module lies relative to the installed program (set by the build).
#ifndef PELQOR_PLAY_MODULE_DIR
#define PELQOR_PLAY_MODULE_DIR "../lib/pelqor/modules"
#endif

namespace pelqor {

// The sound output lives in a module of the program's own installation, loaded only for --play,
// so that a plain render does not pay for loading the sound libraries. It is found by the
// program's own path, never through a search path: in the private library folder of an
// installation, else beside the program (the build tree).
void PlayAndWait(const SoundBuffer& image) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) throw OutputError("cannot find the sound output: " + std::string(strerror(errno)));
  self.resize(static_cast<size_t>(length));
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  const std::string installed = folder + PELQOR_PLAY_MODULE_DIR "/libpelqor_play.so";
  const std::string module = access(installed.c_str(), F_OK) == 0 ? installed : folder + "libpelqor_play.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw OutputError("no sound output (" + std::string(dlerror()) + ")");
  using PlayFunction = void (*)(const void*);
  const auto play = reinterpret_cast<PlayFunction>(dlsym(handle, "pelqor_play_and_wait"));
  if (play == nullptr) throw OutputError("no sound output in " + module);
  play(&image);
}

}  // namespace pelqor
