// The signals that stop Pelqor's programs from outside (Ctrl-C, a polite kill, a closed terminal)
// are the main thread's business: the writer holds them back there while it renames, and the copy
// test takes them on a thread of its own. A signal sent to the process goes to any thread that
// does not hold it back, so every other thread the program starts holds them back from its first
// instruction: then a signal always waits for the thread that can hold it (or take it).
#pragma once

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#endif

#include <cerrno>
#include <thread>
#include <utility>

namespace pelqor {

#if !defined(_WIN32)
inline constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the stop signals back in the calling thread while it lives, and puts the thread's own
// mask back when it goes. A thread started meanwhile begins with them held back, for good.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kStopSignals) sigaddset(&held, signal);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  // Keeps errno: the writer ends its hold right after the call whose failure it reports.
  ~StopSignalsHeld() {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};
#else
// Windows has no process-directed signals to steer: a console's Ctrl-C runs on a thread of the
// system's own.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {}  // user-provided, so that an object of it counts as used
};
#endif

// A thread that never takes a stop signal: it is started with them held back, so that not even
// its first instruction can take one.
template <typename Function>
std::thread ThreadWithoutStopSignals(Function&& function) {
  const StopSignalsHeld held;
  return std::thread(std::forward<Function>(function));
}

}  // namespace pelqor
