// What every window of Pelqor's on Windows makes the same way: its window classes, its fonts and
// the dpi it is laid out at.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

namespace pelqor::win {

// The window procedure of a class whose windows each belong to an object of type Window (one
// that has `window_` and `Handle`, and names this its friend): the object handed to
// CreateWindowExW is kept with the window, and from then on each message goes to its Handle.
template <class Window>
LRESULT CALLBACK WindowProcOf(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return self != nullptr ? self->Handle(message, w, l) : DefWindowProcW(window, message, w, l);
}

// The face colour as a class's background.
inline HBRUSH FaceBackground() { return reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1); }

// Registers one of the program's window classes: the arrow cursor, `background` behind it (null:
// the window paints all of itself), the program's icon on a top-level window. Registering a name
// again fails harmlessly, so that a window made a second time finds its class.
inline void RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background,
                                bool topLevel = false) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = proc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = background;
  if (topLevel) windowClass.hIcon = LoadIconW(instance, L"PELQOR");
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
}

// A font of `family` whose characters are `pixels` high.
inline HFONT MakeFont(const wchar_t* family, int pixels, int weight = FW_NORMAL, DWORD quality = DEFAULT_QUALITY) {
  return CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, quality, VARIABLE_PITCH | FF_SWISS, family);
}

// The companion windows' font at `dpi`: the dialog font, 12 pixels high at 96 dpi.
inline HFONT MakeDialogFont(UINT dpi, int weight = FW_NORMAL) {
  return MakeFont(L"MS Shell Dlg 2", MulDiv(12, static_cast<int>(dpi), 96), weight);
}

// The window's dpi where Windows can say it per monitor; the system's otherwise.
inline UINT WindowDpi(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto getDpi = reinterpret_cast<GetDpi>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi != nullptr)
    if (const UINT dpi = getDpi(window); dpi != 0) return dpi;
  HDC dc = GetDC(window);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(window, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The height at 96 dpi a drop-down was made with (its field and its list), which RescaleChildren
// cannot read back from the control: kept in the control's user data, which a standard control
// leaves to its program (and which, unlike a property, needs no removing before the control goes).
inline void KeepMadeHeight(HWND control, int height96) { SetWindowLongPtrW(control, GWLP_USERDATA, height96); }
inline int MadeHeight(HWND control) { return static_cast<int>(GetWindowLongPtrW(control, GWLP_USERDATA)); }

// Moved to a monitor of another scale: every control of `window` (its children) placed and sized
// anew from `from` dpi to `to`, in `font`; with them a drop-down's list (by its made height, and
// its width) and a list's columns (an up-down arrow keeps its place at the right of its box, both
// scaled alike). What the window draws itself it draws at its new dpi when next painted.
inline void RescaleChildren(HWND window, UINT from, UINT to, HFONT font) {
  struct Rescale {
    HWND window;
    UINT from, to;
    HFONT font;
    int At(int pixels) const { return MulDiv(pixels, static_cast<int>(to), static_cast<int>(from)); }
  } rescale{window, from, to, font};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM l) CALLBACK -> BOOL {
        const Rescale& r = *reinterpret_cast<const Rescale*>(l);
        if (GetParent(child) != r.window) return TRUE;  // a part of a control, which it places itself
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(HWND_DESKTOP, r.window, reinterpret_cast<POINT*>(&place), 2);
        // A drop-down's window is its field, not the height it was made with (the list's too).
        const int made = lstrcmpiW(name, WC_COMBOBOXW) == 0 ? MadeHeight(child) : 0;
        const int height = made > 0 ? MulDiv(made, static_cast<int>(r.to), 96) : r.At(place.bottom - place.top);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(r.font), FALSE);
        SetWindowPos(child, nullptr, r.At(place.left), r.At(place.top), r.At(place.right - place.left), height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (lstrcmpiW(name, WC_COMBOBOXW) == 0) {
          const auto width = static_cast<int>(SendMessageW(child, CB_GETDROPPEDWIDTH, 0, 0));
          if (width > 0) SendMessageW(child, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(r.At(width)), 0);
        }
        if (lstrcmpiW(name, WC_LISTVIEWW) == 0) {
          const int columns = Header_GetItemCount(ListView_GetHeader(child));
          for (int c = 0; c < columns; ++c) ListView_SetColumnWidth(child, c, r.At(ListView_GetColumnWidth(child, c)));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&rescale));
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Moved to a monitor of another scale (WM_DPICHANGED): the frame where Windows suggests, which
// keeps the window under the pointer and of the same size to the eye.
inline void PlaceAsSuggested(HWND window, const RECT& suggested) {
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A companion window's scale: its dpi and its fonts there (the dialog font, and its bold for
// headings), made anew when the window moves to a monitor of another scale. Kept longer than the
// window's controls, which use the fonts.
class DialogScale {
 public:
  DialogScale() = default;
  DialogScale(const DialogScale&) = delete;
  DialogScale& operator=(const DialogScale&) = delete;
  ~DialogScale() { Free(font_, bold_); }

  // The dpi of the window just made.
  void Take(HWND window) {
    Free(font_, bold_);
    dpi_ = WindowDpi(window);
    Make();
  }
  UINT Dpi() const { return dpi_; }
  HFONT Font() const { return font_; }
  HFONT Bold() const { return bold_; }
  int Scaled(int pixels96) const { return MulDiv(pixels96, static_cast<int>(dpi_), 96); }

  // WM_DPICHANGED: the frame where Windows suggests, the fonts anew at `dpi`, and every control
  // scaled from the old dpi (the old fonts go once no control uses them).
  void Follow(HWND window, UINT dpi, const RECT& suggested) {
    const UINT before = dpi_;
    const HFONT font = font_, bold = bold_;
    dpi_ = dpi;
    Make();
    PlaceAsSuggested(window, suggested);
    RescaleChildren(window, before, dpi_, font_);
    Free(font, bold);
  }

 private:
  void Make() {
    font_ = MakeDialogFont(dpi_);
    bold_ = MakeDialogFont(dpi_, FW_BOLD);
  }
  static void Free(HFONT font, HFONT bold) {
    for (HFONT f : {font, bold})
      if (f != nullptr) DeleteObject(f);
  }

  UINT dpi_ = 96;
  HFONT font_ = nullptr, bold_ = nullptr;
};

}  // namespace pelqor::win
