/*
 * Turns a finished run, or a rendered scene, into an indented JSON text ending in a newline. Both
 * public functions take the same path: check the settings' texts, build the document in memory,
 * append the loudness section if there is one, and dump it. The text check comes first, so a run
 * that fails it yields an exception and no partial report. Figures that are undefined or not
 * finite keep their key and become null, whereas whole sections that do not apply are left out.
 * The JSON library's default object sorts its keys, so the order of insertion here does not show
 * in the output.
 */
#include "cli/report_json.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/constants.h"
#include "setup/setup_file.h"

namespace pelqor {

namespace {

using nlohmann::json;

// JSON has no infinity or NaN, so these become null; the decibel value of a zero level, minus
// infinity, is the typical case.
json Number(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

// ISO 8601 in UTC, from the calendar of <chrono> alone, the same on every platform.
std::string UtcTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounds down rather than towards zero, so that even for a time before 1970 the remainder after
  // taking off the day is not negative and the clock fields stay in range.
  const auto second = floor<seconds>(time);
  const auto day = floor<days>(second);
  const year_month_day date{day};
  const hh_mm_ss clock{second - day};
  // A four-digit year gives 20 characters and the terminating null, well within the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace

namespace {
void AddLoudness(json& report, const std::optional<LoudnessReport>& loudness) {
  if (loudness) {
    const auto lufs = [](const std::optional<double>& value) { return value ? json(*value) : json(nullptr); };
    report["loudness"] = {
        {"target_lufs", loudness->targetLufs},
        {"measured_lufs", lufs(loudness->measuredLufs)},
        {"gain", loudness->gain},
        {"gain_db", 20.0 * std::log10(loudness->gain)},
        {"limited_by_peak", loudness->limitedByPeak},
        {"reached_lufs", lufs(loudness->reachedLufs)},
    };
  }
}
}  // namespace

std::string ReportJson(const CompletedRun& run, const std::optional<LoudnessReport>& loudness,
                       std::string_view decimalSeparator) {
  const RunSettings& s = run.settings;
  // A report opens as a set-up: never one with more text than a set-up holds.
  try {
    CheckTextBytes(s);
  } catch (const SetUpError& e) {
    // Rethrown as the same type, so a caller's handler for SetUpError still catches it, with the
    // context put before the original message.
    throw SetUpError(std::string("cannot write the report: ") + e.what() + ".");
  }
  json report = {
      {"test", s.testA ? "A" : "B"},
      {"time", UtcTime(s.time)},
      {"settings", SettingsJson(s, decimalSeparator)},
      {"amplitude", s.amplitude},
      {"qrm_amplitude", s.qrmAmplitude},
      {"noise_seed", s.noiseSeed},
      {"declared_seconds", DeclaredSeconds(s)},
  };
  // A run that was not measured has no "figures" key at all, so a reader must test for it.
  if (run.figures) {
    const RunFigures& f = *run.figures;
    // Figures of a part that was off (interferer, AGC, notch) are written as null, not as the
    // number the field happens to hold. The speed follows from the dot's length in samples: at
    // 44,100 samples per second a dot of 2,646 gives 1.2 * 44,100 / 2,646 = 20 words per minute,
    // and a length of 0 gives null instead of a division by zero.
    report["figures"] = {
        {"seconds", f.seconds},
        {"keydown_samples", f.keyDownSamples},
        {"signal_power", Number(f.signalPower)},
        {"noise_mean", Number(f.noiseMean)},
        {"noise_power", Number(f.noisePower)},
        {"noise_density", Number(f.noiseDensity)},
        {"snr_500hz_db", Number(f.snr500Db)},
        {"snr_2500hz_db", Number(f.snr2500Db)},
        {"snr_500hz_10pct_db", Number(f.snr500Low10Db)},
        {"snr_500hz_90pct_db", Number(f.snr500High90Db)},
        {"snr_filter_db", Number(f.snrFilterDb)},
        {"noise_bandwidth_hz", Number(f.noiseBandwidthHz)},
        {"pitch_gain_db", Number(f.pitchGainDb)},
        {"qrm_level_db", f.qrm ? Number(f.qrmLevelDb) : json(nullptr)},
        {"qrm_offset_hz", f.qrm ? json(f.qrmOffsetHz) : json(nullptr)},
        {"crashes", f.crashes},
        {"crashes_per_second", f.crashesPerSecond},
        {"crash_peak", f.crashPeak},
        {"crash_peak_dbfs", Number(f.crashPeakDbfs)},
        {"peak", f.imagePeak},
        {"peak_dbfs", Number(f.imagePeakDbfs)},
        {"wrapped_samples", f.wrappedSamples},
        {"cn0_dbhz", Number(f.cn0DbHz)},
        {"speed_wpm", f.dotLength > 0 ? json(1.2 * kSampleRate / f.dotLength) : json(nullptr)},
        {"agc_gain_range_db", f.agc ? Number(f.agcGainRangeDb) : json(nullptr)},
        {"agc_lowest_gain_db", f.agc ? Number(f.agcLowestGainDb) : json(nullptr)},
        {"agc_loudest_crash_s", f.agc ? Number(f.agcLoudestCrashSeconds) : json(nullptr)},
        {"agc_recovery_s", f.agc ? Number(f.agcRecoverySeconds) : json(nullptr)},
        {"notch_hz", f.notchHz > 0 ? Number(f.notchHz) : json(nullptr)},
    };
    // Only with the blanker on, so that every other report stays as it was.
    if (f.blanker) {
      report["figures"]["blanked_share"] = f.blankedShare;
      report["figures"]["blanker_closings"] = f.blankerClosings;
      report["figures"]["crashes_blanked"] = f.crashesBlanked;
    }
  }
  // The test in a ham's terms: the band's figures beside the others.
  if (BandOn(s.band) && run.figures) {
    // The interferer's amplitude is passed only when it is switched on, so its setting alone does
    // not count as a signal.
    const BandFigures b = BandFiguresOf(PlanOf(s.band), s.amplitude,
                                        s.qrm ? std::optional<int32_t>(s.qrmAmplitude) : std::nullopt, run.figures);
    const auto sUnits = [](double dbm) { return Number(SUnitsOfDbm(dbm)); };
    // The band's figures go into the object filled above, so a new key here must not repeat one
    // already used, or it would overwrite that value.
    json& f = report["figures"];
    f["frequency_mhz"] = b.frequencyMhz;
    f["fa_man_made_db"] = Number(b.noise.faManMadeDb);
    f["fa_galactic_db"] = Number(b.noise.faGalacticDb);
    f["fa_atmospheric_db"] = Number(b.noise.faAtmosphericDb);
    f["fa_total_db"] = Number(b.noise.faTotalDb);
    f["system_noise_db"] = Number(b.noise.systemDb);
    f["n0_dbm_hz"] = Number(b.noise.n0DbmHz);
    f["band_noise_500hz_dbm"] = Number(b.noise500Dbm);
    f["band_noise_500hz_s_units"] = sUnits(b.noise500Dbm);
    f["band_noise_2400hz_dbm"] = Number(b.noise2400Dbm);
    f["band_noise_2400hz_s_units"] = sUnits(b.noise2400Dbm);
    f["signal_dbm"] = Number(b.signalDbm);
    f["signal_s_units"] = sUnits(b.signalDbm);
    f["qrm_dbm"] = b.qrmDbm ? Number(*b.qrmDbm) : json(nullptr);
    f["qrm_s_units"] = b.qrmDbm ? sUnits(*b.qrmDbm) : json(nullptr);
    f["band_noise_rms"] = b.noiseRms;
    f["calibration_db"] = Number(b.calibrationDb);
    f["measured_n0_dbm_hz"] = Number(b.measuredN0DbmHz);
    f["s_meter_dbm"] = Number(b.meterDbm);
    f["s_meter_s_units"] = sUnits(b.meterDbm);
    f["s_meter"] = ShowSUnits(b.meterDbm);
    f["crash_over_band_noise_db"] = Number(b.crashOverNoiseDb);
  }
  // Outside both conditions above: the loudness is reported even for a run without figures.
  AddLoudness(report, loudness);
  // A text that is not UTF-8 is keyed all the same; the report replaces what it cannot write.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string SceneReportJson(const RunSettings& settings, const Scene& scene, const SceneImage& image,
                            const std::optional<LoudnessReport>& loudness, std::string_view decimalSeparator) {
  try {
    CheckTextBytes(settings);
  } catch (const SetUpError& e) {
    throw SetUpError(std::string("cannot write the report: ") + e.what() + ".");
  }
  // Widened before the absolute value is taken, because -32768 has the magnitude 32768, which 16
  // bits cannot hold. That peak reads as 0 dBFS and 16384 as about -6.02; a silent or empty image
  // leaves 0, whose logarithm is minus infinity and so becomes null.
  int32_t peak = 0;
  for (const int16_t sample : image.samples) peak = std::max(peak, std::abs(static_cast<int32_t>(sample)));
  json report = {
      {"test", settings.testA ? "A" : "B"},
      {"time", UtcTime(settings.time)},
      {"settings", SettingsJson(settings, decimalSeparator)},
      {"scene", SceneJson(scene)},
      {"noise_seed", settings.noiseSeed},
      {"declared_seconds", static_cast<double>(image.samples.size()) / kSampleRate},
      {"figures",
       {{"seconds", static_cast<double>(image.samples.size()) / kSampleRate},
        {"noise_density", Number(image.noiseDensity)},
        {"clipped_samples", image.clippedSamples},
        {"peak", peak},
        {"peak_dbfs", Number(20.0 * std::log10(peak / 32768.0))}}},
  };
  // Made an array explicitly, so that a scene without stations gives an empty list and not null.
  json stations = json::array();
  for (const StationFigures& f : image.stations) {
    // The end decides for both times, since a start of 0 is a valid time and cannot mark a missing
    // one. The dot is in seconds here, so no sample rate enters: 0.06 s gives 1.2 / 0.06 = 20
    // words per minute.
    stations.push_back({
        {"pitch_hz", f.pitchHz},
        {"start_s", f.endS > 0 ? json(f.startS) : json(nullptr)},
        {"end_s", f.endS > 0 ? json(f.endS) : json(nullptr)},
        {"snr_500hz_db", Number(f.snr500Db)},
        {"keydown_power", Number(f.keyDownPower)},
        {"keydown_samples", f.keyDownSamples},
        {"amplitude", f.amplitude},
        {"speed_wpm", f.dotSeconds > 0 ? json(1.2 / f.dotSeconds) : json(nullptr)},
        {"fading", f.fading},
        {"seed", f.seed},
        {"text", f.text},
    });
  }
  report["stations"] = stations;
  AddLoudness(report, loudness);
  // The replacing handler matters for the stations' texts too: the library's strict default throws
  // on bytes that are not UTF-8.
  return report.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace pelqor
