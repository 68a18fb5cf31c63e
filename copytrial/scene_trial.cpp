/*
 * Builds the scene for one trial from a copy of the scene in the settings, which stays unchanged.
 * The copied stations get the trial's words and the level offset, the length is cut to fit their
 * keying, and the stations that start in time are handed on. CopiedStations gives its places in
 * rising order, and both the sharing out of words and the renumbering at the end rely on that.
 */
#include "copytrial/scene_trial.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errors.h"
#include "synth/scene_run.h"

namespace pelqor::copytest {

namespace {
constexpr double kSampleRate = 44100.0;  // samples per second
constexpr double kTailSeconds = 1.0;     // heard after the last copied element, s

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}
}  // namespace

std::vector<size_t> CopiedStations(const Scene& scene, SceneCopy copy) {
  std::vector<size_t> copied;
  if (copy == SceneCopy::kWanted) {
    if (!scene.stations.empty()) copied.push_back(0);
    return copied;
  }
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    const Station& s = scene.stations[i];
    if (s.text.empty() && s.call.empty() && s.randomCalls > 0) copied.push_back(i);
  }
  return copied;
}

TrialSceneOf TrialScene(const SceneTrialSettings& settings, std::string_view sent, double offsetDb, bool steady,
                        double centreHz) {
  Scene scene = settings.scene;
  // Each station's seed is fixed before any is left out, so that none depends on its place.
  for (size_t i = 0; i < scene.stations.size(); ++i) scene.stations[i].seed = StationSeed(settings.scene, i);
  // Asked before the loop below clears randomCalls, by which the callers are recognized.
  const std::vector<size_t> copied = CopiedStations(scene, settings.copy);
  // The wanted station gets the text whole, even with spaces in it; only callers have it split.
  const std::vector<std::string> words =
      settings.copy == SceneCopy::kWanted ? std::vector<std::string>{std::string(sent)} : Words(sent);
  for (size_t k = 0; k < copied.size(); ++k) {
    Station& s = scene.stations[copied[k]];
    if (s.level.unit != LevelUnit::Radio)
      throw PelqorError("the copy test moves a station's level through its antenna gain: give station " +
                        std::to_string(copied[k] + 1) + " its level as power_w, gain_db and path_loss_db");
    s.text = k < words.size() ? words[k] : std::string();
    s.call.clear();
    s.exchange.clear();
    s.randomCalls = 0;
    s.repeatS = 0;
    // The offset is added to each station's own gain, so callers keep their differences: gains of
    // 0 and -6 dB moved by 3 become 3 and -3.
    s.level.gainDb += offsetDb;
    if (steady) s.fading = "none";
  }
  // The trial lasts as long as its copied text, and a second more.
  const int32_t samples = SceneSamples(scene);
  int32_t end = 0;
  for (size_t i : copied) end = std::max(end, PlanStation(scene, i, centreHz, samples).keyingEnd);
  // Rounded up to a tenth of a second: an end at sample 100000 is 2.268 s, with the tail 3.268 s,
  // so 3.3 s.
  const double seconds = std::ceil((end / kSampleRate + kTailSeconds) * 10.0) / 10.0;
  // At least 1 s, but never longer than the scene was.
  scene.durationS = std::min(scene.durationS, std::max(1.0, seconds));
  TrialSceneOf trial;
  trial.scene.durationS = scene.durationS;
  trial.scene.seed = scene.seed;
  size_t next = 0;
  for (size_t i = 0; i < scene.stations.size(); ++i) {
    if (!(scene.stations[i].startS < scene.durationS)) continue;
    if (next < copied.size() && copied[next] == i) {
      // A copied station's place is its index in the new list, which shifts when earlier stations
      // are left out: with places 1 and 3 copied and station 0 dropped, they become 0 and 2.
      trial.copied.push_back(trial.scene.stations.size());
      ++next;
    }
    trial.scene.stations.push_back(std::move(scene.stations[i]));
  }
  return trial;
}

}  // namespace pelqor::copytest
