// pelqor-copytest --listener: a program that copies a trial, run without a shell, with standard
// input from /dev/null, no descriptor of the copy test's but its standard error, and a time limit.
// Every process it starts ends with it, whatever session or group it moves to: on Linux it runs in
// a PID namespace of its own, with a /proc of its own, where the system allows one (as root; as a
// user, inside a user namespace of its own that maps only the user's own ids), and otherwise with the copy test as the
// subreaper of all it leaves, each of which is killed and reaped when the listener ends. Elsewhere
// its process group is killed, which a process that leaves the group escapes.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace pelqor {

// How the processes a listener starts are kept together.
enum class ListenerContainment {
  kPidNamespace,      // its own PID namespace (root): its end is the namespace's
  kUserPidNamespace,  // its own PID namespace inside a user namespace of its own (a user)
  kSubreaper,         // the copy test adopts whatever it leaves, and kills and reaps all of it
  kProcessGroup,      // its process group only (no Linux)
};
const char* ContainmentName(ListenerContainment containment);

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
  ListenerContainment containment = ListenerContainment::kProcessGroup;  // how it was run
};

constexpr size_t kMostOutput = 4096;

// Runs `command` with `file` as its last argument. Returns early, killing the listener, once
// `*interrupted` is non-zero (a signal handler sets it; the wait is woken by the signal).
// `best` is the first way tried, the others after it in the order above; a test picks one.
ListenerOutcome RunListener(const std::vector<std::string>& command, const std::string& file, double timeLimitSeconds,
                            const volatile std::sig_atomic_t* interrupted,
                            ListenerContainment best = ListenerContainment::kPidNamespace);

}  // namespace pelqor
