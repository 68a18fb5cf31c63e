// What the error box says, for every front end: a handler's failure turned into its message, and
// the message as the box shows it.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace pelqor::present {

// The message as the box shows it: a full stop appended when it does not end with one.
std::string ErrorBoxText(std::string_view message);

// What a failure that ended a handler says: the program's own error its whole message (which
// may hold a NUL), running out of memory "Out of memory", anything else its what().
std::string FailureMessage(const std::exception& failure);

}  // namespace pelqor::present
