#include <clocale>
#include <cstdlib>
#include <string_view>

#include "cli/arguments.h"

namespace pelqor {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool NumbersAsInC(const char* lcAll, const char* lcNumeric, const char* lang) {
  std::string_view name;
  for (const char* variable : {lcAll, lcNumeric, lang}) {
    if (variable != nullptr && *variable != '\0') {
      name = variable;
      break;
    }
  }
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

void UseUsersNumberFormat() {
  // Loading a locale reads a dozen files, a third to two thirds of a millisecond of every start of
  // a render: not done when it would give the numbers the process already has.
  if (NumbersAsInC(std::getenv("LC_ALL"), std::getenv("LC_NUMERIC"), std::getenv("LANG"))) return;
  std::setlocale(LC_NUMERIC, "");
}

}  // namespace pelqor
