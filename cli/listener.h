// pelqor-copytest --listener: a program that copies a trial, run without a shell, in a process
// group of its own (so that it and whatever it starts can be stopped together), with standard
// input from /dev/null and a time limit.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace pelqor {

struct ListenerOutcome {
  enum Kind {
    kCopied,       // it ended with status 0; `output` is what it printed
    kCannotStart,  // the program could not be run; `detail` says why
    kFailed,       // it ended with another status or was killed by a signal; `detail` says how
    kTimedOut,     // it was still running at the time limit and was killed
    kInterrupted,  // the copy test was interrupted meanwhile; the listener was killed
  } kind = kCopied;
  std::string output;      // its standard output, at most kMostOutput bytes
  bool truncated = false;  // it printed more, which was read and left out
  std::string detail;
};

constexpr size_t kMostOutput = 4096;

// Runs `command` with `file` as its last argument. Returns early, killing the listener, once
// `*interrupted` is non-zero (a signal handler sets it; the wait is woken by the signal).
ListenerOutcome RunListener(const std::vector<std::string>& command, const std::string& file, double timeLimitSeconds,
                            const volatile std::sig_atomic_t* interrupted);

}  // namespace pelqor
