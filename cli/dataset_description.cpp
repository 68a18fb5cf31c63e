/*
 * Turns the JSON text of a description into a checked Description and draws each clip's values
 * from it. A single table of settings drives the work: parsing looks every setting key up there,
 * checks what is given against the row's type and range, and keeps it as a Distribution. Text and
 * scene files are loaded during that check, so a finished Description holds what they contain.
 * Defaults and the rules between settings come after all keys are read, and drawing relies on
 * both. Faults in a description leave as DescriptionError, the first one found ending the parse.
 */
#include "cli/dataset_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/input_file.h"
#include "setup/setup_file.h"
#include "synth/keyer.h"
#include "synth/propagation.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {

using json = nlohmann::json;

// The refusals further down spell these limits out as "1 MiB" and "64 MiB", so change the two
// together.
constexpr size_t kDescriptionMaxBytes = size_t{1} << 20;
constexpr size_t kTextFileMaxBytes = size_t{64} << 20;

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (const PropagationPreset& preset : PropagationPresets()) names.emplace_back(preset.name);
  return names;
}

template <typename Choice>
std::vector<std::string> ChoiceList() {
  std::vector<std::string> names;
  for (const std::string_view name : NamesOf<Choice>()) names.emplace_back(name);
  return names;
}

// Names are compared exactly and descriptions write the keyings in small letters, so the keyer's
// names are lowered here. The cast to unsigned char matters: tolower is undefined for a negative
// char.
std::vector<std::string> KeyingList() {
  std::vector<std::string> names;
  for (const char* name : kKeyingNames) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(lower);
  }
  return names;
}

// The engine's own settings schema supplies these ends, so the rows that use them follow a change
// made there.
double Low(SettingId id) { return static_cast<double>(Setting(id).low); }
double High(SettingId id) { return static_cast<double>(Setting(id).high); }

// Built on the first call and kept for the life of the program, so references and spans into it
// stay valid.
const std::vector<DatasetSetting>& Table() {
  using V = DatasetValue;
  // Defaults are JSON text, parsed when they are filled in, which is why names carry quotes of
  // their own: "\"none\"" becomes the string none, while "700" becomes a number. A row with an
  // empty default stays out of Description::settings unless the description gives it, so test Has
  // before drawing it. The zeros in rows that are not numeric are not read.
  static const std::vector<DatasetSetting> table = {
      {"snr_500hz_db", V::Number, -40, 60, "dB", ""},
      {"power", V::Number, 0, 1e6, "W", "100"},
      {"gain", V::Number, -100, 100, "dB", "0"},
      {"noise", V::Integer, Low(SettingId::Noise), High(SettingId::Noise), "", "0"},
      {"qrn", V::Integer, Low(SettingId::Qrn), High(SettingId::Qrn), "", "0"},
      {"wpm", V::Number, 5, 80, "WPM", "30"},
      {"pitch_hz", V::Integer, 100, 3000, "Hz", "700"},
      {"keying", V::Name, 0, 0, "", "", KeyingList()},
      {"chirp", V::Switch, 0, 0, "", "false"},
      {"text", V::Material, 0, 0, "", "\"groups\""},
      {"lead_seconds", V::Number, 0, 5, "s", "0.1"},
      {"fading", V::Name, 0, 0, "", "\"none\"", PresetNames()},
      {"qrm", V::Switch, 0, 0, "", "false"},
      {"qrm_level_db", V::Number, -40, 40, "dB", "0"},
      {"qrm_offset_hz", V::Integer, -3000, 3000, "Hz", "200"},
      {"qrm_fading", V::Name, 0, 0, "", "\"none\"", PresetNames()},
      {"filter", V::Switch, 0, 0, "", "false"},
      {"bandwidth", V::Integer, Low(SettingId::Bandwidth), High(SettingId::Bandwidth), "", "70"},
      {"af_gain", V::Integer, Low(SettingId::AfGain), High(SettingId::AfGain), "", "10"},
      {"receiver_filter", V::Name, 0, 0, "", "\"low-pass\"", ChoiceList<ReceiverFilter>()},
      {"cw_width_hz", V::Integer, Low(SettingId::CwWidthHz), High(SettingId::CwWidthHz), "Hz", "500"},
      {"cw_centre_hz", V::Integer, Low(SettingId::CwCentreHz), High(SettingId::CwCentreHz), "Hz", "0"},
      {"cw_shape", V::Name, 0, 0, "", "\"sharp\"", ChoiceList<CwFilterShape>()},
      {"agc", V::Name, 0, 0, "", "\"off\"", ChoiceList<AgcMode>()},
      // The wanted station's fist; none of them given: keyed as the keyer keys.
      {"fist_jitter", V::Number, 0, 0.5, "dots", ""},
      {"fist_dash_ratio", V::Number, 2, 4.5, "dots", ""},
      {"fist_bug", V::Switch, 0, 0, "", ""},
      {"fist_farnsworth_wpm", V::Number, 0, 80, "WPM", ""},
      {"fist_drift", V::Number, 0, 0.3, "", ""},
      {"fist_drift_period_s", V::Number, 1, 600, "s", ""},
      {"fist_fast_5nn", V::Number, 1, 2, "", ""},
      // The band the wanted station is heard in: a scene preset or file; none given: none.
      {"band", V::Band, 0, 0, "", ""},
  };
  return table;
}

// The messages in CheckValue list these by hand; a new material needs adding there too.
constexpr std::string_view kMaterials[] = {"groups", "calls", "words"};

// Fifteen significant digits hide binary rounding and print no trailing zeros: 0.3 gives "0.3" and
// 1e6 gives "1000000".
std::string Number(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", x);
  return text;
}

// For the wpm row this gives "5 to 80 WPM"; a row without a unit ends after the number.
std::string Range(const DatasetSetting& s) {
  std::string unit = s.unit.empty() ? "" : " " + std::string(s.unit);
  return Number(s.low) + " to " + Number(s.high) + unit;
}

std::string NameList(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Does not return, so callers need no return or else after it. The key in quotes opens the
// message, as DescriptionError promises.
[[noreturn]] void Refuse(std::string_view key, const std::string& why) {
  throw DescriptionError("'" + std::string(key) + "': " + why);
}

bool IsWhole(const json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double x = value.get<double>();
  return std::isfinite(x) && x == std::floor(x);
}

// The kind is tested first because get<double> throws the library's own exception on a text. The
// range test is written as a negation so that a NaN would fail it as well.
void CheckNumber(const DatasetSetting& s, const json& value) {
  if (!value.is_number()) Refuse(s.key, "expected a number, got " + value.dump());
  if (s.type == DatasetValue::Integer && !IsWhole(value)) Refuse(s.key, "expected a whole number, got " + value.dump());
  const double x = value.get<double>();
  if (!(x >= s.low && x <= s.high)) Refuse(s.key, value.dump() + " is out of range: " + Range(s));
}

std::string BandChoices() {
  std::string text = "none";
  for (const std::string_view name : ScenePresetNames()) text += ", " + std::string(name);
  return text + ", {\"file\": PATH}";
}

// Accepts "none", a scene preset's name or {"file": PATH}. A scene file is loaded, checked and
// stored in d.sceneFiles under the path as the description writes it, so a later lookup must use
// that same spelling and not the full path.
void CheckBand(const DatasetSetting& s, const json& value, const std::string& folder, Description& d) {
  if (value.is_string()) {
    const std::string name = value.get<std::string>();
    const auto names = ScenePresetNames();
    if (name != "none" && std::find(names.begin(), names.end(), name) == names.end())
      Refuse(s.key, value.dump() + " is not one of " + BandChoices());
    return;
  }
  // Exactly one key is allowed, so anything beside "file" is refused. contains has to come before
  // the [] access, which on a const object needs the key to be there.
  if (!(value.is_object() && value.size() == 1 && value.contains("file") && value["file"].is_string()))
    Refuse(s.key, value.dump() + " is not one of " + BandChoices());
  const std::string path = value["file"].get<std::string>();
  // A path named twice, say in a list, is loaded once.
  if (d.sceneFiles.contains(path)) return;
  const std::string full = !path.empty() && path[0] == '/' ? path : folder + path;
  try {
    // The hash covers the file's bytes, not the parsed scene, and ends up in the canonical text.
    // Whatever reading or checking throws becomes a refusal naming the file, and the scene is
    // stored only after both have passed.
    std::pair<Scene, uint64_t> file{ReadSceneFile(full, ".").scene,
                                    ClipRandom::Fnv1a(ReadInputFile(full, size_t{4} << 20))};
    CheckScene(file.first);
    d.sceneFiles.emplace(path, std::move(file));
  } catch (const std::exception& e) {
    Refuse(s.key, "cannot use the scene file '" + full + "': " + e.what());
  }
}

// Checks one plain value, never a range. It also loads: a text file named here is added to
// `files`, a scene file to `d`. Only Band uses `d`, so it must be given for a Band setting.
void CheckValue(const DatasetSetting& s, const json& value, const std::string& folder,
                std::map<std::string, TextFile, std::less<>>& files, Description* d = nullptr) {
  switch (s.type) {
    case DatasetValue::Band:
      CheckBand(s, value, folder, *d);
      return;
    case DatasetValue::Number:
    case DatasetValue::Integer:
      CheckNumber(s, value);
      return;
    case DatasetValue::Switch:
      if (!value.is_boolean()) Refuse(s.key, "expected true or false, got " + value.dump());
      return;
    case DatasetValue::Name:
      if (!value.is_string() || std::find(s.names.begin(), s.names.end(), value.get<std::string>()) == s.names.end())
        Refuse(s.key, value.dump() + " is not one of " + NameList(s.names));
      return;
    case DatasetValue::Material:
      if (value.is_string()) {
        if (std::find(std::begin(kMaterials), std::end(kMaterials), value.get<std::string>()) == std::end(kMaterials))
          Refuse(s.key, value.dump() + " is not one of groups, calls, words, {\"file\": PATH}");
        return;
      }
      if (value.is_object() && value.size() == 1 && value.contains("file") && value["file"].is_string()) {
        const std::string path = value["file"].get<std::string>();
        if (files.contains(path)) return;
        const std::string full = !path.empty() && path[0] == '/' ? path : folder + path;
        std::string bytes;
        try {
          bytes = ReadInputFile(full, kTextFileMaxBytes);
        } catch (const InputError& e) {
          Refuse(s.key, "cannot read the text file '" + full + "': " + e.what());
        }
        if (bytes.size() > kTextFileMaxBytes) Refuse(s.key, "the text file '" + full + "' is larger than 64 MiB");
        // Hashed as raw bytes: changing "cq" to "CQ" leaves the words the same but still counts as
        // another file.
        TextFile file{KeyableWords(bytes), ClipRandom::Fnv1a(bytes)};
        // Guarantees that each TextFile kept has at least one word to send.
        if (file.words.empty()) Refuse(s.key, "the text file '" + full + "' holds no word the keyer can send");
        files.emplace(path, std::move(file));
        return;
      }
      Refuse(s.key, value.dump() + " is not one of groups, calls, words, {\"file\": PATH}");
  }
}

// Takes a range object, a list, or a single value, which is stored as a list of one. An object is
// a range only if it has "uniform" or "normal"; {"file": PATH} is an object too and must fall
// through to CheckValue. List elements go through CheckValue as well, so a range inside a list is
// refused.
Distribution ParseDistribution(const DatasetSetting& s, const json& given, const std::string& folder,
                               std::map<std::string, TextFile, std::less<>>& files, Description* desc) {
  Distribution d;
  const bool numeric = s.type == DatasetValue::Number || s.type == DatasetValue::Integer;
  if (given.is_object() && (given.contains("uniform") || given.contains("normal"))) {
    if (!numeric) Refuse(s.key, "a range needs a number; give a value or a list of values");
    if (given.size() != 1) Refuse(s.key, "a range is {\"uniform\": [LOW, HIGH]} or {\"normal\": [MEAN, SD]} alone");
    const bool uniform = given.contains("uniform");
    const json& pair = uniform ? given["uniform"] : given["normal"];
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_number() || !pair[1].is_number())
      Refuse(s.key, std::string(uniform ? "\"uniform\"" : "\"normal\"") + " takes two numbers, got " + pair.dump());
    d.form = uniform ? Distribution::Form::Uniform : Distribution::Form::Normal;
    d.a = pair[0].get<double>();
    d.b = pair[1].get<double>();
    // Both ends are held to the setting's range, so a uniform draw needs no clamping later. Equal
    // ends are allowed: [700, 700] gives 700 for each clip.
    if (uniform) {
      CheckNumber(s, pair[0]);
      CheckNumber(s, pair[1]);
      if (d.a > d.b) Refuse(s.key, "the uniform range " + pair.dump() + " is empty: give the lower end first");
    } else {
      // Only the mean must lie in the setting's range, and be whole for an Integer. The deviation
      // may be any finite number from 0 up, since Draw clamps the result.
      CheckNumber(s, pair[0]);
      if (!(std::isfinite(d.b) && d.b >= 0)) Refuse(s.key, "a normal range's standard deviation must be 0 or more");
    }
    return d;
  }
  if (given.is_array()) {
    // Draw picks an element without testing for an empty list, so one must not get past here.
    if (given.empty()) Refuse(s.key, "an empty list: give at least one value");
    for (const json& value : given) {
      CheckValue(s, value, folder, files, desc);
      // Repeats are kept and act as weights: [20, 20, 30] gives 20 in two draws of three on
      // average.
      d.values.push_back(value);
    }
    return d;
  }
  CheckValue(s, given, folder, files, desc);
  d.values.push_back(given);
  return d;
}

// The range a drawn number may take: the setting's own, or tighter for what the description says.
double Lowest(const Distribution& d) {
  if (d.form == Distribution::Form::Uniform) return d.a;
  // A normal range counts as unbounded here, although Draw clamps it. The checks that use these
  // two functions therefore refuse one for 'lead_seconds', and for 'noise' together with
  // 'snr_500hz_db'.
  if (d.form == Distribution::Form::Normal) return -std::numeric_limits<double>::infinity();
  double low = std::numeric_limits<double>::infinity();
  for (const json& v : d.values) low = std::min(low, v.get<double>());
  return low;
}
double Highest(const Distribution& d) {
  if (d.form == Distribution::Form::Uniform) return d.b;
  if (d.form == Distribution::Form::Normal) return std::numeric_limits<double>::infinity();
  double high = -std::numeric_limits<double>::infinity();
  for (const json& v : d.values) high = std::max(high, v.get<double>());
  return high;
}

// Read as an integer throughout, because a double would lose the low digits of a large seed. The
// parser turns a number past 64 bits into a floating one, which is refused here, as is 1.0.
uint64_t WholeSeed(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  throw DescriptionError("'seed': expected a whole number from 0 to 18446744073709551615, got " + value.dump());
}

}  // namespace

std::span<const DatasetSetting> DatasetSettings() { return Table(); }

// For keys the program itself names: a wrong one is a programming error, hence logic_error. Keys
// from a description are looked up in ParseDescription, which answers with a DescriptionError.
const DatasetSetting& DatasetSettingOf(std::string_view key) {
  for (const DatasetSetting& s : Table())
    if (s.key == key) return s;
  throw std::logic_error("no data set setting " + std::string(key));
}

// Only white space parts words. A character that cannot be keyed is dropped and its neighbours
// close up: "don't" becomes "DONT", and "--" alone leaves no word.
std::vector<std::string> KeyableWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // A moved-from string has no specified content, so it is cleared before the next word starts.
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      end();
    } else if (std::isalnum(c) && c < 0x80) {
      word += static_cast<char>(std::toupper(c));
    } else if (std::string_view("!*,./?@").find(static_cast<char>(c)) != std::string_view::npos) {
      word += static_cast<char>(c);
    } else if (c == 0xC3 && i + 1 < text.size()) {
      // Ä Å Ö Ü and their small letters, in UTF-8 (C3 84, 85, 96, 9C; small: A4, A5, B6, BC).
      const unsigned char n = static_cast<unsigned char>(text[i + 1]);
      // Small letters lie 0x20 above their capitals: ä is C3 A4, and A4 - 20 = 84 gives Ä. Other
      // letters fail the test below; é (C3 A9) becomes 89, so C3 is dropped here and A9 on the
      // next turn, where no branch takes it.
      const unsigned char upper = n >= 0xA0 ? static_cast<unsigned char>(n - 0x20) : n;
      if (upper == 0x84 || upper == 0x85 || upper == 0x96 || upper == 0x9C) {
        word += static_cast<char>(0xC3);
        word += static_cast<char>(upper);
        // Steps over the second byte, which has been used.
        ++i;
      }
    }
  }
  // Text need not end in white space; this keeps its last word.
  end();
  return words;
}

// The stream depends on the seed, the clip's index and the key alone, so neither the order of
// draws nor other settings change a value. The setting must be present (see Has), as the lookup is
// not tested. Nothing in the Description changes.
nlohmann::json Description::Draw(std::string_view key, uint64_t index) const {
  const DatasetSetting& s = DatasetSettingOf(key);
  const Distribution& d = settings.find(key)->second;
  ClipRandom random(seed, index, key);
  const bool whole = s.type == DatasetValue::Integer;
  switch (d.form) {
    case Distribution::Form::Values:
      // A fixed value is returned without using the stream.
      return d.values[d.values.size() == 1 ? 0 : random.Below(d.values.size())];
    case Distribution::Form::Uniform:
      if (whole) {
        const int64_t low = static_cast<int64_t>(d.a), high = static_cast<int64_t>(d.b);
        // The added 1 makes the upper end reachable: [600, 800] draws one of 201 steps, 0 to 200,
        // giving 600 to 800.
        return low + static_cast<int64_t>(random.Below(static_cast<uint64_t>(high - low) + 1));
      }
      return d.a + (d.b - d.a) * random.Uniform();
    case Distribution::Form::Normal: {
      // Drawn, then held to the setting's range.
      double x = std::clamp(d.a + d.b * random.Normal(), s.low, s.high);
      // Rounds to the nearest whole number, which in the default rounding mode takes halves to the
      // even one: 700.5 gives 700.
      if (whole) return static_cast<int64_t>(std::nearbyint(x));
      return x;
    }
  }
  return nullptr;
}

// The order of the steps matters: version, given keys, required keys, conflicts between given
// settings, defaults, then the limits that need the defaults in place.
Description ParseDescription(std::string_view text, const std::string& folder) {
  json given;
  try {
    given = json::parse(text);
  } catch (const json::parse_error& e) {
    // Keeps what follows the first ": ", which cuts the library's own prefix from the message.
    std::string what = e.what();
    const size_t colon = what.find(": ");
    throw DescriptionError("not JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2)));
  }
  if (!given.is_object()) throw DescriptionError("a description is a JSON object");
  // Tested before the other keys, so that a description of another version is told so rather than
  // that one of its keys is unknown.
  if (!given.contains("pelqor_dataset"))
    throw DescriptionError("'pelqor_dataset': missing: a description starts with \"pelqor_dataset\": 1");
  if (given["pelqor_dataset"] != kDatasetVersion)
    throw DescriptionError("'pelqor_dataset': version " + given["pelqor_dataset"].dump() +
                           " is not one this program reads (1)");
  Description d;
  // The library keeps an object's keys sorted, so among several bad keys the first in that order
  // is the one reported, not the first in the text.
  for (const auto& [key, value] : given.items()) {
    if (key == "pelqor_dataset") continue;
    if (key == "name") {
      if (!value.is_string()) throw DescriptionError("'name': expected a text");
      d.name = value.get<std::string>();
    } else if (key == "clips") {
      // The signed test comes first: -5 read as unsigned would be huge. A count too large for
      // int64_t turns negative in it and is refused there as well.
      if (!value.is_number_integer() || value.get<int64_t>() < 1 || value.get<uint64_t>() > kDatasetMaxClips)
        throw DescriptionError("'clips': expected a whole number from 1 to 100000000, got " + value.dump());
      d.clips = value.get<uint64_t>();
    } else if (key == "seconds") {
      if (!value.is_number() || !(value.get<double>() >= kClipMinSeconds && value.get<double>() <= kClipMaxSeconds))
        throw DescriptionError("'seconds': expected a number from 0.5 to 19, got " + value.dump());
      d.seconds = value.get<double>();
    } else if (key == "sample_rate") {
      if (value != 44100 && value != 8000) throw DescriptionError("'sample_rate': 44100 or 8000, got " + value.dump());
      d.sampleRate = value.get<int32_t>();
    } else if (key == "seed") {
      d.seed = WholeSeed(value);
    } else if (key == "format") {
      // The format is checked but has no field in Description; it is seen again only in the
      // canonical text.
      if (value == "flac") throw DescriptionError("'format': FLAC is not available in this build: \"wav\" only");
      if (value != "wav") throw DescriptionError("'format': \"wav\", got " + value.dump());
    } else {
      const auto& table = Table();
      const auto s = std::find_if(table.begin(), table.end(), [&](const DatasetSetting& t) { return t.key == key; });
      // Refused rather than skipped, since a misspelt key would otherwise leave its setting at the
      // default unnoticed.
      if (s == table.end()) throw DescriptionError("'" + key + "': no such key in a version 1 description");
      d.settings.emplace(key, ParseDistribution(*s, value, folder, d.textFiles, &d));
    }
  }
  // Looks in the JSON and not in `d`, where a seed of 0 that was given looks the same as none.
  for (const char* key : {"clips", "seconds", "sample_rate", "seed"})
    if (!given.contains(key)) throw DescriptionError("'" + std::string(key) + "': missing");
  const bool snr = d.Has("snr_500hz_db");
  // Must run before the defaults are filled in: 'power' has one, and would then be present in each
  // description.
  if (snr && d.Has("power"))
    throw DescriptionError("'power': the power is chosen for 'snr_500hz_db': give one of the two");
  // Also before the defaults. The table's noise of 0 would fail the check for at least 1 below;
  // the loop leaves a setting alone once it is present.
  if (snr && !d.Has("noise")) d.settings.emplace("noise", Distribution{.values = {20}});
  for (const DatasetSetting& s : Table())
    if (!d.Has(s.key) && !s.defaultJson.empty())
      d.settings.emplace(s.key, Distribution{.values = {json::parse(s.defaultJson)}});
  if (snr && Lowest(d.settings["noise"]) < 1)
    throw DescriptionError("'noise': the SNR needs noise: 1 to 100 with 'snr_500hz_db'");
  // The shortest clip, 0.5 s, allows 0.25 s, so the default lead of 0.1 s fits clips of any
  // permitted length.
  if (Highest(d.settings["lead_seconds"]) > d.seconds / 2)
    throw DescriptionError("'lead_seconds': at most half the clip's 'seconds'");
  // Starts from the keys as given, so defaults filled in above do not appear. The program compares
  // this text with the description.json kept in the output folder and refuses a folder whose text
  // differs; the hashes make an edited text or scene file count as a difference.
  json canonical = given;
  for (const auto& [path, file] : d.textFiles) {
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.hash));
    // The first file creates the object, so a description without text files has no such key.
    canonical["text_files_fnv1a64"][path] = hash;
  }
  for (const auto& [path, file] : d.sceneFiles) {
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(file.second));
    canonical["scene_files_fnv1a64"][path] = hash;
  }
  // Keys come out sorted with fixed indents, so the spacing and key order of the original make no
  // difference to the comparison.
  d.canonical = canonical.dump(2) + "\n";
  return d;
}

Description ReadDescription(const std::string& path) {
  std::string text;
  try {
    text = ReadInputFile(path, kDescriptionMaxBytes);
  } catch (const InputError& e) {
    throw DescriptionError(std::string("cannot read it: ") + e.what());
  }
  if (text.size() > kDescriptionMaxBytes) throw DescriptionError("larger than 1 MiB");
  // The slash stays because relative paths are appended directly: "sets/a.json" gives "sets/", and
  // a bare "a.json" gives "", the working folder.
  const size_t slash = path.rfind('/');
  return ParseDescription(text, slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

}  // namespace pelqor
