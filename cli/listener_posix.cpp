#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/listener.h"

#if defined(__linux__) && !defined(CLOSE_RANGE_CLOEXEC)
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace pelqor {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "cannot make a pipe");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = strsignal(signal);
    return "was killed by signal " + std::to_string(signal) + (name ? " (" + std::string(name) + ")" : "");
  }
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

bool InNamespace(ListenerContainment containment) {
  return containment == ListenerContainment::kPidNamespace || containment == ListenerContainment::kUserPidNamespace;
}

// Sent on the failure pipe instead of an errno: the namespace was made but cannot be used, so the
// next way is tried.
constexpr int kNamespaceUnusable = -1;

// What the process started for the listener does before the exec, worked out beforehand: from the
// fork to the exec only async-signal-safe calls (another thread of the copy test may hold a lock).
struct ChildPlan {
  char** argv = nullptr;
  int outputWrite = -1, failureWrite = -1, statusWrite = -1;
  int descriptorLimit = 0;  // above the highest descriptor that may be open
  uid_t uid = 0;            // the user's own ids, which a user namespace maps to themselves
  gid_t gid = 0;
  ListenerContainment containment = ListenerContainment::kProcessGroup;
};

// The listeners that run now, by the pid of the process each was started as, and the lock under
// which one is started and adopted processes are killed: several threads may run listeners at
// once (pelqor-benchmark), and one's clean-up must not take the others' listeners with it.
std::mutex g_listenersLock;
std::set<pid_t> g_runningListeners;

// A listener's process among the running ones from its start until it is reaped (its pid may
// then be another process's) or this ends.
class RunningListener {
 public:
  ~RunningListener() { Reaped(); }
  template <class Starter>
  pid_t Start(const Starter& start) {
    const std::lock_guard held(g_listenersLock);
    pid_ = start();
    if (pid_ > 0) g_runningListeners.insert(pid_);
    return pid_;
  }
  void Reaped() {
    if (pid_ <= 0) return;
    const std::lock_guard held(g_listenersLock);
    g_runningListeners.erase(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

[[noreturn]] void ReportAndExit(const ChildPlan& plan, int error) {
  (void)!write(plan.failureWrite, &error, sizeof error);
  _exit(127);
}

// As `target` (a standard descriptor), with close-on-exec cleared: dup2 onto itself clears nothing.
void PutOn(int fd, int target) {
  if (fd == target)
    fcntl(target, F_SETFD, 0);
  else if (fd >= 0)
    dup2(fd, target);
}

// Every descriptor from 3 up is closed by the exec: whatever the copy test (or a library in it)
// opened without O_CLOEXEC stays its own.
void CloseAboveStandardOnExec(const ChildPlan& plan) {
#if defined(__linux__) && defined(SYS_close_range)
  if (syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (int fd = 3; fd < plan.descriptorLimit; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Standard input from /dev/null, standard output into the copy test's pipe, standard error the
// copy test's own, and the signals as any program gets them.
void PrepareListenerProcess(const ChildPlan& plan) {
  // O_CLOEXEC: once on standard input, the descriptor it was opened on goes with the exec.
  PutOn(open("/dev/null", O_RDONLY | O_CLOEXEC), STDIN_FILENO);
  PutOn(plan.outputWrite, STDOUT_FILENO);
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGUSR1, SIG_DFL);
  // The copy test holds these back for itself; the listener gets them as any program does.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  CloseAboveStandardOnExec(plan);
}

[[noreturn]] void ExecListener(const ChildPlan& plan) {
  execvp(plan.argv[0], plan.argv);
  ReportAndExit(plan, errno);
}

#if defined(__linux__)
// A fork that takes none of the C library's locks, which another thread may have held at the
// clone that made this process.
long RawFork(unsigned long flags) { return syscall(SYS_clone, flags | SIGCHLD, 0L, 0L, 0L, 0L); }

char* PutNumber(char* at, unsigned long value) {
  char digits[24];
  int n = 0;
  do digits[n++] = static_cast<char>('0' + value % 10);
  while ((value /= 10) != 0);
  while (n > 0) *at++ = digits[--n];
  return at;
}

bool WriteProcFile(const char* path, const char* text, size_t length) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text, length) == static_cast<ssize_t>(length);
  close(fd);
  return written;
}

// In a user namespace of its own the process keeps the user's uid and gid (and no other id is
// mapped): the listener runs as the user, with no capability outside the namespace.
bool MapOwnIds(const ChildPlan& plan) {
  char line[64];
  char* end = PutNumber(line, plan.uid);
  *end++ = ' ';
  end = PutNumber(end, plan.uid);
  *end++ = ' ';
  *end++ = '1';
  if (!WriteProcFile("/proc/self/uid_map", line, static_cast<size_t>(end - line))) return false;
  if (!WriteProcFile("/proc/self/setgroups", "deny", 4)) return false;
  end = PutNumber(line, plan.gid);
  *end++ = ' ';
  end = PutNumber(end, plan.gid);
  *end++ = ' ';
  *end++ = '1';
  return WriteProcFile("/proc/self/gid_map", line, static_cast<size_t>(end - line));
}

// The first process of the listener's PID namespace. The listener is its child, not itself: the
// first process of a namespace takes no signal it has no handler for from inside, so a listener
// that aborts would not be killed by its SIGABRT. It adopts whatever the listener leaves, hands
// the listener's status back, and its end ends every process left in the namespace.
[[noreturn]] void RunNamespaceInit(const ChildPlan& plan) {
  if (plan.containment == ListenerContainment::kUserPidNamespace && !MapOwnIds(plan))
    ReportAndExit(plan, kNamespaceUnusable);
  // A /proc of the namespace's own (in a mount namespace of its own), so that a listener that
  // reads /proc/PID with its own pid, as getpid() numbers it, finds itself.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    ReportAndExit(plan, kNamespaceUnusable);
  PrepareListenerProcess(plan);
  const long listener = RawFork(0);
  if (listener < 0) ReportAndExit(plan, errno);
  if (listener == 0) ExecListener(plan);
  // It keeps nothing of the copy test's but the pipe that takes the status back: the listener's
  // output ends with the listener and what it started.
  if (plan.statusWrite != 3) dup2(plan.statusWrite, 3);
#if defined(SYS_close_range)
  if (syscall(SYS_close_range, 4U, ~0U, 0U) != 0)
#endif
    for (int fd = 4; fd < plan.descriptorLimit; ++fd) close(fd);
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  int status = 0;
  for (;;) {
    const pid_t reaped = waitpid(-1, &status, 0);
    if (reaped == listener) break;
    if (reaped < 0 && errno != EINTR) _exit(127);
  }
  (void)!write(3, &status, sizeof status);
  _exit(0);
}

// The parent of every process on the machine, read from /proc: process to parent.
std::map<pid_t, pid_t> ProcessParents() {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;
      std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
      std::string stat;
      std::getline(in, stat);
      // pid (name) state parent ...: the name may hold blanks and parentheses.
      const size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 >= stat.size()) continue;
      parents[static_cast<pid_t>(pid)] = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    }
    closedir(proc);
  }
  return parents;
}

// The copy test is the subreaper of whatever a listener leaves, and starts no process but its
// listeners: every child it has beyond the listeners that still run is one of those, or one of
// theirs. All are killed at once (so that none forks away between rounds) and its own children
// reaped, until none is left.
void KillAndReapAdopted() {
  const std::lock_guard held(g_listenersLock);
  const pid_t self = getpid();
  for (int round = 0; round < 1000; ++round) {
    const std::map<pid_t, pid_t> parents = ProcessParents();
    std::vector<pid_t> children, all;
    for (const auto& [pid, parent] : parents)
      if (parent == self && !g_runningListeners.contains(pid)) children.push_back(pid);
    if (children.empty()) return;
    all = children;
    for (size_t i = 0; i < all.size(); ++i)
      for (const auto& [pid, parent] : parents)
        if (parent == all[i]) all.push_back(pid);
    for (const pid_t pid : all) kill(pid, SIGKILL);
    for (const pid_t pid : children)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
  }
}
#endif

ListenerContainment Next(ListenerContainment containment) {
  switch (containment) {
    case ListenerContainment::kPidNamespace:
      return ListenerContainment::kUserPidNamespace;
    case ListenerContainment::kUserPidNamespace:
      return ListenerContainment::kSubreaper;
    default:
      return ListenerContainment::kProcessGroup;
  }
}

// Starts the process that runs the listener (in a namespace: the namespace's first process).
// -1 with errno when it cannot be started this way.
pid_t Start(const ChildPlan& plan) {
#if defined(__linux__)
  if (InNamespace(plan.containment)) {
    const unsigned long flags =
        CLONE_NEWPID | CLONE_NEWNS | (plan.containment == ListenerContainment::kUserPidNamespace ? CLONE_NEWUSER : 0);
    const long pid = RawFork(flags);
    if (pid == 0) {
      setpgid(0, 0);
      RunNamespaceInit(plan);
    }
    return static_cast<pid_t>(pid);
  }
  if (plan.containment == ListenerContainment::kSubreaper && prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0)
    return -1;
#else
  if (plan.containment != ListenerContainment::kProcessGroup) {
    errno = ENOSYS;
    return -1;
  }
#endif
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    PrepareListenerProcess(plan);
    ExecListener(plan);
  }
  return pid;
}

int DescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
    return 1 << 20;
  return static_cast<int>(limit.rlim_cur);
}

}  // namespace

const char* ContainmentName(ListenerContainment containment) {
  switch (containment) {
    case ListenerContainment::kPidNamespace:
      return "a PID namespace";
    case ListenerContainment::kUserPidNamespace:
      return "a PID namespace in a user namespace";
    case ListenerContainment::kSubreaper:
      return "the copy test as subreaper";
    default:
      return "its process group";
  }
}

ListenerOutcome RunListener(const std::vector<std::string>& command, const std::string& file, double timeLimitSeconds,
                            const volatile std::sig_atomic_t* interrupted, ListenerContainment best) {
  ListenerOutcome outcome;
  std::vector<std::string> words = command;
  words.push_back(file);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  ChildPlan plan;
  plan.argv = argv.data();
  plan.descriptorLimit = DescriptorLimit();
  plan.uid = geteuid();
  plan.gid = getegid();
#if !defined(__linux__)
  best = ListenerContainment::kProcessGroup;
#endif

  std::unique_ptr<Pipe> output, failure, status;
  RunningListener running;
  pid_t pid = -1;
  int error = 0;
  for (ListenerContainment containment = best;; containment = Next(containment)) {
    output = std::make_unique<Pipe>();
    failure = std::make_unique<Pipe>();
    status = std::make_unique<Pipe>();
    plan.outputWrite = output->write;
    plan.failureWrite = failure->write;
    plan.statusWrite = status->write;
    plan.containment = containment;
    pid = running.Start([&] { return Start(plan); });
    if (pid < 0) {
      if (containment != ListenerContainment::kProcessGroup) continue;
      outcome.kind = ListenerOutcome::kCannotStart;
      outcome.detail = std::strerror(errno);
      return outcome;
    }
    setpgid(pid, pid);  // as the child does: whichever runs first
    output->CloseWrite();
    failure->CloseWrite();
    status->CloseWrite();
    // The exec either succeeded (the pipe closes with it) or sent its error.
    ssize_t got;
    do got = read(failure->read, &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) {
      outcome.containment = containment;
      break;
    }
    int ignored = 0;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    running.Reaped();
    if (error == kNamespaceUnusable) continue;
    outcome.kind = ListenerOutcome::kCannotStart;
    outcome.detail = std::strerror(error);
    return outcome;
  }
  // Read only what is there: in a process group of its own, a process the listener left behind
  // may hold the pipe open.
  fcntl(output->read, F_SETFL, fcntl(output->read, F_GETFL) | O_NONBLOCK);

  const bool inNamespace = InNamespace(outcome.containment);
  const auto killAll = [pid, inNamespace] {
    // The namespace's first process takes every process of the namespace with it.
    if (inNamespace) kill(pid, SIGKILL);
    kill(-pid, SIGKILL);
  };
  int ended_status = 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimitSeconds));
  bool open = true, ended = false;
  char buffer[4096];
  while (!ended) {
    if (*interrupted) {
      killAll();
      outcome.kind = ListenerOutcome::kInterrupted;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      killAll();
      outcome.kind = ListenerOutcome::kTimedOut;
      break;
    }
    if (open) {
      pollfd fd{output->read, POLLIN, 0};
      const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (ready > 0) {
        const ssize_t n = read(output->read, buffer, sizeof buffer);
        if (n > 0) {
          const size_t room = kMostOutput - outcome.output.size();
          outcome.output.append(buffer, std::min(room, static_cast<size_t>(n)));
          if (static_cast<size_t>(n) > room) outcome.truncated = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          open = false;
        }
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
    }
    // The listener has ended when it can be reaped; what it printed may still be in the pipe.
    const pid_t reaped = waitpid(pid, &ended_status, WNOHANG);
    if (reaped == pid) {
      ended = true;
      while (open) {
        const ssize_t n = read(output->read, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const size_t room = kMostOutput - outcome.output.size();
        outcome.output.append(buffer, std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room) outcome.truncated = true;
        if (outcome.output.size() >= kMostOutput) break;  // a child it left behind may still be writing
      }
    }
  }
  // Whatever the listener started goes with it. A namespace has gone with its first process,
  // whose pid, reaped, may already be another process's.
  if (!(ended && inNamespace)) killAll();
  if (!ended) {
    while (waitpid(pid, &ended_status, 0) < 0 && errno == EINTR) {
    }
  }
  running.Reaped();
#if defined(__linux__)
  if (outcome.containment == ListenerContainment::kSubreaper) KillAndReapAdopted();
#endif
  if (!ended) return outcome;
  if (inNamespace) {
    // The listener's own status, which its namespace's first process sent before it ended.
    int listenerStatus = 0;
    if (read(status->read, &listenerStatus, sizeof listenerStatus) == static_cast<ssize_t>(sizeof listenerStatus))
      ended_status = listenerStatus;
  }
  if (!WIFEXITED(ended_status) || WEXITSTATUS(ended_status) != 0) {
    outcome.kind = ListenerOutcome::kFailed;
    outcome.detail = HowItEnded(ended_status);
  }
  return outcome;
}

}  // namespace pelqor
