// Speed of the run at the keying limit and of its costly stages, the plain reference path
// against the fast path in the same process. Run with: bash scripts/bench.sh
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "filter/filter_view.h"
#include "synth/configured_run.h"
#include "synth/engine.h"
#include "synth/filter_pass.h"
#include "synth/implementation.h"
#include "synth/loudness.h"
#include "synth/noise.h"
#include "synth/propagation.h"
#include "synth/receiver_stage.h"
#include "synth/waterfall.h"

namespace pelqor {
namespace {

class SilentSound : public SoundOutput {
 public:
  void Play(ImageBytes image, ImageTag) override { benchmark::DoNotOptimize(image->data()); }
};

// Far longer than the keying limit allows at 150 letters per minute (about 510 dot lengths).
std::string LongText() {
  std::string text;
  for (int i = 0; i < 8; ++i) text += "CQ DE QX9QQQ QX9QQQ ";
  return text;
}

// The longest image: text to the keying limit at speed 150, QRM on, noise 50, QRN 50, filter on,
// default bandwidth and AF gain, test A, a steady channel and the low-pass unless changed.
RunSetUp Longest() {
  RunSetUp setUp;
  setUp.panel.Edit3 = LongText();
  setUp.panel.QRMbox = true;
  setUp.panel.Noise1 = 50;
  setUp.panel.QRN1 = 50;
  return setUp;
}

// A started engine set up for a run, the longest unless told otherwise, as a user sets it.
struct LongestRun {
  StoredPanel panel;
  StoredIndicators indicators;
  SilentSound sound;
  Engine engine{panel, indicators, sound};

  explicit LongestRun(const RunSetUp& setUp = Longest()) { ConfigureRun(engine, panel, setUp); }
};

// The longest run with another propagation or receiver for its test.
RunSetUp LongestWith(Engine::Channel channel, ReceiverChoice receiver = {}) {
  RunSetUp setUp = Longest();
  setUp.channel = channel;
  setUp.receiver = receiver;
  return setUp;
}

Implementation PathOf(const benchmark::State& state) {
  return state.range(0) == 0 ? Implementation::Reference : Implementation::Fast;
}

void Label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0 ? "reference" : std::string("fast, ") + FilterPassKernelName());
}

void BM_LongestRun(benchmark::State& state) {
  LongestRun setup;
  ScopedImplementation path(PathOf(state));
  for (auto _ : state) setup.engine.RunButton1Click();
  state.counters["W"] = setup.engine.WritePos;
  Label(state);
}
BENCHMARK(BM_LongestRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy every completed run makes of its image for the sound output and the record: the
// longest image's declared bytes (1,807,308) into a block of their own.
void BM_ImageCopy(benchmark::State& state) {
  LongestRun setup;
  setup.engine.RunButton1Click();
  for (auto _ : state) benchmark::DoNotOptimize(CopyDeclaredImage(setup.engine.SoundA));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(DeclaredImage(setup.engine.SoundA).size()));
}
BENCHMARK(BM_ImageCopy)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The longest run on the fast path with both stations fading, by the preset's index (1 .. 6), to
// set against BM_LongestRun/1: fading must not double the run's time.
void BM_LongestRunFaded(benchmark::State& state) {
  const PropagationPreset& preset = PropagationPresets()[static_cast<size_t>(state.range(0))];
  LongestRun setup(LongestWith({&preset, &preset}));
  for (auto _ : state) setup.engine.RunButton1Click();
  state.SetLabel(std::string(preset.name));
}
BENCHMARK(BM_LongestRunFaded)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the Compare window does as it opens for a run made before it (the longest, on the fast
// path, low-pass or, with 1, the CW filter with the fast AGC): the run made again with figures by an
// engine of its own, to set against BM_LongestRun/1 and BM_LongestRunReceiver/1.
void BM_MeasureLastRun(benchmark::State& state) {
  LongestRun setup(state.range(0) == 1 ? LongestWith({}, {.cwFilter = true, .widthHz = 250, .agc = AgcMode::Fast})
                                       : Longest());
  for (auto _ : state) {
    state.PauseTiming();
    setup.engine.RunButton1Click();
    state.ResumeTiming();
    if (!setup.engine.MeasureLastRun(true)) state.SkipWithError("not measured");
  }
  state.SetLabel(state.range(0) == 1 ? "CW filter, AGC fast" : "low-pass");
}
BENCHMARK(BM_MeasureLastRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest run on the fast path with the CW filter (sharp, 250 Hz) in the low-pass's place,
// by AGC (0 off, 1 fast, 2 slow), to set against BM_LongestRun/1: the receiver's stages should
// add at most a quarter to the run.
void BM_LongestRunReceiver(benchmark::State& state) {
  LongestRun setup(LongestWith({}, {.cwFilter = true, .widthHz = 250, .agc = static_cast<AgcMode>(state.range(0))}));
  for (auto _ : state) setup.engine.RunButton1Click();
  state.SetLabel(state.range(0) == 0   ? "CW filter"
                 : state.range(0) == 1 ? "CW filter, AGC fast"
                                       : "CW filter, AGC slow");
}
BENCHMARK(BM_LongestRunReceiver)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same run with the receiver's tools against the carrier, to set against /0 (the CW filter
// alone): 1 the audio peak filter (80 Hz), 2 the notch by hand (800 Hz, 50 Hz wide), 3 the
// channel's carrier alone (800 Hz, +20 dB), 4 the carrier and the notch by hand, 5 the carrier
// and the automatic notch. Each tool should add at most 15 % to the run.
void BM_LongestRunReceiverTools(benchmark::State& state) {
  const auto tool = state.range(0);
  ReceiverChoice receiver{.cwFilter = true, .widthHz = 250};
  Engine::Channel channel{};
  if (tool == 1) receiver.apfWidthHz = 80;
  if (tool == 2 || tool == 4) {
    receiver.notch = NotchMode::Manual;
    receiver.notchHz = 800;
  }
  if (tool == 5) receiver.notch = NotchMode::Auto;
  if (tool >= 3) channel = {nullptr, nullptr, 800, 20};
  LongestRun setup(LongestWith(channel, receiver));
  for (auto _ : state) setup.engine.RunButton1Click();
  constexpr const char* kLabels[] = {"CW filter", "APF 80 Hz",          "notch 800 Hz",
                                     "carrier",   "carrier, notch 800", "carrier, notch auto"};
  state.SetLabel(kLabels[tool]);
}
BENCHMARK(BM_LongestRunReceiverTools)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();
// The receiver's tools on the longest run with the fast AGC, each against the same receiver
// without it (run interleaved: --benchmark_enable_random_interleaving): 0 the CW filter (sharp,
// 250 Hz), 1 with the noise blanker at 12 dB, 2 binaural, 3 the low-pass in the CW filter's place.
void BM_LongestRunReceiverTool(benchmark::State& state) {
  ReceiverChoice receiver{.cwFilter = true, .widthHz = 250, .agc = AgcMode::Fast};
  const int64_t tool = state.range(0);
  if (tool == 1) receiver.blanker = {.on = true, .thresholdDb = 12, .widthMs = 0.1};
  if (tool == 2) receiver.binaural = true;
  if (tool == 3) receiver.cwFilter = false;
  LongestRun setup(LongestWith({}, receiver));
  for (auto _ : state) setup.engine.RunButton1Click();
  state.SetLabel(tool == 0   ? "CW filter, AGC fast"
                 : tool == 1 ? "+ noise blanker"
                 : tool == 2 ? "+ binaural"
                             : "low-pass, AGC fast");
}
BENCHMARK(BM_LongestRunReceiverTool)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The keyed, noisy image of the longest run, before its filter pass.
struct UnfilteredImage {
  LongestRun setup;
  std::unique_ptr<SoundBuffer> image = std::make_unique<SoundBuffer>();
  int32_t W = 0;

  UnfilteredImage() {
    setup.panel.values.FilterBox = false;
    setup.engine.RunButton1Click();
    *image = setup.engine.SoundA;
    W = setup.engine.WritePos;
  }
};

void BM_FilterPass(benchmark::State& state) {
  UnfilteredImage source;
  auto work = std::make_unique<SoundBuffer>();
  ScopedImplementation path(PathOf(state));
  for (auto _ : state) {
    state.PauseTiming();
    *work = *source.image;
    state.ResumeTiming();
    FilterPass(*work, source.W, source.setup.engine.FilterTaps);
  }
  state.counters["outputs"] = source.W - kFilterFirstPosition + 1;
  Label(state);
}
BENCHMARK(BM_FilterPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The receiver's CW filter (250 Hz at the pitch) over the same image, by shape and AGC (0 off,
// 1 fast, 2 slow), to set against BM_FilterPass/1 and BM_LongestRun/1.
void BM_CwFilter(benchmark::State& state) {
  UnfilteredImage source;
  auto work = std::make_unique<SoundBuffer>();
  const auto shape = state.range(0) == 0 ? CwFilterShape::Sharp : CwFilterShape::Soft;
  const auto agc = static_cast<AgcMode>(state.range(1));
  const CwFilter filter = DesignCwFilter(shape, 700, 250, CwAfGain(10));
  for (auto _ : state) {
    state.PauseTiming();
    *work = *source.image;
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        ApplyReceiverStage(std::span(*work).subspan(kSignalStart, source.W - kSignalStart + 1), filter, agc));
  }
  state.counters["samples"] = source.W - kSignalStart + 1;
  state.SetLabel(std::string(shape == CwFilterShape::Sharp ? "sharp" : "soft") + (agc == AgcMode::Off ? ""
                                                                                  : agc == AgcMode::Fast
                                                                                      ? ", AGC fast"
                                                                                      : ", AGC slow"));
}
BENCHMARK(BM_CwFilter)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same with the fast AGC, its figures not asked for (as in a run without a report).
void BM_CwFilterSamplesOnly(benchmark::State& state) {
  UnfilteredImage source;
  auto work = std::make_unique<SoundBuffer>();
  const CwFilter filter = DesignCwFilter(CwFilterShape::Sharp, 700, 250, CwAfGain(10));
  for (auto _ : state) {
    state.PauseTiming();
    *work = *source.image;
    state.ResumeTiming();
    ApplyReceiverStage(std::span(*work).subspan(kSignalStart, source.W - kSignalStart + 1), filter, AgcMode::Fast,
                       false);
  }
  state.SetLabel("sharp, AGC fast, no figures");
}
BENCHMARK(BM_CwFilterSamplesOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The integrated loudness of the same image.
void BM_Loudness(benchmark::State& state) {
  UnfilteredImage source;
  const std::span<const int16_t> image = std::span(*source.image).subspan(kSignalStart, source.W - kSignalStart + 1);
  for (auto _ : state) benchmark::DoNotOptimize(MeasureLoudness(image));
}
BENCHMARK(BM_Loudness)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Keyer(benchmark::State& state) {
  LongestRun setup;
  const std::string text = LongText();
  ScopedImplementation path(PathOf(state));
  for (auto _ : state) {
    setup.engine.WritePos = kSignalStart;
    setup.engine.keyer.SendText(setup.engine.SoundA, text, 316);
  }
  state.counters["W"] = setup.engine.WritePos;
  Label(state);
}
BENCHMARK(BM_Keyer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NoiseAndStatic(benchmark::State& state) {
  auto image = std::make_unique<SoundBuffer>();
  image->fill(0);
  RandomGenerator random;
  ScopedImplementation path(PathOf(state));
  for (auto _ : state) benchmark::DoNotOptimize(AddNoiseAndStatic(*image, kKeyingLimit, 50, 50, random));
  Label(state);
}
BENCHMARK(BM_NoiseAndStatic)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest image's keyed tone through each fading preset (the stage runs once for the wanted
// station and once more for the interferer).
void BM_Propagation(benchmark::State& state) {
  LongestRun setup;
  setup.engine.WritePos = kSignalStart;
  setup.engine.keyer.SendText(setup.engine.SoundA, LongText(), 316);
  const int32_t W = setup.engine.WritePos;
  const PropagationPreset& preset = PropagationPresets()[state.range(0)];
  auto work = std::make_unique<SoundBuffer>();
  for (auto _ : state) {
    state.PauseTiming();
    *work = setup.engine.SoundA;
    state.ResumeTiming();
    ApplyPropagation(std::span(*work).subspan(kSignalStart, W - kSignalStart + 1), preset, 12345);
  }
  state.counters["W"] = W;
  state.SetLabel(std::string(preset.name));
}
BENCHMARK(BM_Propagation)->DenseRange(1, 6)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fading's all-pass splitter alone over the longest image's keyed tone: the part of a
// faded station's work that is one long recursion.
void BM_AnalyticSignal(benchmark::State& state) {
  LongestRun setup;
  setup.engine.WritePos = kSignalStart;
  setup.engine.keyer.SendText(setup.engine.SoundA, LongText(), 316);
  const auto tone =
      std::span<const int16_t>(setup.engine.SoundA).subspan(kSignalStart, setup.engine.WritePos - kSignalStart);
  std::vector<double> re(tone.size()), im(tone.size());
  ScopedImplementation path(PathOf(state));
  for (auto _ : state) {
    AnalyticSignal(tone, re, im);
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
  }
  Label(state);
}
BENCHMARK(BM_AnalyticSignal)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterView(benchmark::State& state) {
  LongestRun setup;
  for (auto _ : state) benchmark::DoNotOptimize(setup.engine.RedrawFilterView());
}
BENCHMARK(BM_FilterView)->Unit(benchmark::kMicrosecond);

// The waterfall of a 60 s image: the spectrum lines over 0 .. 3 kHz and the renderer's picture
// with 20 stations, the passband and the cursor. Twenty keyed tones over noise, from a fixed
// generator of its own.
void BM_Waterfall60s(benchmark::State& state) {
  std::vector<int16_t> samples(60 * static_cast<size_t>(kSampleRate));
  uint32_t lcg = 12345;
  WaterfallMarks marks{.stations = {}, .passbandHz = std::array<double, 2>{450.0, 950.0}, .cursorSeconds = 20.0};
  for (int s = 0; s < 20; ++s) marks.stations.push_back({400.0 + 50.0 * s, "QX" + std::to_string(s) + "Q"});
  for (size_t i = 0; i < samples.size(); ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    double x = static_cast<double>(lcg >> 20) - 2048.0;
    for (int s = 0; s < 20; ++s)
      if ((i / (2200 + 100 * s)) % 3 != 0)
        x += 300.0 * std::sin(2.0 * 3.14159265358979 * marks.stations[s].pitchHz * i / kSampleRate);
    samples[i] = static_cast<int16_t>(x);
  }
  for (auto _ : state) {
    const WaterfallSpectrum spectrum = ComputeWaterfall(samples);
    const WaterfallPicture picture = DrawWaterfall(spectrum, marks, kWaterfallWidth, kWaterfallHeight);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
}
BENCHMARK(BM_Waterfall60s)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelqor

BENCHMARK_MAIN();
