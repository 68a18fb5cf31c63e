// The presentation layer: the companion window's rows and figures as text, the marking of rows
// that differ, and the blind test's texts and policy, as every front end shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "present/announcer.h"
#include "present/blind_texts.h"
#include "present/compare_rows.h"
#include "present/text_format.h"
#include "tests/engine_fixture.h"

namespace pelqor {
namespace {

// Stand for figures that have no ordinary number. The cases below show NaN as "-", plus infinity
// as "no noise" and minus infinity as "no signal", so the sign of the infinity matters.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The text with its no-break spaces written as '_', so that a table can say where they are.
std::string Shown(const std::string& text) {
  // Works byte by byte on UTF-8, where the no-break space takes two bytes. Other bytes go through
  // unchanged, so ordinary spaces stay visible as spaces and a table can tell the two kinds apart.
  std::string shown;
  for (size_t i = 0; i < text.size(); ++i) {
    // At the last byte compare() is left with one character, which cannot equal the two of the
    // no-break space, so the loop needs no bounds check of its own.
    if (text.compare(i, 2, "\u00A0") == 0) {
      shown += '_';
      // Skips the second byte of the pair; without it that byte would be copied after the '_'.
      ++i;
    } else {
      shown += text[i];
    }
  }
  return shown;
}

// Finds a row by its name, not its position, so the cases don't depend on the order of the rows. A
// name that is not there gives a text that no case expects, and the failure message then says what
// is wrong.
std::string Figure(const RunFigures& f, const std::string& name) {
  for (const SettingRow& row : FigureRows(f))
    if (row.name == name) return Shown(row.value);
  return "no such row";
}

// The starting point that each case changes in one or two fields. Fields not set here keep the
// defaults of RunFigures: no QRM, no AGC, no dot length and no crash count, which is why cases
// with an empty change expect "off", "-" and "none" in those rows. A change here also changes
// those cases' expected texts.
RunFigures Typical() {
  RunFigures f;
  f.snr500Db = 11.28;
  f.snr2500Db = 4.29;
  f.snr500Low10Db = f.snr500High90Db = 11.28;
  f.snrFilterDb = 5.03;
  f.noiseBandwidthHz = 2257.02;
  f.pitchGainDb = 0.30;
  f.crashesPerSecond = 258.6;
  f.imagePeak = 14999;
  // 14999 of 32768 is 0.458, and 20 log10 of that is -6.79, shown as -6.8 dBFS.
  f.imagePeakDbfs = 20 * std::log10(14999 / 32768.0);
  return f;
}

// `name` is the row that is looked up, and several cases share one, so it can't serve as a unique
// test name. `set` is a plain function pointer: the lambdas in the table must not capture
// anything.
struct FigureCase {
  const char* name;
  void (*set)(RunFigures&);
  const char* expected;  // '_' a no-break space
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FigureCase. It makes a failure report the row and the expected text instead of the raw bytes of
// the struct.
void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name << ": " << c.expected; }

class FigureText : public ::testing::TestWithParam<FigureCase> {};

// Applies the case's change to the typical figures and compares one row; then goes through all
// rows of the changed figures, so that a case also checks the rows it did not aim at for breakable
// spaces.
TEST_P(FigureText, ReadsAsOnePieceWithoutMinusZero) {
  RunFigures f = Typical();
  GetParam().set(f);
  EXPECT_EQ(Figure(f, GetParam().name), GetParam().expected);
  // A value holds no space at which a front end could break it.
  for (const SettingRow& row : FigureRows(f)) EXPECT_EQ(row.value.find(' '), std::string::npos) << row.name;
}

// The limits of rounding come in pairs: -0.04 rounds to zero and loses its sign, -0.06 becomes
// -0.1 and keeps it. For the speed, a dot of 1764 samples at 44,100 a second lasts 0.04 s; 1.2 /
// 0.04 gives 30 WPM, and five letters a word give 150 LPM. A dot of 1931 samples gives 27.4 and
// 137 in the same way.
INSTANTIATE_TEST_SUITE_P(
    Figures, FigureText,
    ::testing::Values(
        FigureCase{"SNR in 500 Hz", [](RunFigures&) {}, "11.3_dB"},
        FigureCase{"SNR in 500 Hz", [](RunFigures& f) { f.snr500Db = -0.04; }, "0.0_dB"},
        FigureCase{"SNR in 500 Hz", [](RunFigures& f) { f.snr500Db = -0.06; }, "-0.1_dB"},
        FigureCase{"SNR in 500 Hz", [](RunFigures& f) { f.snr500Db = kNaN; }, "-"},
        FigureCase{"SNR in 2.5 kHz", [](RunFigures& f) { f.snr2500Db = kInf; }, "no_noise"},
        FigureCase{"SNR in the receiver's bandwidth", [](RunFigures& f) { f.snrFilterDb = -kInf; }, "no_signal"},
        FigureCase{"SNR 10 % .. 90 %",
                   [](RunFigures& f) {
                     // Two finite ends that round to the same text are still written as a range.
                     // Only where both ends are infinite or both NaN, as in the cases below, does
                     // the row shrink to a single word or "-".
                     f.snr500Low10Db = -2.71;
                     f.snr500High90Db = -2.69;
                   },
                   "-2.7_.._-2.7_dB"},
        FigureCase{"SNR 10 % .. 90 %", [](RunFigures& f) { f.snr500Low10Db = -0.01; }, "0.0_.._11.3_dB"},
        FigureCase{"SNR 10 % .. 90 %", [](RunFigures& f) { f.snr500Low10Db = f.snr500High90Db = kInf; }, "no_noise"},
        FigureCase{"SNR 10 % .. 90 %", [](RunFigures& f) { f.snr500Low10Db = f.snr500High90Db = kNaN; }, "-"},
        FigureCase{"SNR 10 % .. 90 %", [](RunFigures& f) { f.snr500Low10Db = -kInf; }, "no_signal_.._11.3_dB"},
        FigureCase{"Noise bandwidth", [](RunFigures&) {}, "2257_Hz"},
        FigureCase{"Noise bandwidth", [](RunFigures& f) { f.noiseBandwidthHz = kNaN; }, "-"},
        FigureCase{"Filter gain at the pitch", [](RunFigures&) {}, "+0.3_dB"},
        FigureCase{"Filter gain at the pitch", [](RunFigures& f) { f.pitchGainDb = -16.2; }, "-16.2_dB"},
        FigureCase{"Filter gain at the pitch", [](RunFigures& f) { f.pitchGainDb = -0.04; }, "0.0_dB"},
        FigureCase{"Filter gain at the pitch", [](RunFigures& f) { f.pitchGainDb = kNaN; }, "-"},
        FigureCase{"QRM level", [](RunFigures&) {}, "off"},
        FigureCase{"QRM level",
                   [](RunFigures& f) {
                     // The QRM rows depend on this flag: without it the level reads "off" whatever
                     // the other QRM fields hold. The level itself follows the rule for minus
                     // zero, so -0.03 becomes 0.0.
                     f.qrm = true;
                     f.qrmLevelDb = -0.03;
                   },
                   "0.0_dB"},
        FigureCase{"QRM offset",
                   [](RunFigures& f) {
                     // An offset above the pitch carries an explicit plus sign, one below it a
                     // minus, and zero, as in the last QRM case, carries none.
                     f.qrm = true;
                     f.qrmOffsetHz = 50;
                   },
                   "+50_Hz"},
        FigureCase{"QRM offset",
                   [](RunFigures& f) {
                     f.qrm = true;
                     f.qrmOffsetHz = -30;
                   },
                   "-30_Hz"},
        FigureCase{"QRM offset",
                   [](RunFigures& f) {
                     f.qrm = true;
                     // This is 701 more than the largest 32-bit signed integer, so the field and
                     // its formatting must both be wider than that, or the offset would wrap to a
                     // negative number.
                     f.qrmOffsetHz = 2147484348;  // 700 Hz against a pitch of -2147483648
                   },
                   "+2147484348_Hz"},
        FigureCase{"QRM offset", [](RunFigures& f) { f.qrm = true; }, "0_Hz"},
        FigureCase{"Crashes", [](RunFigures&) {}, "259_/s"}, FigureCase{"Crash peak", [](RunFigures&) {}, "none"},
        FigureCase{"Crash peak",
                   [](RunFigures& f) {
                     // The count decides whether there is a peak to show; with the default count
                     // the row reads "none". This row puts the sample value first and the dBFS in
                     // brackets, while "Peak level" has them the other way round.
                     f.crashes = 3;
                     f.crashPeak = 14999;
                     f.crashPeakDbfs = 20 * std::log10(14999 / 32768.0);
                   },
                   "14999_(-6.8_dBFS)"},
        FigureCase{"Peak level", [](RunFigures&) {}, "-6.8_dBFS_(14999)"},
        FigureCase{"Peak level",
                   [](RunFigures& f) {
                     // The largest positive 16-bit sample lies one step below the full scale of
                     // 32768, so its level is a tiny negative number that would print as "-0.0"
                     // without the rule for minus zero.
                     f.imagePeak = 32767;
                     f.imagePeakDbfs = 20 * std::log10(32767 / 32768.0);  // -0.0003
                   },
                   "0.0_dBFS_(32767)"},
        FigureCase{"Peak level", [](RunFigures& f) { f.imagePeak = 0; }, "silent"},
        FigureCase{"Wrapped samples", [](RunFigures& f) { f.wrappedSamples = 1234; }, "1234"},
        FigureCase{"C/N0", [](RunFigures& f) { f.cn0DbHz = 38.27; }, "38.3_dB-Hz"},
        FigureCase{"C/N0", [](RunFigures& f) { f.cn0DbHz = kInf; }, "no_noise"},
        FigureCase{"C/N0", [](RunFigures& f) { f.cn0DbHz = kNaN; }, "-"},
        FigureCase{"Signal against the other test", [](RunFigures&) {}, "-"},  // no other test
        FigureCase{"Speed", [](RunFigures& f) { f.dotLength = 1764; }, "30.0_WPM_(150_LPM)"},
        FigureCase{"Speed", [](RunFigures& f) { f.dotLength = 1931; }, "27.4_WPM_(137_LPM)"},
        FigureCase{"Speed", [](RunFigures&) {}, "-"}, FigureCase{"AGC gain range", [](RunFigures&) {}, "off"},
        FigureCase{"AGC gain range",
                   [](RunFigures& f) {
                     // Both AGC rows need this flag and read "off" without it. The range is a
                     // plain width without a sign, while the lowest gain is a level and gets one,
                     // so 7.61 becomes +7.6.
                     f.agc = true;
                     f.agcGainRangeDb = 12.43;
                     f.agcLowestGainDb = 7.61;
                   },
                   "12.4_dB_(lowest_+7.6_dB)"},
        FigureCase{"AGC recovery", [](RunFigures&) {}, "off"},
        FigureCase{"AGC recovery",
                   [](RunFigures& f) {
                     // The two times are rounded differently: the recovery to milliseconds (0.1061
                     // becomes 0.106), the moment of the crash to hundredths (4.381 becomes 4.38).
                     f.agc = true;
                     f.agcLoudestCrashSeconds = 4.381;
                     f.agcRecoverySeconds = 0.1061;
                   },
                   "0.106_s_(after_4.38_s)"},
        FigureCase{"AGC recovery",
                   [](RunFigures& f) {
                     f.agc = true;
                     f.agcLoudestCrashSeconds = 19.5;
                     // NaN here is not shown as "-", as it is for the levels: it says that the
                     // gain had not recovered when the sound ended, and the time of the crash is
                     // still given.
                     f.agcRecoverySeconds = kNaN;
                   },
                   "not_by_the_end_(after_19.50_s)"}));

// The sign goes only when the rounded number is zero as a whole. -10.04 keeps it although its
// decimals round to 0, while -0.4 without decimals and -1e-300 lose it, as does a negative zero
// passed in.
TEST(FixedText, DecimalsWithoutMinusZero) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  for (const Case c :
       {Case{-0.04, 1, "0.0"}, Case{-0.0, 1, "0.0"}, Case{-0.4, 0, "0"}, Case{-0.06, 1, "-0.1"}, Case{-2.74, 1, "-2.7"},
        Case{2107.26, 0, "2107"}, Case{-1e-300, 3, "0.000"}, Case{-10.04, 1, "-10.0"}})
    EXPECT_EQ(Fixed(c.value, c.decimals), c.expected) << c.value;
}

// The run that the setting tests start from. The QRM values are filled in though QRM itself stays
// off, so the rows can show that a setting is listed even when it had no effect. Tests that need a
// second run copy this one and change single fields, so the changed fields are the only
// differences.
RunSettings Settings() {
  RunSettings s;
  s.power = "100";
  s.gain = "0";
  s.keying = 1;
  s.rampLength = 250;
  s.speed = "150";
  s.pitch = "700";
  s.text = "CQ DE QX9QQQ";
  s.qrmPower = "100";
  s.qrmGain = "-3";
  s.qrmPitch = "650";
  s.noise = 10;
  s.bandwidth = 5;
  // 44100 / 71 is 621.1 Hz, which the "Bandwidth" row shows rounded after the position of the
  // control: 5 (621 Hz).
  s.bandwidthHz = 44100.0 / 71;
  s.afGain = 10;
  s.lastPosition = 60000;
  s.dataLength = 120000;
  return s;
}

// Rows are compared by position, so adding, removing or moving a setting means changing this table
// as well. A number is tied to its unit with a no-break space, while lists such as "Normal, ramp
// 250" keep an ordinary space after the comma where a line may break.
TEST(SettingRows, EverySettingInTheWindowsOrderWithItsUnitJoined) {
  const std::vector<SettingRow> rows = SettingRows(Settings());
  const char* expected[][2] = {
      {"Power", "100_W"},
      {"Antenna gain", "0_dB"},
      {"Keying", "Normal, ramp_250"},
      {"Chirp", "off"},
      {"CW speed", "150_LPM"},
      {"CW pitch", "700_Hz"},
      {"Text", "CQ DE QX9QQQ"},
      {"QRM", "off"},
      {"QRM power", "100_W"},
      {"QRM gain", "-3_dB"},
      {"QRM pitch", "650_Hz"},
      {"Noise", "10"},
      {"QRN", "0"},
      {"Filter", "on"},
      {"Bandwidth", "5_(621_Hz)"},
      {"AF gain", "10"},
      {"Same noise", "off"},
      {"Fading", "none"},
      {"QRM fading", "none"},
      {"Fading seed", "0"},
      {"Noise seed", "0"},
      {"Receiver", "low-pass"},
      {"APF", "off"},
      {"Notch", "off"},
      {"Carrier", "none"},
      {"Band", "off"},
      {"Noise blanker", "off"},
      {"Binaural", "off"},
  };
  // Has to stop the test, not just report: the loop indexes `expected` by the row number and would
  // read past its end if there were more rows than entries.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].name, expected[r][0]);
    EXPECT_EQ(Shown(rows[r].value), expected[r][1]) << rows[r].name;
  }
}

TEST(CompareRows, OnlySettingsOfTwoRunsThatDifferAreMarked) {
  const std::optional<CompletedRun> none;
  // The second member is left empty because this run has no measured figures, and the last is null
  // because comparing settings needs no image.
  std::optional<CompletedRun> a = CompletedRun{Settings(), std::nullopt, nullptr};
  std::optional<CompletedRun> b = a;
  b->settings.power = "400";
  b->settings.fading = "qsb-fast";
  b->settings.time += std::chrono::seconds(5);  // a later run is not a different setting

  const std::vector<CompareRow> rows = CompareSettings(a, b);
  // The extra row is the time of the run, which comes after the settings.
  ASSERT_EQ(rows.size(), SettingRows(Settings()).size() + 1);
  std::vector<std::string> marked;
  for (const CompareRow& row : rows)
    if (row.differs) marked.push_back(row.name);
  // The names come in the order of the rows, not in the order in which the fields were changed,
  // and the list would also catch any row marked by mistake.
  EXPECT_EQ(marked, (std::vector<std::string>{"Power", "Fading"}));
  EXPECT_EQ(Shown(rows[0].value[0]), "100_W");
  EXPECT_EQ(Shown(rows[0].value[1]), "400_W");
  EXPECT_EQ(rows.back().name, "Time of the run");
  // The two times differ by five seconds and both are shown, yet the row was not among the marked
  // ones above.
  EXPECT_NE(rows.back().value[0], rows.back().value[1]);
  // Only the length is checked, 19 characters of date and time, so the test does not depend on
  // which moment the settings hold.
  EXPECT_EQ(rows.back().value[0].size(), std::string("2026-12-15 14:06:00").size());

  // One test not run yet: its column says so, and nothing is marked.
  for (const CompareRow& row : CompareSettings(a, none)) {
    // A missing run differs in every text, so the marking must look at whether both runs exist and
    // not just compare the two columns.
    EXPECT_FALSE(row.differs) << row.name;
    EXPECT_EQ(row.value[1], row.name == "Time of the run" ? "-" : "not run yet");
  }
}

// The receiver in one row, which differs like any setting.
TEST(CompareRows, TheReceiverOfEachTest) {
  std::optional<CompletedRun> a = CompletedRun{Settings(), std::nullopt, nullptr};
  std::optional<CompletedRun> b = a;
  // A reference into b, so each change made through it is seen by the next call of the lambda
  // below. It stays valid because b itself is not assigned again.
  RunSettings& s = b->settings;
  s.receiverFilter = ReceiverFilter::Cw;
  s.cwWidthHz = 250;
  s.agc = AgcMode::Fast;
  // Compares afresh on each call, so one test can step through several receivers. The row it
  // returns when none matches has empty values and fails the text checks.
  const auto receiver = [&] {
    for (const CompareRow& row : CompareSettings(a, b))
      if (row.name == "Receiver") return row;
    return CompareRow{"no such row", {}, false};
  };
  EXPECT_EQ(Shown(receiver().value[0]), "low-pass");
  EXPECT_EQ(Shown(receiver().value[1]), "CW_250_Hz, sharp, AGC fast");
  EXPECT_TRUE(receiver().differs);
  // A centre of its own adds "at 900 Hz"; before, with no centre set, the row named only the
  // width. Switching the AGC off removes its part from the text instead of writing "AGC off".
  s.cwCentreHz = 900;
  s.cwShape = CwFilterShape::Soft;
  s.agc = AgcMode::Off;
  EXPECT_EQ(Shown(receiver().value[1]), "CW_250_Hz at 900_Hz, soft");
  // With equal settings the mark must go, which shows that it came from the settings and not from
  // the use of the CW filter as such.
  a->settings = b->settings;
  EXPECT_FALSE(receiver().differs);
}

// The rows of the main window's filter say what filtered the sound: the CW filter's band where it
// ran in the low-pass's place (which the main window's switch and bandwidth then did not touch),
// and no bandwidth where the filter was off.
TEST(CompareRows, TheFilterRowsSayWhatFilteredTheSound) {
  std::optional<CompletedRun> a = CompletedRun{Settings(), std::nullopt, nullptr};
  std::optional<CompletedRun> b = a;
  // Looks rows up by name in a new comparison each time, so the changes to a and b between the
  // calls count.
  const auto row = [&](const char* name) {
    for (const CompareRow& r : CompareSettings(a, b))
      if (r.name == name) return r;
    return CompareRow{"no such row", {}, false};
  };
  RunSettings& s = b->settings;
  s.receiverFilter = ReceiverFilter::Cw;
  s.cwWidthHz = 250;
  EXPECT_EQ(Shown(row("Filter").value[0]), "on");
  EXPECT_EQ(Shown(row("Bandwidth").value[0]), "5_(621_Hz)");
  EXPECT_EQ(Shown(row("Filter").value[1]), "CW filter");
  EXPECT_EQ(Shown(row("Bandwidth").value[1]), "CW_575 .. 825_Hz");  // 700 Hz +- 125 Hz
  EXPECT_TRUE(row("Filter").differs);
  EXPECT_TRUE(row("Bandwidth").differs);
  struct Case {
    const char* pitch;
    int centre, width;
    const char* band;
  };
  // A centre other than 0 wins over the pitch: 900 +- 250 gives 650 to 1150. A pitch of 44800
  // sampled at 44,100 a second sounds at 700 Hz, so the band is 650 to 750. 150 +- 250 would start
  // at -100; the band moves up as a whole to start at 100 and keeps its width, ending at 600. A
  // pitch that is no number still gives a band, here also moved up to start at 100.
  for (const Case c : {Case{"700", 900, 500, "CW_650 .. 1150_Hz"}, Case{"44800", 0, 100, "CW_650 .. 750_Hz"},
                       Case{"150", 0, 500, "CW_100 .. 600_Hz"}, Case{"?", 0, 3000, "CW_100 .. 3100_Hz"}}) {
    s.pitch = c.pitch;
    s.cwCentreHz = c.centre;
    s.cwWidthHz = c.width;
    EXPECT_EQ(Shown(row("Bandwidth").value[1]), c.band) << c.pitch << " " << c.centre << " " << c.width;
  }
  // Two CW runs whose low-pass settings differ differ in nothing the filter did.
  a->settings = s;
  // Both runs have the CW filter at this point, so the switch and the bandwidth changed here had
  // no part in either sound and the two rows must stay unmarked.
  a->settings.filter = false;
  a->settings.bandwidth = 120;
  EXPECT_FALSE(row("Filter").differs);
  EXPECT_FALSE(row("Bandwidth").differs);
  // Back on the low-pass the same two fields count again: the switch is off, so the row says so,
  // and the bandwidth of 120 is not shown as if it had been used.
  a->settings.receiverFilter = ReceiverFilter::LowPass;
  EXPECT_EQ(Shown(row("Filter").value[0]), "off");
  EXPECT_EQ(Shown(row("Bandwidth").value[0]), "not used (filter off)");
}

// Covers three kinds of missing figure: a run completed without measurements asks to be run again,
// a band figure that does not apply is "-", and a test with no run at all has "-" throughout.
TEST(CompareRows, FiguresOfEachTestOrWhyThereAreNone) {
  const std::optional<CompletedRun> none;
  const std::optional<CompletedRun> unmeasured = CompletedRun{Settings(), std::nullopt, nullptr};
  const std::optional<CompletedRun> measured = CompletedRun{Settings(), Typical(), nullptr};
  const std::vector<CompareRow> rows = CompareFigures(measured, unmeasured);
  // The figures, then the band's five rows, "-" for runs in the panel's own units.
  const size_t figures = FigureRows(Typical()).size();
  ASSERT_EQ(rows.size(), figures + 5);
  EXPECT_EQ(rows[0].name, "SNR in 500 Hz");
  EXPECT_EQ(Shown(rows[0].value[0]), "11.3_dB");
  for (size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].value[1], r < figures ? "run again to measure" : "-");
    // Figures are not marked, even where one column has a number and the other a text; marking is
    // kept for the settings.
    EXPECT_FALSE(rows[r].differs);
  }
  for (const CompareRow& row : CompareFigures(none, measured)) EXPECT_EQ(row.value[0], "-");
}

// A listener who answers from a script: right in the first `right` trials, wrong after.
BlindTest Scored(int trials, int right) {
  BlindTest test(trials, 5);
  // The loop ends when the test is done, not at a count of its own. XIsA() is read anew before
  // each answer because an answer moves on to the next trial. Answering with the truth or its
  // opposite gives exactly `right` correct answers whatever order the test has drawn.
  for (int i = 0; !test.Done(); ++i) test.Answer(i < right ? test.XIsA() : !test.XIsA());
  return test;
}

// p is the chance of guessing at least as many right. For 7 of 8 that is (8 + 1) / 256 = 0.035;
// for 11 of 16 it is 6885 / 65536 = 0.105, shown as 0.11. Two significant digits are kept, and 16
// of 16, at 1 / 65536, falls under the smallest value shown.
TEST(BlindTexts, TheResultGivesThePValueOnceAndTheVerdict) {
  EXPECT_EQ(BlindResult(Scored(8, 7)), "7 of 8 correct, p = 0.035: a difference was heard");
  EXPECT_EQ(BlindResult(Scored(16, 12)), "12 of 16 correct, p = 0.038: a difference was heard");
  EXPECT_EQ(BlindResult(Scored(16, 14)), "14 of 16 correct, p = 0.0021: a difference was heard");
  EXPECT_EQ(BlindResult(Scored(16, 16)), "16 of 16 correct, p < 0.0001: a difference was heard");
  EXPECT_EQ(BlindResult(Scored(16, 11)), "11 of 16 correct, p = 0.11: no difference shown");
  EXPECT_EQ(BlindResult(Scored(8, 4)), "4 of 8 correct, p = 0.64: no difference shown");
  // The limit itself does not count as heard: p has to be below 0.05.
  EXPECT_EQ(BlindVerdict(0.05), "no difference shown");
  EXPECT_EQ(BlindVerdict(0.0499), "a difference was heard");
}

TEST(BlindTexts, DuringATestOnlyTheTrialAndItsControls) {
  BlindTest test(8, 3);
  EXPECT_EQ(TrialText(test), "Trial 1 of 8");
  BlindControls during = BlindControlsFor(&test);
  EXPECT_TRUE(during.playX && during.answer);
  EXPECT_FALSE(during.trials || during.start);
  // Seven answers leave the eighth trial open, so the text must still name it; the answer after
  // that ends the test and empties the text.
  for (int i = 0; i < 7; ++i) test.Answer(true);
  EXPECT_EQ(TrialText(test), "Trial 8 of 8");
  test.Answer(true);
  EXPECT_EQ(TrialText(test), "");
  // A finished test and no test at all, given as null, must offer the same controls. The casts
  // give both entries one type, without which the list in the loop would not compile.
  for (const BlindTest* state : {static_cast<const BlindTest*>(&test), static_cast<const BlindTest*>(nullptr)}) {
    const BlindControls between = BlindControlsFor(state);
    EXPECT_TRUE(between.trials && between.start);
    EXPECT_FALSE(between.playX || between.answer);
  }
}

TEST(BlindTexts, WhatGivesTheAnswerAway) {
  struct Case {
    // Applied to run B only; run A stays as Settings() returns it.
    void (*change)(RunSettings&);
    const char* expected;
  };
  const Case cases[] = {
      {[](RunSettings&) {}, ""},
      // Test A declares 50 ms more data than it wrote; that alone gives nothing away.
      {[](RunSettings& b) { b.dataLength -= 4410; }, ""},
      {[](RunSettings& b) { b.power = "400"; }, ""},
      {[](RunSettings& b) { b.lastPosition += 1; }, "length"},
      {[](RunSettings& b) { b.text = "CQ DE QX9QQR"; }, "text"},
      {[](RunSettings& b) { b.speed = "151"; }, "speed"},
      {[](RunSettings& b) { b.speed = "150.0"; }, "speed"},  // the texts as typed
      {[](RunSettings& b) {
         // The fields are changed in another order than the one expected, so the list must have an
         // order of its own: length, text, speed.
         b.speed = "100";
         b.text = "TEST";
         b.lastPosition = 90000;
       },
       "length, text, speed"},
  };
  for (const Case& c : cases) {
    RunSettings b = Settings();
    c.change(b);
    std::string found;
    // Puts the separator in front of each item but the first, so a single finding has no comma.
    for (const std::string& what : GiveAways(Settings(), b)) found += (found.empty() ? "" : ", ") + what;
    EXPECT_EQ(found, c.expected);
    const std::string question = GiveAwayQuestion(GiveAways(Settings(), b));
    // With nothing found the question is empty, so an empty text tells a front end that there is
    // nothing to ask before the test starts.
    EXPECT_EQ(question, found.empty() ? ""
                                      : "A and B differ in " + found +
                                            ", which may give the answer away. Start the blind test anyway?");
  }
}

// What a window hears of the engine's runs and of the sound output, told as it happens.
class AnnouncerTest : public ::testing::Test {
 protected:
  // The sound output as a window sees it: what the engine handed over last plays until it ends.
  struct Output : PlaybackControl {
    // Held by reference, so sounds played after construction are seen too; the recording must
    // outlive this object.
    const RecordedSound& sound;
    bool ended = false;
    bool available = true;
    explicit Output(const RecordedSound& recorded) : sound(recorded) {}
    bool SoundAvailable() const override { return available; }
    SoundPlaying PlayingSound() const override {
      // Once `ended` is set, a newly played sound is hidden as well, so a test has to clear the
      // flag before it plays the next one.
      if (ended || sound.played.empty()) return {};
      return {sound.played.back().image, sound.played.back().tag};
    }
    int64_t ElapsedMicroseconds() const override { return 0; }
    void Stop() override {}
  };

  // The order of these members matters: `output` binds to the sound inside `started`, and
  // `announcer` holds a pointer to `output` and writes into `said`. They are built from top to
  // bottom and destroyed in reverse, so the announcer goes before the things it uses.
  testing::StartedEngine started;
  Output output{started.sound};
  std::vector<std::string> said;
  present::Announcer announcer{&output, [this](const std::string& text) { said.push_back(text); }};
  // Runs before each test body, so that the first run is already announced.
  void SetUp() override { announcer.AnnounceRuns(started.engine); }
};

TEST_F(AnnouncerTest, EachCompletedRunWithItsOverloadAndTheEndOfItsSound) {
  // The run is announced from within Run() itself; Tick() is needed only to notice the end of a
  // sound.
  ASSERT_EQ(started.Run(), "");
  announcer.Tick();  // still playing: nothing more
  EXPECT_EQ(said, std::vector<std::string>{"Test A made, no overload"});
  output.ended = true;
  announcer.Tick();
  announcer.Tick();  // an end is told once
  EXPECT_EQ(said.back(), "Test A played");
  EXPECT_EQ(said.size(), 2u);

  // Selects test B for the runs that follow, which the last announcement then names.
  started.engine.SelectTest(false);
  started.values.PWREdit1 = "1OO";
  EXPECT_NE(started.Run(), "");  // refused: nothing said
  EXPECT_EQ(said.size(), 2u);
  // A tone at the 16-bit limit with noise on it: "Overload" shows and is said.
  started.values.PWREdit1 = "1073741.824";
  started.values.Noise1 = 50;
  // The new sound must count as playing again, since the flag was left set by the end of the first
  // one.
  output.ended = false;
  ASSERT_EQ(started.Run(), "");
  // Checks the premise first: if the run did not overload, the announcement below would prove
  // nothing.
  ASSERT_TRUE(started.indicators.overloadVisible);
  EXPECT_EQ(said.back(), "Test B made, overload: the sound hit the 16-bit limit");
  EXPECT_EQ(announcer.LastRun(), said.back());
}

// Three ways for a sound to end without a "played": another sound takes its place, the listener
// stops it, or there is no output to hear it on. The list at the end holds everything said, so an
// extra announcement at any step fails the test.
TEST_F(AnnouncerTest, ASoundReplacedStoppedOrUnheardEndsUntold) {
  ASSERT_EQ(started.Run(), "");
  announcer.PlayStarted(present::Playing::X);
  started.engine.PlayButton2Click();  // another window's sound takes its place
  announcer.Tick();
  // The tick found another sound playing than the one it watched, so it gave up watching without a
  // word.
  EXPECT_FALSE(announcer.Watching());

  announcer.PlayStarted(present::Playing::B);
  announcer.Stopped();
  // The stop was already told and ended the watching, so the silence that follows must not add a
  // "played".
  output.ended = true;
  announcer.Tick();

  output.ended = false;
  started.engine.PlayButton1Click();
  announcer.PlayStarted(present::Playing::A);
  // Set together with the end, this separates a sound that was played out from one that merely
  // vanished with its device.
  output.available = false;  // no device: nothing was heard
  output.ended = true;
  announcer.Tick();
  EXPECT_EQ(said, (std::vector<std::string>{"Test A made, no overload", "Playing X", "Playing test B", "Sound stopped",
                                            "Playing test A"}));
}

}  // namespace
}  // namespace pelqor

#include "present/receiver_controls.h"

namespace pelqor {
namespace {

// 0 can stand for "not a width" because the text "0" is itself refused. The two results are
// separate: a text may be no width yet and still be allowed to stand while more is typed.
struct WidthCase {
  const char* typed;
  int width;       // 0: not a width
  bool mayBecome;  // a control lets it stand while typed
};

// The quotes make the empty text and the trailing space of "250 " visible in a failure.
void PrintTo(const WidthCase& c, std::ostream* out) { *out << "'" << c.typed << "'"; }

class TypedWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(TypedWidth, IsTakenStandsOrIsRefused) {
  const WidthCase& c = GetParam();
  const std::optional<int> width = ReadCwWidth(c.typed);
  EXPECT_EQ(width.value_or(0), c.width);
  EXPECT_EQ(CwWidthMayBecome(c.typed), c.mayBecome);
}

// Widths run from 50 to 3000, both included. "49" is too small but may become 490, and "1,20" may
// become 1,200, so both stand. "3001" can only grow further out of range, "050" starts with a
// zero, and "4,5" could only lead to a number above 3000, so these are refused.
INSTANTIATE_TEST_SUITE_P(
    Widths, TypedWidth,
    ::testing::Values(WidthCase{"50", 50, true}, WidthCase{"3000", 3000, true}, WidthCase{"3,000", 3000, true},
                      WidthCase{"1,000", 1000, true}, WidthCase{"275", 275, true}, WidthCase{"", 0, true},
                      WidthCase{"4", 0, true}, WidthCase{"49", 0, true}, WidthCase{"1,", 0, true},
                      WidthCase{"1,20", 0, true}, WidthCase{"0", 0, false}, WidthCase{"050", 0, false},
                      WidthCase{"3001", 0, false}, WidthCase{"9999", 0, false}, WidthCase{"abc", 0, false},
                      WidthCase{"12,00", 0, false}, WidthCase{"1,0000", 0, false}, WidthCase{"-50", 0, false},
                      WidthCase{"250 ", 0, false}, WidthCase{"4,5", 0, false}));

TEST(ReceiverControls, TheListAndWhatActsWithWhichFilter) {
  std::vector<std::string> listed;
  for (int width : kCwWidthChoices) listed.push_back(CwWidthText(width));
  EXPECT_EQ(listed, (std::vector<std::string>{"50", "100", "150", "200", "250", "300", "400", "500", "600", "800",
                                              "1,000", "1,800", "2,400", "3,000"}));
  // Each listed text must read back as its own number, including those with a comma such as
  // "1,000"; otherwise picking an entry would not select its width.
  for (int width : kCwWidthChoices) EXPECT_EQ(ReadCwWidth(CwWidthText(width)), width);
  ReceiverChoice choice{.cwFilter = true, .widthHz = 250, .agc = AgcMode::Slow};
  EXPECT_TRUE(ReceiverControlsFor(choice).agc);
  // Returns a changed copy. The width and the AGC are carried over, so they are still there when
  // the CW filter is switched on again.
  const ReceiverChoice lowPass = WithCwFilter(choice, false);
  EXPECT_EQ(lowPass.agc, AgcMode::Slow);  // the AGC acts behind the low-pass as well
  EXPECT_EQ(lowPass.widthHz, 250);
  const ReceiverControlStates off = ReceiverControlsFor(lowPass);
  EXPECT_FALSE(off.centre || off.width || off.shape);
  EXPECT_TRUE(off.agc);
}

// The picture's description against the filter's measured figures (the README's table: sharp
// 250 Hz at 700 Hz has its -6 dB edges at 575 and 825 Hz, 84 and 81 dB down one width beyond).
TEST(ReceiverControls, ThePictureTellsTheFiltersFigures) {
  const CwResponsePicture sharp =
      CwResponseFor(ReceiverChoice{.cwFilter = true, .widthHz = 250, .shape = CwFilterShape::Sharp}, 700.0);
  EXPECT_TRUE(sharp.cw);
  const std::string start = "CW band-pass, sharp, 250 Hz wide: -6 dB at 575 and 825 Hz, ";
  // Stops the test on a mismatch, because the scan below starts reading right after this text.
  ASSERT_EQ(sharp.description.substr(0, start.size()), start);
  // Far below the 60 dB required one width beyond either edge; the noise measurement bottoms out at 81 dB.
  int below = 0, above = 0;
  // The numbers are read out of the sentence instead of comparing it whole, so the exact
  // attenuation may vary. 325 and 1075 Hz are one width of 250 Hz outside the edges at 575 and
  // 825.
  ASSERT_EQ(
      std::sscanf(sharp.description.c_str() + start.size(), "%d and %d dB down at 325 and 1075 Hz", &below, &above), 2)
      << sharp.description;
  EXPECT_GE(below, 81);
  EXPECT_GE(above, 81);
  EXPECT_NE(sharp.description.find("; its impulse response rings for "), std::string::npos);
  EXPECT_EQ(sharp.fromHz, 325.0);
  EXPECT_EQ(sharp.toHz, 1075.0);
  // The magnitude's top is the pass band (0 dB at y 0), its ends far down the skirts.
  double top = 1;
  // y grows downwards from 0 dB at 0 to -80 dB at 1, so the smallest y is the strongest point and
  // 60.0 / 80.0 marks 60 dB down.
  for (const auto& point : sharp.magnitude) top = std::min(top, point[1]);
  EXPECT_LT(top, 0.01);
  EXPECT_GT(sharp.magnitude.front()[1], 60.0 / 80.0);
  EXPECT_GT(sharp.magnitude.back()[1], 60.0 / 80.0);
  // The sharp filter rings longer than the soft one of the same width; a centre of its own is used.
  const CwResponsePicture soft = CwResponseFor(
      ReceiverChoice{.cwFilter = true, .centreHz = 1000, .widthHz = 250, .shape = CwFilterShape::Soft}, 700.0);
  // 1000 +- 125 Hz: the centre given in the choice replaces the pitch of 700 that is passed in.
  EXPECT_NE(soft.description.find("-6 dB at 875 and 1125 Hz"), std::string::npos) << soft.description;
  EXPECT_NE(soft.description.find("swells and dies away"), std::string::npos);
  EXPECT_GT(sharp.impulseMs, 1.5 * soft.impulseMs);
  std::printf("  %s\n  %s\n", sharp.description.c_str(), soft.description.c_str());
  // A default choice has no CW filter, and the picture says so through this flag.
  EXPECT_FALSE(CwResponseFor(ReceiverChoice{}, 700.0).cw);
}

// The picture both windows paint, in pixels at 96 dpi: sharp 250 Hz at 700 Hz plots 325 to
// 1075 Hz over x 3 .. 87 (the left half, 3 pixels in), 0 dB at y 3 and -80 dB at y 53, so its
// -6 dB edges (575 and 825 Hz, the 54th and 107th of 160 points) stand at x 31 and 59, y 6.75;
// the impulse response fills x 93 .. 177 about its zero line at y 28; the low-pass is only named.
TEST(ReceiverControls, TheScenePutsBothCurvesSideBySideAndNamesTheLowPass) {
  const CwResponsePicture sharp =
      CwResponseFor(ReceiverChoice{.cwFilter = true, .widthHz = 250, .shape = CwFilterShape::Sharp}, 700.0);
  const CwResponseScene scene = CwResponseSceneFor(sharp);
  EXPECT_EQ(scene.width, 180);
  EXPECT_EQ(scene.height, 56);
  EXPECT_TRUE(scene.caption.empty());
  // The lines are taken by index below, so their number and order are part of what is tested:
  // frame, magnitude, zero line, impulse response.
  ASSERT_EQ(scene.lines.size(), 4u);
  // Turns the points into pairs, which can be compared as a list and printed by GoogleTest.
  const auto corners = [](const SceneLine& line) {
    std::vector<std::pair<double, double>> points;
    for (const ScenePoint& p : line.points) points.emplace_back(p.x, p.y);
    return points;
  };
  using Points = std::vector<std::pair<double, double>>;
  // Five points for four corners, the last closing the frame. The far edges are at 179 and 55
  // because pixels count from 0 in a box of 180 by 56.
  EXPECT_EQ(corners(scene.lines[0]), (Points{{0, 0}, {179, 0}, {179, 55}, {0, 55}, {0, 0}}));
  EXPECT_EQ(scene.lines[0].colour, kSceneFrame);
  const SceneLine& magnitude = scene.lines[1];
  const SceneLine& zero = scene.lines[2];
  const SceneLine& impulse = scene.lines[3];
  EXPECT_EQ(magnitude.colour, (SceneColour{0, 0, 255}));
  EXPECT_EQ(impulse.colour, (SceneColour{128, 0, 0}));
  ASSERT_EQ(magnitude.points.size(), 160u);
  EXPECT_DOUBLE_EQ(magnitude.points.front().x, 3.0);
  EXPECT_DOUBLE_EQ(magnitude.points.back().x, 87.0);
  // Counted from 0, these are the 54th and 107th points: 3 + 53 * 84 / 159 = 31 and 3 + 106 * 84 /
  // 159 = 59. The height of -6 dB is 3 + 6 / 80 * 50 = 6.75; the tolerance of 0.3 pixels is about
  // half a dB.
  for (size_t edge : {53u, 106u}) {
    EXPECT_NEAR(magnitude.points[edge].x, edge == 53 ? 31.0 : 59.0, 1e-9);
    EXPECT_NEAR(magnitude.points[edge].y, 6.75, 0.3) << edge;
  }
  // The pass band's top between the edges; the ends more than 60 dB down.
  const auto top = std::min_element(magnitude.points.begin(), magnitude.points.end(),
                                    [](const ScenePoint& a, const ScenePoint& b) { return a.y < b.y; });
  EXPECT_NEAR(top->y, 3.0, 1e-9);
  EXPECT_GT(top->x, 31.0);
  EXPECT_LT(top->x, 59.0);
  // 60 dB down is at 3 + 37.5 = 40.5 pixels, and a greater y lies lower in the picture.
  EXPECT_GT(magnitude.points.front().y, 3 + 60.0 / 80 * 50);
  EXPECT_GT(magnitude.points.back().y, 3 + 60.0 / 80 * 50);
  EXPECT_TRUE(zero.dotted);
  EXPECT_EQ(corners(zero), (Points{{93, 28}, {177, 28}}));
  EXPECT_DOUBLE_EQ(impulse.points.front().x, 93.0);
  EXPECT_DOUBLE_EQ(impulse.points.back().x, 177.0);
  // Start at the opposite ends of the box, so that the first point replaces both; `high` is the
  // smallest y because y grows downwards.
  double high = 56, low = 0;
  for (const ScenePoint& p : impulse.points) {
    high = std::min(high, p.y);
    low = std::max(low, p.y);
  }
  EXPECT_GE(high, 3.0);
  EXPECT_LE(low, 53.0);
  EXPECT_TRUE(high == 3.0 || low == 53.0) << high << " " << low;  // the largest sample reaches an edge
  // A box grown wider by its row keeps the halves: the magnitude ends 3 pixels left of the middle.
  EXPECT_DOUBLE_EQ(CwResponseSceneFor(sharp, 240, 56).lines[1].points.back().x, 117.0);

  // Without the CW filter there is no curve to plot: the frame remains as the only line, and the
  // caption takes the place of the rest.
  const CwResponseScene lowPass = CwResponseSceneFor(CwResponseFor(ReceiverChoice{}, 700.0));
  EXPECT_EQ(lowPass.caption, "low-pass");
  ASSERT_EQ(lowPass.lines.size(), 1u);
  EXPECT_EQ(lowPass.lines[0].colour, kSceneFrame);
}

}  // namespace
}  // namespace pelqor
