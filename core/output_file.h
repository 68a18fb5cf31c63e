// Every file Pelqor writes (the renderer's image and report, the window's saved images) goes
// through here, so that none of them ever destroys what its name stands for:
// - a regular file (or a new one) is written beside its name under a short temporary name and
//   renamed over it once complete: the old file stays whole until then; it keeps its mode (and
//   owner, where the system lets us); an interruption (SIGINT, SIGTERM, SIGHUP) removes the
//   temporary files;
// - a symbolic link is followed, and the file it points to is treated so; the link stays; a link
//   that another user left in a sticky folder anyone may write to (/tmp) is refused, as the
//   kernel refuses to follow it (fs.protected_symlinks);
// - whatever else a name stands for (a device, a named pipe, a terminal, standard output under
//   any of its names) is written in place ("written through"), since replacing it would destroy it.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelqor {

// A failure to write (or to play), with the message as the user reads it (the caller adds the
// full stop). `reason` is the system's reason alone, for a front end that names the file itself.
struct OutputError : std::runtime_error {
  explicit OutputError(const std::string& message) : std::runtime_error(message), reason(message) {}
  OutputError(const std::string& message, std::string why) : std::runtime_error(message), reason(std::move(why)) {}
  std::string reason;
};

// One file to write: its name as the user gave it ("-" for standard output) and its bytes.
struct OutputFile {
  std::string path;
  std::span<const uint8_t> bytes;
};

// What a named pipe that no program reads from does: the renderer waits for a reader, as the
// shell's programs do; a window must not hang, and refuses ("no program reads from it").
enum class PipeWithoutReader { kWait, kRefuse };

// Writes the bytes to `path`, "-" for standard output. Raises OutputError.
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes,
                     PipeWithoutReader pipe = PipeWithoutReader::kWait);

// The most files one write takes together (the renderer's image and report, a test's files).
inline constexpr size_t kMaxOutputFiles = 4;

// Writes several files that belong together: each new or replaced file appears only when all of
// them are complete, else none does and every old file stays as it was. Files written through
// cannot wait or be taken back: they are opened before anything is written (so that a name that
// cannot be opened fails the whole write), and written, in order, after every temporary file is
// complete and before any is renamed; once a file written through has taken all of its bytes it
// counts as complete. The renames are not interrupted, and one the system refuses after another
// succeeded is undone (each old file keeps a second name, a hard link, until all are renamed).
// Raises OutputError; refuses the same file twice (see SameOutputFile) and more than
// kMaxOutputFiles.
void WriteOutputFiles(std::span<const OutputFile> files, PipeWithoutReader pipe = PipeWithoutReader::kWait);

// Whether each file is forced to the disk before it is renamed over its name (the default). A
// program that writes many files it can make again (a data set's clips) switches it off and syncs
// the file system once at the end instead (SyncFileSystemOf), so that its writes do not wait for
// the disk one after the other; a file is still complete or absent under its name.
void SetSyncEachFile(bool sync);
bool SyncEachFile();
// Forces everything written to the file system that holds `path` to the disk; raises OutputError.
void SyncFileSystemOf(const std::string& path);

// Whether two names stand for the same file: the same text, standard output under any of its
// names ("-", /dev/stdout, /proc/self/fd/1), one existing file under two names (links, hard
// links, "./"), or the same new name in the same folder reached two ways.
bool SameOutputFile(const std::string& a, const std::string& b);

// Raises OutputError when two of the files are one file, which would end up holding one of them.
inline void RefuseTheSameFileTwice(std::span<const OutputFile> files) {
  for (size_t i = 0; i < files.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (SameOutputFile(files[i].path, files[j].path))
        throw OutputError("cannot write '" + files[i].path + "' twice", "the same file twice");
}

}  // namespace pelqor
