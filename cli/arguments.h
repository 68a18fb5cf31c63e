// A command-line program's arguments as Pelqor holds text: UTF-8, file names included
// (core/file_name.h).
#pragma once

#include <string>
#include <vector>

namespace pelqor {

// The arguments after the program's name. On POSIX systems argv itself; on Windows, whose narrow
// argv is in the ANSI code page (a name outside it already lost), the UTF-16 command line.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace pelqor
