#include "cli/dataset_clip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/report_json.h"
#include "synth/configured_run.h"
#include "synth/engine.h"
#include "synth/keyer.h"
#include "synth/propagation.h"
#include "synth/scene.h"
#include "synth/scene_run.h"
#include "synth/settings_schema.h"

namespace pelqor {

namespace {

using json = nlohmann::json;

constexpr double kImageRate = 44100.0;
constexpr int32_t kPassOneAmplitude = 316;  // ToneAmplitude(100 W, 0 dB)

// Common words of QSOs and of plain English, for "words".
constexpr const char* kWords[] = {
    "CQ",   "DE",    "TEST",  "QRZ",    "TU",    "73",    "5NN",    "599",  "RST",   "NAME",    "QTH",     "RIG",
    "ANT",  "WX",    "PSE",   "AGN",    "ES",    "FB",    "OM",     "GM",   "GA",    "GE",      "HR",      "UR",
    "BK",   "SK",    "KN",    "QSL",    "QRM",   "QRN",   "QSB",    "QRS",  "QRQ",   "QSY",     "TNX",     "HW",
    "CPY",  "SOLID", "WATTS", "DIPOLE", "THE",   "AND",   "FOR",    "ARE",  "BUT",   "NOT",     "YOU",     "ALL",
    "ANY",  "CAN",   "HAD",   "HER",    "WAS",   "ONE",   "OUR",    "OUT",  "DAY",   "GET",     "HAS",     "HIM",
    "HIS",  "HOW",   "MAN",   "NEW",    "NOW",   "OLD",   "SEE",    "TWO",  "WAY",   "WHO",     "BOY",     "DID",
    "ITS",  "LET",   "PUT",   "SAY",    "SHE",   "TOO",   "USE",    "THAT", "WITH",  "HAVE",    "THIS",    "WILL",
    "YOUR", "FROM",  "THEY",  "KNOW",   "WANT",  "BEEN",  "GOOD",   "MUCH", "SOME",  "TIME",    "VERY",    "WHEN",
    "COME", "HERE",  "JUST",  "LIKE",   "LONG",  "MAKE",  "MANY",   "MORE", "ONLY",  "OVER",    "SUCH",    "TAKE",
    "THAN", "THEM",  "WELL",  "WERE",   "RADIO", "POWER", "SIGNAL", "BAND", "NIGHT", "MORNING", "WEATHER", "SUNNY",
    "RAIN", "COLD",  "WARM",  "THANKS", "CALL",  "FINE",  "BEST",   "HOPE", "NEXT",  "WEEK",
};

// Where the keyer ends a text, at this speed: the keying only timed, no sample written.
int32_t PlannedEnd(const std::string& codes, const std::string& lpm, int32_t ramp) {
  static SoundBuffer untouched;  // planning writes nothing
  static const MorseTableType table = MakeMorseTable();
  StoredPanel panel;
  panel.values.CWSpeed = lpm;
  int32_t position = kSignalStart;
  const int32_t rampLength = ramp;
  Keyer keyer(panel, position, rampLength, table);
  keyer.planOnly = true;
  keyer.SendDotSpace(untouched);
  keyer.SendText(untouched, codes, 0);
  return position;
}

std::string NextWord(const json& material, const Description& d, ClipRandom& random, size_t& filePlace) {
  if (material.is_object()) {
    const TextFile& file = d.textFiles.find(material["file"].get<std::string>())->second;
    if (filePlace == SIZE_MAX) filePlace = random.Below(file.words.size());
    return file.words[filePlace++ % file.words.size()];
  }
  const std::string kind = material.get<std::string>();
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ", digits = "0123456789";
  std::string word;
  if (kind == "groups") {
    constexpr std::string_view both = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 5; ++i) word += both[random.Below(both.size())];
  } else if (kind == "calls") {
    // A prefix of one or two letters, a digit and a suffix of one to three letters: K1AB, DL7XYZ.
    const uint64_t prefix = 1 + random.Below(2), suffix = 1 + random.Below(3);
    for (uint64_t i = 0; i < prefix; ++i) word += letters[random.Below(letters.size())];
    word += digits[random.Below(digits.size())];
    for (uint64_t i = 0; i < suffix; ++i) word += letters[random.Below(letters.size())];
  } else {
    word = kWords[random.Below(std::size(kWords))];
  }
  return word;
}

// The clip's text: words of its material as long as the whole text ends within the clip, by
// `endOf` (where the keying of a text ends, its lead included).
template <class EndOf>
std::string FitText(const json& material, const Description& d, uint64_t index, const EndOf& endOf, int32_t clipEnd) {
  ClipRandom random(d.seed, index, "text");
  size_t filePlace = SIZE_MAX;
  std::string text;
  for (int tries = 0; tries < 10000; ++tries) {
    const std::string word = NextWord(material, d, random, filePlace);
    std::string longer = text.empty() ? word : text + " " + word;
    if (endOf(longer) <= clipEnd) {
      text = std::move(longer);
      continue;
    }
    // A first word too long for the clip is cut to what fits.
    if (text.empty()) {
      std::string part;
      for (size_t n = word.size(); n > 0 && part.empty(); --n)
        if (endOf(word.substr(0, n)) <= clipEnd) part = word.substr(0, n);
      text = part;
    }
    break;
  }
  return text;
}

std::string PowerText(int64_t amplitude) {
  // ToneAmplitude(P, 0 dB) = Round(sqrt(1000 P)): P = A^2 / 1000 gives A back exactly.
  const int64_t square = amplitude * amplitude;
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(square / 1000),
                static_cast<long long>(square % 1000));
  return text;
}

struct Rendered {
  CompletedRun run;
  std::vector<KeyedElement> wanted, interferer;
  std::vector<int16_t> samples;  // image positions kClipStart .. kClipStart + samples - 1, and the tail
};

// An engine for each thread, kept from clip to clip: its 16 MB of buffers and scratch space are
// allocated and faulted in once, not for every run (threads that map and unmap memory all the time
// wait for each other in the system). Every run is set up from the start-up on, and starts from
// what its own keying wrote, so a run gives the same image whatever ran before it.
struct Workshop {
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine{panel, indicators, sound};
};

Rendered Render(const RunSetUp& setUp, int32_t imageSamples) {
  thread_local std::unique_ptr<Workshop> workshop;
  if (!workshop) workshop = std::make_unique<Workshop>();
  StoredPanel& panel = workshop->panel;
  Engine& engine = workshop->engine;
  engine.Clock = [] { return std::chrono::system_clock::time_point{}; };
  ConfigureRun(engine, panel, setUp, {.figures = true, .copyImages = false});
  engine.RunButton1Click();
  Rendered r{*engine.LastRun(setUp.panel.TestButton1), {}, {}, {}};
  const RunMeasurement& m = *engine.Measurement();
  r.wanted.assign(m.WantedElements().begin(), m.WantedElements().end());
  r.interferer.assign(m.InterfererElements().begin(), m.InterfererElements().end());
  const SoundBuffer& image = setUp.panel.TestButton1 ? engine.SoundA : engine.SoundB;
  const int32_t first = kClipStart - kResampleHalfTaps - 1;
  const int32_t last = std::min(kBufferSize - 1, kClipStart + imageSamples + kResampleHalfTaps + 1);
  r.samples.assign(image.begin() + first, image.begin() + last + 1);
  return r;
}

json NullIfNotFinite(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// Each element's key-down stretch [start, end): from the middle of its rise to the middle of its
// fall, where its envelope passes half its amplitude; the key-down lasts its body, L samples.
json Stretches(const std::vector<KeyedElement>& elements, double shift, double scale, int64_t length) {
  json list = json::array();
  for (const KeyedElement& e : elements) {
    const double half = e.shape.ramp / 2.0;
    const int64_t start = std::llround((e.start + half + shift - kClipStart) * scale);
    const int64_t end = std::llround((e.start + e.shape.body + half + shift - kClipStart) * scale);
    if (end <= 0 || start >= length) continue;
    list.push_back({std::max<int64_t>(start, 0), std::min(end, length)});
  }
  return list;
}

// The keyed elements of a station's plan, as the engine's measurement gives them.
std::vector<KeyedElement> ElementsOf(const StationPlan& plan) {
  std::vector<KeyedElement> elements;
  for (const KeyingStep& step : plan.steps)
    if (step.tone) elements.push_back({.start = step.start, .shape = step.shape});
  return elements;
}

// The fist keys that a description may give, and the fist they draw for a clip (those left out as
// the keyer keys).
constexpr const char* kFistKeys[] = {"fist_jitter", "fist_dash_ratio",     "fist_bug",     "fist_farnsworth_wpm",
                                     "fist_drift",  "fist_drift_period_s", "fist_fast_5nn"};

Fist FistOf(const json& drawn, double wpm) {
  Fist f;
  const auto number = [&](const char* key, double& into) {
    if (drawn.contains(key)) into = drawn[key].get<double>();
  };
  number("fist_jitter", f.jitter);
  number("fist_dash_ratio", f.dashDotRatio);
  number("fist_farnsworth_wpm", f.farnsworthWpm);
  number("fist_drift", f.driftShare);
  number("fist_drift_period_s", f.driftPeriodS);
  number("fist_fast_5nn", f.fast5nn);
  if (drawn.contains("fist_bug")) f.bug = drawn["fist_bug"].get<bool>();
  // Farnsworth spaces slower characters only: a speed not below the clip's keys without it.
  if (!(f.farnsworthWpm < wpm)) f.farnsworthWpm = 0;
  return f;
}

json FistJson(const Fist& f) {
  return {{"jitter", f.jitter},    {"dash_ratio", f.dashDotRatio},
          {"bug", f.bug},          {"farnsworth_wpm", f.farnsworthWpm},
          {"drift", f.driftShare}, {"drift_period_s", f.driftPeriodS},
          {"fast_5nn", f.fast5nn}};
}

// A clip whose wanted station has a fist or is heard in a band: the wanted station (the
// interferer, the band's stations) keyed as a scene's stations are, heard with the noise, static and receiver the
// engine set up from the clip's settings would give them.
struct SceneRendered {
  SceneImage image;
  std::string report;
};

SceneRendered RenderAsScene(const RunSetUp& setUp, const Scene& scene) {
  thread_local std::unique_ptr<Workshop> workshop;
  if (!workshop) workshop = std::make_unique<Workshop>();
  Engine& engine = workshop->engine;
  engine.Clock = [] { return std::chrono::system_clock::time_point{}; };
  ConfigureRun(engine, workshop->panel, setUp, {.copyImages = false});
  const bool testA = setUp.panel.TestButton1;
  SceneRendered r{RenderScene(scene, SceneReceiverOf(engine, testA), {.figures = true}), {}};
  RunSettings settings = engine.PendingSettings(testA);
  settings.time = engine.Clock();
  r.report = SceneReportJson(settings, scene, r.image, std::nullopt, engine.DecimalSeparator());
  return r;
}

}  // namespace

ClipMaker::ClipMaker(const Description& description) : description_(description) {
  digits_ = std::max<int>(6, static_cast<int>(std::to_string(description.clips - 1).size()));
}

std::string ClipMaker::ClipName(uint64_t index) const {
  std::string n = std::to_string(index);
  return "clips/" + std::string(static_cast<size_t>(std::max(0, digits_ - static_cast<int>(n.size()))), '0') + n +
         ".wav";
}

std::string ClipMaker::LabelName(uint64_t index) const {
  std::string n = std::to_string(index);
  return "labels/" + std::string(static_cast<size_t>(std::max(0, digits_ - static_cast<int>(n.size()))), '0') + n +
         ".json";
}

int64_t ClipMaker::ClipSamples() const {
  const Description& d = description_;
  return d.sampleRate == 8000 ? std::llround(d.seconds * 8000.0) : std::llround(d.seconds * kImageRate);
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples, int32_t rate) {
  std::vector<uint8_t> bytes;
  bytes.reserve(44 + 2 * samples.size());
  auto word = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  const uint32_t data = static_cast<uint32_t>(2 * samples.size());
  text("RIFF");
  word(36 + data, 4);
  text("WAVE");
  text("fmt ");
  word(16, 4);
  word(1, 2);  // PCM
  word(1, 2);  // mono
  word(static_cast<uint32_t>(rate), 4);
  word(static_cast<uint32_t>(rate) * 2, 4);
  word(2, 2);
  word(16, 2);
  text("data");
  word(data, 4);
  for (const int16_t s : samples) word(static_cast<uint16_t>(s), 2);
  return bytes;
}

ClipFiles ClipMaker::Make(uint64_t index) const {
  const Description& d = description_;
  json drawn = json::object();
  for (const auto& [key, distribution] : d.settings) drawn[key] = d.Draw(key, index);

  const int32_t imageSamples = static_cast<int32_t>(std::llround(d.seconds * kImageRate));
  const int64_t clipSamples = ClipSamples();

  RunSettings s = SettingsFromPanel(PanelValues{}, false);
  const double wpm = drawn["wpm"].get<double>();
  const int64_t lpm = std::max<int64_t>(kSlowestSpeed, std::llround(5.0 * wpm));
  s.speed = std::to_string(lpm);
  const int64_t pitch = drawn["pitch_hz"].get<int64_t>();
  s.pitch = std::to_string(pitch);
  s.chirp = drawn["chirp"].get<bool>();
  s.noise = drawn["noise"].get<int>();
  s.qrn = drawn["qrn"].get<int>();
  s.filter = drawn["filter"].get<bool>();
  s.bandwidth = drawn["bandwidth"].get<int>();
  s.afGain = drawn["af_gain"].get<int>();
  s.fading = drawn["fading"].get<std::string>();
  s.qrmFading = drawn["qrm_fading"].get<std::string>();
  s.qrm = drawn["qrm"].get<bool>();
  s.qrmPitch = std::to_string(pitch + drawn["qrm_offset_hz"].get<int64_t>());
  for (const char* key : {"receiver_filter", "cw_shape", "agc"})
    FindSetting(key)->set(s, drawn[key].get<std::string>());
  s.cwWidthHz = drawn["cw_width_hz"].get<int>();
  s.cwCentreHz = drawn["cw_centre_hz"].get<int>();
  KeepNeeds(s);
  int32_t ramp = kStartUpRamp;
  if (d.Has("keying")) {
    const std::vector<std::string>& names = DatasetSettingOf("keying").names;
    const auto at = std::find(names.begin(), names.end(), drawn["keying"].get<std::string>());
    s.keying = static_cast<int>(at - names.begin());
    s.rampLength = ramp = kKeyingRamps[static_cast<size_t>(s.keying)];
  } else {
    s.rampLength = kStartUpRamp;
  }
  s.noiseSeed = static_cast<uint32_t>(ClipRandom(d.seed, index, "noise_seed").Next());
  s.fadingSeed = ClipRandom(d.seed, index, "fading_seed").Next();

  // The text: after a lead of whole dots of silence, as many words as end within the clip; then
  // word spaces until the image runs past the clip's end by kClipTail.
  const int32_t dot = static_cast<int32_t>(Round(264600.0L / static_cast<long double>(lpm)));
  const int32_t clipEnd = kClipStart + imageSamples;
  const double leadSeconds = drawn["lead_seconds"].get<double>();
  const int32_t firstWanted = kClipStart + static_cast<int32_t>(std::llround(leadSeconds * kImageRate));
  // The first element starts at 23 + one dot (the run's own dot space) + the lead's dots.
  const int32_t leadDots = std::max(0, (firstWanted - kSignalStart - dot + dot - 1) / dot);
  const bool band = d.Has("band") && drawn["band"] != "none";
  if (band || std::any_of(std::begin(kFistKeys), std::end(kFistKeys), [&](const char* key) { return d.Has(key); }))
    return MakeAsScene(index, drawn, s, lpm, pitch, dot * (1 + leadDots) + kSignalStart);
  const std::string lead(static_cast<size_t>(leadDots), '-');
  const std::string words = FitText(
      drawn["text"], d, index, [&](const std::string& w) { return PlannedEnd(ToKeyerCodes(lead + w), s.speed, ramp); },
      clipEnd);
  std::string text = lead + words;
  while (PlannedEnd(ToKeyerCodes(text), s.speed, ramp) < clipEnd + kClipTail) text += " ";
  s.text = text;

  // The level: from the power given, or chosen for the SNR asked for. A first run at a known
  // amplitude measures the key-down power (faded as this clip fades) and the noise density near
  // the pitch, both as the report measures them; the second run's amplitude scales the first's
  // to the SNR asked for. Its own measurement is what the label says.
  const bool snrAsked = d.Has("snr_500hz_db");
  int64_t amplitude = 0;
  if (snrAsked) {
    s.power = PowerText(kPassOneAmplitude);
    s.gain = "0";
    s.qrm = false;
    const Rendered first = Render(RunSetUpOf(s), imageSamples);
    const RunFigures& f = *first.run.figures;
    const double wanted = std::pow(10.0, drawn["snr_500hz_db"].get<double>() / 10.0) * f.noiseDensity * 500.0;
    amplitude = kPassOneAmplitude;
    if (f.signalPower > 0 && std::isfinite(f.signalPower) && std::isfinite(wanted))
      amplitude = std::clamp<int64_t>(std::llround(kPassOneAmplitude * std::sqrt(wanted / f.signalPower)), 1, 1 << 30);
    s.power = PowerText(amplitude);
    s.qrm = drawn["qrm"].get<bool>();
  } else {
    char number[48];
    std::snprintf(number, sizeof number, "%.17g", drawn["power"].get<double>());
    s.power = number;
    std::snprintf(number, sizeof number, "%.9g", drawn["gain"].get<double>());
    s.gain = number;
    amplitude = ToneAmplitude(StrToFloat(s.power, "."), ToSingle(StrToFloat(s.gain, ".")));
  }
  // The interferer's key-down amplitude stands to the wanted station's as its level says.
  s.qrmGain = "0";
  s.qrmPower = PowerText(
      std::llround(static_cast<double>(amplitude) * std::pow(10.0, drawn["qrm_level_db"].get<double>() / 20.0)));

  const Rendered r = Render(RunSetUpOf(s), imageSamples);
  std::vector<int16_t> clip(static_cast<size_t>(clipSamples));
  const int64_t limited = Cut(r.samples, kResampleHalfTaps + 1, clip);  // r.samples[origin] is kClipStart

  // Positions in the clip's own samples; the low-pass reads 200 positions ahead, so its output
  // leads the keying by its centre tap's 100.
  const double scale = d.sampleRate == 8000 ? 8000.0 / kImageRate : 1.0;
  const bool lowPass = s.filter && s.receiverFilter == ReceiverFilter::LowPass;
  const double shift = lowPass ? -100.0 : 0.0;
  json report = json::parse(ReportJson(r.run));
  report.erase("time");
  const RunFigures& f = *r.run.figures;
  json label = {
      {"file", ClipName(index)},
      {"index", index},
      {"text", words},
      {"pitch_hz", pitch},
      {"wpm", f.dotLength > 0 ? json(52920.0 / f.dotLength) : json(nullptr)},
      {"snr_500hz_db", NullIfNotFinite(f.snr500Db)},
      {"snr_500hz_db_asked", snrAsked ? drawn["snr_500hz_db"] : json(nullptr)},
      {"sample_rate", d.sampleRate},
      {"samples", clipSamples},
      {"elements", {{"wanted", Stretches(r.wanted, shift, scale, clipSamples)}}},
      {"seeds", {{"dataset", d.seed}, {"noise", s.noiseSeed}, {"fading", s.fadingSeed}}},
      {"drawn", drawn},
      {"limited_samples", limited},
      {"report", report},
  };
  if (s.qrm) {
    label["elements"]["qrm"] = Stretches(r.interferer, shift, scale, clipSamples);
    label["qrm_text"] = std::string(Engine::QrmText(false));
    label["qrm_pitch_hz"] = pitch + drawn["qrm_offset_hz"].get<int64_t>();
  }
  return {WavBytes(clip, d.sampleRate), label.dump() + "\n"};
}

int64_t ClipMaker::Cut(const std::vector<int16_t>& image, int64_t origin, std::vector<int16_t>& clip) const {
  if (description_.sampleRate == 8000) return resampler_.Run(image, origin, clip);
  std::copy_n(image.begin() + origin, clip.size(), clip.begin());
  return 0;
}

ClipFiles ClipMaker::MakeAsScene(uint64_t index, const json& drawn, RunSettings s, int64_t lpm, int64_t pitch,
                                 int32_t firstElement) const {
  const Description& d = description_;
  const int32_t imageSamples = static_cast<int32_t>(std::llround(d.seconds * kImageRate));
  const int64_t clipSamples = ClipSamples();
  const int32_t clipEnd = kClipStart + imageSamples;
  const double wpm = drawn["wpm"].get<double>();
  const bool qrm = drawn["qrm"].get<bool>();

  Scene scene;
  scene.durationS = std::max(1.0, (clipEnd + kClipTail) / kImageRate);
  scene.seed = ClipRandom(d.seed, index, "fist_seed").Next();
  Station wanted;
  wanted.pitchHz = static_cast<int32_t>(pitch);
  wanted.speedLpm = static_cast<double>(lpm);
  // A scene's station keys with one of the shapes: without one drawn, the normal one.
  wanted.keying = d.Has("keying") ? s.keying : 1;
  wanted.chirp = s.chirp;
  wanted.fading = s.fading;
  wanted.startS = firstElement / kImageRate;
  wanted.fist = FistOf(drawn, wpm);
  scene.stations = {wanted};
  const int32_t samples = SceneSamples(scene);
  // The text as long as the fist's keying of it ends within the clip.
  const std::string words = FitText(
      drawn["text"], d, index,
      [&](const std::string& w) {
        scene.stations[0].text = w;
        return PlanStation(scene, 0, 700, samples).keyingEnd;
      },
      clipEnd);
  scene.stations[0].text = words.empty() ? " " : words;  // a text of nothing keys nothing
  if (qrm) {
    Station interferer;
    interferer.text = std::string(Engine::QrmText(false));
    interferer.pitchHz = static_cast<int32_t>(pitch + drawn["qrm_offset_hz"].get<int64_t>());
    interferer.speedLpm = static_cast<double>(lpm);
    interferer.keying = scene.stations[0].keying;
    interferer.fading = drawn["qrm_fading"].get<std::string>();
    interferer.startS = kSignalStart / kImageRate;
    interferer.repeatS = 1.0 / kImageRate;  // one text straight after the other
    scene.stations.push_back(interferer);
  }
  // The band's stations after them, each with its own seed (drawn from the band's, which is drawn
  // for the clip); those that start after the clip's end are left out.
  const size_t bandFirst = scene.stations.size();
  uint64_t bandSeed = 0;
  if (d.Has("band") && drawn["band"] != "none") {
    bandSeed = ClipRandom(d.seed, index, "band_seed").Next();
    const json& given = drawn["band"];
    Scene b = given.is_object() ? d.sceneFiles.find(given["file"].get<std::string>())->second.first
                                : ScenePreset(given.get<std::string>(), bandSeed);
    b.seed = bandSeed;
    for (size_t k = 0; k < b.stations.size(); ++k) {
      Station st = b.stations[k];
      st.seed = StationSeed(b, k);
      if (st.startS < scene.durationS && scene.stations.size() < static_cast<size_t>(kSceneMaxStations))
        scene.stations.push_back(std::move(st));
    }
  }
  s.qrm = false;  // the interferer is the scene's second station
  const auto level = [&](int64_t amplitude, StationLevel& into) {
    into = StationLevel{.powerW = static_cast<double>(amplitude * amplitude) / 1000.0, .gainDb = 0.0};
  };
  const auto interfererLevel = [&](int64_t amplitude) {
    if (qrm)
      level(std::llround(static_cast<double>(amplitude) * std::pow(10.0, drawn["qrm_level_db"].get<double>() / 20.0)),
            scene.stations[1].level);
  };

  // The level as for a clip without a fist: a first render at amplitude 316 measures the wanted
  // station's SNR as the scene's figures do, and the amplitude is scaled to the SNR asked for.
  const bool snrAsked = d.Has("snr_500hz_db");
  int64_t amplitude = kPassOneAmplitude;
  if (snrAsked) {
    level(kPassOneAmplitude, scene.stations[0].level);
    const std::vector<Station> all = scene.stations;
    scene.stations.resize(1);
    const SceneRendered first = RenderAsScene(RunSetUpOf(s), scene);
    scene.stations = all;
    const double measured = first.image.stations[0].snr500Db;
    if (std::isfinite(measured))
      amplitude = std::clamp<int64_t>(
          std::llround(kPassOneAmplitude * std::pow(10.0, (drawn["snr_500hz_db"].get<double>() - measured) / 20.0)), 1,
          32767);
    level(amplitude, scene.stations[0].level);
  } else {
    scene.stations[0].level = {.powerW = drawn["power"].get<double>(), .gainDb = drawn["gain"].get<double>()};
    amplitude = StationAmplitude(scene.stations[0]);
  }
  interfererLevel(amplitude);

  const SceneRendered r = RenderAsScene(RunSetUpOf(s), scene);
  std::vector<int16_t> clip(static_cast<size_t>(clipSamples));
  const int64_t origin = kClipStart;
  const int64_t limited = Cut(r.image.samples, origin, clip);

  const double scale = d.sampleRate == 8000 ? 8000.0 / kImageRate : 1.0;
  const bool lowPass = s.filter && s.receiverFilter == ReceiverFilter::LowPass;
  const double shift = lowPass ? -100.0 : 0.0;
  json report = json::parse(r.report);
  report.erase("time");
  const StationFigures& f = r.image.stations[0];
  json label = {
      {"file", ClipName(index)},
      {"index", index},
      {"text", words},
      {"pitch_hz", pitch},
      {"wpm", 52920.0 / r.image.plans[0].dotLength},
      {"snr_500hz_db", NullIfNotFinite(f.snr500Db)},
      {"snr_500hz_db_asked", snrAsked ? drawn["snr_500hz_db"] : json(nullptr)},
      {"sample_rate", d.sampleRate},
      {"samples", clipSamples},
      {"elements", {{"wanted", Stretches(ElementsOf(r.image.plans[0]), shift, scale, clipSamples)}}},
      {"seeds", {{"dataset", d.seed}, {"noise", s.noiseSeed}, {"scene", scene.seed}}},
      {"fist", FistJson(scene.stations[0].fist)},
      {"drawn", drawn},
      {"limited_samples", limited},
      {"report", report},
  };
  if (qrm) {
    label["elements"]["qrm"] = Stretches(ElementsOf(r.image.plans[1]), shift, scale, clipSamples);
    label["qrm_text"] = scene.stations[1].text;
    label["qrm_pitch_hz"] = scene.stations[1].pitchHz;
    label["qrm_snr_500hz_db"] = NullIfNotFinite(r.image.stations[1].snr500Db);
  }
  if (bandFirst < scene.stations.size() || d.Has("band")) {
    json stations = json::array();
    for (size_t k = bandFirst; k < scene.stations.size(); ++k) {
      const StationFigures& b = r.image.stations[k];
      stations.push_back({{"text", b.text},
                          {"pitch_hz", b.pitchHz},
                          {"snr_500hz_db", NullIfNotFinite(b.snr500Db)},
                          {"seed", b.seed},
                          {"elements", Stretches(ElementsOf(r.image.plans[k]), shift, scale, clipSamples)}});
    }
    label["band"] = stations;
    label["seeds"]["band"] = bandSeed;
  }
  return {WavBytes(clip, d.sampleRate), label.dump() + "\n"};
}

}  // namespace pelqor
