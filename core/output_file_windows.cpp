// Writing Pelqor's files on Windows (see output_file.h): a file on a disk is written beside its
// name and moved over it in one step; a device (NUL, CON) or a pipe is written in place.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_name.h"
#include "core/output_file.h"
#include "core/utf16.h"

namespace pelqor {

namespace {

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
    bytes = bytes.subspan(written);
  }
  return true;
}

[[noreturn]] void Fail(const std::string& path, const std::string& reason) {
  throw OutputError("cannot write '" + path + "': " + reason, reason);
}

// The system's (UTF-16) name of a file Pelqor names in UTF-8; empty for bytes that are not UTF-8,
// which name no file.
std::wstring SystemName(const std::string& path) {
  try {
    return PathOfName(path).wstring();
  } catch (const std::system_error&) {
    return {};
  }
}

std::mutex g_writing;

enum class Way { kStandardOutput, kInPlace, kBeside };

struct Plan {
  Way way = Way::kStandardOutput;
  std::string path;   // as the user gave it, for the messages
  std::wstring name;  // as the system knows it
  std::span<const uint8_t> bytes;
  bool existed = false;                  // written beside: an old file is replaced
  HANDLE handle = INVALID_HANDLE_VALUE;  // written through: opened before anything is written
  std::wstring temporary;                // written beside: its name while it exists
  std::wstring kept;                     // a second name of the old file while several are renamed
};

// An existing name opened for its type and identity only; INVALID_HANDLE_VALUE when it does not exist.
HANDLE OpenForQuery(const std::wstring& name) {
  if (name.empty()) return INVALID_HANDLE_VALUE;
  return CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Plan MakePlan(const OutputFile& file) {
  Plan plan;
  plan.path = file.path;
  plan.bytes = file.bytes;
  if (file.path == "-") return plan;
  plan.way = Way::kBeside;
  plan.name = SystemName(file.path);
  if (plan.name.empty()) Fail(file.path, "its name is not UTF-8 text");
  const HANDLE existing = OpenForQuery(plan.name);
  if (existing == INVALID_HANDLE_VALUE) return plan;
  plan.existed = true;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool onDisk = GetFileType(existing) == FILE_TYPE_DISK;
  const bool folder =
      onDisk && GetFileInformationByHandle(existing, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(existing);
  if (!onDisk) plan.way = Way::kInPlace;
  if (folder) Fail(file.path, "it is a folder");
  return plan;
}

struct Cleanup {
  std::vector<Plan>& plans;
  ~Cleanup() {
    for (Plan& plan : plans) {
      if (plan.handle != INVALID_HANDLE_VALUE) CloseHandle(plan.handle);
      if (!plan.temporary.empty()) DeleteFileW(plan.temporary.c_str());
      if (!plan.kept.empty()) DeleteFileW(plan.kept.c_str());
    }
  }
};

void WriteTemporary(Plan& plan) {
  const std::wstring name = plan.name + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(plan.path, LastErrorText());
  plan.temporary = name;
  bool ok = WriteAll(file, plan.bytes) && FlushFileBuffers(file);
  std::string reason = ok ? "" : LastErrorText();
  if (!CloseHandle(file) && ok) {
    ok = false;
    reason = LastErrorText();
  }
  if (!ok) Fail(plan.path, reason);
}

void WriteThrough(Plan& plan) {
  if (plan.way == Way::kStandardOutput) {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);  // no line-end translation in the image
    if (std::fwrite(plan.bytes.data(), 1, plan.bytes.size(), stdout) != plan.bytes.size() || std::fflush(stdout) != 0)
      throw OutputError("cannot write to standard output", "cannot write to standard output");
    return;
  }
  const bool ok = WriteAll(plan.handle, plan.bytes);
  const std::string reason = ok ? "" : LastErrorText();
  CloseHandle(plan.handle);
  plan.handle = INVALID_HANDLE_VALUE;
  if (!ok) Fail(plan.path, reason);
}

}  // namespace

// A pipe on Windows is opened only when its server waits for a client, so it never waits here.
void WriteOutputFiles(std::span<const OutputFile> files, PipeWithoutReader) {
  RefuseTheSameFileTwice(files);
  const std::lock_guard lock(g_writing);
  std::vector<Plan> plans;
  for (const OutputFile& file : files) plans.push_back(MakePlan(file));
  Cleanup cleanup{plans};
  for (Plan& plan : plans) {
    if (plan.way != Way::kInPlace) continue;
    plan.handle = CreateFileW(plan.name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (plan.handle == INVALID_HANDLE_VALUE) Fail(plan.path, LastErrorText());
  }
  for (Plan& plan : plans)
    if (plan.way == Way::kBeside) WriteTemporary(plan);
  for (Plan& plan : plans)
    if (plan.way != Way::kBeside) WriteThrough(plan);
  std::vector<Plan*> beside;
  for (Plan& plan : plans)
    if (plan.way == Way::kBeside) beside.push_back(&plan);
  // A move the system refuses after another has succeeded is undone: each old file keeps a second
  // name (a hard link) until all are moved, and goes back under its own; without hard links (FAT)
  // there is nothing to undo with. A read-only file's second name could not be deleted again (and
  // Windows moves nothing over it anyway): it gets none.
  if (beside.size() > 1) {
    for (Plan* plan : beside) {
      const DWORD attributes = GetFileAttributesW(plan->name.c_str());
      if (!plan->existed || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) continue;
      const std::wstring name = plan->name + L"." + std::to_wstring(GetCurrentProcessId()) + L".old";
      if (CreateHardLinkW(name.c_str(), plan->name.c_str(), nullptr)) plan->kept = name;
    }
  }
  for (size_t n = 0; n < beside.size(); ++n) {
    Plan& plan = *beside[n];
    if (MoveFileExW(plan.temporary.c_str(), plan.name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      plan.temporary.clear();
      continue;
    }
    const std::string reason = LastErrorText();
    for (size_t m = 0; m < n; ++m) {
      Plan& moved = *beside[m];
      if (!moved.kept.empty()) {
        if (MoveFileExW(moved.kept.c_str(), moved.name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
          moved.kept.clear();
      } else if (!moved.existed) {
        DeleteFileW(moved.name.c_str());
      }
    }
    Fail(plan.path, reason);
  }
}

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes, PipeWithoutReader pipe) {
  const OutputFile file{path, bytes};
  WriteOutputFiles({&file, 1}, pipe);
}

namespace {

// An open file's volume and index, where the system has them (files on a disk).
bool FileId(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK &&
         GetFileInformationByHandle(handle, &info);
}

// The full path of a name, in one case (Windows' file names ignore it).
std::wstring FullPath(const std::wstring& name) {
  std::wstring full(32768, L'\0');
  const DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = name;
  std::transform(full.begin(), full.end(), full.begin(), [](wchar_t c) { return std::towlower(c); });
  return full;
}

}  // namespace

bool SameOutputFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  const std::wstring nameA = SystemName(a), nameB = SystemName(b);
  if (a != "-" && b != "-" && !nameA.empty() && FullPath(nameA) == FullPath(nameB)) return true;
  BY_HANDLE_FILE_INFORMATION one{}, other{};
  const HANDLE first = a == "-" ? GetStdHandle(STD_OUTPUT_HANDLE) : OpenForQuery(nameA);
  const HANDLE second = b == "-" ? GetStdHandle(STD_OUTPUT_HANDLE) : OpenForQuery(nameB);
  const bool same = FileId(first, one) && FileId(second, other) &&
                    one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                    one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
  if (a != "-" && first != INVALID_HANDLE_VALUE) CloseHandle(first);
  if (b != "-" && second != INVALID_HANDLE_VALUE) CloseHandle(second);
  return same;
}

}  // namespace pelqor
