// Each program's options as its --help, its manual page and the README list them: all three name
// the options of the program's one table, with the same arguments, and the manual page and the
// README say each option's values and default as the table gives them.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/copytest_options.h"
#include "cli/option_table.h"
#include "cli/render_options.h"
#include "synth/settings_schema.h"

namespace pelqor {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return text;
}

// Text as the checks compare it: single spaces, and no thousands separators ("3,000" is 3000).
std::string Plain(std::string text) {
  text = std::regex_replace(text, std::regex(R"((\d),(\d\d\d))"), "$1$2");
  text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
  return text;
}

// Every option a piece of text names, with its argument: "-o, --output FILE" gives "-o" and
// "--output FILE", "--a FILE --b FILE" gives both.
std::vector<std::string> OptionsIn(const std::string& text) {
  static const std::regex option(R"((?:^|[\s,(])(--?[a-z][a-z0-9-]*)(?: ([^\s,-][^\s,]*))?)");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
    found.push_back((*it)[2].matched ? (*it)[1].str() + " " + (*it)[2].str() : (*it)[1].str());
  return found;
}

// What a manual page's roff says as plain text: font macros and escapes resolved, other requests
// left out.
std::string RoffText(const std::string& roff) {
  std::string text;
  std::istringstream lines(roff);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".")) {
      const std::string macro = line.substr(1, line.find(' ') == std::string::npos ? 0 : line.find(' ') - 1);
      static const std::set<std::string> fonts = {"B", "I", "BI", "BR", "IB", "IR", "RB", "RI"};
      if (!fonts.contains(macro)) continue;
      // The arguments, quotes grouping; the alternating macros join them without spaces.
      std::vector<std::string> words;
      std::string rest = line.substr(macro.size() + 2), word;
      bool quoted = false, inWord = false;
      for (char c : rest) {
        if (c == '"') {
          quoted = !quoted;
          inWord = true;
        } else if (c == ' ' && !quoted) {
          if (inWord) words.push_back(word);
          word.clear();
          inWord = false;
        } else {
          word += c;
          inWord = true;
        }
      }
      if (inWord) words.push_back(word);
      std::string joined;
      for (const std::string& w : words) joined += (macro.size() == 1 && !joined.empty() ? " " : "") + w;
      line = joined;
    }
    text += line + "\n";
  }
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  text = std::regex_replace(text, std::regex(R"(\\\(mu)"), "x");
  text = std::regex_replace(text, std::regex(R"(\\\(..)"), "?");
  text = std::regex_replace(text, std::regex(R"(\\[-])"), "-");
  text = std::regex_replace(text, std::regex(R"(\\~)"), " ");
  text = std::regex_replace(text, std::regex(R"(\\&)"), "");
  text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
  return text;
}

// One option's description in a document: the options it names and what it says of them.
struct Entry {
  std::vector<std::string> options;
  std::string text;
};

// The entries of --help: a line that starts with an option, up to two spaces.
std::vector<Entry> HelpEntries(const std::string& help) {
  std::vector<Entry> entries;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("  -") && !line.starts_with("      -")) continue;
    const size_t start = line.find('-');
    const std::string head = line.substr(start, line.find("  ", start) - start);
    entries.push_back({OptionsIn(head), line});
  }
  return entries;
}

// The entries of a manual page's OPTIONS section: each .TP's tag and its paragraph.
std::vector<Entry> ManualEntries(const std::string& page) {
  const size_t start = page.find("\n.SH OPTIONS\n");
  EXPECT_NE(start, std::string::npos) << "no OPTIONS section";
  if (start == std::string::npos) return {};
  const size_t end = page.find("\n.SH ", start + 1);
  std::string section = page.substr(start, end - start);
  section = section.substr(0, section.find("\n.PP"));  // a closing paragraph belongs to no option
  std::vector<Entry> entries;
  for (size_t tp = section.find("\n.TP\n"); tp != std::string::npos;) {
    const size_t next = section.find("\n.TP\n", tp + 1);
    const std::string roff = section.substr(tp + 5, next == std::string::npos ? std::string::npos : next - tp - 5);
    const size_t tagEnd = roff.find('\n');
    const std::string tag = RoffText(roff.substr(0, tagEnd));
    entries.push_back({OptionsIn(tag), Plain(RoffText(roff))});
    tp = next;
  }
  return entries;
}

// The rows of the first table after a README heading: the options in the first cell's code, and
// the whole row.
std::vector<Entry> ReadmeEntries(const std::string& readme, const std::string& heading) {
  const size_t at = readme.find("\n" + heading + "\n");
  EXPECT_NE(at, std::string::npos) << heading;
  if (at == std::string::npos) return {};
  std::vector<Entry> entries;
  std::istringstream lines(readme.substr(at + 1));
  bool inTable = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("|")) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (!line.starts_with("| `")) continue;
    line = std::regex_replace(line, std::regex(R"(\\\|)"), "\x01");  // an escaped bar is the cell's own
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    Entry entry;
    static const std::regex code("`([^`]*)`");
    for (std::sregex_iterator it(cell.begin(), cell.end(), code), end; it != end; ++it) {
      const std::string span = std::regex_replace((*it)[1].str(), std::regex("\x01"), "|");
      for (const std::string& option : OptionsIn(span)) entry.options.push_back(option);
    }
    entry.text = Plain(std::regex_replace(std::regex_replace(line, std::regex("\x01"), "|"), std::regex("`"), ""));
    entries.push_back(entry);
  }
  return entries;
}

std::multiset<std::string> Named(const std::vector<Entry>& entries) {
  std::multiset<std::string> names;
  for (const Entry& entry : entries) names.insert(entry.options.begin(), entry.options.end());
  return names;
}

std::multiset<std::string> Named(const std::vector<OptionText>& table) {
  std::multiset<std::string> names;
  for (const OptionText& option : table) {
    if (!option.shortName.empty()) names.insert(std::string(option.shortName));
    names.insert(option.argument.empty() ? std::string(option.longName)
                                         : std::string(option.longName) + " " + std::string(option.argument));
  }
  return names;
}

// Each option's values and default, as the table gives them, in the document's entry of it.
void ExpectValuesAndDefaults(const std::vector<OptionText>& table, const std::vector<Entry>& entries,
                             const std::string& document) {
  for (const OptionText& option : table) {
    const Entry* described = nullptr;
    for (const Entry& entry : entries)
      for (const std::string& named : entry.options)
        if (named == option.longName || named.starts_with(std::string(option.longName) + " ")) described = &entry;
    if (described == nullptr) continue;  // the lists' comparison says so
    const std::string& text = described->text;
    if (option.choices.empty()) {
      EXPECT_NE(text.find(Plain(option.range)), std::string::npos)
          << document << ": " << option.longName << " does not say '" << option.range << "': " << text;
    }
    for (const std::string& choice : option.choices)
      EXPECT_NE(text.find(choice), std::string::npos)
          << document << ": " << option.longName << " does not name '" << choice << "': " << text;
    EXPECT_NE(text.find(Plain(option.defaultValue)), std::string::npos)
        << document << ": " << option.longName << " does not give the default '" << option.defaultValue
        << "': " << text;
  }
}

struct Program {
  const char* name;
  const char* executable;
  std::vector<OptionText> (*table)();
  const char* readmeHeading;
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class OptionDocs : public testing::TestWithParam<Program> {};

TEST_P(OptionDocs, HelpManualPageAndReadmeListTheTablesOptions) {
  const Program& program = GetParam();
  const std::vector<OptionText> table = program.table();
  const std::multiset<std::string> expected = Named(table);

  const std::vector<Entry> help = HelpEntries(Output(std::string(program.executable) + " --help"));
  EXPECT_EQ(Named(help), expected) << "--help";

  const std::vector<Entry> manual =
      ManualEntries(ReadFile(std::string(PELQOR_SOURCE_DIR) + "/data/man/" + program.name + ".1"));
  EXPECT_EQ(Named(manual), expected) << program.name << ".1";
  ExpectValuesAndDefaults(table, manual, std::string(program.name) + ".1");

  const std::vector<Entry> readme = ReadmeEntries(ReadFile(PELQOR_SOURCE_DIR "/README.md"), program.readmeHeading);
  // The README leaves --help out of its tables: every program has it.
  std::multiset<std::string> withoutHelp = expected;
  withoutHelp.erase("-h");
  withoutHelp.erase("--help");
  std::multiset<std::string> inReadme = Named(readme);
  inReadme.erase("-h");
  inReadme.erase("--help");
  EXPECT_EQ(inReadme, withoutHelp) << "README.md, " << program.readmeHeading;
  ExpectValuesAndDefaults(table, readme, "README.md");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, OptionDocs,
    testing::Values(Program{"pelqor-render", PELQOR_RENDER_EXE, RenderOptionTexts, "## The renderer `pelqor-render`"},
                    Program{"pelqor-copytest", PELQOR_COPYTEST_EXE, CopyTestOptionTexts, "### `pelqor-copytest`"}),
    [](const testing::TestParamInfo<Program>& info) {
      return std::string(info.param.name) == "pelqor-render" ? "Render" : "CopyTest";
    });

// The checks find a document that lags: an option left out, an argument renamed, another range.
TEST(OptionDocsCheck, FindsWhatADocumentLeavesOutOrChanges) {
  const std::vector<OptionText> table = {
      {.longName = "--noise", .argument = "N", .range = "0 to 100", .defaultValue = "0", .text = "noise"},
      {.longName = "--qrm", .text = "add the interferer"}};
  const std::string manual =
      "\n.SH OPTIONS\n.TP\n.BI \\-\\-noise \" N\"\nBackground noise, 0 to 100 (default 0).\n.TP\n.B \\-\\-qrm\n"
      "Add the interferer.\n.SH EXIT STATUS\n";
  EXPECT_EQ(Named(ManualEntries(manual)), Named(table));
  EXPECT_NE(Named(ManualEntries(std::regex_replace(manual, std::regex("\" N\""), "\" LEVEL\""))), Named(table));
  EXPECT_NE(Named(ManualEntries(manual.substr(0, manual.find(".TP\n.B")) + ".SH EXIT STATUS\n")), Named(table));
  EXPECT_NONFATAL_FAILURE(
      ExpectValuesAndDefaults(table, ManualEntries(std::regex_replace(manual, std::regex("0 to 100"), "0 to 99")),
                              "page"),
      "does not say '0 to 100'");
  const std::string readme = "\n## R\n\n| Option | Meaning |\n|---|---|\n| `--noise N`, `--qrm` | 0 to 100 | 0 |\n";
  EXPECT_EQ(Named(ReadmeEntries(readme, "## R")), Named(table));
  EXPECT_EQ(Named(HelpEntries("Usage: x\n\n      --noise N         noise: 0 to 100 (default 0)\n"
                              "                        -70 and more\n      --qrm             add\n")),
            Named(table));
}

// A scene's figures as the README's table gives them: every key of the schema, with its unit.
TEST(SceneSchemaDocs, TheReadmeTableGivesEveryKeyWithItsUnit) {
  const std::string readme = ReadFile(PELQOR_SOURCE_DIR "/README.md");
  const size_t from = readme.find("### A scene file");
  const size_t to = readme.find("### How a scene is heard");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string table = readme.substr(from, to - from);
  for (const SceneFigure& figure : SceneSchema()) {
    const std::string key = std::string(figure.scope == SceneScope::Fist ? "fist." : "") + std::string(figure.key);
    // The table's row that names it (a row may name two keys that say the same in two units).
    std::string line;
    for (size_t at = 0; at < table.size();) {
      const size_t end = std::min(table.find('\n', at), table.size());
      const std::string candidate = table.substr(at, end - at);
      if (candidate.starts_with("| ") && candidate.find("`" + key + "`") != std::string::npos) {
        line = candidate;
        break;
      }
      at = end + 1;
    }
    ASSERT_FALSE(line.empty()) << key;
    EXPECT_NE(line.find(std::string(figure.unit)), std::string::npos) << key << ": " << line;
  }
}

}  // namespace
}  // namespace pelqor
