// What the windows show, control by control, as text for the checks under Wine (main.cpp's
// --dump-layout, --dump-compare and --dump-copy; scripts/windows_*.sh read them): where each
// control lies against its place in the layout, what it shows, and where the keyboard is. Only
// the checks read these; the windows never do.
#include <windows.h>
// The common controls need the types windows.h declares.
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "core/utf16.h"
#include "present/main_layout.h"
#include "win/accessible.h"
#include "win/compare_window.h"
#include "win/copy_window.h"
#include "win/main_window.h"
#include "win/window_text.h"

namespace pelqor::win {

namespace {

using present::ControlKind;
using present::ControlLayout;

// The word is printed in the control's line of the main window's report, so a change here changes
// what the scripts read.
const wchar_t* KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::GroupBox:
      return L"GroupBox";
    case ControlKind::StaticText:
      return L"StaticText";
    case ControlKind::Edit:
      return L"Edit";
    case ControlKind::CheckBox:
      return L"CheckBox";
    case ControlKind::RadioButton:
      return L"RadioButton";
    case ControlKind::PushButton:
      return L"PushButton";
    case ControlKind::ComboBox:
      return L"ComboBox";
    case ControlKind::TrackBar:
      return L"TrackBar";
    case ControlKind::Bevel:
      return L"Bevel";
    case ControlKind::Picture:
      return L"Picture";
  }
  return L"?";
}

// The kind is used as an index, so it must be from 0 to 11 and the words must stand in the order
// of CompareWindow's kinds. A new kind needs its word at the same place in this list.
const wchar_t* KindName(int kind) {
  static const wchar_t* const names[] = {L"Table",     L"Button",   L"Check", L"Label",  L"Edit",    L"Combo",
                                         L"EditCombo", L"Progress", L"Group", L"UpDown", L"Picture", L"Tabs"};
  return names[kind];
}

}  // namespace

// Writes one line for the window, one for each entry of the layout, then the focus, the sound and
// the menu. In a control's line the real place stands before the bar and the expected one after
// it, both in client pixels, so the two can be compared number by number.
std::string MainWindow::LayoutReport() const {
  std::wstring report;
  wchar_t line[320];
  RECT frame{}, client{};
  GetWindowRect(window_, &frame);
  GetClientRect(window_, &client);
  // The client area's corner on the screen, which lets a reader turn the controls' places into
  // screen positions.
  POINT origin{0, 0};
  ClientToScreen(window_, &origin);
  std::swprintf(line, 320, L"window dpi %u frame %ld %ld %ld %ld client %ld %ld origin %ld %ld screen %d %d font %d\n",
                dpi_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, client.right,
                client.bottom, origin.x, origin.y, GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_CYVIRTUALSCREEN), windowFontPixels_);
  report += line;
  for (const ControlLayout& entry : present::MainLayout()) {
    HWND handle = Of(entry.name);
    RECT place{};
    GetWindowRect(handle, &place);
    // A RECT is two points in a row, so a count of 2 moves both corners from screen to client
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&place), 2);
    const present::LayoutRect expected = present::ClientRect(entry);
    // How far a text's ink reaches in the control's font, for those whose caption is cut at their box.
    long textWidth = 0;
    if (entry.kind == ControlKind::StaticText) {
      HDC dc = GetDC(handle);
      // A new device context starts with the system font, so the control's own font is selected
      // before measuring.
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(handle, WM_GETFONT, 0, 0)));
      textWidth = InkWidth(dc, WindowText(handle));
      SelectObject(dc, old);
      ReleaseDC(handle, dc);
    }
    std::swprintf(line, 320, L"%ls %ls %d %d %ld %ld %ld %ld | %d %d %d %d %ld\t", Wide(entry.name).c_str(),
                  KindName(entry.kind), IsWindowVisible(handle) ? 1 : 0, entry.sizedToText ? 1 : 0, place.left,
                  place.top, place.right - place.left, place.bottom - place.top, Scaled(expected.left),
                  Scaled(expected.top), Scaled(expected.width), Scaled(expected.height), textWidth);
    report += line;
    // What the control shows: its text, a check box's or radio button's state, a slider's position.
    std::wstring shown = WindowText(handle);
    // The text of these kinds does not tell their state, so it is replaced by it. A combo box is
    // reported as the number keying1() gives.
    if (entry.kind == ControlKind::CheckBox || entry.kind == ControlKind::RadioButton)
      shown = Checked(entry.name) ? L"checked" : L"unchecked";
    if (entry.kind == ControlKind::TrackBar) shown = std::to_wstring(Position(entry.name));
    if (entry.kind == ControlKind::ComboBox) shown = std::to_wstring(keying1());
    report += shown + L"\n";
  }
  // Which control has the keyboard.
  HWND focus = GetFocus();
  // The dash stays when the keyboard is in another window or in none of the named controls.
  std::wstring focused = L"-";
  for (const auto& [name, control] : controls_)
    if (focus != nullptr && focus == control.handle) focused = Wide(name);
  report += L"focus " + focused + L"\n";
  const PlaybackProgress sound = status_();
  std::swprintf(line, 320, L"sound %d %.1f %.1f ", static_cast<int>(sound.state), sound.heardSeconds,
                sound.totalSeconds);
  report += line + Wide(sound.reason) + L"\n";
  // The menu as it shows: a line for each item, "menu Help > Keyboard shortcuts...<TAB>F1".
  const auto itemText = [](HMENU menu, int at) {
    // A longer item is cut to 159 characters. Items are fetched by position because those that
    // open a menu have no command id to go by.
    wchar_t text[160] = {};
    GetMenuStringW(menu, static_cast<UINT>(at), text, 160, MF_BYPOSITION);
    return std::wstring(text);
  };
  HMENU bar = GetMenu(window_);
  for (int at = 0; at < GetMenuItemCount(bar); ++at) {
    report += L"menu " + itemText(bar, at) + L"\n";
    // GetSubMenu gives null for an item that opens nothing. One level of menus is listed, and
    // deeper ones are not followed.
    if (HMENU popup = GetSubMenu(bar, at))
      for (int item = 0; item < GetMenuItemCount(popup); ++item)
        report += L"menu " + itemText(bar, at) + L" > " + itemText(popup, item) + L"\n";
  }
  return Narrow(report);
}

// Writes the controls first, then the rows of the three tables, the focus, whether the window is
// visible, its origin and its frame. Places are in client pixels, except the frame's, which are on
// the screen.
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
    // For the status line the report gives what was last said, not the window's text.
    if (status_ && control.handle == status_->Handle()) shown = status_->Said();
    if (control.kind == Kind::Combo) {
      const LRESULT at = SendMessageW(control.handle, CB_GETCURSEL, 0, 0);
      shown.clear();
      if (at >= 0) {
        // The length leaves out the closing zero that CB_GETLBTEXT writes, so an item of 4
        // characters needs room for 5, and the last is dropped again. With no selection the index
        // is -1 and the text stays empty.
        shown.resize(static_cast<size_t>(SendMessageW(control.handle, CB_GETLBTEXTLEN, at, 0)) + 1);
        SendMessageW(control.handle, CB_GETLBTEXT, at, reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(shown.size() - 1);
      }
    }
    // A marquee bar has no meaningful position. Otherwise the position and the upper limit are
    // given, such as "30/100"; FALSE asks PBM_GETRANGE for the upper one.
    if (control.kind == Kind::Progress)
      shown = (GetWindowLongW(control.handle, GWL_STYLE) & PBS_MARQUEE)
                  ? L"busy"
                  : std::to_wstring(SendMessageW(control.handle, PBM_GETPOS, 0, 0)) + L"/" +
                        std::to_wstring(SendMessageW(control.handle, PBM_GETRANGE, FALSE, 0));
    report += shown + L"\n";
  }
  for (const char* table : {"Settings", "Figures", "Stations"}) {
    HWND list = Of(table);
    const int rows = ListView_GetItemCount(list);
    for (int r = 0; r < rows; ++r) {
      report += L"row " + Wide(table) + L" " + std::to_wstring(r);
      // Stations has six columns to report and the other two tables three.
      for (int c = 0; c < (std::string_view(table) == "Stations" ? 6 : 3); ++c) {
        wchar_t cell[512] = L"";
        ListView_GetItemText(list, r, c, cell, 512);
        report += L"\t" + std::wstring(cell);
      }
      // Whether a row differs comes from the session, not from the list on the screen. The index
      // is checked against the session's rows because the list may hold more, and Stations has no
      // such mark.
      const auto& rows = std::string_view(table) == "Settings" ? session_.SettingRows() : session_.FigureRows();
      if (std::string_view(table) != "Stations" && static_cast<size_t>(r) < rows.size() &&
          rows[static_cast<size_t>(r)].differs)
        report += L"\tdiffers";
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
  // The frame on the screen, its least size and its full size (every row of the tables in view).
  RECT frame{};
  GetWindowRect(window_, &frame);
  const SIZE least = FrameSize(least_), full = FrameSize(full_);
  RECT client{};
  GetClientRect(window_, &client);
  std::swprintf(line, 200, L"frame %ld %ld %ld %ld least %ld %ld full %ld %ld client %ld %ld\n", frame.left, frame.top,
                frame.right - frame.left, frame.bottom - frame.top, least.cx, least.cy, full.cx, full.cy, client.right,
                client.bottom);
  report += line;
  return Narrow(report);
}

// The map is sorted by name, so the lines come in that order and not in the order of the tab key.
std::string CopyWindow::Report() const {
  std::wstring report;
  for (const auto& [name, control] : controls_) {
    std::wstring shown = WindowText(control);
    if (name == "Replays") shown = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? L"checked" : L"unchecked";
    // The text of the status line comes from what it last said; the visible text beside the plot
    // has no name and so no line here.
    if (name == "CopyStatus") shown = status_->Said();
    // Line breaks become spaces so that a control stays on one line of the report. A carriage
    // return with a line feed gives two spaces.
    for (wchar_t& c : shown)
      if (c == L'\n' || c == L'\r') c = L' ';
    report += Wide(name) + L" " + (IsWindowVisible(control) ? L"1" : L"0") + L" " +
              (IsWindowEnabled(control) ? L"1" : L"0") + L"\t" + shown + L"\n";
  }
  HWND focus = GetFocus();
  // With no focus in this thread the handle is null, which is not in the map, so the report shows
  // a dash.
  const auto found = names_.find(focus);
  report += L"focus " + (found != names_.end() ? Wide(found->second) : std::wstring(L"-")) + L"\n";
  report += std::wstring(L"visible ") + (IsWindowVisible(window_) ? L"1" : L"0") + L"\n";
  return Narrow(report);
}

}  // namespace pelqor::win
