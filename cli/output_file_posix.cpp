// The renderer's image on POSIX systems: written beside its name, then renamed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/output_file.h"

namespace pelqor {

namespace {

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

// The file appears complete under its name, or not at all: written beside it, then renamed.
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes))
      throw OutputError("cannot write to standard output: " + std::string(strerror(errno)));
    return;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw OutputError("cannot write '" + path + "': " + strerror(errno));
  const bool ok = WriteAll(fd, bytes) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  const int writeErrno = errno;
  if (close(fd) != 0 || !ok || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = ok ? errno : writeErrno;
    unlink(temporary.c_str());
    throw OutputError("cannot write '" + path + "': " + strerror(error));
  }
}

}  // namespace pelqor
