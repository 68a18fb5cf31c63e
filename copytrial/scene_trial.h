// A copy test's trial heard in a scene: the scene's stations as its file or preset gives them, with
// their own seeds, and the stations the listener copies given the trial's text and moved in level.
// A and B hear the same scene; only their receivers (and the noise of each trial's seed) differ.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "synth/scene.h"

namespace pelqor::copytest {

enum class SceneCopy {
  kWanted,  // the first station of the scene sends the trial's group
  kCalls,   // every caller (a station sending random calls) sends one call of the trial
};

struct SceneTrialSettings {
  Scene scene;
  SceneCopy copy = SceneCopy::kWanted;
};

// The stations the listener copies, in the order the trial's words are given to them: the first
// station, or every station whose text is random calls. Empty when the scene has none.
std::vector<size_t> CopiedStations(const Scene& scene, SceneCopy copy);

// The scene a trial is heard in: every station keeps the seed it has in `settings` (given or
// drawn from its place in the list); each copied station sends its word of `sent` (the group, or
// one call each, separated by spaces) once, its level moved by `offsetDb` through its antenna gain,
// and without fading when `steady`. The scene ends 1 s after the last copied station's last
// element (never later than it did), and stations that would start after that end are left out.
// Raises PelqorError for a copied station whose level is not given as power, gain and loss.
struct TrialSceneOf {
  Scene scene;
  std::vector<size_t> copied;  // the copied stations' places in it
};
TrialSceneOf TrialScene(const SceneTrialSettings& settings, std::string_view sent, double offsetDb, bool steady,
                        double centreHz);

}  // namespace pelqor::copytest
