// pelqor-render: one press of RUN right after start-up, written out as the WAV image playback reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "cli/render_options.h"
#include "cli/report_json.h"
#include "synth/engine.h"

namespace {

using namespace pelqor;

struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return true;
}

// The file appears complete under its name, or not at all: written beside it, then renamed.
void WriteImage(const std::string& path, std::span<const uint8_t> bytes) {
  if (path == "-") {
    if (!WriteAll(STDOUT_FILENO, bytes))
      throw OutputError("cannot write to standard output: " + std::string(strerror(errno)));
    return;
  }
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw OutputError("cannot write '" + path + "': " + strerror(errno));
  const bool ok = WriteAll(fd, bytes) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  const int writeErrno = errno;
  if (close(fd) != 0 || !ok || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = ok ? errno : writeErrno;
    unlink(temporary.c_str());
    throw OutputError("cannot write '" + path + "': " + strerror(error));
  }
}

// The sound output lives in a module beside the program, loaded only for --play, so that a plain
// render does not pay for loading the sound libraries. It is found by the program's own path,
// never through a search path.
void PlayAndWait(const SoundBuffer& image) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) throw OutputError("cannot find the sound output: " + std::string(strerror(errno)));
  self.resize(static_cast<size_t>(length));
  const std::string module = self.substr(0, self.rfind('/') + 1) + "libpelqor_play.so";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw OutputError("no sound output (" + std::string(dlerror()) + ")");
  using PlayFunction = void (*)(const void*);
  const auto play = reinterpret_cast<PlayFunction>(dlsym(handle, "pelqor_play_and_wait"));
  if (play == nullptr) throw OutputError("no sound output in " + module);
  play(&image);
}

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
    const auto image = DeclaredImage(*sound.played.back());
    WriteImage(options.output, image);
    if (options.report) {
      const std::string report = ReportJson(*engine.LastRun(options.panel.TestButton1));
      WriteImage(*options.report, {reinterpret_cast<const uint8_t*>(report.data()), report.size()});
    }
    if (options.play) PlayAndWait(*sound.played.back());
    return 0;
  } catch (const UsageError& e) {
    std::cerr << "pelqor-render: " << e.what() << "\n"
              << "Try 'pelqor-render --help'.\n";
  } catch (const OutputError& e) {
    std::cerr << "pelqor-render: " << WithFullStop(e.what()) << "\n";
  } catch (const PelqorError& e) {
    std::cerr << WithFullStop(e.what()) << "\n";
  }
  return 1;
}
