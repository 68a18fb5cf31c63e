// The rules of playback without a sound server: the last sound asked for wins, a sound is heard
// once the device has played it out, a device that stops answering fails the sound, a lost
// connection ends it. Then the hand-over from the engine to a device thread that streams as the
// PulseAudio adapter does: what streams is the run's own copy, untouched by the runs that follow.
// The hand-over tests also build alone under ThreadSanitizer (PELQOR_TSAN, scripts/tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/playback_rules.h"
#include "synth/engine.h"
#include "tests/engine_fixture.h"

namespace pelqor {
namespace {

using namespace std::chrono_literals;
using Clock = PlaybackClock;

ImageBytes Image(size_t dataBytes, uint8_t fill = 1) {
  std::vector<uint8_t> bytes(44 + dataBytes, fill);
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// A device thread's rules over a hand-over, stepped by hand at chosen times.
struct Device {
  PlaybackHandOver handOver;
  PlaybackRules rules{handOver};
  Clock::time_point t0 = Clock::now() - 60s;  // in the past, so that a stall shows at once

  bool TakeAndBegin(Clock::duration at) {
    const auto request = handOver.Take();
    if (request) rules.Begin(request->image, t0 + at);
    return request.has_value();
  }
  // Writes everything pending in one piece at `at`.
  void WriteAll(Clock::duration at) { rules.Wrote(rules.Pending().size(), t0 + at); }
};

TEST(PlaybackRules, LatestWinsAndNamesWhatPlays) {
  Device d;
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Nothing);
  const ImageBytes a = Image(100), b = Image(200);
  d.handOver.Hand(a, ImageTag::A);
  d.handOver.Hand(b, ImageTag::B);
  // Handed over, not yet taken: waiting, and it is B that is about to play.
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Waiting);
  EXPECT_EQ(d.handOver.Current().image, b);
  EXPECT_EQ(d.handOver.Current().tag, ImageTag::B);
  ASSERT_TRUE(d.TakeAndBegin(0s));
  EXPECT_EQ(d.rules.Pending().size(), 200u);  // B's data, without the header
  EXPECT_FALSE(d.TakeAndBegin(0s));           // A never plays
  // A new sound while B is on its way: the device must drop what it holds.
  d.handOver.Hand(a, ImageTag::A);
  const auto request = d.handOver.Take();
  ASSERT_TRUE(request);
  EXPECT_TRUE(d.rules.Begin(request->image, d.t0));
  EXPECT_EQ(d.handOver.Current().tag, ImageTag::A);
  // A stop ends it: nothing plays, and nothing is named.
  d.handOver.Hand(nullptr, ImageTag::Other);
  ASSERT_TRUE(d.TakeAndBegin(0s));
  EXPECT_FALSE(d.rules.Active());
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Nothing);
  EXPECT_EQ(d.handOver.Current().image, nullptr);
}

// A sound of one second (88,200 bytes): written at 1 s, drained at 2 s with 150 ms still in
// the device; what is reported at each step.
TEST(PlaybackRules, HeardOnceTheDeviceHasPlayedItOut) {
  Device d;
  d.handOver.Hand(Image(88200), ImageTag::A);
  ASSERT_TRUE(d.TakeAndBegin(0s));
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Waiting);
  EXPECT_TRUE(d.rules.Writing());
  EXPECT_FALSE(d.rules.StartDrain());  // nothing written yet
  d.rules.Wrote(44100, d.t0 + 1s);
  EXPECT_FALSE(d.rules.StartDrain());  // half of it written
  d.WriteAll(1s);
  EXPECT_TRUE(d.rules.StartDrain());
  EXPECT_TRUE(d.rules.Draining());
  d.rules.Tick(d.t0 + 1500ms);
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Playing);
  // Started at 1 s and answered last at 1 s: heard up to 300 ms past that answer, no further.
  EXPECT_DOUBLE_EQ(d.handOver.Status().totalSeconds, 1.0);
  EXPECT_DOUBLE_EQ(d.handOver.Status().heardSeconds, 0.3);
  d.rules.Drained(150ms, d.t0 + 2s);
  ASSERT_TRUE(d.rules.HeardAt());
  EXPECT_EQ(*d.rules.HeardAt(), d.t0 + 2150ms);
  d.rules.Tick(d.t0 + 2149ms);
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Playing);
  EXPECT_EQ(d.handOver.Current().tag, ImageTag::A);
  d.rules.Tick(d.t0 + 2150ms);
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Heard);
  EXPECT_DOUBLE_EQ(d.handOver.Status().heardSeconds, 1.0);
  EXPECT_EQ(d.handOver.Current().image, nullptr);  // heard: nothing plays any more
  EXPECT_FALSE(d.rules.Active());
}

// What a lost connection makes of a sound, by how far it had come; the next sound starts anew.
struct LostCase {
  const char* name;
  int writtenBytes;  // -1: nothing written
  bool drained;
  PlaybackState state;
  const char* reason;
  double heard;
};

class PlaybackLost : public ::testing::TestWithParam<LostCase> {};

TEST_P(PlaybackLost, EndsTheSoundAndTheNextOneConnectsAnew) {
  const LostCase& c = GetParam();
  Device d;
  d.handOver.Hand(Image(88200 * 4), ImageTag::B);
  ASSERT_TRUE(d.TakeAndBegin(0s));
  if (c.writtenBytes >= 0) d.rules.Wrote(static_cast<size_t>(c.writtenBytes), d.t0 + 1s);
  if (c.drained) {
    d.WriteAll(1s);
    ASSERT_TRUE(d.rules.StartDrain());
    d.rules.Drained(500ms, d.t0 + 1100ms);
  }
  d.rules.Lost("Connection refused", d.t0 + 3s);
  const PlaybackProgress lost = d.handOver.Status();
  EXPECT_EQ(lost.state, c.state);
  EXPECT_EQ(lost.reason, c.reason);
  EXPECT_NEAR(lost.heardSeconds, c.heard, 1e-9);
  EXPECT_FALSE(d.rules.Active());
  EXPECT_FALSE(d.rules.HeardAt());
  EXPECT_EQ(d.handOver.Current().image, nullptr);
  d.rules.Tick(d.t0 + 10s);  // nothing comes of the lost sound later
  EXPECT_EQ(d.handOver.Status().state, c.state);
  // The next sound is on its way again: the adapter connects anew for it.
  d.handOver.Hand(Image(100), ImageTag::A);
  ASSERT_TRUE(d.TakeAndBegin(4s));
  EXPECT_TRUE(d.rules.Writing());
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::Waiting);
}

INSTANTIATE_TEST_SUITE_P(
    ByProgress, PlaybackLost,
    ::testing::Values(LostCase{"beforeAnyData", -1, false, PlaybackState::NoOutput, "Connection refused", 0},
                      // Started at 1 s, last answer at 1 s: heard up to 1.3 s.
                      LostCase{"whileWriting", 1000, false, PlaybackState::Failed, "the sound server went away", 0.3},
                      LostCase{"whilePlayingOut", 0, true, PlaybackState::Failed, "the sound server went away", 0.4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlaybackRules, NoOutputWhenNoConnectionCanBeMade) {
  Device d;
  d.handOver.Hand(Image(100), ImageTag::A);
  ASSERT_TRUE(d.TakeAndBegin(0s));
  d.handOver.SetAvailable(false);
  d.rules.NoOutput("Connection refused", d.t0);
  EXPECT_EQ(d.handOver.Status().state, PlaybackState::NoOutput);
  EXPECT_EQ(d.handOver.Status().reason, "Connection refused");
  EXPECT_FALSE(d.handOver.Available());
  d.rules.NoOutput("again", d.t0);  // nothing on its way: nothing changes
  EXPECT_EQ(d.handOver.Status().reason, "Connection refused");
}

// A sound the device stops moving on counts as failed once `stall` has passed, whether it had
// started or never got to the device; one that moves, or has an outcome, is told as it is.
TEST(PlaybackRules, StallFailsTheSoundAfterItsTime) {
  Device d;
  EXPECT_EQ(d.handOver.Outcome(Clock::now(), 1s, 0ms)->state, PlaybackState::Nothing);
  d.handOver.Hand(Image(88200), ImageTag::A);
  // Never taken: the device thread does not answer.
  EXPECT_FALSE(d.handOver.Outcome(Clock::now(), 1s, 0ms));
  auto outcome = d.handOver.Outcome(Clock::now() - 2s, 1s, 0ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, PlaybackState::Failed);
  EXPECT_EQ(outcome->reason, "the sound server does not answer");
  // Taken and started long ago, no answer since: stopped taking data.
  ASSERT_TRUE(d.TakeAndBegin(0s));
  d.rules.Wrote(1000, d.t0 + 1s);
  d.rules.Tick(d.t0 + 2s);
  outcome = d.handOver.Outcome(d.t0, 3s, 0ms);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->state, PlaybackState::Failed);
  EXPECT_EQ(outcome->reason, "the sound server stopped taking data");
  // The device answers now: no stall.
  d.rules.Moved(Clock::now());
  EXPECT_FALSE(d.handOver.Outcome(d.t0, 3s, 0ms));
  d.WriteAll(Clock::now() - d.t0);
  ASSERT_TRUE(d.rules.StartDrain());
  d.rules.Drained(0us, Clock::now());
  d.rules.Tick(Clock::now());
  EXPECT_EQ(d.handOver.Outcome(d.t0, 3s, 0ms)->state, PlaybackState::Heard);
}

// A sound output whose device thread streams as the PulseAudio adapter does, through the
// hand-over and the rules, into memory: 4 KB pieces, about a hundred times as fast as they
// would play, so that the engine's next runs happen while it streams.
class StreamedSound : public SoundOutput {
 public:
  StreamedSound() : thread_([this] { Run(); }) {}
  ~StreamedSound() override {
    {
      std::lock_guard guard(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void Play(ImageBytes image, ImageTag tag) override { handOver.Hand(std::move(image), tag); }

  // The device stops after `bytes` of the next sound until Release.
  void HoldAfter(size_t bytes) {
    std::lock_guard guard(lock_);
    holdAfter_ = bytes;
  }
  bool WaitUntilHeld() {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 60s, [&] { return held_; });
  }
  void Release() {
    {
      std::lock_guard guard(lock_);
      holdAfter_.reset();
      held_ = false;
    }
    changed_.notify_all();
  }

  PlaybackProgress WaitUntilHeard() {
    for (;;) {
      if (auto outcome = handOver.Outcome(Clock::now(), 60s, 5ms)) return *outcome;
    }
  }
  // What the device took of the sound it began last: the data after the header.
  std::vector<uint8_t> Streamed() {
    std::lock_guard guard(lock_);
    return streamed_;
  }

  PlaybackHandOver handOver;

 private:
  void Run() {
    PlaybackRules rules(handOver);
    for (;;) {
      {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return quit_ || !holdAfter_ || streamed_.size() < *holdAfter_; });
        if (quit_) return;
      }
      if (const auto request = handOver.Take()) {
        rules.Begin(request->image, Clock::now());
        std::lock_guard guard(lock_);
        streamed_.clear();
      }
      const std::span<const uint8_t> pending = rules.Pending();
      if (!pending.empty()) {
        const size_t piece = std::min<size_t>(pending.size(), 4096);
        {
          std::lock_guard guard(lock_);
          streamed_.insert(streamed_.end(), pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(piece));
          if (holdAfter_ && streamed_.size() >= *holdAfter_) held_ = true;
        }
        changed_.notify_all();
        rules.Wrote(piece, Clock::now());
        if (rules.StartDrain()) rules.Drained(0us, Clock::now());
        std::this_thread::sleep_for(200us);
      } else {
        std::this_thread::sleep_for(1ms);  // waits for the next sound as a device would
      }
      rules.Tick(Clock::now());
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool quit_ = false;
  std::optional<size_t> holdAfter_;
  bool held_ = false;
  std::vector<uint8_t> streamed_;
  std::thread thread_;  // last: starts once the rest is there
};

// An engine on a stored panel that plays into StreamedSound: an image of about 20 s.
struct StreamedEngine : testing::StartedEngineOn<StreamedSound> {
  StreamedEngine() {
    values.Edit3 = "CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ";
    values.Noise1 = 20;
  }
  // A run that stops with its error after it has keyed the wanted station into the buffer.
  std::string FailingRun() {
    values.PWREdit1 = "1000";
    values.QRMbox = true;
    values.QRMpitch = "abc";
    const std::string message = Run();
    values.PWREdit1 = "100";
    values.QRMbox = false;
    values.QRMpitch = "700";
    return message;
  }
};

std::vector<uint8_t> DeclaredData(const SoundBuffer& image) {
  const auto bytes = DeclaredImage(image);
  return {bytes.begin() + 44, bytes.end()};
}

// A run that stops with its error box while the last image streams leaves that sound as it
// was: the device goes on with the completed image, though the buffer now holds another.
TEST(PlaybackHandOver, FailedRunLeavesTheSoundPlayingUntouched) {
  StreamedEngine s;
  s.sound.HoldAfter(8192);
  ASSERT_EQ(s.Run(), "");
  const std::vector<uint8_t> completed = DeclaredData(s.engine.SoundA);
  ASSERT_GT(completed.size(), 20 * 88200u);
  ASSERT_TRUE(s.sound.WaitUntilHeld());
  EXPECT_EQ(s.FailingRun(), "'abc' is not a valid integer value");
  ASSERT_NE(DeclaredData(s.engine.SoundA), completed);  // the failed run rewrote the buffer
  s.sound.Release();
  EXPECT_EQ(s.sound.WaitUntilHeard().state, PlaybackState::Heard);
  EXPECT_EQ(s.sound.Streamed(), completed);
  EXPECT_EQ(std::vector<uint8_t>(s.engine.LastRun(true)->image->begin() + 44, s.engine.LastRun(true)->image->end()),
            completed);
}

// Runs, failed runs and plays one after the other while the device streams, with nothing
// waiting for the device in between: under ThreadSanitizer, a device that read a buffer a run
// writes is reported. At the end the last sound asked for is heard whole.
TEST(PlaybackHandOver, RunsAndPlaysWhileTheDeviceStreams) {
  StreamedEngine s;
  ASSERT_EQ(s.Run(), "");
  ASSERT_EQ(s.Run(), "");  // A again, while A's last image streams
  s.values.TestButton1 = false;
  ASSERT_EQ(s.Run(), "");
  s.engine.PlayButton1Click();
  s.values.TestButton1 = true;
  EXPECT_NE(s.FailingRun(), "");
  s.engine.PlayLastRun(true);
  s.engine.PlayButton1Click();  // the failed run's image, from a copy
  s.values.Edit3 = "TEST TEST TEST TEST TEST TEST TEST TEST";
  ASSERT_EQ(s.Run(), "");
  s.values.TestButton1 = false;
  EXPECT_NE(s.FailingRun(), "");
  s.engine.PlayLastRun(false);
  EXPECT_EQ(s.sound.WaitUntilHeard().state, PlaybackState::Heard);
  const ImageBytes b = s.engine.LastRun(false)->image;
  EXPECT_EQ(s.sound.Streamed(), std::vector<uint8_t>(b->begin() + 44, b->end()));
}

}  // namespace
}  // namespace pelqor
