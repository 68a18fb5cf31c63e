// A run's stages shared by both cores, against the same stages in turn and on one core.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "core/errors.h"
#include "core/spare_cores.h"
#include "engine_fixture.h"
#include "synth/propagation.h"

namespace pelqor {
namespace {

using testing::ErrorMessage;
using testing::StartedEngine;

// A run shares its stages between the cores (the interferer keyed first or beside the noise, the
// wanted station's last stretch keyed and its fading's gains made or the noise drawn beside; with
// the CW filter, the filter following the keying and the noise on the other core); with the
// figures watching it takes them in turn, with no helper thread the shared work runs on its
// caller, and with three spare cores beyond the second they share the filter pass too and take
// the interferer, the noise and (before the CW filter) their mix, also when the run itself holds
// the helper thread (as the copy test's next trial does). All five give the same run.
TEST(TwoCores, GiveTheRunOfTheStagesInTurn) {
  struct Case {
    const char* text;
    bool qrm;
    const char* wanted;  // nullptr: no fading at all, as the window sets it
    const char* interferer;
    const char* speed;
    ReceiverChoice receiver{};
    int keying = 1;               // "Normal"
    const char* power = "60000";  // loud enough to wrap and touch the limits
  };
  constexpr ReceiverChoice kLevelled{.cwFilter = true, .widthHz = 300, .agc = AgcMode::Fast};
  constexpr ReceiverChoice kSoft{.cwFilter = true, .centreHz = 650, .shape = CwFilterShape::Soft};
  // The blanker with the mix, two positions behind it, on whichever core mixes; the low-pass
  // following the mix a stretch at a time.
  constexpr ReceiverChoice kBlanked{
      .cwFilter = true, .widthHz = 300, .agc = AgcMode::Fast, .blanker = {.on = true, .thresholdDb = 12}};
  constexpr ReceiverChoice kLowPassBlanked{
      .agc = AgcMode::Slow, .blanker = {.on = true, .thresholdDb = 6, .widthMs = 1.0}, .binaural = true};
  const Case cases[] = {
      {"CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE", true, "none", "none", "150"},
      {"TEST DE QX9QQQ", true, "ccir-poor", "flutter", "120"},
      {"R TU 73", false, "qsb-fast", "none", "97"},
      // The wanted station's gains made beside its keying, which flutter's share moves.
      {"CQ CQ DE QX9QQQ QX9QQQ K", true, "flutter", "ccir-good", "180"},
      {"E", true, "none", "qsb-slow", "400"},
      // A steady interferer keyed on this core while the other draws the noise up to the planned
      // end: the wanted station's or, at a high speed, the interferer's.
      {"CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE", true, nullptr, nullptr, "150"},
      {"E", true, nullptr, nullptr, "400"},
      // The CW filter behind the keying: crashes at the edges of the stretches it is handed, the
      // interferer faded ahead of it or ending after the wanted station, no interferer at all.
      {"CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE", true, nullptr, nullptr, "150", kLevelled},
      {"TEST DE QX9QQQ TEST DE QX9QQQ", true, nullptr, "flutter", "120", kSoft},
      {"E", true, nullptr, nullptr, "2000", kLevelled, 4},  // the interferer's chirp rings past the end
      {"R TU 73 R TU 73 R TU 73", false, nullptr, nullptr, "97", kSoft, 1, "3000000"},
      {"CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE", true, nullptr, nullptr, "150", kBlanked},
      {"TEST DE QX9QQQ TEST DE QX9QQQ", true, nullptr, nullptr, "120", kLowPassBlanked},
  };
  enum class Way { kTwoCores, kInTurn, kNoHelper, kSpareCores, kOnTheHelper };
  for (const Case& c : cases) {
    struct Result {
      std::vector<int16_t> image, qrm;
      int32_t writePos;
      uint32_t seed;
      bool overload;
    };
    const auto run = [&c](Way way) {
      auto s = std::make_unique<StartedEngine>();
      s->values.Edit3 = c.text;
      s->values.QRMbox = c.qrm;
      s->values.CWSpeed = c.speed;
      s->values.Noise1 = 60;
      s->values.QRN1 = 40;
      s->values.PWREdit1 = c.power;
      s->values.keying1 = c.keying;
      s->engine.keying1Change();
      const auto preset = [](const char* name) { return name == nullptr ? nullptr : FindPropagationPreset(name); };
      s->engine.SetPropagation(0, {preset(c.wanted), preset(c.interferer)});
      s->engine.SetFadingSeed(5);
      s->engine.SetReceiver(0, c.receiver);
      s->engine.SetFiguresWanted(way == Way::kInTurn);
      RefuseSecondCore(way == Way::kNoHelper);
      SetSpareCoreCount(way == Way::kSpareCores || way == Way::kOnTheHelper ? 3 : 0);
      std::string error;
      if (way == Way::kOnTheHelper) {
        std::atomic<bool> begun{false};
        auto render = [&] {
          begun = true;
          error = s->Run();
        };
        BesideWork onTheHelper(render);
        while (onTheHelper.Offered() && !begun) std::this_thread::yield();
        onTheHelper.Join();
      } else {
        error = s->Run();
      }
      RefuseSecondCore(false);
      SetSpareCoreCount(-1);
      EXPECT_EQ(error, "");
      const SoundBuffer& image = s->engine.SoundA;
      return Result{{image.begin(), image.end()},
                    {s->engine.QrmBuffer.begin(), s->engine.QrmBuffer.end()},
                    s->engine.WritePos,
                    s->engine.GeneratorSeed(),
                    s->indicators.overloadVisible};
    };
    const Result shared = run(Way::kTwoCores);
    for (const Way way : {Way::kInTurn, Way::kNoHelper, Way::kSpareCores, Way::kOnTheHelper}) {
      const Result other = run(way);
      const char* name = way == Way::kInTurn       ? "in turn"
                         : way == Way::kNoHelper   ? "without a helper"
                         : way == Way::kSpareCores ? "spare cores"
                                                   : "on the helper";
      EXPECT_TRUE(other.image == shared.image) << c.text << ", " << name;
      EXPECT_TRUE(other.qrm == shared.qrm) << c.text << ", " << name;
      EXPECT_EQ(other.writePos, shared.writePos) << c.text << ", " << name;
      EXPECT_EQ(other.seed, shared.seed) << c.text << ", " << name;
      EXPECT_EQ(other.overload, shared.overload) << c.text << ", " << name;
    }
  }
}

// A panel whose keying switch jams at its `failAt`-th reading: only the run's own thread reads
// it (the other cores key from copies), so this fails the keying on the run's core part-way,
// after the plan, while the other cores draw, key, fade and mix.
struct JammingPanel : StoredPanel {
  mutable int reads = 0;
  int failAt = 0;  // 0: never
  bool ChirpBox1() const override {
    if (++reads == failAt) throw PelqorError("The key jammed");
    return StoredPanel::ChirpBox1();
  }
};

// However the run's own keying fails, the other cores are let go and the run reports the error
// (rather than hanging, or letting a core go on with what is gone); the engine's next run then
// gives the bytes it gives after the same failure with every stage on one core.
TEST(TwoCores, LetTheOtherCoresGoWhenThisCoresKeyingFails) {
  struct Case {
    const char* name;
    const char* wanted;
    const char* interferer;
    ReceiverChoice receiver{};
  };
  constexpr ReceiverChoice kLevelled{.cwFilter = true, .widthHz = 300, .agc = AgcMode::Fast};
  const Case cases[] = {
      {"steady", nullptr, nullptr},
      {"faded", "flutter", "ccir-good"},
      {"CW filter", nullptr, nullptr, kLevelled},
      {"CW filter, fading interferer", nullptr, "flutter", kLevelled},
  };
  for (const Case& c : cases) {
    for (const int spares : {0, 3}) {
      struct Outcome {
        std::string failure, error;
        std::vector<int16_t> image;
      };
      // The whole run's readings when nothing jams, then a run that jams at `jamAt` and one more.
      const auto run = [&c, spares](int jamAt, bool oneCore) {
        JammingPanel panel;
        StoredIndicators indicators;
        RecordedSound sound;
        Engine engine{panel, indicators, sound};
        engine.StartUp();
        panel.values.Edit3 = "CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE";
        panel.values.QRMbox = true;
        panel.values.CWSpeed = "150";
        panel.values.Noise1 = 60;
        panel.values.QRN1 = 40;
        const auto preset = [](const char* name) { return name == nullptr ? nullptr : FindPropagationPreset(name); };
        engine.SetPropagation(0, {preset(c.wanted), preset(c.interferer)});
        engine.SetFadingSeed(5);
        engine.SetReceiver(0, c.receiver);
        RefuseSecondCore(oneCore);
        SetSpareCoreCount(oneCore ? 0 : spares);
        Outcome outcome;
        panel.failAt = jamAt;
        outcome.failure = ErrorMessage([&] { engine.RunButton1Click(); });
        const int reads = panel.reads;
        panel.failAt = 0;
        outcome.error = ErrorMessage([&] { engine.RunButton1Click(); });
        RefuseSecondCore(false);
        SetSpareCoreCount(-1);
        outcome.image.assign(engine.SoundA.begin(), engine.SoundA.end());
        return std::pair{outcome, reads};
      };
      const std::string name = std::string(c.name) + ", spare cores " + std::to_string(spares);
      const int reads = run(0, false).second;
      // Near the end of this core's keying, long after the plan's readings.
      const int jamAt = reads - 3;
      const Outcome shared = run(jamAt, false).first;
      const Outcome oneCore = run(jamAt, true).first;
      EXPECT_EQ(shared.failure, "The key jammed") << name;
      EXPECT_EQ(oneCore.failure, "The key jammed") << name;
      EXPECT_EQ(shared.error, "") << name;
      EXPECT_TRUE(shared.image == oneCore.image) << name;
    }
  }
}

// A table of settings that takes every schedule of a run: fading or steady stations, the low-pass
// or the CW filter with AGC, with and without the interferer, the noise and the static.
struct TableRow {
  const char* name;
  const char* text;
  bool qrm;
  const char* wanted;  // nullptr: no fading
  const char* interferer;
  ReceiverChoice receiver;
  int noise, qrn;
};
constexpr ReceiverChoice kCwFast{.cwFilter = true, .widthHz = 300, .agc = AgcMode::Fast};
constexpr ReceiverChoice kCwSoftSlow{
    .cwFilter = true, .centreHz = 650, .shape = CwFilterShape::Soft, .agc = AgcMode::Slow};
constexpr const char* kLong = "CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ QX9QQQ CQ DE QX9QQQ K";
const TableRow kTable[] = {
    {"steady, low-pass", kLong, true, nullptr, nullptr, {}, 60, 40},
    {"faded, low-pass", kLong, true, "flutter", "ccir-good", {}, 60, 40},
    {"faded, CW filter and AGC", kLong, true, "ccir-poor", "flutter", kCwFast, 60, 40},
    {"steady, CW filter and AGC", kLong, true, nullptr, nullptr, kCwFast, 60, 40},
    {"steady, CW filter, fading interferer", kLong, true, nullptr, "qsb-fast", kCwSoftSlow, 30, 10},
    {"no interferer, noise and static", "R TU 73 R TU 73", false, nullptr, nullptr, kCwFast, 100, 100},
    {"interferer, no noise", "TEST DE QX9QQQ", true, nullptr, nullptr, {}, 0, 0},
    {"faded alone, no noise", "TEST DE QX9QQQ", false, "qsb-fast", nullptr, {}, 0, 0},
};

void SetUpRow(StartedEngine& s, const TableRow& row) {
  s.values.Edit3 = row.text;
  s.values.QRMbox = row.qrm;
  s.values.CWSpeed = "150";
  s.values.Noise1 = row.noise;
  s.values.QRN1 = row.qrn;
  s.values.PWREdit1 = "60000";  // loud enough to wrap and touch the limits
  const auto preset = [](const char* name) { return name == nullptr ? nullptr : FindPropagationPreset(name); };
  s.engine.SetPropagation(0, {preset(row.wanted), preset(row.interferer)});
  s.engine.SetFadingSeed(5);
  s.engine.SetReceiver(0, row.receiver);
}

// What a run leaves that a listener or the next run could tell apart.
struct Rendered {
  std::string error;
  std::vector<int16_t> image;
  int32_t writePos = 0;
  uint32_t seed = 0;
  bool overload = false;
  bool operator==(const Rendered&) const = default;
};

Rendered Take(StartedEngine& s, std::string error) {
  const SoundBuffer& image = s.engine.SoundA;
  return {std::move(error),
          {image.begin(), image.end()},
          s.engine.WritePos,
          s.engine.GeneratorSeed(),
          s.indicators.overloadVisible};
}

// How the cores are had: every spare-core count the run's schedules tell apart, or no helper at all.
struct Cores {
  bool helper;
  int spares;
  void Apply() const {
    RefuseSecondCore(!helper);
    SetSpareCoreCount(spares);
  }
  static void Restore() {
    RefuseSecondCore(false);
    SetSpareCoreCount(-1);
  }
  std::string Name() const { return helper ? "spare cores " + std::to_string(spares) : "one core"; }
};
constexpr Cores kOneCore{false, 0};
constexpr Cores kCoreCounts[] = {{true, 0}, {true, 1}, {true, 2}, {true, 3}, {true, 6}};

// With any number of spare cores each row gives the bytes, end, noise state and overload of the
// same run on one core, run after run on one engine.
TEST(TwoCores, GiveTheBytesOfOneCoreWithAnySpareCoreCount) {
  for (const TableRow& row : kTable) {
    const auto render = [&row](Cores cores) {
      auto s = std::make_unique<StartedEngine>();
      SetUpRow(*s, row);
      cores.Apply();
      std::vector<Rendered> runs;
      for (int run = 0; run < 2; ++run) runs.push_back(Take(*s, s->Run()));
      Cores::Restore();
      return runs;
    };
    const std::vector<Rendered> oneCore = render(kOneCore);
    EXPECT_EQ(oneCore[0].error, "") << row.name;
    for (const Cores cores : kCoreCounts) EXPECT_TRUE(render(cores) == oneCore) << row.name << ", " << cores.Name();
  }
}

// A stage that fails, on whichever core it runs, stops the run with its own error (no hang, no
// crash, no other core going on with what was never made), and the engine's next run gives what
// it gives after the same failure on one core. Every stage fails in some row.
TEST(TwoCores, AFailingStageStopsTheRunWithItsErrorOnAnyCoreCount) {
  constexpr RunStage kStages[] = {RunStage::WantedKeying, RunStage::InterfererKeying,
                                  RunStage::WantedFading, RunStage::InterfererFading,
                                  RunStage::Noise,        RunStage::Mix,
                                  RunStage::Receiver};
  std::set<RunStage> failed;
  for (const TableRow& row : kTable) {
    for (const RunStage stage : kStages) {
      const auto run = [&row, stage](Cores cores) {
        auto s = std::make_unique<StartedEngine>();
        SetUpRow(*s, row);
        cores.Apply();
        FailStageForTests(stage);
        const std::string failure = s->Run();
        FailStageForTests(std::nullopt);
        Rendered next = Take(*s, s->Run());
        Cores::Restore();
        return std::pair{failure, next};
      };
      const auto oneCore = run(kOneCore);
      if (oneCore.first == "A stage failed") failed.insert(stage);
      const std::string name = std::string(row.name) + ", stage " + std::to_string(static_cast<int>(stage));
      EXPECT_TRUE(oneCore.first == "" || oneCore.first == "A stage failed") << name << ": " << oneCore.first;
      EXPECT_EQ(oneCore.second.error, "") << name;
      for (const Cores cores : kCoreCounts) {
        const auto shared = run(cores);
        EXPECT_EQ(shared.first, oneCore.first) << name << ", " << cores.Name();
        EXPECT_TRUE(shared.second == oneCore.second) << name << ", " << cores.Name();
      }
    }
  }
  EXPECT_EQ(failed.size(), std::size(kStages));
}

#if GTEST_HAS_DEATH_TEST
// In a fresh process (the test's own program started again), a run of one letter starts no
// thread, with or without the filter, while a long one starts the helper, and the spare cores
// where the process has them: what a short process pays for at its start is its own work.
TEST(TwoCores, OnlyALongRunStartsThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* text;
    bool filter, qrm;
    int threads;  // -1: all the cores the process has
  };
  const Case cases[] = {{"E", true, false, 0}, {"E", false, false, 0}, {"TE", true, false, 0}, {kLong, true, true, -1}};
  for (const Case& c : cases) {
    const int expected = c.threads >= 0 ? c.threads : HasSecondCore() ? 1 + SpareCoreCount() : 0;
    EXPECT_EXIT(
        {
          StartedEngine s;
          s.values.Edit3 = c.text;
          s.values.FilterBox = c.filter;
          s.values.QRMbox = c.qrm;
          s.values.CWSpeed = "150";
          if (!s.Run().empty()) std::_Exit(100);
          // The spare cores start one another beside the run: a busy machine may take a while.
          for (int waited = 0; StartedThreads() < expected && waited < 60000; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          std::_Exit(StartedThreads());
        },
        ::testing::ExitedWithCode(expected), "")
        << c.text;
  }
}
#endif

#if defined(__linux__)
// Renders the table into the file that PELQOR_TABLE_FILE names, with the cores the process may
// run on: the child of the test below. Alone it does nothing.
TEST(TwoCores, RenderTheTableIntoAFile) {
  const char* path = std::getenv("PELQOR_TABLE_FILE");
  if (path == nullptr) GTEST_SKIP() << "the child of TwoCores.GiveTheSameBytesOnAnyCpuSet";
  std::ofstream out(path, std::ios::binary);
  for (const TableRow& row : kTable) {
    StartedEngine s;
    SetUpRow(s, row);
    for (int run = 0; run < 2; ++run) {
      const Rendered r = Take(s, s.Run());
      out << r.error << '\n' << r.writePos << ' ' << r.seed << ' ' << r.overload << '\n';
      out.write(reinterpret_cast<const char*>(r.image.data()), static_cast<std::streamsize>(r.image.size() * 2));
    }
  }
}

// A process held to 1, 2 or 4 cores, or given all it may use, counts its own cores (as taskset
// or a container's CPU set hold it) and renders the table to the same bytes.
TEST(TwoCores, GiveTheSameBytesOnAnyCpuSet) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int usable = CPU_COUNT(&all);
  std::vector<int> counts;
  for (const int count : {1, 2, 4}) {
    if (count < usable) counts.push_back(count);
  }
  counts.push_back(usable);
  std::string first;
  for (const int count : counts) {
    cpu_set_t held;
    CPU_ZERO(&held);
    for (int cpu = 0, taken = 0; taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &held);
        ++taken;
      }
    }
    const std::string path =
        ::testing::TempDir() + "pelqor_table_" + std::to_string(getpid()) + "_" + std::to_string(count) + ".bin";
    const std::string env = "PELQOR_TABLE_FILE=" + path;
    std::string exe = "/proc/self/exe";
    std::string filter = "--gtest_filter=TwoCores.RenderTheTableIntoAFile";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    // The child takes the CPU set of the thread that starts it.
    ASSERT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, exe.c_str(), &quiet, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&quiet);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << count << " cores";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::remove(path.c_str());
    EXPECT_GT(bytes.size(), sizeof(SoundBuffer)) << count << " cores";
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first) << count << " cores against 1";
    }
  }
}
#endif

}  // namespace
}  // namespace pelqor
