// Finding and loading the sound output module on a POSIX system.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/output_file.h"
#include "cli/play_module.h"

namespace pelqor {

namespace {

// The module's file, found by the program's own path and never through a search path, so that
// no other library of that name is ever loaded.
std::string ModulePath() {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) throw OutputError("cannot find the sound output: " + std::string(std::strerror(errno)));
  self.resize(static_cast<size_t>(length));
  return self.substr(0, self.rfind('/') + 1) + "libpelqor_play.so";
}

}  // namespace

void PlayAndWait(const SoundBuffer& image) {
  const std::string module = ModulePath();
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw OutputError("no sound output (" + std::string(dlerror()) + ")");
  // 0: heard in full; 1: no sound output at all; 2: failed part-way, with the reason in `message`.
  using PlayFunction = int (*)(const void* image, char* message, size_t capacity);
  const auto play = reinterpret_cast<PlayFunction>(dlsym(handle, "pelqor_play_and_wait"));
  if (play == nullptr) throw OutputError("no sound output in " + module);
  char message[512] = {};
  switch (play(&image, message, sizeof message)) {
    case 0:
      return;
    case 1:
      std::fprintf(stderr, "pelqor-render: no sound output; nothing was played.\n");
      return;
    default:
      throw OutputError(message);
  }
}

}  // namespace pelqor
