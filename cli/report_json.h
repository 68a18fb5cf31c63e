// The figures of a completed run as the JSON document that pelqor-render --report writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "synth/run_record.h"
#include "synth/scene.h"
#include "synth/scene_run.h"

namespace pelqor {

// The settings (every one of settings_schema.h, so that the report renders again as a set-up), the
// amplitudes, the length and (when measured) the figures; a figure that is not
// defined or not finite is null.
// What --loudness did to the image: the loudness asked for, the image's before, the gain applied
// (limited so that no sample passes full scale) and the loudness the written image has.
struct LoudnessReport {
  double targetLufs = 0;
  std::optional<double> measuredLufs;
  double gain = 1.0;
  bool limitedByPeak = false;
  std::optional<double> reachedLufs;
};

// `decimalSeparator`: the one the run converted its power and gain with (see synth/setup_file.h).
// Raises SetUpError for a run whose texts are more than a set-up holds, which would not open again.
std::string ReportJson(const CompletedRun& run, const std::optional<LoudnessReport>& loudness = std::nullopt,
                       std::string_view decimalSeparator = ".");

// A scene's report: the test's settings (the noise, static and receiver it heard the scene with),
// the scene itself (so that the report renders again as a set-up holding it), the image's figures
// and each station's: its pitch, the start and end of its keying, its SNR in 500 Hz, its text.
std::string SceneReportJson(const RunSettings& settings, const Scene& scene, const SceneImage& image,
                            const std::optional<LoudnessReport>& loudness = std::nullopt,
                            std::string_view decimalSeparator = ".");

}  // namespace pelqor
