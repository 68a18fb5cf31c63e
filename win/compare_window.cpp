#include "win/compare_window.h"

#include <commctrl.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cwchar>
#include <exception>
#include <limits>
#include <optional>
#include <vector>

#include "core/utf16.h"
#include "present/band_controls.h"
#include "present/compare_accessible.h"
#include "present/error_text.h"
#include "present/main_layout.h"
#include "present/receiver_controls.h"
#include "win/window_class.h"
#include "win/window_text.h"

namespace pelqor::win {

namespace {

using present::CompareSession;
namespace caption = present::caption;

constexpr wchar_t kCompareClass[] = L"PelqorCompare";
constexpr wchar_t kResponseClass[] = L"PelqorCwResponse";
constexpr wchar_t kPageClass[] = L"PelqorComparePage";
constexpr UINT kFirstId = 2000;
constexpr UINT_PTR kPlaybackTimer = 1;
constexpr COLORREF kDiffers = RGB(255, 226, 140);  // as the Qt window marks a row
constexpr COLORREF kGrid = RGB(208, 208, 208);     // the lines between cells
constexpr int kLeastTable = 90;                    // the tables' least height at 96 dpi: the heading and four rows

// Whether a key pressed now is a shortcut's keys ("Ctrl+1", "Ctrl+Shift+A").
bool KeysPressed(std::string_view keys, WPARAM key) {
  const bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  // Alt rules a shortcut out, because Windows reports AltGr as Ctrl and Alt together, and typing a
  // character with AltGr must not set off a command.
  if (alt || !control || !keys.starts_with("Ctrl+")) return false;
  keys.remove_prefix(5);
  const bool wantShift = keys.starts_with("Shift+");
  if (wantShift) keys.remove_prefix(6);
  // The virtual key codes of digits and capital letters equal their ASCII codes, so "Ctrl+1" comes
  // down to comparing with '1'. Shift has to match both ways: "Ctrl+A" does not answer to
  // Ctrl+Shift+A. A longer key name such as "F5" leaves two characters and does not match.
  return shift == wantShift && keys.size() == 1 && key == static_cast<WPARAM>(keys[0]);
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
  RegisterWindowClass(instance_, kPageClass, &CompareWindow::PageProc, FaceBackground());

  // Owned by the main window, so that it stays above it and goes with it.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kCompareClass, Wide(caption::kTitle).c_str(),
                            WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 100, 100, owner_, nullptr, instance_, this);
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
  ShowSetUp();
  Refresh();
  session_.UpdatePlayback();
  ShowState();
}

// Windows destroys an owned window along with its owner. In that case WM_DESTROY has already set
// window_ to null and nothing is left to destroy here.
CompareWindow::~CompareWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
}

// Coming to the front activates the window, and WM_ACTIVATE then gives the keyboard back to the
// control that last had it. Only when no control inside has the focus after that, as at the first
// showing, does Play A get it.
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
    case Kind::Tabs:
      windowClass = WC_TABCONTROLW;
      style |= WS_TABSTOP | WS_CLIPSIBLINGS;
      break;
  }
  const UINT id = kFirstId + static_cast<UINT>(controls_.size());
  HWND handle = CreateWindowExW(extended, windowClass, text, style, scale_.Scaled(left), scale_.Scaled(top),
                                scale_.Scaled(width), scale_.Scaled(height), making_ != nullptr ? making_ : window_,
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
  using present::CompareKind;
  // The row of pages lies under everything it holds; the keyboard reaches it last.
  pages_ = Make("Pages", Kind::Tabs, L"", 0, 0, 100, 100);
  for (int page = 0; page < static_cast<int>(present::kComparePages.size()); ++page) {
    std::wstring text = Wide(std::string(present::PageCaption(present::kComparePages[static_cast<size_t>(page)])));
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    TabCtrl_InsertItem(pages_, page, &item);
  }
  placed_.push_back({pages_, nullptr, nullptr});
  // Each page a window of its own over the row of pages, its controls in it: hidden with it, and
  // the face painted anew under them when it shows (under its group frames too, which paint no
  // face of their own: so it does not clip its children).
  for (size_t page = 0; page < present::kComparePages.size(); ++page) {
    pageWindows_[page] = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD, 0, 0, 10, 10, window_, nullptr,
                                         instance_, nullptr);
    SetWindowLongPtrW(pageWindows_[page], GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  const auto pageWindow = [this](std::string_view boxName) -> HWND {
    for (const present::CompareBox& box : present::CompareBoxes())
      if (box.name == boxName && box.page != present::ComparePage::Strip)
        return pageWindows_[static_cast<size_t>(box.page)];
    return nullptr;
  };
  for (const present::CompareBox& box : present::CompareBoxes())
    if (!box.caption.empty()) {
      making_ = pageWindow(box.name);
      placed_.push_back({Make("", Kind::Group, Wide(std::string(box.caption)).c_str(), 0, 0, 10, 10), nullptr, &box});
    }
  // Made in the order the tab key goes through them.
  for (const present::CompareCell& cell : present::CompareCells()) {
    const std::wstring text = Wide(std::string(cell.caption));
    making_ = pageWindow(cell.box);
    Placed made{nullptr, &cell, nullptr};
    switch (cell.kind) {
      case CompareKind::Table: {
        const std::vector<CompareRow>& rows = cell.name == "Settings" ? session_.SettingRows() : session_.FigureRows();
        HWND list = made.handle = Make(cell.name, Kind::Table, L"", 0, 0, cell.width, 100);
        // The lines between the cells are drawn with them (DrawCells).
        ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
        const int nameWidth = cell.name == "Settings" ? 150 : 196;
        const int valueWidth = (cell.width - nameWidth - 8) / 2;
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
        // As tall as every row and the heading, where the window has room.
        RECT row{}, heading{}, client{}, outer{};
        ListView_GetItemRect(list, 0, &row, LVIR_BOUNDS);
        GetWindowRect(ListView_GetHeader(list), &heading);
        GetClientRect(list, &client);
        GetWindowRect(list, &outer);
        const int pixels = static_cast<int>(rows.size()) * (row.bottom - row.top) + (heading.bottom - heading.top) +
                           (outer.bottom - outer.top - client.bottom) + 2;
        tableRows_ = std::max(tableRows_, MulDiv(pixels, 96, static_cast<int>(scale_.Dpi())) + 1);
        break;
      }
      case CompareKind::Button:
        made.handle = Make(cell.name, Kind::Button, text.c_str(), 0, 0, cell.width, cell.height);
        break;
      case CompareKind::Check:
        made.handle = Make(cell.name, Kind::Check, text.c_str(), 0, 0, cell.width, cell.height);
        break;
      case CompareKind::Label:
      case CompareKind::Caption:
        made.handle = Make(cell.name, Kind::Label, text.c_str(), 0, 0, cell.width, cell.height,
                           cell.name == "Saved" ? SS_PATHELLIPSIS : 0);
        break;
      case CompareKind::Number: {
        const present::NumberRange range = present::RangeOf(cell.name);
        // Digits only, unless a word stands for its lowest value.
        made.handle =
            Make(cell.name, Kind::Edit, L"", 0, 0, cell.width, cell.height, range.lowestText.empty() ? ES_NUMBER : 0);
        SendMessageW(made.handle, EM_SETLIMITTEXT, 10, 0);
        if (cell.arrows) {
          made.upDown = Make("", Kind::UpDown, L"", 0, 0, 0, 0);
          SendMessageW(made.upDown, UDM_SETRANGE32, range.low, range.high);
          SendMessageW(made.upDown, UDM_SETPOS32, 0, range.start);
        }
        if (!text.empty()) made.unit = Make("", Kind::Label, text.c_str(), 0, 0, 10, 16);
        break;
      }
      case CompareKind::Choice:
      case CompareKind::TypedChoice: {
        made.handle = Make(cell.name, cell.kind == CompareKind::Choice ? Kind::Combo : Kind::EditCombo, L"", 0, 0,
                           cell.width, 240);
        for (const std::string& choice : present::ChoiceTexts(cell.choices))
          SendMessageW(made.handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(choice).c_str()));
        // The list shows each choice whole.
        if (cell.choices == present::CompareChoices::ReceiverFilter)
          SendMessageW(made.handle, CB_SETDROPPEDWIDTH, scale_.Scaled(170), 0);
        break;
      }
      case CompareKind::Progress:
        made.handle = Make(cell.name, Kind::Progress, L"", 0, 0, 100, cell.height);
        break;
      case CompareKind::Picture:
        made.handle = Make(cell.name, Kind::Picture, L"", 0, 0, cell.width, cell.height);
        break;
    }
    placed_.push_back(made);
  }
  making_ = nullptr;
  SendMessageW(Of("MatchLoudness"), BM_SETCHECK, session_.MatchLoudnessOn() ? BST_CHECKED : BST_UNCHECKED, 0);
  SetWindowPos(pages_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // The least client size: the tables a few rows high; the full size: every row in view.
  least_ = Arrange(0, 0, false, kLeastTable);
  full_ = Arrange(0, 0, false);
  ShowPage(0);
  // Its full size where the screen's work area has room for it, else the area's; beside the main
  // window where the area has room, else as far right as it has.
  RECT main{}, screen{};
  GetWindowRect(owner_, &main);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen, 0);
  const SIZE fullFrame = FrameSize(full_), leastFrame = FrameSize(least_);
  const int width = std::max<int>(leastFrame.cx, std::min<int>(fullFrame.cx, screen.right - screen.left));
  const int height = std::max<int>(leastFrame.cy, std::min<int>(fullFrame.cy, screen.bottom - screen.top));
  const int left = std::max<int>(screen.left, std::min<int>(main.right + 8, screen.right - width));
  const int top = std::max<int>(screen.top, std::min<int>(main.top, screen.bottom - height));
  SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT client{};
  GetClientRect(window_, &client);
  Arrange(client.right, client.bottom, true, kLeastTable);
}

SIZE CompareWindow::FrameSize(SIZE client) const {
  RECT frame{0, 0, client.cx, client.cy};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
  return {frame.right - frame.left, frame.bottom - frame.top};
}

SIZE CompareWindow::Arrange(int width, int height, bool place, int tableHeight) {
  using present::ComparePage;
  // Pixels at 96 dpi throughout, scaled as placed.
  constexpr int kMargin = 8, kGap = 4, kRowGap = 6, kBoxGap = 6, kFrameSide = 8, kFrameTop = 18, kFrameBottom = 8;
  const int dpi = static_cast<int>(scale_.Dpi());
  const auto at96 = [dpi](int pixels) { return MulDiv(pixels, 96, dpi); };
  // The row of pages' own edges round the area it shows a page in.
  RECT inside{0, 0, 400, 400};
  TabCtrl_AdjustRect(pages_, FALSE, &inside);
  const int tabLeft = at96(inside.left), tabTop = at96(inside.top), tabRight = at96(400 - inside.right),
            tabBottom = at96(400 - inside.bottom);

  struct Grid {
    std::vector<int> columns, rows;  // widths and heights
    int width = 0, height = 0;       // of the box, frame included
  };
  const auto cellHeight = [&](const present::CompareCell& cell) {
    return cell.kind == present::CompareKind::Table ? (tableHeight > 0 ? tableHeight : tableRows_) : cell.height;
  };
  // A box's grid at its natural size: each column as wide as its widest cell, a column with a cell
  // that takes the rest at least 100 wide.
  std::map<std::string_view, Grid> grids;
  for (const present::CompareBox& box : present::CompareBoxes()) {
    Grid grid;
    for (const present::CompareCell& cell : present::CompareCells()) {
      if (cell.box != box.name) continue;
      const size_t column = static_cast<size_t>(cell.column), row = static_cast<size_t>(cell.row);
      if (grid.columns.size() <= column + static_cast<size_t>(cell.span) - 1)
        grid.columns.resize(column + static_cast<size_t>(cell.span));
      if (grid.rows.size() <= row) grid.rows.resize(row + 1);
      if (cell.span == 1) grid.columns[column] = std::max(grid.columns[column], cell.width == 0 ? 100 : cell.width);
      grid.rows[row] = std::max(grid.rows[row], cellHeight(cell));
    }
    for (int w : grid.columns) grid.width += w;
    grid.width += kGap * static_cast<int>(grid.columns.size() - 1);
    for (int h : grid.rows) grid.height += h;
    grid.height += kRowGap * static_cast<int>(grid.rows.size() - 1);
    if (!box.caption.empty()) {
      grid.width += 2 * kFrameSide;
      grid.height += kFrameTop + kFrameBottom;
    }
    grids[box.name] = grid;
  }
  // The pages' and the strip's natural sizes.
  std::map<ComparePage, SIZE> natural;
  for (const present::CompareBox& box : present::CompareBoxes()) {
    SIZE& size = natural[box.page];
    size.cx = std::max<LONG>(size.cx, grids[box.name].width);
    size.cy += (size.cy > 0 ? kBoxGap : 0) + grids[box.name].height;
  }
  int pageWidth = 0, pageHeight = 0;
  for (ComparePage page : present::kComparePages) {
    pageWidth = std::max<int>(pageWidth, natural[page].cx);
    pageHeight = std::max<int>(pageHeight, natural[page].cy);
  }
  const SIZE strip = natural[ComparePage::Strip];
  const int innerWidth = std::max<int>(pageWidth + 2 * kMargin + tabLeft + tabRight, static_cast<int>(strip.cx));
  const SIZE needed{kMargin + innerWidth + kMargin,
                    kMargin + tabTop + kMargin + pageHeight + kMargin + tabBottom + kMargin + strip.cy + kMargin};
  if (!place) return {scale_.Scaled(needed.cx), scale_.Scaled(needed.cy)};

  // Placed in the client area as it is, never less than the least: the row of pages takes what
  // the strip leaves.
  const int clientWidth = std::max(at96(width), static_cast<int>(needed.cx)),
            clientHeight = std::max(at96(height), static_cast<int>(needed.cy));
  const int stripTop = clientHeight - kMargin - strip.cy;
  const RECT tabs{kMargin, kMargin, clientWidth - kMargin, stripTop - kMargin};
  const auto put = [this](HWND handle, int left, int top, int w, int h) {
    SetWindowPos(handle, nullptr, scale_.Scaled(left), scale_.Scaled(top), scale_.Scaled(w), scale_.Scaled(h),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  };
  put(pages_, tabs.left, tabs.top, tabs.right - tabs.left, tabs.bottom - tabs.top);
  // The pages' windows fill the area the row of pages shows a page in; what is on them is placed
  // from their corner.
  const POINT pageCorner{tabs.left + tabLeft, tabs.top + tabTop};
  for (HWND page : pageWindows_)
    put(page, pageCorner.x, pageCorner.y, tabs.right - tabRight - pageCorner.x, tabs.bottom - tabBottom - pageCorner.y);
  const auto putOn = [&](const present::CompareBox& box, HWND handle, int left, int top, int w, int h) {
    const bool onPage = box.page != ComparePage::Strip;
    put(handle, left - (onPage ? pageCorner.x : 0), top - (onPage ? pageCorner.y : 0), w, h);
  };
  std::map<std::string_view, RECT> boxPlaces;
  std::map<ComparePage, int> tops;
  for (ComparePage page : present::kComparePages) tops[page] = tabs.top + tabTop + kMargin;
  tops[ComparePage::Strip] = stripTop;
  for (const present::CompareBox& box : present::CompareBoxes()) {
    const bool onPage = box.page != ComparePage::Strip;
    const int left = onPage ? tabs.left + tabLeft + kMargin : kMargin;
    const int right = onPage ? tabs.right - tabRight - kMargin : clientWidth - kMargin;
    int boxHeight = grids[box.name].height;
    // The tables take the height the page has to spare, scrolling what does not fit.
    if (box.grows) boxHeight = std::max<int>(boxHeight, tabs.bottom - tabBottom - kMargin - tops[box.page]);
    boxPlaces[box.name] = {left, tops[box.page], right, tops[box.page] + boxHeight};
    tops[box.page] += boxHeight + kBoxGap;
  }
  for (const Placed& made : placed_) {
    if (made.box != nullptr) {
      const RECT& place = boxPlaces[made.box->name];
      putOn(*made.box, made.handle, place.left, place.top, place.right - place.left, place.bottom - place.top);
      continue;
    }
    if (made.cell == nullptr) continue;
    const present::CompareCell& cell = *made.cell;
    const present::CompareBox* box = nullptr;
    for (const present::CompareBox& b : present::CompareBoxes())
      if (b.name == cell.box) box = &b;
    const Grid& grid = grids[cell.box];
    RECT area = boxPlaces[cell.box];
    if (!box->caption.empty())
      area = {area.left + kFrameSide, area.top + kFrameTop, area.right - kFrameSide, area.bottom - kFrameBottom};
    // The columns at their widths, the one with a cell that takes the rest widened to the box's.
    std::vector<int> columns = grid.columns;
    const int spare = (area.right - area.left) - (grid.width - (box->caption.empty() ? 0 : 2 * kFrameSide));
    for (const present::CompareCell& other : present::CompareCells())
      if (other.box == cell.box && other.width == 0 && other.span == 1) {
        columns[static_cast<size_t>(other.column)] += std::max(0, spare);
        break;
      }
    int left = area.left, top = area.top;
    for (int c = 0; c < cell.column; ++c) left += columns[static_cast<size_t>(c)] + kGap;
    for (int r = 0; r < cell.row; ++r) top += grid.rows[static_cast<size_t>(r)] + kRowGap;
    int w = cell.width;
    if (cell.width == 0) {
      w = -kGap;
      for (int c = cell.column; c < cell.column + cell.span; ++c) w += columns[static_cast<size_t>(c)] + kGap;
    }
    const int rowHeight = grid.rows[static_cast<size_t>(cell.row)];
    int h = cellHeight(cell);
    if (box->grows) h = area.bottom - top;
    const int y = top + (box->grows ? 0 : (rowHeight - h) / 2);
    if (made.unit != nullptr) {
      // A number's unit after it, as wide as its text.
      HDC dc = GetDC(made.unit);
      HGDIOBJ old = SelectObject(dc, scale_.Font());
      const std::wstring unit = Wide(std::string(cell.caption));
      SIZE extent{};
      GetTextExtentPoint32W(dc, unit.c_str(), static_cast<int>(unit.size()), &extent);
      SelectObject(dc, old);
      ReleaseDC(made.unit, dc);
      const int unitWidth = at96(extent.cx) + 2;
      putOn(*box, made.handle, left, y, w - unitWidth, h);
      putOn(*box, made.unit, left + w - unitWidth, y + (h - 16) / 2 + 1, unitWidth, 16);
    } else {
      // A drop-down keeps the height of its list.
      const bool list =
          made.cell->kind == present::CompareKind::Choice || made.cell->kind == present::CompareKind::TypedChoice;
      putOn(*box, made.handle, left, y, w, list ? 240 : h);
    }
    if (made.upDown != nullptr) SendMessageW(made.upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(made.handle), 0);
  }
  return {scale_.Scaled(needed.cx), scale_.Scaled(needed.cy)};
}

void CompareWindow::ShowPage(int page) {
  TabCtrl_SetCurSel(pages_, page);
  // The keyboard leaves a page that goes for the row of pages.
  HWND focus = GetFocus();
  for (size_t p = 0; p < pageWindows_.size(); ++p)
    if (static_cast<int>(p) != page && focus != nullptr && IsChild(pageWindows_[p], focus)) SetFocus(pages_);
  ShowWindow(pageWindows_[static_cast<size_t>(page)], SW_SHOWNA);
  for (size_t p = 0; p < pageWindows_.size(); ++p)
    if (static_cast<int>(p) != page) ShowWindow(pageWindows_[p], SW_HIDE);
  TellChanged(pages_, EVENT_OBJECT_VALUECHANGE);
}

LRESULT CALLBACK CompareWindow::PageProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // What the controls on a page tell their parent is the window's to handle.
  auto* self = reinterpret_cast<CompareWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && (message == WM_COMMAND || message == WM_NOTIFY || message == WM_CTLCOLORSTATIC ||
                          message == WM_CTLCOLORBTN || message == WM_VSCROLL))
    return self->Handle(message, w, l);
  return DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK CompareWindow::PictureProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // Null until Make has stored the pointer; until then painting is left to the default handling.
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

// The lists' cells as the Qt window draws them, the same on every version of the platform's list:
// in a row of the settings that differs, its values in bold on yellow (drawn here in place of the
// list's own; the row's name stays as it is), and the lines between the cells once a row is drawn.
LRESULT CompareWindow::DrawCells(NMLVCUSTOMDRAW& draw) {
  const DWORD stage = draw.nmcd.dwDrawStage & ~static_cast<DWORD>(CDDS_SUBITEM);
  if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  HWND list = draw.nmcd.hdr.hwndFrom;
  HDC dc = draw.nmcd.hdc;
  const int row = static_cast<int>(draw.nmcd.dwItemSpec);
  if (stage == CDDS_ITEMPREPAINT) {
    const auto& rows = session_.SettingRows();
    const int column = draw.iSubItem;
    const bool differs =
        list == Of("Settings") && static_cast<size_t>(row) < rows.size() && rows[static_cast<size_t>(row)].differs;
    // The row itself (subitem 0 without the subitem stage): each of its cells is asked for.
    if ((draw.nmcd.dwDrawStage & CDDS_SUBITEM) == 0 && column == 0)
      return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
    if (!differs || column < 1 || column > 2) return CDRF_DODEFAULT | CDRF_NOTIFYPOSTPAINT;
    const bool selected = (ListView_GetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    RECT cell{};
    ListView_GetSubItemRect(list, row, column, LVIR_BOUNDS, &cell);
    HBRUSH face = CreateSolidBrush(selected ? GetSysColor(COLOR_HIGHLIGHT) : kDiffers);
    FillRect(dc, &cell, face);
    DeleteObject(face);
    HGDIOBJ font = SelectObject(dc, scale_.Bold());
    const int mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF colour = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring text = Wide(rows[static_cast<size_t>(row)].value[column - 1]);
    RECT inside{cell.left + scale_.Scaled(6), cell.top, cell.right - scale_.Scaled(2), cell.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &inside,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(dc, colour);
    SetBkMode(dc, mode);
    SelectObject(dc, font);
    return CDRF_SKIPDEFAULT;
  }
  if (stage != CDDS_ITEMPOSTPAINT) return CDRF_DODEFAULT;
  HPEN pen = CreatePen(PS_SOLID, 1, kGrid);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  RECT whole{};
  ListView_GetItemRect(list, row, &whole, LVIR_BOUNDS);
  MoveToEx(dc, whole.left, whole.bottom - 1, nullptr);
  LineTo(dc, whole.right, whole.bottom - 1);
  for (int column = 0; column <= 2; ++column) {
    RECT cell{};
    ListView_GetSubItemRect(list, row, column, LVIR_BOUNDS, &cell);
    // The first column's rectangle is the whole row's: its right edge is where the second begins.
    const int right = column == 0 ? whole.left + ListView_GetColumnWidth(list, 0) : cell.right;
    MoveToEx(dc, right - 1, whole.top, nullptr);
    LineTo(dc, right - 1, whole.bottom);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  return CDRF_DODEFAULT;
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
      if (header->code == TCN_SELCHANGE && header->hwndFrom == pages_) {
        ShowPage(TabCtrl_GetCurSel(pages_));
        return 0;
      }
      if (header->code == NM_CUSTOMDRAW && (header->hwndFrom == Of("Settings") || header->hwndFrom == Of("Figures")))
        return DrawCells(*reinterpret_cast<NMLVCUSTOMDRAW*>(l));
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
        ShowState();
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
      least_ = Arrange(0, 0, false, kLeastTable);
      full_ = Arrange(0, 0, false);
      return 0;
    case WM_SIZE:
      // Every size from the least up keeps the arrangement: the tables take the height there is.
      if (pages_ != nullptr && w != SIZE_MINIMIZED) Arrange(LOWORD(l), HIWORD(l), true, kLeastTable);
      return 0;
    case WM_GETMINMAXINFO:
      if (least_.cx > 0) {
        const SIZE frame = FrameSize(least_);
        auto* sizes = reinterpret_cast<MINMAXINFO*>(l);
        sizes->ptMinTrackSize = {frame.cx, frame.cy};
      }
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
  const Kind kind = controls_.at(name).kind;
  present::CompareInput input;
  std::optional<present::CompareEvent> event;
  switch (code) {
    case BN_CLICKED:
      event = kind == Kind::Check ? present::CompareEvent::Toggled : present::CompareEvent::Clicked;
      input.checked = kind == Kind::Check && Checked(name);
      break;
    case CBN_SELCHANGE:
      event = present::CompareEvent::Chosen;
      input.index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
      break;
    // A number is taken as it is typed, one with a word for its lowest value (a centre that
    // follows the pitch) when the box is left, as is a width typed: what is no value then goes
    // back to the one in force.
    case EN_CHANGE:
    case EN_KILLFOCUS:
      if ((code == EN_KILLFOCUS) != present::RangeOf(name).lowestText.empty()) {
        event = present::CompareEvent::Typed;
        input.text = Narrow(WindowText(control));
      }
      break;
    case CBN_KILLFOCUS:
      event = present::CompareEvent::Typed;
      input.text = Narrow(WindowText(control));
      break;
    default:
      break;
  }
  if (!event) return;
  if (const present::CompareBinding* binding = present::FindBinding(name, *event)) Do(*binding, input);
}

void CompareWindow::Do(const present::CompareBinding& binding, present::CompareInput input) {
  for (const Placed& made : placed_)
    if (made.cell != nullptr && made.cell->name == binding.reads && !binding.reads.empty() && made.upDown != nullptr)
      input.text = std::to_string(SendMessageW(made.upDown, UDM_GETPOS32, 0, 0));
  HWND focus = GetFocus();
  input.answering = focus == Of("XIsA") || focus == Of("XIsB") || focus == Of("PlayX");
  present::ShowAfter(present::Act(session_, binding, input), session_, *this);
}

void CompareWindow::Focus(std::string_view control) { SetFocus(Of(control)); }

void CompareWindow::Refresh() {
  session_.Refresh();
  ShowRows();
  ShowState();
}

void CompareWindow::ShowRows() {
  // The values alone: a row that differs is marked as it is drawn, and told in words to a reader
  // as its description (compare_window_accessible.cpp).
  const auto fill = [](HWND list, const std::vector<CompareRow>& rows) {
    for (size_t r = 0; r < rows.size(); ++r)
      for (int t = 0; t < 2; ++t) {
        std::wstring wide = Wide(rows[r].value[t]);
        ListView_SetItemText(list, static_cast<int>(r), t + 1, wide.data());
      }
    InvalidateRect(list, nullptr, FALSE);
  };
  fill(Of("Settings"), session_.SettingRows());
  fill(Of("Figures"), session_.FigureRows());
  for (const char* picture : {"CwResponseA", "CwResponseB"}) InvalidateRect(Of(picture), nullptr, FALSE);
}

void CompareWindow::ShowState() {
  const present::PlaybackLine& line = session_.Line();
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
  for (std::string_view label : present::CompareLabels()) SetText(label, present::CompareLabelText(session_, label));
  HWND focus = GetFocus();
  const std::vector<present::CompareState> states = present::CompareStates(session_);
  for (const present::CompareState& state : states) {
    HWND control = Of(state.control);
    if (IsWindowEnabled(control) != (state.enabled ? TRUE : FALSE)) EnableWindow(control, state.enabled);
    // Shown or hidden where its page is shown (the strip always is).
    const present::CompareCell* cell = present::FindCompareCell(state.control);
    bool onStrip = false;
    for (const present::CompareBox& box : present::CompareBoxes())
      if (cell != nullptr && box.name == cell->box) onStrip = box.page == present::ComparePage::Strip;
    if (onStrip && (IsWindowVisible(control) != 0) != state.visible)
      ShowWindow(control, state.visible ? SW_SHOWNA : SW_HIDE);
  }
  if (focus != nullptr && !IsWindowEnabled(focus)) {
    const auto lost = names_.find(focus);
    if (lost != names_.end())
      if (const std::string_view next = present::FocusInPlaceOf(lost->second, states); !next.empty())
        SetFocus(Of(next));
  }
}

void CompareWindow::ShowSetUp() {
  showing_ = true;
  for (int test = 0; test < 2; ++test) {
    SendMessageW(Of(test == 0 ? "FadingA" : "FadingB"), CB_SETCURSEL, session_.FadingIndex(test, false), 0);
    SendMessageW(Of(test == 0 ? "QrmFadingA" : "QrmFadingB"), CB_SETCURSEL, session_.FadingIndex(test, true), 0);
    ShowReceiver(test);
    ShowBand(test);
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
  ShowState();
  InvalidateRect(Of(name("CwResponseA", "CwResponseB")), nullptr, FALSE);
  showing_ = wasShowing;
}

void CompareWindow::ShowBand(int test) {
  const bool wasShowing = showing_;
  showing_ = true;
  for (size_t c = 0; c < std::size(present::kBandControlNames); ++c) {
    const auto control = static_cast<present::BandControl>(c);
    const std::string_view name = present::BandControlName(control, test);
    const int value = present::BandControlValue(session_.Band(test), control);
    if (present::IsBandNumber(control)) {
      SetText(name, std::to_string(value));
    } else {
      SendMessageW(Of(name), CB_SETCURSEL, static_cast<WPARAM>(value), 0);
    }
  }
  ShowState();
  showing_ = wasShowing;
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
  // The pages as a tabbed dialog goes through them: Ctrl+Tab and Ctrl+Page Down to the next,
  // with Shift or Page Up back, Alt and a page's underlined letter to that page.
  const int pages = static_cast<int>(present::kComparePages.size()), now = TabCtrl_GetCurSel(pages_);
  if (message.message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 &&
      (message.wParam == VK_TAB || message.wParam == VK_NEXT || message.wParam == VK_PRIOR)) {
    const bool back = message.wParam == VK_PRIOR || (message.wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
    ShowPage((now + (back ? pages - 1 : 1)) % pages);
    return true;
  }
  if (message.message == WM_SYSKEYDOWN && GetKeyState(VK_CONTROL) >= 0)
    for (int page = 0; page < pages; ++page) {
      const std::string_view caption = present::PageCaption(present::kComparePages[static_cast<size_t>(page)]);
      const size_t mark = caption.find('&');
      if (mark != std::string_view::npos && mark + 1 < caption.size() &&
          message.wParam == static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(caption[mark + 1])))) {
        ShowPage(page);
        SetFocus(pages_);
        return true;
      }
    }
  return IsDialogMessageW(window_, &message) != 0;
}

bool CompareWindow::Shortcut(std::string_view command) {
  // As a click on the button, when it acts.
  HWND button = Of(command);
  // A shortcut of a disabled button still counts as handled, so the key does not go on to the
  // control with the focus. The command has to be the name of a push button: no click is sent, so
  // a check box would not toggle.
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
  // The timer comes here ten times a second through ShowPlayback; writing an unchanged text would
  // repaint the label each time.
  if (WindowText(control) != wide) SetWindowTextW(control, wide.c_str());
}

}  // namespace pelqor::win
