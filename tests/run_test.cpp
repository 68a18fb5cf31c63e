#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine_fixture.h"

namespace pelqor {
namespace {

using testing::StartedEngine;

struct AmplitudeCase {
  long double watts;
  float db;
  int32_t amplitude;
};
class AmplitudeTable : public ::testing::TestWithParam<AmplitudeCase> {};

TEST_P(AmplitudeTable, IsTheRootOfMilliwattsTimesTheVoltageGain) {
  EXPECT_EQ(ToneAmplitude(GetParam().watts, GetParam().db), GetParam().amplitude);
}

INSTANTIATE_TEST_SUITE_P(Examples, AmplitudeTable,
                         ::testing::Values(AmplitudeCase{100, 0, 316}, AmplitudeCase{100, 3, 447},
                                           AmplitudeCase{100, 6, 631}, AmplitudeCase{100, -10, 100},
                                           AmplitudeCase{1, 0, 32}, AmplitudeCase{10, 0, 100},
                                           AmplitudeCase{1000, 0, 1000}, AmplitudeCase{0, 0, 0},
                                           AmplitudeCase{100, -1e6f, 0},
                                           // beyond 32 bits the amplitude keeps its low 32 bits
                                           AmplitudeCase{18446744073709551.616L, 0, 0}));

// Everything a run can leave behind, to compare before and after.
struct Snapshot {
  std::vector<int16_t> a, b, qrm;
  int32_t writePos;
  std::map<PanelLabel, std::string> labels;
  RunCursor cursor;
  bool overload;
  size_t played;
  explicit Snapshot(const StartedEngine& s)
      : a(s.engine.SoundA.begin(), s.engine.SoundA.end()),
        b(s.engine.SoundB.begin(), s.engine.SoundB.end()),
        qrm(s.engine.QrmBuffer.begin(), s.engine.QrmBuffer.end()),
        writePos(s.engine.WritePos),
        labels(s.indicators.labels),
        cursor(s.indicators.cursor),
        overload(s.indicators.overloadVisible),
        played(s.sound.played.size()) {}
};

TEST(Run, DefaultPanelBuildsTestAWithItsLabels) {
  StartedEngine s;
  s.values.Edit3 = "E";
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label1], "100 W");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label2], "0 dB");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Qlabel1], "100W, 0 dB");
  EXPECT_EQ(s.indicators.cursor, RunCursor::crDefault);
  ASSERT_EQ(s.sound.played.size(), 1u);
  EXPECT_EQ(s.sound.played[0].tag, ImageTag::A);
  EXPECT_EQ(s.sound.played[0].image, s.engine.LastRun(true)->image);
  // Leading dot, E (dot + two dot spaces), closing dot: 6 dot lengths after position 23.
  const int32_t W = 23 + 6 * 1764;
  EXPECT_EQ(s.engine.WritePos, W);
  EXPECT_EQ(DeclaredDataLength(s.engine.SoundA), 2u * W + 4410u);
}

TEST(Run, TestBChangesOnlyItsOwnImageAndLabels) {
  StartedEngine s;
  s.values.Edit3 = "EE";
  ASSERT_EQ(s.Run(), "");
  const Snapshot afterA(s);
  s.values.TestButton1 = false;
  s.values.PWREdit1 = " 5";  // the label copies the text as typed
  s.values.QRMbox = true;
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label3], " 5 W");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label1], afterA.labels.at(PanelLabel::Label1));
  EXPECT_EQ(s.indicators.labels[PanelLabel::Qlabel1], afterA.labels.at(PanelLabel::Qlabel1));
  EXPECT_TRUE(std::equal(afterA.a.begin(), afterA.a.end(), s.engine.SoundA.begin()));
  EXPECT_EQ(s.sound.played.back().tag, ImageTag::B);
  EXPECT_EQ(s.sound.played.back().image, s.engine.LastRun(false)->image);
  EXPECT_EQ(DeclaredDataLength(s.engine.SoundB), 2u * static_cast<uint32_t>(s.engine.WritePos));
}

TEST(Run, HeaderBytesStayFixedAndSizesFollowEachRun) {
  StartedEngine s;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.engine.SoundB.data());
  const std::vector<uint8_t> header(bytes, bytes + 46);
  s.values.TestButton1 = false;
  s.values.QRMbox = true;
  s.values.Noise1 = 100;
  s.values.QRN1 = 100;
  s.values.Edit3 = "TEST";
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(s.Run(), "");
    const uint32_t L = 2u * static_cast<uint32_t>(s.engine.WritePos);
    uint32_t declared, chunk;
    std::memcpy(&declared, bytes + 40, 4);
    std::memcpy(&chunk, bytes + 4, 4);
    EXPECT_EQ(declared, L);
    EXPECT_EQ(chunk, L + 36);
    EXPECT_TRUE(std::equal(header.begin(), header.begin() + 4, bytes));
    EXPECT_TRUE(std::equal(header.begin() + 8, header.begin() + 40, bytes + 8));
    EXPECT_EQ(s.engine.SoundB[22], -32208);
  }
  EXPECT_TRUE(
      std::all_of(s.engine.QrmBuffer.begin(), s.engine.QrmBuffer.begin() + 23, [](int16_t v) { return v == 0; }));
}

TEST(Run, SizesAreLittleEndianWordsOfTheHeader) {
  auto image = std::make_unique<SoundBuffer>();
  WriteHeader(*image);
  WriteDataLength(*image, 2 * 5000);  // test B ending at W = 5,000
  const auto* bytes = reinterpret_cast<const uint8_t*>(image->data());
  EXPECT_EQ(std::vector<uint8_t>(bytes + 40, bytes + 44), (std::vector<uint8_t>{0x10, 0x27, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes + 4, bytes + 8), (std::vector<uint8_t>{0x34, 0x27, 0, 0}));
  WriteDataLength(*image, 2 * 900000 + 4410);  // beyond 16 bits: the high word is used
  EXPECT_EQ(DeclaredDataLength(*image), 1804410u);
  EXPECT_EQ(DeclaredImage(*image).size(), 44u + 1804410u);
}

TEST(Run, StartUpImagesDeclareHalfASecondOfSilenceAfterOneLoudSample) {
  StartedEngine s;
  const auto image = DeclaredImage(s.engine.SoundA);
  EXPECT_EQ(image.size(), 44u + 65536u);
  EXPECT_EQ(s.engine.SoundA[22], -32208);
  EXPECT_TRUE(std::all_of(&s.engine.SoundA[23], &s.engine.SoundA[22 + 32768], [](int16_t v) { return v == 0; }));
}

TEST(Run, EmptyTextGivesTwoDotsOfSilence) {
  StartedEngine s;
  s.values.Edit3 = "";
  s.values.CWpitch = "not a pitch";  // never read: no element is keyed
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.engine.WritePos, 23 + 2 * 1764);
}

TEST(Run, ZeroPowerSilencesOnlyTheWantedStation) {
  StartedEngine s;
  s.values.PWREdit1 = "0";
  s.values.FilterBox = false;
  s.values.Edit3 = "T";
  ASSERT_EQ(s.Run(), "");
  EXPECT_TRUE(
      std::all_of(&s.engine.SoundA[23], &s.engine.SoundA[s.engine.WritePos + 1], [](int16_t v) { return v == 0; }));
  s.values.QRMbox = true;
  ASSERT_EQ(s.Run(), "");
  EXPECT_FALSE(
      std::all_of(&s.engine.SoundA[23], &s.engine.SoundA[s.engine.WritePos + 1], [](int16_t v) { return v == 0; }));
}

TEST(Run, ALongerRunLeavesNothingInTheDeclaredDataOfAShorterOne) {
  StartedEngine s;
  s.values.TestButton1 = false;
  s.values.Edit3 = "CQ CQ CQ DE TEST TEST";
  ASSERT_EQ(s.Run(), "");
  const std::vector<int16_t> first(s.engine.SoundB.begin(), s.engine.SoundB.end());
  s.values.Edit3 = "E";
  ASSERT_EQ(s.Run(), "");
  const int32_t W = s.engine.WritePos;
  // Test B declares 21 positions past W, where the first run's (filtered) tone was: now silence.
  for (int32_t p = W + 1; p <= W + 21; ++p) {
    EXPECT_NE(first[p], 0) << p;
    EXPECT_EQ(s.engine.SoundB[p], 0) << p;
  }
}

struct InterfererCase {
  bool testA;
  int32_t end;
};
class InterfererEnd : public ::testing::TestWithParam<InterfererCase> {};

TEST_P(InterfererEnd, AShortSignalEndsWhereTheInterfererEnds) {
  StartedEngine s;
  s.values.TestButton1 = GetParam().testA;
  s.values.QRMbox = true;
  s.values.QRMpitch = "650";
  s.values.Edit3 = "E";
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.engine.WritePos, GetParam().end);
  EXPECT_EQ(s.values.CWpitch, "700");  // the interferer returns the pitch it borrowed
}

INSTANTIATE_TEST_SUITE_P(Tests, InterfererEnd,
                         ::testing::Values(InterfererCase{true, 280499}, InterfererCase{false, 287555}));

// A run's image depends on its own settings only: the same settings give the same bytes in a
// fresh engine and after longer runs of either test, beyond the declared data as well.
TEST(Run, IsTheSameWhateverRanBefore) {
  const auto shortRun = [](PanelValues& v) {
    v = PanelValues{};
    v.Edit3 = "TEST";
    v.QRMbox = true;
    v.QRMpitch = "900";
    v.Noise1 = 50;
    v.QRN1 = 50;
  };
  StartedEngine fresh, used;
  fresh.engine.SetSameNoise(true);
  used.engine.SetSameNoise(true);
  shortRun(fresh.values);
  ASSERT_EQ(fresh.Run(), "");
  // Longer runs first: a long wanted text, then a long interferer under a short text.
  shortRun(used.values);
  used.values.Edit3 = "CQ CQ CQ DE QX9QQQ QX9QQQ K";
  used.values.CWSpeed = "60";
  ASSERT_EQ(used.Run(), "");
  shortRun(used.values);
  used.values.Edit3 = "";
  used.values.CWSpeed = "40";
  ASSERT_EQ(used.Run(), "");
  shortRun(used.values);
  ASSERT_EQ(used.Run(), "");
  EXPECT_TRUE(std::equal(fresh.engine.SoundA.begin(), fresh.engine.SoundA.end(), used.engine.SoundA.begin()));
  EXPECT_TRUE(std::equal(fresh.engine.QrmBuffer.begin(), fresh.engine.QrmBuffer.end(), used.engine.QrmBuffer.begin()));
}

// Each buffer is cleared beyond its keying when that keying completes, and only then: a run that
// stops inside a keying leaves that buffer as it was.
TEST(Run, ClearsEachBufferWhenItsKeyingCompletes) {
  const auto nonZeroBeyond = [](const SoundBuffer& b, int32_t p) {
    return std::any_of(b.begin() + p + 1, b.end(), [](int16_t x) { return x != 0; });
  };
  StartedEngine s;
  s.values.FilterBox = false;
  ASSERT_EQ(s.Run(), "");
  const int32_t shortEnd = s.engine.WritePos;  // the default text at 150 letters per minute
  s.values.QRMbox = true;
  const auto longRun = [&] {
    s.values.CWSpeed = "60";
    ASSERT_EQ(s.Run(), "");
    s.values.CWSpeed = "150";
  };

  longRun();
  s.values.QRMpitch = "abc";  // stops at the interferer's first element
  ASSERT_EQ(s.Run(), "'abc' is not a valid integer value");
  EXPECT_FALSE(nonZeroBeyond(s.engine.SoundA, shortEnd));
  EXPECT_TRUE(nonZeroBeyond(s.engine.QrmBuffer, shortEnd));
  s.values.QRMpitch = "700";

  longRun();
  s.values.CWpitch = "abc";  // stops at the wanted station's first element
  ASSERT_EQ(s.Run(), "'abc' is not a valid integer value");
  EXPECT_TRUE(nonZeroBeyond(s.engine.SoundA, shortEnd));
  s.values.CWpitch = "700";

  s.values.QRMbox = false;
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.engine.WritePos, shortEnd);
  EXPECT_FALSE(nonZeroBeyond(s.engine.SoundA, shortEnd));
  EXPECT_TRUE(nonZeroBeyond(s.engine.QrmBuffer, shortEnd));  // no interferer was keyed
}

TEST(Run, RandomTextsAfterStartUp) {
  StartedEngine s;
  EXPECT_EQ(s.engine.RandomText(), " AATEG PHDIJ BKBTB GVIRH");
  EXPECT_EQ(s.engine.RandomText(), " QTQHD HKFSG LDUGR WLUTA");
}

TEST(Run, ASampleOnALimitShowsOverloadAndTheNextRunHidesIt) {
  StartedEngine s;
  s.values.Edit3 = "TTTTTTTTTT";
  s.values.PWREdit1 = "1e15";  // amplitude 10^9: wrapped samples land on the limits now and then
  s.values.FilterBox = false;
  ASSERT_EQ(s.Run(), "");
  EXPECT_TRUE(s.indicators.overloadVisible);
  s.values.PWREdit1 = "100";
  ASSERT_EQ(s.Run(), "");
  EXPECT_FALSE(s.indicators.overloadVisible);
}

// Each way a run can stop, and what it leaves.
enum class StopsAt { Speed, Conversion, Stage };
struct FailureCase {
  const char* name;
  void (*set)(PanelValues&);
  const char* message;
  StopsAt stop;
};
class RunFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RunFailure, StopsWhereItFailsWithNothingUndone) {
  const FailureCase& c = GetParam();
  StartedEngine s;
  s.values.Edit3 = "TEST";
  ASSERT_EQ(s.Run(), "");
  s.indicators.overloadVisible = true;  // as a noisy earlier run would leave it
  s.values.Edit3 = "MORE TEXT";
  s.values.PWREdit1 = "50";
  const Snapshot before(s);
  c.set(s.values);
  const std::string pitch = s.values.CWpitch;
  EXPECT_EQ(s.Run(), c.message);
  const Snapshot after(s);
  EXPECT_FALSE(after.overload);
  EXPECT_EQ(after.played, before.played);
  EXPECT_EQ(s.values.CWpitch, pitch);
  EXPECT_TRUE(std::equal(before.a.begin(), before.a.begin() + 23, after.a.begin()));  // sizes unchanged
  EXPECT_EQ(after.b, before.b);
  const int32_t d = 1764;
  switch (c.stop) {
    case StopsAt::Speed:
      EXPECT_EQ(after.writePos, 23);
      EXPECT_EQ(after.a, before.a);
      EXPECT_EQ(after.cursor, RunCursor::crDefault);
      EXPECT_EQ(after.labels, before.labels);
      break;
    case StopsAt::Conversion:
      EXPECT_EQ(after.writePos, 23 + d);
      EXPECT_TRUE(std::all_of(&s.engine.SoundA[23], &s.engine.SoundA[23 + d + 1], [](int16_t v) { return v == 0; }));
      EXPECT_TRUE(std::equal(before.a.begin() + 24 + d, before.a.end(), after.a.begin() + 24 + d));
      EXPECT_EQ(after.cursor, RunCursor::crDefault);
      EXPECT_EQ(after.labels, before.labels);
      break;
    case StopsAt::Stage:
      EXPECT_EQ(after.cursor, RunCursor::crHourGlass);
      EXPECT_EQ(after.labels.at(PanelLabel::Label1), "50 W");  // the failed run's settings
      break;
  }
}

// One way to stop at each point; every text and message a field can give is in the bad-input table.
INSTANTIATE_TEST_SUITE_P(
    Table, RunFailure,
    ::testing::Values(FailureCase{"SpeedText", [](PanelValues& v) { v.CWSpeed = "fast"; },
                                  "'fast' is not a valid integer value", StopsAt::Speed},
                      FailureCase{"AmplitudeBeyond64Bits", [](PanelValues& v) { v.PWREdit1 = "1e40"; },
                                  "Invalid floating point operation", StopsAt::Conversion},
                      FailureCase{"QrmPitchText",
                                  [](PanelValues& v) {
                                    v.QRMbox = true;
                                    v.QRMpitch = "high";
                                  },
                                  "'high' is not a valid integer value", StopsAt::Stage}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(Run, AFailedStageKeepsTheHourglassUntilARunCompletes) {
  StartedEngine s;
  s.values.CWpitch = "x";
  EXPECT_EQ(s.Run(), "'x' is not a valid integer value");
  EXPECT_EQ(s.indicators.cursor, RunCursor::crHourGlass);
  s.values.CWpitch = "700";
  s.values.Edit3 = "E";
  ASSERT_EQ(s.Run(), "");
  EXPECT_EQ(s.indicators.cursor, RunCursor::crDefault);
}

TEST(Run, InterfererPitchFailureLeavesTheTargetUnmixed) {
  StartedEngine s;
  s.values.Edit3 = "E";
  s.values.QRMbox = true;
  s.values.QRMpitch = "bad";
  EXPECT_EQ(s.Run(), "'bad' is not a valid integer value");
  EXPECT_EQ(s.values.CWpitch, "700");
  EXPECT_EQ(s.engine.WritePos, 23);  // the interferer's keying stopped at its first element
  // Only the wanted signal lies in the image: beyond its end the image is still silent.
  EXPECT_TRUE(std::all_of(&s.engine.SoundA[23 + 6 * 1764], &s.engine.SoundA[300000], [](int16_t v) { return v == 0; }));
}

}  // namespace
}  // namespace pelqor
