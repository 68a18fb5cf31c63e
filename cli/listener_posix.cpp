#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "cli/listener.h"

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

}  // namespace

ListenerOutcome RunListener(const std::vector<std::string>& command, const std::string& file, double timeLimitSeconds,
                            const volatile std::sig_atomic_t* interrupted) {
  ListenerOutcome outcome;
  Pipe output, failure;
  std::vector<std::string> words = command;
  words.push_back(file);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    outcome.kind = ListenerOutcome::kCannotStart;
    outcome.detail = std::strerror(errno);
    return outcome;
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    dup2(output.write, STDOUT_FILENO);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    // The copy test holds these back for itself; the listener gets them as any program does.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(argv[0], argv.data());
    const int error = errno;
    (void)!write(failure.write, &error, sizeof error);
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does: whichever runs first
  output.CloseWrite();
  failure.CloseWrite();
  // Read only what is there: a process the listener left behind may hold the pipe open.
  fcntl(output.read, F_SETFL, fcntl(output.read, F_GETFL) | O_NONBLOCK);

  const auto killGroup = [pid] { kill(-pid, SIGKILL); };
  int status = 0;
  // The exec either succeeded (the pipe closes with it) or sent its error.
  int error = 0;
  ssize_t got;
  do got = read(failure.read, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.kind = ListenerOutcome::kCannotStart;
    outcome.detail = std::strerror(error);
    return outcome;
  }

  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimitSeconds));
  bool open = true, ended = false;
  char buffer[4096];
  while (!ended) {
    if (*interrupted) {
      killGroup();
      outcome.kind = ListenerOutcome::kInterrupted;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      killGroup();
      outcome.kind = ListenerOutcome::kTimedOut;
      break;
    }
    if (open) {
      pollfd fd{output.read, POLLIN, 0};
      const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
      if (ready > 0) {
        const ssize_t n = read(output.read, buffer, sizeof buffer);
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
    const pid_t reaped = waitpid(pid, &status, WNOHANG);
    if (reaped == pid) {
      ended = true;
      while (open) {
        const ssize_t n = read(output.read, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const size_t room = kMostOutput - outcome.output.size();
        outcome.output.append(buffer, std::min(room, static_cast<size_t>(n)));
        if (static_cast<size_t>(n) > room) outcome.truncated = true;
        if (outcome.output.size() >= kMostOutput) break;  // a child it left behind may still be writing
      }
    }
  }
  // Whatever the listener started goes with it.
  killGroup();
  if (!ended) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    outcome.kind = ListenerOutcome::kFailed;
    outcome.detail = HowItEnded(status);
  }
  return outcome;
}

}  // namespace pelqor
