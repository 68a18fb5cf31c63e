/*
 * Carries test settings to a JSON document and back, refusing bad input with a SetUpError whose
 * message says why. Reading goes from bytes through a size limit, a nesting check and the JSON
 * parser; the root object's keys then decide whether it is a set-up or a report. ReadTest fills
 * one test by walking the schema table, so the rules that tie settings together run only after
 * every value is in. Writing walks the same table.
 */
#include "synth/setup_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "core/constants.h"
#include "core/file_name.h"
#include "synth/keyer.h"
#include "synth/propagation.h"

namespace pelqor {

namespace {

using nlohmann::json;

constexpr const char* kVersionKey = "pelqor_setup";

// The type the variant holds picks the JSON type, so a switch is written as true or false and a
// slider as a number, without a look at the setting's kind.
json ToJson(const SettingValue& value) {
  return std::visit([](const auto& v) { return json(v); }, value);
}

// A value as a message quotes it: short, whatever it is.
std::string Quoted(const json& value) {
  // The replace handler matters here: by default dump throws on text that is not valid UTF-8, and
  // the message would be lost to another exception.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

std::string Lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for the negative values a plain
  // char can have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Deeper nesting than a set-up has is refused before the parser sees it.
void CheckDepth(std::string_view text) {
  // Counts open brackets outside strings only. {"tests":{"A":{}}} reaches 3, while "[[[[" inside a
  // string adds nothing. Brackets that do not match are left to the parser.
  int depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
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
      --depth;
    }
  }
}

SettingValue ReadValue(const SettingDescription& setting, const json& value, const std::string& where) {
  const std::string key = where + " \"" + std::string(setting.key) + "\"";
  switch (setting.kind) {
    case SettingKind::Text:
      if (!value.is_string()) throw SetUpError(key + " must be a text, not " + Quoted(value));
      return value.get<std::string>();
    case SettingKind::Switch:
      if (!value.is_boolean()) throw SetUpError(key + " must be true or false, not " + Quoted(value));
      return value.get<bool>();
    case SettingKind::Slider: {
      const bool whole = value.is_number_integer();
      // The parser stores whole numbers from 0 up as unsigned and negative ones as signed, and
      // each is compared in its own type so that a huge one cannot wrap into range. With low -60
      // and high 40, 5 passes the unsigned branch and -61 fails the signed one.
      const bool inRange =
          whole &&
          (value.is_number_unsigned()
               ? value.get<uint64_t>() <= setting.high &&
                     (setting.low <= 0 || value.get<uint64_t>() >= static_cast<uint64_t>(setting.low))
               : value.get<int64_t>() >= setting.low && value.get<int64_t>() <= static_cast<int64_t>(setting.high));
      // The ramp is held to what an int32_t can store instead of the schema's range; ReadTest
      // later checks it against the keying shape, which is not known here. A number above
      // INT64_MAX turns negative in the conversion and is refused by the test below 0.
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
    case SettingKind::Seed:
      // -1 is stored as signed and 1.0 as a floating-point number, so both fail the first test.
      if (!value.is_number_unsigned() || value.get<uint64_t>() > setting.high)
        throw SetUpError(key + " must be a whole number from 0 to " + std::to_string(setting.high) + ", not " +
                         Quoted(value));
      return value.get<uint64_t>();
    case SettingKind::Keying:
      if (value.is_string()) {
        // Case is ignored, but the table's own spelling is returned, so later code sees one form
        // of each name.
        for (const char* name : kKeyingNames)
          if (Lower(value.get<std::string>()) == Lower(name)) return std::string(name);
      }
      throw SetUpError(key + " must be one of hard, normal, soft, ringing or chirp, not " + Quoted(value));
    case SettingKind::Preset:
      if (!value.is_string() || FindPropagationPreset(value.get<std::string>()) == nullptr)
        throw SetUpError(key + " must be one of " + PropagationPresetNames() + ", not " + Quoted(value));
      return value.get<std::string>();
    case SettingKind::Choice: {
      std::string names;
      for (const std::string_view name : setting.choices) {
        // Unlike keying names, a choice must match exactly, case included. The names passed over
        // are gathered for the message, which is complete once the loop ends without a match.
        if (value.is_string() && value.get<std::string>() == name) return std::string(name);
        names += (names.empty() ? "" : ", ") + std::string(name);
      }
      throw SetUpError(key + " must be one of " + names + ", not " + Quoted(value));
    }
    case SettingKind::Derived:
      break;
  }
  return {};
}

RunSettings ReadTest(const json& object, bool testA) {
  const std::string where = std::string("test ") + (testA ? "A" : "B") + "'s";
  if (!object.is_object()) throw SetUpError(where + " settings must be an object, not " + Quoted(object));
  // A derived setting's key is known to the schema and so passes here, which lets a report's
  // settings be read; the loop below then ignores its value.
  for (const auto& [key, value] : object.items()) {
    if (FindSetting(key) == nullptr) throw SetUpError(where + " settings have no \"" + key + "\"");
  }
  RunSettings s;
  s.testA = testA;
  for (const SettingDescription& setting : SettingSchema()) {
    if (setting.kind == SettingKind::Derived) continue;
    const auto found = object.find(std::string(setting.key));
    if (found == object.end() && setting.optional) continue;  // a file from before the setting: its default
    if (found == object.end()) throw SetUpError(where + " settings lack \"" + std::string(setting.key) + "\"");
    setting.set(s, ReadValue(setting, *found, where));
  }
  // A shape the user picked keys with its own ramp; before any pick, the start-up ramp stands.
  if (s.rampLength != kStartUpRamp && !KeyingPicked(s)) {
    throw SetUpError(where + " \"ramp_samples\" " + std::to_string(s.rampLength) +
                     " is neither the keying shape's ramp nor the start-up ramp of " + std::to_string(kStartUpRamp));
  }
  // A setting that cannot stand without another's value (the AGC without the CW filter).
  for (const SettingNeed& need : SettingNeeds()) {
    // Checked after the whole loop because a needed setting may come later in the schema. A need
    // that is not refused is let through: its setting is kept and does nothing.
    if (!need.refused || !NeedBroken(need, s)) continue;
    const SettingDescription& setting = Setting(need.setting);
    throw SetUpError(where + " \"" + std::string(setting.key) + "\" " + ShowSetting(setting, s) + " needs \"" +
                     std::string(Setting(need.needs).key) + "\" \"" + std::string(need.value) + "\"");
  }
  // Samples per second over a period in samples gives Hz. It needs the bandwidth and AF gain read
  // above, and replaces whatever the field held.
  s.bandwidthHz = static_cast<double>(kSampleRate) / MapFilterControls(s.bandwidth, s.afGain).CutoffPeriod;
  return s;
}

bool TestName(const json& value, const std::string& what) {
  if (value.is_string() && (value == "A" || value == "B")) return value == "A";
  throw SetUpError(what + " must be \"A\" or \"B\", not " + Quoted(value));
}

}  // namespace

json SettingsJson(const RunSettings& settings) {
  json object = json::object();
  for (const SettingDescription& setting : SettingSchema()) {
    // The kind is tested before std::get below, which would throw for a value that is not a
    // string.
    const SettingValue value = setting.get(settings);
    // An index that names no shape (never the window's) is null, which no set-up accepts.
    const bool unnamed = setting.kind == SettingKind::Keying && std::get<std::string>(value).empty();
    object[std::string(setting.key)] = unnamed ? json(nullptr) : ToJson(value);
  }
  return object;
}

std::string SetUpJson(const SetUp& setUp) {
  json tests = json::object();
  for (int t = 0; t < 2; ++t) {
    // A missing test leaves its key out. Writing null instead would make the file unreadable,
    // since ReadTest accepts only an object.
    if (setUp.tests[static_cast<size_t>(t)])
      tests[t == 0 ? "A" : "B"] = SettingsJson(*setUp.tests[static_cast<size_t>(t)]);
  }
  const json file = {{kVersionKey, kSetUpVersion}, {"test", setUp.selectedA ? "A" : "B"}, {"tests", tests}};
  // Bytes that are not valid UTF-8 are written as the replacement character instead of making dump
  // throw, so such a text reads back changed.
  return file.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

SetUp ParseSetUp(std::string_view text) {
  if (text.size() > kSetUpMaxBytes)
    throw SetUpError("it is larger than " + std::to_string(kSetUpMaxBytes >> 20) + " MiB, more than any set-up holds");
  CheckDepth(text);
  json root;
  try {
    root = json::parse(text);
  } catch (const json::parse_error& e) {
    // The parser counts bytes from 1 and puts the end of input one past the last: the text "{" has
    // size 1 and fails at byte 2. This handler must stand before the general one, as parse_error
    // derives from json::exception.
    if (e.byte >= text.size()) throw SetUpError("it ends before its JSON is complete");
    throw SetUpError("it is not JSON: the text breaks off at byte " + std::to_string(e.byte));
  } catch (const json::exception&) {
    // Reached by errors other than syntax, such as a number too large for a double.
    throw SetUpError("it is not JSON that can be read");
  }
  if (!root.is_object()) throw SetUpError("it is not a set-up: a set-up is a JSON object");

  SetUp setUp;
  // The version key is looked for first, so a file that has it is held to the set-up's rules even
  // if it also has "settings".
  if (root.contains(kVersionKey)) {
    const json& version = root[kVersionKey];
    // A version above INT64_MAX becomes negative in the conversion and is refused here too.
    if (!version.is_number_integer() || version.get<int64_t>() < 1)
      throw SetUpError("its \"pelqor_setup\" version must be a whole number from 1, not " + Quoted(version));
    // Tested before the keys, so a newer file with keys unknown here is reported as newer, not as
    // having a wrong key.
    if (version.get<int64_t>() > kSetUpVersion) {
      throw SetUpError("it is a set-up of version " + Quoted(version) + ", newer than this Pelqor reads (version " +
                       std::to_string(kSetUpVersion) + ")");
    }
    for (const auto& [key, value] : root.items()) {
      if (key != kVersionKey && key != "test" && key != "tests") throw SetUpError("a set-up has no \"" + key + "\"");
    }
    if (!root.contains("test") || !root.contains("tests")) throw SetUpError("it lacks \"test\" or \"tests\"");
    setUp.selectedA = TestName(root["test"], "its \"test\"");
    const json& tests = root["tests"];
    if (!tests.is_object()) throw SetUpError("its \"tests\" must be an object, not " + Quoted(tests));
    for (const auto& [key, value] : tests.items()) {
      if (key != "A" && key != "B") throw SetUpError("its \"tests\" are A and B, not \"" + key + "\"");
      setUp.tests[key == "A" ? 0 : 1] = ReadTest(value, key == "A");
    }
  } else if (root.contains("settings") && root.contains("test")) {
    // A report of pelqor-render: its one test, selected.
    setUp.selectedA = TestName(root["test"], "its \"test\"");
    // The report's other keys are not checked, as it holds more than its settings. The other test
    // stays empty.
    setUp.tests[setUp.selectedA ? 0 : 1] = ReadTest(root["settings"], setUp.selectedA);
  } else {
    throw SetUpError("it is neither a set-up (no \"pelqor_setup\" version) nor a report");
  }
  // Catches a set-up with "test" B and only A under "tests", or with "tests" empty. Callers can
  // therefore rely on the selected test being present.
  if (!setUp.tests[setUp.selectedA ? 0 : 1])
    throw SetUpError(std::string("its selected test ") + (setUp.selectedA ? "A" : "B") + " has no settings");
  return setUp;
}

SetUp ReadSetUpFile(const std::string& path) {
  try {
    std::ifstream in;
    try {
      in.open(PathOfName(path), std::ios::binary);
    } catch (const std::system_error&) {
      // a name this system cannot hold: no file has it
    }
    if (!in.is_open()) throw SetUpError("it cannot be opened");
    // One byte over the limit is enough for ParseSetUp to see that the file is too large, without
    // reading the rest of it.
    std::string text(kSetUpMaxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
    // bad() counts as an error; gcount() then gives the true length.
    if (in.bad()) throw SetUpError("it cannot be read");
    text.resize(static_cast<size_t>(in.gcount()));
    return ParseSetUp(text);
  } catch (const SetUpError& e) {
    // Messages from opening, reading and parsing all pass through here, which is why they are
    // worded to follow a colon and carry no full stop.
    throw SetUpError("cannot use '" + path + "' as a set-up: " + e.what() + ".");
  }
}

}  // namespace pelqor
