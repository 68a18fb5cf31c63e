// How far a buffer is final, as the stage that makes it tells the stages that follow it on other
// cores: the maker publishes how far it has come, a follower waits until it has come at least as
// far as it needs, and a maker that stops early abandons it, so that every follower still waiting
// gets an exception instead of reading what was never made.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>
#include <tuple>
#include <utility>

#include "core/errors.h"

namespace pelqor {

// What a follower gets when the stage it waits for stopped before it made what it waits for. The
// stage's own failure is the one the run reports; this one only ends the follower.
class AbandonedProgress : public PelqorError {
 public:
  AbandonedProgress() : PelqorError("A stage of the run stopped before it made what another waits for") {}
};

// A cache line of its own: its maker writes it often, and followers on other cores read it in a
// loop, which would otherwise keep taking the line from the makers of its neighbours.
class alignas(64) Progress {
 public:
  static constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

  explicit Progress(int64_t start = 0) : reached_(start) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Everything before `before` is final. Only the maker publishes, and never less than before.
  void Publish(int64_t before) { reached_.store(before, std::memory_order_release); }
  void Complete() { Publish(kAll); }
  // Nothing more comes: a follower not yet satisfied throws AbandonedProgress.
  void Abandon() { reached_.store(kAbandoned, std::memory_order_release); }

  // How far it has come once that is at least `before`. The maker works on another core and is
  // near, so the wait spins, yielding now and then in case the system has taken that core from it.
  int64_t AwaitAtLeast(int64_t before) const {
    for (int spins = 1;; ++spins) {
      const int64_t reached = reached_.load(std::memory_order_acquire);
      if (reached >= before) return reached;
      if (reached == kAbandoned) throw AbandonedProgress();
      if (spins % 64 == 0) std::this_thread::yield();
    }
  }

 private:
  static constexpr int64_t kAbandoned = std::numeric_limits<int64_t>::min();
  std::atomic<int64_t> reached_;
};

// Held by a maker over the stretch in which it makes: should that stretch end by an exception,
// everything it was to make is abandoned (anything with Abandon(): a Progress or a wrapper of one).
// Declared after the work that may wait is handed out, so that it abandons before that work is
// joined.
template <class... Made>
class AbandonOnUnwind {
 public:
  explicit AbandonOnUnwind(Made&... made) : made_(made...) {}
  ~AbandonOnUnwind() {
    if (std::uncaught_exceptions() > uncaught_) std::apply([](auto&... made) { (made.Abandon(), ...); }, made_);
  }
  AbandonOnUnwind(const AbandonOnUnwind&) = delete;
  AbandonOnUnwind& operator=(const AbandonOnUnwind&) = delete;

 private:
  std::tuple<Made&...> made_;
  int uncaught_ = std::uncaught_exceptions();
};

// Something to undo however a scope ends (OnScopeExit), or only when it ends by an exception
// (OnUnwind): state lent for the scope, or marks that only a completed scope may leave.
template <class Undo>
class OnScopeExit {
 public:
  explicit OnScopeExit(Undo undo) : undo_(std::move(undo)) {}
  ~OnScopeExit() { undo_(); }
  OnScopeExit(const OnScopeExit&) = delete;
  OnScopeExit& operator=(const OnScopeExit&) = delete;

 private:
  Undo undo_;
};

template <class Undo>
class OnUnwind {
 public:
  explicit OnUnwind(Undo undo) : undo_(std::move(undo)) {}
  ~OnUnwind() {
    if (std::uncaught_exceptions() > uncaught_) undo_();
  }
  OnUnwind(const OnUnwind&) = delete;
  OnUnwind& operator=(const OnUnwind&) = delete;

 private:
  Undo undo_;
  int uncaught_ = std::uncaught_exceptions();
};

}  // namespace pelqor
