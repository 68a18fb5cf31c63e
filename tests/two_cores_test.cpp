// A run's stages shared by both cores, against the same stages in turn and on one core.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/second_core.h"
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
      s->engine.Channels[0] = {preset(c.wanted), preset(c.interferer)};
      s->engine.FadingSeed = 5;
      s->engine.Receivers[0] = c.receiver;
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
                    s->engine.Random.Seed(),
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
        engine.Channels[0] = {preset(c.wanted), preset(c.interferer)};
        engine.FadingSeed = 5;
        engine.Receivers[0] = c.receiver;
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

}  // namespace
}  // namespace pelqor
