/*
 * Turns the command line of pelqor-copytest into a CopyTestOptions and builds the help text from
 * the same data. One table of rules pairs the text describing an option with the function that
 * stores its value, so the parser and the help cannot list different options. Parsing matches each
 * argument to a rule and applies it in the order given, and only then checks the finished options
 * against one another. A value or combination that is refused throws a UsageError, which main
 * prints before it returns kNothingDone.
 */
#include "cli/copytest_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text_conversion.h"
#include "synth/scene_run.h"

namespace pelqor {

namespace {

double Number(const std::string& option, const std::string& text, double low, double high, const char* what) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars reads "nan" without an error, and comparisons with NaN are false, so the range is
  // tested by negation: value < low || value > high would let NaN through. The stop test refuses
  // trailing text, as in "30dB".
  if (error != std::errc() || stop != end || text.empty() || !(value >= low && value <= high))
    throw UsageError(option + " takes " + what + ", not '" + text + "'");
  return value;
}

// The limits have the parsed type, so seeds use the full 64 bits. from_chars reports a number too
// large for the type as an error instead of wrapping it, takes no minus sign for an unsigned type,
// and stops at the point of "2.5", which the stop test then refuses.
template <typename Integer>
Integer Whole(const std::string& option, const std::string& text, Integer low, Integer high, const char* what) {
  Integer value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || value < low || value > high)
    throw UsageError(option + " takes " + what + ", not '" + text + "'");
  return value;
}

}  // namespace

// Quoted and bare pieces that touch join into one word: a"b c"'d' gives the single word ab cd.
// inWord is kept apart from the text so that '' still yields an empty word. Characters such as $
// and * are not expanded.
std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      // The move leaves word with unspecified content, so it must be cleared before the next word
      // is collected.
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      // Between single quotes everything is literal, backslashes included. With the quotes at 0
      // and 4, as in 'a b', the three characters from 1 are taken; i then rests on the closing
      // quote and the loop steps past it.
      const size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) throw UsageError("--listener has an unclosed ' quote");
      word += command.substr(i + 1, close - i - 1);
      i = close;
      inWord = true;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < command.size() && command[j] != '"'; ++j) {
        // Within double quotes a backslash is dropped only before ", \, $ or `; before any other
        // character it stays in the word. Stepping over it here also keeps an escaped quote from
        // ending the loop.
        if (command[j] == '\\' && j + 1 < command.size() &&
            std::string_view("\"\\$`").find(command[j + 1]) != std::string_view::npos)
          ++j;
        word += command[j];
      }
      if (j >= command.size()) throw UsageError("--listener has an unclosed \" quote");
      i = j;
      inWord = true;
    } else if (c == '\\') {
      // Outside quotes the next character is taken as it is, so an escaped space does not end the
      // word.
      if (i + 1 < command.size()) word += command[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  // Run takes an empty listener to mean a person and otherwise uses its first word, so a command
  // of blanks alone must be refused here.
  if (words.empty()) throw UsageError("--listener needs a command");
  return words;
}

namespace {

// A number written as the documents write it: 0.5, 30, -30.
std::string Shown(double value) {
  char text[32];
  // %g drops trailing zeros, so 30.0 becomes 30. The decimal mark follows the locale in force when
  // the rules are built.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The limits named here are written again as numbers in the --snr-range rule; change both
// together.
constexpr const char* kSnrRange = "two SNRs LOW:HIGH from -60 to 60 dB, HIGH at least 5 dB above LOW";

// One option: how every document describes it, and what it sets given its value ("" for a flag).
struct OptionRule {
  OptionText text;
  // A plain function pointer, so the lambdas in the rules cannot capture: what they need comes in
  // through the arguments. A value that is refused throws UsageError.
  void (*apply)(CopyTestOptions& options, const std::string& option, const std::string& value);
};

// The order here is the order of the option texts handed to the help. A rule without an argument
// name is a flag to the parser.
std::vector<OptionRule> MakeRules() {
  using O = CopyTestOptions;
  using S = const std::string;
  // Default-made options supply the defaults shown, so the help follows a change to those initial
  // values.
  const CopyTestOptions defaults;
  std::vector<OptionRule> rules = {
      {{.longName = "--setup", .argument = "FILE", .text = "A's and B's set-ups from one set-up file"},
       [](O& o, S&, S& v) { o.setup = v; }},
      {{.longName = "--a", .argument = "FILE", .text = "A's set-up from a set-up file or a report (its selected test)"},
       [](O& o, S&, S& v) { o.a = v; }},
      {{.longName = "--b", .argument = "FILE", .text = "B's set-up, likewise"}, [](O& o, S&, S& v) { o.b = v; }},
      {{.longName = "--out",
        .argument = "DIR",
        .text = "the results folder (made if missing): each test writes trials.csv and summary.json into a new "
                "folder of its own there, named by when it began (DIR/2027-01-04T18-41-28/)",
        .note = "required"},
       [](O& o, S&, S& v) {
         if (v.empty()) throw UsageError("--out needs a folder");
         o.out = v;
       }},
      {{.longName = "--seed",
        .argument = "N",
        .range = RangeText(0, UINT64_MAX),
        .defaultValue = "drawn from the system, and shown",
        .text = "the copy test's seed, which repeats the order of A and B, the groups and the noise"},
       [](O& o, S& n, S& v) {
         o.seed = Whole<uint64_t>(n, v, 0, UINT64_MAX, "a whole number from 0 to 18446744073709551615");
       }},
      {{.longName = "--trials",
        .argument = "N",
        .range = RangeText(1, 500),
        .defaultValue = std::to_string(defaults.trials),
        .text = "the most trials per set-up"},
       [](O& o, S& n, S& v) { o.trials = Whole<int>(n, v, 1, 500, "a whole number from 1 to 500"); }},
      {{.longName = "--material",
        .argument = "KIND",
        .choices = {"groups", "mixed", "calls", "words"},
        .defaultValue = "groups",
        .text = "what a trial sends",
        .note = "groups of five letters, mixed groups of letters and digits, call signs or common words"},
       [](O& o, S&, S& v) {
         // Noted separately because --material groups stores the same kind as the default, and the
         // check of --scene-copy calls must tell a choice from no choice.
         o.materialGiven = true;
         if (v == "groups" || v == "letters") {
           o.material = copytest::Material::kLetterGroups;
         } else if (v == "mixed" || v == "calls" || v == "words") {
           copytest::MaterialFromName(v, o.material);
         } else {
           throw UsageError("--material takes groups, mixed, calls or words, not '" + v + "'");
         }
       }},
      {{.longName = "--target",
        .argument = "FRACTION",
        .range = "0.1 to 0.9",
        .defaultValue = Shown(defaults.target),
        .text = "the fraction of characters copied at the threshold"},
       [](O& o, S& n, S& v) { o.target = Number(n, v, 0.1, 0.9, "a fraction from 0.1 to 0.9"); }},
      {{.longName = "--stop-width",
        .argument = "DB",
        .unit = "dB",
        .range = "0 to 100",
        .defaultValue = "never",
        .text = "a set-up stops early once its 95 % interval is narrower",
        .note = "0 is never"},
       [](O& o, S& n, S& v) { o.stopWidthDb = Number(n, v, 0, 100, "a width from 0 to 100 dB"); }},
      {{.longName = "--snr-range",
        .argument = "LOW:HIGH",
        .unit = "dB",
        .range = "-60 to 60",
        .defaultValue = Shown(defaults.lowestDb) + ":" + Shown(defaults.highestDb),
        .text = "the SNRs in 500 Hz the trials may be given",
        .note = "at least 5 dB apart"},
       [](O& o, S& n, S& range) {
         // Split at the first colon: -10:20 gives -10 and 20. A second colon lands in the HIGH
         // part, where Number refuses it.
         const size_t colon = range.find(':');
         if (colon == std::string::npos) throw UsageError(n + " takes " + kSnrRange + ", not '" + range + "'");
         // Number would quote only the half that failed; the message is made again with the whole
         // value.
         try {
           o.lowestDb = Number(n, range.substr(0, colon), -60, 60, kSnrRange);
           o.highestDb = Number(n, range.substr(colon + 1), -60, 60, kSnrRange);
         } catch (const UsageError&) {
           throw UsageError(n + " takes " + kSnrRange + ", not '" + range + "'");
         }
         // This also catches a reversed range: 10:-10 has a width of -20. Exactly 5 dB, as in
         // 5:10, is accepted.
         if (o.highestDb - o.lowestDb < 5) throw UsageError(n + " takes " + kSnrRange + ", not '" + range + "'");
       }},
      {{.longName = "--scene",
        .argument = "FILE",
        .text = "the trials are heard in this scene (a scene file, or a set-up file holding one), the same for A "
                "and B: its first station sends the group, moved in level against the set-up's noise",
        .note = "the set-ups give the noise, static and receiver"},
       [](O& o, S&, S& v) {
         if (v.empty()) throw UsageError("--scene needs a file");
         o.scene = v;
       }},
      {{.longName = "--scene-preset",
        .argument = "NAME",
        .choices = {ScenePresetNames().begin(), ScenePresetNames().end()},
        .text = "the trials are heard in this scene preset, drawn from the copy test's seed"},
       [](O& o, S& n, S& v) {
         // Checked while parsing, so Run passes ScenePreset only a listed name.
         if (std::ranges::find(ScenePresetNames(), v) == ScenePresetNames().end()) {
           const std::vector<std::string> names(ScenePresetNames().begin(), ScenePresetNames().end());
           throw UsageError(n + " takes " + ChoiceList(names) + ", not '" + v + "'");
         }
         o.scenePreset = v;
       }},
      {{.longName = "--scene-copy",
        .argument = "WHAT",
        .choices = {"wanted", "calls"},
        .defaultValue = "wanted",
        .text = "in a scene, copy the wanted station (its first) or every caller's call",
        .note = "calls: each caller (a station of random calls) sends a call of its own, moved in level together, "
                "and a call counts when copied exactly, in any order"},
       [](O& o, S& n, S& v) {
         if (v != "wanted" && v != "calls") throw UsageError(n + " takes wanted or calls, not '" + v + "'");
         o.sceneCalls = v == "calls";
       }},
      {{.longName = "--replays", .text = "a person may hear a trial again (type ? and Enter)"},
       [](O& o, S&, S&) { o.replays = true; }},
      {{.longName = "--listener",
        .argument = "CMD",
        .defaultValue = "a person",
        .text = "a program copies instead of a person: CMD is run with each trial's WAV file as its last argument "
                "and its standard output is the copy",
        .note = "CMD is split into words as a shell would, but no shell runs it"},
       [](O& o, S&, S& v) { o.listener = SplitCommand(v); }},
      {{.longName = "--time-limit",
        .argument = "S",
        .unit = "s",
        .range = "0.1 to 3600",
        .defaultValue = Shown(defaults.timeLimitSeconds),
        .text = "a listener's time per trial",
        .note = "one that takes longer is stopped and so is the copy test"},
       [](O& o, S& n, S& v) { o.timeLimitSeconds = Number(n, v, 0.1, 3600, "seconds from 0.1 to 3600"); }},
      {{.shortName = "-h", .longName = "--help", .text = "show this help"}, [](O& o, S&, S&) { o.help = true; }},
  };
  // Rules with choices but no range of their own show the choices as their range, so the two
  // cannot differ.
  for (OptionRule& rule : rules)
    if (rule.text.range.empty() && !rule.text.choices.empty()) rule.text.range = ChoiceList(rule.text.choices);
  return rules;
}

// Made at the first call and kept, so the parser can hold pointers to its rules, and a call during
// the initialisation of globals finds the table ready.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = MakeRules();
  return rules;
}

}  // namespace

std::vector<OptionText> CopyTestOptionTexts() {
  std::vector<OptionText> texts;
  for (const OptionRule& rule : Rules()) texts.push_back(rule.text);
  return texts;
}

std::string CopyTestUsage() {
  return FormatHelp(
      "Usage: pelqor-copytest (--setup FILE | --a FILE --b FILE) --out DIR [options]\n"
      "Measures the SNR at which a listener copies a fraction of the characters sent, for A's set-up\n"
      "and B's, and what B's set-up is worth in dB.\n\n",
      CopyTestOptionTexts(),
      "\nWithout --listener the trials play through the sound output and each copy is read from standard\n"
      "input, one line per trial; the prompt comes as the sound starts. Exit status: 0 finished,\n"
      "1 nothing to do (a bad option, set-up or listener; nothing is written), 2 stopped part-way\n"
      "(the test's files hold every trial done).\n");
}

// Initialising this global builds the rule table, normally before main sets the user's number
// format, so whatever MakeRules calls must work that early.
const std::string kCopyTestUsage = CopyTestUsage();

CopyTestOptions ParseCopyTestOptions(const std::vector<std::string>& arguments) {
  CopyTestOptions o;
  for (OptionCursor cursor(arguments); cursor.Next();) {
    const std::string& option = cursor.Option();
    const OptionRule* rule = nullptr;
    // Names must match in full. Without the test for an empty shortName, an empty option would
    // match the rules that have no short form.
    for (const OptionRule& known : Rules())
      if (option == known.text.longName || (!known.text.shortName.empty() && option == known.text.shortName))
        rule = &known;
    if (rule == nullptr) throw UsageError("unknown option '" + option + "' (see --help)");
    std::string value;
    if (!rule->text.argument.empty()) {
      value = cursor.Value();
    } else {
      cursor.NoValue();
    }
    // Applied in the order given, so a repeated option overwrites its earlier value.
    rule->apply(o, option, value);
  }
  // Help needs no set-ups or folder, so it returns before those checks. The loop has already read
  // every argument, so a bad option beside --help is still refused.
  if (o.help) return o;
  if (o.setup && (o.a || o.b)) throw UsageError("give --setup FILE or --a FILE --b FILE, not both");
  // Run reads both a and b unchecked when there is no setup, so one alone must not pass.
  if (!o.setup && !(o.a && o.b))
    throw UsageError(o.a || o.b ? "--a and --b go together: give both set-ups"
                                : "no set-ups: give --setup FILE, or --a FILE --b FILE");
  if (o.out.empty()) throw UsageError("an output folder is required: --out DIR");
  // Given both, Run would use the file and silently ignore the preset.
  if (o.scene && o.scenePreset) throw UsageError("give --scene FILE or --scene-preset NAME, not both");
  if (o.sceneCalls && !o.scene && !o.scenePreset)
    throw UsageError("--scene-copy is for a scene: give --scene FILE or --scene-preset NAME");
  // Done after the loop, so --material may stand before or after --scene-copy. An unstated
  // material becomes call signs; any other stated kind is refused rather than replaced.
  if (o.sceneCalls) {
    if (o.materialGiven && o.material != copytest::Material::kCallSigns)
      throw UsageError("--scene-copy calls sends call signs: leave out --material, or give --material calls");
    o.material = copytest::Material::kCallSigns;
  }
  // A listener's command is never empty (it is refused), so a listener was given when there are words.
  if (o.replays && !o.listener.empty())
    throw UsageError("--replays is for a person at the terminal: a listener gets each trial's file once");
  return o;
}

}  // namespace pelqor
