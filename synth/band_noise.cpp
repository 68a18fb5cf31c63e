/*
 * Works out how strong radio noise is on a frequency and puts noise of a given strength into a
 * sound buffer. BandNoiseOf takes man-made, galactic and atmospheric noise in dB, sums them as
 * powers and adds the receiver's own share to get a density in dBm per Hz. CalibrationOf ties such
 * a density to a noise level in samples, and the conversions between dBm and samples after it need
 * the calibration it returns. The atmospheric figures come from a CSV text parsed once, on first
 * use, and shared by later calls.
 */
#include "synth/band_noise.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "core/rounding.h"
#include "core/splitmix64.h"

namespace pelqor {

// Declared outside the unnamed namespace: inside it the name would get internal linkage and no
// longer refer to the table's definition.
extern const char* const kAtmosphericNoiseCsv;

namespace {

// The level of a source that is absent: Power turns it into exactly 0, so it drops out of the sum
// in BandNoiseOf.
constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// P.372's man-made noise lines, Fa = c - d log10(f / 1 MHz), with their deciles' deviations, dB.
struct ManMadeLine {
  double c, d, upper, lower;
};
// Indexed by NoiseEnvironment's value, so the rows must keep the order of that enum.
constexpr ManMadeLine kManMade[] = {
    {76.8, 27.7, 11.0, 6.7},  // city
    {72.5, 27.7, 10.6, 5.3},  // residential
    {67.2, 27.7, 9.2, 4.6},   // rural
    {53.6, 28.6, 0.0, 0.0},   // quiet rural: P.372 gives it no deciles
};
constexpr ManMadeLine kGalactic = {52.0, 23.0, 2.0, 2.0};

// Both deviations are positive distances from the median; the lower one is subtracted here.
double WithDecile(double median, double upper, double lower, NoiseDecile decile) {
  switch (decile) {
    case NoiseDecile::Upper:
      return median + upper;
    case NoiseDecile::Lower:
      return median - lower;
    case NoiseDecile::Median:
      break;
  }
  return median;
}

double Power(double db) { return std::pow(10.0, db / 10.0); }

// The table's months and hours.
constexpr int kTableMonths[] = {1, 4, 7, 10};
constexpr int kTableHours[] = {0, 4, 8, 12, 16, 20};

// Strict on purpose of the lookups: a malformed row throws instead of being skipped. Fields are
// split at every comma, with no quoting, and the second and third are not read.
std::vector<AtmosphericRow> ReadTable() {
  std::vector<AtmosphericRow> rows;
  const std::string_view text = kAtmosphericNoiseCsv;
  size_t start = text.find('\n') + 1;  // past the header
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last row may end without a line feed; start then lands past the text and ends the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // A carriage return left on the line would stick to the last field, which DecimalOfText would
    // then refuse.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string_view> fields;
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    if (fields.size() != 9) throw std::logic_error("the atmospheric noise table has a row without nine fields");
    const std::optional<NoisePlace> place = ChoiceNamed<NoisePlace>(fields[0]);
    const auto number = [&](size_t i) {
      const std::optional<double> value = DecimalOfText(fields[i]);
      if (!value) throw std::logic_error("the atmospheric noise table has a field that is not a number");
      return *value;
    };
    if (!place) throw std::logic_error("the atmospheric noise table names a place Pelqor does not know");
    rows.push_back(
        {*place, static_cast<int>(number(3)), static_cast<int>(number(4)), number(5), number(6), number(7), number(8)});
  }
  return rows;
}

// Maps a month to the table month of its quarter: December to February give 1, March to May give
// 4. December is tested first, as it would otherwise fall through to 10.
int TableMonth(int month) {
  if (month == 12 || month <= 2) return 1;
  if (month <= 5) return 4;
  if (month <= 8) return 7;
  return 10;
}

// The table's Fa (with the decile) of one place, month and hour, linear in log f between its
// frequencies and held at its ends.
double AtHour(NoisePlace place, int month, int hour, double mhz, NoiseDecile decile) {
  // The nearest rows at or below and at or above the frequency; an exact match sets both to the
  // same row.
  const AtmosphericRow* below = nullptr;
  const AtmosphericRow* above = nullptr;
  for (const AtmosphericRow& row : AtmosphericRows()) {
    if (row.place != place || row.month != month || row.hour != hour) continue;
    if (row.mhz <= mhz && (below == nullptr || row.mhz > below->mhz)) below = &row;
    if (row.mhz >= mhz && (above == nullptr || row.mhz < above->mhz)) above = &row;
  }
  // Outside the table's frequencies one side stays null and takes the other's row, which holds the
  // end value.
  if (below == nullptr) below = above;
  if (above == nullptr) above = below;
  if (below == nullptr) throw std::logic_error("the atmospheric noise table lacks a place, month or hour");
  const auto fa = [&](const AtmosphericRow& row) { return WithDecile(row.faDb, row.upperDb, row.lowerDb, decile); };
  // Equal rows must return here: the fraction below would be 0 / 0.
  if (below == above) return fa(*below);
  // With rows at 5 and 20 MHz, for example, 10 MHz gives log 2 / log 4 = 0.5, halfway between
  // their levels in dB.
  const double t = std::log(mhz / below->mhz) / std::log(above->mhz / below->mhz);
  return fa(*below) + t * (fa(*above) - fa(*below));
}

}  // namespace

const std::array<AmateurBand, 10>& AmateurBands() {
  // Each band by the frequency of its row in the atmospheric table, in its CW segment.
  static constexpr std::array<AmateurBand, 10> bands = {{{"160m", 1.83},
                                                         {"80m", 3.53},
                                                         {"60m", 5.35},
                                                         {"40m", 7.03},
                                                         {"30m", 10.12},
                                                         {"20m", 14.05},
                                                         {"17m", 18.08},
                                                         {"15m", 21.05},
                                                         {"12m", 24.90},
                                                         {"10m", 28.05}}};
  return bands;
}

// The whole text must be one plain decimal: "7.03" and "-3" pass, while "1e3" and "7 MHz" leave
// characters over and fail. The finite check is needed because from_chars also accepts "inf" and
// "nan".
std::optional<double> DecimalOfText(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> BandFrequencyMhz(std::string_view text) {
  for (const AmateurBand& band : AmateurBands())
    if (text == band.name) return band.mhz;
  const std::optional<double> mhz = DecimalOfText(text);
  if (!mhz || !(*mhz >= kBandLowestMhz && *mhz <= kBandHighestMhz)) return std::nullopt;
  return mhz;
}

// The frequency must be above 0. Residential at 10 MHz gives 72.5 - 27.7 = 44.8 dB, or 55.4 at the
// upper decile. None has to return before the table is indexed.
double ManMadeFaDb(NoiseEnvironment environment, double mhz, NoiseDecile decile) {
  if (environment == NoiseEnvironment::None) return kMinusInfinity;
  const ManMadeLine& line = kManMade[static_cast<size_t>(environment)];
  return WithDecile(line.c - line.d * std::log10(mhz), line.upper, line.lower, decile);
}

// At or below the critical frequency the ionosphere keeps galactic noise out, so the source counts
// as absent.
double GalacticFaDb(double mhz, double criticalMhz, NoiseDecile decile) {
  if (!(mhz > criticalMhz)) return kMinusInfinity;
  return WithDecile(kGalactic.c - kGalactic.d * std::log10(mhz), kGalactic.upper, kGalactic.lower, decile);
}

// If ReadTable throws, the static stays unset and the next call parses again.
const std::vector<AtmosphericRow>& AtmosphericRows() {
  static const std::vector<AtmosphericRow> rows = ReadTable();
  return rows;
}

// Linear in time between two table hours, while months step from one quarter to the next. At 22 h
// the block is 5, from 20 h to 0 h, and t = 0.5; at 24 h the block is held at 5 and t = 1, which
// gives the 0 h value.
double AtmosphericFaDb(NoisePlace place, int month, double localHour, double mhz, NoiseDecile decile) {
  const int tableMonth = TableMonth(std::clamp(month, 1, 12));
  const double hour = std::clamp(localHour, 0.0, 24.0);
  // The table's hours wrap: from 20 h the next is 0 h of the next day, at 24 h.
  const int block = std::min(static_cast<int>(hour / 4.0), 5);
  const int from = kTableHours[block];
  const int to = block == 5 ? 0 : kTableHours[block + 1];
  const double t = (hour - from) / 4.0;
  const double first = AtHour(place, tableMonth, from, mhz, decile);
  if (t == 0.0) return first;
  return first + t * (AtHour(place, tableMonth, to, mhz, decile) - first);
}

BandNoise BandNoiseOf(const NoiseConditions& c) {
  BandNoise n;
  n.faManMadeDb = ManMadeFaDb(c.environment, c.mhz, c.decile);
  n.faGalacticDb = GalacticFaDb(c.mhz, c.criticalMhz, c.decile);
  n.galactic = std::isfinite(n.faGalacticDb);
  n.faAtmosphericDb = AtmosphericFaDb(c.place, c.month, c.localHour, c.mhz, c.decile);
  // Decibels cannot be added directly: two sources of 40 dB make 20,000, about 43 dB.
  const double fa = Power(n.faManMadeDb) + Power(n.faGalacticDb) + Power(n.faAtmosphericDb);
  n.faTotalDb = 10.0 * std::log10(fa);
  // The receiver adds its noise factor less 1, since a perfect one has factor 1. A noise figure of
  // 0 dB therefore leaves the total unchanged.
  n.systemDb = 10.0 * std::log10(fa + Power(c.noiseFigureDb) - 1.0);
  n.n0DbmHz = kKT0DbmHz + n.systemDb;
  return n;
}

// Takes "S7", "s5.5" or "S9+10", the last being 10 dB over S9. Only a plain 9 may stand before the
// plus, and a trailing "dB" is refused.
std::optional<double> DbmOfSText(std::string_view text) {
  if (text.size() < 2 || (text.front() != 'S' && text.front() != 's')) return std::nullopt;
  text.remove_prefix(1);
  if (const size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (text.substr(0, plus) != "9") return std::nullopt;
    const std::optional<double> over = DecimalOfText(text.substr(plus + 1));
    if (!over || *over < 0) return std::nullopt;
    return kS9Dbm + *over;
  }
  const std::optional<double> s = DecimalOfText(text);
  // The sign is checked as text because "-0" parses to a negative zero, which passes the range
  // test.
  if (!s || !(*s >= 0.0 && *s <= 9.0) || text.front() == '-') return std::nullopt;
  return DbmOfSUnits(*s);
}

// Sets the scale on which noise of noiseDbfs stands for n0DbmHz; 0 dBFS here is an RMS of 32768.
// At -40 dBFS the RMS is 327.68 and the density about 4.87 per Hz, so -130 dBm per Hz gives about
// 4.87e13 squared samples per milliwatt.
InputCalibration CalibrationOf(double n0DbmHz, double noiseDbfs) {
  InputCalibration c;
  c.n0DbmHz = n0DbmHz;
  c.noiseRms = 32768.0 * std::pow(10.0, noiseDbfs / 20.0);
  // The noise's variance over the whole band is its density times 22,050 Hz.
  const double densityPerHz = c.noiseRms * c.noiseRms / (kSampleRate / 2.0);
  c.samplesSquaredPerMw = densityPerHz / Power(n0DbmHz);
  return c;
}

double MeanSquareOfDbm(const InputCalibration& c, double dbm) { return c.samplesSquaredPerMw * Power(dbm); }

// The inverse of MeanSquareOfDbm; silence, a mean square of 0, gives minus infinity.
double DbmOfMeanSquare(const InputCalibration& c, double meanSquare) {
  return 10.0 * std::log10(meanSquare / c.samplesSquaredPerMw);
}

// A sine's mean square is half its amplitude squared, hence the factor 2: a mean square of 5000
// gives amplitude 100.
int32_t ToneAmplitudeOfDbm(const InputCalibration& c, double dbm) {
  const double amplitude = std::sqrt(2.0 * MeanSquareOfDbm(c, dbm));
  // Tested before rounding, as the result must fit 32 bits; the negated form catches NaN too.
  if (!(amplitude < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::lround(amplitude));
}

namespace {

// SplitMix64: a small generator of its own, the same on every platform.
struct BandGenerator {
  uint64_t state;
  uint64_t Next() { return SplitMixNext(state); }
  // Uniform in (0, 1]: 53 bits.
  double Uniform() { return (static_cast<double>(Next() >> 11) + 1.0) * 0x1.0p-53; }
};

}  // namespace

// Both ends of the range are included, and `added`, when given, must already reach index `last`.
// The noise follows from the seed and the distance from `first`, so splitting a range and reusing
// the seed repeats the same noise. Returns true when a sample ends at either 16-bit limit.
bool AddBandNoise(SoundBuffer& buffer, int32_t first, int32_t last, double rms, uint64_t seed,
                  std::vector<int32_t>* added) {
  BandGenerator generator{seed};
  bool overload = false;
  // Box and Muller: two normal draws from two uniform ones.
  double spare = 0;
  bool haveSpare = false;
  for (int32_t p = first; p <= last; ++p) {
    double z;
    if (haveSpare) {
      z = spare;
      haveSpare = false;
    } else {
      // Uniform leaves out 0, so the logarithm stays finite and the radius is at most about 8.57.
      // Radius and angle are drawn in separate statements to fix which draw serves which.
      const double radius = std::sqrt(-2.0 * std::log(generator.Uniform()));
      const double angle = 6.283185307179586 * generator.Uniform();
      z = radius * std::cos(angle);
      spare = radius * std::sin(angle);
      haveSpare = true;
    }
    // Clamped before rounding so that a huge rms still fits an int32_t.
    const auto value = static_cast<int32_t>(std::lround(std::clamp(z * rms, -1.0e9, 1.0e9)));
    if (added != nullptr) (*added)[static_cast<size_t>(p)] = value;
    buffer[p] = AddWrapped(buffer[p], value);
    if (buffer[p] == 32767 || buffer[p] == -32768) overload = true;
  }
  return overload;
}

}  // namespace pelqor
