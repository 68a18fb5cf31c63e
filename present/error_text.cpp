/*
 * Turns the exception that ended a handler into a message, and closes a message with a full stop
 * for the error box.
 */
#include "present/error_text.h"

#include <new>

#include "core/errors.h"

namespace pelqor::present {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  if (!text.ends_with('.')) text += '.';
  return text;
}

std::string FailureMessage(const std::exception& failure) {
  // Asked first, because a string made from what() ends at the first NUL.
  if (const auto* own = dynamic_cast<const PelqorError*>(&failure)) return own->message();
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return "Out of memory";
  return failure.what();
}

}  // namespace pelqor::present
