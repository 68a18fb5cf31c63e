// pelqor-copytest's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/render_options.h"  // UsageError
#include "copytest/material.h"

namespace pelqor {

struct CopyTestOptions {
  std::optional<std::string> setup;  // a set-up file with both tests
  std::optional<std::string> a, b;   // a set-up or report each
  std::optional<uint64_t> seed;      // none: one drawn from the system, and shown
  int trials = 30;                   // per set-up
  copytest::Material material = copytest::Material::kLetterGroups;
  double target = 0.5;
  double stopWidthDb = 0;
  double lowestDb = -30, highestDb = 20;  // the SNRs the trials may be given
  std::string out;                        // the folder of trials.csv and summary.json
  bool replays = false;
  std::vector<std::string> listener;  // the program and its arguments; empty: a person at the terminal
  double timeLimitSeconds = 30;       // per trial, for a listener
  // Trials heard in a scene (a scene file, a set-up holding one, or a preset drawn from the seed),
  // the same for A and B; its first station is copied, or with sceneCalls every caller.
  std::optional<std::string> scene, scenePreset;
  bool sceneCalls = false;
  bool materialGiven = false;
  bool help = false;
};

CopyTestOptions ParseCopyTestOptions(const std::vector<std::string>& arguments);

// A command line split into words as a POSIX shell splits a simple command, without running any
// shell: blanks separate words; single quotes keep everything between them literally; double quotes
// too, except that a backslash there escapes a double quote, a backslash, a dollar or a backquote;
// a backslash outside quotes keeps the next character. Nothing is expanded.
// Raises UsageError for an unclosed quote or an empty command.
std::vector<std::string> SplitCommand(const std::string& command);

// Every option as --help, the manual page and the README describe it, and the help made from them.
std::vector<OptionText> CopyTestOptionTexts();
std::string CopyTestUsage();
extern const std::string kCopyTestUsage;

}  // namespace pelqor
