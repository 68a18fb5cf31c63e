// Where the renderer puts its image: standard output, or a named file that appears complete or
// not at all.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace pelqor {

// A failure to write or to play, with the reason as the user reads it (the caller adds the full stop).
struct OutputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes the bytes to `path`, "-" for standard output. Raises OutputError.
void WriteOutputFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace pelqor
