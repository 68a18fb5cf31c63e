// The steps of writing several files all or nothing (output_file.cpp holds their order), as each
// system carries them out (output_file_posix.cpp, output_file_windows.cpp). Every step raises
// OutputError with the file's name and the system's reason.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/output_file.h"

namespace pelqor::output_steps {

enum class Way {
  kStandardOutput,  // "-": the descriptor the process was given
  kInPlace,         // a device, a named pipe, a terminal: written through
  kBeside,          // a file on a disk or a new name: written beside it and moved over it
};

// One write of several files on this system; its end closes what is open and removes every
// temporary name still left (and, on POSIX, puts the stop signals' handlers back).
class SystemFiles {
 public:
  // Finds out what each name stands for; nothing is opened or written yet.
  SystemFiles(std::span<const OutputFile> files, PipeWithoutReader pipe);
  ~SystemFiles();
  SystemFiles(const SystemFiles&) = delete;
  SystemFiles& operator=(const SystemFiles&) = delete;

  Way WayOf(size_t file) const;
  // Whether the file written beside replaces an old one.
  bool Replaces(size_t file) const;
  // Opens a file written in place, before anything is written.
  void OpenInPlace(size_t file);
  // Writes the whole new contents beside the file, under a temporary name, and onto the disk.
  void WriteTemporary(size_t file);
  // Writes a file written in place (or standard output) and closes it.
  void WriteThrough(size_t file);
  // From here on nothing interrupts the moves until the write ends.
  void HoldInterruptions();
  // Gives the old file a second name (a hard link) to go back to; false where there can be none.
  bool KeepOld(size_t file);
  // Moves the temporary file over its name: the system's reason when it refuses.
  std::optional<std::string> MoveIntoPlace(size_t file);
  // Undoes a move that succeeded: the old file back under its own name, or the new one removed.
  void PutBackOld(size_t file);
  void RemoveNew(size_t file);
  [[noreturn]] void Fail(size_t file, const std::string& reason) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pelqor::output_steps
