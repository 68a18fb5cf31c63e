// pelqor-render --setup FILE --report R [--loudness L], in one process: the set-up is parsed and,
// when it reads, its selected test is rendered as the renderer renders it, with whatever receiver
// (low-pass, the CW filter in each shape, each AGC) and propagation (each preset, for either
// station, from any seed) it names, and its figures are measured. What must hold:
// - the run completes, or fails with one of the program's messages about the texts it read;
// - a completed run's figures are defined where the README defines them (the interferer's offset
//   is the true difference of the two pitch texts);
// - the loudness gain never takes a sample past full scale;
// - the run's report reads back as a set-up of its test with every setting the run had.
//
// Input: one byte, then the set-up's text. The byte chooses --loudness: 0 none, otherwise
// -(byte % 64) - 1 LUFS.
//
// Renders are the costly part: a set-up whose image would run far beyond kPositionBudget is keyed
// faster, and a long text is cut (at a character's border), so that an input costs milliseconds
// under the sanitizers; what ran is what the report and its checks compare.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/report_json.h"
#include "core/text_conversion.h"
#include "setup/setup_file.h"
#include "synth/configured_run.h"
#include "synth/engine.h"
#include "synth/loudness.h"
#include "tests/own_messages.h"

namespace {

using namespace pelqor;
using pelqor::testing::IsOwnRunMessage;

constexpr int64_t kPositionBudget = 40000;  // positions an image may reach, about 0.9 s of sound
constexpr int64_t kDotsPerCharacter = 22;   // the longest letter ('0') with its letter space
constexpr int64_t kQrmCharacters = 15;      // the interferer's fixed text

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
  std::abort();
}

// Keeps the image near the budget: the text is cut and the speed raised as far as needed.
void KeepItShort(PanelValues& values) {
  int32_t speed = 0;
  try {
    speed = StrToInt(values.CWSpeed);
  } catch (const PelqorError&) {
    return;  // the run stops at the speed's text
  }
  if (speed < kSlowestSpeed) return;  // refused before any keying
  std::string& text = values.Edit3;
  const int64_t most = kPositionBudget / (kDotsPerCharacter * 5);  // at the fastest speed below
  if (static_cast<int64_t>(text.size()) > most) {
    size_t cut = static_cast<size_t>(most);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  const int64_t characters = static_cast<int64_t>(text.size()) + 1 + (values.QRMbox ? kQrmCharacters : 0);
  const int64_t dot = 264600 / speed;
  if (dot * kDotsPerCharacter * characters > kPositionBudget) {
    const int64_t fitting = kPositionBudget / (kDotsPerCharacter * characters);
    values.CWSpeed = std::to_string(264600 / std::max<int64_t>(fitting, 5) + 1);
  }
}

std::string Text(const SettingValue& value) {
  return std::visit(
      [](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
          return v;
        } else {
          return std::to_string(v);
        }
      },
      value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t loudnessByte = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  SetUp setUp;
  try {
    setUp = ParseSetUp(text);
  } catch (const SetUpError&) {
    return 0;  // the set-up fuzz target checks the refusals
  }
  const bool testA = setUp.selectedA;
  const RunSettings& test = *setUp.tests[testA ? 0 : 1];

  // The renderer's process right after its start: an engine of its own for every input, set up
  // as the renderer sets it up (with figures, for the report), so that nothing of the input before
  // carries over.
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine(panel, indicators, sound);
  RunSetUp asUser = RunSetUpOf(test);
  KeepItShort(asUser.panel);
  ConfigureRun(engine, panel, asUser, {.figures = true, .copyImages = false});
  try {
    engine.RunButton1Click();
  } catch (const PelqorError& e) {
    if (!IsOwnRunMessage(e.message(), panel, engine.DecimalSeparator())) Fail("unexpected message", e.message());
    return 0;
  }
  const auto& run = engine.LastRun(testA);
  if (!run || !run->figures) Fail("a completed run without its figures");
  const RunFigures& f = *run->figures;
  if (f.qrm && f.qrmOffsetHz != 0) {
    const int64_t offset = int64_t{StrToInt(run->settings.qrmPitch)} - int64_t{StrToInt(run->settings.pitch)};
    if (f.qrmOffsetHz != offset) Fail("the interferer's offset is not its pitch minus the wanted station's");
  }
  if (f.seconds < 0 || f.keyDownSamples < 0 || f.crashes < 0 || f.wrappedSamples < 0) Fail("a negative count");
  if (std::isnan(f.noisePower) || f.noisePower < 0) Fail("no noise power", std::to_string(f.noisePower));

  SoundBuffer& buffer = testA ? engine.SoundA : engine.SoundB;
  std::span<const uint8_t> image = DeclaredImage(buffer);
  std::optional<LoudnessReport> loudness;
  if (loudnessByte != 0) {
    const double target = -static_cast<double>(loudnessByte % 64) - 1;
    const Loudness before = MeasureImageLoudness(image);
    const LoudnessGain gain = GainToLoudness(before, target);
    // A gain of 1 or less keeps every sample where it was, a wrapped -32,768 among them (an image
    // too short for one gated block keeps the gain of 1).
    if (!(gain.gain >= 0) || (gain.gain > 1.0 && before.peak * gain.gain > 32767.5))
      Fail("the gain takes a sample past full scale");
    ApplyGain(std::span<int16_t>(buffer).subspan(kSignalStart, image.size() / 2 - kSignalStart), gain.gain);
    image = DeclaredImage(buffer);
    loudness = {target, before.Lufs(), gain.gain, gain.limitedByPeak, MeasureImageLoudness(image).Lufs()};
  }

  const std::string report = ReportJson(*run, loudness);
  SetUp readBack;
  try {
    readBack = ParseSetUp(report);
  } catch (const SetUpError& e) {
    Fail("the run's report does not read as a set-up", std::string(e.what()) + "\n" + report);
  }
  const auto& again = readBack.tests[testA ? 0 : 1];
  if (!again || readBack.selectedA != testA) Fail("the report reads back as another test", report);
  for (const SettingDescription& setting : SettingSchema()) {
    if (setting.kind == SettingKind::Derived) continue;
    if (setting.get(*again) != setting.get(run->settings))
      Fail("a setting reads back otherwise from the report",
           std::string(setting.key) + ": " + Text(setting.get(run->settings)) + " -> " + Text(setting.get(*again)));
  }
  return 0;
}
