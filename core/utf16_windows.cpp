/*
 * Converts text by calling the system's converter twice, first to measure and then to fill a
 * string of that size, and words system errors through the same conversion.
 */
#include <windows.h>

#include <string>

#include "core/utf16.h"

namespace pelqor {

std::wstring Wide(std::string_view text) {
  // The converter treats a zero length as an error, so empty text must not reach it.
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string LastErrorText() {
  // Read before anything else, since later system calls may overwrite it.
  const DWORD error = GetLastError();
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast; LocalFree
  // must release it.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? Narrow(std::wstring_view(text, length)) : "error " + std::to_string(error);
  LocalFree(text);
  // Works from the end: "Access is denied.\r\n" loses \n, \r, then the stop.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace pelqor
