// Every file Pelqor reads (set-ups and reports read as set-ups) goes through here, so that no
// name can make a reader wait: only a regular file is read. A named pipe (which would wait in its
// open for a writer, and in its read for one that never closes it), a folder, a device or a socket
// is refused at once, without waiting and without reading from it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace pelqor {

// A file that cannot be read; what() is the reason alone ("it is a named pipe, not a file"), for
// the caller to name the file and say what it wanted it for.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The first bytes of the regular file `path` (a UTF-8 name), at most `limit` + 1 of them, so that
// the caller can tell a file longer than `limit`. Raises InputError.
std::string ReadInputFile(const std::string& path, size_t limit);

}  // namespace pelqor
