// The helper thread of the second core: work handed to it runs exactly once, beside the caller
// when the helper can take it and on the caller when it cannot, and its exception reaches Join;
// and the spare cores beyond it, which join in shared work and take pieces of a run's work.
#include "core/spare_cores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/progress.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#elif defined(_WIN32)
#include <windows.h>

#include <bit>
#endif

namespace pelqor {
namespace {

struct Refusal {
  explicit Refusal(bool refused) { RefuseSecondCore(refused); }
  ~Refusal() { RefuseSecondCore(false); }
};

// Two spare cores where the machine has none, so that their threads run on every machine.
struct SomeSpareCores {
  SomeSpareCores() {
    if (SpareCoreCount() == 0) SetSpareCoreCount(2);
  }
  ~SomeSpareCores() { SetSpareCoreCount(-1); }
};

class BesideWorkTest : public ::testing::TestWithParam<bool> {};

// Which thread ran the work, and how often. With the helper the caller waits until the work has
// begun, so that it cannot be given back to the caller before the helper takes it up.
TEST_P(BesideWorkTest, RunsOnceOnTheHelperOrOnTheCallerWhenRefused) {
  const bool refused = GetParam();
  if (!refused && !HasSecondCore()) GTEST_SKIP() << "one core: no helper thread";
  Refusal refusal(refused);
  std::atomic<int> runs{0};
  std::thread::id ranOn;
  auto work = [&] {
    ranOn = std::this_thread::get_id();
    runs.fetch_add(1);
  };
  BesideWork beside(work);
  EXPECT_EQ(beside.Offered(), !refused);
  if (!refused) {
    while (runs.load() == 0) std::this_thread::yield();
  }
  beside.Join();
  beside.Join();  // a second Join does not run it again
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ranOn == std::this_thread::get_id(), refused);
}

TEST_P(BesideWorkTest, JoinThrowsWhatTheWorkThrew) {
  Refusal refusal(GetParam());
  auto work = [] { throw std::runtime_error("no fading today"); };
  BesideWork beside(work);
  EXPECT_THROW(beside.Join(), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Helper, BesideWorkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Available"; });

// While the helper holds one piece of work, another is not queued behind it but runs on its own
// caller; the first still runs on the helper.
TEST(BesideWork, WorkOfferedWhileTheHelperIsBusyRunsOnItsCaller) {
  if (!HasSecondCore()) GTEST_SKIP() << "one core: no helper thread";
  std::atomic<bool> begun{false}, release{false};
  std::thread::id firstOn, secondOn;
  auto first = [&] {
    firstOn = std::this_thread::get_id();
    begun = true;
    while (!release.load()) std::this_thread::yield();
  };
  auto second = [&] { secondOn = std::this_thread::get_id(); };
  BesideWork busy(first);
  ASSERT_TRUE(busy.Offered());
  while (!begun.load()) std::this_thread::yield();
  BesideWork other(second);
  EXPECT_FALSE(other.Offered());
  other.Join();
  EXPECT_EQ(secondOn, std::this_thread::get_id());
  release = true;
  busy.Join();
  EXPECT_NE(firstOn, std::this_thread::get_id());
}

// Shared work: a loop over pieces, each taken once by whichever thread comes first. The spare
// cores join in while the caller runs it, and none of them is still in it, or comes to it, after
// Join; refused, the caller takes every piece.
class SharedWorkTest : public ::testing::TestWithParam<bool> {};

TEST_P(SharedWorkTest, EveryPieceOnceAndNothingAfterJoin) {
  const bool refused = GetParam();
  SomeSpareCores spares;
  Refusal refusal(refused);
  constexpr int kPieces = 4000;
  std::atomic<int> next{0}, inside{0}, onCaller{0};
  std::atomic<bool> joined{false}, lateRun{false};
  std::vector<std::atomic<int>> taken(kPieces);
  const std::thread::id caller = std::this_thread::get_id();
  auto work = [&] {
    if (joined.load()) lateRun = true;
    inside.fetch_add(1);
    for (int p = next.fetch_add(1); p < kPieces; p = next.fetch_add(1)) {
      taken[p].fetch_add(1);
      if (std::this_thread::get_id() == caller) onCaller.fetch_add(1);
      std::this_thread::yield();  // room for the others to come in
    }
    // A spare core lingers after the last piece: Join must wait for it.
    if (std::this_thread::get_id() != caller) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    inside.fetch_sub(1);
  };
  {
    SharedWork shared(work);
    EXPECT_EQ(shared.Offered(), !refused);
    if (!refused) {
      // The spare cores started for this very work join it too (a fresh process has none yet).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (inside.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      EXPECT_GT(inside.load(), 0) << "no spare core joined";
    }
    work();
    shared.Join();
    EXPECT_EQ(inside.load(), 0);
    joined = true;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a spare core that woke late
  EXPECT_FALSE(lateRun.load());
  for (int p = 0; p < kPieces; ++p) ASSERT_EQ(taken[p].load(), 1) << "piece " << p;
  if (refused) {
    EXPECT_EQ(onCaller.load(), kPieces);
  }
}

INSTANTIATE_TEST_SUITE_P(SpareCores, SharedWorkTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "Available"; });

// What the work throws on a spare core comes out of Join (the program goes on), after every spare
// core has left it; the caller's own run of it throws the caller's way.
TEST(SharedWork, JoinThrowsWhatTheWorkThrewOnASpareCore) {
  SomeSpareCores spares;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onSpares{0};
  auto work = [&] {
    if (std::this_thread::get_id() == caller) return;
    onSpares.fetch_add(1);
    throw std::runtime_error("no static today");
  };
  SharedWork shared(work);
  ASSERT_TRUE(shared.Offered());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (onSpares.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_GT(onSpares.load(), 0) << "no spare core joined";
  work();
  EXPECT_THROW(shared.Join(), std::runtime_error);
  EXPECT_NO_THROW(shared.Join());  // once only
}

// A piece's own failure comes out of Finish before one that only found its input abandoned,
// whichever came first (the maker listed first, as a run lists producers before consumers, so
// that on one core the follower never waits for a piece not yet begun).
TEST_P(SharedWorkTest, SparePiecesThrowTheCauseBeforeAnAbandonedWait) {
  const bool refused = GetParam();
  SomeSpareCores spares;
  Refusal refusal(refused);
  Progress made;
  std::atomic<bool> followerStopped{false};
  auto follower = [&] {
    try {
      made.AwaitAtLeast(1);
    } catch (const AbandonedProgress&) {
      followerStopped = true;
      throw;
    }
  };
  auto maker = [&] {
    // On two threads the maker's failure is told only once the follower's has been: the later
    // one must still win.
    const OnScopeExit afterTheFollower{[&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!refused && !followerStopped && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }};
    const AbandonOnUnwind making{made};
    throw std::runtime_error("no crashes today");
  };
  SparePieces<2> pieces(maker, follower);
  try {
    pieces.Finish();
    ADD_FAILURE() << "nothing thrown";
  } catch (const AbandonedProgress&) {
    ADD_FAILURE() << "the abandoned wait, not its cause";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "no crashes today");
  }
}

// While the spare cores hold one piece of shared work, another is offered to none of them.
TEST(SharedWork, IsOfferedToNobodyWhileOtherSharedWorkIsOpen) {
  SomeSpareCores spares;
  auto nothing = [] {};
  SharedWork first(nothing);
  EXPECT_TRUE(first.Offered());
  SharedWork second(nothing);
  EXPECT_FALSE(second.Offered());
  first.Join();
  SharedWork third(nothing);
  EXPECT_TRUE(third.Offered());
}

// Pieces for the spare cores: each runs once, on a spare core while the caller is busy with its
// own work (or on the caller when refused), and what a piece threw comes out of Finish after
// the other pieces have run.
TEST_P(SharedWorkTest, SparePiecesRunOnceAndFinishThrowsWhatOneThrew) {
  const bool refused = GetParam();
  SomeSpareCores spares;
  Refusal refusal(refused);
  std::atomic<int> first{0}, last{0};
  std::atomic<bool> firstOnCaller{false};
  const std::thread::id caller = std::this_thread::get_id();
  auto one = [&] {
    firstOnCaller = std::this_thread::get_id() == caller;
    first.fetch_add(1);
  };
  auto failing = [] { throw std::runtime_error("no noise today"); };
  auto three = [&] { last.fetch_add(1); };
  SparePieces<3> pieces(one, failing, three);
  if (!refused) {
    // The caller's own work, long enough for a spare core to take the first piece.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (first.load() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  EXPECT_THROW(pieces.Finish(), std::runtime_error);
  EXPECT_EQ(first.load(), 1);
  EXPECT_EQ(last.load(), 1);
  EXPECT_EQ(firstOnCaller.load(), refused);
}

#if !defined(_WIN32)
// A signal sent to the process (Ctrl-C, kill, a logout) goes to a thread that does not hold it
// back: the helper and the spare cores hold back the stop signals, so that it waits for the
// thread that holds it while it renames, even when that thread started them without holding any.
TEST(StopSignals, AreHeldBackByTheHelperAndTheSpareCores) {
  if (!HasSecondCore()) GTEST_SKIP() << "one core: no helper thread";
  SomeSpareCores spares;
  sigset_t none;
  sigemptyset(&none);
  sigset_t callerMask;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, &callerMask), 0);  // the caller holds nothing back
  const std::thread::id caller = std::this_thread::get_id();
  // Which stop signals the thread that ran `work` held back, or -1 when only the caller ran it.
  struct Seen {
    std::atomic<int> held{-1};
    void Note() {
      sigset_t mask;
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      int count = 0;
      for (int signal : {SIGINT, SIGTERM, SIGHUP}) count += sigismember(&mask, signal) == 1;
      held = count;
    }
  };
  Seen helper, spare;
  auto onHelper = [&] {
    if (std::this_thread::get_id() != caller) helper.Note();
  };
  BesideWork beside(onHelper);
  ASSERT_TRUE(beside.Offered());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (helper.held.load() < 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  beside.Join();
  auto onSpare = [&] {
    if (std::this_thread::get_id() != caller) spare.Note();
  };
  {
    SharedWork shared(onSpare);
    ASSERT_TRUE(shared.Offered());
    while (spare.held.load() < 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  }
  pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
  EXPECT_EQ(helper.held.load(), 3) << "-1: the helper never took the work";
  EXPECT_EQ(spare.held.load(), 3) << "-1: no spare core joined";
}
#endif

#if defined(__linux__)
// A process held to one core (as taskset, a container's CPU set or Windows' affinity mask hold it)
// counts one, however many the machine has, so that it starts no threads to take turns with its
// own work.
TEST(UsableCores, AreTheCoresTheProcessMayRunOn) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(UsableCores(), CPU_COUNT(&before));
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int held = UsableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(held, 1);
}
#elif defined(_WIN32)
TEST(UsableCores, AreTheCoresTheProcessMayRunOn) {
  DWORD_PTR before = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before, &system));
  EXPECT_EQ(UsableCores(), std::popcount(static_cast<uint64_t>(before)));
  const DWORD_PTR one = before & (~before + 1);  // its lowest core
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), one));
  const int held = UsableCores();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
  EXPECT_EQ(held, 1);
}
#endif

}  // namespace
}  // namespace pelqor
