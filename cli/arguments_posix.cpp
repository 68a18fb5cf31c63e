#include "cli/arguments.h"

namespace pelqor {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

}  // namespace pelqor
