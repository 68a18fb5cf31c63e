// What users type into each text field, run by run: the message each refused text gets and where
// the run stops (what it leaves behind), and, for texts that are accepted in spite of blanks,
// signs, exponents or the locale's separator, that they key exactly what the plain number keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace pelqor {
namespace {

using testing::StartedEngine;

enum class Field { PWREdit1, Edit2, CWSpeed, CWpitch, QRMpedit, QRMant, QRMpitch };

const char* FieldName(Field field) {
  constexpr const char* kNames[] = {"PWREdit1", "Edit2", "CWSpeed", "CWpitch", "QRMpedit", "QRMant", "QRMpitch"};
  return kNames[static_cast<int>(field)];
}

std::string& FieldText(PanelValues& v, Field field) {
  switch (field) {
    case Field::PWREdit1:
      return v.PWREdit1;
    case Field::Edit2:
      return v.Edit2;
    case Field::CWSpeed:
      return v.CWSpeed;
    case Field::CWpitch:
      return v.CWpitch;
    case Field::QRMpedit:
      return v.QRMpedit;
    case Field::QRMant:
      return v.QRMant;
    case Field::QRMpitch:
      return v.QRMpitch;
  }
  return v.PWREdit1;
}

// Where a run with the text stops.
enum class Stop {
  Completes,       // the run completes and plays
  LeadingSilence,  // at the first dot length: WritePos 23, image, labels and cursor untouched
  Amplitudes,      // converting power and gain: the leading silence keyed, labels and cursor untouched
  FirstElement,    // at the text's first element: labels written, hourglass left, sizes untouched
  Interferer,      // at the interferer's first element: as FirstElement, WritePos 23, CWpitch its own
};

struct FieldInput {
  Field field;
  std::string text;
  std::string message;  // what the error box shows, "" when the run completes
  Stop stop;
  std::string separator = ".";
  std::string sameAs = "";  // an accepted text keys exactly what this one keys with separator "."
  bool qrm = false;         // QRMbox ticked
  std::string edit3 = "E";  // the text the run keys
};

void PrintTo(const FieldInput& c, std::ostream* os) {
  *os << FieldName(c.field) << " '" << c.text << "' (separator '" << c.separator << "', QRM " << (c.qrm ? "on" : "off")
      << ", Edit3 '" << c.edit3 << "')";
}

// The run's speed unless the case sets it: fast enough that the interferer stays short.
constexpr const char* kSpeed = "600";
constexpr int32_t kDotLength = 441;  // 264600 / 600

// A started engine that has already completed one run (so that "untouched" is visible), set up
// for the case, with `text` in the case's field.
struct CaseEngine : StartedEngine {
  CaseEngine(const FieldInput& c, const std::string& text, const std::string& separator) {
    values.CWSpeed = kSpeed;
    values.FilterBox = false;  // the filter plays no part in reading the fields
    values.Noise1 = 20;        // so that what a run leaves is not all zeros
    values.QRMbox = c.qrm;
    values.Edit3 = "TEST";
    EXPECT_EQ(Run(), "");
    values.Edit3 = c.edit3;
    engine.SetDecimalSeparator(separator);
    FieldText(values, c.field) = text;
  }
};

bool AllZero(const SoundBuffer& image, int32_t from, int32_t to) {
  return std::all_of(&image[from], &image[to + 1], [](int16_t v) { return v == 0; });
}

bool SameSizes(const SoundBuffer& a, const SoundBuffer& b) {
  return a[2] == b[2] && a[3] == b[3] && a[20] == b[20] && a[21] == b[21];
}

class FieldInputTable : public ::testing::TestWithParam<FieldInput> {};

TEST_P(FieldInputTable, GetsItsMessageAndStopsWhereItShould) {
  const FieldInput& c = GetParam();
  CaseEngine s(c, c.text, c.separator);
  const SoundBuffer before = s.engine.SoundA;
  const auto labelsBefore = s.indicators.labels;
  const size_t playedBefore = s.sound.played.size();
  s.indicators.overloadVisible = true;  // every run hides it first

  EXPECT_EQ(s.Run(), c.message);

  const SoundBuffer& after = s.engine.SoundA;
  const bool labelsWritten =
      s.indicators.labels.at(PanelLabel::Label1) == s.values.PWREdit1 + " W" &&
      s.indicators.labels.at(PanelLabel::Label2) == s.values.Edit2 + " dB" &&
      s.indicators.labels.at(PanelLabel::Qlabel1) == s.values.QRMpedit + "W, " + s.values.QRMant + " dB";
  EXPECT_EQ(s.values.CWpitch, c.field == Field::CWpitch ? c.text : "700");  // lent to the interferer, given back
  EXPECT_TRUE(c.stop == Stop::Completes || std::equal(before.begin(), before.begin() + 23, after.begin()));
  switch (c.stop) {
    case Stop::Completes:
      EXPECT_EQ(s.sound.played.size(), playedBefore + 1);
      EXPECT_EQ(s.indicators.cursor, RunCursor::crDefault);
      EXPECT_TRUE(labelsWritten);
      break;
    case Stop::LeadingSilence:
      EXPECT_EQ(s.engine.WritePos, 23);
      EXPECT_TRUE(after == before);
      EXPECT_EQ(s.indicators.labels, labelsBefore);
      EXPECT_EQ(s.indicators.cursor, RunCursor::crDefault);
      break;
    case Stop::Amplitudes:
      EXPECT_EQ(s.engine.WritePos, 23 + kDotLength);
      EXPECT_TRUE(AllZero(after, 23, 23 + kDotLength));
      EXPECT_TRUE(std::equal(before.begin() + 24 + kDotLength, before.end(), after.begin() + 24 + kDotLength));
      EXPECT_EQ(s.indicators.labels, labelsBefore);
      EXPECT_EQ(s.indicators.cursor, RunCursor::crDefault);
      break;
    case Stop::FirstElement:
    case Stop::Interferer:
      EXPECT_EQ(s.engine.WritePos, c.stop == Stop::Interferer ? 23 : 23 + kDotLength);
      EXPECT_TRUE(SameSizes(after, before));
      EXPECT_TRUE(labelsWritten);
      EXPECT_EQ(s.indicators.cursor, RunCursor::crHourGlass);
      break;
  }
  if (c.stop != Stop::Completes) {
    EXPECT_EQ(s.sound.played.size(), playedBefore);
    EXPECT_FALSE(s.indicators.overloadVisible);
  }

  if (!c.sameAs.empty()) {
    CaseEngine plain(c, c.sameAs, ".");
    ASSERT_EQ(plain.Run(), "");
    EXPECT_EQ(s.engine.WritePos, plain.engine.WritePos);
    EXPECT_TRUE(after == plain.engine.SoundA) << "keys differently from '" << c.sameAs << "'";
  }
}

const std::string kWithNul(
    "1\0"
    "2",
    3);                                                                 // pasted from somewhere binary
const std::string kArabicSeparator = "\xD9\xAB";                        // two bytes in UTF-8
const std::string kCyrillic = "\xD1\x81\xD1\x82\xD0\xBE";               // "сто", a hundred
const std::string kFullWidth = "\xEF\xBC\x91\xEF\xBC\x90\xEF\xBC\x90";  // "１００"

std::string NotFloat(const std::string& text) { return "'" + text + "' is not a valid floating point value"; }
std::string NotInteger(const std::string& text) { return "'" + text + "' is not a valid integer value"; }
std::string TooSlow(const std::string& speed) {
  return "CW speed " + speed + " is out of range: use 11 letters per minute or more";
}
const std::string kInvalid = "Invalid floating point operation";
const std::string kOverflow = "Floating point overflow";
const std::string kDivision = "Floating point division by zero";

// Power and gain texts, of the wanted station and of the interferer, all read before the keying.
std::vector<FieldInput> PowerAndGainCases() {
  using F = Field;
  const Stop A = Stop::Amplitudes, C = Stop::Completes;
  return {
      // Transmitter power, W: any number the extended format holds, with the locale's separator.
      {F::PWREdit1, "100W", NotFloat("100W"), A},
      {F::PWREdit1, "", NotFloat(""), A},
      {F::PWREdit1, "   ", NotFloat("   "), A},
      {F::PWREdit1, "1,5", NotFloat("1,5"), A, "."},
      {F::PWREdit1, "1.5", NotFloat("1.5"), A, ","},
      {F::PWREdit1, "1,5", "", C, ",", "1.5"},
      {F::PWREdit1, " 1.5 ", "", C, ".", "1.5"},
      {F::PWREdit1, "1" + kArabicSeparator + "5", "", C, kArabicSeparator, "1.5"},
      {F::PWREdit1, "1.5", NotFloat("1.5"), A, kArabicSeparator},
      {F::PWREdit1, "1\xD9", NotFloat("1\xD9"), A, kArabicSeparator},  // half of the separator
      {F::PWREdit1, "+2.5e1", "", C, ".", "25"},
      {F::PWREdit1, "2500E-2", "", C, ".", "25"},
      {F::PWREdit1, "-0", "", C, ".", "0"},
      {F::PWREdit1, "1e-5000", "", C, ".", "0"},
      {F::PWREdit1, "4294967296", "", C},  // beyond 32 bits: a loud, wrapped tone
      {F::PWREdit1, "-5", kInvalid, A},    // square root of a negative power
      {F::PWREdit1, "1e39", kInvalid, A},  // beyond single: the amplitude passes 2^63
      {F::PWREdit1, "1e4930", kOverflow, A},
      {F::PWREdit1, "1e5000", NotFloat("1e5000"), A},  // beyond the extended range
      {F::PWREdit1, "1e", NotFloat("1e"), A},
      {F::PWREdit1, "1 000", NotFloat("1 000"), A},
      {F::PWREdit1, "0x10", NotFloat("0x10"), A},
      {F::PWREdit1, "inf", NotFloat("inf"), A},
      {F::PWREdit1, "nan", NotFloat("nan"), A},
      {F::PWREdit1, kCyrillic, NotFloat(kCyrillic), A},
      {F::PWREdit1, kFullWidth, NotFloat(kFullWidth), A},
      {F::PWREdit1, kWithNul, NotFloat(kWithNul), A},
      // Antenna gain, dB: held as a single, and 10^(G/20) must stay in the extended range.
      {F::Edit2, "3 dB", NotFloat("3 dB"), A},
      {F::Edit2, "", NotFloat(""), A},
      {F::Edit2, "-3,5", "", C, ",", "-3.5"},
      {F::Edit2, "-3,5", NotFloat("-3,5"), A, "."},
      {F::Edit2, " +6 ", "", C, ".", "6"},
      {F::Edit2, "6E0", "", C, ".", "6"},
      {F::Edit2, "1e-50", "", C, ".", "0"},      // below the single range: 0 dB
      {F::Edit2, "-98642", "", C, ".", "-400"},  // no tone at all, like any very low gain
      {F::Edit2, "1e39", kOverflow, A},          // beyond single
      {F::Edit2, "-1e39", kOverflow, A},
      {F::Edit2, "4294967296", kOverflow, A},  // 10^(G/20) beyond the extended range
      {F::Edit2, "98642", kOverflow, A},
      {F::Edit2, "98000", kInvalid, A},  // a finite amplitude beyond 2^63
      {F::Edit2, "1e5000", NotFloat("1e5000"), A},
      {F::Edit2, "inf", NotFloat("inf"), A},
      {F::Edit2, "-nan", NotFloat("-nan"), A},
      {F::Edit2, kCyrillic, NotFloat(kCyrillic), A},
      // The interferer's power and gain are converted whether QRM is ticked or not.
      {F::QRMpedit, "100W", NotFloat("100W"), A},
      {F::QRMpedit, "", NotFloat(""), A},
      {F::QRMpedit, "-0.5", kInvalid, A},
      {F::QRMpedit, "-0.5", kInvalid, A, ".", "", true},
      {F::QRMpedit, "1e4930", kOverflow, A},
      {F::QRMpedit, "1e5000", NotFloat("1e5000"), A},
      {F::QRMpedit, "1,5", "", C, ",", "1.5", true},
      {F::QRMpedit, " 1.5e0 ", "", C, ".", "1.5", true},
      {F::QRMpedit, "nan", NotFloat("nan"), A, ".", "", true},
      {F::QRMpedit, kCyrillic, NotFloat(kCyrillic), A},
      {F::QRMant, "x", NotFloat("x"), A},
      {F::QRMant, "", NotFloat(""), A, ".", "", true},
      {F::QRMant, "-6,0", "", C, ",", "-6", true},
      {F::QRMant, "-6,0", NotFloat("-6,0"), A, ".", "", true},
      {F::QRMant, "1e39", kOverflow, A},
      {F::QRMant, "98642", kOverflow, A},
      {F::QRMant, "inf", NotFloat("inf"), A},
      {F::QRMant, kFullWidth, NotFloat(kFullWidth), A},
  };
}

// Speed and pitch texts, integers of 32 bits read by the keyer.
std::vector<FieldInput> SpeedAndPitchCases() {
  using F = Field;
  const Stop S = Stop::LeadingSilence, E = Stop::FirstElement, I = Stop::Interferer, C = Stop::Completes;
  return {
      // Speed, letters per minute: 11 and above; read at the leading silence, before anything else.
      {F::CWSpeed, "fast", NotInteger("fast"), S},
      {F::CWSpeed, "", NotInteger(""), S},
      {F::CWSpeed, " ", NotInteger(" "), S},
      {F::CWSpeed, " 150 ", "", C, ".", "150"},
      {F::CWSpeed, "+150", "", C, ".", "150"},
      {F::CWSpeed, "150.0", NotInteger("150.0"), S},
      {F::CWSpeed, "150,0", NotInteger("150,0"), S, ","},
      {F::CWSpeed, "1.5e2", NotInteger("1.5e2"), S},
      {F::CWSpeed, "0", kDivision, S},
      {F::CWSpeed, "-0", kDivision, S},
      {F::CWSpeed, "10", TooSlow("10"), S},
      {F::CWSpeed, "1", TooSlow("1"), S},
      {F::CWSpeed, "-150", TooSlow("-150"), S},
      {F::CWSpeed, "-2147483648", TooSlow("-2147483648"), S},
      {F::CWSpeed, "11", "", C},
      {F::CWSpeed, "529200", "", C},  // a dot length of 0: the text lands on one spot
      {F::CWSpeed, "2147483647", "", C, ".", "529200"},
      {F::CWSpeed, "2147483648", NotInteger("2147483648"), S},
      {F::CWSpeed, "99999999999", NotInteger("99999999999"), S},
      {F::CWSpeed, "inf", NotInteger("inf"), S},
      {F::CWSpeed, "nan", NotInteger("nan"), S},
      {F::CWSpeed, kCyrillic, NotInteger(kCyrillic), S},
      {F::CWSpeed, kFullWidth, NotInteger(kFullWidth), S},
      {F::CWSpeed, kWithNul, NotInteger(kWithNul), S},
      // Pitch, Hz: any 32-bit integer; read at every element, so only a text with elements reads it.
      {F::CWpitch, "700 Hz", NotInteger("700 Hz"), E},
      {F::CWpitch, "", NotInteger(""), E},
      {F::CWpitch, "700.0", NotInteger("700.0"), E},
      {F::CWpitch, "7e2", NotInteger("7e2"), E},
      {F::CWpitch, " +700 ", "", C, ".", "700"},
      {F::CWpitch, "-700", "", C},
      {F::CWpitch, "0", "", C},
      {F::CWpitch, "2147483647", "", C},
      {F::CWpitch, "2147483648", NotInteger("2147483648"), E},
      {F::CWpitch, "-2147483649", NotInteger("-2147483649"), E},
      {F::CWpitch, "nan", NotInteger("nan"), E},
      {F::CWpitch, kCyrillic, NotInteger(kCyrillic), E},
      {F::CWpitch, "x", "", C, ".", "700", false, ""},    // no element, no pitch read
      {F::CWpitch, "x", "", C, ".", "700", false, "-:"},  // characters without a pattern
      // The interferer's pitch: read only while QRM is ticked, at the interferer's first element.
      {F::QRMpitch, "high", NotInteger("high"), I, ".", "", true},
      {F::QRMpitch, "", NotInteger(""), I, ".", "", true},
      {F::QRMpitch, "700.5", NotInteger("700.5"), I, ".", "", true},
      {F::QRMpitch, "2147483648", NotInteger("2147483648"), I, ".", "", true},
      {F::QRMpitch, kCyrillic, NotInteger(kCyrillic), I, ".", "", true},
      {F::QRMpitch, " 700 ", "", C, ".", "700", true},
      {F::QRMpitch, "-1", "", C, ".", "", true},
      {F::QRMpitch, "high", "", C, ".", "700", false},  // QRM off: never read
  };
}

std::string CaseName(const ::testing::TestParamInfo<FieldInput>& info) {
  return std::string(FieldName(info.param.field)) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(PowerAndGain, FieldInputTable, ::testing::ValuesIn(PowerAndGainCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(SpeedAndPitch, FieldInputTable, ::testing::ValuesIn(SpeedAndPitchCases()), CaseName);

}  // namespace
}  // namespace pelqor
