// Text between Pelqor (UTF-8 everywhere) and Windows' own functions (UTF-16), for the Windows
// builds only: the window, the renderer's arguments and the writer's messages. File names become
// paths through core/file_name.h instead.
#pragma once

#include <string>
#include <string_view>

namespace pelqor {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);

// The system's message for its last error (GetLastError), in UTF-8 and without its full stop.
std::string LastErrorText();

}  // namespace pelqor
