#include "present/compare_rows.h"

#include <cmath>
#include <ctime>

#include "core/constants.h"
#include "core/local_time.h"
#include "present/text_format.h"

namespace pelqor {

namespace {

// A figure in dB, or why there is none.
std::string Decibels(double value, const char* unit = "dB") {
  if (std::isnan(value)) return "-";
  // An infinite level comes from a power ratio with a zero in it, so it is told in words instead
  // of as a number.
  if (std::isinf(value)) return value > 0 ? "no noise" : "no signal";
  return WithUnit(Fixed(value, 1), unit);
}

// Two figures in dB as a range, the unit once when both are numbers: "-2.7 .. 1.3 dB".
std::string Range(double low, double high) {
  if (std::isfinite(low) && std::isfinite(high)) return Fixed(low, 1) + " .. " + WithUnit(Fixed(high, 1), "dB");
  // Compared as text, since NaN never equals itself. Two silent ends read "no signal" once, while
  // minus infinity and 3 read "no signal .. 3.0 dB".
  if (Decibels(low) == Decibels(high)) return Decibels(low);
  return Decibels(low) + " .. " + Decibels(high);
}

std::string Signed(int64_t value) { return (value > 0 ? "+" : "") + std::to_string(value); }

// A difference with its sign always written, "+7.0", "-1.2", "0.0".
std::string SignedFixed(double value, int decimals) {
  const std::string shown = Fixed(value, decimals);
  // The sign follows the rounded text, not the value: 0.04 at one decimal is "0.0" and gets no
  // plus.
  return shown.find_first_not_of("0.") == std::string::npos || shown[0] == '-' ? shown : "+" + shown;
}

// The wanted station's level against the other test's, at the receiver's input, in S-units of
// 6 dB: what an S-meter would read between the two.
std::string SUnits(const RunFigures& f, const RunFigures* other) {
  if (other == nullptr) return "-";
  // Four times the other's power is 6.02 dB, shown as "+1.0 S-units (+6.0 dB)".
  const double db = 10.0 * std::log10(f.signalPower / other->signalPower);
  // A zero power on either side gives an infinity or NaN here, so no difference is shown.
  if (!std::isfinite(db)) return "-";
  return WithUnit(SignedFixed(db / kDbPerSUnit, 1), "S-units") + " (" + WithUnit(SignedFixed(db, 1), "dB") + ")";
}

// PARIS: a word is 50 dots, so at 1.2 s / WPM a dot; the engine's dot is 6 s / LPM.
std::string Speed(int32_t dotLength) {
  if (dotLength <= 0) return "-";
  // The dot length is in samples. At 44100 samples a second, a dot of 2646 gives 52920 / 2646 = 20
  // WPM, and five letters a word make that 100 LPM.
  const double wpm = 1.2 * kSampleRate / dotLength;
  return WithUnit(Fixed(wpm, 1), "WPM") + " (" + WithUnit(Fixed(5.0 * wpm, 0), "LPM") + ")";
}

std::string AgcRange(const RunFigures& f) {
  if (!f.agc) return "off";
  return WithUnit(Fixed(f.agcGainRangeDb, 1), "dB") + " (lowest " + WithUnit(SignedFixed(f.agcLowestGainDb, 1), "dB") +
         ")";
}

// "3.1 %, 2598/2644 crashes": the share of the time blanked, and the crashes it took whole.
std::string Blanked(const RunFigures& f) {
  if (!f.blanker) return "off";
  return WithUnit(Fixed(100.0 * f.blankedShare, 1), "%") + ", " + std::to_string(f.crashesBlanked) + "/" +
         std::to_string(f.crashes) + " crashes";
}

std::string AgcRecovery(const RunFigures& f) {
  if (!f.agc) return "off";
  // Without a crash time there is nothing to recover from. This must be tested before the
  // recovery, whose NaN means that the gain had not recovered when the run ended.
  if (std::isnan(f.agcLoudestCrashSeconds)) return "-";
  const std::string crash = "after " + WithUnit(Fixed(f.agcLoudestCrashSeconds, 2), "s");
  if (std::isnan(f.agcRecoverySeconds)) return "not by the end (" + crash + ")";
  return WithUnit(Fixed(f.agcRecoverySeconds, 3), "s") + " (" + crash + ")";
}

// A value of the figures reads as one piece: every space in it is a no-break space.
std::string Unbroken(const std::string& text) {
  std::string joined;
  for (char c : text) {
    if (c == ' ') {
      joined += kNoBreakSpace;
    } else {
      joined += c;
    }
  }
  return joined;
}

constexpr const char* kNotRun = "not run yet";

}  // namespace

std::vector<SettingRow> FigureRows(const RunFigures& f, const RunFigures* other) {
  std::vector<SettingRow> rows = {
      {"SNR in 500 Hz", Decibels(f.snr500Db)},
      {"SNR in 2.5 kHz", Decibels(f.snr2500Db)},
      {"SNR 10 % .. 90 %", Range(f.snr500Low10Db, f.snr500High90Db)},
      {"SNR in the receiver's bandwidth", Decibels(f.snrFilterDb)},
      {"Noise bandwidth", std::isfinite(f.noiseBandwidthHz) ? WithUnit(Fixed(f.noiseBandwidthHz, 0), "Hz") : "-"},
      {"Filter gain at the pitch", std::isnan(f.pitchGainDb) ? "-" : WithUnit(SignedFixed(f.pitchGainDb, 1), "dB")},
      {"QRM level", f.qrm ? Decibels(f.qrmLevelDb) : "off"},
      {"QRM offset", f.qrm ? WithUnit(Signed(f.qrmOffsetHz), "Hz") : "off"},
      {"Crashes", WithUnit(Fixed(f.crashesPerSecond, 0), "/s")},
      {"Crash peak",
       f.crashes == 0 ? "none" : std::to_string(f.crashPeak) + " (" + Decibels(f.crashPeakDbfs, "dBFS") + ")"},
      {"Peak level",
       f.imagePeak == 0 ? "silent" : Decibels(f.imagePeakDbfs, "dBFS") + " (" + std::to_string(f.imagePeak) + ")"},
      {"Wrapped samples", std::to_string(f.wrappedSamples)},
      {"C/N0", Decibels(f.cn0DbHz, "dB-Hz")},
      {"Signal against the other test", SUnits(f, other)},
      {"Speed", Speed(f.dotLength)},
      {"AGC gain range", AgcRange(f)},
      {"AGC recovery", AgcRecovery(f)},
      {"Noise blanker", Blanked(f)},
  };
  for (SettingRow& row : rows) row.value = Unbroken(row.value);
  return rows;
}

std::vector<std::string> WideFigureTexts() {
  RunFigures f;
  f.snr500Db = f.snr2500Db = f.snrFilterDb = f.qrmLevelDb = -99.9;
  f.snr500Low10Db = f.snr500High90Db = -99.9;
  f.noiseBandwidthHz = 22050;
  f.pitchGainDb = -99.9;
  f.qrm = true;
  f.qrmOffsetHz = -9999;
  f.crashesPerSecond = 9999;
  f.crashes = 1;
  f.crashPeak = f.imagePeak = 99999;
  f.crashPeakDbfs = f.imagePeakDbfs = -99.9;
  f.wrappedSamples = 9999999;
  f.cn0DbHz = -99.9;
  f.signalPower = 1.0;
  f.dotLength = 1;
  f.agc = true;
  f.agcGainRangeDb = f.agcLowestGainDb = -99.9;
  f.agcLoudestCrashSeconds = 99.99;
  f.agcRecoverySeconds = 99.999;
  f.blanker = true;
  f.blankedShare = 1.0;
  f.crashes = f.crashesBlanked = 9999;  // one crash in 170 positions: 5,300 in the longest image
  RunFigures other;
  other.signalPower = 1e9;  // 90 dB apart
  // The band's rows at their widest: a level far below S0, the meter above S9.
  std::vector<std::string> texts{"run again to measure", WithUnit("-154.8", "dBm/Hz"),
                                 WithUnit("-154.8", "dBm") + ", S0-28", "S9+40, " + WithUnit("-33.0", "dBm")};
  for (const SettingRow& row : FigureRows(f, &other)) texts.push_back(row.value);
  return texts;
}

std::vector<std::string> WideSettingTexts() {
  RunSettings s;
  s.power = s.gain = s.qrmPower = s.qrmGain = "-99.99";
  s.keying = 3;  // the longest name
  s.rampLength = 2250;
  s.speed = s.pitch = s.qrmPitch = "99999";
  s.bandwidth = 120;
  s.bandwidthHz = 8820;
  s.fading = s.qrmFading = "ccir-moderate";
  // A CW filter of its own centre may be elided; one at the pitch shows whole.
  s.receiverFilter = ReceiverFilter::Cw;
  s.cwWidthHz = 3000;
  s.agc = AgcMode::Slow;
  s.noiseBlanker = true;
  s.noiseBlankerDb = 40;
  s.noiseBlankerUs = 10000;
  std::vector<std::string> texts{"not run yet", TimeText(std::chrono::system_clock::now())};
  for (const SettingRow& row : SettingRows(s))
    if (row.name != "Text") texts.push_back(row.value);
  return texts;
}

std::vector<CompareRow> CompareSettings(const std::optional<CompletedRun>& a, const std::optional<CompletedRun>& b) {
  // Default settings serve for the row names alone, so the table has its full length even before a
  // test has run.
  const std::vector<SettingRow> names = SettingRows(RunSettings{});
  std::vector<SettingRow> values[2];
  if (a) values[0] = SettingRows(a->settings);
  if (b) values[1] = SettingRows(b->settings);
  std::vector<CompareRow> rows;
  for (size_t r = 0; r < names.size(); ++r) {
    CompareRow row{names[r].name, {kNotRun, kNotRun}, false};
    for (int t = 0; t < 2; ++t)
      if (!values[t].empty()) row.value[t] = values[t][r].value;
    // Needs both runs, so "not run yet" beside a value is no difference. The shown texts are
    // compared: settings that print alike count as equal.
    row.differs = a && b && row.value[0] != row.value[1];
    rows.push_back(row);
  }
  // Added after the loop, so the times of the two runs are not compared.
  rows.push_back({"Time of the run", {a ? TimeText(a->settings.time) : "-", b ? TimeText(b->settings.time) : "-"}});
  return rows;
}

std::vector<CompareRow> CompareFigures(const std::optional<CompletedRun>& a, const std::optional<CompletedRun>& b) {
  const std::optional<CompletedRun>* runs[2] = {&a, &b};
  std::vector<CompareRow> rows;
  for (const SettingRow& name : FigureRows(RunFigures{})) rows.push_back({name.name, {"-", "-"}});
  for (int t = 0; t < 2; ++t) {
    const std::optional<CompletedRun>& run = *runs[t];
    if (!run) continue;
    if (!run->figures) {
      for (CompareRow& row : rows) row.value[t] = "run again to measure";
      continue;
    }
    const std::optional<CompletedRun>& otherRun = *runs[1 - t];
    const RunFigures* other = otherRun && otherRun->figures ? &*otherRun->figures : nullptr;
    const std::vector<SettingRow> figures = FigureRows(*run->figures, other);
    for (size_t r = 0; r < figures.size(); ++r) rows[r].value[t] = figures[r].value;
  }
  // A test in a ham's terms: its noise and levels in dBm and S-units ("-" for one in the panel's
  // units); the README's "Band noise and levels in dBm" defines each.
  const size_t first = rows.size();
  for (const char* name :
       {"N0 (band and receiver)", "Band noise Fa", "Band noise in 500 Hz", "Signal at the input", "S-meter"})
    rows.push_back({name, {"-", "-"}});
  for (int t = 0; t < 2; ++t) {
    const std::optional<CompletedRun>& run = *runs[t];
    if (!run || !BandOn(run->settings.band) || BandProblem(run->settings.band)) continue;
    const RunSettings& s = run->settings;
    const BandFigures b = BandFiguresOf(PlanOf(s.band), s.amplitude, std::nullopt, run->figures);
    const auto level = [](double dbm) { return WithUnit(Fixed(dbm, 1), "dBm") + ", " + ShowSUnits(dbm); };
    rows[first].value[t] = WithUnit(Fixed(b.noise.n0DbmHz, 1), "dBm/Hz");
    rows[first + 1].value[t] = WithUnit(Fixed(b.noise.faTotalDb, 1), "dB");
    rows[first + 2].value[t] = level(b.noise500Dbm);
    rows[first + 3].value[t] = level(b.signalDbm);
    rows[first + 4].value[t] =
        run->figures ? ShowSUnits(b.meterDbm) + ", " + WithUnit(Fixed(b.meterDbm, 1), "dBm") : "run again to measure";
  }
  return rows;
}

std::string TimeText(std::chrono::system_clock::time_point time) {
  const std::tm local = LocalTime(time);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace pelqor
