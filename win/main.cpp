// Pelqor's window on Windows. Hidden options for the checks under Wine:
//   --dump-layout FILE   whenever the window has dealt with its input, writes every control's
//                        rectangle as the window has it beside the layout's, and what it shows
//                        (MainWindow::LayoutReport) and the sound thread's underruns, anew in place
//   --error-log FILE     appends every error box's text to FILE as well
//   --dump-compare FILE  the same for the companion window once it is open (CompareWindow::Report)
//   --dump-copy FILE     the same for the copy test window once it is open (CopyWindow::Report)
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound/wave_output.h"
#include "win/compare_window.h"
#include "win/copy_window.h"
#include "win/main_window.h"

namespace {
// The report's last line: how often the sound thread let the device run dry, and where (the
// sound's number, a colon and the seconds into it).
std::string UnderrunLine(const std::vector<pelqor::sound::WaveSoundOutput::Underrun>& underruns) {
  std::string line = "underruns " + std::to_string(underruns.size());
  char at[48];
  for (const auto& underrun : underruns) {
    std::snprintf(at, sizeof at, " %d:%.2f", underrun.sound, underrun.seconds);
    line += at;
  }
  return line + "\n";
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring dumpLayout, errorLog, dumpCompare, dumpCopy;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--dump-layout") dumpLayout = argv[++i];
    if (option == L"--error-log") errorLog = argv[++i];
    if (option == L"--dump-compare") dumpCompare = argv[++i];
    if (option == L"--dump-copy") dumpCopy = argv[++i];
  }
  LocalFree(argv);

  pelqor::sound::WaveSoundOutput sound;
  // The windows are never destroyed: they go with the process, which the system ends at once.
  // Destroying one that is on the screen first hides it, and Wine with no window manager waits
  // 2 s for each hiding to be confirmed (measured: 2.0 s to quit, 4.1 s with the Compare window
  // open). The sound output, destroyed on the return, stops and lets its device go first.
  auto& window = *new pelqor::win::MainWindow(
      instance, sound, [&sound] { sound.Stop(); }, [&sound] { return sound.Status(); }, errorLog);
  window.SetPlayback(&sound);
  window.Show(show);

  bool changed = !dumpLayout.empty();
  // The report also says how the sound fares, which changes without any input: written anew
  // four times a second as well.
  if (changed) SetTimer(window.Handle(), 1, 250, nullptr);
  const auto write = [](const std::wstring& path, const std::string& report) {
    const std::wstring part = path + L".part";
    if (FILE* file = _wfopen(part.c_str(), L"wb")) {
      std::fwrite(report.data(), 1, report.size(), file);
      std::fclose(file);
      MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  };
  MSG message;
  for (;;) {
    if (changed && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      // Nothing is left to do: the window is as the input left it.
      changed = false;
      write(dumpLayout, window.LayoutReport() + UnderrunLine(sound.Underruns()));
      if (!dumpCompare.empty() && window.Compare() != nullptr) write(dumpCompare, window.Compare()->Report());
      if (!dumpCopy.empty() && window.Copy() != nullptr) write(dumpCopy, window.Copy()->Report());
    }
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    changed = !dumpLayout.empty();
    // The companion window's keys first: its shortcuts, its tab order and dialog keys.
    if (window.Compare() != nullptr && window.Compare()->TranslateKeys(message)) continue;
    if (window.Copy() != nullptr && window.Copy()->TranslateKeys(message)) continue;
    if (window.TranslateKeys(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
