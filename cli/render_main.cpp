// pelqor-render: one press of RUN right after start-up, written out as the WAV image playback reads.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/render_options.h"
#include "cli/report_json.h"
#include "core/output_file.h"
#include "setup/setup_file.h"
#include "sound/play_module.h"
#include "synth/configured_run.h"
#include "synth/engine.h"
#include "synth/loudness.h"
#include "synth/run_waterfall.h"
#include "synth/scene_run.h"

namespace {

using namespace pelqor;

std::string WithFullStop(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

// Refused before the run: one file cannot hold both the image and the report.
std::string SameFile(const RenderOptions& options) {
  const std::string& image = options.output;
  const std::string& report = *options.report;
  if (image == "-" || report == "-")
    return "the image and the report cannot both go to standard output: give --report or -o a file";
  return "the image and the report cannot both go to '" + image + "'" +
         (report == image ? "" : " (the same file as '" + report + "')") + ": give each a file of its own";
}

// Refused before the run: the waterfall needs a file of its own.
void RefuseSharedWaterfall(const RenderOptions& options) {
  const std::string& picture = *options.waterfall;
  for (const std::string* other : {&options.output, options.report ? &*options.report : nullptr})
    if (other != nullptr && SameOutputFile(picture, *other))
      throw UsageError("the waterfall cannot go to '" + picture + "', which the " +
                       (other == &options.output ? "image" : "report") + " is written to: give it a file of its own");
}

// The run the command line asks for: its controls, keying, seed (the fading's too) and the selected
// test's propagation and receiver.
RunSetUp SetUpOfOptions(const RenderOptions& options) {
  return {.panel = options.panel,
          .keyingPicked = options.keyingIndex.has_value(),
          .noiseSeed = options.seed,
          .fadingSeed = options.seed,
          .channel = {options.fading, options.qrmFading, options.carrierHz, options.carrierDb},
          .receiver = options.receiver,
          .band = options.band};
}

int EndOfRender();

// The run of a set-up's test: the one --test names, else its selected one.
RunSetUp SetUpOfTest(const RenderOptions& options, const SetUp& setUp, const std::string& file) {
  const bool testA = options.test ? *options.test == "A" : setUp.selectedA;
  const auto& test = setUp.tests[testA ? 0 : 1];
  if (!test)
    throw SetUpError("cannot render test " + std::string(testA ? "A" : "B") + ": '" + file +
                     "' holds no settings for it.");
  // The noise stage starts from the generator's state at start, as nothing draws before it.
  return RunSetUpOf(*test);
}

RunSetUp SetUpOfFile(const RenderOptions& options) {
  return SetUpOfTest(options, ReadSetUpFile(*options.setup, std::localeconv()->decimal_point), *options.setup);
}

// A scene, heard with the noise, static and receiver of the command line's test or of the set-up
// that holds it; its image and report written together, or neither.
int RenderSceneFile(const RenderOptions& options) {
  const SceneSource source = options.scene ? ReadSceneFile(*options.scene, std::localeconv()->decimal_point)
                                           : SceneSource{ScenePreset(*options.scenePreset, options.seed), {}};
  const RunSetUp setUp = source.setUp ? SetUpOfTest(options, *source.setUp, *options.scene) : SetUpOfOptions(options);
  const bool testA = setUp.panel.TestButton1;
  CheckScene(source.scene);
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine(panel, indicators, sound);
  ConfigureRun(engine, panel, setUp, {.decimalSeparator = std::localeconv()->decimal_point, .copyImages = false});
  const SceneReceiver receiver = SceneReceiverOf(engine, testA);
  SceneImage image = RenderScene(source.scene, receiver, {.figures = options.report.has_value()});
  std::vector<uint8_t> wav = SceneWav(image.samples);
  std::optional<LoudnessReport> loudness;
  if (options.loudness) {
    const Loudness before = MeasureImageLoudness(wav);
    const LoudnessGain gain = GainToLoudness(before, *options.loudness);
    ApplyGain(image.samples, gain.gain);
    wav = SceneWav(image.samples);
    loudness = {*options.loudness, before.Lufs(), gain.gain, gain.limitedByPeak, MeasureImageLoudness(wav).Lufs()};
  }
  std::vector<OutputFile> files{{options.output, wav}};
  std::string report;
  if (options.report) {
    RunSettings settings = engine.PendingSettings(testA);
    settings.time = engine.Clock();
    report = SceneReportJson(settings, source.scene, image, loudness, engine.DecimalSeparator());
    files.push_back({*options.report, {reinterpret_cast<const uint8_t*>(report.data()), report.size()}});
  }
  // The waterfall of the scene as written, its stations marked at their pitches.
  std::vector<uint8_t> waterfall;
  if (options.waterfall) {
    const auto passband = PassbandOf(engine.PendingSettings(testA));
    const WaterfallSpectrum spectrum =
        ComputeWaterfall(image.samples, WaterfallTopFor(passband ? (*passband)[1] : 0.0));
    waterfall = WaterfallPng(DrawWaterfall(spectrum, MarksOfScene(source.scene, receiver.centreHz, passband),
                                           kWaterfallWidth, kWaterfallHeight));
    files.push_back({*options.waterfall, waterfall});
  }
  WriteOutputFiles(files);
  return EndOfRender();
}

// A render that succeeded ends here, without the destructors: the system takes the engine's
// buffers and the helper thread back faster than they would give them (half a millisecond of a
// render of the longest image). Under AddressSanitizer it returns, so that the leak check runs.
int EndOfRender() {
#if !defined(__SANITIZE_ADDRESS__)
  std::fflush(nullptr);
  std::_Exit(0);
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(SIGPIPE)
  // A reader that stops (head, a closed FIFO) is a failed write like any other: said, with exit
  // status 1 and the report's temporary file removed, not a silent death that leaves it behind.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  UseUsersNumberFormat();
  try {
    RenderOptions options = ParseRenderOptions(ProgramArguments(argc, argv));
    if (options.help) {
      std::cout << RenderUsage();
      return 0;
    }
    if (options.report && SameOutputFile(options.output, *options.report)) throw UsageError(SameFile(options));
    if (options.waterfall) RefuseSharedWaterfall(options);
    if (options.scene || options.scenePreset) return RenderSceneFile(options);
    const RunSetUp setUp = options.setup ? SetUpOfFile(options) : SetUpOfOptions(options);
    const bool testA = setUp.panel.TestButton1;
    StoredPanel panel;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine engine(panel, indicators, sound);
    // The image is written from the buffer, and nothing runs after: no copy of it is kept.
    ConfigureRun(engine, panel, setUp,
                 {.decimalSeparator = std::localeconv()->decimal_point,
                  .figures = options.report.has_value(),
                  .copyImages = false});
    engine.RunButton1Click();
    SoundBuffer& buffer = testA ? engine.SoundA : engine.SoundB;
    // A binaural image has two channels, which no buffer holds: the run's record keeps its bytes.
    const bool binaural = setUp.receiver.binaural;
    std::span<const uint8_t> image =
        binaural ? std::span<const uint8_t>(*engine.LastRun(testA)->stereo) : DeclaredImage(buffer);
    std::optional<LoudnessReport> loudness;
    if (options.loudness && binaural) throw UsageError("--loudness measures a mono image: not with --binaural");
    if (options.play && binaural) throw UsageError("--play plays a mono image: write the binaural one with -o");
    if (options.loudness) {
      // Scaled in the buffer itself, which --play plays: the sound from position 23 to the end of
      // the declared data.
      const Loudness before = MeasureImageLoudness(image);
      const LoudnessGain gain = GainToLoudness(before, *options.loudness);
      ApplyGain(std::span<int16_t>(buffer).subspan(kSignalStart, image.size() / 2 - kSignalStart), gain.gain);
      image = DeclaredImage(buffer);
      loudness = {*options.loudness, before.Lufs(), gain.gain, gain.limitedByPeak, MeasureImageLoudness(image).Lufs()};
    }
    // The image and its report go together: both new files appear, or neither.
    std::vector<OutputFile> files{{options.output, image}};
    std::string report;
    if (options.report) {
      report = ReportJson(*engine.LastRun(testA), loudness, engine.DecimalSeparator());
      files.push_back({*options.report, {reinterpret_cast<const uint8_t*>(report.data()), report.size()}});
    }
    // The waterfall of the image as written (scaled to the loudness asked for), with the run's
    // stations and its receiver's passband.
    std::vector<uint8_t> waterfall;
    if (options.waterfall) {
      const RunSettings& settings = engine.LastRun(testA)->settings;
      const WaterfallPicture picture =
          DrawWaterfall(RunWaterfall(settings, image), MarksOfRun(settings), kWaterfallWidth, kWaterfallHeight);
      waterfall = WaterfallPng(picture);
      files.push_back({*options.waterfall, waterfall});
    }
    WriteOutputFiles(files);
    if (options.play) {
      try {
        PlayAndWait(buffer);
      } catch (const OutputError& e) {
        // The sound output may still be waiting on a server that stopped answering: end the
        // process without the destructors that would wait with it.
        std::cerr << "pelqor-render: " << WithFullStop(e.what()) << std::endl;
        std::fflush(nullptr);
        std::_Exit(1);
      }
    }
    return EndOfRender();
  } catch (const UsageError& e) {
    std::cerr << "pelqor-render: " << e.what() << "\n"
              << "Try 'pelqor-render --help'.\n";
  } catch (const SetUpError& e) {
    std::cerr << "pelqor-render: " << e.what() << "\n";
  } catch (const OutputError& e) {
    std::cerr << "pelqor-render: " << WithFullStop(e.what()) << "\n";
  } catch (const PelqorError& e) {
    std::cerr << WithFullStop(e.what()) << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << "pelqor-render: Out of memory.\n";
  } catch (const std::exception& e) {
    // Whatever else the system refuses (a thread, a lock) ends the run the same way.
    std::cerr << "pelqor-render: " << WithFullStop(e.what()) << "\n";
  }
  return 1;
}
