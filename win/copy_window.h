// The copy test window on Windows: the platform's own controls bound to the copy test's flow
// (present/copy_flow.h), as the Qt window binds its widgets to it. The flow decides and words
// everything; this only hands over what the person does and shows what the flow holds.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "present/copy_flow.h"
#include "present/copy_texts.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"
#include "win/accessible.h"
#include "win/window_class.h"

namespace pelqor::win {

class CopyWindow {
 public:
  // Made hidden, beside `owner`; the test reads what `main` last ran or would run now.
  CopyWindow(HINSTANCE instance, HWND owner, const Engine& main, PlaybackControl* playback);
  ~CopyWindow();
  CopyWindow(const CopyWindow&) = delete;
  CopyWindow& operator=(const CopyWindow&) = delete;

  void Show();
  HWND Handle() const { return window_; }
  // The window's tab order and dialog keys (Enter in the copy enters it); true when taken.
  bool TranslateKeys(MSG& message);
  // Every control: "name visible enabled<TAB>text", then "focus name" and "visible 1".
  std::string Report() const;

 private:
  template <class Window>
  friend LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  HWND Make(std::string_view name, const wchar_t* windowClass, const wchar_t* text, int left, int top, int width,
            int height, DWORD style);
  void CreateControls();
  void MakeAccessible();
  void Start();
  void Browse();
  void ShowFolderEnd();
  int LinesOf(const std::wstring& text) const;
  void PlaceStatus();
  void Submit();
  void Refresh();
  void PaintPlot(HDC dc, const RECT& place) const;
  HWND Of(std::string_view name) const { return controls_.at(name); }

  HINSTANCE instance_;
  HWND owner_;
  const Engine& main_;
  HWND window_ = nullptr;
  DialogScale scale_;
  std::map<std::string_view, HWND> controls_;
  std::map<HWND, std::string_view> names_;
  // The arrows beside each number, with the box they step and how.
  struct Arrows {
    HWND box;
    const present::CopyNumberRange* range;
  };
  std::map<HWND, Arrows> arrows_;
  int shownTrial_ = 0;
  HWND statusText_ = nullptr;           // what the status line said last, in view
  int plotTop_ = 0, statusBottom_ = 0;  // pixels at 96 dpi
  // Before the flow, which may announce as it ends: it goes after the flow does.
  std::unique_ptr<StatusLine> status_;
  present::CopyFlow flow_;
};

}  // namespace pelqor::win
