// Writing several files all or nothing (see output_file.h), in the same order on every system;
// output_file_posix.cpp and output_file_windows.cpp carry out the steps with each system's calls.
#include "core/output_file.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/output_file_steps.h"

namespace pelqor {

namespace {

// The temporary names are the process's own (the POSIX signal handlers know them): one write at a time.
std::mutex g_writing;
std::atomic<bool> g_syncEachFile{true};

}  // namespace

void SetSyncEachFile(bool sync) { g_syncEachFile.store(sync, std::memory_order_relaxed); }
bool SyncEachFile() { return g_syncEachFile.load(std::memory_order_relaxed); }

void WriteOutputFiles(std::span<const OutputFile> files, PipeWithoutReader pipe) {
  using output_steps::Way;
  if (files.size() > kMaxOutputFiles) throw OutputError("too many files to write at once");
  RefuseTheSameFileTwice(files);
  const std::lock_guard lock(g_writing);
  output_steps::SystemFiles system(files, pipe);
  const size_t count = files.size();
  // Whatever is written through is opened first: a name that cannot be opened (a folder, a
  // device without permission) fails the whole write before any byte has gone anywhere.
  for (size_t i = 0; i < count; ++i)
    if (system.WayOf(i) == Way::kInPlace) system.OpenInPlace(i);
  for (size_t i = 0; i < count; ++i)
    if (system.WayOf(i) == Way::kBeside) system.WriteTemporary(i);
  // Every temporary file is complete: now what cannot wait, then the moves.
  for (size_t i = 0; i < count; ++i)
    if (system.WayOf(i) != Way::kBeside) system.WriteThrough(i);
  // No interruption between the moves: it would leave one file new and the other old.
  system.HoldInterruptions();
  std::vector<size_t> beside;
  for (size_t i = 0; i < count; ++i)
    if (system.WayOf(i) == Way::kBeside) beside.push_back(i);
  // A move the system refuses after another has succeeded (the folder changed meanwhile) is
  // undone: each old file keeps a second name until all are moved, and goes back under its own.
  // Where the file system has no hard links, there is no second name and nothing to undo with.
  std::vector<bool> kept(count, false);
  if (beside.size() > 1)
    for (size_t i : beside) kept[i] = system.Replaces(i) && system.KeepOld(i);
  for (size_t n = 0; n < beside.size(); ++n) {
    const std::optional<std::string> refused = system.MoveIntoPlace(beside[n]);
    if (!refused) continue;
    for (size_t m = 0; m < n; ++m) {
      const size_t j = beside[m];
      if (kept[j]) {
        system.PutBackOld(j);
      } else if (!system.Replaces(j)) {
        system.RemoveNew(j);
      }
    }
    system.Fail(beside[n], *refused);
  }
}

void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes, PipeWithoutReader pipe) {
  const OutputFile file{path, bytes};
  WriteOutputFiles({&file, 1}, pipe);
}

}  // namespace pelqor
