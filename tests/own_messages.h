// What the tests, the window's soak test and the fuzz target share about the program's errors:
// how to catch one's whole message, and which messages a run may give for the panel it read.
#pragma once

#include <functional>
#include <string>

#include "core/errors.h"
#include "core/text_conversion.h"
#include "synth/keyer.h"
#include "synth/panel.h"

namespace pelqor::testing {

// The whole message of the error that `action` raises (also past a NUL that a pasted text carried
// into it), or "" when it completes.
inline std::string ErrorMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const PelqorError& error) {
    return error.message();
  }
  return "";
}

// Whether a run over the panel's texts may end with `message`: one of the three floating-point
// faults where the texts can cause it, a conversion message quoting a text that does not
// convert, or the refusal of a slow speed.
inline bool IsOwnRunMessage(const std::string& message, const PanelSettings& panel, const std::string& separator) {
  if (message == "Invalid floating point operation" || message == "Floating point overflow") return true;
  const std::string speedText = panel.CWSpeed();
  const bool speedIsNumber = ErrorMessage([&] { StrToInt(speedText); }).empty();
  const int32_t speed = speedIsNumber ? StrToInt(speedText) : 0;
  if (message == "Floating point division by zero") return speedIsNumber && speed == 0;
  for (const std::string& text : {speedText, panel.CWpitch(), panel.QRMpitch()}) {
    if (message == "'" + text + "' is not a valid integer value" && !ErrorMessage([&] { StrToInt(text); }).empty())
      return true;
  }
  for (const std::string& text : {panel.PWREdit1(), panel.Edit2(), panel.QRMpedit(), panel.QRMant()}) {
    if (message == "'" + text + "' is not a valid floating point value" &&
        !ErrorMessage([&] { StrToFloat(text, separator); }).empty()) {
      return true;
    }
  }
  return speedIsNumber && speed < kSlowestSpeed && speed != 0 &&
         message == "CW speed " + std::to_string(speed) + " is out of range: use 11 letters per minute or more";
}

}  // namespace pelqor::testing
