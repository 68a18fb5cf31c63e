/*
 * Splits the process's UTF-16 command line into UTF-8 arguments, leaving out the program's name.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <clocale>

#include "cli/arguments.h"
#include "core/utf16.h"

namespace pelqor {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv + 1, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  // The array and its strings are one block, which the caller must free with LocalFree.
  LocalFree(wide);
  return arguments;
}

void UseUsersNumberFormat() { std::setlocale(LC_NUMERIC, ""); }

}  // namespace pelqor
