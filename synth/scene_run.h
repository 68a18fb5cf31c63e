// A scene rendered: every station keyed (with its fist), faded on its own and added into one wide
// mix of 32-bit samples, the band noise and static added over the whole scene, and the mix then
// heard through the receiver once.
//
// The stations are keyed on as many cores as the process may use, each into a mix of its core's;
// the mixes are whole numbers and add up to the same sum in any order, so the image has the same
// bytes whatever the number of cores.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/cw_filter.h"
#include "filter/filter_design.h"
#include "synth/element.h"
#include "synth/extra.h"
#include "synth/receiver_stage.h"
#include "synth/scene.h"

namespace pelqor {

// One step of a station's keying, in order: an element (its tone from `start`, then its silence,
// as KeyElement writes them) or a space that clears positions start .. start + length.
struct KeyingStep {
  int32_t start = 0;
  bool tone = false;
  ElementShape shape{};  // a tone's
  int32_t length = 0;    // a space's, samples
};

// What a station keys, worked out before any sample: its steps, its text, its figures.
struct StationPlan {
  std::vector<KeyingStep> steps;
  std::string text;             // as sent, UTF-8 (each repetition sends it again)
  int32_t amplitude = 0;        // sample units
  int32_t pitchHz = 0;          // as keyed
  int32_t dotLength = 0;        // the dot at the station's own speed, samples
  int32_t ramp = 0;             // the keying shape's rise and fall, samples
  int32_t firstSample = -1;     // the first element's start; -1 when nothing is keyed
  int32_t keyingEnd = -1;       // one past the last sample its keying writes
  uint64_t seed = 0;            // its own seed
  uint64_t fadingSeed = 0;      // what its fading is drawn from
  std::string fading = "none";  // its propagation preset
};

// The station's seed: its own, or drawn from the scene's and its place in the list.
uint64_t StationSeed(const Scene& scene, size_t index);
// The station's pitch heard, Hz: its own, or the receiver's centre plus its offset.
int32_t StationPitch(const Station& station, double centreHz);
// The station's tone amplitude in sample units: a PelqorError for a level that has none here or
// that one station's keying cannot hold (more than 32,767).
int32_t StationAmplitude(const Station& station);
// The text the station sends: its text, else its call and exchange, else its random calls.
std::string StationText(const Station& station, uint64_t seed);

// The plan of station `index` in a scene of `samples` samples.
StationPlan PlanStation(const Scene& scene, size_t index, double centreHz, int32_t samples);

// The scene's samples: its duration at 44,100 per second, rounded.
int32_t SceneSamples(const Scene& scene);

// A scene that cannot be rendered (a limit passed, a level that has no amplitude); what() says
// why, in one sentence.
void CheckScene(const Scene& scene);

// What the band and the receiver add: the panel's noise and static from the noise seed, and the
// receiver (the low-pass with its taps, none, or the CW filter and its AGC).
struct SceneReceiver {
  int32_t noise = 0;  // 0 .. 100, as the main window's sliders
  int32_t qrn = 0;
  uint32_t noiseSeed = 0;
  bool lowPass = true;  // the main window's filter, with these taps
  FilterTapTable taps{};
  std::optional<CwFilter> cwFilter;  // in the low-pass's place
  AgcMode agc = AgcMode::Off;        // behind either filter
  double afGain = 1.0;               // CwAfGain of the panel's AF gain: the AGC's level follows it
  double centreHz = 700;             // what offsets are counted from
};

struct StationFigures {
  int32_t pitchHz = 0;
  double startS = 0;  // the first element's start
  double endS = 0;    // one past the last sample keyed
  int32_t amplitude = 0;
  double dotSeconds = 0;
  std::string text;
  uint64_t seed = 0;
  std::string fading;
  int64_t keyDownSamples = 0;  // samples at full amplitude (element sample R .. L) as faded
  double keyDownPower = 0;     // their mean square, sample units squared
  double snr500Db = 0;         // keyDownPower / (the band noise's density at the pitch * 500 Hz)
};

struct SceneImage {
  std::vector<int16_t> samples;  // what the receiver gives, 44,100 per second
  std::vector<int32_t> mix;      // the wide mix before the receiver, when asked for
  std::vector<StationFigures> stations;
  double noiseDensity = 0;     // the band noise's power per Hz over 200 .. 3,000 Hz (NaN without figures)
  int64_t clippedSamples = 0;  // samples of the mix beyond 16 bits (the receiver takes them as they are)
  std::vector<StationPlan> plans;
};

struct SceneRunOptions {
  bool figures = false;  // measure each station (its level and SNR)
  bool keepMix = false;  // keep the wide mix in the image (tests)
};

class Engine;
// What test A or B adds to a scene as the engine is set up now: the panel's noise and static from
// the noise state the test's noise would start from, and the test's receiver. Both tests hear the
// same stations with the same seeds; only this differs.
SceneReceiver SceneReceiverOf(const Engine& engine, bool testA);

// Renders the scene; raises PelqorError for one CheckScene refuses.
SceneImage RenderScene(const Scene& scene, const SceneReceiver& receiver, const SceneRunOptions& options = {});

// The station keyed alone, as its steps write it, into `samples` (which holds the scene's samples
// from `origin` on and is zero where nothing is keyed); `scratch` takes each element first.
void KeyStation(const StationPlan& plan, std::span<int16_t> samples, int32_t origin = 0);
void KeyStation(const StationPlan& plan, std::span<int16_t> samples, int32_t origin, SoundBuffer& scratch);

// The receiver over the wide mix: the wide receiver's low-pass (or the CW filter) and AGC over the
// mix as it is, one clipped store at the end, and the fades at both ends. Returns how many samples
// of the mix lay beyond 16 bits.
int64_t ReceiveWideMix(std::span<const int32_t> mix, std::span<int16_t> out, const SceneReceiver& receiver);

// The scene presets, by name: "quiet-band", "dx-pileup-10", "contest-30", "weak-beside-strong".
// Their callers are drawn from `seed` as contest simulators draw theirs (the README gives the
// numbers); the same seed gives the same scene.
std::span<const std::string_view> ScenePresetNames();
// The preset of that name, or a PelqorError naming them all.
Scene ScenePreset(std::string_view name, uint64_t seed = 0);

// The scene's image as a WAV file's bytes: 44.1 kHz, 16-bit, mono.
std::vector<uint8_t> SceneWav(std::span<const int16_t> samples);

}  // namespace pelqor
