// The steps of writing Pelqor's files on Windows (see output_file.h, and output_file.cpp for their
// order): a file on a disk is written beside its name and moved over it in one step; a device
// (NUL, CON) or a pipe is written in place.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/file_name.h"
#include "core/output_file.h"
#include "core/output_file_steps.h"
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

using output_steps::Way;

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

void WriteTemporary(Plan& plan) {
  const std::wstring name = plan.name + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) Fail(plan.path, LastErrorText());
  plan.temporary = name;
  bool ok = WriteAll(file, plan.bytes) && (!SyncEachFile() || FlushFileBuffers(file));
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

namespace output_steps {

struct SystemFiles::State {
  ~State() {
    for (Plan& plan : plans) {
      if (plan.handle != INVALID_HANDLE_VALUE) CloseHandle(plan.handle);
      if (!plan.temporary.empty()) DeleteFileW(plan.temporary.c_str());
      if (!plan.kept.empty()) DeleteFileW(plan.kept.c_str());
    }
  }
  std::vector<Plan> plans;
};

// A pipe on Windows is opened only when its server waits for a client, so it never waits here.
SystemFiles::SystemFiles(std::span<const OutputFile> files, PipeWithoutReader) {
  std::vector<Plan> plans;
  for (const OutputFile& file : files) plans.push_back(MakePlan(file));
  state_.reset(new State{std::move(plans)});
}

SystemFiles::~SystemFiles() = default;

Way SystemFiles::WayOf(size_t file) const { return state_->plans[file].way; }

bool SystemFiles::Replaces(size_t file) const { return state_->plans[file].existed; }

void SystemFiles::OpenInPlace(size_t file) {
  Plan& plan = state_->plans[file];
  plan.handle = CreateFileW(plan.name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (plan.handle == INVALID_HANDLE_VALUE) pelqor::Fail(plan.path, LastErrorText());
}

void SystemFiles::WriteTemporary(size_t file) { pelqor::WriteTemporary(state_->plans[file]); }

void SystemFiles::WriteThrough(size_t file) { pelqor::WriteThrough(state_->plans[file]); }

// Windows has no signals to hold: a console's Ctrl-C runs on a thread of the system's own.
void SystemFiles::HoldInterruptions() {}

// A read-only file's second name could not be deleted again (and Windows moves nothing over it
// anyway): it gets none. Without hard links (FAT) there is none either.
bool SystemFiles::KeepOld(size_t file) {
  Plan& plan = state_->plans[file];
  const DWORD attributes = GetFileAttributesW(plan.name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const std::wstring name = plan.name + L"." + std::to_wstring(GetCurrentProcessId()) + L".old";
  if (!CreateHardLinkW(name.c_str(), plan.name.c_str(), nullptr)) return false;
  plan.kept = name;
  return true;
}

std::optional<std::string> SystemFiles::MoveIntoPlace(size_t file) {
  Plan& plan = state_->plans[file];
  if (!MoveFileExW(plan.temporary.c_str(), plan.name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return LastErrorText();
  plan.temporary.clear();
  return std::nullopt;
}

void SystemFiles::PutBackOld(size_t file) {
  Plan& plan = state_->plans[file];
  if (MoveFileExW(plan.kept.c_str(), plan.name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    plan.kept.clear();
}

void SystemFiles::RemoveNew(size_t file) { DeleteFileW(state_->plans[file].name.c_str()); }

void SystemFiles::Fail(size_t file, const std::string& reason) const { pelqor::Fail(state_->plans[file].path, reason); }

}  // namespace output_steps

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

// Windows has no call that flushes a whole volume without administrator rights; the files were
// flushed one by one unless SetSyncEachFile(false), and then the system writes them in its time.
void SyncFileSystemOf(const std::string&) {}

}  // namespace pelqor
