// What a command-line program tells about each of its options: the one description from which its
// --help is made and against which its manual page and the README's table are checked
// (tests/option_docs_test.cpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelqor {

struct OptionText {
  std::string_view shortName = {};        // "-o", or empty
  std::string_view longName = {};         // "--output"
  std::string_view argument = {};         // what the value is called ("FILE", "N"); empty for a flag
  std::string_view unit = {};             // the value's unit ("W", "Hz", "LUFS", "s"), or empty
  std::vector<std::string> choices = {};  // the values it takes by name, if it takes names
  std::string range = {};                 // the values it takes: "0 to 100", or made from the choices
  std::string defaultValue = {};          // as the documents write it: "0", "\"100\"", "sharp"; empty: none
  std::string_view text = {};             // what it does, in a few words
  std::string_view note = {};             // said after the values and the default, if anything
};

// "a, b or c".
std::string ChoiceList(std::span<const std::string> choices);

// "from 0 to 100" as every document writes a range: "LOW to HIGH".
std::string RangeText(long long low, unsigned long long high);

// The option's left column in --help: "-o, --output FILE" or "    --noise N".
std::string OptionHead(const OptionText& option);

// The whole help: the head (usage and a line or two), one entry per option, then the tail.
std::string FormatHelp(std::string_view head, std::span<const OptionText> options, std::string_view tail);

}  // namespace pelqor
