// What every window of Pelqor's on Windows makes the same way: its window classes, its fonts and
// the dpi it is laid out at.
#pragma once

#include <windows.h>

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

}  // namespace pelqor::win
