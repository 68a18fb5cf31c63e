// Work on the cores beside the caller's: the helper thread of the second core (BesideWork) and
// the threads of the cores beyond it (SharedWork, SpareList, SparePieces), up to seven in all.
// Each thread serves the whole program: it is started the first time work is handed to it (so
// that a process whose work is short starts none) and kept until the program ends, so that
// handing it work costs a wake-up rather than a thread's start, and a run allocates nothing for it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>

#include "core/callable_ref.h"
#include "core/progress.h"

namespace pelqor {

// Work of any type by reference: how a piece of work reaches a thread that serves every kind.
using WorkRef = CallableRef<>;

// One piece of work that runs beside the caller: on the helper thread while the caller goes on,
// or on the caller itself, in Join, when the helper is busy with other work, has not yet taken
// this up, or cannot be had (one core only, or the system refuses a thread, as it does under a
// tight memory limit), or the caller keeps it (`offer` false: too little work to be worth a
// wake-up, or a thread's start). Either way the work has run exactly once when Join returns, so
// the result never depends on which thread ran it. The work must outlive the object.
class BesideWork {
 public:
  template <typename Work>
  explicit BesideWork(Work& work, bool offer = true) : work_(work) {
    if (offer) Offer();
  }
  // Waits for the work as Join does, but keeps any exception of it to itself: the object only
  // goes unjoined when an exception is already on its way.
  ~BesideWork();
  BesideWork(const BesideWork&) = delete;
  BesideWork& operator=(const BesideWork&) = delete;

  // Returns once the work has run, throwing what it threw. Once only.
  void Join();

  // Whether the helper thread took the work when it was offered (it may still give it back to
  // the caller in Join if it had not begun it).
  bool Offered() const { return offered_; }

 private:
  friend class SecondCore;
  enum class State { Offered, Running, Done };

  void Offer();

  WorkRef work_;
  bool offered_ = false;
  bool joined_ = false;
  State state_ = State::Offered;  // guarded by the helper's lock while offered_
  std::exception_ptr error_;
};

// Work that any number of threads may run at once, a loop that takes the next piece not yet taken
// until none is left: the caller runs it itself, and the cores beyond the second (at most
// kSpareCores, on threads of their own, started once) join in while it does. Join closes it to
// late comers and waits for those that joined, so the work has run on the caller and on each of
// them at most once, and nothing of it runs after Join. Offered to nobody when the cores are
// busy with other shared work, refused (RefuseSecondCore), the process may run on two cores or
// fewer, or `offer` is false (too little work to be worth it). What the work throws on the caller goes the caller's
// way; what it throws on a spare core, Join throws (the first of them).
class SharedWork {
 public:
  static constexpr int kSpareCores = 6;
  template <typename Work>
  explicit SharedWork(Work& work, bool offer = true) : work_(work) {
    if (offer) Offer();
  }
  // Waits as Join does, but keeps a spare core's exception to itself: the object only goes
  // unjoined when an exception is already on its way.
  ~SharedWork();
  SharedWork(const SharedWork&) = delete;
  SharedWork& operator=(const SharedWork&) = delete;

  void Join();
  bool Offered() const { return offered_; }

 private:
  friend class SpareCores;
  void Offer();

  WorkRef work_;
  bool offered_ = false;
  bool joined_ = false;
  int running_ = 0;           // spare cores running it now, guarded by their lock
  std::exception_ptr error_;  // the first a spare core's run threw, guarded by their lock
};

// The cores this process may run on, which may be fewer than the machine has (taskset, a
// container's CPU set, a Windows affinity mask): threads for cores it cannot use would only take
// turns with the work they are meant to speed up. The counts below read it once, when first asked.
int UsableCores();

// Independent pieces of work for the spare cores: offered when made, each piece runs once, on
// the first thread to take it; the caller takes what is left in Finish, which returns once every
// piece has run and throws what the first failing piece threw, a piece's own failure before one
// that only found what it waited for abandoned (AbandonedProgress). Without spare cores (or with
// them busy, or `offer` false) the caller runs them all there, in order. Unfinished, pieces not
// yet taken never run. The pieces (and the list of them) must outlive the object.
class SpareList {
 public:
  explicit SpareList(std::span<const WorkRef> pieces, bool offer = true)
      : pieces_(pieces), shared_(take_, offer && !pieces.empty()) {}
  SpareList(const SpareList&) = delete;
  SpareList& operator=(const SpareList&) = delete;

  void Finish() {
    take_();
    shared_.Join();
    if (error_) std::rethrow_exception(error_);
    if (abandoned_) std::rethrow_exception(abandoned_);
  }

 private:
  struct Take {
    SpareList& list;
    void operator()() const {
      for (size_t i; (i = list.next_.fetch_add(1, std::memory_order_relaxed)) < list.pieces_.size();) {
        try {
          list.pieces_[i]();
        } catch (const AbandonedProgress&) {
          const std::lock_guard lock(list.errorMutex_);
          if (!list.abandoned_) list.abandoned_ = std::current_exception();
        } catch (...) {
          const std::lock_guard lock(list.errorMutex_);
          if (!list.error_) list.error_ = std::current_exception();
        }
      }
    }
  };

  std::span<const WorkRef> pieces_;
  std::atomic<size_t> next_{0};
  std::mutex errorMutex_;
  std::exception_ptr error_, abandoned_;
  Take take_{*this};
  SharedWork shared_;  // last: offered once everything it reads is made, joined first
};

// The same for a count of pieces known where they are written.
template <size_t N>
class SparePieces {
 public:
  template <typename... Work>
  requires(sizeof...(Work) == N) explicit SparePieces(Work&... work) : pieces_{WorkRef(work)...}, list_(pieces_) {}
  void Finish() { list_.Finish(); }

 private:
  std::array<WorkRef, N> pieces_;
  SpareList list_;
};

// How many spare cores shared work can have: those beyond the second that the process may run
// on, at most kSpareCores.
int SpareCoreCount();

// Starts the spare cores' threads beside the caller, who pays for one thread's start rather
// than for all of them: for a run that will have work for them, as it begins. Shared work offered
// before they are all up starts them the same way, and each joins it once it is up.
void StartSpareCores();

// For tests: as if the machine had `count` spare cores (-1: its own), so that the spare cores'
// threads are exercised on a machine of two cores too. Threads already started stay.
void SetSpareCoreCount(int count);

// How many threads the helper and the spare cores have started so far in this process: none
// until work is first handed to them, at most 1 + SpareCoreCount() however much is handed.
int StartedThreads();

// Whether the process may run on a second core at all; without one no work is handed over.
bool HasSecondCore();

// For tests: while true, the helper thread and the spare cores are refused as the system refuses
// a thread, and every piece of work runs on its caller alone.
void RefuseSecondCore(bool refused);

}  // namespace pelqor
