#include "cli/copytest_options.h"

#include <charconv>
#include <cmath>

#include "core/text_conversion.h"

namespace pelqor {

const char* const kCopyTestUsage =
    "Usage: pelqor-copytest (--setup FILE | --a FILE --b FILE) --out DIR [options]\n"
    "Measures the SNR at which a listener copies a fraction of the characters sent, for A's set-up\n"
    "and B's, and what B's set-up is worth in dB.\n"
    "\n"
    "      --setup FILE      A's and B's set-ups from one set-up file\n"
    "      --a FILE, --b FILE  A's and B's set-ups from a set-up file or report each (its selected test)\n"
    "      --out DIR         the results folder (made if missing); required: each test writes\n"
    "                        trials.csv and summary.json into a new folder of its own there,\n"
    "                        named by when it began (DIR/2027-01-04T18-41-28/)\n"
    "      --seed N          repeat a copy test: the order of A and B, the groups and the noise,\n"
    "                        0 to 18446744073709551615 (default: drawn, and shown)\n"
    "      --trials N        the most trials per set-up, 1 to 500 (default 30)\n"
    "      --material KIND   groups (five letters), mixed (letters and digits), calls or words\n"
    "                        (default groups)\n"
    "      --target FRACTION the fraction of characters copied at the threshold, 0.1 to 0.9\n"
    "                        (default 0.5)\n"
    "      --stop-width DB   a set-up stops early once its 95 % interval is narrower (default: never)\n"
    "      --snr-range LOW:HIGH  the SNRs in 500 Hz the trials may be given, -60 to 60 dB, at least\n"
    "                        5 dB apart (default -30:20)\n"
    "      --replays         a person may hear a trial again (type ? and Enter)\n"
    "      --listener CMD    a program copies instead of a person: CMD is run with each trial's WAV\n"
    "                        file as its last argument and its standard output is the copy; CMD is\n"
    "                        split into words as a shell would, but no shell runs it\n"
    "      --time-limit S    a listener's time per trial, 0.1 to 3600 seconds (default 30); one that\n"
    "                        takes longer is stopped and so is the copy test\n"
    "  -h, --help            show this help\n"
    "\n"
    "Without --listener the trials play through the sound output and each copy is read from standard\n"
    "input, one line per trial; the prompt comes as the sound starts. Exit status: 0 finished,\n"
    "1 nothing to do (a bad option, set-up or listener; nothing is written), 2 stopped part-way\n"
    "(the test's files hold every trial done).\n";

namespace {

double Number(const std::string& option, const std::string& text, double low, double high, const char* what) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || text.empty() || !(value >= low && value <= high))
    throw UsageError(option + " takes " + what + ", not '" + text + "'");
  return value;
}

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

std::vector<std::string> SplitCommand(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) throw UsageError("--listener has an unclosed ' quote");
      word += command.substr(i + 1, close - i - 1);
      i = close;
      inWord = true;
    } else if (c == '"') {
      size_t j = i + 1;
      for (; j < command.size() && command[j] != '"'; ++j) {
        if (command[j] == '\\' && j + 1 < command.size() &&
            std::string_view("\"\\$`").find(command[j + 1]) != std::string_view::npos)
          ++j;
        word += command[j];
      }
      if (j >= command.size()) throw UsageError("--listener has an unclosed \" quote");
      i = j;
      inWord = true;
    } else if (c == '\\') {
      if (i + 1 < command.size()) word += command[++i];
      inWord = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) throw UsageError("--listener needs a command");
  return words;
}

CopyTestOptions ParseCopyTestOptions(const std::vector<std::string>& arguments) {
  CopyTestOptions o;
  bool listenerGiven = false;
  for (OptionCursor cursor(arguments); cursor.Next();) {
    const std::string& option = cursor.Option();
    const auto flag = [&cursor] { cursor.NoValue(); };
    const auto value = [&cursor] { return cursor.Value(); };
    if (option == "-h" || option == "--help") {
      flag();
      o.help = true;
    } else if (option == "--setup") {
      o.setup = value();
    } else if (option == "--a") {
      o.a = value();
    } else if (option == "--b") {
      o.b = value();
    } else if (option == "--out") {
      o.out = value();
      if (o.out.empty()) throw UsageError("--out needs a folder");
    } else if (option == "--seed") {
      o.seed = Whole<uint64_t>(option, value(), 0, UINT64_MAX, "a whole number from 0 to 18446744073709551615");
    } else if (option == "--trials") {
      o.trials = Whole<int>(option, value(), 1, 500, "a whole number from 1 to 500");
    } else if (option == "--material") {
      const std::string kind = value();
      if (kind == "groups" || kind == "letters") {
        o.material = copytest::Material::kLetterGroups;
      } else if (kind == "mixed" || kind == "calls" || kind == "words") {
        copytest::MaterialFromName(kind, o.material);
      } else {
        throw UsageError("--material takes groups, mixed, calls or words, not '" + kind + "'");
      }
    } else if (option == "--target") {
      o.target = Number(option, value(), 0.1, 0.9, "a fraction from 0.1 to 0.9");
    } else if (option == "--stop-width") {
      o.stopWidthDb = Number(option, value(), 0, 100, "a width from 0 to 100 dB");
    } else if (option == "--snr-range") {
      const std::string range = value();
      const size_t colon = range.find(':');
      const char* what = "two SNRs LOW:HIGH from -60 to 60 dB, HIGH at least 5 dB above LOW";
      if (colon == std::string::npos) throw UsageError(option + " takes " + what + ", not '" + range + "'");
      try {
        o.lowestDb = Number(option, range.substr(0, colon), -60, 60, what);
        o.highestDb = Number(option, range.substr(colon + 1), -60, 60, what);
      } catch (const UsageError&) {
        throw UsageError(option + " takes " + what + ", not '" + range + "'");
      }
      if (o.highestDb - o.lowestDb < 5) throw UsageError(option + " takes " + what + ", not '" + range + "'");
    } else if (option == "--replays") {
      flag();
      o.replays = true;
    } else if (option == "--listener") {
      o.listener = SplitCommand(value());
      listenerGiven = true;
    } else if (option == "--time-limit") {
      o.timeLimitSeconds = Number(option, value(), 0.1, 3600, "seconds from 0.1 to 3600");
    } else {
      throw UsageError("unknown option '" + option + "' (see --help)");
    }
  }
  if (o.help) return o;
  if (o.setup && (o.a || o.b)) throw UsageError("give --setup FILE or --a FILE --b FILE, not both");
  if (!o.setup && !(o.a && o.b))
    throw UsageError(o.a || o.b ? "--a and --b go together: give both set-ups"
                                : "no set-ups: give --setup FILE, or --a FILE --b FILE");
  if (o.out.empty()) throw UsageError("an output folder is required: --out DIR");
  if (o.replays && listenerGiven)
    throw UsageError("--replays is for a person at the terminal: a listener gets each trial's file once");
  return o;
}

}  // namespace pelqor
