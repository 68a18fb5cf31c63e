// Reading Pelqor's files on Windows (see input_file.h): only a file on a disk is read; a pipe
// (\\.\pipe\...), a device (CON, NUL, COM1) or a folder is refused without reading from it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "core/file_name.h"
#include "core/input_file.h"
#include "core/utf16.h"

namespace pelqor {

namespace {

struct Handle {
  HANDLE handle;
  ~Handle() { CloseHandle(handle); }
};

}  // namespace

std::string ReadInputFile(const std::string& path, size_t limit) {
  std::wstring name;
  try {
    name = PathOfName(path).wstring();
  } catch (const std::system_error&) {
    throw InputError("it cannot be opened");  // no file has a name that is not UTF-8
  }
  // No look at the name before it is opened: asking a pipe's attributes takes one of its instances.
  // Backup semantics open a folder too, so that it is refused below rather than failing with
  // "access denied".
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw InputError("it cannot be opened");
  const Handle file{handle};
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_PIPE:
      throw InputError("it is a pipe, not a file");
    case FILE_TYPE_CHAR:
      throw InputError("it is a device, not a file");
    default:
      throw InputError("it is not a file");
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) throw InputError("it cannot be read: " + LastErrorText());
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw InputError("it is a folder, not a file");
  std::string bytes;
  bytes.resize(limit + 1);
  size_t filled = 0;
  while (filled < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle, bytes.data() + filled, chunk, &got, nullptr))
      throw InputError("it cannot be read: " + LastErrorText());
    if (got == 0) break;
    filled += got;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace pelqor
