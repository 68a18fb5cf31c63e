#include "core/spare_cores.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/stop_signals.h"

#if defined(__linux__)
#include <sched.h>
#endif

namespace pelqor {

namespace {
std::atomic<bool> refused{false};
std::atomic<int> sparesForTests{-1};  // -1: the machine's own count
}  // namespace

int UsableCores() {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) return CPU_COUNT(&allowed);
#endif
  // The Windows build's count (winpthreads) is already that of the process's affinity mask.
  return static_cast<int>(std::thread::hardware_concurrency());
}

// The helper thread and the one piece of work it holds at a time.
class SecondCore {
 public:
  // False (and the caller keeps the work) when the helper holds other work or cannot be had.
  bool Offer(BesideWork& work) {
    std::lock_guard lock(mutex_);
    if (current_ != nullptr || refused.load(std::memory_order_relaxed)) return false;
    if (!thread_.joinable()) {
      // A thread refused now may be had later: the next offer tries again.
      try {
        thread_ = ThreadWithoutStopSignals([this] { Loop(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    work.state_ = BesideWork::State::Offered;
    current_ = &work;
    wake_.notify_one();
    return true;
  }

  // True when the work was still waiting (a busy system may not yet have woken the helper): it is
  // withdrawn, and the caller runs it. Otherwise returns once the helper is done with it.
  bool Withdraw(BesideWork& work) {
    std::unique_lock lock(mutex_);
    if (work.state_ == BesideWork::State::Offered) {
      current_ = nullptr;
      work.state_ = BesideWork::State::Done;
      return true;
    }
    finished_.wait(lock, [&work] { return work.state_ == BesideWork::State::Done; });
    return false;
  }

  int Started() {
    std::lock_guard lock(mutex_);
    return thread_.joinable() ? 1 : 0;
  }

  ~SecondCore() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock,
                 [this] { return stop_ || (current_ != nullptr && current_->state_ == BesideWork::State::Offered); });
      if (stop_) return;
      BesideWork& work = *current_;
      work.state_ = BesideWork::State::Running;
      lock.unlock();
      try {
        work.work_();
      } catch (...) {
        work.error_ = std::current_exception();
      }
      lock.lock();
      work.state_ = BesideWork::State::Done;
      current_ = nullptr;
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::thread thread_;
  BesideWork* current_ = nullptr;
  bool stop_ = false;
};

namespace {
SecondCore& Helper() {
  static SecondCore core;
  return core;
}
}  // namespace

// The threads of the spare cores and the one piece of shared work they may join at a time.
class SpareCores {
 public:
  // One thread now, which starts the others itself: the caller pays for one thread's start.
  void StartEarly() {
    std::lock_guard lock(mutex_);
    if (!refused.load(std::memory_order_relaxed)) StartMissing();
  }

  bool Offer(SharedWork& work) {
    std::lock_guard lock(mutex_);
    if (current_ != nullptr || refused.load(std::memory_order_relaxed)) return false;
    StartMissing();
    if (threads_.empty()) return false;
    current_ = &work;
    ++generation_;
    wake_.notify_all();
    return true;
  }

  int Started() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(threads_.size());
  }

  void Close(SharedWork& work) {
    std::unique_lock lock(mutex_);
    if (current_ == &work) current_ = nullptr;
    finished_.wait(lock, [&work] { return work.running_ == 0; });
  }

  ~SpareCores() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      wake_.notify_all();
    }
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  // Under the lock: one more thread while there are fewer than the spare cores. Threads the
  // system refuses now are not asked for again: the work goes on with fewer. Once up it joins the
  // work open then, if any: Close, under the same lock, has closed any work it waits for.
  // Under the lock: the threads not yet started, by one that starts the others (unless one
  // already does).
  void StartMissing() {
    if (!starting_) starting_ = StartOne(true);
  }

  bool StartOne(bool startsTheRest) {
    if (startFailed_ || stop_ || static_cast<int>(threads_.size()) >= SpareCoreCount()) return false;
    try {
      const StopSignalsHeld held;  // the thread is made in place, so that a refused one leaves no object
      threads_.emplace_back([this, startsTheRest] { Loop(startsTheRest); });
    } catch (...) {  // a thread refused, or no memory for its state: on a thread, nobody to tell
      startFailed_ = true;
      return false;
    }
    return true;
  }

  void Loop(bool startTheRest) {
    std::unique_lock lock(mutex_);
    if (startTheRest) {
      while (StartOne(false)) {
        lock.unlock();  // room for an offer between two starts
        lock.lock();
      }
      starting_ = false;
    }
    // As if it had seen the generation before the current one: the work open now is its to join.
    uint64_t seen = generation_ - 1;
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      SharedWork* work = current_;
      if (work == nullptr) continue;  // closed before this thread woke
      ++work->running_;
      lock.unlock();
      std::exception_ptr error;
      try {
        work->work_();
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error && !work->error_) work->error_ = std::move(error);
      if (--work->running_ == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> threads_;
  SharedWork* current_ = nullptr;
  uint64_t generation_ = 0;
  bool startFailed_ = false;
  bool starting_ = false;  // a thread is starting the others
  bool stop_ = false;
};

namespace {
SpareCores& Spares() {
  static SpareCores cores;
  return cores;
}
}  // namespace

int SpareCoreCount() {
  static const int machine = std::clamp(UsableCores() - 2, 0, SharedWork::kSpareCores);
  const int forced = sparesForTests.load(std::memory_order_relaxed);
  return forced >= 0 ? std::min(forced, SharedWork::kSpareCores) : machine;
}

void SetSpareCoreCount(int count) { sparesForTests.store(count, std::memory_order_relaxed); }

void SharedWork::Offer() { offered_ = SpareCoreCount() > 0 && Spares().Offer(*this); }

void StartSpareCores() {
  if (SpareCoreCount() > 0) Spares().StartEarly();
}

void SharedWork::Join() {
  if (joined_) return;
  joined_ = true;
  if (offered_) Spares().Close(*this);
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

SharedWork::~SharedWork() {
  try {
    Join();
  } catch (...) {
  }
}

int StartedThreads() { return Helper().Started() + Spares().Started(); }

bool HasSecondCore() {
  static const bool two = UsableCores() >= 2;
  return two;
}

void RefuseSecondCore(bool refuse) { refused.store(refuse, std::memory_order_relaxed); }

void BesideWork::Offer() { offered_ = HasSecondCore() && Helper().Offer(*this); }

void BesideWork::Join() {
  if (joined_) return;
  joined_ = true;
  if (!offered_ || Helper().Withdraw(*this)) {
    work_();
    return;
  }
  if (error_) std::rethrow_exception(error_);
}

BesideWork::~BesideWork() {
  try {
    Join();
  } catch (...) {
  }
}

}  // namespace pelqor
