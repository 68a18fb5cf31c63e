// The companion window's rows: what each test's last run was and the figures measured from it,
// as text, with the rows whose settings differ between A and B marked. Standard C++ only: every
// front end (the Qt window, a Windows window) binds its widgets to these and decides nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "synth/figures.h"
#include "synth/run_record.h"

namespace pelqor {

// One setting or figure as a user reads it.
struct SettingRow {
  std::string name;
  std::string value;
};

// The settings of a run, one row each, in the window's order.
std::vector<SettingRow> SettingRows(const RunSettings& settings);

// An S-unit, as S-meters are scaled: kDbPerSUnit (synth/band_noise.h).

// The figures of a run, one row each, in the window's order. `other`, the other test's figures,
// gives the wanted station's level against it in S-units ("-" without).
std::vector<SettingRow> FigureRows(const RunFigures& figures, const RunFigures* other = nullptr);

// Texts as wide as any figure's value usually gets (two-digit dB, five-digit samples), for a
// front end to size its figure columns so that such values show whole.
std::vector<std::string> WideFigureTexts();

// The same for the settings' columns: every setting but the text to transmit, which a front end
// may elide, and the time of a run.
std::vector<std::string> WideSettingTexts();

// A row of the window: its name, the text for test A (index 0) and B (1), and whether the two
// runs differ in it.
struct CompareRow {
  std::string name;
  std::string value[2];
  bool differs = false;
};

// The settings of both tests' last runs and the time each completed (the last row); a test not
// run yet reads "not run yet". A row differs only when both tests have run; the time never does.
std::vector<CompareRow> CompareSettings(const std::optional<CompletedRun>& a, const std::optional<CompletedRun>& b);

// The figures of both tests' last runs; "-" for a test not run yet, "run again to measure" for a
// run without figures (one made before they were wanted and not measured since: the window
// measures those as it opens, Engine::MeasureLastRun).
std::vector<CompareRow> CompareFigures(const std::optional<CompletedRun>& a, const std::optional<CompletedRun>& b);

// The local time a run completed, "2026-12-15 14:06:00".
std::string TimeText(std::chrono::system_clock::time_point time);

}  // namespace pelqor
