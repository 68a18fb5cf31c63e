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
#include "cli/play_module.h"
#include "cli/render_options.h"
#include "cli/report_json.h"
#include "core/output_file.h"
#include "synth/engine.h"
#include "synth/loudness.h"
#include "synth/setup_file.h"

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

// The controls, seeds and propagation from a set-up's test (the one --test names, else its selected
// one); returns the fading seed.
uint64_t UseSetUp(RenderOptions& options) {
  const SetUp setUp = ReadSetUpFile(*options.setup, std::localeconv()->decimal_point);
  const bool testA = options.test ? *options.test == "A" : setUp.selectedA;
  const auto& test = setUp.tests[testA ? 0 : 1];
  if (!test)
    throw SetUpError("cannot render test " + std::string(testA ? "A" : "B") + ": '" + *options.setup +
                     "' holds no settings for it.");
  options.panel = PanelFromSettings(*test);
  if (KeyingPicked(*test)) options.keyingIndex = test->keying;
  // The noise stage starts from the generator's state at start, as nothing draws before it.
  options.seed = test->noiseSeed;
  const auto preset = [](const std::string& name) {
    const PropagationPreset* found = FindPropagationPreset(name);
    return found == nullptr || found->paths == 0 ? nullptr : found;
  };
  options.fading = preset(test->fading);
  options.qrmFading = preset(test->qrmFading);
  options.receiver = ReceiverOf(*test);
  return test->fadingSeed;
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
    uint64_t fadingSeed = options.seed;
    if (options.setup) fadingSeed = UseSetUp(options);
    StoredPanel panel;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine engine(panel, indicators, sound);
    engine.CopyImages = false;  // the image is written from the buffer, and nothing runs after
    engine.Random.SetSeed(options.seed);
    engine.FadingSeed = fadingSeed;
    engine.Channels[options.panel.TestButton1 ? 0 : 1] = {options.fading, options.qrmFading};
    engine.Receivers[options.panel.TestButton1 ? 0 : 1] = options.receiver;
    engine.SetFiguresWanted(options.report.has_value());
    engine.DecimalSeparator = std::localeconv()->decimal_point;
    // Start-up, then what the user does: pick the test and the keying, set the controls
    // (moving a slider redraws the filter view, which designs the taps), press RUN.
    engine.StartUp();
    if (!options.panel.TestButton1) engine.SelectTest(false);
    panel.values = options.panel;
    if (options.keyingIndex) engine.keying1Change();
    engine.RedrawFilterView();
    engine.RunButton1Click();
    SoundBuffer& buffer = options.panel.TestButton1 ? engine.SoundA : engine.SoundB;
    std::span<const uint8_t> image = DeclaredImage(buffer);
    std::optional<LoudnessReport> loudness;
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
      report = ReportJson(*engine.LastRun(options.panel.TestButton1), loudness, engine.DecimalSeparator);
      files.push_back({*options.report, {reinterpret_cast<const uint8_t*>(report.data()), report.size()}});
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
