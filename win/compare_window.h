// The companion window "Compare A and B" on Windows: the platform's own controls bound to the
// companion window's session (present/compare_session.h), as the Qt window binds its widgets to
// it. Nothing here decides or words anything; the rows, texts, playback and the blind test's flow
// are the session's, the captions and names the presentation layer's.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "present/compare_layout.h"
#include "present/compare_session.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"
#include "win/accessible.h"
#include "win/window_class.h"

namespace pelqor::win {

class CompareWindow : private present::CompareParts {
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
  // each table's rows as "row table index<TAB>name<TAB>A<TAB>B" (then "<TAB>differs" for a row that
  // differs), then
  // the control with the focus ("focus name"), whether the window is shown ("visible 1") and the
  // frame's place and size, least size, full size and client size
  // ("frame L T W H least W H full W H client W H").
  std::string Report() const;

 private:
  enum class Kind { Table, Button, Check, Label, Edit, Combo, EditCombo, Progress, Group, UpDown, Picture, Tabs };
  struct Control {
    Kind kind;
    HWND handle;
  };
  // Every window the arrangement made, with the cell or box it stands for (one of them null for a
  // group's frame, both for the row of pages) and its arrows and unit beside a number.
  struct Placed {
    HWND handle;
    const present::CompareCell* cell;
    const present::CompareBox* box;
    HWND upDown = nullptr, unit = nullptr;
  };

  template <class Window>
  friend LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PictureProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT Handle(UINT message, WPARAM w, LPARAM l);
  HWND Make(std::string_view name, Kind kind, const wchar_t* caption, int left, int top, int width, int height,
            DWORD style = 0);
  void CreateControls();
  // Every box and control placed for a client area of `width` x `height` pixels (at the window's
  // dpi); with `place` false only measured. Returns the client size the arrangement needs, its
  // tables at `tableHeight` (96 dpi; 0: as tall as their rows).
  SIZE Arrange(int width, int height, bool place, int tableHeight = 0);
  // The frame's least and full sizes, for the size the window opens at and the least it is made.
  SIZE FrameSize(SIZE client) const;
  void ShowPage(int page);
  // Each control bound to the table of what a reader is told (present/compare_accessible.h), and
  // the status line that the session's announcements go to.
  void MakeAccessible();
  void Command(HWND control, int code);
  bool Shortcut(std::string_view command);
  // A control's event: its command run and what it changed shown.
  void Do(const present::CompareBinding& binding, present::CompareInput input);

  void Refresh();  // the session's rows anew, then shown
  // What a command shows anew (present::ShowAfter).
  void ShowRows() override;
  // The playback line, the labels that change and which controls act, as the session stands.
  void ShowState() override;
  void ShowSetUp() override;  // propagation, seed and same noise as the engine has them
  void ShowReceiver(int test) override;
  void ShowBand(int test) override;  // a test's band controls as its settings stand
  void Focus(std::string_view control) override;
  void Say(const std::string& text);  // on the status line, once there is one
  // The file dialog for a question of the session; none when cancelled.
  present::ChosenFile ChooseFile(const present::FileQuestion& question);
  void PaintPicture(HWND picture, HDC dc);
  LRESULT DrawCells(NMLVCUSTOMDRAW& draw);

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
  std::vector<Placed> placed_;
  HWND pages_ = nullptr;
  std::array<HWND, present::kComparePages.size()> pageWindows_{};
  HWND making_ = nullptr;  // the window controls are made in now (null: the window itself)
  int tableRows_ = 0;      // the taller table's height at 96 dpi with every row
  SIZE least_{}, full_{};  // the client's least and full sizes in pixels
  bool showing_ = false;   // controls set in code: their notifications change nothing
  // Before the session, which announces through it: it goes after the session does.
  std::unique_ptr<StatusLine> status_;
  present::CompareSession session_;
  Signal<bool>::Connection runCompleted_;
};

}  // namespace pelqor::win
