// pelqor-render: one press of RUN right after start-up, written out as the WAV image playback reads.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "cli/output_file.h"
#include "cli/play_module.h"
#include "cli/render_options.h"
#include "cli/report_json.h"
#include "synth/engine.h"

namespace {

using namespace pelqor;

std::string WithFullStop(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  try {
    const RenderOptions options = ParseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
      std::cout << kRenderUsage;
      return 0;
    }
    StoredPanel panel;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine engine(panel, indicators, sound);
    engine.Random.SetSeed(options.seed);
    engine.FadingSeed = options.seed;
    engine.Channels[options.panel.TestButton1 ? 0 : 1] = {options.fading, options.qrmFading};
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
    const std::span<const uint8_t> image(*sound.played.back().image);
    WriteOutputFile(options.output, image);
    if (options.report) {
      const std::string report = ReportJson(*engine.LastRun(options.panel.TestButton1));
      WriteOutputFile(*options.report, {reinterpret_cast<const uint8_t*>(report.data()), report.size()});
    }
    if (options.play) {
      try {
        PlayAndWait(options.panel.TestButton1 ? engine.SoundA : engine.SoundB);
      } catch (const OutputError& e) {
        // The sound output may still be waiting on a server that stopped answering: end the
        // process without the destructors that would wait with it.
        std::cerr << "pelqor-render: " << WithFullStop(e.what()) << std::endl;
        std::fflush(nullptr);
        std::_Exit(1);
      }
    }
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "pelqor-render: " << e.what() << "\n"
              << "Try 'pelqor-render --help'.\n";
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
