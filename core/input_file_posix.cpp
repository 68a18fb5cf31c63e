// Reading Pelqor's files on a POSIX system (see input_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/input_file.h"

namespace pelqor {

namespace {

// What a name stands for when it is not a regular file, as the refusal says it.
const char* NotAFile(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a file";
}

struct Descriptor {
  int fd;
  ~Descriptor() { close(fd); }
};

}  // namespace

std::string ReadInputFile(const std::string& path, size_t limit) {
  // The name's type first, so that a device is not even opened (opening one may act, as a tape's
  // or a serial line's does)...
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) throw InputError("it cannot be opened");
  if (const char* why = NotAFile(status.st_mode)) throw InputError(why);
  // ...then the descriptor's, since the name may have changed in between. Without O_NONBLOCK a
  // named pipe's open waits for a writer; with it, the open returns and fstat refuses the pipe.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw InputError("it cannot be opened");
  const Descriptor file{fd};
  if (fstat(fd, &status) != 0) throw InputError("it cannot be read: " + std::string(std::strerror(errno)));
  if (const char* why = NotAFile(status.st_mode)) throw InputError(why);
  std::string bytes;
  bytes.resize(limit + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw InputError("it cannot be read: " + std::string(std::strerror(errno)));
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace pelqor
