// The steps of writing Pelqor's files on a POSIX system (see output_file.h for what each kind of
// name gets, output_file.cpp for their order).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "core/output_file_steps.h"
#include "core/stop_signals.h"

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

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel refuses to follow a symbolic link that lies in a sticky folder anyone may write to
// (/tmp) and belongs to neither the follower nor the folder's owner: another user may have planted
// it there to point at the follower's files (fs.protected_symlinks). The writer follows links by
// hand, to write beside the file they end at, so it keeps that rule itself, on every system.
bool PlantedLink(const std::string& link, const struct stat& linkStatus) {
  struct stat folder {};
  if (stat(Directory(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return shared && linkStatus.st_uid != geteuid() && linkStatus.st_uid != folder.st_uid;
}

// The file a chain of symbolic links ends at (which may not exist yet), or "" when the chain runs
// into the kernel's own links (/dev/stdout -> /proc/self/fd/1 -> pipe:[...]): those name an open
// file, not a place in a directory, and are written in place. "" too, with the link in `planted`,
// when a link of the chain is one the kernel would not follow (PlantedLink).
std::string FollowLinks(std::string path, std::string* planted = nullptr) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
    if (PlantedLink(path, status)) {
      if (planted != nullptr) *planted = path;
      return "";
    }
    std::string target(4096, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return "";
    target.resize(static_cast<size_t>(length));
    if (target.rfind("/proc/", 0) == 0) return "";
    path = target[0] == '/' ? target : Directory(path) + "/" + target;
  }
  return "";  // a loop of links: opening it in place gives the system's own message
}

// The temporary files' names while they exist, for the signal handlers: slot i is file i's new
// contents, slot kMaxFiles + i a second name of its old file while several files are renamed.
// Their names are short, so that they fit wherever the final names fit.
constexpr size_t kMaxFiles = kMaxOutputFiles;
constexpr size_t kSlots = 2 * kMaxFiles;
char g_temporary[kSlots][4096 + 32];
volatile sig_atomic_t g_temporaryActive[kSlots] = {};

extern "C" void RemoveTemporariesAndDie(int signal) {
  for (size_t i = 0; i < kSlots; ++i)
    if (g_temporaryActive[i]) unlink(g_temporary[i]);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Installs the handlers that remove the temporary files on an interruption, and puts the old
// ones back when it goes. A signal the caller ignores stays ignored.
class Temporaries {
 public:
  Temporaries() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      sigaction(kStopSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
    }
  }
  ~Temporaries() {
    RemoveAll();
    for (size_t i = 0; i < std::size(kStopSignals); ++i) sigaction(kStopSignals[i], &old_[i], nullptr);
  }
  // Creates temporary file `slot` in `directory` with `mode` (less the umask).
  int Create(size_t slot, const std::string& directory, mode_t mode) {
    return Reserve(slot, directory,
                   [mode](const char* name) { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode); });
  }
  // Gives the file `existing` a second, temporary name in its folder (slot `slot`); 0 or -1.
  int Link(size_t slot, const std::string& existing) {
    return Reserve(slot, Directory(existing), [&](const char* name) { return link(existing.c_str(), name); });
  }
  // Renames temporary file `slot` to `path`, with no signal between the rename and forgetting it.
  int RenameTo(size_t slot, const std::string& path) {
    const StopSignalsHeld held;  // a stop signal that comes meanwhile is handled after it
    const int result = rename(g_temporary[slot], path.c_str());
    if (result == 0) g_temporaryActive[slot] = 0;
    return result;
  }
  void Remove(size_t slot) {
    if (g_temporaryActive[slot]) unlink(g_temporary[slot]);
    g_temporaryActive[slot] = 0;
  }
  void RemoveAll() {
    for (size_t i = 0; i < kSlots; ++i) Remove(i);
  }

 private:
  // Makes a file under a new temporary name in `directory` with `make` (which fails with EEXIST
  // when the name is taken); its result, or -1.
  template <typename Make>
  int Reserve(size_t slot, const std::string& directory, Make make) {
    std::random_device device;
    std::mt19937_64 draw(device() ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = directory + "/.pelqor-";
      for (int i = 0; i < 6; ++i) name += kLetters[draw() % (sizeof kLetters - 1)];
      if (name.size() >= sizeof g_temporary[slot]) {
        errno = ENAMETOOLONG;
        return -1;
      }
      // Named for the handlers before it exists, so that no moment leaves it behind.
      std::memcpy(g_temporary[slot], name.c_str(), name.size() + 1);
      g_temporaryActive[slot] = 1;
      const int result = make(name.c_str());
      if (result >= 0) return result;
      g_temporaryActive[slot] = 0;
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

 private:
  struct sigaction old_[std::size(kStopSignals)]{};
};

[[noreturn]] void Fail(const std::string& path, int error) {
  throw OutputError("cannot write '" + path + "': " + Reason(error), Reason(error));
}

using output_steps::Way;  // a kernel link (/dev/stdout onto a pipe) is written in place too

struct Plan {
  Way way = Way::kStandardOutput;
  std::string shown;   // the name the user gave
  std::string target;  // where the bytes go (the end of any links)
  bool existed = false;
  struct stat old {};  // the file replaced, when it existed
  std::span<const uint8_t> bytes;
  int fd = -1;  // written through: opened before anything is written
};

Plan MakePlan(const OutputFile& file) {
  Plan plan;
  plan.shown = plan.target = file.path;
  plan.bytes = file.bytes;
  if (file.path == "-") return plan;
  std::string planted;
  plan.target = FollowLinks(file.path, &planted);
  if (!planted.empty()) {
    const std::string why = "the symbolic link '" + planted + "' lies in a folder that anyone may write to ('" +
                            Directory(planted) +
                            "', sticky) and belongs to neither you nor the folder's owner, so it is not followed";
    throw OutputError("cannot write '" + file.path + "': " + why, why);
  }
  if (plan.target.empty()) {
    plan.way = Way::kInPlace;
    plan.target = file.path;
    return plan;
  }
  if (lstat(plan.target.c_str(), &plan.old) != 0) {
    if (errno != ENOENT) Fail(file.path, errno);
    plan.way = Way::kBeside;
    return plan;
  }
  plan.existed = true;
  plan.way = S_ISREG(plan.old.st_mode) ? Way::kBeside : Way::kInPlace;
  return plan;
}

// Writes the temporary file of `plan` completely, with the old file's mode (and owner) and on the
// disk; raises OutputError.
void WriteTemporary(Temporaries& temporaries, size_t slot, const Plan& plan) {
  const std::string directory = Directory(plan.target);
  // A new file gets what the umask allows; an existing one keeps its mode, set below.
  const int fd = temporaries.Create(slot, directory, plan.existed ? 0600 : 0666);
  if (fd < 0) {
    const int error = errno;
    throw OutputError(
        "cannot write '" + plan.shown + "': cannot create a file in '" + directory + "': " + Reason(error),
        "cannot create a file in '" + directory + "': " + Reason(error));
  }
  bool ok = WriteAll(fd, plan.bytes);
  if (ok && plan.existed) {
    // The owner where the system lets us (root), else at least the group; neither is an error.
    if (fchown(fd, plan.old.st_uid, plan.old.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), plan.old.st_gid);
    ok = fchmod(fd, plan.old.st_mode & 07777) == 0;
  }
  ok = ok && (!SyncEachFile() || fsync(fd) == 0);
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) Fail(plan.shown, error);
}

// Writes a file that is written through; raises OutputError.
void WriteThrough(Plan& plan) {
  if (plan.way == Way::kStandardOutput) {
    if (!WriteAll(STDOUT_FILENO, plan.bytes)) {
      const int error = errno;
      throw OutputError("cannot write to standard output: " + Reason(error), Reason(error));
    }
    return;
  }
  // A regular file reached through the kernel's links (/dev/stdout onto a file) starts afresh,
  // as opening it for writing would have made it; a device cannot be truncated, and needs not.
  struct stat status {};
  if (fstat(plan.fd, &status) == 0 && S_ISREG(status.st_mode)) (void)!ftruncate(plan.fd, 0);
  const bool ok = WriteAll(plan.fd, plan.bytes);
  const int error = errno;
  const int closed = close(plan.fd);
  plan.fd = -1;
  if (closed != 0 && ok) Fail(plan.shown, errno);
  if (!ok) Fail(plan.shown, error);
}

}  // namespace

namespace output_steps {

struct SystemFiles::State {
  ~State() {
    held.reset();
    for (Plan& plan : plans)
      if (plan.fd >= 0) close(plan.fd);
  }
  std::vector<Plan> plans;
  PipeWithoutReader pipe;
  Temporaries temporaries;
  std::optional<StopSignalsHeld> held;  // a stop signal that comes meanwhile is handled after it
};

SystemFiles::SystemFiles(std::span<const OutputFile> files, PipeWithoutReader pipe) {
  std::vector<Plan> plans;
  for (const OutputFile& file : files) plans.push_back(MakePlan(file));
  state_.reset(new State{std::move(plans), pipe, {}, {}});
}

SystemFiles::~SystemFiles() = default;

Way SystemFiles::WayOf(size_t file) const { return state_->plans[file].way; }

bool SystemFiles::Replaces(size_t file) const { return state_->plans[file].existed; }

void SystemFiles::OpenInPlace(size_t file) {
  Plan& plan = state_->plans[file];
  const int refuse = state_->pipe == PipeWithoutReader::kRefuse ? O_NONBLOCK : 0;
  plan.fd = ::open(plan.target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | refuse);
  if (plan.fd < 0 && errno == ENXIO && refuse)
    throw OutputError("cannot write '" + plan.shown + "': no program reads from it", "no program reads from it");
  if (plan.fd < 0) pelqor::Fail(plan.shown, errno);
  // Opened without waiting for a reader; written as any other file, waiting while it reads.
  if (refuse) fcntl(plan.fd, F_SETFL, fcntl(plan.fd, F_GETFL) & ~O_NONBLOCK);
}

void SystemFiles::WriteTemporary(size_t file) {
  pelqor::WriteTemporary(state_->temporaries, file, state_->plans[file]);
}

void SystemFiles::WriteThrough(size_t file) { pelqor::WriteThrough(state_->plans[file]); }

void SystemFiles::HoldInterruptions() { state_->held.emplace(); }

bool SystemFiles::KeepOld(size_t file) {
  return state_->temporaries.Link(kMaxFiles + file, state_->plans[file].target) == 0;
}

std::optional<std::string> SystemFiles::MoveIntoPlace(size_t file) {
  if (state_->temporaries.RenameTo(file, state_->plans[file].target) == 0) return std::nullopt;
  return Reason(errno);
}

void SystemFiles::PutBackOld(size_t file) {
  state_->temporaries.RenameTo(kMaxFiles + file, state_->plans[file].target);
}

void SystemFiles::RemoveNew(size_t file) { unlink(state_->plans[file].target.c_str()); }

void SystemFiles::Fail(size_t file, const std::string& reason) const {
  throw OutputError("cannot write '" + state_->plans[file].shown + "': " + reason, reason);
}

}  // namespace output_steps

namespace {

// What a name stands for: an existing file's device and inode, or, for a new name, its folder's
// device and inode and the name in it.
struct Identity {
  enum { kUnknown, kExisting, kNew } kind = kUnknown;
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;
};

Identity Identify(const std::string& path) {
  Identity identity;
  struct stat status {};
  if (path == "-" ? fstat(STDOUT_FILENO, &status) == 0 : stat(path.c_str(), &status) == 0) {
    identity.kind = Identity::kExisting;
  } else {
    if (path == "-") return identity;
    const std::string target = FollowLinks(path);  // "" for a link not followed: refused when written
    if (target.empty() || stat(Directory(target).c_str(), &status) != 0) return identity;
    identity.kind = Identity::kNew;
    identity.name = BaseName(target);
  }
  identity.device = status.st_dev;
  identity.inode = status.st_ino;
  return identity;
}

}  // namespace

bool SameOutputFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const Identity one = Identify(a);
  const Identity other = Identify(b);
  return one.kind != Identity::kUnknown && one.kind == other.kind && one.device == other.device &&
         one.inode == other.inode && one.name == other.name;
}

void SyncFileSystemOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw OutputError("cannot sync '" + path + "': " + Reason(errno), Reason(errno));
#if defined(__linux__)
  const bool ok = syncfs(fd) == 0;
#else
  sync();
  const bool ok = true;
#endif
  const int error = errno;
  close(fd);
  if (!ok) throw OutputError("cannot sync '" + path + "': " + Reason(error), Reason(error));
}

}  // namespace pelqor
