// The renderer's command line: a panel as a user would set it right after start-up.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "synth/panel.h"

namespace pelqor {

struct RenderOptions {
  std::string output;              // file, or "-" for standard output
  PanelValues panel;               // the controls as the user leaves them before RUN
  std::optional<int> keyingIndex;  // the keying shape picked, if any
  bool play = false;               // play the image and wait until it has been heard
  bool help = false;
};

// Raised for a command line that cannot be used; what() is the message for standard error.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

RenderOptions ParseRenderOptions(const std::vector<std::string>& arguments);

extern const char* const kRenderUsage;

}  // namespace pelqor
