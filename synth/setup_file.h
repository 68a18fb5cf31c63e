// Set-up files: both tests' complete settings, propagation choices and seeds as one JSON document,
// which the companion window saves and opens and pelqor-render renders from. A report of
// pelqor-render is read as a set-up of its one test. A library of its own beside the engine, which
// stays free of the JSON library.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "synth/settings_schema.h"

namespace pelqor {

constexpr int kSetUpVersion = 1;  // the version this program writes and the newest it reads
// The limits fit each other, so that whatever a set-up or a report holds opens again: a test's
// texts (power, gain, speed, pitch, the text to send and the interferer's, as typed) hold at most
// kSetUpMaxTextBytes together (more than the command line can give, 8 options of 128 KiB); a file
// writes a byte of them as 6 at most (a control character as \u0001); two tests, or one with a
// report's figures, add less than 64 KiB; the reader reads that much.
constexpr size_t kSetUpMaxTextBytes = size_t{1} << 20;
constexpr size_t kSetUpMaxBytes = size_t{13} << 20;
static_assert(kSetUpMaxBytes >= 2 * 6 * kSetUpMaxTextBytes + (size_t{64} << 10));
constexpr int kSetUpMaxDepth = 8;  // nesting of objects and arrays

// A file that cannot be used as a set-up; what() says why, in one sentence without the file's name.
struct SetUpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Power and gain are written with a full stop for the decimal separator whatever the locale, and
// read with the reading machine's: `decimalSeparator` is the one the panel's texts are typed and
// converted with (Engine::DecimalSeparator).

// One test's settings as the report's and a set-up's "settings" object, every key of the schema.
nlohmann::json SettingsJson(const RunSettings& settings, std::string_view decimalSeparator = ".");

// The bytes of a test's texts together, which a set-up holds up to kSetUpMaxTextBytes of.
size_t TextBytes(const RunSettings& settings);
// Raises SetUpError when a test's texts are more than a set-up holds: "test A's texts hold ...".
void CheckTextBytes(const RunSettings& settings);

// The set-up as the file holds it (UTF-8, ending in a newline); a SetUpError when a test's texts
// are more than a set-up holds (CheckTextBytes), so that no file is written that would not open.
std::string SetUpJson(const SetUp& setUp, std::string_view decimalSeparator = ".");

// The set-up a file's text describes, or a SetUpError; every value is checked against the schema,
// so that whatever comes back can be set on the panel as a user could.
SetUp ParseSetUp(std::string_view text, std::string_view decimalSeparator = ".");

// Reads and parses a file, reading no more than kSetUpMaxBytes of it; the SetUpError's message
// names the file.
SetUp ReadSetUpFile(const std::string& path, std::string_view decimalSeparator = ".");

// --- Scene files: {"pelqor_scene": 1, "duration_s": ..., "seed": ..., "stations": [...]}, each
// station's figures by the keys of SceneSchema() (its fist's in an object "fist"), every figure
// checked against its range. A set-up holds one under "scene". ---
constexpr int kSceneVersion = 1;
constexpr size_t kSceneMaxBytes = size_t{1} << 20;  // far more than 200 stations of 4 KiB texts take

// The scene's JSON object (with its version key), every figure that differs from its default.
nlohmann::json SceneJson(const Scene& scene);
// The scene an object describes, or a SetUpError saying what is wrong with it.
Scene SceneFromJson(const nlohmann::json& object);
// The scene a file's text holds: a scene file, or a set-up holding one (then its set-up too).
struct SceneSource {
  Scene scene;
  std::optional<SetUp> setUp;
};
SceneSource ParseSceneSource(std::string_view text, std::string_view decimalSeparator = ".");
// Reads and parses a file, reading no more than kSetUpMaxBytes of it; the message names the file.
SceneSource ReadSceneFile(const std::string& path, std::string_view decimalSeparator = ".");

}  // namespace pelqor
