// A test set up in a ham's terms: the band and its noise, the receiver's noise figure, the stations'
// levels at the receiver's input, and what a run makes of them. Off by default: a test whose band
// is "off" runs in the panel's own units, every image as before.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "synth/band_noise.h"
#include "synth/figures.h"

namespace pelqor {

// The settings as a set-up file, a report and the companion window hold them: numbers as texts
// with a full stop ("14.05", "-91.5"), so that a file reads the same in every locale.
struct BandSettings {
  std::string band = "off";  // "off", a band ("20m") or a frequency in MHz ("14.05")
  NoiseEnvironment environment = NoiseEnvironment::Residential;
  std::string noiseFigureDb = "10";  // the receiver's noise figure, dB
  NoisePlace place = NoisePlace::WesternEurope;
  int month = 1;                 // 1 to 12
  std::string localTime = "12";  // local mean time, hours 0 to 24
  NoiseDecile decile = NoiseDecile::Median;
  std::string criticalMhz = "7";  // foF2, MHz: galactic noise counts above it
  // The stations at the receiver's input, dBm; empty: the panel's power and antenna gain less the
  // path loss (10 log10(1000 P) + G - L dBm).
  std::string signalDbm, qrmDbm;
  std::string pathLossDb = "123";  // 100 W and 0 dB arrive at S9
  std::string noiseDbfs = "-30";   // where the receiver's gain puts the band noise: its RMS in dBFS
  uint64_t seed = 0;               // the band noise's own generator
  bool operator==(const BandSettings&) const = default;
};

constexpr int kMonthFirst = 1, kMonthLast = 12;
constexpr double kNoiseFigureHighestDb = 40;
constexpr double kNoiseDbfsLowest = -90, kNoiseDbfsHighest = -6;
constexpr double kPathLossHighestDb = 250;
constexpr double kLevelLowestDbm = -200, kLevelHighestDbm = 30;

// Whether the test runs in these terms.
inline bool BandOn(const BandSettings& settings) { return settings.band != "off"; }

// Situations a ham knows, as a starting point: each sets the band, the environment, the place,
// the season, the hour and the noise figure, and leaves the levels and the rest as they are.
struct BandPreset {
  std::string_view name;   // as options and the companion window name it: "20m-day-rural"
  std::string_view label;  // "20 m by day, rural"
  std::string_view band;
  NoiseEnvironment environment;
  NoisePlace place;
  int month;
  std::string_view localTime;
  std::string_view noiseFigureDb;
};
std::span<const BandPreset> BandPresets();
const BandPreset* FindBandPreset(std::string_view name);
void ApplyBandPreset(const BandPreset& preset, BandSettings& settings);

// What a run of the settings uses, worked out once before it.
struct BandPlan {
  NoiseConditions conditions;
  BandNoise noise;
  InputCalibration calibration;
  std::optional<double> signalDbm, qrmDbm;  // none: from the power
  double pathLossDb = 0;
};

// The plan of settings whose band is on. Raises BandError naming the setting's key and what it
// takes, for the first text that cannot be read or is out of its range.
struct BandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
BandPlan PlanOf(const BandSettings& settings);
// The first of the settings' problems as PlanOf says it, or none; with the band off, its other
// settings are checked all the same.
std::optional<std::string> BandProblem(const BandSettings& settings);

// A station's level at the input: its own, or 10 log10(1000 P) + G - L dBm from the panel's power
// (W) and antenna gain (dB).
double LevelAtInputDbm(const std::optional<double>& given, long double powerWatts, float gainDb, double pathLossDb);

// The figures a band run adds, in dBm and S-units: the model's (the noise factors, N0, the band
// noise in 500 Hz and 2.4 kHz) and the stations' levels as the run keyed them, and the S-meter
// read from the run's measured figures.
struct BandFigures {
  double frequencyMhz = 0;
  BandNoise noise;
  double noise500Dbm = 0, noise2400Dbm = 0;
  double signalDbm = 0;  // the level the wanted station was keyed at (its amplitude back to dBm)
  std::optional<double> qrmDbm;
  double noiseRms = 0;       // the band noise's RMS in sample units, before the receiver filter
  double calibrationDb = 0;  // 10 log10 of sample units squared per mW at the input
  // Measured: the S-meter in the receiver's bandwidth (MeterDbm), and the band noise's density
  // as measured, dBm/Hz. NaN when not measured.
  double meterDbm = std::numeric_limits<double>::quiet_NaN();
  double measuredN0DbmHz = std::numeric_limits<double>::quiet_NaN();
  // The largest static crash's lift over the band noise's RMS, dB (-infinity without crashes).
  double crashOverNoiseDb = -std::numeric_limits<double>::infinity();
};
BandFigures BandFiguresOf(const BandPlan& plan, int32_t amplitude, std::optional<int32_t> qrmAmplitude,
                          const std::optional<RunFigures>& measured);

// The S-meter's reading in dBm from measured figures, calibrated on a carrier at the pitch as a
// receiver's meter is: (signal power x g + noise density x noise bandwidth) / g over the
// calibration, g the filter's power gain at the pitch over its pass band's (pitch_gain_db); with
// no key-down sample, the noise density x the noise bandwidth alone (the density then the
// background's variance over 22,050 Hz, for want of a pitch to measure it about).
double MeterDbm(const RunFigures& figures, const InputCalibration& calibration);

}  // namespace pelqor
