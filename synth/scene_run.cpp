#include "synth/scene_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/constants.h"
#include "core/errors.h"
#include "core/extended_math.h"
#include "core/random_generator.h"
#include "core/rounding.h"
#include "core/spare_cores.h"
#include "core/splitmix64.h"
#include "synth/engine.h"
#include "synth/figures.h"
#include "synth/filter_pass.h"
#include "synth/keyer.h"
#include "synth/noise.h"
#include "synth/propagation.h"
#include "synth/settings_schema.h"
#include "synth/wide_receiver.h"

namespace pelqor {

namespace {

// splitmix64, as the fading's: a mixer of seeds and a small generator of its own for each station,
// so that nothing here draws from the program-wide generator.
constexpr uint64_t Mix(uint64_t z) { return SplitMix(z); }

class StationGenerator {
 public:
  explicit StationGenerator(uint64_t seed) : state_(seed) {}
  uint64_t Next() { return SplitMixNext(state_); }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1p-53; }
  // Mean 0, variance 1 exactly: twelve uniforms (no library function, the same on every platform).
  double Normal() {
    double sum = 0;
    for (int k = 0; k < 12; ++k) sum += Uniform();
    return sum - 6.0;
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>((Next() >> 32) * n >> 32); }

 private:
  uint64_t state_;
};

constexpr uint64_t kFistSalt = 0x46697374ull;     // "Fist"
constexpr uint64_t kFadeSalt = 0x46616465ull;     // "Fade"
constexpr uint64_t kCallsSalt = 0x43616C6Cull;    // "Call"
constexpr long double kDotNumerator = 264600.0L;  // a dot is 264,600 / LPM samples, as the keyer's

const MorseTableType& Table() {
  static const MorseTableType table = MakeMorseTable();
  return table;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The codes of the words "5NN" and "599", which a fist may send faster.
std::vector<bool> FastWords(const std::string& codes) {
  std::vector<bool> fast(codes.size(), false);
  size_t start = 0;
  while (start < codes.size()) {
    size_t end = codes.find(' ', start);
    if (end == std::string::npos) end = codes.size();
    const std::string word = Upper(codes.substr(start, end - start));
    if (word == "5NN" || word == "599") std::fill(fast.begin() + start, fast.begin() + end, true);
    start = end + 1;
  }
  return fast;
}

}  // namespace

uint64_t StationSeed(const Scene& scene, size_t index) {
  const Station& station = scene.stations[index];
  if (station.seed) return *station.seed;
  return Mix(Mix(scene.seed + kSplitMixGolden) ^ ((index + 1) * 0xD1B54A32D192ED03ull));
}

int32_t StationPitch(const Station& station, double centreHz) {
  if (!station.pitchIsOffset) return station.pitchHz;
  return static_cast<int32_t>(std::nearbyint(centreHz)) + station.pitchHz;
}

int32_t StationAmplitude(const Station& station) {
  const StationLevel& level = station.level;
  if (level.unit != LevelUnit::Radio) {
    throw PelqorError(std::string("a level in ") + (level.unit == LevelUnit::Dbm ? "dBm" : "S-units") +
                      " needs the radio units, which this Pelqor does not have: give power_w, gain_db and "
                      "path_loss_db");
  }
  // As the main window's power and gain make it, with the path loss taken from the gain.
  const int32_t amplitude = ToneAmplitude(level.powerW, ToSingle(level.gainDb - level.pathLossDb));
  if (amplitude < 0 || amplitude > 32767) {
    throw PelqorError("a station's power " + std::to_string(level.powerW) + " W gives the amplitude " +
                      std::to_string(amplitude) +
                      ", more than one station's keying holds (32767): lower its power or add path loss");
  }
  return amplitude;
}

std::string StationText(const Station& station, uint64_t seed) {
  if (!station.text.empty()) return station.text;
  if (!station.call.empty()) return station.exchange.empty() ? station.call : station.call + " " + station.exchange;
  // Calls shaped as amateur calls are (two letters, a digit, one to three letters), all in the Q
  // block, which no country issues: no call is anyone's.
  StationGenerator generator(Mix(seed ^ kCallsSalt));
  std::string text;
  for (int32_t n = 0; n < station.randomCalls; ++n) {
    if (!text.empty()) text += ' ';
    text += 'Q';
    text += static_cast<char>('A' + generator.Below(26));
    text += static_cast<char>('0' + generator.Below(10));
    const uint32_t suffix = 1 + generator.Below(3);
    for (uint32_t k = 0; k < suffix; ++k) text += static_cast<char>('A' + generator.Below(26));
  }
  return text;
}

int32_t SceneSamples(const Scene& scene) { return static_cast<int32_t>(std::nearbyint(scene.durationS * kSampleRate)); }

namespace {

// How a station keys one text after another: the keyer's steps for a station without a fist, the
// fist's otherwise.
class StationKeyer {
 public:
  StationKeyer(const Station& station, StationPlan& plan, int32_t samples)
      : station_(station), fist_(station.fist), plan_(plan), samples_(samples), generator_(0) {}

  void Start(uint64_t fistSeed) {
    generator_ = StationGenerator(fistSeed);
    plain_ = fist_.Plain();
    if (!plain_) driftPhase_ = generator_.Uniform();
  }

  // Keys the text from `p`; returns where its last space ends.
  int64_t Text(int64_t p, const std::string& codes) {
    const std::vector<bool> fast = FastWords(codes);
    for (size_t c = 0; c < codes.size() && p < samples_; ++c) {
      const int32_t pattern = Table()[static_cast<unsigned char>(codes[c])];
      const int32_t dot = Dot(p, fast[c]);
      if (pattern == 0) {
        p = Space(p, dot, dot, false);
        continue;
      }
      if (pattern == 1) {
        // A word space: two dot spaces after the gap that ends every character.
        p = Gap(p, 2 * GapDot(), dot);
        continue;
      }
      const int marker = 31 - std::countl_zero(static_cast<uint32_t>(pattern));
      for (int bit = marker - 1; bit >= 0 && p < samples_; --bit) {
        const bool dash = (pattern >> bit) & 1;
        p = Element(p, dash, dot);
      }
      // The gap after a character: two dot spaces, or the gap speed's three dots less the element's
      // own space.
      p = Gap(p, fist_.farnsworthWpm > 0 ? 3 * GapDot() - dot : 2 * dot, dot);
    }
    return Space(p, Dot(p, false), Dot(p, false), false);
  }

 private:
  // The dot at position p: the station's speed, drifting, faster in "5NN".
  int32_t Dot(int64_t p, bool fastWord) const {
    if (plain_) return Low32(Round(kDotNumerator / station_.speedLpm));
    long double lpm = station_.speedLpm;
    if (fist_.driftShare > 0) {
      const long double turns = static_cast<long double>(p) / kSampleRate / fist_.driftPeriodS + driftPhase_;
      lpm *= 1.0L + fist_.driftShare * ExtendedSin(kTwoPi * (turns - std::floor(turns)));
    }
    if (fastWord) lpm *= fist_.fast5nn;
    return std::max<int32_t>(1, Low32(Round(kDotNumerator / lpm)));
  }
  // The dot of the gaps between characters and words: Farnsworth's speed, else the station's.
  int32_t GapDot() const {
    if (fist_.farnsworthWpm > 0)
      return std::max<int32_t>(1, Low32(Round(kDotNumerator / (5.0L * fist_.farnsworthWpm))));
    return Low32(Round(kDotNumerator / station_.speedLpm));
  }
  // A length of `dots` samples, with the fist's jitter (jitter * dot samples of deviation).
  int32_t ByHand(double length, int32_t dot) {
    if (fist_.jitter <= 0) return static_cast<int32_t>(std::nearbyint(length));
    const double jittered = length + fist_.jitter * dot * generator_.Normal();
    return std::max<int32_t>(1, static_cast<int32_t>(std::nearbyint(jittered)));
  }

  int64_t Element(int64_t p, bool dash, int32_t dot) {
    ElementShape shape{};
    shape.dotLength = dot;
    shape.ramp = kKeyingRamps[static_cast<size_t>(station_.keying)];
    shape.pitch = plan_.pitchHz;
    shape.chirpDivisor = station_.chirp ? 100 : 1000000;
    shape.amplitude = plan_.amplitude;
    if (plain_) {
      shape.body = dash ? 3 * dot : dot;
    } else {
      // A bug times its dots and the spaces after them itself; dashes are made by hand.
      const bool machine = fist_.bug && !dash;
      const double body = dash ? fist_.dashDotRatio * dot : dot;
      shape.body = machine ? dot : ByHand(body, dot);
      shape.dotLength = machine ? dot : ByHand(dot, dot);
    }
    plan_.steps.push_back({static_cast<int32_t>(p), true, shape, 0});
    return p + shape.body + shape.dotLength;
  }

  // `length` of silence as dot spaces of `dot` (the keyer's), or in one stretch by hand.
  int64_t Gap(int64_t p, int32_t length, int32_t dot) {
    if (plain_) {
      for (int32_t k = 0; k < length / dot; ++k) p = Space(p, dot, dot, false);
      return p;
    }
    return Space(p, length, dot, true);
  }

  int64_t Space(int64_t p, int32_t length, int32_t dot, bool byHand) {
    if (p >= samples_) return p;
    const int32_t d = byHand ? ByHand(length, dot) : length;
    plan_.steps.push_back({static_cast<int32_t>(p), false, {}, d});
    return p + d;
  }

  const Station& station_;
  const Fist& fist_;
  StationPlan& plan_;
  int32_t samples_;
  StationGenerator generator_;
  bool plain_ = true;
  double driftPhase_ = 0;  // turns
};

}  // namespace

StationPlan PlanStation(const Scene& scene, size_t index, double centreHz, int32_t samples) {
  const Station& station = scene.stations[index];
  StationPlan plan;
  plan.seed = StationSeed(scene, index);
  plan.fadingSeed = Mix(plan.seed ^ kFadeSalt);
  plan.fading = station.fading;
  plan.text = StationText(station, plan.seed);
  plan.amplitude = StationAmplitude(station);
  plan.pitchHz = StationPitch(station, centreHz);
  plan.ramp = kKeyingRamps[static_cast<size_t>(station.keying)];
  plan.dotLength = Low32(Round(kDotNumerator / station.speedLpm));
  const std::string codes = ToKeyerCodes(plan.text);
  StationKeyer keyer(station, plan, samples);
  keyer.Start(Mix(plan.seed ^ kFistSalt));
  const int64_t first = static_cast<int64_t>(std::nearbyint(station.startS * kSampleRate));
  const int64_t period = static_cast<int64_t>(std::nearbyint(station.repeatS * kSampleRate));
  int64_t p = first;
  for (int64_t repetition = 1; p < samples && !codes.empty(); ++repetition) {
    p = keyer.Text(p, codes);
    if (period <= 0) break;
    // The next start, or straight after the text when it is longer than the period.
    p = std::max(p, first + repetition * period);
  }
  for (const KeyingStep& step : plan.steps) {
    if (step.tone && plan.firstSample < 0) plan.firstSample = step.start;
    const ElementShape& s = step.shape;
    const int64_t end =
        step.tone ? step.start + std::max<int64_t>(s.body + s.ramp, s.dotLength > s.ramp ? s.body + s.dotLength + 1 : 0)
                  : int64_t{step.start} + step.length + 1;
    plan.keyingEnd = static_cast<int32_t>(std::min<int64_t>(samples, std::max<int64_t>(plan.keyingEnd, end)));
  }
  if (plan.firstSample < 0) plan.keyingEnd = -1;
  return plan;
}

void CheckScene(const Scene& scene) {
  if (scene.stations.empty()) throw PelqorError("the scene has no stations");
  if (scene.stations.size() > static_cast<size_t>(kSceneMaxStations))
    throw PelqorError("the scene has " + std::to_string(scene.stations.size()) + " stations, more than " +
                      std::to_string(kSceneMaxStations));
  if (!(scene.durationS >= 1 && scene.durationS <= kSceneMaxSeconds))
    throw PelqorError("the scene's duration must be from 1 to " + std::to_string(static_cast<int>(kSceneMaxSeconds)) +
                      " s");
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    const Station& st = scene.stations[i];
    const std::string which = "station " + std::to_string(i + 1);
    if (!(st.startS >= 0 && st.startS < scene.durationS))
      throw PelqorError(which + " starts at " + std::to_string(st.startS) + " s, not within the scene's " +
                        std::to_string(scene.durationS) + " s");
    if (st.keying < 0 || st.keying >= static_cast<int>(kKeyingRamps.size()))
      throw PelqorError(which + " has no keying shape");
    if (FindPropagationPreset(st.fading) == nullptr)
      throw PelqorError(which + "'s fading must be one of " + PropagationPresetNames());
    if (!(st.speedLpm >= kSlowestSpeed && st.speedLpm <= 500))
      throw PelqorError(which + "'s speed must be from 11 to 500 letters per minute");
    if (st.fist.farnsworthWpm > 0 && !(5 * st.fist.farnsworthWpm < st.speedLpm))
      throw PelqorError(which + "'s Farnsworth speed must be slower than its own speed");
    if (!(st.fist.jitter >= 0 && st.fist.jitter <= 0.5))
      throw PelqorError(which + "'s jitter must be from 0 to 0.5 of a dot");
    StationAmplitude(st);
  }
}

void KeyStation(const StationPlan& plan, std::span<int16_t> samples, int32_t origin) {
  KeyStation(plan, samples, origin, *std::unique_ptr<SoundBuffer>(new SoundBuffer));
}

void KeyStation(const StationPlan& plan, std::span<int16_t> samples, int32_t origin, SoundBuffer& scratch) {
  // An element's sample i depends on its body L only in its fall, i >= max(R, L + 1): before that
  // it is the rise or the full tone, the same in every element of the station (one pitch, ramp,
  // chirp and amplitude). So the longest element's tone is keyed once at the buffer's start, each
  // element copies what it shares of it and keys only its own fall beyond it, and its silence is
  // zeros: the samples the keyer writes there, overwriting what came before as it does.
  int32_t longest = -1;
  for (const KeyingStep& step : plan.steps)
    if (step.tone) longest = std::max(longest, step.shape.body);
  if (longest < 0) return;
  ElementShape prefix{};
  for (const KeyingStep& step : plan.steps) {
    if (!step.tone) continue;
    prefix = step.shape;
    break;
  }
  prefix.body = longest;
  const int32_t ramp = prefix.ramp;
  const int32_t shared = std::max(ramp, longest + 1);  // the samples every element takes from it
  const int32_t fallAt = longest + ramp;               // where each element's own fall is keyed
  if (int64_t{fallAt} + longest + ramp > kBufferSize) throw PelqorError("an element too long to key");
  KeyElement(scratch, 0, prefix, {0, shared});
  const auto size = static_cast<int64_t>(samples.size());
  for (const KeyingStep& step : plan.steps) {
    const int64_t start = int64_t{step.start} - origin;
    if (start >= size) break;
    if (!step.tone) {
      const int64_t last = std::min<int64_t>(size - 1, start + step.length);
      if (last >= start) std::fill(samples.begin() + start, samples.begin() + last + 1, int16_t{0});
      continue;
    }
    const ElementShape& s = step.shape;
    const int64_t tone = s.body + s.ramp;
    const int64_t written = std::max<int64_t>(tone, s.dotLength > s.ramp ? s.body + s.dotLength + 1 : 0);
    const int64_t count = std::min<int64_t>(written, size - start);
    int16_t* out = samples.data() + start;
    const int64_t head = std::min<int64_t>(std::max(ramp, s.body + 1), count);
    std::memcpy(out, scratch.data(), static_cast<size_t>(head) * sizeof(int16_t));
    const int64_t fallEnd = std::min(tone, count);
    if (fallEnd > head) {
      KeyElement(scratch, fallAt, s, {fallAt + static_cast<int32_t>(head), fallAt + static_cast<int32_t>(fallEnd)});
      std::memcpy(out + head, scratch.data() + fallAt + head, static_cast<size_t>(fallEnd - head) * sizeof(int16_t));
    }
    if (count > fallEnd) std::fill(out + std::max(fallEnd, head), out + count, int16_t{0});
  }
}

namespace {

// The positions of a plan's key-down samples (element sample R .. L) as the keyer writes them.
template <typename Visit>
void ForEachKeyDown(const StationPlan& plan, int32_t origin, int32_t length, Visit visit) {
  for (const KeyingStep& step : plan.steps) {
    if (!step.tone) continue;
    const int32_t first = step.start - origin + step.shape.ramp;
    const int32_t last = std::min(step.start - origin + step.shape.body, length - 1);
    for (int32_t j = first; j <= last; ++j) visit(j);
  }
}

constexpr size_t kMixSlots = 9;  // the caller, the second core and the spare cores, with room

}  // namespace

int64_t ReceiveWideMix(std::span<const int32_t> mix, std::span<int16_t> out, const SceneReceiver& receiver) {
  int64_t beyond = 0;
  std::vector<double> wide(mix.size());
  for (size_t i = 0; i < mix.size(); ++i) {
    beyond += mix[i] < -32768 || mix[i] > 32767;
    wide[i] = mix[i];
  }
  // The wide receiver takes the mix as it is, whatever its length: nothing is held or wraps
  // before the one store at its end, which clips.
  WideReceiver wideReceiver;
  wideReceiver.cwFilter = receiver.cwFilter;
  if (!receiver.cwFilter && receiver.lowPass) wideReceiver.lowPass = receiver.taps;
  // Without a filter and without the AGC nothing scales the mix, as on the main window's path.
  const bool scaled = receiver.cwFilter || receiver.lowPass || receiver.agc != AgcMode::Off;
  wideReceiver.afGain = scaled ? receiver.afGain : 1.0;
  wideReceiver.agc = receiver.agc;
  ApplyWideReceiver(wide, out, {}, wideReceiver, false);
  // The fades at both ends, as every image has them.
  const auto fade = [](int16_t sample, int32_t k) {
    return Low16(Round(static_cast<long double>(static_cast<int32_t>(sample) * k) / 1000.0L));
  };
  const auto n = static_cast<int32_t>(out.size());
  for (int32_t k = 0; k <= kFadeSteps && k < n; ++k) out[k] = fade(out[k], k);
  for (int32_t k = 0; k <= kFadeSteps && n - 1 - k >= 0; ++k) out[n - 1 - k] = fade(out[n - 1 - k], k);
  return beyond;
}

SceneReceiver SceneReceiverOf(const Engine& engine, bool testA) {
  const RunSettings settings = engine.PendingSettings(testA);
  SceneReceiver receiver;
  receiver.noise = std::clamp(settings.noise, kNoiseMin, kNoiseMax);
  receiver.qrn = std::clamp(settings.qrn, kNoiseMin, kNoiseMax);
  receiver.noiseSeed = settings.noiseSeed;
  receiver.lowPass = settings.filter;
  receiver.taps = engine.FilterTaps;
  receiver.cwFilter = engine.CwFilterOf(testA);
  receiver.agc = settings.agc;
  receiver.afGain = CwAfGain(std::clamp(settings.afGain, kAfGainMin, kAfGainMax));
  // Offsets count from the CW filter's centre, which follows the panel's pitch unless set.
  receiver.centreHz = settings.cwCentreHz != 0 ? settings.cwCentreHz : WantedPitchHeard(settings.pitch);
  return receiver;
}

SceneImage RenderScene(const Scene& scene, const SceneReceiver& receiver, const SceneRunOptions& options) {
  CheckScene(scene);
  const int32_t n = SceneSamples(scene);
  SceneImage image;
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    image.plans.push_back(PlanStation(scene, i, receiver.centreHz, n));
    const int32_t pitch = image.plans.back().pitchHz;
    if (pitch < 1 || pitch > kSampleRate / 2)
      throw PelqorError("station " + std::to_string(i + 1) + "'s pitch " + std::to_string(pitch) +
                        " Hz (its offset from the receiver's centre) lies outside 1 to 22050 Hz");
  }
  image.stations.resize(scene.stations.size());

  const bool noise = receiver.noise > 0 || receiver.qrn > 0;
  std::vector<int32_t> band(noise ? static_cast<size_t>(n) : 0, 0);
  std::atomic<size_t> nextSlot{0};
  std::atomic<size_t> nextTask{0};
  const size_t tasks = scene.stations.size() + 1;
  const auto noiseTask = [&] {
    if (!noise) return;
    // The main window's noise and static, from the noise seed, position after position: the
    // scene's sample s is the stage's position s + 25.
    RandomGenerator generator;
    generator.SetSeed(receiver.noiseSeed);
    AddNoiseAndStaticWide(band, receiver.noise, receiver.qrn, generator);
  };
  // What a core keeps from one station to the next, so that no station allocates: its mix, the
  // keyed samples, the faded ones (for the figures) and the element's buffer.
  struct Slot {
    std::vector<int32_t> mix;
    std::vector<int16_t> keyed;
    std::vector<int32_t> faded;
    std::unique_ptr<SoundBuffer> element;
  };
  std::array<Slot, kMixSlots> slots;
  const auto stationTask = [&](size_t i, Slot& slot) {
    const StationPlan& plan = image.plans[i];
    StationFigures& figures = image.stations[i];
    figures.pitchHz = plan.pitchHz;
    figures.amplitude = plan.amplitude;
    figures.dotSeconds = static_cast<double>(plan.dotLength) / kSampleRate;
    figures.text = plan.text;
    figures.seed = plan.seed;
    figures.fading = plan.fading;
    if (plan.firstSample < 0) return;
    figures.startS = static_cast<double>(plan.firstSample) / kSampleRate;
    figures.endS = static_cast<double>(plan.keyingEnd) / kSampleRate;
    const PropagationPreset& preset = PropagationPresetNamed(plan.fading);
    // The station from its first element, and the second path's echo after its keying.
    const int32_t origin = plan.firstSample;
    const int32_t length = std::min(n, plan.keyingEnd + PropagationDelaySamples(preset) + 1) - origin;
    slot.keyed.assign(static_cast<size_t>(length), 0);
    if (!slot.element) slot.element.reset(new SoundBuffer);  // written before it is read
    KeyStation(plan, slot.keyed, origin, *slot.element);
    const std::span<int32_t> into(slot.mix.data() + origin, static_cast<size_t>(length));
    const FadingGains gains = MakeFadingGains(length, preset, plan.fadingSeed);
    if (!options.figures) {
      ApplyPropagationWide(slot.keyed, into, preset, gains, true);
      return;
    }
    slot.faded.resize(static_cast<size_t>(length));
    ApplyPropagationWide(slot.keyed, slot.faded, preset, gains);
    double sum = 0;
    int64_t count = 0;
    ForEachKeyDown(plan, origin, length, [&](int32_t j) {
      sum += static_cast<double>(slot.faded[j]) * slot.faded[j];
      ++count;
    });
    figures.keyDownSamples = count;
    figures.keyDownPower = count > 0 ? sum / static_cast<double>(count) : std::nan("");
    for (int32_t j = 0; j < length; ++j) into[j] += slot.faded[j];
  };
  const auto work = [&] {
    const size_t slot = nextSlot.fetch_add(1);
    if (slot >= kMixSlots) return;
    for (size_t task; (task = nextTask.fetch_add(1)) < tasks;) {
      if (task == 0) {
        noiseTask();
        continue;
      }
      if (slots[slot].mix.empty()) slots[slot].mix.assign(static_cast<size_t>(n), 0);
      stationTask(task - 1, slots[slot]);
    }
  };
  {
    BesideWork beside(work);
    SharedWork spares(work);
    work();
    spares.Join();
    beside.Join();
  }
  // The mixes and the band noise in stretches, on every core, into the first core's mix: whole
  // numbers, whose sum is the same in any order.
  std::vector<int32_t> mix;
  for (Slot& slot : slots) {
    if (slot.mix.empty()) continue;
    mix = std::move(slot.mix);
    slot.mix.clear();
    break;
  }
  if (mix.empty()) mix.assign(static_cast<size_t>(n), 0);
  constexpr int32_t kSumStretch = 65536;
  std::atomic<int32_t> nextStretch{0};
  const auto sum = [&] {
    for (int32_t from; (from = nextStretch.fetch_add(kSumStretch)) < n;) {
      const int32_t to = std::min(n, from + kSumStretch);
      if (noise)
        for (int32_t j = from; j < to; ++j) mix[j] += band[j];
      for (const Slot& part : slots) {
        if (part.mix.empty()) continue;
        for (int32_t j = from; j < to; ++j) mix[j] += part.mix[j];
      }
    }
  };
  {
    BesideWork beside(sum);
    SharedWork spares(sum);
    sum();
    spares.Join();
    beside.Join();
  }
  for (Slot& part : slots) part = {};

  image.noiseDensity = std::nan("");
  if (options.figures) {
    // The band noise's density around each station's pitch, from its own samples.
    const Spectrum spectrum = noise ? PowerSpectrum(band) : Spectrum{};
    const auto density = [&](double low, double high) {
      if (spectrum.density.empty()) return 0.0;
      double total = 0;
      int count = 0;
      for (size_t k = 0; k < spectrum.density.size(); ++k) {
        const double hz = static_cast<double>(k) * spectrum.binHz;
        if (hz >= low && hz <= high) {
          total += spectrum.density[k];
          ++count;
        }
      }
      return count > 0 ? total / count : 0.0;
    };
    image.noiseDensity = density(200, 3000);
    for (StationFigures& figures : image.stations) {
      const double pitch = HeardFrequency(figures.pitchHz);
      const double n0 = density(pitch - 250, pitch + 250);
      figures.snr500Db = 10.0 * std::log10(figures.keyDownPower / (n0 * 500.0));
    }
  }
  image.samples.assign(static_cast<size_t>(n), 0);
  image.clippedSamples = ReceiveWideMix(mix, image.samples, receiver);
  if (options.keepMix) image.mix = std::move(mix);
  return image;
}

std::vector<uint8_t> SceneWav(std::span<const int16_t> samples) {
  const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
  std::vector<uint8_t> bytes(44 + static_cast<size_t>(dataBytes));
  // The header every image starts with, its sizes this scene's.
  for (size_t i = 0; i < 22; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(HeaderImage[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(HeaderImage[i] >> 8);
  }
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(4, dataBytes + 36);
  put32(40, dataBytes);
  std::memcpy(bytes.data() + 44, samples.data(), dataBytes);
  return bytes;
}

namespace {

constexpr std::string_view kPresetNames[] = {"quiet-band", "dx-pileup-10", "contest-30", "weak-beside-strong"};

// A caller as contest simulators model them: its level within 14 dB below the loudest, its pitch
// Gaussian around the receiver's centre (sigma 150 Hz, kept within +/-300 Hz), its speed 50 to 100 %
// of the wanted station's, fading slowly (0.1 Hz) or about once a second (0.5 Hz), and on about
// 30 % of callers the auroral flutter (10 Hz); a fist with some jitter, now and then a bug.
Station Caller(StationGenerator& draw, double wantedLpm, double pitchSigma, double pitchLimit, double levelSpreadDb) {
  Station st;
  st.randomCalls = 1;
  st.pitchIsOffset = true;
  double offset = 0;
  do {
    offset = pitchSigma * draw.Normal();
  } while (std::fabs(offset) > pitchLimit);
  st.pitchHz = static_cast<int32_t>(std::nearbyint(offset));
  st.level.pathLossDb = std::nearbyint(10 * levelSpreadDb * draw.Uniform()) / 10;
  st.speedLpm = std::nearbyint(wantedLpm * (0.5 + 0.5 * draw.Uniform()));
  const double kind = draw.Uniform();
  st.fading = kind < 0.3 ? "flutter" : kind < 0.65 ? "ccir-good" : "ccir-moderate";
  st.fist.jitter = std::nearbyint(100 * (0.02 + 0.1 * draw.Uniform())) / 100;
  st.fist.bug = draw.Uniform() < 0.15;
  st.seed = draw.Next();
  return st;
}

}  // namespace

std::span<const std::string_view> ScenePresetNames() { return kPresetNames; }

Scene ScenePreset(std::string_view name, uint64_t seed) {
  StationGenerator draw(Mix(seed ^ 0x5363656E65ull));  // "Scene"
  Scene scene;
  scene.seed = seed;
  scene.durationS = 60;
  Station wanted;
  wanted.pitchIsOffset = true;
  wanted.pitchHz = 0;
  wanted.speedLpm = 125;  // 25 WPM
  if (name == "quiet-band") {
    // The wanted station calling CQ with slow fades, two others far off and weaker.
    wanted.text = "CQ CQ DE QX9QQQ QX9QQQ K";
    wanted.fading = "qsb-slow";
    wanted.repeatS = 12;
    scene.stations.push_back(wanted);
    Station a, b;
    a.text = "QX2AB DE QX7ZZ 599 TU";
    a.pitchIsOffset = b.pitchIsOffset = true;
    a.pitchHz = 450;
    a.level.pathLossDb = 12;
    a.speedLpm = 90;
    a.fading = "ccir-good";
    a.startS = 3;
    a.repeatS = 15;
    a.fist.jitter = 0.05;
    b.text = "TEST QX5MM QX5MM";
    b.pitchHz = -600;
    b.level.pathLossDb = 18;
    b.speedLpm = 150;
    b.fading = "qsb-fast";
    b.startS = 7;
    b.repeatS = 10;
    scene.stations.push_back(a);
    scene.stations.push_back(b);
  } else if (name == "dx-pileup-10") {
    // The DX answers at the centre; ten callers around it call again every 3 to 6 s.
    wanted.text = "QX9DX UP 5NN TU";
    wanted.fading = "qsb-slow";
    wanted.repeatS = 8;
    scene.stations.push_back(wanted);
    for (int i = 0; i < 10; ++i) {
      Station caller = Caller(draw, wanted.speedLpm, 150, 300, 14);
      caller.startS = std::nearbyint(10 * (0.5 + 3 * draw.Uniform())) / 10;
      caller.repeatS = std::nearbyint(10 * (3 + 3 * draw.Uniform())) / 10;
      scene.stations.push_back(caller);
    }
  } else if (name == "contest-30") {
    // Thirty stations over the receiver's 3 kHz, each sending its call and exchange again and again.
    for (int i = 0; i < 30; ++i) {
      Station st = Caller(draw, 175, 150, 300, 20);
      st.pitchIsOffset = false;
      st.pitchHz = static_cast<int32_t>(std::nearbyint(300 + 2400 * draw.Uniform()));  // the receiver's 3 kHz
      st.randomCalls = 0;
      st.call = StationText(Station{.randomCalls = 1}, draw.Next());
      st.exchange = "5NN " + std::to_string(1 + static_cast<int>(draw.Below(999)));
      st.speedLpm = std::nearbyint(110 + 70 * draw.Uniform());  // 22 to 36 WPM
      st.startS = std::nearbyint(10 * 5 * draw.Uniform()) / 10;
      st.repeatS = std::nearbyint(10 * (4 + 4 * draw.Uniform())) / 10;
      st.fist.fast5nn = 1.3;
      scene.stations.push_back(st);
    }
  } else if (name == "weak-beside-strong") {
    // A weak wanted station at the centre, 30 dB below a strong one 300 Hz above it.
    wanted.text = "QX9QQQ DE QX3WK 559 559 BK";
    wanted.level.pathLossDb = 20;
    wanted.repeatS = 9;
    Station strong;
    strong.text = "CQ TEST QX1BIG QX1BIG TEST";
    strong.pitchIsOffset = true;
    strong.pitchHz = 300;
    strong.level.gainDb = 10;
    strong.speedLpm = 150;
    strong.repeatS = 7;
    scene.stations.push_back(wanted);
    scene.stations.push_back(strong);
  } else {
    std::string names;
    for (const std::string_view preset : kPresetNames) names += (names.empty() ? "" : ", ") + std::string(preset);
    throw PelqorError("Unknown scene preset '" + std::string(name) + "': choose one of " + names);
  }
  return scene;
}

}  // namespace pelqor
