// The band's noise as P.372 states it, the S-units, and runs in a ham's terms measured from their
// images: the noise density against N0 through the calibration, the SNR in 500 Hz against the
// levels, and the S-meter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "copytest/results.h"
#include "copytrial/trial_render.h"
#include "engine_fixture.h"
#include "present/compare_rows.h"
#include "setup/setup_file.h"
#include "synth/band_noise.h"
#include "synth/band_run.h"
#include "synth/configured_run.h"
#include "synth/figures.h"

namespace pelqor {
namespace {

const char* const kBands[] = {"160m", "80m", "60m", "40m", "30m", "20m", "17m", "15m", "12m", "10m"};
constexpr NoiseEnvironment kEnvironments[] = {NoiseEnvironment::City, NoiseEnvironment::Residential,
                                              NoiseEnvironment::Rural, NoiseEnvironment::QuietRural,
                                              NoiseEnvironment::None};

// Man-made Fa (median) by environment and band, dB: c - d log10(f) worked out apart from the
// program, at the bands' frequencies (1.83, 3.53, 5.35, 7.03, 10.12, 14.05, 18.08, 21.05, 24.90,
// 28.05 MHz), to 0.01 dB.
constexpr double kManMadeFa[4][10] = {
    {69.53, 61.63, 56.62, 53.34, 48.96, 45.01, 41.98, 40.15, 38.13, 36.69},  // city
    {65.23, 57.33, 52.32, 49.04, 44.66, 40.71, 37.68, 35.85, 33.83, 32.39},  // residential
    {59.93, 52.03, 47.02, 43.74, 39.36, 35.41, 32.38, 30.55, 28.53, 27.09},  // rural
    {46.09, 37.93, 32.77, 29.38, 24.85, 20.78, 17.64, 15.75, 13.67, 12.19},  // quiet rural
};
constexpr double kGalacticFa[10] = {45.96, 39.40, 35.25, 32.52, 28.88, 25.60, 23.08, 21.57, 19.89, 18.70};
// N0 in dBm/Hz for western Europe in January at 12 h, median, noise figure 10 dB, foF2 7 MHz (the
// galactic noise counted from 40 m up), by environment (city .. none) and band.
constexpr double kN0[5][10] = {
    {-104.47, -112.37, -117.37, -120.61, -124.86, -128.50, -131.76, -133.75, -135.80, -137.23},
    {-108.77, -116.67, -121.67, -124.83, -128.86, -132.09, -135.64, -137.87, -139.98, -141.40},
    {-114.07, -121.97, -126.95, -129.82, -133.17, -135.41, -139.63, -142.55, -144.85, -146.25},
    {-127.88, -135.97, -140.64, -138.72, -138.23, -138.11, -143.73, -149.23, -152.75, -154.01},
    {-149.65, -152.70, -149.56, -140.01, -138.59, -138.25, -143.97, -149.82, -153.58, -154.80},
};

TEST(BandNoise, ManMadeAndGalacticFollowTheLinesOnEveryBand) {
  for (size_t b = 0; b < std::size(kBands); ++b) {
    const double mhz = *BandFrequencyMhz(kBands[b]);
    for (size_t e = 0; e < 4; ++e)
      EXPECT_NEAR(ManMadeFaDb(kEnvironments[e], mhz, NoiseDecile::Median), kManMadeFa[e][b], 0.1)
          << kBands[b] << " " << NameOf(kEnvironments[e]);
    EXPECT_EQ(ManMadeFaDb(NoiseEnvironment::None, mhz, NoiseDecile::Median), -INFINITY);
    EXPECT_NEAR(GalacticFaDb(mhz, 1.0, NoiseDecile::Median), kGalacticFa[b], 0.1) << kBands[b];
  }
  // The deciles' deviations: city's upper 11.0 and lower 6.7 dB, galactic's 2 dB, quiet rural none.
  EXPECT_NEAR(ManMadeFaDb(NoiseEnvironment::City, 14.05, NoiseDecile::Upper), 45.01 + 11.0, 0.01);
  EXPECT_NEAR(ManMadeFaDb(NoiseEnvironment::City, 14.05, NoiseDecile::Lower), 45.01 - 6.7, 0.01);
  EXPECT_NEAR(ManMadeFaDb(NoiseEnvironment::QuietRural, 14.05, NoiseDecile::Upper), 20.78, 0.01);
  EXPECT_NEAR(GalacticFaDb(14.05, 7.0, NoiseDecile::Lower), 25.60 - 2.0, 0.01);
  // The ionosphere screens galactic noise off below its critical frequency.
  EXPECT_EQ(GalacticFaDb(7.03, 8.0, NoiseDecile::Median), -INFINITY);
}

TEST(BandNoise, NoiseFactorsAddAndTheReceiverSetsTheFloorOnAQuietTenMetres) {
  for (size_t e = 0; e < std::size(kEnvironments); ++e)
    for (size_t b = 0; b < std::size(kBands); ++b) {
      const NoiseConditions c{.mhz = *BandFrequencyMhz(kBands[b]), .environment = kEnvironments[e]};
      EXPECT_NEAR(BandNoiseOf(c).n0DbmHz, kN0[e][b], 0.1) << kBands[b] << " " << NameOf(kEnvironments[e]);
    }
  // 10 m, quiet rural, noise figure 12 dB: the band's 19.6 dB above kT0 (man-made 12.2, galactic
  // 18.7, atmospheric -7.9) against the receiver's 10 log10(15.85 - 1) = 11.7 dB: N0 = -174 +
  // 10 log10(10^1.96 + 14.85) = -153.8 dBm/Hz; with a noise figure of 2 dB, -154.4 dBm/Hz.
  const NoiseConditions quiet{.mhz = 28.05, .environment = NoiseEnvironment::QuietRural, .noiseFigureDb = 12};
  const BandNoise noise = BandNoiseOf(quiet);
  EXPECT_NEAR(noise.faTotalDb, 19.58, 0.05);
  EXPECT_NEAR(noise.n0DbmHz, -153.76, 0.05);
  NoiseConditions good = quiet;
  good.noiseFigureDb = 2;
  EXPECT_NEAR(BandNoiseOf(good).n0DbmHz, -154.39, 0.05);
}

// The table as the data file holds it, read here on its own.
struct FileRow {
  std::string place;
  int month, hour;
  double mhz, fa, upper, lower;
};
std::vector<FileRow> FileRows() {
  std::ifstream in(PELQOR_SOURCE_DIR "/data/radio-noise/atmospheric_noise_p372.csv");
  std::vector<FileRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    FileRow r;
    double lat = 0, lng = 0;
    fields >> r.place >> lat >> lng >> r.month >> r.hour >> r.mhz >> r.fa >> r.upper >> r.lower;
    if (fields) rows.push_back(r);
  }
  return rows;
}

TEST(BandNoise, AtmosphericNoiseIsTheTablesRowWhereOneMatches) {
  const std::vector<FileRow> rows = FileRows();
  ASSERT_EQ(rows.size(), 6u * 4 * 6 * 10);
  for (const FileRow& r : rows) {
    const NoisePlace place = *ChoiceNamed<NoisePlace>(r.place);
    EXPECT_NEAR(AtmosphericFaDb(place, r.month, r.hour, r.mhz, NoiseDecile::Median), r.fa, 1e-9) << r.place;
    EXPECT_NEAR(AtmosphericFaDb(place, r.month, r.hour, r.mhz, NoiseDecile::Upper), r.fa + r.upper, 1e-9);
    EXPECT_NEAR(AtmosphericFaDb(place, r.month, r.hour, r.mhz, NoiseDecile::Lower), r.fa - r.lower, 1e-9);
  }
  // The data's own example: eastern North America, July, local midnight.
  const NoisePlace ena = NoisePlace::EasternNorthAmerica;
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(ena, 7, 0, 1.83, NoiseDecile::Median), 75.3);
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(ena, 7, 0, 7.03, NoiseDecile::Median), 55.1);
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(ena, 7, 0, 14.05, NoiseDecile::Median), 34.6);
}

TEST(BandNoise, BetweenTheRowsTheSeasonHoldsAndHourAndFrequencyInterpolate) {
  const auto at = [](int month, int hour, double mhz) {
    for (const FileRow& r : FileRows())
      if (r.place == "japan" && r.month == month && r.hour == hour && r.mhz == mhz) return r.fa;
    ADD_FAILURE() << "no row";
    return 0.0;
  };
  const NoisePlace japan = NoisePlace::Japan;
  // August is in July's season, December in January's.
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(japan, 8, 4, 7.03, NoiseDecile::Median), at(7, 4, 7.03));
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(japan, 12, 4, 7.03, NoiseDecile::Median), at(1, 4, 7.03));
  // Half-way between 0 and 4 h, and between 20 h and the next midnight.
  EXPECT_NEAR(AtmosphericFaDb(japan, 4, 2, 7.03, NoiseDecile::Median), (at(4, 0, 7.03) + at(4, 4, 7.03)) / 2, 1e-9);
  EXPECT_NEAR(AtmosphericFaDb(japan, 4, 22, 7.03, NoiseDecile::Median), (at(4, 20, 7.03) + at(4, 0, 7.03)) / 2, 1e-9);
  // Linear in log f: the geometric mean of 10.12 and 14.05 MHz is half-way in dB.
  EXPECT_NEAR(AtmosphericFaDb(japan, 10, 8, std::sqrt(10.12 * 14.05), NoiseDecile::Median),
              (at(10, 8, 10.12) + at(10, 8, 14.05)) / 2, 1e-9);
  // Beyond the table's ends, the end's row.
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(japan, 1, 0, 1.8, NoiseDecile::Median), at(1, 0, 1.83));
  EXPECT_DOUBLE_EQ(AtmosphericFaDb(japan, 1, 0, 30.0, NoiseDecile::Median), at(1, 0, 28.05));
}

TEST(BandNoise, BandsAndFrequenciesAreReadOrRefused) {
  EXPECT_EQ(BandFrequencyMhz("20m"), 14.05);
  EXPECT_EQ(BandFrequencyMhz("14.05"), 14.05);
  EXPECT_EQ(BandFrequencyMhz("1.8"), 1.8);
  EXPECT_EQ(BandFrequencyMhz("30"), 30.0);
  for (const char* bad : {"41m", "20M", "1.79", "30.01", "", "14,05", "nan", "inf", "+14", "1e1", "off"})
    EXPECT_FALSE(BandFrequencyMhz(bad).has_value()) << bad;
}

TEST(SUnits, LevelsReadAndShowAsAnSMeterScalesThem) {
  struct Case {
    const char* text;
    double dbm;
    const char* shown;
  };
  for (const Case& c : {Case{"S9", -73, "S9"}, Case{"S1", -121, "S1.0"}, Case{"S0", -127, "S0.0"},
                        Case{"S9+10", -63, "S9+10"}, Case{"S9+0", -73, "S9"}, Case{"S2.4", -112.6, "S2.4"},
                        Case{"s5", -97, "S5.0"}, Case{"S9+10.5", -62.5, "S9+10"}}) {
    ASSERT_TRUE(DbmOfSText(c.text).has_value()) << c.text;
    EXPECT_NEAR(*DbmOfSText(c.text), c.dbm, 1e-9) << c.text;
    EXPECT_EQ(ShowSUnits(c.dbm), c.shown) << c.text;
  }
  EXPECT_EQ(ShowSUnits(-130), "S0-3");
  for (const char* bad : {"S10", "S9+", "9", "S", "S-1", "S9+-3", "S8+3", "S9.5", "S3,5", "S 3", "Snan"})
    EXPECT_FALSE(DbmOfSText(bad).has_value()) << bad;
}

// --- Runs in a ham's terms, measured from their images. ---

// The calibration as the README states it: the band noise alone at -30 dBFS RMS (32,768 x
// 10^(-30/20) sample units) over 0 .. 22,050 Hz, which is N0.
const double kNoiseRms = 32768.0 * std::pow(10.0, -30.0 / 20.0);
const double kDensityOfN0 = kNoiseRms * kNoiseRms / 22050.0;  // sample units squared per Hz

struct BandRun {
  testing::StartedEngine s;
  RunSetUp setUp;
  explicit BandRun(const std::string& band, NoiseEnvironment environment, const std::string& text) {
    setUp.panel.Edit3 = text;
    setUp.panel.FilterBox = false;  // the receiver's input as the image
    setUp.band.band = band;
    setUp.band.environment = environment;
    setUp.band.seed = 7;
  }
  RunFigures Run(bool figures = false) {
    ConfigureRun(s.engine, s.panel, setUp, {.figures = figures});
    EXPECT_EQ(s.Run(), "");
    const auto& run = s.engine.LastRun(true);
    return run && run->figures ? *run->figures : RunFigures{};
  }
  // The image's positions away from its faded ends.
  std::vector<int32_t> Middle() const {
    const int32_t W = s.engine.LastRun(true)->settings.lastPosition;
    return {s.engine.SoundA.begin() + kSignalStart + 2048, s.engine.SoundA.begin() + W - 2048};
  }
};

// The mean of Welch's density over a band of frequencies, sample units squared per Hz.
double DensityBetween(std::span<const int32_t> samples, double lowHz, double highHz) {
  const Spectrum spectrum = PowerSpectrum(samples);
  double sum = 0;
  int bins = 0;
  for (size_t k = 0; k < spectrum.density.size(); ++k) {
    const double hz = static_cast<double>(k) * spectrum.binHz;
    if (hz >= lowHz && hz <= highHz) {
      sum += spectrum.density[k];
      ++bins;
    }
  }
  return sum / bins;
}

const std::string kSilence(60, ' ');  // keys no tone: about 5 s of band noise alone

TEST(BandRun, TheNoiseDensityIsN0ThroughTheCalibrationOnEveryBandAndEnvironment) {
  for (size_t e = 0; e < std::size(kEnvironments); ++e) {
    for (size_t b = 0; b < std::size(kBands); ++b) {
      BandRun run(kBands[b], kEnvironments[e], kSilence);
      run.Run();
      const std::vector<int32_t> noise = run.Middle();
      ASSERT_GT(noise.size(), 100000u);
      // White: the same density low and high in the band.
      for (const auto [low, high] : {std::pair{100.0, 3000.0}, std::pair{15000.0, 21000.0}}) {
        const double n0 = kN0[e][b] + 10.0 * std::log10(DensityBetween(noise, low, high) / kDensityOfN0);
        EXPECT_NEAR(n0, kN0[e][b], 0.3) << kBands[b] << " " << NameOf(kEnvironments[e]) << " " << low;
      }
    }
  }
}

TEST(BandRun, TheSnrIn500HzIsTheLevelLessN0And27Db) {
  struct Case {
    const char* band;
    NoiseEnvironment environment;
    double signalDbm;
  };
  for (const Case& c :
       {Case{"40m", NoiseEnvironment::City, -97}, Case{"20m", NoiseEnvironment::Rural, -110},
        Case{"10m", NoiseEnvironment::QuietRural, -125}, Case{"160m", NoiseEnvironment::Residential, -85}}) {
    const size_t b =
        static_cast<size_t>(std::find(std::begin(kBands), std::end(kBands), std::string(c.band)) - std::begin(kBands));
    const double n0 = kN0[static_cast<size_t>(c.environment)][b];
    // The same noise with and without the station: their difference is the station alone.
    BandRun with(c.band, c.environment, "TTT TTT");
    char level[32];
    std::snprintf(level, sizeof level, "%g", c.signalDbm);
    with.setUp.band.signalDbm = level;
    const RunFigures figures = with.Run(true);
    BandRun without(c.band, c.environment, "TTT TTT");
    without.setUp.band.signalDbm = "-200";
    without.Run();
    const std::vector<int32_t> a = with.Middle(), n = without.Middle();
    ASSERT_EQ(a.size(), n.size());
    int32_t peak = 0;
    for (size_t i = 0; i < a.size(); ++i) peak = std::max(peak, std::abs(a[i] - n[i]));
    const double meanSquare = 0.5 * static_cast<double>(peak) * peak;
    const double snr = 10.0 * std::log10(meanSquare / (DensityBetween(n, 450, 950) * 500.0));
    const double expected = c.signalDbm - n0 - 10.0 * std::log10(500.0);
    EXPECT_NEAR(snr, expected, 0.3) << c.band;
    EXPECT_NEAR(figures.snr500Db, expected, 0.3) << c.band;
  }
}

TEST(BandRun, TheSMeterReadsTheStationOrTheNoiseInTheReceiversBandwidth) {
  // 20 m, rural, a CW filter 500 Hz wide: N0 -135.41 dBm/Hz, some -108 dBm in the filter.
  BandRun station("20m", NoiseEnvironment::Rural, "TTTTT");
  station.setUp.receiver = {.cwFilter = true, .widthHz = 500};
  station.setUp.band.signalDbm = "-73";
  const RunFigures withStation = station.Run(true);
  const BandPlan plan = PlanOf(station.setUp.band);
  EXPECT_NEAR(MeterDbm(withStation, plan.calibration), -73.0, 0.3);
  EXPECT_EQ(ShowSUnits(MeterDbm(withStation, plan.calibration)), "S9");

  BandRun quiet("20m", NoiseEnvironment::Rural, kSilence);
  quiet.setUp.receiver = {.cwFilter = true, .widthHz = 500};
  const RunFigures noiseOnly = quiet.Run(true);
  const double noise = kN0[2][5] + 10.0 * std::log10(noiseOnly.noiseBandwidthHz);
  EXPECT_NEAR(MeterDbm(noiseOnly, plan.calibration), noise, 0.3);
  EXPECT_EQ(ShowSUnits(MeterDbm(noiseOnly, plan.calibration)), ShowSUnits(noise));
}

TEST(BandRun, TheCompareWindowsRowsGiveTheLevelsInDbmAndSUnits) {
  BandRun run("40m", NoiseEnvironment::City, "TTTTT");
  run.setUp.band.localTime = "0";
  run.setUp.band.signalDbm = "-97";
  run.setUp.receiver = {.cwFilter = true, .widthHz = 500};
  run.Run(true);
  const std::vector<CompareRow> rows = CompareFigures(run.s.engine.LastRun(true), std::nullopt);
  const auto value = [&](std::string_view name) {
    for (const CompareRow& row : rows)
      if (row.name == name) return row.value[0];
    return std::string("no row");
  };
  // 40 m at night in a city: N0 -119.9 dBm/Hz (man-made 53.3, galactic 32.5, atmospheric 45.9 dB).
  EXPECT_EQ(value("N0 (band and receiver)"), "-119.9\u00A0dBm/Hz");
  EXPECT_EQ(value("Band noise in 500 Hz"), "-92.9\u00A0dBm, S5.7");
  EXPECT_EQ(value("Signal at the input"), "-97.0\u00A0dBm, S5.0");
  // The meter: S5 and the noise in the filter's 466 Hz referred to its gain at the pitch (-0.47 dB):
  // -119.9 + 26.7 + 0.5 = -92.8 dBm; with -97 dBm, -91.4 dBm, S5.9.
  EXPECT_EQ(value("S-meter").substr(0, 4), "S5.9");
  EXPECT_EQ(rows.back().value[1], "-");
}

TEST(BandRun, LevelsFromThePowersKeepTheirRatioAndTheBandOffChangesNothing) {
  // 100 W against 400 W, through the same path loss: 6 dB apart.
  BandRun hundred("40m", NoiseEnvironment::Rural, "E");
  hundred.Run();
  BandRun fourHundred("40m", NoiseEnvironment::Rural, "E");
  fourHundred.setUp.panel.PWREdit1 = "400";
  fourHundred.Run();
  const double a = hundred.s.engine.LastRun(true)->settings.amplitude;
  const double b = fourHundred.s.engine.LastRun(true)->settings.amplitude;
  EXPECT_NEAR(20.0 * std::log10(b / a), 6.02, 0.01);
  // 100 W and 0 dB less the default 123 dB arrive at S9.
  const InputCalibration calibration = PlanOf(hundred.setUp.band).calibration;
  EXPECT_NEAR(DbmOfMeanSquare(calibration, a * a / 2), -73.0, 0.05);

  // The same panel with the band off: the image of the panel's own units, byte for byte.
  BandRun off("off", NoiseEnvironment::Rural, "TEST");
  off.setUp.panel.Noise1 = 30;
  off.Run();
  testing::StartedEngine plain;
  plain.values.Edit3 = "TEST";
  plain.values.Noise1 = 30;
  plain.values.FilterBox = false;
  ASSERT_EQ(plain.Run(), "");
  EXPECT_TRUE(*off.s.engine.LastRun(true)->image == *plain.engine.LastRun(true)->image);
}

TEST(BandRun, SetUpFilesKeepTheBandAndRefuseOneThatCannotRun) {
  RunSettings s = SettingsFromPanel(PanelValues{}, true);
  s.band.band = "14.05";
  s.band.environment = NoiseEnvironment::QuietRural;
  s.band.signalDbm = "-101.5";
  s.band.month = 7;
  s.band.seed = 99;
  pelqor::SetUp setUp;
  setUp.tests[0] = s;
  const pelqor::SetUp back = ParseSetUp(SetUpJson(setUp));
  EXPECT_EQ(back.tests[0]->band, s.band);
  // An older file, without the band's keys, opens with the band off.
  std::string old = SetUpJson(pelqor::SetUp{.tests = {SettingsFromPanel(PanelValues{}, true), std::nullopt}});
  EXPECT_FALSE(BandOn(ParseSetUp(old).tests[0]->band));

  struct Bad {
    const char* key;
    nlohmann::json value;
    const char* message;
  };
  for (const Bad& bad : {Bad{"band", "41m", "test A's \"band\" takes off, a band (160m"},
                         Bad{"band", "31", "test A's \"band\" takes off"},
                         Bad{"month", 13, "test A's \"month\" must be a whole number from 1 to 12, not 13"},
                         Bad{"place", "mars", "test A's \"place\" must be one of western-europe"},
                         Bad{"noise_decile", "high", "test A's \"noise_decile\" must be one of lower, median, upper"},
                         Bad{"noise_figure_db", "ten", "test A's \"noise_figure_db\" takes a number from 0 to 40"},
                         Bad{"signal_dbm", "S5", "test A's \"signal_dbm\" takes a number from -200 to 30"}}) {
    nlohmann::json file = nlohmann::json::parse(SetUpJson(setUp));
    file["tests"]["A"][bad.key] = bad.value;
    std::string message;
    try {
      ParseSetUp(file.dump());
    } catch (const SetUpError& e) {
      message = e.what();
    }
    EXPECT_EQ(message.rfind(bad.message, 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
  }
}

TEST(BandCopyTest, ThresholdsReadAsLevelsAtTheInputInDbmAndSUnits) {
  copytest::CopyTestSummary s;
  s.a = {-8.1, -9.0, -7.2, 20};
  s.b = {-12.3, -13.5, -11.1, 20};
  s.advantage_db = 4.2;
  s.advantage_low_db = 2.7;
  s.advantage_high_db = 5.7;
  const std::string plain = copytest::SummaryText(s);
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 2);
  // A in 40 m's residential noise (N0 -124.83 dBm/Hz), B on a quieter band (-130 dBm/Hz): A's
  // threshold is -8.1 - 124.83 + 26.99 = -105.9 dBm, S3.5; B's -12.3 - 130 + 26.99 = -115.3 dBm,
  // S1.9; B is worth 9.4 dB at the input, more than the 4.2 dB of SNR.
  s.n0a_dbm_hz = -124.83;
  s.n0b_dbm_hz = -130.0;
  const std::string text = copytest::SummaryText(s);
  EXPECT_EQ(text.substr(plain.size()),
            "\nB copies down to S1.9 (-115.3 dBm) in its noise, A needs S3.5 (-105.9 dBm): B is worth 9.4 dB at the "
            "receiver's input");
  const std::string json = copytest::SummaryJson(s, {}, 1, copytest::Material::kLetterGroups);
  EXPECT_NE(json.find("\"threshold_a_dbm\": -105.94,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"threshold_b_s_units\": 1.95,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"advantage_level_db\": 9.37\n"), std::string::npos) << json;
  // Without a band, the summary as before.
  EXPECT_EQ(copytest::SummaryJson(copytest::CopyTestSummary{}, {}, 1, copytest::Material::kLetterGroups).find("dbm"),
            std::string::npos);
}

TEST(BandCopyTest, ATrialOfABandSetUpMovesTheLevelToTheSnrAskedFor) {
  RunSettings setup = SettingsFromPanel(PanelValues{}, true);
  setup.band.band = "20m";
  setup.band.environment = NoiseEnvironment::Rural;
  setup.band.signalDbm = "-110";
  const copytest::TrialRenderer renderer(setup);  // no noise slider: the band noise is the noise
  // -110 dBm against N0 -135.41 dBm/Hz: 25.41 - 26.99 = -1.6 dB in 500 Hz.
  EXPECT_NEAR(renderer.BaseSnrDb(), -1.58, 0.3);
  ASSERT_TRUE(renderer.N0DbmHz().has_value());
  EXPECT_NEAR(*renderer.N0DbmHz(), kN0[2][5], 0.01);
  for (const double snr : {-6.0, 0.0, 6.0}) {
    const copytest::TrialImage image = renderer.Render("PARIS", snr, {3, 4});
    EXPECT_NEAR(image.snrDb, snr, 0.5) << snr;
  }
}

}  // namespace
}  // namespace pelqor
