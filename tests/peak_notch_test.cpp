// The audio peak filter, the notch and the channel's carrier: each section's response measured with
// tones against what its width says (-3 dB at half the width either side of its centre), the
// automatic notch's search on a signal made here, and in a run the carrier's level, how far the
// notch takes it down and what it leaves of the wanted station.
#include "filter/peak_notch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <vector>

#include "present/compare_rows.h"
#include "present/receiver_controls.h"
#include "synth/engine.h"
#include "synth/implementation.h"
#include "synth/receiver_stage.h"
#include "synth/settings_schema.h"
#include "tests/engine_fixture.h"

namespace pelqor {
namespace {

// The level in dB of a unit sine of `hz` after `filter`, from the RMS of its last half second of
// one and a half (long past the narrowest section's transient), against the sine's own.
double ToneDb(const CwFilter& filter, double hz) {
  CwFilterState state;
  constexpr int32_t kLength = 66150, kFrom = 44100;
  double energy = 0;
  for (int32_t n = 0; n < kLength; ++n) {
    const double y = state.Step(filter, std::sin(2 * std::numbers::pi * hz * n / 44100.0));
    if (n >= kFrom) energy += y * y;
  }
  return 10 * std::log10(energy / (kLength - kFrom) / 0.5);
}

// A resonance B Hz wide at f0 as its analog prototype B s / (s^2 + B s + w0^2) has it in dB: the
// bilinear design warps it a little, far less than the checks' tolerance this near the centre.
double ResonanceDb(double hz, double centreHz, double widthHz) {
  const double x = (hz * hz - centreHz * centreHz) / (widthHz * hz);
  return -10 * std::log10(1 + x * x);
}

struct SectionCase {
  bool notch;
  double centreHz, widthHz;
};

void PrintTo(const SectionCase& c, std::ostream* out) {
  *out << (c.notch ? "notch " : "APF ") << c.widthHz << " Hz at " << c.centreHz << " Hz";
}

class Section : public ::testing::TestWithParam<SectionCase> {};

TEST_P(Section, HasItsWidthBetweenItsMinus3DbPoints) {
  const SectionCase c = GetParam();
  const CwFilter alone =
      c.notch ? WithNotch(CwFilter{}, c.centreHz, c.widthHz) : WithApf(CwFilter{}, c.centreHz, c.widthHz);
  const double half = c.widthHz / 2;
  if (c.notch) {
    EXPECT_LT(ToneDb(alone, c.centreHz), -80.0);
    // Three widths away the notch is all but gone (the resonance it is the complement of is 15 dB
    // down there).
    for (const double hz : {c.centreHz - 3 * c.widthHz, c.centreHz + 3 * c.widthHz}) {
      EXPECT_NEAR(ToneDb(alone, hz), 10 * std::log10(1 - std::pow(10, ResonanceDb(hz, c.centreHz, c.widthHz) / 10)),
                  0.02)
          << hz;
      EXPECT_GT(ToneDb(alone, hz), -0.2) << hz;
    }
  } else {
    EXPECT_NEAR(ToneDb(alone, c.centreHz), 0.0, 0.01);
    // Two widths away a single resonance is about 12 dB down.
    for (const double hz : {c.centreHz - 2 * c.widthHz, c.centreHz + 2 * c.widthHz})
      EXPECT_NEAR(ToneDb(alone, hz), ResonanceDb(hz, c.centreHz, c.widthHz), 0.05) << hz;
  }
  // The -3 dB points lie the width apart, their product the centre's square.
  const double geometric = std::sqrt(c.centreHz * c.centreHz + half * half);
  EXPECT_NEAR(ToneDb(alone, geometric - half), -3.01, 0.03);
  EXPECT_NEAR(ToneDb(alone, geometric + half), -3.01, 0.03);
  // The drawn response is the measured one.
  for (const double hz : {c.centreHz - 2 * half, c.centreHz - half, c.centreHz + half, c.centreHz + 4 * half})
    EXPECT_NEAR(CwFilterMagnitudeDb(alone, {hz}).front(), ToneDb(alone, hz), 0.01) << hz;
}

INSTANTIATE_TEST_SUITE_P(PeakAndNotch, Section,
                         ::testing::Values(SectionCase{false, 700, 40}, SectionCase{false, 700, 80},
                                           SectionCase{false, 500, 150}, SectionCase{true, 813, 20},
                                           SectionCase{true, 813, 50}, SectionCase{true, 1200, 100}));

TEST(Apf, LiftsThePitchOutOfTheBandOnTopOfTheCwFilter) {
  const CwFilter cw = DesignCwFilter(CwFilterShape::Sharp, 700, 500, 1.0);
  const CwFilter peaked = WithApf(cw, 700, 80);
  EXPECT_EQ(peaked.sectionCount, cw.sectionCount + 1);
  // At the pitch the CW filter's level stays; 200 Hz off it the peak takes 13 to 16 dB more away.
  EXPECT_NEAR(ToneDb(peaked, 700), ToneDb(cw, 700), 0.01);
  EXPECT_NEAR(ToneDb(peaked, 900) - ToneDb(cw, 900), ResonanceDb(900, 700, 80), 0.05);
  EXPECT_NEAR(ToneDb(peaked, 500) - ToneDb(cw, 500), ResonanceDb(500, 700, 80), 0.05);
}

// ---------------------------------------------------------------------------------------------
// The automatic notch's search.

// 20 WPM keying of "PARIS " over `seconds` at `hz` with `amplitude`, a carrier, and noise of
// `noiseRms`, drawn from a generator of this test's own.
std::vector<int16_t> KeyedToneCarrierAndNoise(double seconds, double hz, double amplitude, double carrierHz,
                                              double carrierAmplitude, double noiseRms) {
  // PARIS: 1 a dot unit key-down, 0 up (50 units, 60 ms each).
  const std::string units = "10111011101000101110001011101000101000101010000000";
  std::mt19937 generator(41);
  // A normal distribution needs a spread above 0: no noise is none drawn.
  std::normal_distribution<double> noise(0, noiseRms > 0 ? noiseRms : 1.0);
  const double noiseShare = noiseRms > 0 ? 1.0 : 0.0;
  std::vector<int16_t> x(static_cast<size_t>(seconds * 44100));
  for (size_t n = 0; n < x.size(); ++n) {
    const double t = static_cast<double>(n) / 44100;
    const bool down = units[static_cast<size_t>(t / 0.06) % units.size()] == '1';
    const double v = (down ? amplitude * std::sin(2 * std::numbers::pi * hz * t) : 0.0) +
                     carrierAmplitude * std::sin(2 * std::numbers::pi * carrierHz * t + 1.0) +
                     noiseShare * noise(generator);
    x[n] = static_cast<int16_t>(std::lround(v));
  }
  return x;
}

TEST(AutoNotch, FindsASteadyCarrierAndNotAKeyedStation) {
  struct Case {
    double carrierHz, carrierAmplitude, noiseRms;
  };
  for (const Case& c : {Case{813.0, 3000, 300}, Case{612.5, 300, 300}, Case{845.25, 1000, 30}}) {
    const std::vector<int16_t> x = KeyedToneCarrierAndNoise(6, 700, 1000, c.carrierHz, c.carrierAmplitude, c.noiseRms);
    const std::optional<double> found = FindSteadyCarrier(x, 450, 950);
    ASSERT_TRUE(found.has_value()) << c.carrierHz;
    // A 50 Hz notch takes a carrier 40 dB down within 0.25 Hz of its centre.
    EXPECT_NEAR(*found, c.carrierHz, 0.05);
  }
  // Without a carrier nothing stands out: neither the keyed station (ten times the noise) nor noise.
  EXPECT_FALSE(FindSteadyCarrier(KeyedToneCarrierAndNoise(6, 700, 3000, 800, 0, 300), 450, 950).has_value());
  // A carrier outside the band searched is not the receiver's business.
  EXPECT_FALSE(FindSteadyCarrier(KeyedToneCarrierAndNoise(6, 700, 1000, 1500, 3000, 300), 450, 950).has_value());
  // Too short a span to say.
  EXPECT_FALSE(FindSteadyCarrier(KeyedToneCarrierAndNoise(0.15, 700, 0, 800, 3000, 0), 450, 950).has_value());
}

// ---------------------------------------------------------------------------------------------
// In a run.

struct Rendered {
  std::vector<int16_t> samples;  // positions 23 .. W
  int32_t amplitude = 0;
};

Rendered Render(const ReceiverChoice& receiver, int32_t carrierHz, int32_t carrierDb, int noise = 0,
                bool filterBox = true) {
  testing::StartedEngine s;
  s.values.PWREdit1 = "200";
  s.values.Edit3 = "PARIS PARIS PARIS";
  s.values.Noise1 = noise;
  s.values.FilterBox = filterBox;
  s.engine.SetGeneratorSeed(7);
  s.engine.SetReceiver(0, receiver);
  s.engine.SetPropagation(0, {nullptr, nullptr, carrierHz, carrierDb});
  EXPECT_EQ(s.Run(), "");
  const int32_t w = s.engine.WritePos;
  Rendered r;
  r.samples.assign(s.engine.SoundA.begin() + kSignalStart, s.engine.SoundA.begin() + w + 1);
  r.amplitude = s.engine.LastRun(true)->settings.amplitude;
  EXPECT_EQ(s.engine.LastRun(true)->settings.carrierHz, carrierHz);
  return r;
}

// From 0.3 s on: past the notch's and the filter's start.
constexpr size_t kSettled = 13230;

double RmsDb(const std::vector<int16_t>& x, const std::vector<int16_t>* minus = nullptr, size_t from = kSettled) {
  double energy = 0;
  for (size_t n = from; n < x.size(); ++n) {
    const double v = x[n] - (minus != nullptr ? (*minus)[n] : 0);
    energy += v * v;
  }
  return 10 * std::log10(energy / static_cast<double>(x.size() - from));
}

// The amplitude of the component at `hz`, from a Hann-windowed transform of the settled stretch.
double ToneAmplitude(const std::vector<int16_t>& x, double hz) {
  double re = 0, im = 0, weight = 0;
  const size_t length = x.size() - kSettled;
  for (size_t k = 0; k < length; ++k) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length));
    const double phase = 2 * std::numbers::pi * hz * static_cast<double>(kSettled + k) / 44100;
    re += w * x[kSettled + k] * std::cos(phase);
    im -= w * x[kSettled + k] * std::sin(phase);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

TEST(Carrier, IsSteadyAtItsLevelAgainstTheWantedStationsTone) {
  // Through no filter at all, the image is the keying and the carrier.
  const Rendered r = Render({}, 813, 20, 0, false);
  EXPECT_NEAR(20 * std::log10(ToneAmplitude(r.samples, 813) / r.amplitude), 20.0, 0.05);
  const Rendered quiet = Render({}, 813, -30, 0, false);
  EXPECT_NEAR(20 * std::log10(ToneAmplitude(quiet.samples, 813) / quiet.amplitude), -30.0, 0.1);
  // The carrier left out, the image is as before.
  EXPECT_EQ(Render({}, 0, 20, 0, false).samples, Render({}, 0, 0, 0, false).samples);
}

TEST(Carrier, IsTheSameWhetherTheRunMixesItStretchByStretchOrAtOnce) {
  const ReceiverChoice cw{.cwFilter = true, .widthHz = 500};
  const Rendered fast = Render(cw, 813, 20, 30);
  ScopedImplementation plain(Implementation::Reference);
  EXPECT_EQ(Render(cw, 813, 20, 30).samples, fast.samples);
}

TEST(Notch, TakesACarrier40DbDownAndLeavesTheWantedStationWithin1Db) {
  ReceiverChoice cw{.cwFilter = true, .widthHz = 500};
  ReceiverChoice notched = cw;
  notched.notch = NotchMode::Manual;
  notched.notchHz = 813;
  const Rendered withCarrier = Render(cw, 813, 20), without = Render(cw, 0, 0);
  const Rendered notchedCarrier = Render(notched, 813, 20), notchedWithout = Render(notched, 0, 0);
  // The carrier's part of what is heard: the run with it less the same run without it.
  const double carrierDb = RmsDb(withCarrier.samples, &without.samples);
  const double notchedCarrierDb = RmsDb(notchedCarrier.samples, &notchedWithout.samples);
  EXPECT_LT(notchedCarrierDb - carrierDb, -40.0);
  // The carrier was on before the run: the notch has settled on it by the image's first sample.
  const std::vector<int16_t> first(notchedCarrier.samples.begin(), notchedCarrier.samples.begin() + 4410),
      firstWithout(notchedWithout.samples.begin(), notchedWithout.samples.begin() + 4410);
  EXPECT_LT(RmsDb(first, &firstWithout, 0) - carrierDb, -40.0) << "its first 0.1 s";
  EXPECT_GT(carrierDb - RmsDb(without.samples), 15.0);  // the carrier is loud in the band
  EXPECT_NEAR(RmsDb(notchedWithout.samples), RmsDb(without.samples), 1.0);

  // Automatic, it finds the carrier itself, in noise too.
  ReceiverChoice automatic = cw;
  automatic.notch = NotchMode::Auto;
  for (const int noise : {0, 20}) {
    const Rendered heard = Render(automatic, 813, 20, noise), plain = Render(cw, 813, 20, noise);
    const Rendered wanted = Render(cw, 0, 0, noise);
    EXPECT_LT(20 * std::log10(ToneAmplitude(heard.samples, 813) / ToneAmplitude(plain.samples, 813)), -40.0)
        << "noise " << noise;
    EXPECT_NEAR(20 * std::log10(ToneAmplitude(heard.samples, 700) / ToneAmplitude(wanted.samples, 700)), 0.0, 1.0)
        << "noise " << noise;
  }
  // Without a carrier it leaves the run alone.
  EXPECT_EQ(Render(automatic, 0, 0, 20).samples, Render(cw, 0, 0, 20).samples);
}

// The run's figures say where its notch was: by hand, or where the automatic one found the carrier.
TEST(Notch, ItsPlaceIsInTheRunsFigures) {
  const auto notchOf = [](NotchMode mode, int32_t carrierHz) {
    testing::StartedEngine s;
    s.values.PWREdit1 = "200";
    s.values.Noise1 = 20;
    s.engine.SetFiguresWanted(true);
    s.engine.SetReceiver(0, {.cwFilter = true, .widthHz = 500, .notch = mode, .notchHz = 790});
    s.engine.SetPropagation(0, {nullptr, nullptr, carrierHz, 20});
    EXPECT_EQ(s.Run(), "");
    return s.engine.LastRun(true)->figures->notchHz;
  };
  EXPECT_NEAR(notchOf(NotchMode::Auto, 813), 813.0, 0.05);
  EXPECT_EQ(notchOf(NotchMode::Manual, 813), 790.0);
  EXPECT_EQ(notchOf(NotchMode::Auto, 0), 0.0);
  EXPECT_EQ(notchOf(NotchMode::Off, 813), 0.0);
  // Dense fast keying without a carrier, no gap as long as a frame of the search: its tone is
  // never steady, and the automatic notch leaves it alone.
  for (const char* speed : {"150", "300"}) {
    testing::StartedEngine s;
    s.values.Edit3 = "0000000000";
    s.values.CWSpeed = speed;
    s.engine.SetFiguresWanted(true);
    s.engine.SetReceiver(0, {.cwFilter = true, .widthHz = 500, .notch = NotchMode::Auto});
    EXPECT_EQ(s.Run(), "");
    EXPECT_EQ(s.engine.LastRun(true)->figures->notchHz, 0.0) << speed;
  }
}

TEST(ReceiverPicture, ShowsThePeakAndTheNotch) {
  const ReceiverChoice cw{.cwFilter = true, .widthHz = 500};
  ReceiverChoice both = cw;
  both.apfWidthHz = 80;
  both.notch = NotchMode::Manual;
  both.notchHz = 800;
  const CwResponsePicture plain = CwResponseFor(cw, 700), drawn = CwResponseFor(both, 700);
  ASSERT_EQ(plain.magnitude.size(), drawn.magnitude.size());
  ASSERT_EQ(plain.fromHz, drawn.fromHz);
  // The points nearest 800 Hz and 600 Hz: the notch's dip and the peak's skirt, both well below
  // the CW filter's own (y runs from 0 at the peak down to 1 at -80 dB).
  const auto at = [&](const CwResponsePicture& p, double hz) {
    const double x = (hz - p.fromHz) / (p.toHz - p.fromHz);
    size_t nearest = 0;
    for (size_t i = 0; i < p.magnitude.size(); ++i)
      if (std::abs(p.magnitude[i][0] - x) < std::abs(p.magnitude[nearest][0] - x)) nearest = i;
    return p.magnitude[nearest][1] * -80.0;
  };
  EXPECT_LT(at(drawn, 800) - at(plain, 800), -20.0);
  EXPECT_LT(at(drawn, 600) - at(plain, 600), -6.0);
  EXPECT_NE(drawn.description.find("audio peak filter 80 Hz wide at 700 Hz"), std::string::npos) << drawn.description;
  EXPECT_NE(drawn.description.find("notch 50 Hz wide at 800 Hz"), std::string::npos) << drawn.description;
}

// The rows the companion windows show, and the settings a set-up file keeps, for each tool.
TEST(ReceiverTools, HaveTheirRowsAndComeBackFromTheirKeys) {
  struct Case {
    int apf;
    NotchMode notch;
    int notchHz, notchWidthHz, carrierHz, carrierDb;
    const char *apfRow, *notchRow, *carrierRow;
  };
  const std::string nb = "\u00A0";
  for (const Case& c : {Case{80, NotchMode::Manual, 800, 40, 800, 20, "80 Hz", "800 Hz, 40 Hz wide", "800 Hz, +20 dB"},
                        Case{0, NotchMode::Auto, 0, 50, 612, -6, "off", "auto, 50 Hz wide", "612 Hz, -6 dB"},
                        Case{150, NotchMode::Off, 0, 50, 0, 0, "150 Hz", "off", "none"}}) {
    RunSettings s = SettingsFromPanel(PanelValues{}, true);
    s.receiverFilter = ReceiverFilter::Cw;
    s.apfWidthHz = c.apf;
    s.notch = c.notch;
    s.notchHz = c.notchHz;
    s.notchWidthHz = c.notchWidthHz;
    s.carrierHz = c.carrierHz;
    s.carrierDb = c.carrierDb;
    std::map<std::string, std::string> rows;
    for (const SettingRow& row : SettingRows(s)) rows[row.name] = row.value;
    const auto plain = [&](std::string text) {
      for (size_t at; (at = text.find(nb)) != std::string::npos;) text.replace(at, nb.size(), " ");
      return text;
    };
    EXPECT_EQ(plain(rows["APF"]), c.apfRow);
    EXPECT_EQ(plain(rows["Notch"]), c.notchRow);
    EXPECT_EQ(plain(rows["Carrier"]), c.carrierRow);
    // Every key read back sets what it wrote.
    RunSettings back = SettingsFromPanel(PanelValues{}, true);
    for (const char* key : {"receiver_filter", "apf", "notch", "notch_hz", "notch_width_hz", "carrier", "carrier_db"}) {
      const SettingDescription* setting = FindSetting(key);
      ASSERT_NE(setting, nullptr) << key;
      setting->set(back, setting->get(s));
    }
    EXPECT_EQ(ReceiverOf(back), ReceiverOf(s));
    EXPECT_EQ(back.carrierHz, c.carrierHz);
    EXPECT_EQ(back.carrierDb, c.carrierDb);
  }
  // Back to the low-pass, the peak and the notch cannot stand: a window puts them back.
  RunSettings s = SettingsFromPanel(PanelValues{}, true);
  s.apfWidthHz = 80;
  s.notch = NotchMode::Auto;
  KeepNeeds(s);
  EXPECT_EQ(s.apfWidthHz, 0);
  EXPECT_EQ(s.notch, NotchMode::Off);
}

}  // namespace
}  // namespace pelqor
