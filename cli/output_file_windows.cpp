// The renderer's image on Windows: written beside its name, then moved over it in one step.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "cli/output_file.h"

namespace pelqor {

namespace {

std::string LastErrorText() {
  const DWORD error = GetLastError();
  char* text = nullptr;
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

}  // namespace

// The file appears complete under its name, or not at all: a temporary beside it, flushed, then
// moved over the name (replacing an older file).
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes) {
  if (path == "-") {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);  // no line-end translation in the image
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
      throw OutputError("cannot write to standard output");
    return;
  }
  const std::string temporary = path + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  const HANDLE file =
      CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw OutputError("cannot write '" + path + "': " + LastErrorText());
  bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
  std::string reason = ok ? "" : LastErrorText();
  if (!CloseHandle(file) && ok) {
    ok = false;
    reason = LastErrorText();
  }
  if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    reason = LastErrorText();
  }
  if (!ok) {
    DeleteFileA(temporary.c_str());
    throw OutputError("cannot write '" + path + "': " + reason);
  }
}

}  // namespace pelqor
