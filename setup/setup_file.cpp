/*
 * Turns set-ups and scenes into JSON text and back, and refuses a file it cannot take whole with a
 * SetUpError that says why. Reading runs from the file's text through a size limit, a nesting
 * check and a parse that watches for repeated keys, then value by value against the setting or
 * scene schema, and last through the rules that tie several values together. Writing walks the
 * same schemas, so both directions agree on the keys. The messages thrown on the way are clauses
 * such as "it is not JSON", which the two file-reading functions complete with the path and a full
 * stop.
 */
#include "setup/setup_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "core/constants.h"
#include "core/errors.h"
#include "core/input_file.h"
#include "core/text_conversion.h"
#include "synth/keyer.h"
#include "synth/propagation.h"

namespace pelqor {

namespace {

using nlohmann::json;

// ParseSetUp tells a set-up from a report by the presence of this key.
constexpr const char* kVersionKey = "pelqor_setup";

// Visiting keeps the type the value holds, so a 64-bit seed is written as an unsigned number and
// does not pass through a double.
json ToJson(const SettingValue& value) {
  return std::visit([](const auto& v) { return json(v); }, value);
}

// A value (or key) as a message quotes it: short, whatever it is, and as JSON writes it, control
// characters escaped, so that the message stays one line that cannot steer the terminal.
std::string Quoted(const json& value) {
  // Indent -1 keeps the text on one line, and the replace handler puts a substitute character for
  // bytes that are not UTF-8, where the default would throw while an error is being reported.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // Counted in bytes: 40 stay as they are, while 41 become 37 and three dots, 40 again.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string Lower(std::string text) {
  // The unsigned char matters: std::tolower is undefined for the negative values a plain char can
  // hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Deeper nesting than a set-up has is refused before the parser sees it.
void CheckDepth(std::string_view text) {
  // Brackets inside strings must not count, so the scan follows quotes and escapes: ["[["] has
  // depth 1. The count is of brackets open at once, not of brackets in all, so a long flat list
  // passes.
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is skipped whatever it is, so in "a\"[" the middle quote
      // does not end the string and the bracket stays text.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kSetUpMaxDepth)
        throw SetUpError("it is nested deeper than " + std::to_string(kSetUpMaxDepth) + " levels");
    } else if (c == '}' || c == ']') {
      // A closing bracket too many only takes the count below zero; such text is left for the
      // parser to refuse.
      --depth;
    }
  }
}

// The parser keeps the last of two equal keys in an object without a word, so that a file with
// "noise": 999 and "noise": 20 would render with 20: a key the object has already is refused. The
// keys seen in each object being read, innermost last; the message says where the object lies.
json::parser_callback_t DuplicateKeyCheck() {
  // Arrays get a level too, though they have no keys, so that each end event removes exactly what
  // its start event added.
  struct Level {
    std::set<std::string> keys;
    std::string key;  // the key last read in it
  };
  // The callback is a std::function and may be copied; the shared pointer gives the copies one
  // stack.
  auto levels = std::make_shared<std::vector<Level>>();
  return [levels](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
      case json::parse_event_t::array_start:
        levels->emplace_back();
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        levels->pop_back();
        break;
      case json::parse_event_t::key: {
        // A key event comes only inside an object, after its start event, so there is a level to
        // look at.
        Level& level = levels->back();
        const std::string& key = parsed.get_ref<const std::string&>();
        if (!level.keys.insert(key).second) {
          // The innermost level is left out of the path, because its key is the one being
          // reported. For "noise" repeated in test A the outer keys are "tests" and "A", and the
          // message ends: twice in "tests" "A".
          std::string where;
          // Keys quoted as the file writes them, so that a line break or an escape in one stays text.
          for (size_t i = 0; i + 1 < levels->size(); ++i) where += " " + Quoted((*levels)[i].key);
          throw SetUpError("it holds the key " + Quoted(key) + " twice" + (where.empty() ? "" : " in" + where));
        }
        level.key = key;
        break;
      }
      case json::parse_event_t::value:
        break;
    }
    // True keeps the element; false would make the parser drop it from the result.
    return true;
  };
}

// Power and gain are texts the run converts with the decimal separator of the locale it runs in,
// so that a file holding them as typed ("1,5" under a comma) would not open, or open as another
// number, where the separator differs. A file holds such a text with a full stop in the
// separator's place when it is a number where it was typed, and as typed otherwise; opening puts
// the reading machine's separator in the full stop's (or, in a file written before, the comma's)
// place, so that the run converts the same number, to the bit, and makes the same image.
bool IsNumberWith(const std::string& text, std::string_view separator) {
  // StrToFloat refuses a text by throwing, so the exception is the "no" here and the number itself
  // is not needed.
  try {
    StrToFloat(text, separator);
    return true;
  } catch (const PelqorError&) {
    return false;
  }
}

// Replaces the first occurrence only; the two callers have already found the text to be a number
// with that separator. "20" has none and comes back unchanged.
std::string WithSeparator(std::string text, std::string_view from, std::string_view to) {
  if (const size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// With a comma as separator "1,5" is written as "1.5". A text that is no number is kept as typed,
// so that opening the file shows the user the same text again.
std::string DecimalInFile(const std::string& typed, std::string_view separator) {
  if (separator.empty() || separator == "." || !IsNumberWith(typed, separator)) return typed;
  return WithSeparator(typed, separator, ".");
}

std::string DecimalFromFile(const std::string& text, std::string_view separator) {
  // An empty separator counts as a full stop; otherwise the replacement below would delete the
  // stop and turn "1.5" into "15".
  if (separator.empty()) separator = ".";
  // The full stop is tried first, as the form DecimalInFile writes, and the comma second. A text
  // that is a number with neither is handed on unchanged, not refused.
  for (const std::string_view written : {".", ","})
    if (IsNumberWith(text, written)) return WithSeparator(text, written, separator);
  return text;
}

// The texts a set-up's limit counts: the band's numbers and names are each checked on their own.
bool IsText(const SettingDescription& setting) {
  // Decimal settings count as well because their values are held as strings; the callers rely on
  // that when they take the value out as a std::string.
  return (setting.kind == SettingKind::Text || setting.kind == SettingKind::Decimal) && !OfBand(setting.id);
}

// A total of exactly kSetUpMaxTextBytes is still accepted.
void CheckTextBytes(size_t bytes, bool testA) {
  if (bytes > kSetUpMaxTextBytes) {
    throw SetUpError(std::string("test ") + (testA ? "A" : "B") + "'s texts hold " + std::to_string(bytes) +
                     " bytes, more than a set-up holds (" + std::to_string(kSetUpMaxTextBytes) + ")");
  }
}

// Checks one JSON value by its setting's kind and returns it in the type that setting.set is
// given. Nothing is converted between JSON types: "true" in quotes is no switch and 20.0 is no
// whole number.
SettingValue ReadValue(const SettingDescription& setting, const json& value, const std::string& where,
                       std::string_view separator) {
  const std::string key = where + " \"" + std::string(setting.key) + "\"";
  switch (setting.kind) {
    case SettingKind::Text:
      if (!value.is_string()) throw SetUpError(key + " must be a text, not " + Quoted(value));
      return value.get<std::string>();
    // Only the JSON type is checked here; whether the text is a number is not a reason to refuse
    // it.
    case SettingKind::Decimal:
      if (!value.is_string()) throw SetUpError(key + " must be a text, not " + Quoted(value));
      return DecimalFromFile(value.get<std::string>(), separator);
    case SettingKind::Switch:
      if (!value.is_boolean()) throw SetUpError(key + " must be true or false, not " + Quoted(value));
      return value.get<bool>();
    case SettingKind::Slider: {
      const bool whole = value.is_number_integer();
      // Signed and unsigned values are compared separately, because 18446744073709551615 read as
      // an int64_t is -1 and would fit a range from -10 to 10. An unsigned value needs the lower
      // check only when the low end is above zero.
      const bool inRange =
          whole &&
          (value.is_number_unsigned()
               ? value.get<uint64_t>() <= setting.high &&
                     (setting.low <= 0 || value.get<uint64_t>() >= static_cast<uint64_t>(setting.low))
               : value.get<int64_t>() >= setting.low && value.get<int64_t>() <= static_cast<int64_t>(setting.high));
      // The ramp has bounds of its own in place of the slider's; ReadTest then ties it to the
      // keying shape or the start-up ramp. A number of 2^63 or more turns negative as an int64_t,
      // so the test for below zero catches it.
      if (setting.id == SettingId::RampSamples) {
        if (!whole || value.get<int64_t>() < 0 || value.get<int64_t>() > INT32_MAX)
          throw SetUpError(key + " must be a whole number of samples, not " + Quoted(value));
        return value.get<int64_t>();
      }
      if (!inRange)
        throw SetUpError(key + " must be a whole number from " + std::to_string(setting.low) + " to " +
                         std::to_string(setting.high) + ", not " + Quoted(value));
      return value.get<int64_t>();
    }
    // The parser marks whole numbers without a minus sign as unsigned, so -1 and 1.0 both fail the
    // first test.
    case SettingKind::Seed:
      if (!value.is_number_unsigned() || value.get<uint64_t>() > setting.high)
        throw SetUpError(key + " must be a whole number from 0 to " + std::to_string(setting.high) + ", not " +
                         Quoted(value));
      return value.get<uint64_t>();
    // Upper and lower case are treated alike, but the table's own spelling is returned, so that
    // later code can compare names exactly.
    case SettingKind::Keying:
      if (value.is_string()) {
        for (const char* name : kKeyingNames)
          if (Lower(value.get<std::string>()) == Lower(name)) return std::string(name);
      }
      throw SetUpError(key + " must be one of hard, normal, soft, ringing or chirp, not " + Quoted(value));
    case SettingKind::Preset:
      if (!value.is_string() || FindPropagationPreset(value.get<std::string>()) == nullptr)
        throw SetUpError(key + " must be one of " + PropagationPresetNames() + ", not " + Quoted(value));
      return value.get<std::string>();
    // The match is exact, case included. The names are collected while searching, so the message
    // has the full list once the loop has run out.
    case SettingKind::Choice: {
      std::string names;
      for (const std::string_view name : setting.choices) {
        if (value.is_string() && value.get<std::string>() == name) return std::string(name);
        names += (names.empty() ? "" : ", ") + std::string(name);
      }
      throw SetUpError(key + " must be one of " + names + ", not " + Quoted(value));
    }
    // ReadTest passes over derived settings before calling, so this only completes the switch.
    case SettingKind::Derived:
      break;
  }
  return {};
}

// Builds one test's settings. Single values come first and the rules between values after them,
// since those rules need the whole of the settings filled in.
RunSettings ReadTest(const json& object, bool testA, std::string_view separator) {
  const std::string where = std::string("test ") + (testA ? "A" : "B") + "'s";
  if (!object.is_object()) throw SetUpError(where + " settings must be an object, not " + Quoted(object));
  // Unknown keys are refused before missing ones are looked for, so a misspelt key is named as
  // such instead of being reported as a lacking setting.
  for (const auto& [key, value] : object.items()) {
    if (FindSetting(key) == nullptr) throw SetUpError(where + " settings have no " + Quoted(key));
  }
  RunSettings s;
  s.testA = testA;
  // Values are set in the schema's order, so the order of the keys in the file makes no
  // difference.
  for (const SettingDescription& setting : SettingSchema()) {
    if (setting.kind == SettingKind::Derived) continue;
    const auto found = object.find(std::string(setting.key));
    if (found == object.end() && setting.optional) continue;  // a file from before the setting: its default
    if (found == object.end()) throw SetUpError(where + " settings lack \"" + std::string(setting.key) + "\"");
    setting.set(s, ReadValue(setting, *found, where, separator));
  }
  // As the file holds them (the reader's separator may be longer than the full stop).
  size_t textBytes = 0;
  // Taking the string by reference cannot fail here: ReadValue has already refused a text or
  // decimal setting that is not a string. Optional settings the file lacks add nothing.
  for (const SettingDescription& setting : SettingSchema())
    if (const auto found = object.find(std::string(setting.key)); IsText(setting) && found != object.end())
      textBytes += found->get_ref<const std::string&>().size();
  CheckTextBytes(textBytes, testA);
  // A shape the user picked keys with its own ramp; before any pick, the start-up ramp stands.
  if (s.rampLength != kStartUpRamp && !KeyingPicked(s)) {
    throw SetUpError(where + " \"ramp_samples\" " + std::to_string(s.rampLength) +
                     " is neither the keying shape's ramp nor the start-up ramp of " + std::to_string(kStartUpRamp));
  }
  // A setting that cannot stand without another's value (the AGC without the CW filter).
  for (const SettingNeed& need : SettingNeeds()) {
    // Only needs marked as refused stop the reading; the others may be broken in a file.
    if (!need.refused || !NeedBroken(need, s)) continue;
    const SettingDescription& setting = Setting(need.setting);
    throw SetUpError(where + " \"" + std::string(setting.key) + "\" " + ShowSetting(setting, s) + " needs \"" +
                     std::string(Setting(need.needs).key) + "\" \"" + std::string(need.value) + "\"");
  }
  // A band that would not run.
  if (const std::optional<std::string> problem = BandProblem(s.band)) throw SetUpError(where + " " + *problem);
  // Filled in here because the loop over the schema left derived settings out. The period is in
  // samples, so the sample rate divided by it gives hertz.
  s.bandwidthHz = static_cast<double>(kSampleRate) / MapFilterControls(s.bandwidth, s.afGain).CutoffPeriod;
  // The cut-off is worked out from the sliders, never set: one that differs from theirs (by more
  // than the row's rounding to the hertz) is a file edited on the wrong key, and is refused rather
  // than left to render with a filter its reader does not expect.
  if (const auto found = object.find("bandwidth_hz"); found != object.end()) {
    if (!found->is_number()) throw SetUpError(where + " \"bandwidth_hz\" must be a number, not " + Quoted(*found));
    // Half a hertz lets a rounded figure through: for a cut-off of 512.4 the file may say 512,
    // which is 0.4 off, but not 513, which is 0.6 off.
    if (!(std::fabs(found->get<double>() - s.bandwidthHz) <= 0.5)) {
      char hz[32];
      std::snprintf(hz, sizeof hz, "%.0f", s.bandwidthHz);
      throw SetUpError(where + " \"bandwidth_hz\" " + Quoted(*found) + " is not the cut-off of \"bandwidth\" " +
                       std::to_string(s.bandwidth) + " and \"af_gain\" " + std::to_string(s.afGain) + " (" + hz +
                       " Hz), from which it is worked out: set \"bandwidth\" instead");
    }
  }
  return s;
}

// Returns true for A and false for B; lower-case letters are refused.
bool TestName(const json& value, const std::string& what) {
  if (value.is_string() && (value == "A" || value == "B")) return value == "A";
  throw SetUpError(what + " must be \"A\" or \"B\", not " + Quoted(value));
}

}  // namespace

// Counts the texts as the settings hold them, with the separator as typed, while ReadTest counts
// them as the file holds them.
size_t TextBytes(const RunSettings& settings) {
  size_t bytes = 0;
  for (const SettingDescription& setting : SettingSchema())
    if (IsText(setting)) bytes += std::get<std::string>(setting.get(settings)).size();
  return bytes;
}

// SetUpJson calls this before writing, so that texts over the limit are refused on saving and not
// first when the file is opened.
void CheckTextBytes(const RunSettings& settings) { CheckTextBytes(TextBytes(settings), settings.testA); }

// Writes the whole schema, derived and optional settings included. Only decimal texts are changed
// on the way, from the given separator to a full stop.
json SettingsJson(const RunSettings& settings, std::string_view decimalSeparator) {
  json object = json::object();
  for (const SettingDescription& setting : SettingSchema()) {
    SettingValue value = setting.get(settings);
    if (setting.kind == SettingKind::Decimal) value = DecimalInFile(std::get<std::string>(value), decimalSeparator);
    // An index that names no shape (never the window's) is null, which no set-up accepts.
    const bool unnamed = setting.kind == SettingKind::Keying && std::get<std::string>(value).empty();
    object[std::string(setting.key)] = unnamed ? json(nullptr) : ToJson(value);
  }
  return object;
}

// A test without settings is left out of "tests". The selected test should be one that has them,
// because ParseSetUp refuses a file whose selected test is absent.
std::string SetUpJson(const SetUp& setUp, std::string_view decimalSeparator) {
  json tests = json::object();
  for (int t = 0; t < 2; ++t) {
    if (setUp.tests[static_cast<size_t>(t)]) {
      CheckTextBytes(*setUp.tests[static_cast<size_t>(t)]);
      tests[t == 0 ? "A" : "B"] = SettingsJson(*setUp.tests[static_cast<size_t>(t)], decimalSeparator);
    }
  }
  json file = {{kVersionKey, kSetUpVersion}, {"test", setUp.selectedA ? "A" : "B"}, {"tests", tests}};
  if (setUp.scene) file["scene"] = SceneJson(*setUp.scene);
  // As in Quoted, the replace handler keeps a text with bytes that are not UTF-8 from making the
  // dump throw.
  return file.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

// Takes either a set-up or a report with one test. Size and depth are checked before the parser
// runs, because its cost and its recursion grow with them.
SetUp ParseSetUp(std::string_view text, std::string_view decimalSeparator) {
  if (text.size() > kSetUpMaxBytes)
    throw SetUpError("it is larger than " + std::to_string(kSetUpMaxBytes >> 20) + " MiB, more than any set-up holds");
  CheckDepth(text);
  json root;
  try {
    root = json::parse(text, DuplicateKeyCheck());
  } catch (const json::parse_error& e) {
    // The parser gives the position up to which it has read. At or past the end of the text it ran
    // out of input, as in a file cut short; before that, the text itself is wrong there.
    if (e.byte >= text.size()) throw SetUpError("it ends before its JSON is complete");
    throw SetUpError("it is not JSON: the text breaks off at byte " + std::to_string(e.byte));
  } catch (const json::exception&) {
    // Reached by errors other than syntax, for example a number such as 1e999 that no double can
    // hold.
    throw SetUpError("it is not JSON that can be read");
  }
  if (!root.is_object()) throw SetUpError("it is not a set-up: a set-up is a JSON object");

  SetUp setUp;
  if (root.contains(kVersionKey)) {
    const json& version = root[kVersionKey];
    if (!version.is_number_integer() || version.get<int64_t>() < 1)
      throw SetUpError("its \"pelqor_setup\" version must be a whole number from 1, not " + Quoted(version));
    // The version is judged before the keys, so that a newer file with keys unknown here is
    // reported as newer and not as having a wrong key.
    if (version.get<int64_t>() > kSetUpVersion) {
      throw SetUpError("it is a set-up of version " + Quoted(version) + ", newer than this Pelqor reads (version " +
                       std::to_string(kSetUpVersion) + ")");
    }
    for (const auto& [key, value] : root.items()) {
      if (key != kVersionKey && key != "test" && key != "tests" && key != "scene")
        throw SetUpError("a set-up has no " + Quoted(key));
    }
    if (!root.contains("test") || !root.contains("tests")) throw SetUpError("it lacks \"test\" or \"tests\"");
    setUp.selectedA = TestName(root["test"], "its \"test\"");
    const json& tests = root["tests"];
    if (!tests.is_object()) throw SetUpError("its \"tests\" must be an object, not " + Quoted(tests));
    for (const auto& [key, value] : tests.items()) {
      if (key != "A" && key != "B") throw SetUpError("its \"tests\" are A and B, not " + Quoted(key));
      // Index 0 is A and 1 is B, as SetUpJson writes them. An empty "tests" gets through this loop
      // and is refused at the end of the function.
      setUp.tests[key == "A" ? 0 : 1] = ReadTest(value, key == "A", decimalSeparator);
    }
    if (root.contains("scene")) setUp.scene = SceneFromJson(root["scene"]);
  } else if (root.contains("settings") && root.contains("test")) {
    // A report of pelqor-render: its one test, selected.
    setUp.selectedA = TestName(root["test"], "its \"test\"");
    setUp.tests[setUp.selectedA ? 0 : 1] = ReadTest(root["settings"], setUp.selectedA, decimalSeparator);
    // A scene's report holds the scene it rendered.
    if (root.contains("scene")) setUp.scene = SceneFromJson(root["scene"]);
  } else {
    throw SetUpError("it is neither a set-up (no \"pelqor_setup\" version) nor a report");
  }
  // A file may hold one test only, but it must be the selected one: "test" set to "B" with
  // settings for A alone is refused.
  if (!setUp.tests[setUp.selectedA ? 0 : 1])
    throw SetUpError(std::string("its selected test ") + (setUp.selectedA ? "A" : "B") + " has no settings");
  return setUp;
}

// The inner handler turns a failure to read into a SetUpError, so that the outer one adds the path
// and the full stop in a single place, whether reading or parsing failed.
SetUp ReadSetUpFile(const std::string& path, std::string_view decimalSeparator) {
  try {
    std::string text;
    try {
      text = ReadInputFile(path, kSetUpMaxBytes);
    } catch (const InputError& e) {
      throw SetUpError(e.what());
    }
    return ParseSetUp(text, decimalSeparator);
  } catch (const SetUpError& e) {
    throw SetUpError("cannot use '" + path + "' as a set-up: " + e.what() + ".");
  }
}

namespace {

constexpr const char* kSceneKey = "pelqor_scene";

// For messages only: %g drops trailing zeros, so 20.0 shows as 20, but it keeps just six
// significant digits.
std::string ShortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The scene's counterpart of ReadValue, with limits taken from the figure. Both ends of a range
// are allowed.
SceneValue ReadSceneValue(const SceneFigure& figure, const json& value, const std::string& where) {
  const std::string key = where + " \"" + std::string(figure.key) + "\"";
  const std::string range = "from " + ShortNumber(figure.low) + " to " + ShortNumber(figure.high);
  const std::string unit = figure.unit.empty() ? "" : " " + std::string(figure.unit);
  switch (figure.kind) {
    case SceneKind::Number:
      if (!value.is_number() || !(value.get<double>() >= figure.low && value.get<double>() <= figure.high))
        throw SetUpError(key + " must be a number " + range + unit + ", not " + Quoted(value));
      return value.get<double>();
    // The range is checked on the value as a double, before the conversion to int64_t, so that a
    // huge unsigned number cannot wrap round into the range.
    case SceneKind::Whole:
      if (!value.is_number_integer() || !(value.get<double>() >= figure.low && value.get<double>() <= figure.high))
        throw SetUpError(key + " must be a whole number " + range + unit + ", not " + Quoted(value));
      return value.get<int64_t>();
    // For a text the upper limit is a length in bytes, not characters.
    case SceneKind::Text:
      if (!value.is_string()) throw SetUpError(key + " must be a text, not " + Quoted(value));
      if (value.get_ref<const std::string&>().size() > static_cast<size_t>(figure.high))
        throw SetUpError(key + " is longer than " + ShortNumber(figure.high) + " bytes");
      return value.get<std::string>();
    case SceneKind::Switch:
      if (!value.is_boolean()) throw SetUpError(key + " must be true or false, not " + Quoted(value));
      return value.get<bool>();
    case SceneKind::Keying:
      if (value.is_string()) {
        for (const char* name : kKeyingNames)
          if (Lower(value.get<std::string>()) == Lower(name)) return std::string(name);
      }
      throw SetUpError(key + " must be one of hard, normal, soft, ringing or chirp, not " + Quoted(value));
    case SceneKind::Preset:
      if (!value.is_string() || FindPropagationPreset(value.get<std::string>()) == nullptr)
        throw SetUpError(key + " must be one of " + PropagationPresetNames() + ", not " + Quoted(value));
      return value.get<std::string>();
    // The full range of a uint64_t is open to a seed, so the figure's own limits are not
    // consulted.
    case SceneKind::Seed:
      if (!value.is_number_unsigned())
        throw SetUpError(key + " must be a whole number from 0 to 18446744073709551615, not " + Quoted(value));
      return value.get<uint64_t>();
  }
  return {};
}

// Starts from a default Station and changes only what the object gives, so a figure left out keeps
// its default. The index counts from 0 and the messages from 1.
Station ReadStation(Scene& scene, const json& object, size_t index) {
  const std::string where = "station " + std::to_string(index + 1) + "'s";
  if (!object.is_object())
    throw SetUpError("station " + std::to_string(index + 1) + " must be an object, not " + Quoted(object));
  Station station;
  const auto given = [&](const char* key) { return object.contains(key); };
  // Refuses a key of the first list given together with one of the second; keys within one list
  // may stand together. So "power_w" goes with "gain_db", but not with "level_dbm".
  const auto exclusive = [&](std::initializer_list<const char*> first, std::initializer_list<const char*> second) {
    for (const char* a : first)
      for (const char* b : second)
        if (given(a) && given(b))
          throw SetUpError(where + " \"" + a + "\" and \"" + b + "\" cannot both be given: they say the same");
  };
  exclusive({"pitch_hz"}, {"offset_hz"});
  exclusive({"lpm"}, {"wpm"});
  exclusive({"power_w", "gain_db", "path_loss_db"}, {"level_dbm", "level_s"});
  // Both keys are stored in station.level, where the one read later would silently replace the
  // other.
  exclusive({"level_dbm"}, {"level_s"});
  for (const auto& [key, value] : object.items()) {
    // The fist is an object of its own, and its keys are looked up in their own scope, so a
    // station key inside it is refused.
    if (key == "fist") {
      if (!value.is_object()) throw SetUpError(where + " \"fist\" must be an object, not " + Quoted(value));
      for (const auto& [fistKey, fistValue] : value.items()) {
        const SceneFigure* figure = FindSceneFigure(SceneScope::Fist, fistKey);
        if (figure == nullptr) throw SetUpError(where + " fist has no " + Quoted(fistKey));
        figure->set(scene, station, ReadSceneValue(*figure, fistValue, where + " fist"));
      }
      continue;
    }
    const SceneFigure* figure = FindSceneFigure(SceneScope::Station, key);
    if (figure == nullptr) throw SetUpError(where + " figures have no " + Quoted(key));
    const SceneValue read = ReadSceneValue(*figure, value, where);
    // The two level keys share one field, so the key decides the unit stored beside the number.
    if (key == "level_dbm" || key == "level_s") {
      station.level.unit = key == "level_dbm" ? LevelUnit::Dbm : LevelUnit::SUnits;
      station.level.value = std::get<double>(read);
      continue;
    }
    // A station keeps its shape as an index into kKeyingNames. The exact comparison finds it
    // because ReadSceneValue has returned the table's spelling.
    if (key == "keying") {
      for (size_t i = 0; i < kKeyingNames.size(); ++i)
        if (std::get<std::string>(read) == kKeyingNames[i]) station.keying = static_cast<int>(i);
      continue;
    }
    figure->set(scene, station, read);
  }
  // Checked last, when the figures have been read: any one of the three is enough.
  if (station.text.empty() && station.call.empty() && station.randomCalls == 0)
    throw SetUpError(where + " figures give nothing to send: a \"text\", a \"call\" or \"random_calls\"");
  return station;
}

}  // namespace

// Writes a station's figures only where they differ from the defaults. ReadStation starts from the
// same defaults, so what is left out comes back on reading.
json SceneJson(const Scene& scene) {
  json object = {{kSceneKey, kSceneVersion}, {"duration_s", scene.durationS}, {"seed", scene.seed}};
  json stations = json::array();
  const Station plain;
  const Scene none;
  for (const Station& station : scene.stations) {
    json s = json::object();
    json fist = json::object();
    for (const SceneFigure& figure : SceneSchema()) {
      // The scene's own figures are written above by name, and a figure without a getter has
      // nothing to be read from.
      if (figure.scope == SceneScope::Scene || figure.get == nullptr) continue;
      const SceneValue value = figure.get(none, station);
      // Pitch and speed are written even at their defaults, so the file shows them for each
      // station unless the pitch is replaced by an offset below.
      if (value == figure.get(none, plain) && figure.key != "pitch_hz" && figure.key != "lpm") continue;
      if (std::holds_alternative<std::string>(value) && std::get<std::string>(value).empty() && figure.key == "seed")
        continue;
      (figure.scope == SceneScope::Fist ? fist : s)[std::string(figure.key)] = ToJson(value);
    }
    // pitchHz holds the offset in this case. The plain key has to go, since ReadStation refuses a
    // station that has both.
    if (station.pitchIsOffset) {
      s.erase("pitch_hz");
      s["offset_hz"] = station.pitchHz;
    }
    // A level given in dBm or S units takes the place of the three radio figures; leaving any of
    // them in would make the file one that ReadStation refuses.
    if (station.level.unit != LevelUnit::Radio) {
      s.erase("power_w");
      s.erase("gain_db");
      s.erase("path_loss_db");
      s[station.level.unit == LevelUnit::Dbm ? "level_dbm" : "level_s"] = station.level.value;
    }
    if (!fist.empty()) s["fist"] = fist;
    stations.push_back(s);
  }
  object["stations"] = stations;
  return object;
}

// Reads the scene's own figures first, then the stations, and last checks each station against the
// scene and its own speed.
Scene SceneFromJson(const json& object) {
  if (!object.is_object()) throw SetUpError("the scene must be an object, not " + Quoted(object));
  if (!object.contains(kSceneKey)) throw SetUpError("the scene has no \"pelqor_scene\" version");
  const json& version = object[kSceneKey];
  if (!version.is_number_integer() || version.get<int64_t>() < 1)
    throw SetUpError("its \"pelqor_scene\" version must be a whole number from 1, not " + Quoted(version));
  if (version.get<int64_t>() > kSceneVersion)
    throw SetUpError("it is a scene of version " + Quoted(version) + ", newer than this Pelqor reads (version " +
                     std::to_string(kSceneVersion) + ")");
  Scene scene;
  // The setters take a station as well; the scene's own figures are given this one, which is then
  // dropped.
  Station unused;
  for (const auto& [key, value] : object.items()) {
    if (key == kSceneKey || key == "stations") continue;
    const SceneFigure* figure = FindSceneFigure(SceneScope::Scene, key);
    if (figure == nullptr) throw SetUpError("a scene has no " + Quoted(key));
    figure->set(scene, unused, ReadSceneValue(*figure, value, "the scene's"));
  }
  if (!object.contains("stations")) throw SetUpError("the scene has no \"stations\"");
  const json& stations = object["stations"];
  if (!stations.is_array()) throw SetUpError("the scene's \"stations\" must be a list, not " + Quoted(stations));
  if (stations.empty()) throw SetUpError("the scene has no stations");
  if (stations.size() > static_cast<size_t>(kSceneMaxStations))
    throw SetUpError("the scene has " + std::to_string(stations.size()) + " stations, more than " +
                     std::to_string(kSceneMaxStations));
  for (size_t i = 0; i < stations.size(); ++i) scene.stations.push_back(ReadStation(scene, stations[i], i));
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    const Station& station = scene.stations[i];
    const std::string where = "station " + std::to_string(i + 1);
    // A start equal to the duration is refused too: in a scene of 30 s a station may start at 29.9
    // s but not at 30 s.
    if (station.startS >= scene.durationS)
      throw SetUpError(where + " starts at " + ShortNumber(station.startS) + " s, at or after the scene's end (" +
                       ShortNumber(scene.durationS) + " s)");
    // Speeds are in letters per minute, five to a word: 12 WPM is 60, which is slower than a
    // station at 100 but not than one at 60. Equal speeds are refused.
    if (station.fist.farnsworthWpm > 0 && !(5 * station.fist.farnsworthWpm < station.speedLpm))
      throw SetUpError(where + "'s \"farnsworth_wpm\" " + ShortNumber(station.fist.farnsworthWpm) +
                       " must be slower than its own speed (" + ShortNumber(station.speedLpm / 5) + " WPM)");
    // The slowest speed is in letters per minute as well, hence the division by five for the
    // message. Zero is let through, as it turns the spacing off.
    if (station.fist.farnsworthWpm > 0 && 5 * station.fist.farnsworthWpm < kSlowestSpeed)
      throw SetUpError(where + "'s \"farnsworth_wpm\" must be 0 (off) or at least " + ShortNumber(kSlowestSpeed / 5.0));
  }
  return scene;
}

// Returns the scene, and with it the set-up when the scene came out of one. A set-up's text is
// parsed a second time by ParseSetUp, which applies its own checks to it.
SceneSource ParseSceneSource(std::string_view text, std::string_view decimalSeparator) {
  // Whether this is a scene or a set-up is not known before parsing, so only a text over both
  // limits is refused here; the limit of its kind follows.
  if (text.size() > kSceneMaxBytes && text.size() > kSetUpMaxBytes)
    throw SetUpError("it is larger than " + std::to_string(kSetUpMaxBytes >> 20) + " MiB, more than any scene holds");
  CheckDepth(text);
  json root;
  try {
    root = json::parse(text, DuplicateKeyCheck());
  } catch (const json::parse_error& e) {
    if (e.byte >= text.size()) throw SetUpError("it ends before its JSON is complete");
    throw SetUpError("it is not JSON: the text breaks off at byte " + std::to_string(e.byte));
  } catch (const json::exception&) {
    throw SetUpError("it is not JSON that can be read");
  }
  if (root.is_object() && root.contains(kSceneKey)) {
    if (text.size() > kSceneMaxBytes)
      throw SetUpError("it is larger than " + std::to_string(kSceneMaxBytes >> 20) + " MiB, more than any scene holds");
    return {SceneFromJson(root), std::nullopt};
  }
  SetUp setUp = ParseSetUp(text, decimalSeparator);
  if (!setUp.scene) throw SetUpError("it is neither a scene (no \"pelqor_scene\" version) nor a set-up holding one");
  // Copied, not moved, so that the set-up returned beside it still holds its scene.
  Scene scene = *setUp.scene;
  return {std::move(scene), std::move(setUp)};
}

SceneSource ReadSceneFile(const std::string& path, std::string_view decimalSeparator) {
  try {
    std::string text;
    try {
      // The set-up's limit applies to reading, because the file may be a set-up that holds a
      // scene.
      text = ReadInputFile(path, kSetUpMaxBytes);
    } catch (const InputError& e) {
      throw SetUpError(e.what());
    }
    return ParseSceneSource(text, decimalSeparator);
  } catch (const SetUpError& e) {
    throw SetUpError("cannot use '" + path + "' as a scene: " + e.what() + ".");
  }
}

}  // namespace pelqor
