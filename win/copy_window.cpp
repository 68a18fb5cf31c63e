/*
 * Builds the copy test window from a table of rows, feeds what the person types to the flow and
 * shows what the flow answers. The constructor makes the controls and files them by name and by
 * handle, and the other methods reach them through those two maps. A press or the Enter key
 * arrives in Handle, which calls the flow directly or through Start and Submit, then Refresh
 * copies the flow's texts, enabled states and current trial back to the controls. Positions are
 * kept in pixels at 96 dpi and scaled just before Windows gets them. Closing ends the test but
 * hides the window, so the same window can be shown again.
 */
#include "win/copy_window.h"

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <vector>

#include "core/utf16.h"
#include "present/copy_texts.h"
#include "present/error_text.h"
#include "present/main_layout.h"
#include "win/window_class.h"
#include "win/window_text.h"

namespace pelqor::win {

namespace {

constexpr wchar_t kCopyClass[] = L"PelqorCopy";
// The window's width, its margins, the fields' column and a line of text, in pixels at 96 dpi.
constexpr int kWidth = 606, kLeft = 10, kRight = kWidth - 10, kField = 266, kLine = 15;
// Control ids start well above the dialog ids IDOK (1) and IDCANCEL (2), which Handle takes to
// mean Enter and Escape.
constexpr UINT kFirstId = 3000;

// A number typed into a box, held within what the Qt window's spin boxes take; what is no
// number is `otherwise`.
double Typed(HWND box, const present::CopyNumberRange& range, double otherwise) {
  // strtod reads as far as the text makes a number, so "12x" counts as 12, while "abc" leaves end
  // at the start and gives the fallback. A number outside the range is moved to its nearer end.
  const std::string text = Narrow(WindowText(box));
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end == text.c_str()) return otherwise;
  return std::clamp(value, range.lowest, range.highest);
}

// A number as a box shows it.
std::wstring NumberText(double value) {
  // A stream writes a double with up to six significant digits and no trailing zeros, so 0.50
  // shows as "0.5" and 20.0 as "20".
  std::ostringstream text;
  text << value;
  return Wide(text.str());
}

// Where the results go unless another folder is typed: the user's own folder, as on Linux.
std::wstring DefaultFolder() {
  wchar_t home[MAX_PATH] = L"";
  // The length is 0 when the variable is missing, and the size needed, at least MAX_PATH, when the
  // buffer is too small. Both cases fall back to the current directory, ".".
  const DWORD length = GetEnvironmentVariableW(L"USERPROFILE", home, MAX_PATH);
  return (length > 0 && length < MAX_PATH ? std::wstring(home) : std::wstring(L".")) + L"\\" +
         Wide(present::caption::kFolderName);
}

}  // namespace

// The order of the steps matters: the scale must be known before Make places and fonts the
// controls, MakeAccessible looks them up in controls_, and Refresh reaches them through Of, which
// throws for a name that is not there. The 100 by 100 size is a placeholder until CreateControls
// knows how tall the rows came out.
CopyWindow::CopyWindow(HINSTANCE instance, HWND owner, const Engine& main, PlaybackControl* playback)
    : instance_(instance), owner_(owner), main_(main), flow_(playback) {
  RegisterWindowClass(instance_, kCopyClass, &WindowProcOf<CopyWindow>, FaceBackground(), true);
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kCopyClass, Wide(present::caption::kCopyTitle).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 100, 100, owner_, nullptr,
                            instance_, this);
  scale_.Take(window_);
  CreateControls();
  MakeAccessible();
  Refresh();
}

CopyWindow::~CopyWindow() {
  // DestroyWindow sends WM_DESTROY, where Handle clears window_. The test for null covers a window
  // already destroyed, for instance along with its owner.
  if (window_ != nullptr) DestroyWindow(window_);
}

void CopyWindow::Show() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_);
  HWND focus = GetFocus();
  // A focus already inside the window is left where it is. Otherwise it goes to the copy box while
  // that is enabled, and to Start when it is not, since a disabled control cannot take the
  // keyboard.
  if (focus == nullptr || !IsChild(window_, focus)) SetFocus(Of(IsWindowEnabled(Of("Copy")) ? "Copy" : "Start"));
}

// Takes its place and size in pixels at 96 dpi and scales them here. A control with an empty name,
// such as a caption, is left out of both maps, so Of cannot find it and Handle ignores its
// commands. The maps keep a view of the name, not a copy, so its characters must outlive the
// window.
HWND CopyWindow::Make(std::string_view name, const wchar_t* windowClass, const wchar_t* text, int left, int top,
                      int width, int height, DWORD style) {
  const bool edit = std::wstring_view(windowClass) == WC_EDITW;
  // Ids need not differ, as Handle goes by window handle. Unnamed controls do not grow controls_,
  // so a caption made before the first named control gets 3000 and so does that control.
  const UINT id = kFirstId + static_cast<UINT>(controls_.size());
  HWND handle = CreateWindowExW(edit ? WS_EX_CLIENTEDGE : 0, windowClass, text, style | WS_CHILD | WS_VISIBLE,
                                scale_.Scaled(left), scale_.Scaled(top), scale_.Scaled(width), scale_.Scaled(height),
                                window_, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance_, nullptr);
  SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.Font()), FALSE);
  if (std::wstring_view(windowClass) == WC_COMBOBOXW) KeepMadeHeight(handle, height);
  if (!name.empty()) {
    controls_[name] = handle;
    names_[handle] = name;
  }
  return handle;
}

void CopyWindow::CreateControls() {
  // Arranged as present::kCopyWindowRows says, as the Qt window is; made in the order the tab key
  // goes through them, each caption before its box. Sizes in pixels at 96 dpi.
  const DWORD edit = WS_TABSTOP | ES_AUTOHSCROLL, button = WS_TABSTOP | BS_PUSHBUTTON;
  // The top of the row being made. Each kind of row adds its own height and gap, and the final
  // value becomes the height of the client area.
  int y = 10;
  namespace caption = present::caption;
  const present::CopyForm initial;
  const auto lines = [this](const char* text) { return LinesOf(Wide(text)); };
  for (const present::CopyRow& row : present::kCopyWindowRows) {
    using Kind = present::CopyRowKind;
    const std::wstring text = Wide(row.caption);
    switch (row.kind) {
      case Kind::kChoice: {
        // The caption starts 3 pixels lower than its box, so that its text lines up with the text
        // inside the box's border.
        Make("", WC_STATICW, text.c_str(), kLeft, y + 3, 250, 18, SS_NOPREFIX);
        HWND material =
            Make(row.control, WC_COMBOBOXW, L"", kField, y, 200, 200, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
        // The items go in unsorted, in the order of kCopyMaterials, because Start hands the
        // selected index to the flow as the material. The first can be selected only once it has
        // been added.
        for (const auto& [name, kind] : present::kCopyMaterials)
          SendMessageW(material, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
        SendMessageW(material, CB_SETCURSEL, 0, 0);
        y += 26;
        break;
      }
      case Kind::kNumber: {
        // The control's name picks both the range and the starting value, and a name that is
        // neither Trials nor Target is treated as the stop width. A further number row needs its
        // own case in both choices.
        const present::CopyNumberRange* range = row.control == "Trials"   ? &present::kTrialsRange
                                                : row.control == "Target" ? &present::kTargetRange
                                                                          : &present::kStopWidthRange;
        const double value = row.control == "Trials"   ? initial.trialsPerSetup
                             : row.control == "Target" ? initial.target
                                                       : initial.stopWidthDb;
        Make("", WC_STATICW, text.c_str(), kLeft, y + 3, 250, 18, SS_NOPREFIX);
        HWND box = Make(row.control, WC_EDITW, NumberText(value).c_str(), kField, y, 60, 22, edit);
        // Arrows as a spin box has them, the Up and Down keys in the box too. An up-down counts in
        // whole numbers and these steps are 0.05 and 0.5, so the window steps the box's number
        // itself (UDN_DELTAPOS) and the arrows keep their own position.
        HWND arrows = Make("", UPDOWN_CLASSW, L"", 0, 0, 0, 0, UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_AUTOBUDDY);
        // The position rests at 0 because Handle refuses the change, so a range from -1 to 1
        // leaves room for a step either way.
        SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(-1), 1);
        arrows_[arrows] = {box, range};
        // A plain edit has no suffix or special text: the unit and what 0 means follow the box.
        if (*row.after)
          Make("", WC_STATICW, Wide(std::string(row.after) + " (0: " + caption::kNever + ")").c_str(), kField + 66,
               y + 3, 200, 18, SS_NOPREFIX);
        y += 26;
        break;
      }
      case Kind::kCheck:
        Make(row.control, WC_BUTTONW, text.c_str(), kField, y, 200, 22, WS_TABSTOP | BS_AUTOCHECKBOX);
        y += 26;
        break;
      case Kind::kText:
        // A plain edit has no placeholder: what an empty seed means goes into its caption.
        Make("", WC_STATICW, Wide(std::string(row.caption) + " (empty: " + caption::kDrawn + ")").c_str(), kLeft, y + 3,
             250, 18, SS_NOPREFIX);
        Make(row.control, WC_EDITW, L"", kField, y, 200, 22, edit);
        y += 26;
        break;
      case Kind::kFolder:
        Make("", WC_STATICW, text.c_str(), kLeft, y + 5, 96, 18, SS_NOPREFIX);
        // The box takes what the caption and the button leave: from 110, it is 596 - 96 - 10 - 100
        // = 390 wide and ends at 500, 6 pixels short of Browse at 506.
        Make(row.control, WC_EDITW, DefaultFolder().c_str(), kLeft + 100, y + 2, kRight - 96 - kLeft - 100, 22, edit);
        Make("Browse", WC_BUTTONW, Wide(caption::kBrowse).c_str(), kRight - 90, y, 90, 26, button);
        y += 32;
        break;
      case Kind::kNote: {
        // The height follows the wrapped text: a note of two lines is 2 * 15 + 2 = 32 high, and
        // the next row starts 4 below it.
        const int height = lines(row.caption) * kLine + 2;
        Make("", WC_STATICW, text.c_str(), kLeft, y, kRight - kLeft, height, SS_NOPREFIX | SS_LEFT);
        y += height + 4;
        break;
      }
      case Kind::kButton:
        Make(row.control, WC_BUTTONW, Wide(caption::kCopyStart).c_str(), kLeft, y, 90, 26, button);
        y += 32;
        break;
      case Kind::kLine: {
        const int height = row.lines * kLine + 2;
        if (row.control == "CopyStatus") {
          // What was said last, in view; the status line below reads it out.
          statusText_ = Make("", WC_STATICW, L"", kLeft, y, kRight - kLeft, height, SS_NOPREFIX | SS_LEFT);
          // The bottom edge is the fixed one: PlaceStatus moves the top up or down from here when
          // the text changes length.
          statusBottom_ = y + height;
        } else {
          Make(row.control, WC_STATICW, L"", kLeft, y, kRight - kLeft, height, SS_NOPREFIX | SS_LEFT);
        }
        y += height + 4;
        break;
      }
      case Kind::kCopy:
        // The four controls fill the row with gaps of 6: Play again from 10 to 100, the copy box
        // from 106 to 406, Submit from 412 to 502 and Stop from 506 to 596.
        Make("PlayAgain", WC_BUTTONW, Wide(caption::kPlayAgain).c_str(), kLeft, y, 90, 26, button);
        Make("Copy", WC_EDITW, L"", kLeft + 96, y + 2, 300, 22, edit);
        Make("Submit", WC_BUTTONW, Wide(caption::kEnter).c_str(), kRight - 184, y, 90, 26, button);
        Make("Stop", WC_BUTTONW, Wide(caption::kCopyStop).c_str(), kRight - 90, y, 90, 26, button);
        y += 34;
        break;
      case Kind::kPlot:
        plotTop_ = y;
        Make(row.control, WC_STATICW, L"", kLeft, y, kRight - kLeft, present::kCopyPlotHeight, SS_OWNERDRAW);
        y += present::kCopyPlotHeight + 6;
        break;
    }
  }
  // The control table must hold an entry for CopyStatus, as what FindControl returns is used
  // without a test. The handle is then filed by hand, since this control is not made by Make.
  status_ = std::make_unique<StatusLine>(window_,
                                         Wide(present::FindControl(present::kCopyWindowControls, "CopyStatus")->name));
  controls_["CopyStatus"] = status_->Handle();
  names_[status_->Handle()] = "CopyStatus";
  ShowFolderEnd();

  // The rows give the client area. AdjustWindowRectEx adds the caption and borders, which makes
  // left and top negative, so the size is taken as a difference.
  RECT frame{0, 0, scale_.Scaled(kWidth), scale_.Scaled(y)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
  RECT main{};
  GetWindowRect(owner_, &main);
  // Beside the main window, and inside the work area of its screen.
  MONITORINFO screen{};
  screen.cbSize = sizeof screen;
  GetMonitorInfoW(MonitorFromWindow(owner_, MONITOR_DEFAULTTONEAREST), &screen);
  const RECT& work = screen.rcWork;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // The right edge is held in first and the left edge last, so a window wider than the work area
  // keeps its left side in view. With a work area from 0 to 1920, a width of 620 and the main
  // window at 1500, min(1540, 1300) puts it at 1300.
  const int left = std::max<int>(work.left, std::min<int>(main.left + 40, work.right - width));
  const int top = std::max<int>(work.top, std::min<int>(main.top + 40, work.bottom - height));
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int CopyWindow::LinesOf(const std::wstring& text) const {
  // The lines a text takes across the window in the window's font.
  HDC dc = GetDC(window_);
  const HGDIOBJ old = SelectObject(dc, scale_.Font());
  RECT room{0, 0, scale_.Scaled(kRight - kLeft), 0};
  // DT_CALCRECT draws nothing: it wraps the text at the width of room and moves room.bottom to
  // where the text would end. The font must be selected first, as both the wrapping and the line
  // height depend on it.
  DrawTextW(dc, text.c_str(), -1, &room, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window_, dc);
  const int height = std::max<int>(1, metrics.tmHeight);
  // Rounds up, so 33 pixels of text at 16 a line give (33 + 15) / 16 = 3 lines. An empty text
  // still counts as one line.
  return std::max(1, static_cast<int>((room.bottom - room.top + height - 1) / height));
}

void CopyWindow::PlaceStatus() {
  // The status keeps room for its row's lines; one that needs more takes them from the plot, down
  // to the plot's least height, as the Qt window's layout gives them.
  const present::CopyRow& row = *std::find_if(std::begin(present::kCopyWindowRows), std::end(present::kCopyWindowRows),
                                              [](const present::CopyRow& r) { return r.control == "CopyStatus"; });
  // The lines that fit once the plot has its least height and the gaps are taken off. With the
  // bottom at 500, the plot's top at 300 and a least height of 100, 88 / 15 gives 5 lines, which
  // leaves the plot 500 - 77 - 4 - 300 = 119 high.
  const int most = (statusBottom_ - 4 - 6 - plotTop_ - present::kCopyPlotLeastHeight - 2) / kLine;
  // The upper bound is raised to the row's own lines because clamp needs its bounds in order, even
  // where the plot leaves less room than that.
  const int lines = std::clamp(LinesOf(WindowText(statusText_)), row.lines, std::max(row.lines, most));
  const int top = statusBottom_ - (lines * kLine + 2);
  SetWindowPos(statusText_, nullptr, scale_.Scaled(kLeft), scale_.Scaled(top), scale_.Scaled(kRight - kLeft),
               scale_.Scaled(statusBottom_ - top), SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(Of("Plot"), nullptr, scale_.Scaled(kLeft), scale_.Scaled(plotTop_), scale_.Scaled(kRight - kLeft),
               scale_.Scaled(top - 4 - plotTop_), SWP_NOZORDER | SWP_NOACTIVATE);
}

void CopyWindow::ShowFolderEnd() {
  // The end of the path is what tells one folder from another: it stays in view.
  HWND folder = Of("Folder");
  const auto length = static_cast<WPARAM>(GetWindowTextLengthW(folder));
  // Equal start and end set the caret after the last character without selecting anything.
  // EM_SCROLLCARET scrolls to the caret, so it has to come second.
  SendMessageW(folder, EM_SETSEL, length, static_cast<LPARAM>(length));
  SendMessageW(folder, EM_SCROLLCARET, 0, 0);
}

// COM must already be initialised on this thread. If the dialog cannot be made or is cancelled,
// the folder box keeps its text.
void CopyWindow::Browse() {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) return;
  DWORD options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(present::caption::kFolder).c_str());
  // It starts in the folder shown, or the nearest one that is there.
  std::wstring start = WindowText(Of("Folder"));
  // Cuts off the last part of the path until what is left exists. When no slash remains the text
  // becomes empty, which ends the loop and lets the dialog choose where to open.
  while (!start.empty() && GetFileAttributesW(start.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const size_t slash = start.find_last_of(L"\\/");
    start = slash == std::wstring::npos ? std::wstring() : start.substr(0, slash);
  }
  IShellItem* folder = nullptr;
  if (!start.empty() && SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(&folder)))) {
    dialog->SetFolder(folder);
    folder->Release();
  }
  IShellItem* chosen = nullptr;
  if (SUCCEEDED(dialog->Show(window_)) && SUCCEEDED(dialog->GetResult(&chosen))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      SetWindowTextW(Of("Folder"), path);
      // GetDisplayName allocates the path and leaves it to the caller to free with CoTaskMemFree.
      CoTaskMemFree(path);
      ShowFolderEnd();
    }
    chosen->Release();
  }
  dialog->Release();
}

// Gives the named controls the role and texts that screen readers ask for, from the table in
// present. Table entries with no control of that name are skipped.
void CopyWindow::MakeAccessible() {
  for (const present::AccessibleControl& told : present::kCopyWindowControls) {
    const auto found = controls_.find(told.control);
    // The status line binds itself.
    if (found == controls_.end() || told.role == present::AccessibleRole::StatusLine) continue;
    HWND control = found->second;
    AccessibleTexts texts;
    texts.role = RoleOf(told.role);
    const std::string name(told.name);
    // The texts are functions that may be called long after this loop, so they own copies of the
    // strings. A label and a combo box capture the handle instead and read the window anew, so the
    // answer follows what is shown now.
    texts.name = [told = Wide(name)] { return told; };
    if (!told.description.empty()) texts.description = [told = Wide(told.description)] { return told; };
    if (told.role == present::AccessibleRole::Label)
      texts.name = [control, name] { return Wide(present::LabelText(name, Narrow(WindowText(control)))); };
    if (told.role == present::AccessibleRole::ComboBox) texts.value = [control] { return WindowText(control); };
    // The qualified name is needed: inside the class, MakeAccessible alone would find this method.
    win::MakeAccessible(control, std::move(texts));
  }
}

LRESULT CopyWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(l);
      // With no default button, Enter arrives as IDOK without a control handle, so the control
      // with the focus stands in as the sender.
      if (l == 0 && LOWORD(w) == IDOK) from = GetFocus();  // Enter: the copy, or the button with the focus
      if (l == 0 && LOWORD(w) == IDCANCEL) {
        SendMessageW(window_, WM_CLOSE, 0, 0);
        return 0;
      }
      const auto found = names_.find(from);
      if (found == names_.end()) return 0;
      const std::string_view name = found->second;
      // BN_CLICKED is 0, while edits and combo boxes send other codes as they change. That keeps
      // typing in the copy box, which has a name in the map, from submitting it.
      const bool pressed = l == 0 || HIWORD(w) == BN_CLICKED;
      if (!pressed) return 0;
      try {
        if (name == "Start") Start();
        if (name == "Browse") Browse();
        if (name == "PlayAgain") flow_.PlayAgain();
        if (name == "Copy" || name == "Submit") Submit();
        if (name == "Stop") flow_.Stop();
        Refresh();
      } catch (const std::exception& failure) {
        MessageBoxW(window_, Wide(present::ErrorBoxText(present::FailureMessage(failure))).c_str(),
                    Wide(present::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
      }
      return 0;
    }
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMHDR*>(l);
      const auto found = arrows_.find(notice->hwndFrom);
      if (notice->code != UDN_DELTAPOS || found == arrows_.end()) break;
      const auto* delta = reinterpret_cast<const NMUPDOWN*>(l);
      const Arrows& arrows = found->second;
      // NaN marks a box that holds no number, so SteppedCopyNumber can tell it from a typed value.
      const double typed = Typed(arrows.box, *arrows.range, std::nan(""));
      SetWindowTextW(arrows.box, NumberText(present::SteppedCopyNumber(*arrows.range, typed, delta->iDelta)).c_str());
      return TRUE;  // the arrows keep their own position: the box holds the number
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
      if (item->hwndItem != Of("Plot")) break;
      PaintPlot(item->hDC, item->rcItem);
      return TRUE;
    }
    // Edits ask here too while they are disabled, so they take the grey of the window's face. The
    // brush belongs to the system and is not deleted.
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_DPICHANGED:
      scale_.Follow(window_, HIWORD(w), *reinterpret_cast<const RECT*>(l));
      return 0;
    // The message is not passed on, because DefWindowProcW would answer it by destroying the
    // window. Refresh comes after Closed so that the controls show the ended test when the window
    // opens again.
    case WM_CLOSE:  // the test ends with the window, which keeps its settings
      flow_.Closed();
      Refresh();
      ShowWindow(window_, SW_HIDE);
      return 0;
    case WM_DESTROY:
      // Stops the destructor from destroying the window again and makes TranslateKeys decline
      // messages.
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

// As the Qt window draws it: each trial a point (A's round, B's square), each set-up's fitted
// curve and its threshold, the score from 0 to 1 against the SNR.
void CopyWindow::PaintPlot(HDC dc, const RECT& place) const {
  FillRect(dc, &place, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const present::CopyPlotLook& look = present::kCopyPlotLook;
  const RECT area{place.left + scale_.Scaled(look.left), place.top + scale_.Scaled(look.top),
                  place.right - scale_.Scaled(look.right), place.bottom - scale_.Scaled(look.bottom)};
  const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // With the hollow brush the points are outlines and do not cover the curves or points already
  // drawn.
  const HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  const HGDIOBJ oldFont = SelectObject(dc, scale_.Font());
  // GDI leaves out the right and bottom edges, so 1 is added to put the frame on the area's own
  // edges.
  Rectangle(dc, area.left, area.top, area.right + 1, area.bottom + 1);
  // With nothing to plot, just the empty frame is drawn.
  if (const copytest::CopySession* session = flow_.Plotted()) {
    const present::CopyPlot plot = present::MakeCopyPlot(session->Trials(), session->Procedure(), flow_.PlotCurves());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT axis{area.left, area.bottom + scale_.Scaled(2), area.right, area.bottom + scale_.Scaled(20)};
    DrawTextW(dc, Wide(present::CopyPlotAxisText(plot)).c_str(), -1, &axis, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    RECT one{place.left, area.top, area.left - scale_.Scaled(2), area.top + scale_.Scaled(16)};
    DrawTextW(dc, L"1", -1, &one, DT_RIGHT | DT_SINGLELINE);
    RECT zero{place.left, area.bottom - scale_.Scaled(16), area.left - scale_.Scaled(2), area.bottom};
    DrawTextW(dc, L"0", -1, &zero, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    const double across = area.right - area.left, up = area.bottom - area.top;
    // Turns an SNR and a score into a pixel. Pixel rows count downwards, so the score is taken
    // from the bottom: in an area 200 high, 0.25 lies 50 pixels above the lower edge.
    const auto at = [&](double snr, double score) {
      return POINT{area.left + std::lround(across * present::CopyPlotAcross(plot, snr)),
                   area.bottom - std::lround(up * score)};
    };
    const int r = scale_.Scaled(look.pointRadius);
    for (int s = 0; s < 2; ++s) {
      const present::CopyPlotLook::Colour& colour = look.colours[s];
      // Scaling 96 and dividing by 96 gives the factor as a fraction. If Scaled(96) is 144, a
      // width of 1.5 becomes 2.25 and is cut to 2; a line is at least 1 pixel wide.
      const int width = std::max(1, static_cast<int>(look.lineWidth * scale_.Scaled(96) / 96));
      const HPEN pen = CreatePen(PS_SOLID, width, RGB(colour.red, colour.green, colour.blue));
      SelectObject(dc, pen);
      const std::vector<present::CopyPlot::Point>& curve = s == 0 ? plot.curveA : plot.curveB;
      if (!curve.empty()) {
        std::vector<POINT> line;
        for (const present::CopyPlot::Point& p : curve) line.push_back(at(p.snrDb, p.score));
        Polyline(dc, line.data(), static_cast<int>(line.size()));
        // The threshold is drawn as an upright line from score 0 to score 1, and is left out along
        // with the curve when there is no fit.
        const double threshold = s == 0 ? plot.thresholdA : plot.thresholdB;
        const POINT low = at(threshold, 0), high = at(threshold, 1);
        MoveToEx(dc, low.x, low.y, nullptr);
        LineTo(dc, high.x, high.y);
      }
      for (const present::CopyPlot::Point& p : s == 0 ? plot.a : plot.b) {
        const POINT c = at(p.snrDb, p.score);
        if (s == 0) {
          // The extra 1 keeps the point centred: with r = 3 it covers 7 pixels, from c.x - 3 to
          // c.x + 3.
          Ellipse(dc, c.x - r, c.y - r, c.x + r + 1, c.y + r + 1);
        } else {
          Rectangle(dc, c.x - r, c.y - r, c.x + r + 1, c.y + r + 1);
        }
      }
      // A pen must not be deleted while it is selected, so a stock pen takes its place first.
      SelectObject(dc, GetStockObject(BLACK_PEN));
      DeleteObject(pen);
    }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// Reads the whole form afresh. Number boxes without a number fall back to the defaults of a new
// CopyForm, and a list with no selection (-1) counts as the first material.
void CopyWindow::Start() {
  present::CopyForm form;
  form.material = std::max(0, static_cast<int>(SendMessageW(Of("Material"), CB_GETCURSEL, 0, 0)));
  const present::CopyForm initial;
  // The value is already within the range when the cast drops its fraction, so 12.7 trials become
  // 12.
  form.trialsPerSetup = static_cast<int>(Typed(Of("Trials"), present::kTrialsRange, initial.trialsPerSetup));
  form.target = Typed(Of("Target"), present::kTargetRange, initial.target);
  form.stopWidthDb = Typed(Of("StopWidth"), present::kStopWidthRange, initial.stopWidthDb);
  form.replays = SendMessageW(Of("Replays"), BM_GETCHECK, 0, 0) == BST_CHECKED;
  form.seed = Narrow(WindowText(Of("Seed")));
  form.folder = Narrow(WindowText(Of("Folder")));
  // Once the flow has started, the seed box shows the flow's seed text, including when the box was
  // left empty.
  if (flow_.Start(main_, form)) SetWindowTextW(Of("Seed"), Wide(flow_.SeedText()).c_str());
}

void CopyWindow::Submit() {
  // Enter gets here by where the focus is, not by whether Submit is enabled, so without a waiting
  // trial nothing is submitted.
  if (flow_.Waiting() == nullptr) return;
  flow_.Submit(Narrow(WindowText(Of("Copy"))));
}

// Brings the controls in line with the flow and may be called at any time. Texts are written only
// where they differ, which spares needless repainting.
void CopyWindow::Refresh() {
  for (const auto& [name, text] : {std::pair{"Trial", &flow_.TrialText()}, std::pair{"Result", &flow_.ResultText()}})
    if (Narrow(WindowText(Of(name))) != *text) SetWindowTextW(Of(name), Wide(*text).c_str());
  const present::CopyControlsEnabled on = flow_.Controls();
  for (const char* name : {"Material", "Trials", "Target", "StopWidth", "Replays", "Seed", "Folder", "Browse"})
    EnableWindow(Of(name), on.settings);
  // Those that come on first, so that the focus leaving one that goes off finds one.
  EnableWindow(Of("Start"), on.start);
  EnableWindow(Of("PlayAgain"), on.playAgain);
  EnableWindow(Of("Copy"), on.copy);
  EnableWindow(Of("Submit"), on.copy);
  EnableWindow(Of("Stop"), on.stop);
  // A new trial takes its copy in an empty box; an ended test gives the keyboard back to Start.
  const int waiting = flow_.Waiting() ? flow_.Waiting()->number : 0;
  if (waiting != 0 && waiting != shownTrial_) {
    SetWindowTextW(Of("Copy"), L"");
    SetFocus(Of("Copy"));
  } else if (waiting == 0 && shownTrial_ != 0) {
    SetFocus(Of("Start"));
  }
  shownTrial_ = waiting;
  InvalidateRect(Of("Plot"), nullptr, FALSE);  // drawn once a test has ended, from the flow's session
  for (const std::string& said : flow_.TakeSaid()) status_->Say(Wide(said));
  if (Narrow(WindowText(statusText_)) != flow_.StatusText()) {
    SetWindowTextW(statusText_, Wide(flow_.StatusText()).c_str());
    // PlaceStatus measures the text in the control itself, so the new text has to be set first.
    PlaceStatus();
  }
}

// IsDialogMessageW also dispatches the message it takes, so after true the caller must not
// translate or dispatch it again.
bool CopyWindow::TranslateKeys(MSG& message) {
  if (window_ == nullptr || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  return IsDialogMessageW(window_, &message) != 0;
}

}  // namespace pelqor::win
