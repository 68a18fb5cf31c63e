#include "win/compare_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <exception>
#include <limits>
#include <vector>

#include "present/compare_accessible.h"
#include "present/error_text.h"
#include "present/main_layout.h"
#include "present/receiver_controls.h"
#include "win/main_window.h"
#include "win/window_class.h"

namespace pelqor::win {

namespace {

using present::CompareSession;
namespace caption = present::caption;

constexpr wchar_t kCompareClass[] = L"PelqorCompare";
constexpr wchar_t kResponseClass[] = L"PelqorCwResponse";
constexpr UINT kFirstId = 2000;
constexpr UINT_PTR kPlaybackTimer = 1;
constexpr COLORREF kDiffers = RGB(255, 226, 140);  // as the Qt window marks a row
// The receiver's last column holds each test's CW response picture, its full size.
constexpr int kResponseLeft = 840;
constexpr int kClientWidth = kResponseLeft + kCwResponseWidth + 16;
constexpr int kReceiverRow = kCwResponseHeight + 4;  // a test's receiver row, its picture's height

std::wstring WindowText(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Whether a key pressed now is a shortcut's keys ("Ctrl+1", "Ctrl+Shift+A").
bool KeysPressed(std::string_view keys, WPARAM key) {
  const bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  if (alt || !control || !keys.starts_with("Ctrl+")) return false;
  keys.remove_prefix(5);
  const bool wantShift = keys.starts_with("Shift+");
  if (wantShift) keys.remove_prefix(6);
  return shift == wantShift && keys.size() == 1 && key == static_cast<WPARAM>(keys[0]);
}

const wchar_t* KindName(int kind) {
  static const wchar_t* const names[] = {L"Table",     L"Button",   L"Check", L"Label",  L"Edit",   L"Combo",
                                         L"EditCombo", L"Progress", L"Group", L"UpDown", L"Picture"};
  return names[kind];
}

// Where the file dialogs start before a file is chosen: the user's Documents folder, or the
// user's own folder where that cannot be had.
std::string DocumentsFolder() {
  for (const KNOWNFOLDERID& id : {FOLDERID_Documents, FOLDERID_Profile}) {
    wchar_t* path = nullptr;
    const bool found = SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path));
    const std::string folder = found ? Narrow(path) : std::string();
    CoTaskMemFree(path);
    if (!folder.empty()) return folder;
  }
  return {};
}

}  // namespace

CompareWindow::CompareWindow(HINSTANCE instance, HWND owner, Engine& engine, PlaybackControl* playback)
    : instance_(instance),
      owner_(owner),
      engine_(engine),
      session_(engine, playback, [this](const std::string& text) { Say(text); }) {
  RegisterWindowClass(instance_, kCompareClass, &WindowProcOf<CompareWindow>, FaceBackground(), true);
  RegisterWindowClass(instance_, kResponseClass, &CompareWindow::PictureProc, nullptr);

  // Owned by the main window, so that it stays above it and goes with it.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kCompareClass, Wide(caption::kTitle).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 100, 100, owner_, nullptr,
                            instance_, this);
  scale_.Take(window_);

  session_.ChooseImageFile = [this](const present::FileQuestion& question) { return ChooseFile(question); };
  session_.ChooseSetUpFile = session_.ChooseImageFile;
  session_.DocumentsFolder = DocumentsFolder();
  session_.Confirm = [this](const std::string& question) {
    return MessageBoxW(window_, Wide(question).c_str(), Wide(present::kApplicationTitle).c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
  };

  CreateControls();
  MakeAccessible();
  runCompleted_ = engine_.RunCompleted.Connect([this](bool) { Refresh(); });
  SetTimer(window_, kPlaybackTimer, 100, nullptr);
  for (int test = 0; test < 2; ++test) ShowReceiver(test);
  ShowSetUp();
  Refresh();
  ShowBlindState();
  session_.UpdatePlayback();
  ShowPlayback();
}

CompareWindow::~CompareWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void CompareWindow::Show() {
  ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(window_);
  HWND focus = GetFocus();
  if (focus == nullptr || !IsChild(window_, focus)) SetFocus(Of("PlayA"));
}

HWND CompareWindow::Make(std::string_view name, Kind kind, const wchar_t* text, int left, int top, int width,
                         int height, DWORD style) {
  const wchar_t* windowClass = WC_BUTTONW;
  DWORD extended = 0;
  style |= WS_CHILD | WS_VISIBLE;
  switch (kind) {
    case Kind::Table:
      windowClass = WC_LISTVIEWW;
      style |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER | LVS_SHOWSELALWAYS;
      extended = WS_EX_CLIENTEDGE;
      break;
    case Kind::Button:
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case Kind::Check:
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case Kind::Label:
      windowClass = WC_STATICW;
      style |= SS_NOPREFIX;
      break;
    case Kind::Edit:
      windowClass = WC_EDITW;
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      extended = WS_EX_CLIENTEDGE;
      break;
    case Kind::Combo:
      windowClass = WC_COMBOBOXW;
      style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
      break;
    case Kind::EditCombo:
      windowClass = WC_COMBOBOXW;
      style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
      break;
    case Kind::Progress:
      windowClass = PROGRESS_CLASSW;
      break;
    case Kind::Group:
      style |= BS_GROUPBOX;
      break;
    case Kind::UpDown:
      windowClass = UPDOWN_CLASSW;
      style |= UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_AUTOBUDDY | UDS_NOTHOUSANDS;
      break;
    case Kind::Picture:
      windowClass = kResponseClass;
      break;
  }
  const UINT id = kFirstId + static_cast<UINT>(controls_.size());
  HWND handle = CreateWindowExW(extended, windowClass, text, style, scale_.Scaled(left), scale_.Scaled(top),
                                scale_.Scaled(width), scale_.Scaled(height), window_,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance_, nullptr);
  SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(scale_.Font()), FALSE);
  if (kind == Kind::Combo || kind == Kind::EditCombo) KeepMadeHeight(handle, height);
  // A group's frame lies under the controls in it.
  if (kind == Kind::Group) SetWindowPos(handle, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (kind == Kind::Picture) SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (!name.empty()) {
    controls_[name] = {kind, handle};
    names_[handle] = name;
  }
  return handle;
}

void CompareWindow::CreateControls() {
  // Made in the order the tab key goes through them.
  const auto table = [this](std::string_view name, int left, int width, const std::vector<CompareRow>& rows,
                            int nameWidth) {
    HWND list = Make(name, Kind::Table, L"", left, 8, width, 100);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    const int valueWidth = (width - nameWidth - 8) / 2;
    const std::wstring headings[] = {L"", L"A", L"B"};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW column{};
      column.mask = LVCF_TEXT | LVCF_WIDTH;
      column.pszText = const_cast<wchar_t*>(headings[c].c_str());
      column.cx = scale_.Scaled(c == 0 ? nameWidth : valueWidth);
      ListView_InsertColumn(list, c, &column);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      const std::wstring rowName = Wide(rows[r].name);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.pszText = const_cast<wchar_t*>(rowName.c_str());
      ListView_InsertItem(list, &item);
    }
    // Tall enough for every row and the heading: none hides behind a scroll bar.
    RECT row{}, heading{}, client{}, outer{};
    ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
    GetWindowRect(ListView_GetHeader(list), &heading);
    GetClientRect(list, &client);
    GetWindowRect(list, &outer);
    const int pixels = static_cast<int>(rows.size()) * (row.bottom - row.top) + (heading.bottom - heading.top) +
                       (outer.bottom - outer.top - client.bottom) + 2;
    return MulDiv(pixels, 96, static_cast<int>(scale_.Dpi())) + 1;
  };
  const int settingsHeight = table("Settings", 8, 452, session_.SettingRows(), 150);
  const int figuresHeight = table("Figures", 468, 444, session_.FigureRows(), 170);
  const int tablesHeight = std::max(settingsHeight, figuresHeight);
  for (const char* name : {"Settings", "Figures"}) {
    RECT place{};
    GetWindowRect(Of(name), &place);
    SetWindowPos(Of(name), nullptr, 0, 0, place.right - place.left, scale_.Scaled(tablesHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Playback you can see.
  int y = 8 + tablesHeight + 8;
  Make("PlayA", Kind::Button, Wide(caption::kPlayA).c_str(), 8, y, 80, 26);
  Make("PlayB", Kind::Button, Wide(caption::kPlayB).c_str(), 92, y, 80, 26);
  Make("Stop", Kind::Button, Wide(caption::kStop).c_str(), 176, y, 80, 26);
  Make("MatchLoudness", Kind::Check, Wide(caption::kMatchLoudness).c_str(), 264, y, 124, 26);
  SendMessageW(Of("MatchLoudness"), BM_SETCHECK, session_.MatchLoudnessOn() ? BST_CHECKED : BST_UNCHECKED, 0);
  Make("Playing", Kind::Label, L"", 396, y + 6, 100, 18);
  Make("Progress", Kind::Progress, L"", 500, y + 4, 260, 18);
  Make("Time", Kind::Label, L"", 768, y + 6, 144, 18);
  y += 32;
  Make("NoSound", Kind::Label, Wide(present::kNoSoundText).c_str(), 8, y, 500, 18);
  y += 22;

  // Saving and same noise.
  Make("SaveA", Kind::Button, Wide(caption::kSaveA).c_str(), 8, y, 90, 26);
  Make("SaveB", Kind::Button, Wide(caption::kSaveB).c_str(), 102, y, 90, 26);
  Make("SameNoise", Kind::Check, Wide(caption::kSameNoise).c_str(), 200, y, 170, 26);
  Make("Saved", Kind::Label, L"", 376, y + 6, 536, 18, SS_PATHELLIPSIS);
  y += 32;

  // Set-up files: both tests' settings, propagation and seeds.
  Make("SaveSetUp", Kind::Button, Wide(caption::kSaveSetUp).c_str(), 8, y, 110, 26);
  Make("OpenSetUp", Kind::Button, Wide(caption::kOpenSetUp).c_str(), 122, y, 110, 26);
  Make("SetUpResult", Kind::Label, L"", 240, y, 672, 44);
  y += 50;

  // Propagation, and each test's receiver beside it: they apply from the test's next run.
  const int groupHeight = 38 + 2 * kReceiverRow + 4;
  Make("", Kind::Group, Wide(caption::kPropagation).c_str(), 8, y, 350, groupHeight);
  Make("", Kind::Group, Wide(caption::kReceiver).c_str(), 364, y, kClientWidth - 8 - 364, groupHeight);
  Make("", Kind::Label, Wide(caption::kStation).c_str(), 70, y + 18, 90, 16);
  Make("", Kind::Label, Wide(caption::kQrm).c_str(), 168, y + 18, 90, 16);
  Make("", Kind::Label, Wide(caption::kSeed).c_str(), 266, y + 18, 80, 16);
  const int receiverLeft[] = {420, 552, 616, 700, 770, kResponseLeft};
  for (int c = 0; c < 6; ++c)
    Make("", Kind::Label, Wide(caption::kReceiverHeadings[c]).c_str(), receiverLeft[c], y + 18, 68, 16);
  static constexpr std::string_view kFading[2] = {"FadingA", "FadingB"}, kQrmFading[2] = {"QrmFadingA", "QrmFadingB"};
  static constexpr std::string_view kFilter[2] = {"ReceiverFilterA", "ReceiverFilterB"},
                                    kCentre[2] = {"CwCentreA", "CwCentreB"}, kWidth[2] = {"CwWidthA", "CwWidthB"},
                                    kShape[2] = {"CwShapeA", "CwShapeB"}, kAgc[2] = {"AgcA", "AgcB"},
                                    kResponse[2] = {"CwResponseA", "CwResponseB"};
  for (int test = 0; test < 2; ++test) {
    const int row = y + 38 + 28 * test;
    Make("", Kind::Label, Wide(caption::kTest[test]).c_str(), 16, row + 4, 52, 16);
    for (const std::string_view name : {kFading[test], kQrmFading[test]}) {
      HWND choice = Make(name, Kind::Combo, L"", name == kFading[test] ? 70 : 168, row, 92, 200);
      for (const std::string& preset : CompareSession::PropagationChoices())
        SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(preset).c_str()));
    }
    if (test == 0) {
      Make("FadingSeed", Kind::Edit, L"", 266, row, 82, 22, ES_NUMBER);
      SendMessageW(Of("FadingSeed"), EM_SETLIMITTEXT, 10, 0);
    }
  }
  for (int test = 0; test < 2; ++test) {
    // The choices level with the middle of the test's picture.
    const int picture = y + 38 + kReceiverRow * test, row = picture + (kCwResponseHeight - 22) / 2;
    Make("", Kind::Label, Wide(caption::kTest[test]).c_str(), 372, row + 4, 46, 16);
    HWND filter = Make(kFilter[test], Kind::Combo, L"", 420, row, 128, 120);
    for (const char* choice : kReceiverFilterChoices)
      SendMessageW(filter, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
    SendMessageW(filter, CB_SETDROPPEDWIDTH, scale_.Scaled(170), 0);  // the list shows each choice whole
    Make(kCentre[test], Kind::Edit, L"", 552, row, 60, 22);
    HWND width = Make(kWidth[test], Kind::EditCombo, L"", 616, row, 80, 240);
    for (int hz : kCwWidthChoices)
      SendMessageW(width, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(CwWidthText(hz)).c_str()));
    HWND shape = Make(kShape[test], Kind::Combo, L"", 700, row, 66, 120);
    for (const char* choice : kCwShapeChoices)
      SendMessageW(shape, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
    HWND agc = Make(kAgc[test], Kind::Combo, L"", 770, row, 66, 120);
    for (const char* choice : kAgcChoices)
      SendMessageW(agc, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
    Make(kResponse[test], Kind::Picture, L"", kResponseLeft, picture, kCwResponseWidth, kCwResponseHeight);
  }
  y += groupHeight + 8;

  // The blind test.
  Make("", Kind::Group, Wide(caption::kBlindTest).c_str(), 8, y, kClientWidth - 16, 70);
  Make("Trials", Kind::Edit, L"", 16, y + 24, 50, 22, ES_NUMBER);
  HWND upDown = Make("", Kind::UpDown, L"", 0, 0, 0, 0);
  SendMessageW(upDown, UDM_SETRANGE32, kFewestTrials, kMostTrials);
  SendMessageW(upDown, UDM_SETPOS32, 0, kDefaultTrials);
  Make("", Kind::Label, Wide(caption::kTrials).c_str(), 70, y + 28, 40, 16);
  Make("Start", Kind::Button, Wide(caption::kStart).c_str(), 112, y + 22, 76, 26);
  Make("PlayX", Kind::Button, Wide(caption::kPlayX).c_str(), 192, y + 22, 76, 26);
  Make("XIsA", Kind::Button, Wide(caption::kXIsA).c_str(), 272, y + 22, 76, 26);
  Make("XIsB", Kind::Button, Wide(caption::kXIsB).c_str(), 352, y + 22, 76, 26);
  Make("Trial", Kind::Label, L"", 436, y + 28, 100, 16);
  Make("Result", Kind::Label, L"", 540, y + 16, 364, 46);
  y += 78;

  RECT frame{0, 0, scale_.Scaled(kClientWidth), scale_.Scaled(y)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
  // Beside the main window where the screen has room, else as far right as it has.
  RECT main{}, screen{};
  GetWindowRect(owner_, &main);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  const int left = std::max<int>(screen.left, std::min<int>(main.right + 8, screen.right - width));
  const int top = std::max<int>(screen.top, std::min<int>(main.top, screen.bottom - height));
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK CompareWindow::PictureProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<CompareWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    self->PaintPicture(window, dc);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// The CW filter's picture as present/receiver_controls.h lays it out at 96 dpi, scaled to the
// window's: the same lines and caption as the Qt window paints.
void CompareWindow::PaintPicture(HWND picture, HDC dc) {
  RECT area{};
  GetClientRect(picture, &area);
  const double scale = scale_.Dpi() / 96.0;
  const int test = names_.at(picture) == "CwResponseA" ? 0 : 1;
  const CwResponseScene scene = CwResponseSceneFor(session_.CwResponse(test), static_cast<int>(area.right / scale),
                                                   static_cast<int>(area.bottom / scale));
  const auto colour = [](SceneColour c) { return RGB(c.red, c.green, c.blue); };
  HBRUSH background = CreateSolidBrush(colour(kSceneBackground));
  FillRect(dc, &area, background);
  DeleteObject(background);
  for (const SceneLine& line : scene.lines) {
    std::vector<POINT> path;
    for (const ScenePoint& point : line.points)
      path.push_back(
          {static_cast<LONG>(std::lround(point.x * scale)), static_cast<LONG>(std::lround(point.y * scale))});
    if (path.size() < 2) continue;
    // GDI leaves out a line's last pixel: the frame closes on its first.
    HPEN pen = CreatePen(line.dotted ? PS_DOT : PS_SOLID, 1, colour(line.colour));
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, path.data(), static_cast<int>(path.size()));
    SelectObject(dc, old);
    DeleteObject(pen);
  }
  if (!scene.caption.empty()) {
    const std::wstring caption = Wide(scene.caption);
    HGDIOBJ old = SelectObject(dc, scale_.Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour(kSceneText));
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
  }
}

LRESULT CompareWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (l != 0) {
        // A handler's failure ends in the error box, as the main window's do, never out of here.
        try {
          Command(reinterpret_cast<HWND>(l), HIWORD(w));
        } catch (const std::exception& failure) {
          MessageBoxW(window_, Wide(present::ErrorBoxText(present::FailureMessage(failure))).c_str(),
                      Wide(present::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
        }
      } else if (LOWORD(w) == IDCANCEL) {  // Escape
        ShowWindow(window_, SW_HIDE);
      } else if (LOWORD(w) == IDOK) {  // Enter presses the button with the focus
        HWND focus = GetFocus();
        const auto found = names_.find(focus);
        if (found != names_.end() && controls_.at(found->second).kind == Kind::Button)
          SendMessageW(focus, BM_CLICK, 0, 0);
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(l);
      // A differing row of the settings in bold on yellow; its cells say "differs" in words too.
      if (header->code == NM_CUSTOMDRAW && header->hwndFrom == Of("Settings")) {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
          const size_t row = draw->nmcd.dwItemSpec;
          const auto& rows = session_.SettingRows();
          if (row < rows.size() && rows[row].differs) {
            draw->clrTextBk = kDiffers;
            draw->clrText = GetSysColor(COLOR_WINDOWTEXT);
            SelectObject(draw->nmcd.hdc, scale_.Bold());
            return CDRF_NEWFONT;
          }
        }
        return CDRF_DODEFAULT;
      }
      break;
    }
    case WM_VSCROLL:  // the trials' arrows
      return 0;
    case WM_CTLCOLORSTATIC:  // texts on the window's face
      SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_TIMER:
      if (w == kPlaybackTimer) {
        session_.UpdatePlayback();
        ShowPlayback();
      }
      return 0;
    case WM_ACTIVATE:
      // The control that had the keyboard gets it back when the window does.
      if (LOWORD(w) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) SetPropW(window_, L"PelqorFocus", focus);
      } else if (HWND focus = static_cast<HWND>(GetPropW(window_, L"PelqorFocus")); focus != nullptr) {
        SetFocus(focus);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      scale_.Follow(window_, HIWORD(w), *reinterpret_cast<const RECT*>(l));
      return 0;
    case WM_CLOSE:  // closing it only hides it; it keeps its state
      ShowWindow(window_, SW_HIDE);
      return 0;
    case WM_DESTROY:
      KillTimer(window_, kPlaybackTimer);
      RemovePropW(window_, L"PelqorFocus");
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

void CompareWindow::Command(HWND control, int code) {
  const auto found = names_.find(control);
  if (found == names_.end() || showing_) return;
  const std::string_view name = found->second;
  const int test = name.ends_with('B') ? 1 : 0;
  const auto selected = [control] { return static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0)); };
  if (code == BN_CLICKED) {
    if (name == "PlayA" || name == "PlayB") {
      session_.Play(name == "PlayA");
      ShowPlayback();
    } else if (name == "Stop") {
      session_.StopPressed();
      ShowPlayback();
    } else if (name == "MatchLoudness") {
      session_.SetMatchLoudness(Checked(name));
      ShowRows();
    } else if (name == "SaveA" || name == "SaveB") {
      session_.Save(name == "SaveA");
      SetText("Saved", session_.SavedText());
    } else if (name == "SameNoise") {
      session_.SetSameNoise(Checked(name));
    } else if (name == "SaveSetUp") {
      session_.SaveSetUp();
      SetText("SetUpResult", session_.SetUpText());
    } else if (name == "OpenSetUp") {
      if (session_.OpenSetUp()) ShowSetUp();
      SetText("SetUpResult", session_.SetUpText());
    } else if (name == "Start") {
      StartBlindTest();
    } else if (name == "PlayX") {
      session_.PlayX();
      ShowPlayback();
    } else if (name == "XIsA" || name == "XIsB") {
      AnswerX(name == "XIsA");
    }
    return;
  }
  if (code == CBN_SELCHANGE) {
    if (name.starts_with("Fading") || name.starts_with("QrmFading"))
      session_.SetFading(test, name.starts_with("Qrm"), selected());
    else if (name.starts_with("ReceiverFilter"))
      session_.SetCwFilter(test, selected() == 1);
    else if (name.starts_with("CwShape"))
      session_.SetCwShape(test, selected() == 1 ? CwFilterShape::Soft : CwFilterShape::Sharp);
    else if (name.starts_with("Agc"))
      session_.SetAgc(test, static_cast<AgcMode>(selected()));
    else if (name.starts_with("CwWidth") && selected() >= 0)
      session_.SetCwWidth(test, CwWidthText(kCwWidthChoices[static_cast<size_t>(selected())]));
    if (!name.starts_with("Fading") && !name.starts_with("QrmFading")) ShowReceiver(test);
    return;
  }
  if (code == EN_CHANGE && name == "FadingSeed") {
    const std::wstring typed = WindowText(control);
    // Digits only (the box takes no others); a seed beyond the box's range is not taken.
    if (!typed.empty() && typed.size() <= 10) {
      const uint64_t seed = std::stoull(typed);
      if (seed <= static_cast<uint64_t>(std::numeric_limits<int>::max())) session_.SetFadingSeed(seed);
    }
    return;
  }
  // A centre or width typed is taken when the box is left; what is no value goes back to the one
  // in force.
  if ((code == EN_KILLFOCUS && name.starts_with("CwCentre")) ||
      (code == CBN_KILLFOCUS && name.starts_with("CwWidth"))) {
    const std::string typed = Narrow(WindowText(control));
    if (name.starts_with("CwWidth")) {
      session_.SetCwWidth(test, typed);
    } else if (typed == caption::kCentreFollowsPitch) {
      session_.SetCwCentre(test, 0);
    } else if (!typed.empty() && typed.find_first_not_of("0123456789") == std::string::npos && typed.size() <= 5) {
      const int hz = std::stoi(typed);
      if (hz <= static_cast<int>(kCwHighestEdgeHz)) session_.SetCwCentre(test, hz);
    }
    ShowReceiver(test);
  }
}

void CompareWindow::Refresh() {
  session_.Refresh();
  ShowRows();
}

void CompareWindow::ShowRows() {
  const auto fill = [this](HWND list, const std::vector<CompareRow>& rows, bool marked) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (int t = 0; t < 2; ++t) {
        const std::string text =
            marked ? present::CompareCellName(rows[r].value[t], rows[r].differs) : rows[r].value[t];
        std::wstring wide = Wide(text);
        ListView_SetItemText(list, static_cast<int>(r), t + 1, wide.data());
      }
    InvalidateRect(list, nullptr, FALSE);
  };
  fill(Of("Settings"), session_.SettingRows(), true);
  fill(Of("Figures"), session_.FigureRows(), false);
  EnableWindow(Of("SaveA"), session_.CanSave(true));
  EnableWindow(Of("SaveB"), session_.CanSave(false));
  for (const char* picture : {"CwResponseA", "CwResponseB"}) InvalidateRect(Of(picture), nullptr, FALSE);
}

void CompareWindow::ShowPlayback() {
  const present::PlaybackLine& line = session_.Line();
  ShowWindow(Of("NoSound"), line.noSound ? SW_SHOWNA : SW_HIDE);
  SetText("Playing", line.playing);
  SetText("Time", line.time);
  HWND bar = Of("Progress");
  const LONG style = GetWindowLongW(bar, GWL_STYLE);
  const bool busy = line.progress == present::PlaybackLine::Progress::Busy;
  if (busy != ((style & PBS_MARQUEE) != 0)) {
    SetWindowLongW(bar, GWL_STYLE, busy ? style | PBS_MARQUEE : style & ~PBS_MARQUEE);
    SendMessageW(bar, PBM_SETMARQUEE, busy, 50);
    // The moving block stays drawn until the bar paints again, and a position that does not
    // change (nothing plays before X and after it) does not repaint it.
    InvalidateRect(bar, nullptr, TRUE);
  }
  if (!busy) {
    const bool part = line.progress == present::PlaybackLine::Progress::Part;
    SendMessageW(bar, PBM_SETRANGE32, 0, part ? 1000 : 1);
    SendMessageW(bar, PBM_SETPOS, part ? static_cast<WPARAM>(line.permille) : 0, 0);
  }
}

void CompareWindow::ShowBlindState() {
  const BlindControls controls = session_.Controls();
  HWND focus = GetFocus();
  const std::pair<const char*, bool> states[] = {{"Trials", controls.trials},
                                                 {"Start", controls.start},
                                                 {"PlayX", controls.playX},
                                                 {"XIsA", controls.answer},
                                                 {"XIsB", controls.answer}};
  // Those that come on first, so that the focus leaving a control that goes off finds one.
  for (bool on : {true, false})
    for (const auto& [name, enabled] : states)
      if (enabled == on) EnableWindow(Of(name), enabled);
  if (focus != nullptr && !IsWindowEnabled(focus)) {
    for (const auto& [name, enabled] : states)
      if (enabled) {
        SetFocus(Of(name));
        break;
      }
  }
  SetText("Trial", session_.TrialLine());
  SetText("Result", session_.ResultText());
}

void CompareWindow::ShowSetUp() {
  showing_ = true;
  for (int test = 0; test < 2; ++test) {
    SendMessageW(Of(test == 0 ? "FadingA" : "FadingB"), CB_SETCURSEL, session_.FadingIndex(test, false), 0);
    SendMessageW(Of(test == 0 ? "QrmFadingA" : "QrmFadingB"), CB_SETCURSEL, session_.FadingIndex(test, true), 0);
    ShowReceiver(test);
  }
  SetText("FadingSeed", std::to_string(std::min<uint64_t>(session_.FadingSeed(), std::numeric_limits<int>::max())));
  SendMessageW(Of("SameNoise"), BM_SETCHECK, session_.SameNoise() ? BST_CHECKED : BST_UNCHECKED, 0);
  showing_ = false;
}

void CompareWindow::ShowReceiver(int test) {
  const bool wasShowing = showing_;
  showing_ = true;
  const ReceiverChoice& choice = session_.Receiver(test);
  const auto name = [test](const char* a, const char* b) { return std::string_view(test == 0 ? a : b); };
  SendMessageW(Of(name("ReceiverFilterA", "ReceiverFilterB")), CB_SETCURSEL, choice.cwFilter ? 1 : 0, 0);
  SetText(name("CwCentreA", "CwCentreB"),
          choice.centreHz == 0 ? std::string(caption::kCentreFollowsPitch) : std::to_string(choice.centreHz));
  HWND width = Of(name("CwWidthA", "CwWidthB"));
  const auto listed = std::find(kCwWidthChoices.begin(), kCwWidthChoices.end(), choice.widthHz);
  SendMessageW(
      width, CB_SETCURSEL,
      listed == kCwWidthChoices.end() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(listed - kCwWidthChoices.begin()),
      0);
  if (listed == kCwWidthChoices.end()) SetWindowTextW(width, Wide(CwWidthText(choice.widthHz)).c_str());
  SendMessageW(Of(name("CwShapeA", "CwShapeB")), CB_SETCURSEL, choice.shape == CwFilterShape::Soft ? 1 : 0, 0);
  SendMessageW(Of(name("AgcA", "AgcB")), CB_SETCURSEL, static_cast<WPARAM>(choice.agc), 0);
  const ReceiverControlStates states = ReceiverControlsFor(choice);
  EnableWindow(Of(name("CwCentreA", "CwCentreB")), states.centre);
  EnableWindow(width, states.width);
  EnableWindow(Of(name("CwShapeA", "CwShapeB")), states.shape);
  EnableWindow(Of(name("AgcA", "AgcB")), states.agc);
  InvalidateRect(Of(name("CwResponseA", "CwResponseB")), nullptr, FALSE);
  showing_ = wasShowing;
}

void CompareWindow::StartBlindTest() {
  const int trials = static_cast<int>(SendMessageW(GetWindow(Of("Trials"), GW_HWNDNEXT), UDM_GETPOS32, 0, 0));
  session_.StartBlindTest(trials);
  ShowPlayback();
  ShowBlindState();
  session_.SayPending();
}

void CompareWindow::AnswerX(bool saysA) {
  HWND focus = GetFocus();
  const bool answering = focus == Of("XIsA") || focus == Of("XIsB") || focus == Of("PlayX");
  const bool done = session_.AnswerX(saysA);
  ShowPlayback();
  ShowBlindState();
  if (done && answering) SetFocus(Of("Start"));  // not lost with the answer buttons
  session_.SayPending();
}

present::ChosenFile CompareWindow::ChooseFile(const present::FileQuestion& question) {
  // "WAV sound (*.wav)\0*.wav\0\0"
  std::wstring filter = Wide(question.filterName) + L" (" + Wide(question.filter) + L")";
  filter.push_back(L'\0');
  filter += Wide(question.filter);
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  // The proposed name in the name box; the dialog starts in the question's folder, never in the
  // one it would take by itself (the working folder, which may be the program's own).
  std::wstring path = Wide(question.name);
  path.resize(32768, L'\0');
  const std::wstring heading = Wide(question.caption), folder = Wide(question.folder),
                     extension = Wide(question.extension);
  OPENFILENAMEW open{};
  open.lStructSize = sizeof(open);
  open.hwndOwner = window_;
  open.lpstrFilter = filter.c_str();
  open.lpstrFile = path.data();
  open.nMaxFile = static_cast<DWORD>(path.size());
  open.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  open.lpstrTitle = heading.c_str();
  open.lpstrDefExt = extension.c_str();
  open.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | (question.save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  if (!(question.save ? GetSaveFileNameW(&open) : GetOpenFileNameW(&open))) return {};
  path.resize(wcslen(path.c_str()));
  const std::string name = Narrow(path);  // the writer and the set-up reader take UTF-8 names
  return {name, name};
}

bool CompareWindow::TranslateKeys(MSG& message) {
  if (window_ == nullptr || (message.hwnd != window_ && !IsChild(window_, message.hwnd))) return false;
  if (message.message == WM_KEYDOWN)
    for (const present::Shortcut& shortcut : present::kCompareShortcuts)
      if (KeysPressed(shortcut.keys, message.wParam) && Shortcut(shortcut.command)) return true;
  return IsDialogMessageW(window_, &message) != 0;
}

bool CompareWindow::Shortcut(std::string_view command) {
  // As a click on the button, when it acts.
  HWND button = Of(command);
  if (!IsWindowEnabled(button)) return true;
  Command(button, BN_CLICKED);
  return true;
}

bool CompareWindow::Checked(std::string_view name) const {
  return SendMessageW(Of(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CompareWindow::SetText(std::string_view name, const std::string& text) {
  HWND control = Of(name);
  const std::wstring wide = Wide(text);
  if (WindowText(control) != wide) SetWindowTextW(control, wide.c_str());
}

std::string CompareWindow::Report() const {
  std::wstring report;
  wchar_t line[200];
  for (const auto& [name, control] : controls_) {
    RECT place{};
    GetWindowRect(control.handle, &place);
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&place), 2);
    std::swprintf(line, 200, L"%ls %ls %d %d %ld %ld %ld %ld\t", Wide(name).c_str(),
                  KindName(static_cast<int>(control.kind)), IsWindowVisible(control.handle) ? 1 : 0,
                  IsWindowEnabled(control.handle) ? 1 : 0, place.left, place.top, place.right - place.left,
                  place.bottom - place.top);
    report += line;
    std::wstring shown = WindowText(control.handle);
    if (control.kind == Kind::Check) shown = Checked(name) ? L"checked" : L"unchecked";
    if (status_ && control.handle == status_->Handle()) shown = status_->Said();
    if (control.kind == Kind::Combo) {
      const LRESULT at = SendMessageW(control.handle, CB_GETCURSEL, 0, 0);
      shown.clear();
      if (at >= 0) {
        shown.resize(static_cast<size_t>(SendMessageW(control.handle, CB_GETLBTEXTLEN, at, 0)) + 1);
        SendMessageW(control.handle, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(shown.size() - 1);
      }
    }
    if (control.kind == Kind::Progress)
      shown = (GetWindowLongW(control.handle, GWL_STYLE) & PBS_MARQUEE)
                  ? L"busy"
                  : std::to_wstring(SendMessageW(control.handle, PBM_GETPOS, 0, 0)) + L"/" +
                        std::to_wstring(SendMessageW(control.handle, PBM_GETRANGE, FALSE, 0));
    report += shown + L"\n";
  }
  for (const char* table : {"Settings", "Figures"}) {
    HWND list = Of(table);
    const int rows = ListView_GetItemCount(list);
    for (int r = 0; r < rows; ++r) {
      report += L"row " + Wide(table) + L" " + std::to_wstring(r);
      for (int c = 0; c < 3; ++c) {
        wchar_t cell[512] = L"";
        ListView_GetItemText(list, r, c, cell, 512);
        report += L"\t" + std::wstring(cell);
      }
      report += L"\n";
    }
  }
  HWND focus = GetFocus();
  std::wstring focused = L"-";
  for (const auto& [name, control] : controls_)
    if (focus != nullptr && (focus == control.handle || IsChild(control.handle, focus))) focused = Wide(name);
  report += L"focus " + focused + L"\n";
  report += std::wstring(L"visible ") + (IsWindowVisible(window_) ? L"1" : L"0") + L"\n";
  POINT origin{0, 0};  // where the controls' places are counted from, on the screen
  ClientToScreen(window_, &origin);
  report += L"origin " + std::to_wstring(origin.x) + L" " + std::to_wstring(origin.y) + L"\n";
  return Narrow(report);
}

}  // namespace pelqor::win
