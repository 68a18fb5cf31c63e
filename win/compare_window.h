// The companion window "Compare A and B" on Windows: the platform's own controls bound to the
// companion window's session (present/compare_session.h), as the Qt window binds its widgets to
// it. Nothing here decides or words anything; the rows, texts, playback and the blind test's flow
// are the session's, the captions and names the presentation layer's.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "present/compare_session.h"
#include "synth/engine.h"
#include "synth/playback_rules.h"
#include "win/accessible.h"
#include "win/window_class.h"

namespace pelqor::win {

class CompareWindow {
 public:
  // Made hidden, beside `owner`; `playback` may be null (nothing can be shown or stopped).
  CompareWindow(HINSTANCE instance, HWND owner, Engine& engine, PlaybackControl* playback);
  ~CompareWindow();
  CompareWindow(const CompareWindow&) = delete;
  CompareWindow& operator=(const CompareWindow&) = delete;

  // Shows the window (it keeps its place and state once shown) and gives it the keyboard.
  void Show();
  HWND Handle() const { return window_; }
  // The window's keyboard: its shortcuts (present/compare_accessible.h), then the tab order and
  // the dialog keys of its controls; true when the message was taken.
  bool TranslateKeys(MSG& message);
  // Every control as the window has it: "name kind visible enabled left top width height<TAB>text",
  // each table's rows as "row table index<TAB>name<TAB>A<TAB>B" (a differing cell says so), then
  // the control with the focus ("focus name") and whether the window is shown ("visible 1").
  std::string Report() const;

 private:
  enum class Kind { Table, Button, Check, Label, Edit, Combo, EditCombo, Progress, Group, UpDown, Picture };
  struct Control {
    Kind kind;
    HWND handle;
  };

  template <class Window>
  friend LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  HWND Make(std::string_view name, Kind kind, const wchar_t* caption, int left, int top, int width, int height,
            DWORD style = 0);
  void CreateControls();
  // Each control bound to the table of what a reader is told (present/compare_accessible.h), and
  // the status line that the session's announcements go to.
  void MakeAccessible();
  void Command(HWND control, int code);
  bool Shortcut(std::string_view command);

  void Refresh();  // the session's rows anew, then shown
  void ShowRows();
  void ShowPlayback();
  void ShowBlindState();
  void ShowSetUp();  // propagation, seed and same noise as the engine has them
  void ShowReceiver(int test);
  void Say(const std::string& text);  // on the status line, once there is one
  void StartBlindTest();
  void AnswerX(bool saysA);
  // The file dialog for a question of the session; none when cancelled.
  present::ChosenFile ChooseFile(const present::FileQuestion& question);
  void PaintPicture(HWND picture, HDC dc);

  HWND Of(std::string_view name) const { return controls_.at(name).handle; }
  bool Checked(std::string_view name) const;
  void SetText(std::string_view name, const std::string& text);

  HINSTANCE instance_;
  HWND owner_;
  Engine& engine_;
  HWND window_ = nullptr;
  DialogScale scale_;
  std::map<std::string_view, Control> controls_;
  std::map<HWND, std::string_view> names_;
  bool showing_ = false;  // controls set in code: their notifications change nothing
  // Before the session, which announces through it: it goes after the session does.
  std::unique_ptr<StatusLine> status_;
  present::CompareSession session_;
  Signal<bool>::Connection runCompleted_;
};

}  // namespace pelqor::win
