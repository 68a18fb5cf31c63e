// What the windows on Windows read back from their controls: a control's text, and how far a
// text's ink reaches in a font (the main window fits its captions by it; the reports say it).
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pelqor::win {

inline std::wstring WindowText(HWND control) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

// How far the letters' ink reaches from the left edge when `text` is drawn in the font selected
// into `dc`: the box may cut what lies beyond it (a bitmap font's blank after its last letter).
inline int InkWidth(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (size.cx <= 0 || size.cy <= 0) return 0;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size.cx;
  info.bmiHeader.biHeight = -size.cy;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  if (bitmap == nullptr) return size.cx;
  HDC scratch = CreateCompatibleDC(dc);
  HGDIOBJ oldBitmap = SelectObject(scratch, bitmap);
  HGDIOBJ oldFont = SelectObject(scratch, GetCurrentObject(dc, OBJ_FONT));
  std::fill_n(bits, size.cx * size.cy, 0xFFFFFFu);
  SetBkMode(scratch, TRANSPARENT);
  SetTextColor(scratch, RGB(0, 0, 0));
  TextOutW(scratch, 0, 0, text.c_str(), static_cast<int>(text.size()));
  GdiFlush();
  int ink = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = ink; x < size.cx; ++x)
      if ((bits[y * size.cx + x] & 0xFFFFFFu) != 0xFFFFFFu) ink = x + 1;
  SelectObject(scratch, oldFont);
  SelectObject(scratch, oldBitmap);
  DeleteDC(scratch);
  DeleteObject(bitmap);
  return ink;
}

}  // namespace pelqor::win
