// Writing the image on a POSIX system. A regular file is written beside its name and renamed, so
// that it appears complete or not at all; whatever else the name stands for (a device, a named
// pipe, a terminal, standard output through /dev/stdout) is written in place, since replacing it
// would destroy it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "cli/output_file.h"

namespace pelqor {

namespace {

std::string Reason(int error) { return std::strerror(error); }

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

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a chain of symbolic links ends at (which may not exist yet), or "" when the chain runs
// into the kernel's own links (/dev/stdout -> /proc/self/fd/1 -> pipe:[...]): those name an open
// file, not a place in a directory, and are written in place.
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return "";
    target.resize(static_cast<size_t>(length));
    if (target.rfind("/proc/", 0) == 0) return "";
    path = target[0] == '/' ? target : Directory(path) + "/" + target;
  }
  return "";  // a loop of links: opening it in place gives the system's own message
}

// The temporary file's name while it exists, for the signal handlers. Its name is short, so that
// it fits wherever the final name fits.
char g_temporary[4096 + 32];
volatile sig_atomic_t g_temporaryActive = 0;
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporaryAndDie(int signal) {
  if (g_temporaryActive) unlink(g_temporary);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Installs the handlers that remove the temporary file on an interruption, and puts the old ones
// back when it goes. A signal the caller ignores stays ignored.
class TemporaryGuard {
 public:
  TemporaryGuard() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
      sigaction(kCleanedSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kCleanedSignals[i], &action, nullptr);
    }
  }
  ~TemporaryGuard() {
    Forget();
    for (int i = 0; i < 3; ++i) sigaction(kCleanedSignals[i], &old_[i], nullptr);
  }
  // Creates the temporary file in `directory` with `mode` (less the umask).
  int Create(const std::string& directory, mode_t mode) {
    std::random_device device;
    std::mt19937_64 draw(device() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = directory + "/.pelqor-";
      for (int i = 0; i < 6; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
      if (name.size() >= sizeof g_temporary) {
        errno = ENAMETOOLONG;
        return -1;
      }
      // Named for the handlers before it exists, so that no moment leaves it behind.
      std::memcpy(g_temporary, name.c_str(), name.size() + 1);
      g_temporaryActive = 1;
      const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) return fd;
      g_temporaryActive = 0;
      if (errno != EEXIST) return -1;
    }
    return -1;
  }
  // Renames the temporary file to `path`, with no signal between the rename and forgetting it.
  int RenameTo(const std::string& path) {
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int signal : kCleanedSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    const int result = rename(g_temporary, path.c_str());
    const int error = errno;
    if (result == 0) g_temporaryActive = 0;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return result;
  }
  void Forget() {
    if (g_temporaryActive) unlink(g_temporary);
    g_temporaryActive = 0;
  }

 private:
  struct sigaction old_[3]{};
};

[[noreturn]] void Fail(const std::string& path, int error) {
  throw OutputError("cannot write '" + path + "': " + Reason(error));
}

void WriteInPlace(const std::string& path, std::span<const uint8_t> bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(path, errno);
  const bool ok = WriteAll(fd, bytes);
  const int error = errno;
  if (close(fd) != 0 && ok) Fail(path, errno);
  if (!ok) Fail(path, error);
}

// `target` is where the bytes go (the end of any links), `shown` the name the user gave.
void WriteBesideAndRename(const std::string& target, const std::string& shown, const struct stat* existing,
                          std::span<const uint8_t> bytes) {
  TemporaryGuard temporary;
  const std::string directory = Directory(target);
  // A new file gets what the umask allows; an existing one keeps its mode, set below.
  const int fd = temporary.Create(directory, existing ? 0600 : 0666);
  if (fd < 0) {
    const int error = errno;
    throw OutputError("cannot write '" + shown + "': cannot create a file in '" + directory + "': " + Reason(error));
  }
  bool ok = WriteAll(fd, bytes);
  if (ok && existing) {
    // The owner where the system lets us (root), else at least the group; neither is an error.
    if (fchown(fd, existing->st_uid, existing->st_gid) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), existing->st_gid);
    ok = fchmod(fd, existing->st_mode & 07777) == 0;
  }
  ok = ok && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && temporary.RenameTo(target) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    temporary.Forget();
    Fail(shown, error);
  }
}

}  // namespace

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes)) throw OutputError("cannot write to standard output: " + Reason(errno));
    return;
  }
  const std::string target = FollowLinks(path);
  if (target.empty()) return WriteInPlace(path, bytes);
  struct stat status {};
  if (lstat(target.c_str(), &status) != 0) {
    if (errno != ENOENT) Fail(path, errno);
    return WriteBesideAndRename(target, path, nullptr, bytes);
  }
  if (S_ISREG(status.st_mode)) return WriteBesideAndRename(target, path, &status, bytes);
  WriteInPlace(target, bytes);
}

}  // namespace pelqor
