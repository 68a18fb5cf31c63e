#include "cli/option_table.h"

namespace pelqor {

namespace {

// The help's columns: the options' heads, then their texts from here, lines kept to a terminal's 80.
constexpr size_t kTextColumn = 24;
constexpr size_t kLineWidth = 80;

// The sentence --help gives: the text, the values it takes with their unit, the default, the note.
std::string HelpText(const OptionText& option) {
  std::string text(option.text);
  // An argument that lists the choices needs them said only once.
  if (!option.range.empty() && option.argument.find('|') == std::string_view::npos) {
    text += ": " + option.range;
    if (!option.unit.empty()) text += " " + std::string(option.unit);
  } else if (!option.unit.empty()) {
    text += ", in " + std::string(option.unit);
  }
  if (!option.defaultValue.empty()) text += " (default " + option.defaultValue + ")";
  if (!option.note.empty()) text += "; " + std::string(option.note);
  return text;
}

}  // namespace

std::string ChoiceList(std::span<const std::string> choices) {
  std::string list;
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
    list += choices[i];
  }
  return list;
}

std::string RangeText(long long low, unsigned long long high) {
  return std::to_string(low) + " to " + std::to_string(high);
}

std::string OptionHead(const OptionText& option) {
  std::string head = option.shortName.empty() ? "    " : std::string(option.shortName) + ", ";
  head += option.longName;
  if (!option.argument.empty()) head += " " + std::string(option.argument);
  return head;
}

std::string FormatHelp(std::string_view head, std::span<const OptionText> options, std::string_view tail) {
  std::string help(head);
  for (const OptionText& option : options) {
    std::string line = "  " + OptionHead(option);
    // A head too long for its column has its text start on the next line.
    if (line.size() + 1 > kTextColumn) {
      help += line + "\n";
      line.clear();
    }
    // The text's words, wrapped at the line's width under its column.
    const std::string text = HelpText(option);
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
      size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      const std::string word = text.substr(start, end - start);
      if (!first && line.size() + 1 + word.size() > kLineWidth) {
        help += line + "\n";
        line.clear();
        first = true;
      }
      if (first) {
        line.resize(kTextColumn, ' ');
        line += word;
        first = false;
      } else {
        line += " " + word;
      }
      start = end + 1;
    }
    help += line + "\n";
  }
  help += tail;
  return help;
}

}  // namespace pelqor
