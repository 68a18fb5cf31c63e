// Pelqor's window on Windows. Hidden options for the checks under Wine:
//   --dump-layout FILE   once the window is shown, writes every control's rectangle as the window
//                        has it beside the layout's (MainWindow::LayoutReport)
//   --error-log FILE     appends every error box's text to FILE as well
#include <windows.h>

#include <cstdio>
#include <string>

#include "win/main_window.h"
#include "win/wave_sound.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::wstring dumpLayout, errorLog;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--dump-layout") dumpLayout = argv[++i];
    if (option == L"--error-log") errorLog = argv[++i];
  }
  LocalFree(argv);

  pelqor::win::WaveSoundOutput sound;
  pelqor::win::MainWindow window(instance, sound, errorLog);
  window.Show(show);

  bool dumped = dumpLayout.empty();
  MSG message;
  for (;;) {
    if (!dumped && !PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      // The first time nothing is left to do: the window is shown and laid out.
      dumped = true;
      const std::string report = window.LayoutReport();
      if (FILE* file = _wfopen(dumpLayout.c_str(), L"wb")) {
        std::fwrite(report.data(), 1, report.size(), file);
        std::fclose(file);
      }
    }
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    if (window.TranslateTab(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
