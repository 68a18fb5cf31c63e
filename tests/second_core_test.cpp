// The helper thread of the second core: work handed to it runs exactly once, beside the caller
// when the helper can take it and on the caller when it cannot, and its exception reaches Join.
#include "core/second_core.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace pelqor {
namespace {

struct Refusal {
  explicit Refusal(bool refused) { RefuseSecondCore(refused); }
  ~Refusal() { RefuseSecondCore(false); }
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

}  // namespace
}  // namespace pelqor
