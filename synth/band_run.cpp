/*
 * Turns a band test's text settings into numbers a run can use, and a run's results back into dBm.
 * One routine reads and checks the settings and throws BandError at the first bad one; PlanOf
 * passes that error on, while BandProblem catches it and returns its text, so both judge settings
 * by the same rules. The resulting plan carries the calibration that BandFiguresOf and MeterDbm
 * later need to convert sample units back to levels at the input. Nothing here changes between
 * calls: the presets are constant.
 */
#include "synth/band_run.h"

#include <cmath>
#include <cstdio>

namespace pelqor {

namespace {

// %g drops trailing zeros, so a limit reads "24" in a message where std::to_string would give
// "24.000000".
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Both limits are allowed values: "24" passes as a local time, "24.5" throws. The key is put in
// the message so that the user can find the setting.
double Within(const std::string& key, const std::string& text, double low, double high, const char* unit) {
  const std::optional<double> value = DecimalOfText(text);
  // The range test is a negated "inside", so a NaN would be refused as well.
  if (!value || !(*value >= low && *value <= high)) {
    throw BandError("\"" + key + "\" takes a number from " + Number(low) + " to " + Number(high) + " " + unit +
                    " (with a full stop), not '" + text + "'");
  }
  return *value;
}

std::optional<double> Level(const std::string& key, const std::string& text) {
  // Empty means no level of its own, which later makes LevelAtInputDbm work from the power; "0" is
  // a real level of 0 dBm.
  if (text.empty()) return std::nullopt;
  return Within(key, text, kLevelLowestDbm, kLevelHighestDbm, "dBm");
}

}  // namespace

namespace {

// The plan; a band that is off stands for 14.05 MHz, so that its other settings are checked too.
BandPlan Plan(const BandSettings& s) {
  BandPlan plan;
  const std::optional<double> mhz = BandOn(s) ? BandFrequencyMhz(s.band) : 14.05;
  if (!mhz) {
    std::string names;
    for (const AmateurBand& band : AmateurBands())
      names += std::string(names.empty() ? "" : ", ") + std::string(band.name);
    throw BandError("\"band\" takes off, a band (" + names + ") or a frequency from 1.8 to 30 MHz, not '" + s.band +
                    "'");
  }
  // The month is already a number, so it is checked here and not through Within.
  if (s.month < kMonthFirst || s.month > kMonthLast)
    throw BandError("\"month\" takes a month from 1 to 12, not " + std::to_string(s.month));
  NoiseConditions& c = plan.conditions;
  c.mhz = *mhz;
  c.environment = s.environment;
  c.place = s.place;
  c.month = s.month;
  c.localHour = Within("local_time_h", s.localTime, 0, 24, "h");
  c.decile = s.decile;
  c.noiseFigureDb = Within("noise_figure_db", s.noiseFigureDb, 0, kNoiseFigureHighestDb, "dB");
  c.criticalMhz = Within("critical_mhz", s.criticalMhz, 0, kBandHighestMhz, "MHz");
  // The noise is worked out only once the hour, noise figure and critical frequency have passed
  // their checks; the calibration in turn needs its N0.
  plan.noise = BandNoiseOf(c);
  plan.calibration =
      CalibrationOf(plan.noise.n0DbmHz, Within("noise_dbfs", s.noiseDbfs, kNoiseDbfsLowest, kNoiseDbfsHighest, "dBFS"));
  plan.signalDbm = Level("signal_dbm", s.signalDbm);
  plan.qrmDbm = Level("qrm_dbm", s.qrmDbm);
  plan.pathLossDb = Within("path_loss_db", s.pathLossDb, 0, kPathLossHighestDb, "dB");
  return plan;
}

}  // namespace

BandPlan PlanOf(const BandSettings& s) {
  // Without this test an off band would quietly yield a plan for 14.05 MHz.
  if (!BandOn(s)) throw BandError("the band is off");
  return Plan(s);
}

std::optional<std::string> BandProblem(const BandSettings& settings) {
  try {
    Plan(settings);
  } catch (const BandError& e) {
    // The text is copied into the returned string, so it outlives the exception.
    return e.what();
  }
  return std::nullopt;
}

namespace {
// Hour and noise figure are texts, as in BandSettings, so a preset applied goes through the same
// checks as typed input.
constexpr BandPreset kPresets[] = {
    {"20m-day-rural", "20 m by day, rural", "20m", NoiseEnvironment::Rural, NoisePlace::WesternEurope, 4, "12", "10"},
    {"40m-night-city", "40 m at night, city", "40m", NoiseEnvironment::City, NoisePlace::WesternEurope, 1, "0", "10"},
    {"80m-evening-residential", "80 m in the evening, residential", "80m", NoiseEnvironment::Residential,
     NoisePlace::WesternEurope, 10, "20", "10"},
    {"160m-summer-night", "160 m on a summer night (thunderstorms)", "160m", NoiseEnvironment::Rural,
     NoisePlace::EasternNorthAmerica, 7, "0", "10"},
    {"10m-quiet-rural", "10 m, quiet rural (the receiver's own noise)", "10m", NoiseEnvironment::QuietRural,
     NoisePlace::WesternEurope, 1, "12", "12"},
};
}  // namespace

std::span<const BandPreset> BandPresets() { return kPresets; }

// The name must match exactly; the pointer is into the constant table, so the caller doesn't own
// it, and is null for an unknown name.
const BandPreset* FindBandPreset(std::string_view name) {
  for (const BandPreset& preset : kPresets)
    if (preset.name == name) return &preset;
  return nullptr;
}

void ApplyBandPreset(const BandPreset& preset, BandSettings& s) {
  s.band = preset.band;
  s.environment = preset.environment;
  s.place = preset.place;
  s.month = preset.month;
  s.localTime = preset.localTime;
  s.noiseFigureDb = preset.noiseFigureDb;
}

double LevelAtInputDbm(const std::optional<double>& given, long double powerWatts, float gainDb, double pathLossDb) {
  if (given) return *given;
  // The factor 1000 turns watts into milliwatts: 100 W is 50 dBm, and with 0 dB gain and 123 dB
  // loss arrives at -73 dBm.
  return 10.0 * std::log10(1000.0 * static_cast<double>(powerWatts)) + static_cast<double>(gainDb) - pathLossDb;
}

namespace {

// The noise's density as the figures measured it about the pitch; with nothing keyed (no pitch),
// the background's variance over the whole band, 22,050 Hz: the band noise is white.
double DensityOf(const RunFigures& f) {
  return std::isfinite(f.noiseDensity) ? f.noiseDensity : f.noisePower / (kSampleRate / 2.0);
}

}  // namespace

double MeterDbm(const RunFigures& f, const InputCalibration& calibration) {
  // Calibrated as a receiver's meter is, on a carrier at the pitch: the power the filter passes
  // over the filter's power gain there (its pass band's, with nothing keyed).
  const bool keyed = f.keyDownSamples > 0 && std::isfinite(f.signalPower) && std::isfinite(f.pitchGainDb);
  const double atPitch = keyed ? std::pow(10.0, f.pitchGainDb / 10.0) : 1.0;
  const double passed = (keyed ? f.signalPower * atPitch : 0.0) + DensityOf(f) * f.noiseBandwidthHz;
  // Dividing by the gain at the pitch makes a lone carrier read its true level wherever the pitch
  // sits in the filter. At -3 dB a signal power of 1000 passes as about 501, and 501 / 0.501 gives
  // 1000 again; the noise reading rises by those 3 dB.
  return DbmOfMeanSquare(calibration, passed / atPitch);
}

BandFigures BandFiguresOf(const BandPlan& plan, int32_t amplitude, std::optional<int32_t> qrmAmplitude,
                          const std::optional<RunFigures>& measured) {
  BandFigures b;
  b.frequencyMhz = plan.conditions.mhz;
  b.noise = plan.noise;
  // White noise power grows with bandwidth: 500 Hz adds 27.0 dB and 2400 Hz 33.8 dB, so an N0 of
  // -140 dBm/Hz gives -113.0 and -106.2 dBm.
  b.noise500Dbm = plan.noise.n0DbmHz + 10.0 * std::log10(500.0);
  b.noise2400Dbm = plan.noise.n0DbmHz + 10.0 * std::log10(2400.0);
  const auto keyedAt = [&](int32_t a) {
    // A sine of amplitude a has the mean square a * a / 2. The product is taken in double because
    // an int32_t one would overflow above 46,340.
    return DbmOfMeanSquare(plan.calibration, 0.5 * static_cast<double>(a) * static_cast<double>(a));
  };
  // Taken from the amplitude and not from the plan's wanted level, so it shows the whole-number
  // amplitude actually keyed.
  b.signalDbm = keyedAt(amplitude);
  if (qrmAmplitude) b.qrmDbm = keyedAt(*qrmAmplitude);
  b.noiseRms = plan.calibration.noiseRms;
  b.calibrationDb = 10.0 * std::log10(plan.calibration.samplesSquaredPerMw);
  if (measured) {
    b.meterDbm = MeterDbm(*measured, plan.calibration);
    b.measuredN0DbmHz = DbmOfMeanSquare(plan.calibration, DensityOf(*measured));
    // A peak of 0 has no logarithm worth showing and keeps the -infinity default. Both values are
    // amplitudes, hence the factor 20: a peak ten times the RMS is 20 dB.
    if (measured->crashPeak > 0) b.crashOverNoiseDb = 20.0 * std::log10(measured->crashPeak / b.noiseRms);
  }
  return b;
}

}  // namespace pelqor
