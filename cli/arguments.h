// A command-line program's arguments as Pelqor holds text: UTF-8, file names included
// (core/file_name.h).
#pragma once

#include <string>
#include <vector>

namespace pelqor {

// The arguments after the program's name. On POSIX systems argv itself; on Windows, whose narrow
// argv is in the ANSI code page (a name outside it already lost), the UTF-16 command line.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Reads numbers as the user writes them (the decimal separator of the options, the set-up files
// and the panel's texts) from the user's locale; nothing else of the locale is used.
void UseUsersNumberFormat();

// True when the locale the environment names for numbers (LC_ALL, else LC_NUMERIC, else LANG;
// null or empty when unset) writes them as the C locale a program starts in: C, POSIX and C with
// another character set (C.UTF-8). POSIX systems only; there an empty name is C.
bool NumbersAsInC(const char* lcAll, const char* lcNumeric, const char* lang);

}  // namespace pelqor
