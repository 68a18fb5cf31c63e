// The band as a ham states it: the noise that reaches the antenna on a band (Recommendation ITU-R
// P.372's man-made, galactic and atmospheric noise, as noise factors Fa in dB above kT0b), the
// receiver's own noise figure, levels at the receiver's input in dBm and S-units, and how such a
// level becomes a sample value in a run (the calibration). Pure functions, no state but the
// atmospheric noise table, which is built into the program.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/choice_names.h"
#include "core/s_units.h"
#include "synth/extra.h"

namespace pelqor {

// kT0 at T0 = 290 K, dBm per Hz: an external noise factor of 0 dB.
constexpr double kKT0DbmHz = -174.0;
// The frequencies a band may be given as, MHz: the HF range the noise model covers.
constexpr double kBandLowestMhz = 1.8, kBandHighestMhz = 30.0;

// Where the receiving station is, for its man-made noise.
enum class NoiseEnvironment { City, Residential, Rural, QuietRural, None };
template <>
struct ChoiceNames<NoiseEnvironment> {
  static constexpr std::array<std::string_view, 5> names = {"city", "residential", "rural", "quiet-rural", "none"};
};

// The places of the atmospheric noise table, in its order.
enum class NoisePlace { WesternEurope, EasternNorthAmerica, Japan, SouthEastAustralia, SouthernAfrica, SouthAmerica };
template <>
struct ChoiceNames<NoisePlace> {
  static constexpr std::array<std::string_view, 6> names = {
      "western-europe", "eastern-north-america", "japan", "south-east-australia", "southern-africa", "south-america"};
};

// Which point of the noise's distribution over the hours of a time block: the median, or the level
// exceeded 10 % of the time (upper) or 90 % (lower).
enum class NoiseDecile { Lower, Median, Upper };
template <>
struct ChoiceNames<NoiseDecile> {
  static constexpr std::array<std::string_view, 3> names = {"lower", "median", "upper"};
};

// An amateur band by its name and the frequency that stands for it (in its CW segment), MHz.
struct AmateurBand {
  std::string_view name;
  double mhz;
};
const std::array<AmateurBand, 10>& AmateurBands();
// A band's frequency from a name ("20m") or a frequency in MHz ("14.05", a full stop before any
// decimals) from 1.8 to 30; none for anything else.
std::optional<double> BandFrequencyMhz(std::string_view text);

// --- The sources' noise factors, dB above kT0b. A source that is not counted is -infinity. ---

// Man-made noise: c - d log10(f / 1 MHz), plus the upper decile's or less the lower decile's
// deviation (quiet rural has none: its median stands for every decile). None: no man-made noise.
double ManMadeFaDb(NoiseEnvironment environment, double mhz, NoiseDecile decile);
// Galactic noise: 52 - 23 log10(f / 1 MHz), +-2 dB at the deciles; counted only above the
// ionosphere's critical frequency, which screens it off below.
double GalacticFaDb(double mhz, double criticalMhz, NoiseDecile decile);
// Atmospheric noise from the table: the place's row for the season's month (12, 1, 2 read month 1;
// 3 to 5 month 4; 6 to 8 month 7; 9 to 11 month 10), linear in the hour between the table's local
// times (0, 4, ..., 20 h, and 20 h to 24 h back to 0 h), and linear in log f between the table's
// frequencies (below 1.83 or above 28.05 MHz, the nearest one's). Month 1 to 12, hour 0 to 24.
double AtmosphericFaDb(NoisePlace place, int month, double localHour, double mhz, NoiseDecile decile);

// What sets the noise: the band, the place and time, and the receiver.
struct NoiseConditions {
  double mhz = 14.05;
  NoiseEnvironment environment = NoiseEnvironment::Residential;
  NoisePlace place = NoisePlace::WesternEurope;
  int month = 1;          // 1 to 12
  double localHour = 12;  // local mean time, 0 to 24 h
  NoiseDecile decile = NoiseDecile::Median;
  double noiseFigureDb = 10;  // the receiver's, at its input
  double criticalMhz = 7;     // foF2: galactic noise counts above it
};

// The noise of the conditions: each source's Fa, their sum (fa = sum of 10^(Fa/10)), the system's
// noise factor with the receiver's (f = fa + nf - 1, a lossless antenna) and the noise density.
struct BandNoise {
  double faManMadeDb = 0, faGalacticDb = 0, faAtmosphericDb = 0;
  double faTotalDb = 0;   // the external noise: the three sources
  double systemDb = 0;    // 10 log10(fa + nf - 1)
  double n0DbmHz = 0;     // -174 + systemDb
  bool galactic = false;  // galactic noise was counted
};
BandNoise BandNoiseOf(const NoiseConditions& conditions);

// A level in S-units as a user writes it: "S3", "S2.4", "S9+10", "S9+10.5" (a full stop before any
// decimals, S0 to S9); none for anything else ("S10", "S9+", "9"). The S-units: core/s_units.h.
std::optional<double> DbmOfSText(std::string_view text);
// A plain decimal number with a full stop ("-73", "12.5"); none for anything else.
std::optional<double> DecimalOfText(std::string_view text);

// --- The calibration: a level at the receiver's input becomes samples of the run. ---

// The receiver's gain is set so that the band noise alone (the density N0, white from 0 to 22,050
// Hz) has the RMS `noiseRms` in the image before the receiver filter. A power of P mW at the
// input is then a mean square of P * samplesSquaredPerMw, the same for the stations and the noise,
// so that the image's SNR in 500 Hz is S - (N0 + 27 dB).
struct InputCalibration {
  double n0DbmHz = 0;
  double noiseRms = 0;             // sample units, over 0 .. 22,050 Hz
  double samplesSquaredPerMw = 0;  // sample units squared per mW at the input
};
// The calibration that puts the band noise at `noiseDbfs` (its RMS over 32,768, in dB).
InputCalibration CalibrationOf(double n0DbmHz, double noiseDbfs);
// A tone's mean square (its amplitude squared over 2) for a level at the input, and back.
double MeanSquareOfDbm(const InputCalibration& calibration, double dbm);
double DbmOfMeanSquare(const InputCalibration& calibration, double meanSquare);
// The tone amplitude in sample units of a station heard at `dbm` at the receiver's input in this
// run: Round(sqrt(2 * mean square)), at most 2^31 - 1. Beyond 32,767 it wraps as a strong
// station of the panel's units does ("Overload").
int32_t ToneAmplitudeOfDbm(const InputCalibration& calibration, double dbm);

// The band noise itself: Gaussian white noise of RMS `rms` added to positions first .. last,
// drawn from a generator of its own seeded by `seed` (never the program-wide one), each value
// rounded to the nearest whole sample unit and added wrapping at 16 bits as every stage adds.
// `added`, when given, receives the values by position (its size at least last + 1).
// Returns whether a sample landed exactly on a 16-bit limit, which shows "Overload".
bool AddBandNoise(SoundBuffer& buffer, int32_t first, int32_t last, double rms, uint64_t seed,
                  std::vector<int32_t>* added = nullptr);

// The atmospheric table's rows as read, for the tests: place, month, hour, MHz, Fa, upper and
// lower decile deviations (dB).
struct AtmosphericRow {
  NoisePlace place;
  int month;
  int hour;
  double mhz;
  double faDb, upperDb, lowerDb;
};
const std::vector<AtmosphericRow>& AtmosphericRows();

}  // namespace pelqor
