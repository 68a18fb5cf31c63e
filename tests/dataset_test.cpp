// pelqor-dataset: descriptions refused with one message and nothing written; labels checked against
// the clips' own audio (the SNR measured apart from the figures, from the wanted station and the
// noise rendered on their own; the elements against the tone's envelope); the same bytes from any
// number of shards, jobs and restarts; the resampler against its pass and stop bands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/dataset_clip.h"
#include "cli/dataset_description.h"
#include "cli/resample.h"
#include "setup/setup_file.h"
#include "synth/configured_run.h"
#include "synth/engine.h"

namespace pelqor {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

fs::path Scratch(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("pelqor_dataset_test_" + std::to_string(getpid())) / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

struct Outcome {
  int status;
  std::string err;
};
Outcome RunDataset(const std::string& arguments, const fs::path& scratch) {
  const fs::path err = scratch / "stderr.txt";
  const std::string command = std::string(PELQOR_DATASET_EXE) + " " + arguments + " >/dev/null 2>" + err.string();
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(err)};
}

// Every file below `dir` by its relative name, with its bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = ReadAll(entry.path());
  return files;
}

// --- Descriptions refused ---

TEST(DatasetDescription, BadOnesGetOneMessageNamingTheKeyAndNothingIsWritten) {
  const std::string base = R"("pelqor_dataset": 1, "clips": 3, "seconds": 1, "sample_rate": 8000, "seed": 1)";
  const struct {
    std::string body;
    std::string said;
  } cases[] = {
      {"[1, 2]", "a description is a JSON object"},
      {"{\"clips\": 3", "not JSON"},
      {R"({"pelqor_dataset": 2, "clips": 3, "seconds": 1, "sample_rate": 8000, "seed": 1})",
       "'pelqor_dataset': version 2"},
      {R"({"clips": 3, "seconds": 1, "sample_rate": 8000, "seed": 1})", "'pelqor_dataset': missing"},
      {"{" + base + R"(, "sample_rate": 16000})", ""},  // a duplicate key: the last wins, 16000 refused
      {"{" + base + R"(, "wpm": {"uniform": [40, 10]}})", "'wpm': the uniform range [40,10] is empty"},
      {"{" + base + R"(, "wpm": 200})", "'wpm': 200 is out of range: 5 to 80 WPM"},
      {"{" + base + R"(, "pitch_hz": 700.5})", "'pitch_hz': expected a whole number"},
      {"{" + base + R"(, "fading": "ccir-awful"})", "'fading': \"ccir-awful\" is not one of none, qsb-slow"},
      {"{" + base + R"(, "wmp": 20})", "'wmp': no such key"},
      {"{" + base + R"(, "snr_500hz_db": 3, "power": 5})", "'power': the power is chosen for 'snr_500hz_db'"},
      {"{" + base + R"(, "snr_500hz_db": 3, "noise": [0, 10]})", "'noise': the SNR needs noise"},
      {"{" + base + R"(, "text": {"file": "no-such-file.txt"}})", "'text': cannot read the text file"},
      {"{" + base + R"(, "qrm": [])", "not JSON"},
      {"{" + base + R"(, "qrm": []})", "'qrm': an empty list"},
      {"{" + base + R"(, "format": "flac"})", "'format': FLAC is not available"},
      {"{" + base + R"(, "lead_seconds": 0.8})", "'lead_seconds': at most half"},
      {"{" + base + R"(, "chirp": "yes"})", "'chirp': expected true or false"},
      {"{" + base + R"(, "band": "busy-band"})", "'band': \"busy-band\" is not one of none, quiet-band"},
      {"{" + base + R"(, "band": {"file": "no-such-scene.json"}})", "'band': cannot use the scene file"},
      {"{" + base + R"(, "fist_jitter": 0.7})", "'fist_jitter': 0.7 is out of range: 0 to 0.5 dots"},
  };
  const fs::path scratch = Scratch("bad");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path description = scratch / "d.json";
    WriteAll(description, c.body);
    const fs::path out = scratch / "out";
    const Outcome o = RunDataset(description.string() + " --out " + out.string(), scratch);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

// --- The labels against the audio ---

constexpr double kWelchTolerance = 0.3;  // dB

// A radix-2 transform in place (size a power of two).
void Transform(std::vector<std::complex<double>>& x, bool inverse) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2 : -2) * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  if (inverse)
    for (auto& v : x) v /= static_cast<double>(n);
}

// Welch's one-sided density (power per Hz), Hann windows of `length` overlapping by half, mean
// removed, averaged over the bins within 250 Hz of `hz`.
double DensityNear(const std::vector<double>& x, double rate, size_t length, double hz) {
  double mean = 0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(x.size());
  std::vector<double> window(length);
  double energy = 0;
  for (size_t i = 0; i < length; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
    energy += window[i] * window[i];
  }
  std::vector<double> psd(length / 2 + 1, 0.0);
  int segments = 0;
  for (size_t start = 0; start + length <= x.size(); start += length / 2, ++segments) {
    std::vector<std::complex<double>> f(length);
    for (size_t i = 0; i < length; ++i) f[i] = (x[start + i] - mean) * window[i];
    Transform(f, false);
    for (size_t k = 0; k <= length / 2; ++k) psd[k] += std::norm(f[k]) * (k == 0 || k == length / 2 ? 1 : 2);
  }
  const double binHz = rate / static_cast<double>(length);
  double sum = 0;
  int bins = 0;
  for (size_t k = 0; k <= length / 2; ++k)
    if (std::abs(static_cast<double>(k) * binHz - hz) <= 250) {
      sum += psd[k] / (segments * energy * rate);
      ++bins;
    }
  return sum / bins;
}

// The clip of a label's settings made again with one station or the noise alone: the same
// engine run, the same cut and the same resampling as the clip's own.
std::vector<double> Piece(const json& label, const std::string& power, int noise, bool qrm = false) {
  SetUp setUp = ParseSetUp(label["report"].dump());
  RunSettings settings = *setUp.tests[1];
  settings.power = power;
  settings.noise = noise;
  settings.qrm = qrm;
  StoredPanel panel;
  StoredIndicators indicators;
  RecordedSound sound;
  Engine engine(panel, indicators, sound);
  ConfigureRun(engine, panel, RunSetUpOf(settings), {.copyImages = false});
  engine.RunButton1Click();
  const int64_t n = label["samples"].get<int64_t>();
  std::vector<double> out(static_cast<size_t>(n));
  if (label["sample_rate"] == 8000) {
    std::vector<int16_t> input(engine.SoundB.begin() + kClipStart - kResampleHalfTaps - 1,
                               engine.SoundB.begin() + kClipStart + 44100 * 20);
    std::vector<int16_t> resampled(static_cast<size_t>(n));
    Resampler8k().Run(input, kResampleHalfTaps + 1, resampled);
    std::copy(resampled.begin(), resampled.end(), out.begin());
  } else {
    std::copy_n(engine.SoundB.begin() + kClipStart, n, out.begin());
  }
  return out;
}

std::vector<double> ClipSamples(const std::vector<uint8_t>& wav) {
  std::vector<double> x;
  for (size_t i = 44; i + 1 < wav.size(); i += 2) x.push_back(static_cast<int16_t>(wav[i] | (wav[i + 1] << 8)));
  return x;
}

// The envelope of a tone: the magnitude of its analytic signal (the negative frequencies removed).
std::vector<double> Envelope(const std::vector<double>& x) {
  size_t n = 1;
  while (n < x.size()) n <<= 1;
  std::vector<std::complex<double>> f(n);
  std::copy(x.begin(), x.end(), f.begin());
  Transform(f, false);
  for (size_t k = 1; k < n / 2; ++k) f[k] *= 2;
  for (size_t k = n / 2 + 1; k < n; ++k) f[k] = 0;
  Transform(f, true);
  std::vector<double> e(x.size());
  for (size_t i = 0; i < x.size(); ++i) e[i] = std::abs(f[i]);
  return e;
}

struct MadeClip {
  json label;
  std::vector<uint8_t> wav;
};
std::vector<MadeClip> Make(const std::string& description, int count) {
  static std::vector<Description> kept;  // the makers refer to their description
  kept.push_back(ParseDescription(description, ""));
  const ClipMaker maker(kept.back());
  std::vector<MadeClip> clips;
  for (int i = 0; i < count; ++i) {
    ClipFiles files = maker.Make(static_cast<uint64_t>(i));
    clips.push_back({json::parse(files.label), std::move(files.wav)});
  }
  return clips;
}

class DatasetLabels : public testing::TestWithParam<int> {};

TEST_P(DatasetLabels, SnrAgreesWithWelchOnTheWantedStationAndTheNoiseRenderedApart) {
  const int rate = GetParam();
  const std::string description = R"({"pelqor_dataset": 1, "clips": 6, "seconds": 3, "seed": 77, "sample_rate": )" +
                                  std::to_string(rate) + R"(, "snr_500hz_db": {"uniform": [-5, 20]},
      "noise": [10, 40], "wpm": {"uniform": [15, 35]}, "pitch_hz": {"uniform": [500, 900]},
      "keying": ["hard", "normal", "soft"], "fading": ["none", "qsb-fast", "ccir-poor"]})";
  for (const MadeClip& clip : Make(description, 6)) {
    const json& label = clip.label;
    SCOPED_TRACE(label["index"].dump());
    const std::vector<double> audio = ClipSamples(clip.wav);
    ASSERT_EQ(audio.size(), label["samples"].get<size_t>());
    const std::vector<double> noise = Piece(label, "0", label["drawn"]["noise"].get<int>());
    const std::vector<double> tone = Piece(label, label["report"]["settings"]["power"], 0);
    // The two pieces are the clip's: their sum is its samples (at 8,000 Hz within the rounding of both).
    double worst = 0;
    for (size_t i = 0; i < audio.size(); ++i) worst = std::max(worst, std::abs(audio[i] - tone[i] - noise[i]));
    EXPECT_LE(worst, rate == 8000 ? 1.0 : 0.0);
    // Key-down power: the wanted station's mean square inside its elements, each without its rise and fall.
    const int32_t ramp = label["report"]["settings"]["ramp_samples"].get<int32_t>();
    const double halfRamp = ramp / 2.0 * rate / 44100.0;
    double squares = 0;
    int64_t count = 0;
    for (const json& e : label["elements"]["wanted"]) {
      for (int64_t i = std::llround(e[0].get<double>() + halfRamp + 1);
           i < std::llround(e[1].get<double>() - halfRamp - 1); ++i, ++count)
        squares += tone[static_cast<size_t>(i)] * tone[static_cast<size_t>(i)];
    }
    ASSERT_GT(count, 0);
    const double density = DensityNear(noise, rate, rate == 8000 ? 512 : 2048, label["pitch_hz"].get<double>());
    const double snr = 10 * std::log10((squares / static_cast<double>(count)) / (density * 500));
    EXPECT_NEAR(label["snr_500hz_db"].get<double>(), snr, kWelchTolerance);
    // The level chosen for it reaches the SNR asked for.
    EXPECT_NEAR(label["snr_500hz_db"].get<double>(), label["snr_500hz_db_asked"].get<double>(), 0.1);
  }
}

// Where the envelope crosses half the key-down amplitude, upwards and downwards, against each
// element's [start, end).
// The key-down amplitude: the envelope's median at the elements' middles (the receiver's filter
// and AF gain scale it).
void ExpectElementsOnEnvelope(const json& elements, const std::vector<double>& tone, double ms) {
  const std::vector<double> envelope = Envelope(tone);
  std::vector<double> middles;
  for (const json& e : elements) middles.push_back(envelope[(e[0].get<size_t>() + e[1].get<size_t>()) / 2]);
  std::nth_element(middles.begin(), middles.begin() + static_cast<ptrdiff_t>(middles.size() / 2), middles.end());
  const double amplitude = middles[middles.size() / 2];
  std::vector<int64_t> ups, downs;
  for (size_t i = 1; i < envelope.size(); ++i) {
    if (envelope[i - 1] < amplitude / 2 && envelope[i] >= amplitude / 2) ups.push_back(static_cast<int64_t>(i));
    if (envelope[i - 1] >= amplitude / 2 && envelope[i] < amplitude / 2) downs.push_back(static_cast<int64_t>(i));
  }
  // An element cut by the clip's start or end (the interferer keys from the image's start) has one
  // crossing in the clip, and the analytic signal rings at the clip's ends: only elements at least
  // 2 ms inside are compared, with the crossings there.
  const auto inside = [&](double at) { return at >= 2 * ms && at <= static_cast<double>(tone.size()) - 2 * ms; };
  std::erase_if(ups, [&](int64_t at) { return !inside(static_cast<double>(at)); });
  std::erase_if(downs, [&](int64_t at) { return !inside(static_cast<double>(at)); });
  std::vector<json> whole;
  for (const json& e : elements)
    if (inside(e[0].get<double>()) && inside(e[1].get<double>())) whole.push_back(e);
  if (!downs.empty() && (ups.empty() || downs.front() < ups.front())) downs.erase(downs.begin());
  if (!ups.empty() && (downs.empty() || ups.back() > downs.back())) ups.pop_back();
  ASSERT_EQ(whole.size(), ups.size());
  ASSERT_EQ(whole.size(), downs.size());
  ASSERT_GE(whole.size(), 8u);
  for (size_t k = 0; k < whole.size(); ++k) {
    EXPECT_LE(std::abs(whole[k][0].get<int64_t>() - ups[k]), ms) << k;
    EXPECT_LE(std::abs(whole[k][1].get<int64_t>() - downs[k]), ms) << k;
  }
}

TEST_P(DatasetLabels, ElementsLieWithinAMillisecondOfTheTonesEnvelope) {
  const int rate = GetParam();
  const std::string description = R"({"pelqor_dataset": 1, "clips": 6, "seconds": 4, "seed": 5, "sample_rate": )" +
                                  std::to_string(rate) + R"(, "snr_500hz_db": 10, "wpm": {"uniform": [15, 40]},
      "pitch_hz": {"uniform": [400, 1000]}, "keying": ["hard", "normal", "soft"], "text": ["calls", "words"],
      "lead_seconds": {"uniform": [0, 1]}, "qrm": true, "qrm_level_db": {"uniform": [-10, 3]},
      "filter": [false, true], "bandwidth": {"uniform": [40, 120]}})";
  const double ms = rate / 1000.0;
  for (const MadeClip& clip : Make(description, 6)) {
    const json& label = clip.label;
    SCOPED_TRACE(label["index"].dump() + (label["drawn"]["filter"].get<bool>() ? " low-pass" : ""));
    EXPECT_FALSE(label["text"].get<std::string>().empty());
    {
      SCOPED_TRACE("the wanted station");
      ExpectElementsOnEnvelope(label["elements"]["wanted"], Piece(label, label["report"]["settings"]["power"], 0), ms);
    }
    {
      SCOPED_TRACE("the interferer");
      ExpectElementsOnEnvelope(label["elements"]["qrm"], Piece(label, "0", 0, true), ms);
    }
  }
}

TEST_P(DatasetLabels, ElementsOfAFistLieWithinAMillisecondOfTheTonesEnvelope) {
  // Without noise the clip is the tone alone: its envelope against the label, element by element,
  // with every part of a fist drawn (a jitter of up to a fifth of a dot moves an element by more
  // than a millisecond at these speeds), through the low-pass and without it.
  const int rate = GetParam();
  const std::string description = R"({"pelqor_dataset": 1, "clips": 8, "seconds": 5, "seed": 21, "sample_rate": )" +
                                  std::to_string(rate) + R"(, "noise": 0, "power": 50, "wpm": {"uniform": [18, 30]},
      "pitch_hz": {"uniform": [500, 900]}, "keying": ["hard", "normal"], "text": ["words", "calls"],
      "fist_jitter": {"uniform": [0.1, 0.2]}, "fist_dash_ratio": {"uniform": [2.5, 4]}, "fist_bug": [false, true],
      "fist_farnsworth_wpm": [0, 12], "fist_drift": [0, 0.2], "fist_drift_period_s": 3, "fist_fast_5nn": 1.5,
      "filter": [false, true]})";
  const double ms = rate / 1000.0;
  std::set<std::string> kinds;
  int withDashes = 0;
  for (const MadeClip& clip : Make(description, 8)) {
    const json& label = clip.label;
    SCOPED_TRACE(label["index"].dump() + " " + label["fist"].dump() +
                 (label["drawn"]["filter"].get<bool>() ? " low-pass" : ""));
    const json& fist = label["fist"];
    if (fist["bug"].get<bool>()) kinds.insert("bug");
    if (fist["farnsworth_wpm"].get<double>() > 0) kinds.insert("farnsworth");
    if (fist["drift"].get<double>() > 0) kinds.insert("drift");
    if (label["drawn"]["filter"].get<bool>()) kinds.insert("low-pass");
    ExpectElementsOnEnvelope(label["elements"]["wanted"], ClipSamples(clip.wav), ms);
    // The dashes are as long as the ratio drawn (within the jitter): the fist keyed the clip.
    std::vector<double> lengths;
    for (const json& e : label["elements"]["wanted"]) lengths.push_back(e[1].get<double>() - e[0].get<double>());
    std::sort(lengths.begin(), lengths.end());
    const double dot = lengths[lengths.size() / 5], dash = lengths[lengths.size() - 1 - lengths.size() / 10];
    if (dash / dot > 1.5) {  // a text of dots alone ("HIS") has none
      EXPECT_NEAR(dash / dot, label["drawn"]["fist_dash_ratio"].get<double>(), 0.8);
      ++withDashes;
    }
  }
  EXPECT_GE(withDashes, 6);
  EXPECT_EQ(kinds.size(), 4u);  // every part of the fist and both receivers among the clips
}

INSTANTIATE_TEST_SUITE_P(Rates, DatasetLabels, testing::Values(44100, 8000));

TEST(DatasetBand, EveryStationsElementsAreWhereTheClipSoundsAndNowhereElse) {
  // Without noise the clip is its stations alone: silent (exactly 0) away from every station's
  // elements, and sounding in the middle of each; each band station's text, pitch and SNR labelled.
  const std::string description = R"({"pelqor_dataset": 1, "clips": 4, "seconds": 6, "seed": 8, "sample_rate": 44100,
      "noise": 0, "power": 20, "wpm": 28, "band": ["weak-beside-strong", "dx-pileup-10"],
      "fist_jitter": [0, 0.1]})";
  constexpr int64_t kMargin = 1800;  // samples: past half the longest ramp and the silence after an element
  for (const MadeClip& clip : Make(description, 4)) {
    const json& label = clip.label;
    SCOPED_TRACE(label["index"].dump() + " " + label["drawn"]["band"].dump());
    const std::vector<double> audio = ClipSamples(clip.wav);
    ASSERT_FALSE(label["band"].empty());
    std::vector<json> elements(label["elements"]["wanted"].begin(), label["elements"]["wanted"].end());
    for (const json& station : label["band"]) {
      EXPECT_FALSE(station["text"].get<std::string>().empty());
      EXPECT_TRUE(station["pitch_hz"].is_number_integer());
      EXPECT_TRUE(station["snr_500hz_db"].is_null());  // no noise: no SNR
      for (const json& e : station["elements"]) elements.push_back(e);
    }
    std::vector<bool> near(audio.size(), false);
    for (const json& e : elements) {
      const int64_t start = e[0].get<int64_t>(), end = e[1].get<int64_t>();
      for (int64_t i = std::max<int64_t>(0, start - kMargin); i < std::min<int64_t>(audio.size(), end + kMargin); ++i)
        near[static_cast<size_t>(i)] = true;
      double loudest = 0;
      for (int64_t i = (start + end) / 2 - 44; i <= (start + end) / 2 + 44; ++i)
        if (i >= 0 && i < static_cast<int64_t>(audio.size())) loudest = std::max(loudest, std::abs(audio[i]));
      EXPECT_GT(loudest, 0) << "element [" << start << ", " << end << ") is silent";
    }
    int64_t stray = 0;
    for (size_t i = 0; i < audio.size(); ++i)
      if (!near[i] && audio[i] != 0) ++stray;
    EXPECT_EQ(stray, 0) << "samples sounding away from every labelled element";
  }
}

// --- A description without the newer keys makes the clips it always made ---

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  return h;
}

TEST(DatasetBytes, ADescriptionWithoutAFistMakesTheStoredClips) {
  // FNV-1a of each clip's WAV bytes, stored from the program before clips could have a fist, and
  // of its label line without the report (whose settings list grows with every new setting): any
  // change to what such a description makes shows here.
  const std::string description = R"({"pelqor_dataset": 1, "clips": 3, "seconds": 2, "seed": 9, "sample_rate": 8000,
      "snr_500hz_db": {"uniform": [0, 15]}, "wpm": {"uniform": [15, 35]}, "pitch_hz": {"uniform": [500, 900]},
      "keying": ["hard", "soft"], "fading": ["none", "qsb-fast"], "qrm": [false, true], "text": ["calls", "words"]})";
  const uint64_t stored[][2] = {{1897534216416764400ULL, 10084368661093540669ULL},
                                {7764624126022155448ULL, 6387396219673362209ULL},
                                {5463957565164619498ULL, 7759766393410070208ULL}};
  const std::vector<MadeClip> clips = Make(description, 3);
  for (size_t i = 0; i < clips.size(); ++i) {
    const std::vector<uint8_t>& wav = clips[i].wav;
    EXPECT_EQ(Fnv1a({reinterpret_cast<const char*>(wav.data()), wav.size()}), stored[i][0]) << "clip " << i;
    json label = clips[i].label;
    label.erase("report");
    EXPECT_EQ(Fnv1a(label.dump() + "\n"), stored[i][1]) << "label " << i;
  }
}

// --- The same bytes however the work is spread ---

TEST(DatasetRun, ShardsJobsAndRestartsGiveTheSameFiles) {
  const fs::path scratch = Scratch("shards");
  const fs::path description = scratch / "d.json";
  WriteAll(description, R"({"pelqor_dataset": 1, "clips": 29, "seconds": 1, "sample_rate": 8000, "seed": 3,
      "snr_500hz_db": {"normal": [8, 6]}, "wpm": {"uniform": [20, 40]}, "qrm": [false, true],
      "qrm_level_db": {"uniform": [-10, 0]}, "fading": ["none", "ccir-moderate"], "qrn": [0, 20]})");
  const std::string d = description.string() + " --quiet";
  ASSERT_EQ(RunDataset(d + " --jobs 1 --out " + (scratch / "one").string(), scratch).status, 0);
  const auto one = Tree(scratch / "one");
  ASSERT_EQ(one.size(), 2 * 29 + 3u);  // clips, labels, description, labels.jsonl, summary.json
  {
    // Four shards one after the other into one folder: the last completes labels.jsonl.
    for (int k = 0; k < 4; ++k) {
      const std::string shard = " --shard " + std::to_string(k) + "/4 --jobs 3 --out " + (scratch / "four").string();
      ASSERT_EQ(RunDataset(d + shard, scratch).status, 0);
      EXPECT_EQ(fs::exists(scratch / "four" / "labels.jsonl"), k == 3);
    }
    EXPECT_EQ(Tree(scratch / "four"), one);
  }
  {
    // Seven shards at once, each on every core.
    std::string all;
    for (int k = 0; k < 7; ++k)
      all += std::string(PELQOR_DATASET_EXE) + " " + d + " --shard " + std::to_string(k) + "/7 --out " +
             (scratch / "seven").string() + " & ";
    ASSERT_EQ(std::system((all + "wait").c_str()), 0);
    // Whichever finished last assembled; if two finished together, both wrote the same bytes.
    EXPECT_EQ(Tree(scratch / "seven"), one);
  }
  {
    // Taken away, clips and the labels come back as they were; only what is missing is made.
    fs::copy(scratch / "one", scratch / "again", fs::copy_options::recursive);
    fs::remove(scratch / "again" / "clips" / "000004.wav");
    fs::remove(scratch / "again" / "labels" / "000011.json");
    fs::remove(scratch / "again" / "labels.jsonl");
    fs::resize_file(scratch / "again" / "clips" / "000020.wav", 100);  // lost in a crash
    const fs::path err = scratch / "again.txt";
    ASSERT_EQ(std::system((std::string(PELQOR_DATASET_EXE) + " " + description.string() + " --out " +
                           (scratch / "again").string() + " > " + err.string())
                              .c_str()),
              0);
    EXPECT_NE(ReadAll(err).find("made 3 clips"), std::string::npos) << ReadAll(err);
    EXPECT_EQ(Tree(scratch / "again"), one);
  }
  {
    // Killed part-way (no chance to tidy up), a run started again ends with the same files.
    const fs::path killed = scratch / "killed";
    const std::string command =
        "exec " + std::string(PELQOR_DATASET_EXE) + " " + d + " --jobs 1 --out " + killed.string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Poll (a busy machine may be slow to start it) until a few clips are there, then kill it.
    for (int i = 0; i < 6000; ++i) {
      std::error_code error;
      if (fs::exists(killed / "labels", error) &&
          std::distance(fs::directory_iterator(killed / "labels", error), fs::directory_iterator()) >= 3)
        break;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_FALSE(fs::exists(killed / "labels.jsonl"));
    ASSERT_EQ(RunDataset(d + " --out " + killed.string(), scratch).status, 0);
    // What a killed write left beside its names is not the data set's: only its files are compared.
    std::map<std::string, std::string> made = Tree(killed);
    std::erase_if(made, [&](const auto& file) { return !one.contains(file.first); });
    EXPECT_EQ(made, one);
  }
  // One clip by itself is the clip of the whole run.
  const Description parsed = ReadDescription(description.string());
  const ClipFiles alone = ClipMaker(parsed).Make(17);
  EXPECT_EQ(alone.label, one.at("labels/000017.json"));
  EXPECT_EQ(std::string(alone.wav.begin(), alone.wav.end()), one.at("clips/000017.wav"));
  // labels.jsonl is the label files in index order.
  std::string lines;
  for (int i = 0; i < 29; ++i) lines += one.at(ClipMaker(parsed).LabelName(static_cast<uint64_t>(i)));
  EXPECT_EQ(one.at("labels.jsonl"), lines);
  // Another description is refused in a folder that holds a data set, and nothing changes.
  const fs::path other = scratch / "other.json";
  WriteAll(other, ReadAll(description).replace(ReadAll(description).find("\"seed\": 3"), 9, "\"seed\": 4"));
  const Outcome refused = RunDataset(other.string() + " --out " + (scratch / "one").string(), scratch);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("holds a data set of another description"), std::string::npos) << refused.err;
  EXPECT_EQ(Tree(scratch / "one"), one);
  fs::remove_all(scratch.parent_path());
}

TEST(DatasetRun, TheSummaryOfClipsWithAFistCountsTheirMixsHeldSamples) {
  // A clip with a fist is a scene's render, whose report counts held samples, not wrapped ones.
  const fs::path scratch = Scratch("fist_summary");
  WriteAll(scratch / "d.json", R"({"pelqor_dataset": 1, "clips": 3, "seconds": 1, "sample_rate": 8000, "seed": 2,
      "snr_500hz_db": 5, "fist_jitter": 0.1})");
  ASSERT_EQ(RunDataset((scratch / "d.json").string() + " --out " + (scratch / "out").string(), scratch).status, 0);
  const json summary = json::parse(ReadAll(scratch / "out" / "summary.json"))["distributions"];
  EXPECT_FALSE(summary.contains("made.wrapped_samples"));
  ASSERT_TRUE(summary.contains("made.clipped_samples"));
  EXPECT_EQ(summary["made.clipped_samples"]["max"], 0.0);
  EXPECT_EQ(summary["made.snr_500hz_db"]["histogram"]["counts"].size(), 10u);
  fs::remove_all(scratch.parent_path());
}

// --- The decoder benchmark ---

TEST(DecoderBenchmark, APerfectListenerCopiesAllAndAnEmptyOneNothingTheSameFilesEachTime) {
  const fs::path scratch = Scratch("benchmark");
  // The perfect listener prints the clip's label text; the empty one prints nothing.
  const fs::path perfect = scratch / "perfect.sh", empty = scratch / "empty.sh";
  WriteAll(perfect,
           "#!/bin/sh\nlabel=$(dirname \"$(dirname \"$1\")\")/labels/$(basename \"$1\" .wav).json\n"
           "sed -n 's/.*\"text\":\"\\([^\"]*\\)\".*/\\1/p' \"$label\"\n");
  WriteAll(empty, "#!/bin/sh\nexit 0\n");
  fs::permissions(perfect, fs::perms::owner_all);
  fs::permissions(empty, fs::perms::owner_all);
  auto bench = [&](const fs::path& listener, const std::string& out) {
    const std::string command = std::string(PELQOR_BENCHMARK_EXE) + " --clips 2 --listener " + listener.string() +
                                " --out " + (scratch / out).string() + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return json::parse(ReadAll(scratch / out / "summary.json"));
  };
  const json all = bench(perfect, "perfect"), none = bench(empty, "empty");
  ASSERT_EQ(all["conditions"].size(), none["conditions"].size());
  ASSERT_GE(all["conditions"].size(), 9u);
  for (size_t c = 0; c < all["conditions"].size(); ++c) {
    SCOPED_TRACE(all["conditions"][c]["name"].dump());
    for (const json& cell : all["conditions"][c]["cells"]) EXPECT_EQ(cell["cer"], 0.0);
    for (const json& cell : none["conditions"][c]["cells"]) EXPECT_EQ(cell["cer"], 1.0);
    EXPECT_EQ(all["conditions"][c]["snr_90_db"], -5.0);
    EXPECT_TRUE(none["conditions"][c]["snr_90_db"].is_null());
  }
  // The test set is made again from its seeds: the same decoder, the same files.
  fs::remove_all(scratch / "perfect" / "set");
  bench(perfect, "again");
  for (const char* file : {"results.csv", "table.md", "summary.json", "cer.svg"})
    EXPECT_EQ(ReadAll(scratch / "again" / file), ReadAll(scratch / "perfect" / file)) << file;
  fs::remove_all(scratch);
}

TEST(DecoderBenchmark, DecodersRunAtOnceGiveEachCellItsOwnClipsResults) {
  // A listener that copies each cell's first clip and nothing of its second, the first after a
  // pause, so that clips run at once end out of order: every cell's CER is then its second clip's
  // characters over both clips' (read here from the labels), on any number of jobs, the same files.
  const fs::path scratch = Scratch("benchmark_jobs");
  const fs::path half = scratch / "half.sh";
  WriteAll(half, R"sh(#!/bin/sh
case "$1" in *000000.wav) sleep 0.05;; *) exit 0;; esac
label=$(dirname "$(dirname "$1")")/labels/$(basename "$1" .wav).json
sed -n 's/.*"text":"\([^"]*\)".*/\1/p' "$label"
)sh");
  fs::permissions(half, fs::perms::owner_all);
  auto bench = [&](const std::string& jobs, const std::string& out) {
    const std::string command = std::string(PELQOR_BENCHMARK_EXE) + " --clips 2 --jobs " + jobs + " --listener " +
                                half.string() + " --out " + (scratch / out).string() + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return json::parse(ReadAll(scratch / out / "summary.json"));
  };
  const json many = bench("8", "many");
  bench("1", "one");
  for (const char* file : {"results.csv", "table.md", "summary.json", "cer.svg"})
    EXPECT_EQ(ReadAll(scratch / "one" / file), ReadAll(scratch / "many" / file)) << file;
  int cells = 0;
  for (const json& condition : many["conditions"]) {
    const std::string name = condition["name"].get<std::string>();
    const int snrs[] = {-5, 0, 5, 10, 15, 20, 30, 40};
    ASSERT_EQ(condition["cells"].size(), std::size(snrs));
    for (size_t s = 0; s < std::size(snrs); ++s, ++cells) {
      const fs::path labels = scratch / "many" / "set" / (name + "_" + std::to_string(snrs[s]) + "dB") / "labels";
      const double first = json::parse(ReadAll(labels / "000000.json"))["text"].get<std::string>().size();
      const double second = json::parse(ReadAll(labels / "000001.json"))["text"].get<std::string>().size();
      EXPECT_DOUBLE_EQ(condition["cells"][s]["cer"].get<double>(), second / (first + second)) << name << " " << snrs[s];
    }
  }
  EXPECT_GE(cells, 72);
  fs::remove_all(scratch);
}

// --- The resampler ---

double ToneGainDb(const Resampler8k& resampler, double hz) {
  const int64_t n = 8000, input = n * 441 / 80 + 2 * kResampleHalfTaps + 4;
  std::vector<double> x(static_cast<size_t>(input));
  for (int64_t i = 0; i < input; ++i)
    x[static_cast<size_t>(i)] =
        std::sin(2 * std::numbers::pi * hz * static_cast<double>(i - kResampleHalfTaps - 1) / 44100);
  std::vector<double> y(static_cast<size_t>(n));
  resampler.RunExact(x, kResampleHalfTaps + 1, y);
  // The output tone's amplitude by correlation with the tone expected at the output's times.
  std::complex<double> sum = 0;
  for (int64_t i = 0; i < n; ++i)
    sum += y[static_cast<size_t>(i)] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / 8000);
  // A tone above 4 kHz comes out folded to 8,000 - f: measure the power instead.
  double power = 0;
  for (double v : y) power += v * v;
  return hz < 4000 ? 20 * std::log10(2 * std::abs(sum) / n) : 10 * std::log10(power / n / 0.5);
}

TEST(Resampler, PassesTheBandFlatAndStopsWhatWouldFold) {
  const Resampler8k resampler;
  for (const double hz : {100.0, 500.0, 700.0, 1000.0, 2000.0, 3000.0, 3400.0}) {
    SCOPED_TRACE(hz);
    EXPECT_NEAR(ToneGainDb(resampler, hz), 0.0, 0.01);
  }
  EXPECT_NEAR(ToneGainDb(resampler, 3700.0), -6.0, 0.5);
  for (const double hz : {4000.0, 4500.0, 6000.0, 10000.0, 20000.0}) {
    SCOPED_TRACE(hz);
    EXPECT_LT(ToneGainDb(resampler, hz), -75.0);
  }
  // A constant passes unchanged, and output n lies at input n * 441 / 80: a tone keeps its phase.
  std::vector<int16_t> constant(4000, 1234), out(500);
  EXPECT_EQ(resampler.Run(constant, 1000, out), 0);
  for (int16_t v : out) ASSERT_EQ(v, 1234);
}

}  // namespace
}  // namespace pelqor
