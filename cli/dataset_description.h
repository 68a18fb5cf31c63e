// A data set's description: a JSON object naming how many clips, how long, at what rate, from
// which seed, and for each setting a distribution (a fixed value, a list to pick from, a uniform
// or a normal range). Read and checked as a whole before anything is made, so that a bad one gets
// one message and nothing is written.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli/dataset_random.h"
#include "synth/scene.h"

namespace pelqor {

inline constexpr int kDatasetVersion = 1;  // "pelqor_dataset": the version this program reads and writes
inline constexpr uint64_t kDatasetMaxClips = 100'000'000;
inline constexpr double kClipMinSeconds = 0.5, kClipMaxSeconds = 19.0;

// What is wrong with a description, in one sentence that names the key.
struct DescriptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class DatasetValue { Number, Integer, Switch, Name, Material, Band };

// One setting a description may give: its key, what its values are, their range and unit, and
// the value a description that leaves it out has.
struct DatasetSetting {
  std::string_view key;
  DatasetValue type;
  double low = 0, high = 0;             // Number and Integer
  std::string_view unit;                // for the messages and the documentation
  std::string_view defaultJson;         // JSON text; empty: none (snr_500hz_db, keying)
  std::vector<std::string> names = {};  // Name: the values it takes
};
std::span<const DatasetSetting> DatasetSettings();
const DatasetSetting& DatasetSettingOf(std::string_view key);

struct Distribution {
  enum class Form { Values, Uniform, Normal };
  Form form = Form::Values;
  std::vector<nlohmann::json> values;  // Values: one of them, each as likely
  double a = 0, b = 0;                 // Uniform: low and high; Normal: mean and standard deviation
};

// Words of a text file, in file order, as the keyer can send them.
struct TextFile {
  std::vector<std::string> words;
  uint64_t hash = 0;  // FNV-1a of the file's bytes, kept beside the clips
};

struct Description {
  std::string name;
  uint64_t clips = 0;
  double seconds = 0;
  int32_t sampleRate = 0;
  uint64_t seed = 0;
  // Every setting of DatasetSettings() but those without a default that the description leaves out.
  std::map<std::string, Distribution, std::less<>> settings;
  std::map<std::string, TextFile, std::less<>> textFiles;  // by the path the description gives
  // Scene files a band names, by the path the description gives, with their bytes' FNV-1a hash.
  std::map<std::string, std::pair<Scene, uint64_t>, std::less<>> sceneFiles;
  // The description as the output folder keeps it: the keys as given, with the text and scene
  // files' hashes.
  std::string canonical;

  bool Has(std::string_view key) const { return settings.contains(key); }
  // The value clip `index` has for the setting: drawn from its own stream, within the range.
  nlohmann::json Draw(std::string_view key, uint64_t index) const;
};

// `folder`: where a text file's relative path starts (the description file's folder).
Description ParseDescription(std::string_view text, const std::string& folder);
Description ReadDescription(const std::string& path);

// The words of a text, upper case, with only what the keyer sends (letters, digits, Ä Å Ö Ü,
// ! * , . / ? @); a word left empty is dropped.
std::vector<std::string> KeyableWords(std::string_view text);

}  // namespace pelqor
