// File names as Pelqor holds them: UTF-8 text on every system. The system's own paths are made
// from them here, and only here: on Windows a narrow name handed to the C++ library or to the
// system's "A" functions would be read in the ANSI code page (or byte for byte), so that a name
// outside ASCII (a user folder "C:\Users\Jürgen") would become another name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelqor {

// The path a UTF-8 name stands for. Raises std::filesystem::filesystem_error (a std::system_error)
// where the system cannot hold the name (on Windows, bytes that are not UTF-8).
inline std::filesystem::path PathOfName(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// A path's name in UTF-8.
inline std::string NameOfPath(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace pelqor
