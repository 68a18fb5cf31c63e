// The helper thread of the second core: work handed to it runs exactly once, beside the caller
// when the helper can take it and on the caller when it cannot, and its exception reaches Join;
// and the spare cores beyond it, which join in shared work and take pieces of a run's work.
#include "core/spare_cores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/progress.h"
#include "core/stage_plan.h"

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

// ---- Steps of pieces ---------------------------------------------------------------------

// Which steps break the rules, and at which piece: waiting for what comes after the waiter on the
// calling core (a later piece of its own, the spare cores' pieces, the helper's), for what nobody
// else makes, a product made twice, two helper pieces.
TEST(StepOfPieces, IsRefusedAtThePieceThatMayWaitForEver) {
  constexpr Products a = 1, b = 2;
  const auto nothing = [] {};
  const WorkRef work(nothing);
  constexpr PieceCore C = PieceCore::Caller, H = PieceCore::Helper, S = PieceCore::Spare,
                      B = PieceCore::SpareBesideHelper;
  struct Case {
    std::vector<Piece> pieces;
    const char* fault;  // nullptr: kept
  };
  const Case cases[] = {
      {{{"maker", C, 0, a, work}, {"follower", C, a, b, work}}, nullptr},
      {{{"follower", C, a, b, work}, {"maker", C, 0, a, work}}, "follower"},
      {{{"maker", H, 0, a, work}, {"follower", C, a, 0, work}}, "follower"},
      {{{"follower", H, a, 0, work}, {"maker", C, 0, a, work}}, nullptr},
      {{{"follower", H, a | b, 0, work}, {"maker", S, 0, a, work}, {"other", C, 0, b, work}}, nullptr},
      {{{"maker", S, 0, a, work}, {"follower", C, a, 0, work}}, "follower"},
      {{{"follower", S, a, 0, work}, {"maker", C, 0, a, work}}, nullptr},
      {{{"maker", S, 0, a, work}, {"follower", S, a, 0, work}}, nullptr},
      {{{"follower", S, a, 0, work}, {"maker", S, 0, a, work}}, "follower"},
      {{{"maker", H, 0, a, work}, {"follower", S, a, 0, work}}, "follower"},
      {{{"maker", C, 0, a, work}, {"again", S, 0, a, work}}, "again"},
      {{{"follower", C, b, 0, work}}, "follower"},
      {{{"itself", H, a, a, work}}, "itself"},
      {{{"one", H, 0, a, work}, {"two", H, 0, b, work}}, "two"},
      // Beside the helper a piece may wait for it, and only the helper may wait for that piece.
      {{{"maker", H, b, a, work}, {"beside", B, a, b, work}}, nullptr},
      {{{"beside", B, 0, a, work}, {"follower", C, a, 0, work}}, "follower"},
      {{{"beside", B, 0, a, work}, {"follower", S, a, 0, work}}, "follower"},
      {{{"follower", B, a, 0, work}, {"maker", S, 0, a, work}}, "follower"},
  };
  for (const Case& c : cases) {
    std::string names;
    for (const Piece& piece : c.pieces) names += std::string(piece.name) + " ";
    const char* fault = StepFault(c.pieces);
    EXPECT_EQ(fault == nullptr ? std::string("kept") : fault, c.fault == nullptr ? std::string("kept") : c.fault)
        << names;
    int ran = 0;
    const auto count = [&ran] { ++ran; };
    std::vector<Piece> counted = c.pieces;
    for (Piece& piece : counted) piece.work = WorkRef(count);
    const auto none = [] {};
    if (c.fault != nullptr) {
      EXPECT_THROW(RunStep(counted, true, WorkRef(none)), std::logic_error) << names;
      EXPECT_EQ(ran, 0) << names << ": a piece ran before the step was refused";
    }
  }
}

// A chain over every kind of core: the calling core makes a list stretch by stretch, the spare
// cores' pieces and the helper follow it as it is made, each making its own list from the one
// before: the same lists however the cores are had (or not), every piece once.
TEST_P(SharedWorkTest, AStepsFollowersReadWhatItsMakersMade) {
  const bool refused = GetParam();
  for (const int spares : {0, 1, 3}) {
    const Refusal refusal(refused);
    SetSpareCoreCount(spares);
    for (const bool share : {false, true}) {
      constexpr int kLength = 20000;
      std::vector<int> made(kLength), doubled(kLength), summed(kLength), last(kLength);
      Progress madeSoFar, doubledSoFar, summedSoFar;
      std::atomic<int> runs{0};
      const auto maker = [&] {
        ++runs;
        for (int i = 0; i < kLength; ++i) {
          made[static_cast<size_t>(i)] = i * 7 % 1001;
          if (i % 512 == 511) madeSoFar.Publish(i + 1);
        }
        madeSoFar.Complete();
      };
      const auto doubler = [&] {
        ++runs;
        for (int i = 0; i < kLength; ++i) {
          madeSoFar.AwaitAtLeast(i + 1);
          doubled[static_cast<size_t>(i)] = 2 * made[static_cast<size_t>(i)];
          doubledSoFar.Publish(i + 1);
        }
      };
      const auto summer = [&] {
        ++runs;
        int sum = 0;
        for (int i = 0; i < kLength; ++i) {
          doubledSoFar.AwaitAtLeast(i + 1);
          sum += doubled[static_cast<size_t>(i)];
          summed[static_cast<size_t>(i)] = sum;
          summedSoFar.Publish(i + 1);
        }
      };
      const auto follower = [&] {
        ++runs;
        for (int i = 0; i < kLength; ++i) {
          summedSoFar.AwaitAtLeast(i + 1);
          madeSoFar.AwaitAtLeast(i + 1);
          last[static_cast<size_t>(i)] = summed[static_cast<size_t>(i)] - made[static_cast<size_t>(i)];
        }
      };
      const auto abandon = [&] {
        madeSoFar.Abandon();
        doubledSoFar.Abandon();
        summedSoFar.Abandon();
      };
      const Piece step[] = {
          {"follower", PieceCore::Helper, 7, 0, WorkRef(follower)},
          {"doubler", PieceCore::Spare, 1, 2, WorkRef(doubler)},
          {"summer", PieceCore::Spare, 2, 4, WorkRef(summer)},
          {"maker", PieceCore::Caller, 0, 1, WorkRef(maker)},
      };
      RunStep(step, share, WorkRef(abandon));
      EXPECT_EQ(runs.load(), 4);
      // Stored figures: the sum of 2 * (i * 7 % 1001) up to i, less i * 7 % 1001, at two places.
      EXPECT_EQ(last[0], 0);
      EXPECT_EQ(last[1], 7);
      EXPECT_EQ(last[kLength - 1], 19861926);
    }
  }
  SetSpareCoreCount(-1);
}

// A piece beside the helper runs only when the helper took its piece, and the step says whether
// it did: refused, or not shared, the piece is left out.
TEST_P(SharedWorkTest, APieceBesideTheHelperRunsOnlyWhenTheHelperIsHad) {
  const bool refused = GetParam();
  if (!refused && !HasSecondCore()) GTEST_SKIP() << "one core: no helper thread";
  const Refusal refusal(refused);
  for (const bool share : {false, true}) {
    Progress helperMade;
    std::atomic<int> besideRuns{0};
    const auto helper = [&] { helperMade.Complete(); };
    const auto beside = [&] {
      helperMade.AwaitAtLeast(Progress::kAll);
      ++besideRuns;
    };
    const auto abandon = [&] { helperMade.Abandon(); };
    const Piece step[] = {{"helper", PieceCore::Helper, 0, 1, WorkRef(helper)},
                          {"beside", PieceCore::SpareBesideHelper, 1, 0, WorkRef(beside)}};
    bool had = !share;
    RunStep(step, share, WorkRef(abandon), &had);
    EXPECT_EQ(had, share && !refused);
    EXPECT_EQ(besideRuns.load(), had ? 1 : 0);
  }
}

// A piece that fails, on whichever core: the step throws its own failure (never the abandoned
// wait of a piece that followed it), and whoever waited for it stops.
TEST_P(SharedWorkTest, AStepThrowsItsFailingPiecesOwnError) {
  const bool refused = GetParam();
  const SomeSpareCores spares;
  const Refusal refusal(refused);
  for (const PieceCore failing : {PieceCore::Caller, PieceCore::Spare, PieceCore::Helper}) {
    Progress first;
    const auto fail = [] { throw std::runtime_error("the piece failed"); };
    const auto follow = [&] { first.AwaitAtLeast(Progress::kAll); };
    const auto make = [&] { first.Complete(); };
    const auto other = [] {};
    const auto abandon = [&] { first.Abandon(); };
    // The failing piece would have made what the helper waits for; when the helper fails, it
    // waits for what the calling core makes.
    std::vector<Piece> step;
    if (failing == PieceCore::Helper) {
      step = {{"failing", PieceCore::Helper, 1, 0, WorkRef(fail)}, {"maker", PieceCore::Caller, 0, 1, WorkRef(make)}};
    } else {
      step = {{"follower", PieceCore::Helper, 1, 0, WorkRef(follow)},
              {"failing", failing, 0, 1, WorkRef(fail)},
              {"other", PieceCore::Caller, 0, 0, WorkRef(other)}};
    }
    try {
      RunStep(step, true, WorkRef(abandon));
      ADD_FAILURE() << "no failure";
    } catch (const AbandonedProgress&) {
      ADD_FAILURE() << "the abandoned wait was thrown in place of the failure";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the piece failed");
    }
  }
}

}  // namespace
}  // namespace pelqor
