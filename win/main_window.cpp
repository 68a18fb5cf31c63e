/*
 * Runs the main window on plain Win32 controls. The constructor turns a layout table into child
 * windows and two lookup maps, by control name and by handle, adds the menu bar, then lets the
 * engine start up on the finished panel. Input arrives as messages: Handle sorts them, Command and
 * Scrolled find the control by its handle, and engine calls go through Guarded, which turns
 * exceptions into an error box. The engine answers through the setters, which change controls or
 * redraw the shared filter bitmap that PictureProc stretches onto the screen. Fonts and positions
 * derive from the layout at the current dpi, so a change of dpi reruns MakeFonts and then
 * PlaceControls.
 */
#include "win/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>

#include "present/accessible_names.h"
#include "present/compare_accessible.h"
#include "present/error_text.h"
#include "synth/keyer.h"
#include "win/compare_window.h"
#include "win/copy_window.h"
#include "win/window_class.h"
#include "win/window_text.h"

namespace pelqor::win {

namespace {

using present::ControlKind;
using present::ControlLayout;

constexpr wchar_t kMainClass[] = L"PelqorMain";
constexpr wchar_t kPictureClass[] = L"PelqorPicture";
constexpr wchar_t kAboutClass[] = L"PelqorAbout";
// Both counters rise from here as controls and commands are made. Handle tells a menu command from
// a control by the window handle in the message, not by these ranges.
constexpr UINT kFirstControlId = 1000, kFirstMenuId = 100;
constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr int kKeyingRowHeight = 16;  // as the Qt window's rows

// Measures the text on one line. The font has to be passed in, because a context from GetDC starts
// with the system font and not with the one the control was given by WM_SETFONT.
SIZE TextSize(HWND control, HFONT font, const std::wstring& text) {
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The font leaves the context before the release: a font still selected somewhere cannot be
  // deleted, and MakeFonts deletes and remakes these.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

// Gives the name under which controls_ holds the label, so the engine's enumerators and the layout
// table have to agree on these strings.
std::string_view LabelName(PanelLabel label) {
  switch (label) {
    case PanelLabel::Label1:
      return "Label1";
    case PanelLabel::Label2:
      return "Label2";
    case PanelLabel::Label3:
      return "Label3";
    case PanelLabel::Label4:
      return "Label4";
    case PanelLabel::Qlabel1:
      return "Qlabel1";
    case PanelLabel::Qlabel2:
      return "Qlabel2";
  }
  // Reached only by a value that none of the cases names.
  return "Label1";
}

}  // namespace

// The engine receives this object before a single control exists, so StartUp waits until the
// picture, fonts, controls and menu are made and placed. The dpi has to be known before MakeFonts,
// since sizes are scaled by it, and the fonts have to exist before PlaceControls hands them out.
MainWindow::MainWindow(HINSTANCE instance, SoundOutput& sound, std::function<void()> stop,
                       std::function<PlaybackProgress()> status, std::wstring errorLog)
    : instance_(instance),
      stop_(std::move(stop)),
      status_(std::move(status)),
      errorLog_(std::move(errorLog)),
      engine_(*this, *this, sound) {
  // The track bar and tooltip classes have to be registered before CreateControls asks for them by
  // name, or creating those windows fails.
  INITCOMMONCONTROLSEX common{};
  common.dwSize = sizeof(common);
  common.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&common);
  // This brush belongs to the system and is not deleted by the destructor, unlike lime_, which is
  // created here.
  face_ = GetSysColorBrush(COLOR_BTNFACE);
  lime_ = CreateSolidBrush(kLime);

  RegisterWindowClass(instance_, kMainClass, &WindowProcOf<MainWindow>, FaceBackground(), true);
  // The picture class has no background brush: PictureProc covers the whole client area on each
  // paint, so erasing first would only make it flicker.
  RegisterWindowClass(instance_, kPictureClass, &MainWindow::PictureProc, nullptr);
  RegisterWindowClass(instance_, kAboutClass, &MainWindow::AboutProc, lime_);

  // The frame's place and outer size at 96 dpi, scaled once the window knows its monitor's dpi.
  const present::LayoutRect frame = present::kMainWindowFrame;
  // The frame has neither a sizing border nor a maximize box, because the controls stand at fixed
  // places. Without WS_VISIBLE it stays hidden until Show, so the user does not see it being
  // built.
  window_ = CreateWindowExW(0, kMainClass, Wide(present::kApplicationTitle).c_str(),
                            WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, frame.left,
                            frame.top, frame.width, frame.height, nullptr, nullptr, instance_, this);
  dpi_ = WindowDpi(window_);
  SetWindowPos(window_, nullptr, Scaled(frame.left), Scaled(frame.top), Scaled(frame.width), Scaled(frame.height),
               SWP_NOZORDER | SWP_NOACTIVATE);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = kViewWidth;
  info.bmiHeader.biHeight = -kViewHeight;  // top-down
  info.bmiHeader.biPlanes = 1;
  // With 32 bits a pixel the rows need no padding, so pictureBits_ can be filled as one run of
  // kViewWidth * kViewHeight values.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // pictureBits_ points into memory that belongs to the bitmap and is valid until picture_ is
  // deleted. The bitmap keeps its 96 dpi size at every scale; PictureProc does the stretching.
  picture_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pictureBits_), nullptr, 0);
  std::fill_n(pictureBits_, kViewWidth * kViewHeight, 0xFFFFFFu);

  MakeFonts();
  CreateControls();
  CreateMenuBar();
  PlaceControls();

  // The decimal separator of the user's locale, for the power and gain texts.
  wchar_t separator[8] = L".";
  // The call returns 0 when it fails; the engine then keeps the separator it already has.
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 0)
    engine_.SetDecimalSeparator(Narrow(separator));
  // A failure in start-up ends in an error box and construction goes on, so the window still comes
  // up.
  Guarded([this] { engine_.StartUp(); });
  CreateAboutWindow();
  // The cast gives null when the sound output does not also implement PlaybackControl.
  MakeAccessible(dynamic_cast<const PlaybackControl*>(&sound));
  // The keyboard focus starts on the first tab stop, the bandwidth slider.
  SetFocus(Of(present::TabChain().front()));
}

// The windows go before the fonts and the bitmap they draw with. Destroying window_ brings
// WM_DESTROY to Handle, which clears the member. WinMain leaves its window to the end of the
// process and does not come through here.
MainWindow::~MainWindow() {
  if (about_ != nullptr) DestroyWindow(about_);
  if (window_ != nullptr) DestroyWindow(window_);
  for (HFONT font : {windowFont_, verdanaFont_, overloadFont_, noticeFont_, menuFont_})
    if (font != nullptr) DeleteObject(font);
  if (lime_ != nullptr) DeleteObject(lime_);
  if (picture_ != nullptr) DeleteObject(picture_);
}

void MainWindow::Show(int command) {
  ShowWindow(window_, command);
  UpdateWindow(window_);
  // Set once more after the constructor did so: when a window is activated, the default handling
  // gives the focus to the frame itself, and the first tab stop would lose it.
  SetFocus(Of(present::TabChain().front()));
}

// Runs at construction and after each change of dpi. The old fonts are deleted while controls may
// still refer to them, so PlaceControls has to follow at once to hand out the new ones.
// overloadFont_ is missing from the list because PlaceControls makes it.
void MainWindow::MakeFonts() {
  for (HFONT* font : {&windowFont_, &verdanaFont_, &noticeFont_, &menuFont_}) {
    if (*font != nullptr) DeleteObject(*font);
    *font = nullptr;
  }
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  menuFont_ = CreateFontIndirectW(&metrics.lfMenuFont);
  // Windows has the fonts the window was laid out in. Scaled, the window's font may grow wider
  // than its captions of fixed size ("AF Gain" at 150 %): it takes the largest height up to its
  // scaled 11 pixels at which each of them fits its box.
  HDC dc = GetDC(window_);
  // Steps down one device pixel at a time: if a caption is too wide at 16 and they all fit at 15,
  // the loop stops with the 15-pixel font in place. If even 6 is too wide, the 6-pixel font stays.
  for (int pixels = Scaled(11); pixels >= 6; --pixels) {
    if (windowFont_ != nullptr) DeleteObject(windowFont_);
    windowFont_ = MakeFont(L"MS Sans Serif", pixels);
    windowFontPixels_ = pixels;
    HGDIOBJ old = SelectObject(dc, windowFont_);
    bool fits = true;
    for (const present::FixedCaption& caption : present::FixedWindowFontCaptions()) {
      const std::wstring text = Wide(caption.text);
      fits = fits && InkWidth(dc, text) <= Scaled(caption.width);
    }
    // Taken out of the context before the next round, which deletes this font if it was too wide.
    SelectObject(dc, old);
    if (fits) break;
  }
  ReleaseDC(window_, dc);
  verdanaFont_ = MakeFont(L"Verdana", Scaled(13));
  noticeFont_ = MakeFont(L"Arial Black", Scaled(13), FW_BLACK);
}

// Makes the controls in table order in a single pass, without a size; PlaceControls gives them
// place, size and font. A parent has to stand before its children in the table, since Of finds it
// among the controls already made.
void MainWindow::CreateControls() {
  UINT id = kFirstControlId;
  for (const ControlLayout& entry : present::MainLayout()) {
    HWND parent = entry.parent.empty() ? window_ : Of(entry.parent);
    const std::wstring caption = Wide(entry.caption);
    const wchar_t* windowClass = WC_BUTTONW;
    // A group box's tab order only orders its controls: it takes no focus itself.
    const bool tabStop = entry.tabOrder >= 0 && entry.kind != ControlKind::GroupBox;
    // Controls may overlap, and WS_CLIPSIBLINGS keeps one from painting over another that lies
    // above it. The tab stop bit does not steer the Tab key here: TranslateKeys walks TabChain
    // itself.
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (entry.visible ? WS_VISIBLE : 0) | (tabStop ? WS_TABSTOP : 0);
    DWORD extended = 0;
    switch (entry.kind) {
      case ControlKind::GroupBox:
        style |= BS_GROUPBOX | WS_CLIPCHILDREN;
        break;
      case ControlKind::StaticText:
        windowClass = WC_STATICW;
        // SS_NOTIFY makes a caption report clicks, without which StaticText9 could not be hidden
        // by clicking it. SS_NOPREFIX shows an ampersand as it is.
        style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_NOTIFY;  // a caption on one line, cut at its box
        break;
      case ControlKind::Edit:
        windowClass = WC_EDITW;
        style |= ES_AUTOHSCROLL;
        extended = WS_EX_CLIENTEDGE;
        break;
      case ControlKind::CheckBox:
        // An automatic check box has already changed its state when the click is reported, so the
        // click handlers read the new state. BS_NOTIFY adds the focus notification that Command
        // uses for FilterBox.
        style |= BS_AUTOCHECKBOX | BS_NOTIFY;
        break;
      case ControlKind::RadioButton:
        // Not the automatic kind: a click leaves the check mark alone, so TestButtonClick can
        // still see which test was chosen before it.
        style |= BS_RADIOBUTTON;
        break;
      case ControlKind::PushButton:
        style |= BS_PUSHBUTTON;
        break;
      case ControlKind::ComboBox:
        windowClass = WC_COMBOBOXW;
        // The rows are drawn by Handle, but with CBS_HASSTRINGS the box stores the texts itself,
        // so WM_DRAWITEM can ask for them by row number.
        style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL;
        break;
      case ControlKind::TrackBar: {
        windowClass = TRACKBAR_CLASSW;
        // The lookup has to succeed: a track bar in the layout needs an entry of the same name in
        // the track bar table.
        const present::TrackBarLayout& bar = *present::FindTrackBar(entry.name);
        style |= TBS_AUTOTICKS | (bar.vertical ? TBS_VERT : TBS_HORZ);
        // Above and below turn into left and right on an upright bar: a vertical bar with marks
        // Above gets TBS_LEFT, a horizontal one TBS_TOP.
        style |= bar.ticks == present::TickMarks::BothSides ? TBS_BOTH
                 : bar.ticks == present::TickMarks::Above   ? (bar.vertical ? TBS_LEFT : TBS_TOP)
                                                            : (bar.vertical ? TBS_RIGHT : TBS_BOTTOM);
        break;
      }
      case ControlKind::Bevel:
        windowClass = WC_STATICW;
        style |= SS_SUNKEN;
        break;
      case ControlKind::Picture:
        windowClass = kPictureClass;
        break;
    }
    HWND handle = CreateWindowExW(extended, windowClass, caption.c_str(), style, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id++)), instance_, nullptr);
    // A control lies over those made before it, as in the form.
    SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Both maps hold pointers to the table's entries, so the layout table has to stay where it is
    // for as long as the window lives.
    controls_[entry.name] = {&entry, handle};
    byHandle_[handle] = &entry;
    if (entry.kind == ControlKind::GroupBox) SetWindowSubclass(handle, &MainWindow::GroupProc, 1, 0);
    if (entry.kind == ControlKind::Picture) SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (entry.kind == ControlKind::Edit) SendMessageW(handle, EM_SETLIMITTEXT, 0, 0);  // no limit of its own
    if (entry.kind == ControlKind::TrackBar) {
      const present::TrackBarLayout& bar = *present::FindTrackBar(entry.name);
      // The range comes before the position, because a track bar pulls a position into its current
      // range. With the default range of 0 to 100, a start of 150 set first would end up as 100.
      // The first two calls pass FALSE so that the bar is not redrawn for them.
      SendMessageW(handle, TBM_SETRANGEMIN, FALSE, bar.low);
      SendMessageW(handle, TBM_SETRANGEMAX, FALSE, bar.high);
      SendMessageW(handle, TBM_SETTICFREQ, bar.tickInterval, 0);
      SendMessageW(handle, TBM_SETLINESIZE, 0, 1);
      SendMessageW(handle, TBM_SETPAGESIZE, 0, bar.pageSize);
      SendMessageW(handle, TBM_SETPOS, TRUE, bar.start);
    }
  }
  // The rows go in without sorting, so a row's number is its index in kKeyingNames, which is what
  // keying1 and SetKeying1 exchange with the engine.
  for (const char* name : kKeyingNames)
    SendMessageW(Of("keying1"), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).c_str()));
  SendMessageW(Of("keying1"), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);  // none in the form; start-up selects "Normal"
  // Setting the check in code sends no click, so FilterBoxClick does not run here.
  SendMessageW(Of("FilterBox"), BM_SETCHECK, BST_CHECKED, 0);

  toolTips_ =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
  for (const auto& [name, control] : controls_) {
    if (control.layout->toolTip.empty()) continue;
    std::wstring tip = Wide(control.layout->toolTip);
    TOOLINFOW tool{};
    // The shorter structure size is accepted by the older common controls library too, which
    // refuses the full one and would leave the tool without a tip.
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    // The tool is named by its window handle, and the tooltip subclasses that window to watch the
    // mouse, so the message loop has nothing to relay.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(control.handle);
    tool.uId = reinterpret_cast<UINT_PTR>(control.handle);
    tool.lpszText = tip.data();
    SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Popups are found by the name of the menu they belong to, so a menu has to precede its items in
// the table; menus.at throws otherwise. Popups take no id, since the counter rises only for the
// items that are not menus.
void MainWindow::CreateMenuBar() {
  HMENU bar = CreateMenu();
  std::map<std::string_view, HMENU> menus;
  UINT id = kFirstMenuId;
  for (const present::MenuItemLayout& item : present::MainMenu()) {
    HMENU owner = item.menu.empty() ? bar : menus.at(item.menu);
    const std::wstring caption = Wide(item.caption);
    if (item.isMenu) {
      HMENU popup = CreatePopupMenu();
      menus[item.name] = popup;
      AppendMenuW(owner, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), caption.c_str());
      continue;
    }
    // A command's keys stand beside it, after a tab, as the platform's menus show them.
    const std::string_view keys = present::ShortcutKeys(item.name);
    std::wstring shown = keys.empty() ? caption : caption + L"\t" + Wide(keys);
    if (owner == bar && !item.enabled && !shown.empty()) {
      // The disabled text on the bar (the web address) is drawn by the window, at the width of
      // its whole text: the platform's own bar item can come out a few pixels short and cut it.
      // It keeps its text for those who read the menu.
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID | MIIM_STATE;
      info.fType = MFT_OWNERDRAW;
      info.fState = MFS_GRAYED;
      info.wID = id;
      info.dwTypeData = shown.data();
      // Inserting at the position equal to the present count puts the item last on the bar.
      InsertMenuItemW(bar, static_cast<UINT>(GetMenuItemCount(bar)), TRUE, &info);
    } else {
      AppendMenuW(owner, MF_STRING | (item.enabled ? 0 : MF_GRAYED), id, shown.c_str());
    }
    // An item without a name uses up an id but gets no entry here, so Handle finds no command for
    // it and does nothing.
    if (!item.name.empty()) menuCommands_[id] = item.name;
    ++id;
  }
  // From here the menu belongs to the window and is destroyed with it, popups included.
  SetMenu(window_, bar);
}

// Keeps the control's top left corner and makes it as large as its present text. It measures in
// windowFont_ whatever font the layout names, so it suits controls that use that font.
void MainWindow::FitToText(const Control& control) {
  RECT place{};
  GetWindowRect(control.handle, &place);
  // The rectangle is converted as two points, from screen coordinates to those of the parent,
  // which SetWindowPos expects for a child.
  MapWindowPoints(HWND_DESKTOP, GetParent(control.handle), reinterpret_cast<POINT*>(&place), 2);
  const SIZE size = TextSize(control.handle, windowFont_, WindowText(control.handle));
  SetWindowPos(control.handle, nullptr, place.left, place.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Works from the layout's rectangles and not from where the controls stand now, so going back and
// forth between monitors adds up no rounding errors. It needs the fonts MakeFonts has just made.
void MainWindow::PlaceControls() {
  // "Overload" in Arial Black, at the largest height up to 16 pixels whose caption fits its box.
  if (overloadFont_ != nullptr) DeleteObject(overloadFont_);
  const Control& overload = controls_.at("StaticText12");
  const std::wstring overloadCaption = Wide(overload.layout->caption);
  for (int pixels = 16; pixels >= 6; --pixels) {
    if (overloadFont_ != nullptr) DeleteObject(overloadFont_);
    overloadFont_ = MakeFont(L"Arial Black", Scaled(pixels), FW_BLACK);
    const SIZE size = TextSize(overload.handle, overloadFont_, overloadCaption);
    // Width and height both have to fit. The steps here are 96 dpi pixels scaled afterwards,
    // whereas MakeFonts steps through device pixels.
    if (size.cx <= Scaled(overload.layout->rect.width) && size.cy <= Scaled(overload.layout->rect.height)) break;
  }
  for (const auto& [name, control] : controls_) {
    const present::LayoutRect& r = control.layout->rect;
    HFONT font = control.layout->font == present::ControlFont::Verdana      ? verdanaFont_
                 : control.layout->font == present::ControlFont::ArialBlack ? overloadFont_
                                                                            : windowFont_;
    // No redraw for the single control: the InvalidateRect at the end repaints the whole window
    // once.
    SendMessageW(control.handle, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    int height = Scaled(r.height);
    if (control.layout->kind == ControlKind::ComboBox) {
      // The box's own height is its selection field's; the list drops below it, a row for each shape.
      SendMessageW(control.handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height - 6);
      // Setting row 0 sets them all, because a list of the fixed owner-drawn kind has one row
      // height.
      SendMessageW(control.handle, CB_SETITEMHEIGHT, 0, Scaled(kKeyingRowHeight));
      // The height given to a drop-down box includes its opened list. At 96 dpi five shapes would
      // add 5 * 16 + 2 = 82 pixels; without them the list would have no room to open.
      height += Scaled(kKeyingRowHeight) * static_cast<int>(kKeyingNames.size()) + 2;
    }
    SetWindowPos(control.handle, nullptr, Scaled(r.left), Scaled(r.top), Scaled(r.width), height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (control.layout->sizedToText) FitToText(control);
  }
  // Comes after the loop, since it measures where the labels have ended up once they are placed
  // and fitted to their texts.
  PlaceLabelLines();
  if (toolTips_ != nullptr) SendMessageW(toolTips_, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);
  InvalidateRect(window_, nullptr, TRUE);
}

// Serves both measuring and drawing of the owner-drawn bar item, so that the two agree on the
// text. It returns at most 159 characters, and an empty string for an id the menu does not have.
std::wstring MainWindow::MenuText(UINT id) const {
  wchar_t text[160] = {};
  GetMenuStringW(GetMenu(window_), id, text, 160, MF_BYCOMMAND);
  return text;
}

// Keeps each gain label clear of the power label on its line, whose width changes with its text.
// PlaceControls and SetLabel call it after fitting a label.
void MainWindow::PlaceLabelLines() {
  for (const present::LabelLine& line : present::kLabelLines) {
    RECT power{}, gain{};
    GetWindowRect(Of(line.power), &power);
    GetWindowRect(Of(line.gain), &gain);
    // Both rectangles are brought into the coordinates of the gain label's parent, or the right
    // edge of one could not be compared with the left edge of the other.
    MapWindowPoints(HWND_DESKTOP, GetParent(Of(line.gain)), reinterpret_cast<POINT*>(&power), 2);
    MapWindowPoints(HWND_DESKTOP, GetParent(Of(line.gain)), reinterpret_cast<POINT*>(&gain), 2);
    // Starts from the label's place in the layout and not from its present one, so that a shift
    // made for an earlier, longer text does not carry over.
    const int left = present::GainLabelLeft(Scaled(controls_.at(line.gain).layout->rect.left), power.right,
                                            Scaled(present::kLabelGap));
    // A label already in place is not moved, which spares a repaint when a text changes without
    // changing the line.
    if (left != gain.left)
      SetWindowPos(Of(line.gain), nullptr, left, gain.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Makes the window hidden, owned by the main one so that it stays above it. Afterwards it is just
// shown and hidden, and it is not made anew for each opening.
void MainWindow::CreateAboutWindow() {
  const present::LayoutRect frame = present::kAboutWindowFrame;
  about_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kAboutClass, Wide(present::kAboutTitle).c_str(),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU, Scaled(frame.left), Scaled(frame.top),
                           Scaled(frame.width), Scaled(frame.height), window_, nullptr, instance_, this);
  for (const present::AboutText& text : present::kAboutTexts) {
    HWND handle =
        CreateWindowExW(0, WC_STATICW, Wide(text.caption).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                        Scaled(text.left), Scaled(text.top), 0, 0, about_, nullptr, instance_, nullptr);
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(windowFont_), FALSE);
    // The text is created without a size, since its measure is taken from a context of the control
    // itself, and gets its size afterwards.
    const SIZE size = TextSize(handle, windowFont_, Wide(text.caption));
    SetWindowPos(handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// A group box's controls are its children; their notifications go on to the window.
LRESULT CALLBACK MainWindow::GroupProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      // Sent straight to the top window, so a group box inside another needs no relay of its own.
      // The parameters stay as they are, so Handle still finds the control's own handle in them.
      return SendMessageW(GetAncestor(window, GA_ROOT), message, w, l);
    // A group box does not paint its inside, and the main window leaves its children's areas out
    // of its own painting. Without this fill, old pixels would remain between the controls.
    case WM_ERASEBKGND: {
      RECT area{};
      GetClientRect(window, &area);
      FillRect(reinterpret_cast<HDC>(w), &area, GetSysColorBrush(COLOR_BTNFACE));
      return TRUE;
    }
    default:
      return DefSubclassProc(window, message, w, l);
  }
}

LRESULT CALLBACK MainWindow::PictureProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The pointer is stored just after the window is created; until then painting falls to the
  // default procedure.
  if (message == WM_PAINT && self != nullptr) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, self->picture_);
    RECT area{};
    GetClientRect(window, &area);
    // Drawn at 96 dpi and scaled whole, pixel for pixel, as a bitmap is.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 0, area.right, area.bottom, source, 0, 0, kViewWidth, kViewHeight, SRCCOPY);
    // A bitmap can be selected into one context at a time, so it has to be let go here for
    // DrawFilterView to draw into it again.
    SelectObject(source, old);
    DeleteDC(source);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

LRESULT CALLBACK MainWindow::AboutProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  // The object's address comes with the creation message and is stored for the later ones.
  // Messages that arrive before it find no object and have to be handled without one.
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_PAINT: {
      // The maker's notice fills the client area: lime, lowered, blue Arial Black at the top.
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area{};
      GetClientRect(window, &area);
      FillRect(dc, &area, self->lime_);
      DrawEdge(dc, &area, BDR_SUNKENOUTER, BF_RECT);
      HGDIOBJ old = SelectObject(dc, self->noticeFont_);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, kBlue);
      RECT text = area;
      // One pixel in on each side, so that the notice does not run over the edge just drawn.
      InflateRect(&text, -1, -1);
      const std::wstring notice = Wide(present::kAboutNotice);
      DrawTextW(dc, notice.c_str(), static_cast<int>(notice.size()), &text,
                DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC:  // the texts on strips of the button face
      SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(self->face_);
    case WM_LBUTTONDOWN:  // a click on the notice hides it
      ShowWindow(window, SW_HIDE);
      return 0;
    case WM_KEYDOWN:  // so do Escape and Enter
      if (w == VK_ESCAPE || w == VK_RETURN) {
        ShowWindow(window, SW_HIDE);
        return 0;
      }
      break;
    case WM_CLOSE:  // closing it only hides it
      ShowWindow(window, SW_HIDE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, w, l);
}

// Takes the messages of the window and, through GroupProc, those of controls in group boxes. A
// case that returns has dealt with its message; one that breaks leaves it to the default
// procedure.
LRESULT MainWindow::Handle(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_COMMAND:
      if (l == 0) {  // a menu item
        if (const auto found = menuCommands_.find(LOWORD(w)); found != menuCommands_.end()) {
          const std::string_view command = found->second;
          if (command == "exit1") exit1Click();
          if (command == "Vadrdetta1") Guarded([this] { engine_.Vadrdetta1Click(); });
          if (command == "About") AboutClick();
          if (command == "Compare") ShowCompareWindow();
          if (command == "CopyTest") ShowCopyWindow();
          if (command == "Shortcuts") Shortcut(command);
        }
        return 0;
      }
      Command(reinterpret_cast<HWND>(l), HIWORD(w));
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // The handle is that of the track bar; it is null for a scroll bar of the window itself.
      if (l != 0) Scrolled(reinterpret_cast<HWND>(l));
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HDC dc = reinterpret_cast<HDC>(w);
      const auto found = byHandle_.find(reinterpret_cast<HWND>(l));
      // Controls missing from the map get the ordinary window text colour.
      const present::TextColour colour = found != byHandle_.end() ? found->second->colour : present::TextColour::Window;
      SetTextColor(dc, colour == present::TextColour::Red    ? kRed
                       : colour == present::TextColour::Blue ? kBlue
                                                             : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // The control fills its background with the returned brush, which makes it blend into the
      // panel.
      return reinterpret_cast<LRESULT>(face_);
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
      if (item->CtlType == ODT_MENU) {  // the bar's disabled text, in the menu's font
        const SIZE size = TextSize(window_, menuFont_, MenuText(item->itemID));
        item->itemWidth = static_cast<UINT>(size.cx);
        item->itemHeight = static_cast<UINT>(std::max<int>(size.cy, GetSystemMetrics(SM_CYMENU)));
        return TRUE;
      }
      // A fixed owner-drawn box asks for this while it is still being created, before it is in the
      // maps, so the answer does not depend on finding the control.
      item->itemHeight = static_cast<UINT>(Scaled(kKeyingRowHeight));
      return TRUE;
    }
    case WM_DRAWITEM: {
      // The keying rows: the entry's text 2 pixels in from the row's left edge, its top at the row's top.
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      if (item->CtlType == ODT_MENU) {
        // Grey on the bar's own colour, in the middle of the room the bar gave it.
        BOOL flat = FALSE;
        // With flat menus switched on the bar has a colour of its own; filling with the other one
        // would make the item stand out as a box.
        SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0);
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(flat ? COLOR_MENUBAR : COLOR_MENU));
        const std::wstring text = MenuText(item->itemID);
        HGDIOBJ old = SelectObject(item->hDC, menuFont_);
        SetBkMode(item->hDC, TRANSPARENT);
        SetTextColor(item->hDC, GetSysColor(COLOR_GRAYTEXT));
        RECT area = item->rcItem;
        DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(item->hDC, old);
        return TRUE;
      }
      if (item->CtlType != ODT_COMBOBOX) return FALSE;
      const bool selected = item->itemState & ODS_SELECTED;
      FillRect(item->hDC, &item->rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      // The row number is -1 when nothing is selected; only the background and the focus frame are
      // drawn then.
      if (item->itemID != static_cast<UINT>(-1)) {
        const int length = static_cast<int>(SendMessageW(item->hwndItem, CB_GETLBTEXTLEN, item->itemID, 0));
        // One place more than the length, for the closing zero: "Normal" needs 7 and is cut back
        // to 6 below. A failed length query gives -1, which the max turns into an empty text.
        std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
        SendMessageW(item->hwndItem, CB_GETLBTEXT, item->itemID, reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max(length, 0)));
        SetBkMode(item->hDC, TRANSPARENT);
        SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT row = item->rcItem;
        row.left += Scaled(2);
        DrawTextW(item->hDC, text.c_str(), length, &row, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      }
      if (item->itemState & ODS_FOCUS) DrawFocusRect(item->hDC, &item->rcItem);
      return TRUE;
    }
    case WM_TIMER:
      // kAnnouncerTimer has to differ from 1, the id WinMain uses for a timer on this same window.
      // That timer merely wakes the message loop so that the report is written again.
      if (w != kAnnouncerTimer) break;
      AnnouncerTick();
      return 0;
    case WM_SETCURSOR:
      // The button passes this message up to its parents before it sets a cursor, with w naming
      // the window under the mouse. Returning TRUE ends the matter there, so the arrow does not
      // come back while a run is waited for.
      if (runWaiting_ && reinterpret_cast<HWND>(w) == Of("RunButton1")) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: every control and font scaled anew.
      dpi_ = HIWORD(w);
      PlaceAsSuggested(window_, *reinterpret_cast<const RECT*>(l));
      // The new dpi is already stored, because both calls scale by it; the fonts come first, as
      // PlaceControls hands them out.
      MakeFonts();
      PlaceControls();
      return 0;
    }
    case WM_CLOSE:
      // Closing the main window ends the program; every window goes with the process (WinMain).
      PostQuitMessage(0);
      return 0;
    case WM_DESTROY:
      // Cleared so that the destructor does not destroy the window a second time.
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, w, l);
}

// The notification codes of different control classes overlap: BN_CLICKED and STN_CLICKED are both
// 0. That is why each code is tested together with the control's name.
void MainWindow::Command(HWND control, int code) {
  const auto found = byHandle_.find(control);
  if (found == byHandle_.end()) return;
  const std::string_view name = found->second->name;
  if (code == BN_CLICKED) {
    if (name == "RunButton1") Guarded([this] { engine_.RunButton1Click(); });
    if (name == "Button3") Guarded([this] { engine_.Button3Click(); });
    if (name == "PlayButton1") {
      Guarded([this] { engine_.PlayButton1Click(); });
      // Runs after a failed start as well, since Guarded has by then shown the error and returned
      // normally.
      AnnouncePlay(true);
    }
    if (name == "PlayButton2") {
      Guarded([this] { engine_.PlayButton2Click(); });
      AnnouncePlay(false);
    }
    if (name == "TestButton1") TestButtonClick(true);
    if (name == "TestButton2") TestButtonClick(false);
    if (name == "FilterBox") FilterBoxClick();
    if (name == "QRMbox") QRMboxClick();
  }
  // The filter switch redraws the view when it gets the focus, before the click that gave it.
  if (code == BN_SETFOCUS && name == "FilterBox") BandwidthBarChange();
  if (code == CBN_SELCHANGE && name == "keying1") Guarded([this] { engine_.keying1Change(); });
  if (code == STN_CLICKED && name == "StaticText9") StaticText9Click();
}

// Every scroll notification the user causes runs the change, also one that leaves the position
// where it was; a position set in code sends none.
void MainWindow::Scrolled(HWND control) {
  const auto found = byHandle_.find(control);
  if (found == byHandle_.end()) return;
  TellChanged(found->second->name, EVENT_OBJECT_VALUECHANGE);
  if (found->second->name == "BandwidthBar" || found->second->name == "VolymBar1") BandwidthBarChange();
}

void MainWindow::Guarded(void (MainWindow::*handler)()) {
  Guarded([this, handler] { (this->*handler)(); });
}

void MainWindow::Guarded(void (Engine::*handler)()) {
  Guarded([this, handler] { (engine_.*handler)(); });
}

// Exceptions must not travel out through a window procedure into the system's code, so they end
// here in an error box. The caller cannot tell a failure from success. Exceptions not derived from
// std::exception pass through.
void MainWindow::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowError(present::FailureMessage(failure));
  }
}

void MainWindow::ShowError(const std::string& message) {
  const std::string text = present::ErrorBoxText(message);
  // Written before the box opens, because the box blocks until it is closed and the text is to be
  // in the file by then. A log that cannot be opened is passed over and the box still appears.
  if (!errorLog_.empty()) {
    if (FILE* log = _wfopen(errorLog_.c_str(), L"ab")) {
      std::fwrite(text.data(), 1, text.size(), log);
      std::fputc('\n', log);
      std::fclose(log);
    }
  }
  // The box runs a message loop of its own, so timers and painting go on, but keys do not pass
  // through TranslateKeys while it is open.
  MessageBoxW(window_, Wide(text).c_str(), Wide(present::kApplicationTitle).c_str(), MB_OK | MB_ICONERROR);
}

// Changes the slider's visibility and nothing else. A hidden slider also drops out of the Tab
// round, because TranslateKeys passes over hidden controls.
void MainWindow::FilterBoxClick() { ShowWindow(Of("BandwidthBar"), FilterBox() ? SW_SHOW : SW_HIDE); }

void MainWindow::QRMboxClick() {
  ShowWindow(Of("Qlabel1"), QRMbox() ? SW_SHOW : SW_HIDE);
  ShowWindow(Of("Qlabel2"), QRMbox() ? SW_SHOW : SW_HIDE);
}

// The picture stays as it is until the next DrawFilterView, which looks at whether this caption is
// hidden to choose its colours.
void MainWindow::StaticText9Click() { ShowWindow(Of("StaticText9"), SW_HIDE); }

void MainWindow::AboutClick() {
  if (!IsWindowVisible(about_)) ShowWindow(about_, SW_SHOW);  // a shown about window is not even raised
}

// The window is made on the first request and kept for later ones, which is why WinMain tests for
// null before using it. playback_ is handed over at that first request, so it has to be set before
// then.
void MainWindow::ShowCopyWindow() {
  if (!copy_) copy_ = std::make_unique<CopyWindow>(instance_, window_, engine_, playback_);
  copy_->Show();
}

void MainWindow::ShowCompareWindow() {
  if (!compare_) compare_ = std::make_unique<CompareWindow>(instance_, window_, engine_, playback_);
  compare_->Show();
}

// Goes through WM_CLOSE, so the menu command and the title bar's button end the program in the
// same way.
void MainWindow::exit1Click() { SendMessageW(window_, WM_CLOSE, 0, 0); }

void MainWindow::BandwidthBarChange() {
  Guarded([this] { engine_.RedrawFilterView(); });
}

// A click on a test's radio button that checks it runs its click; one on the checked button nothing.
void MainWindow::TestButtonClick(bool testA) {
  // This still reads the state before the click, since these radio buttons do not check
  // themselves; moving the mark is left to SetTestButton1.
  if (Checked(testA ? "TestButton1" : "TestButton2")) return;
  Guarded([this, testA] { engine_.SelectTest(testA); });
}

namespace {
// Whether a key pressed now is the shortcut's keys ("F5", "Ctrl+T").
bool KeysPressed(std::string_view keys, WPARAM key) {
  // A negative value means the key was down when the message being handled was posted.
  const bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0, alt = GetKeyState(VK_MENU) < 0;
  if (shift || alt) return false;
  // For "Ctrl+T" the length is 6 and keys[5] is 'T', which is also the virtual key code of that
  // key. This holds for capital letters and digits only, so the table has to spell its keys that
  // way.
  if (keys.starts_with("Ctrl+")) return control && keys.size() == 6 && key == static_cast<WPARAM>(keys[5]);
  if (control || keys.size() < 2 || keys[0] != 'F') return false;
  int number = 0;
  // Reads the number after the F: "F12" gives 1 and then 12, which is matched with VK_F1 + 11. A
  // name with something else among its digits is no function key and matches nothing.
  for (char digit : keys.substr(1)) {
    if (digit < '0' || digit > '9') return false;
    number = number * 10 + (digit - '0');
  }
  return number >= 1 && number <= 24 && key == static_cast<WPARAM>(VK_F1 + number - 1);
}
}  // namespace

// Carries out a command by its name, the same way its button or menu item does, and says whether
// it knew it. On false the key press stays unused and goes on to the control that has the focus.
bool MainWindow::Shortcut(std::string_view command) {
  if (command == "RunButton1")
    Guarded([this] { engine_.RunButton1Click(); });
  else if (command == "PlayButton1") {
    Guarded([this] { engine_.PlayButton1Click(); });
    AnnouncePlay(true);
  } else if (command == "PlayButton2") {
    Guarded([this] { engine_.PlayButton2Click(); });
    AnnouncePlay(false);
  } else if (command == "Stop") {
    // The function handed to the constructor, in WinMain the sound output's Stop, so stopping does
    // not pass through the engine.
    stop_();
    AnnounceStop();
  } else if (command == "SwitchTest")
    TestButtonClick(!TestButton1());
  else if (command == "Compare")
    ShowCompareWindow();
  else if (command == "CopyTest")
    ShowCopyWindow();
  else if (command == "HideImpulse")
    StaticText9Click();
  else if (command == "Shortcuts")
    MessageBoxW(window_, Wide(present::AllShortcutsText()).c_str(), Wide(present::kShortcutListTitle).c_str(),
                MB_OK | MB_ICONINFORMATION);
  else
    return false;  // the about window's own keys (Escape, Enter), which it takes itself
  return true;
}

// Returning true means the key is used up, and WinMain then neither translates nor dispatches the
// message. Presses with Alt held arrive as another message and are left to the menu.
bool MainWindow::TranslateKeys(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  // Controls inside group boxes count as children too. The about window is owned and not a child,
  // so its Escape and Enter reach AboutProc.
  if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
  for (const present::Shortcut& shortcut : present::kShortcuts)
    if (KeysPressed(shortcut.keys, message.wParam) && Shortcut(shortcut.command)) return true;
  if (message.wParam != VK_TAB) return false;
  const std::vector<std::string_view> chain = present::TabChain();
  const bool back = GetKeyState(VK_SHIFT) < 0;
  HWND focus = GetFocus();
  // The chain's length stands for a focus that is on none of its controls.
  size_t at = chain.size();
  for (size_t i = 0; i < chain.size(); ++i) {
    HWND control = Of(chain[i]);
    if (focus == control || IsChild(control, focus)) at = i;
  }
  for (size_t step = 1; step <= chain.size(); ++step) {
    // With no control of the chain focused, it starts at the last one going forward and at the
    // first going back, so that the first step lands on the chain's first or last control.
    const size_t start = at == chain.size() ? (back ? 0 : chain.size() - 1) : at;
    // In a chain of 5, Tab on number 4 gives (4 + 1) % 5 = 0, and Shift+Tab on number 0 gives (0 +
    // 10 - 1) % 5 = 4. The added lengths keep the unsigned subtraction from going below zero.
    const size_t next = back ? (start + chain.size() * 2 - step) % chain.size() : (start + step) % chain.size();
    HWND control = Of(chain[next]);
    // Hidden and disabled controls are stepped over. The last step comes round to the starting
    // control, so the search ends even if no other can take the focus.
    if (!IsWindowVisible(control) || !IsWindowEnabled(control)) continue;
    SetFocus(control);
    // An edit field reached with Tab has its whole text selected, as in the system's dialogs, so
    // that typing replaces it.
    if (byHandle_.at(control)->kind == ControlKind::Edit) SendMessageW(control, EM_SETSEL, 0, -1);
    return true;
  }
  return true;
}

std::string MainWindow::Text(std::string_view name) const { return Narrow(WindowText(Of(name))); }

void MainWindow::SetText(std::string_view name, const std::string& text) {
  SetWindowTextW(Of(name), Wide(text).c_str());
}

bool MainWindow::Checked(std::string_view name) const {
  return SendMessageW(Of(name), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::SetChecked(std::string_view name, bool on) {
  SendMessageW(Of(name), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

int MainWindow::Position(std::string_view name) const {
  return static_cast<int>(SendMessageW(Of(name), TBM_GETPOS, 0, 0));
}

void MainWindow::SetPosition(std::string_view name, int position) {
  SendMessageW(Of(name), TBM_SETPOS, TRUE, position);
  // A position set in code sends no scroll notification, so Scrolled does not run and the change
  // has to be reported here.
  TellChanged(name, EVENT_OBJECT_VALUECHANGE);
}

// Gives -1 while no shape is selected.
int MainWindow::keying1() const { return static_cast<int>(SendMessageW(Of("keying1"), CB_GETCURSEL, 0, 0)); }

// Selecting in code sends no CBN_SELCHANGE, so the engine's keying1Change is not called back from
// here.
void MainWindow::SetKeying1(int index) { SendMessageW(Of("keying1"), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// The two check boxes also show what their click shows, so that the panel never looks otherwise
// than it would after a user's click.
void MainWindow::SetQRMbox(bool on) {
  SetChecked("QRMbox", on);
  QRMboxClick();
}

void MainWindow::SetFilterBox(bool on) {
  SetChecked("FilterBox", on);
  FilterBoxClick();
}

// Checked in code without its click; the engine runs the click itself (Engine::SelectTest).
void MainWindow::SetTestButton1(bool testA) {
  // Compared before the marks are moved, so choosing the test that is already chosen announces
  // nothing.
  const bool changed = Checked("TestButton1") != testA;
  SetChecked("TestButton1", testA);
  // The two buttons do not exclude each other by themselves, so both are set here to keep one of
  // them checked and the other not.
  SetChecked("TestButton2", !testA);
  if (changed) AnnounceTest(testA);
}

std::string MainWindow::Label(PanelLabel label) const { return Text(LabelName(label)); }

// The order matters: the label is measured with its new text, and the gain label beside it can be
// lined up only once the power label has its new width.
void MainWindow::SetLabel(PanelLabel label, const std::string& text) {
  SetText(LabelName(label), text);
  FitToText(controls_.at(LabelName(label)));  // a label sizes itself to its text
  PlaceLabelLines();
  TellChanged(LabelName(label), EVENT_OBJECT_NAMECHANGE);
}

void MainWindow::SetOverloadVisible(bool visible) { ShowWindow(Of("StaticText12"), visible ? SW_SHOW : SW_HIDE); }

// The flag answers later cursor messages, but those come when the mouse moves. If it already rests
// on the button, the cursor has to be changed at once.
void MainWindow::SetRunCursor(RunCursor cursor) {
  runWaiting_ = cursor == RunCursor::crHourGlass;
  POINT mouse{};
  GetCursorPos(&mouse);
  if (WindowFromPoint(mouse) == Of("RunButton1")) SetCursor(LoadCursorW(nullptr, runWaiting_ ? IDC_WAIT : IDC_ARROW));
}

void MainWindow::SetRunCaption(const std::string& caption) { SetText("RunButton1", caption); }

void MainWindow::ClearFilterView() {
  std::fill_n(pictureBits_, kViewWidth * kViewHeight, 0xFFFFFFu);
  // No erasing is asked for, as PictureProc paints over the whole area anyway.
  InvalidateRect(Of("Image1"), nullptr, FALSE);
  TellChanged("Image1", EVENT_OBJECT_DESCRIPTIONCHANGE);
}

// Draws on top of what the bitmap already holds, so a fresh picture needs ClearFilterView first.
// Whether the caption is hidden is read from its own style bit: IsWindowVisible would also say no
// while the main window is not yet shown, as during start-up.
void MainWindow::DrawFilterView(const FilterCurves& curves) {
  // Once "Impulsrespons" is hidden, the impulse curve and the marks are drawn in white.
  const COLORREF impulse = (GetWindowLongW(Of("StaticText9"), GWL_STYLE) & WS_VISIBLE) ? kRed : kWhite;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, picture_);
  // GDI's lines leave out their last pixel, as the canvas the view was designed on draws them.
  auto polyline = [dc](const CurvePoints& points, COLORREF colour) {
    // The whole array is drawn, so CurvePoints has to hold exactly kCurvePointCount points.
    std::array<POINT, kCurvePointCount> path;
    for (size_t k = 0; k < points.size(); ++k) path[k] = {points[k].x, points[k].y};
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, path.data(), static_cast<int>(path.size()));
    // The pen has to leave the context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
  };
  polyline(curves.magnitude, kBlue);
  // Drawn second, so it covers the magnitude curve where they cross, in white as well as in red.
  polyline(curves.impulse, impulse);
  // The labels in the window's font at 96 dpi, without smoothing, on white boxes.
  HFONT labelFont = MakeFont(L"MS Sans Serif", 11, FW_NORMAL, NONANTIALIASED_QUALITY);
  HGDIOBJ oldFont = SelectObject(dc, labelFont);
  HPEN markPen = CreatePen(PS_SOLID, 1, impulse);
  HGDIOBJ oldPen = SelectObject(dc, markPen);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, kWhite);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  for (const FrequencyMark& mark : kFrequencyMarks) {
    MoveToEx(dc, mark.x, kMarkTop, nullptr);
    LineTo(dc, mark.x, kMarkBottom);
    const std::wstring label = Wide(mark.label);
    TextOutW(dc, mark.labelLeft, mark.labelTop, label.c_str(), static_cast<int>(label.size()));
  }
  // What the picture shows when it is not the low-pass, as the labels are drawn.
  if (curves.caption != nullptr) {
    const std::wstring caption = Wide(curves.caption);
    TextOutW(dc, kCaptionLeft, kCaptionTop, caption.c_str(), static_cast<int>(caption.size()));
  }
  SelectObject(dc, oldPen);
  DeleteObject(markPen);
  SelectObject(dc, oldFont);
  DeleteObject(labelFont);
  // Lets go of the bitmap before the repaint asked for below, in which PictureProc selects it into
  // a context of its own.
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  InvalidateRect(Of("Image1"), nullptr, FALSE);
  TellChanged("Image1", EVENT_OBJECT_DESCRIPTIONCHANGE);
}

}  // namespace pelqor::win
