// The settings' schema and set-up files: what a set-up holds, what opening one does to the panel,
// and every file that cannot be one.
#include "setup/setup_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "engine_fixture.h"
#include "present/compare_rows.h"
#include "synth/settings_schema.h"

namespace pelqor {
namespace {

using nlohmann::json;

// The companion window's rows of the window's defaults after start-up, as the window showed them
// before the rows were made from the schema, and the seeds' rows after them.
TEST(SettingSchema, RowsOfTheDefaultsReadAsTheWindowShowsThem) {
  RunSettings s = SettingsFromPanel(PanelValues{}, true);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Power", "100\u00A0W"},
      {"Antenna gain", "0\u00A0dB"},
      {"Keying", "Normal, ramp\u00A0250"},
      {"Chirp", "off"},
      {"CW speed", "150\u00A0LPM"},
      {"CW pitch", "700\u00A0Hz"},
      {"Text", "CQ DE QX9QQQ QX9QQQ"},
      {"QRM", "off"},
      {"QRM power", "100\u00A0W"},
      {"QRM gain", "0\u00A0dB"},
      {"QRM pitch", "700\u00A0Hz"},
      {"Noise", "0"},
      {"QRN", "0"},
      {"Filter", "on"},
      {"Bandwidth", "70\u00A0(2205\u00A0Hz)"},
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
  const std::vector<SettingRow> rows = SettingRows(s);
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, expected[i].first);
    EXPECT_EQ(rows[i].value, expected[i].second) << rows[i].name;
  }
}

// The sliders' ranges and defaults are the track bars' (stored figures, not the constants).
TEST(SettingSchema, SlidersHaveTheTrackBarsRangesAndDefaults) {
  struct Case {
    const char* key;
    int64_t low;
    uint64_t high;
    int64_t defaultValue;
  };
  for (const Case& c :
       {Case{"noise", 0, 100, 0}, Case{"qrn", 0, 100, 0}, Case{"bandwidth", 5, 120, 70}, Case{"af_gain", 0, 40, 10}}) {
    // The lookup gives a pointer, and a key the schema does not know gives null, so the assertion
    // must come before the fields are read.
    const SettingDescription* setting = FindSetting(c.key);
    ASSERT_NE(setting, nullptr) << c.key;
    EXPECT_EQ(setting->low, c.low) << c.key;
    EXPECT_EQ(setting->high, c.high) << c.key;
    // std::get throws when the default is held as another type, so this checks that the slider's
    // default is an integer as well as its value.
    EXPECT_EQ(std::get<int64_t>(DefaultValue(*setting)), c.defaultValue) << c.key;
  }
  // The noise seed takes the full unsigned 32-bit range and the fading seed the full unsigned
  // 64-bit range. The latter, 2^64 - 1, does not fit a signed 64-bit integer, so high has to be
  // unsigned although low is signed.
  EXPECT_EQ(FindSetting("noise_seed")->high, 4294967295u);
  EXPECT_EQ(FindSetting("fading_seed")->high, 18446744073709551615u);
}

// Every control away from its default: each of the four copies between the panel, its values and a
// run's settings carries every one of them, and only the shared ones reach the panel from a set-up.
PanelValues EveryControlChanged() {
  return {.PWREdit1 = "5",
          .Edit2 = "-3",
          .keying1 = 4,
          .ChirpBox1 = true,
          .CWSpeed = "90",
          .CWpitch = "610",
          .Edit3 = "TEST",
          .QRMbox = true,
          .QRMpedit = "20",
          .QRMant = "6",
          .QRMpitch = "760",
          .Noise1 = 37,
          .QRN1 = 81,
          .FilterBox = false,
          .BandwidthBar = 12,
          .VolymBar1 = 33,
          .TestButton1 = false};
}

TEST(SettingSchema, ThePanelsCopiesCarryEveryControl) {
  const PanelValues changed = EveryControlChanged();
  StoredPanel panel;
  panel.values = changed;
  EXPECT_EQ(ReadPanel(panel), changed);

  const RunSettings s = SettingsFromPanel(changed, false);
  EXPECT_EQ(
      std::make_tuple(s.power, s.gain, s.keying, s.chirp, s.speed, s.pitch, s.text, s.qrm, s.qrmPower, s.qrmGain,
                      s.qrmPitch, s.noise, s.qrn, s.filter, s.bandwidth, s.afGain, s.testA),
      std::make_tuple("5", "-3", 4, true, "90", "610", "TEST", true, "20", "6", "760", 37, 81, false, 12, 33, false));
  EXPECT_EQ(PanelFromSettings(s), changed);

  // Each test's power and gain live in its labels, and which test is selected is no control of both.
  StoredPanel shared;
  WriteSharedControls(shared, changed);
  PanelValues expected = changed;
  expected.PWREdit1 = "100";
  expected.Edit2 = "0";
  expected.TestButton1 = true;
  EXPECT_EQ(shared.values, expected);
}

TEST(SettingSchema, SlidersBeyondTheTrackBarsStopAtTheirEnds) {
  PanelValues beyond;
  beyond.Noise1 = 150;
  beyond.QRN1 = -1;
  beyond.BandwidthBar = 0;
  beyond.VolymBar1 = 41;
  const RunSettings s = SettingsFromPanel(beyond, true);
  EXPECT_EQ(std::make_tuple(s.noise, s.qrn, s.bandwidth, s.afGain), std::make_tuple(100, 0, 5, 40));
}

// The CW filter's settings act with it only, the blanker's threshold and width with the blanker;
// the AGC acts behind either filter.
TEST(SettingSchema, NeedsOfTheCwFiltersSettings) {
  RunSettings s = SettingsFromPanel(PanelValues{}, true);
  s.cwShape = CwFilterShape::Soft;
  s.cwCentreHz = 900;
  s.agc = AgcMode::Slow;
  s.noiseBlankerDb = 20;
  for (const SettingId id :
       {SettingId::CwWidthHz, SettingId::CwCentreHz, SettingId::CwShape, SettingId::NoiseBlankerDb})
    EXPECT_FALSE(SettingActs(id, s)) << Setting(id).key;
  EXPECT_TRUE(SettingActs(SettingId::Noise, s));
  EXPECT_TRUE(SettingActs(SettingId::Agc, s));
  KeepNeeds(s);
  EXPECT_EQ(s.agc, AgcMode::Slow);  // kept: it acts behind the low-pass
  EXPECT_EQ(s.noiseBlankerDb, 20);  // kept, and does nothing
  s.noiseBlanker = true;
  EXPECT_TRUE(SettingActs(SettingId::NoiseBlankerDb, s));
  EXPECT_EQ(s.cwShape, CwFilterShape::Soft);  // kept, and does nothing
  EXPECT_EQ(s.cwCentreHz, 900);
  s.receiverFilter = ReceiverFilter::Cw;
  s.agc = AgcMode::Fast;
  KeepNeeds(s);
  EXPECT_EQ(s.agc, AgcMode::Fast);
  for (const SettingId id : {SettingId::CwWidthHz, SettingId::CwCentreHz, SettingId::CwShape, SettingId::Agc})
    EXPECT_TRUE(SettingActs(id, s)) << Setting(id).key;
}

// Each choice's names as files write them, in its enum's order (stored names, not the table).
TEST(SettingSchema, ChoicesAreNamedAsFilesWriteThem) {
  EXPECT_EQ(NameOf(CwFilterShape::Soft), "soft");
  EXPECT_EQ(NameOf(AgcMode::Slow), "slow");
  EXPECT_EQ(NameOf(ReceiverFilter::LowPass), "low-pass");
  EXPECT_EQ(ChoiceNamed<AgcMode>("fast"), AgcMode::Fast);
  EXPECT_EQ(ChoiceNamed<ReceiverFilter>("cw"), ReceiverFilter::Cw);
  EXPECT_EQ(ChoiceNamed<CwFilterShape>("Soft"), std::nullopt);
  RunSettings s;
  Setting(SettingId::CwShape).set(s, std::string("soft"));
  Setting(SettingId::Agc).set(s, std::string("fast"));
  EXPECT_EQ(std::make_tuple(s.cwShape, s.agc), std::make_tuple(CwFilterShape::Soft, AgcMode::Fast));
  EXPECT_EQ(Setting(SettingId::ReceiverFilter).get(s), SettingValue(std::string("low-pass")));
}

// A number text with the reader's separator in the place of whichever it was typed with.
std::string InReadersForm(std::string text, const std::string& separator) {
  for (char& c : text)
    if (c == '.' || c == ',') c = separator[0];
  return text;
}

// Two tests that differ in everything a set-up holds.
SetUp TwoTests() {
  PanelValues a;
  a.PWREdit1 = "5";
  // The decimal comma is kept as typed: gain is a text in the set-up, and the label made from it
  // later reads "-3,5 dB".
  a.Edit2 = "-3,5";
  a.keying1 = 3;
  a.ChirpBox1 = true;
  a.CWSpeed = "90";
  // A two-byte UTF-8 letter and quotation marks: the first must pass through JSON unharmed, the
  // second must be escaped in the file and come back bare.
  a.Edit3 = "\xC3\x85sa \"73\"";
  a.QRMbox = true;
  a.QRMpitch = "610";
  a.Noise1 = 20;
  a.QRN1 = 100;
  a.FilterBox = false;
  a.BandwidthBar = 5;
  a.VolymBar1 = 40;
  pelqor::SetUp setUp;
  setUp.selectedA = false;
  // Index 0 is test A and index 1 test B, here and wherever tests is used. emplace fills the
  // optional and returns a reference to the settings inside it, so the lines below change the
  // set-up itself.
  RunSettings& sa = setUp.tests[0].emplace(SettingsFromPanel(a, true));
  sa.rampLength = 1250;  // "Ringing" picked
  sa.fading = "flutter";
  // Both seeds are the largest their ranges allow. A reader that went through double would lose
  // this one, since 2^64 - 1 needs 64 significant bits and a double has 53.
  sa.fadingSeed = 18446744073709551615u;
  sa.noiseSeed = 4294967295u;
  sa.sameNoise = true;
  PutReceiver(
      sa, {.cwFilter = true, .centreHz = 20000, .widthHz = 3000, .shape = CwFilterShape::Soft, .agc = AgcMode::Slow});
  // Test B stays close to the defaults, so that nearly every control shared by the two tests
  // differs from A's. The list of differing settings expected after opening rests on this.
  RunSettings& sb = setUp.tests[1].emplace(SettingsFromPanel(PanelValues{}, false));
  sb.power = "400";
  sb.qrmFading = "ccir-poor";
  sb.fadingSeed = 7;
  return setUp;
}

// Written and read where the decimal separator is a comma, as A's gain "-3,5" is typed.
TEST(SetUpFile, ReadsBackEverySettingOfBothTests) {
  const pelqor::SetUp written = TwoTests();
  const std::string text = SetUpJson(written, ",");
  const pelqor::SetUp opened = ParseSetUp(text, ",");
  EXPECT_FALSE(opened.selectedA);
  for (int t = 0; t < 2; ++t) {
    ASSERT_TRUE(opened.tests[t].has_value());
    EXPECT_EQ(SettingsJson(*opened.tests[t], ","), SettingsJson(*written.tests[t], ",")) << t;
    EXPECT_EQ(opened.tests[t]->testA, t == 0);
  }
  const json file = json::parse(text);
  EXPECT_EQ(file["pelqor_setup"], 1);
  EXPECT_EQ(file["tests"]["A"]["gain"], "-3.5");
  EXPECT_EQ(opened.tests[0]->gain, "-3,5");
  EXPECT_EQ(file["tests"]["A"]["keying"], "Ringing");
  EXPECT_EQ(file["tests"]["A"]["ramp_samples"], 1250);
  EXPECT_EQ(file["tests"]["B"]["ramp_samples"], 250);  // the start-up ramp: no shape picked
  EXPECT_TRUE(KeyingPicked(*opened.tests[0]));
  EXPECT_FALSE(KeyingPicked(*opened.tests[1]));
}

// The cut-off may be left out, or written rounded as the row shows it; either opens.
TEST(SetUpFile, TheCutOffMayBeLeftOutOrRounded) {
  for (const auto& change : std::vector<std::function<void(json&)>>{
           [](json& f) { f["tests"]["B"].erase("bandwidth_hz"); },
           [](json& f) { f["tests"]["B"]["bandwidth_hz"] = 2205; },
       }) {
    json file = json::parse(SetUpJson(TwoTests()));
    change(file);
    EXPECT_DOUBLE_EQ(ParseSetUp(file.dump()).tests[1]->bandwidthHz, 44100.0 / 20);
  }
}

// Power and gain are written with a full stop whatever the decimal separator, and open with the
// reading machine's: a set-up saved where it is a comma renders the same bytes where it is a full
// stop, and back. A file written before, with the comma as typed, opens where it is a full stop.
TEST(SetUpFile, NumbersOpenWithTheReadersDecimalSeparatorAndRenderTheSameBytes) {
  struct Case {
    const char* writer;
    const char* reader;
    const char* power;  // as typed where it was written, then in the file, then as opened
    const char* gain;
    const char* qrmPower;
    const char* qrmGain;
  };
  const Case cases[] = {
      {",", ".", "1,5", "-2,25", "0,5", "3,75"},
      {".", ",", "1.5", "-2.25", "0.5", "3.75"},
  };
  for (const Case& c : cases) {
    testing::StartedEngine written;
    written.engine.SetDecimalSeparator(c.writer);
    written.values.PWREdit1 = c.power;
    written.values.Edit2 = c.gain;
    written.values.QRMbox = true;
    written.values.QRMpedit = c.qrmPower;
    written.values.QRMant = c.qrmGain;
    written.values.Noise1 = 30;
    ASSERT_EQ(written.Run(), "") << c.writer;
    pelqor::SetUp setUp;
    setUp.tests[0] = written.engine.LastRun(true)->settings;
    const std::string text = SetUpJson(setUp, c.writer);
    const json file = json::parse(text)["tests"]["A"];
    EXPECT_EQ(file["power"], "1.5");
    EXPECT_EQ(file["gain"], "-2.25");
    EXPECT_EQ(file["qrm_power"], "0.5");
    EXPECT_EQ(file["qrm_gain"], "3.75");

    testing::StartedEngine opened;
    opened.engine.SetDecimalSeparator(c.reader);
    opened.engine.OpenSetUp(ParseSetUp(text, c.reader));
    EXPECT_EQ(opened.values.PWREdit1, InReadersForm(c.power, c.reader));
    EXPECT_EQ(opened.values.QRMant, InReadersForm(c.qrmGain, c.reader));
    ASSERT_EQ(opened.Run(), "") << c.reader;
    EXPECT_TRUE(*opened.engine.LastRun(true)->image == *written.engine.LastRun(true)->image)
        << c.writer << " to " << c.reader << ": the image differs";
    // The report says the same numbers in the same form.
    EXPECT_EQ(SettingsJson(opened.engine.LastRun(true)->settings, c.reader)["power"], "1.5");
  }
  // A file written before, with the comma as typed, and a text that is no number, as typed.
  json old = json::parse(SetUpJson(TwoTests()));
  old["tests"]["B"]["power"] = "2,5";
  old["tests"]["B"]["qrm_gain"] = "lots";
  const pelqor::SetUp opened = ParseSetUp(old.dump(), ".");
  EXPECT_EQ(opened.tests[1]->power, "2.5");
  EXPECT_EQ(opened.tests[1]->qrmGain, "lots");
}

// Files written before the receiver's settings existed open with the low-pass and no AGC.
TEST(SetUpFile, AFileWithoutTheReceiversKeysOpensWithTheDefaults) {
  json file = json::parse(SetUpJson(TwoTests()));
  // erase returns how many keys it removed. Requiring 1 keeps the test meaningful: after a
  // renaming nothing would be removed, and the file would still hold the receiver's settings.
  for (const char* test : {"A", "B"})
    for (const char* key : {"receiver_filter", "cw_width_hz", "cw_centre_hz", "cw_shape", "agc"})
      ASSERT_EQ(file["tests"][test].erase(key), 1u) << key;
  const pelqor::SetUp opened = ParseSetUp(file.dump());
  for (int t = 0; t < 2; ++t) {
    ASSERT_TRUE(opened.tests[t].has_value());
    // Test A was written with a CW filter and slow AGC, so equality with a default ReceiverChoice
    // shows that its values are gone and the defaults took their place.
    EXPECT_EQ(ReceiverOf(*opened.tests[t]), ReceiverChoice{}) << t;
    EXPECT_EQ(opened.tests[t]->power, TwoTests().tests[t]->power);
  }
}

TEST(SetUpFile, AReportIsASetUpOfItsOneTest) {
  // A report has no "pelqor_setup" key; "test" names its one test and "settings" holds what a
  // set-up has under that test. The time, amplitude and figures must not keep it from opening.
  json report = {{"test", "B"},
                 {"time", "2026-12-15T10:00:00Z"},
                 {"amplitude", 632},
                 {"settings", SettingsJson(*TwoTests().tests[1])},
                 {"figures", {{"peak", 1}}}};
  const pelqor::SetUp opened = ParseSetUp(report.dump());
  // The report's own test becomes the selected one, and the other stays empty rather than being
  // filled with defaults.
  EXPECT_FALSE(opened.selectedA);
  EXPECT_FALSE(opened.tests[0].has_value());
  ASSERT_TRUE(opened.tests[1].has_value());
  EXPECT_EQ(opened.tests[1]->power, "400");
  EXPECT_EQ(opened.tests[1]->fadingSeed, 7u);
}

// Every file that cannot be a set-up gets one message that says why.
struct BadFile {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits only.
  const char* name;
  std::string text;
  const char* message;  // what the message begins with
};

// Starts from a set-up that opens and applies one change, so the message can come only from that
// change. The result is dumped to text again and goes through the whole parser, as a file would.
std::string ValidWith(const std::function<void(json&)>& change) {
  json file = json::parse(SetUpJson(TwoTests()));
  change(file);
  return file.dump();
}

// Edits the text as SetUpJson lays it out, without parsing it. The first match is replaced:
// "bandwidth": 5, with its space and comma fits test A's value of 5, not test B's 70.
std::string ReplacedIn(std::string text, const std::string& what, const std::string& by) {
  const size_t at = text.find(what);
  // EXPECT, because ASSERT returns without a value and does not compile in a function that returns
  // a string. A missing match is reported and the text comes back unchanged.
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

std::vector<BadFile> BadFiles() {
  const std::string valid = SetUpJson(TwoTests());
  return {
      {"Empty", "", "it ends before its JSON is complete"},
      {"Truncated", valid.substr(0, valid.size() / 2), "it ends before its JSON is complete"},
      {"Broken", "{\"pelqor_setup\": 1,, }", "it is not JSON: the text breaks off at byte 20"},
      {"NotUtf8", "{\"pelqor_setup\": 1, \"test\": \"\xff\"}", "it is not JSON"},
      {"NotAnObject", "[1, 2]", "it is not a set-up"},
      {"NeitherSetUpNorReport", "{\"power\": \"100\"}", "it is neither a set-up"},
      {"NewerVersion", ValidWith([](json& f) { f["pelqor_setup"] = 2; }),
       "it is a set-up of version 2, newer than this Pelqor reads (version 1)"},
      {"VersionAsText", ValidWith([](json& f) { f["pelqor_setup"] = "1"; }),
       "its \"pelqor_setup\" version must be a whole number"},
      {"HugeVersion", ValidWith([](json& f) { f["pelqor_setup"] = 1e300; }),
       "its \"pelqor_setup\" version must be a whole number"},
      {"HugeSlider", ValidWith([](json& f) { f["tests"]["A"]["noise"] = 1e300; }),
       "test A's \"noise\" must be a whole number from 0 to 100, not 1e+300"},
      {"HugeInteger", ValidWith([](json& f) { f["tests"]["B"]["bandwidth"] = 18446744073709551615u; }),
       "test B's \"bandwidth\" must be a whole number from 5 to 120, not 18446744073709551615"},
      {"NegativeSlider", ValidWith([](json& f) { f["tests"]["A"]["af_gain"] = -1; }),
       "test A's \"af_gain\" must be a whole number from 0 to 40, not -1"},
      {"SeedBeyond32Bits", ValidWith([](json& f) { f["tests"]["A"]["noise_seed"] = 4294967296u; }),
       "test A's \"noise_seed\" must be a whole number from 0 to 4294967295"},
      {"NegativeSeed", ValidWith([](json& f) { f["tests"]["A"]["fading_seed"] = -1; }),
       "test A's \"fading_seed\" must be a whole number from 0 to 18446744073709551615, not -1"},
      {"NumberForText", ValidWith([](json& f) { f["tests"]["A"]["power"] = 100; }),
       "test A's \"power\" must be a text, not 100"},
      {"TextForSwitch", ValidWith([](json& f) { f["tests"]["B"]["qrm"] = "yes"; }),
       "test B's \"qrm\" must be true or false, not \"yes\""},
      {"UnknownKeying", ValidWith([](json& f) { f["tests"]["A"]["keying"] = "smooth"; }),
       "test A's \"keying\" must be one of hard"},
      {"UnknownPreset", ValidWith([](json& f) { f["tests"]["A"]["fading"] = "aurora"; }),
       "test A's \"fading\" must be one of none"},
      {"RampOfNoShape", ValidWith([](json& f) { f["tests"]["A"]["ramp_samples"] = 300; }),
       "test A's \"ramp_samples\" 300 is neither"},
      {"MissingSetting", ValidWith([](json& f) { f["tests"]["B"].erase("fading_seed"); }),
       "test B's settings lack \"fading_seed\""},
      {"UnknownReceiverFilter", ValidWith([](json& f) { f["tests"]["A"]["receiver_filter"] = "notch"; }),
       "test A's \"receiver_filter\" must be one of low-pass, cw, not \"notch\""},
      // As a file holds it, the number reads as unsigned: the lower end must hold for it too.
      {"SliderBelowAsWritten", ReplacedIn(valid, "\"bandwidth\": 5,", "\"bandwidth\": 4,"),
       "test A's \"bandwidth\" must be a whole number from 5 to 120, not 4"},
      {"CwWidthBelow", ValidWith([](json& f) { f["tests"]["A"]["cw_width_hz"] = 49; }),
       "test A's \"cw_width_hz\" must be a whole number from 50 to 3000, not 49"},
      {"CwCentreBeyond", ValidWith([](json& f) { f["tests"]["B"]["cw_centre_hz"] = 20001; }),
       "test B's \"cw_centre_hz\" must be a whole number from 0 to 20000, not 20001"},
      {"ShapeInCapitals", ValidWith([](json& f) { f["tests"]["A"]["cw_shape"] = "Soft"; }),
       "test A's \"cw_shape\" must be one of sharp, soft"},
      {"BlankerBeyond40Db", ValidWith([](json& f) { f["tests"]["B"]["noise_blanker_db"] = 41; }),
       "test B's \"noise_blanker_db\" must be a whole number from 0 to 40, not 41"},
      {"BlankerNarrowerThan50Us", ValidWith([](json& f) { f["tests"]["A"]["noise_blanker_us"] = 49; }),
       "test A's \"noise_blanker_us\" must be a whole number from 50 to 10000, not 49"},
      {"BinauralAsText", ValidWith([](json& f) { f["tests"]["A"]["binaural"] = "yes"; }),
       "test A's \"binaural\" must be true or false"},
      // The cut-off is worked out from the sliders: a wrong type, or one that is not theirs, is refused.
      {"BandwidthHzAsText", ValidWith([](json& f) { f["tests"]["A"]["bandwidth_hz"] = "wide"; }),
       "test A's \"bandwidth_hz\" must be a number, not \"wide\""},
      {"BandwidthHzNotTheSliders", ValidWith([](json& f) { f["tests"]["B"]["bandwidth_hz"] = 3000; }),
       "test B's \"bandwidth_hz\" 3000 is not the cut-off of \"bandwidth\" 70 and \"af_gain\" 10 (2205 Hz)"},
      {"UnknownSetting", ValidWith([](json& f) { f["tests"]["B"]["volume"] = 3; }),
       "test B's settings have no \"volume\""},
      // Keys the message quotes, with a line break and a terminal's escape: written escaped.
      {"UnknownSettingWithALineBreak", ValidWith([](json& f) { f["tests"]["B"]["b\nc"] = 3; }),
       "test B's settings have no \"b\\nc\""},
      {"UnknownKeyWithAnEscape", ValidWith([](json& f) { f["\x1b]0;x\x07"] = 1; }),
       "a set-up has no \"\\u001b]0;x\\u0007\""},
      {"ThirdTestWithALineBreak", ValidWith([](json& f) { f["tests"]["A\r\n"] = f["tests"]["A"]; }),
       "its \"tests\" are A and B, not \"A\\r\\n\""},
      {"TestsAsArray", ValidWith([](json& f) { f["tests"] = json::array(); }), "its \"tests\" must be an object"},
      {"ThirdTest", ValidWith([](json& f) { f["tests"]["C"] = f["tests"]["A"]; }), "its \"tests\" are A and B"},
      {"SelectedTestMissing", ValidWith([](json& f) { f["tests"].erase("B"); }), "its selected test B has no settings"},
      // The parser would keep the last of two equal keys: each is refused, naming the key and where it is.
      {"DuplicateSetting", ReplacedIn(valid, "\"noise\": 20,", "\"noise\": 999, \"noise\": 20,"),
       "it holds the key \"noise\" twice in \"tests\" \"A\""},
      {"DuplicateTest", ReplacedIn(valid, "\"tests\": {", "\"tests\": {\"A\": {}, "),
       "it holds the key \"A\" twice in \"tests\""},
      {"DuplicateVersion", ReplacedIn(valid, "\"pelqor_setup\": 1,", "\"pelqor_setup\": 1, \"pelqor_setup\": 1,"),
       "it holds the key \"pelqor_setup\" twice"},
      {"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), "it is nested deeper than 8 levels"},
      {"TooLarge", std::string(kSetUpMaxBytes + 1, ' '), "it is larger than 13 MiB"},
      {"TextsBeyondTheirLimit",
       ValidWith([](json& f) { f["tests"]["B"]["text"] = std::string(kSetUpMaxTextBytes - 16, 'E'); }),
       "test B's texts hold 1048577 bytes, more than a set-up holds (1048576)"},
  };
}

class BadSetUpFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadSetUpFile, GetsOneClearMessageAndOpensNothing) {
  testing::StartedEngine s;
  // Neither the default text nor one from TwoTests, so a panel that was reset or partly filled
  // would show in the comparison below.
  s.values.Edit3 = "KEEP";
  const json before = SettingsJson(SettingsFromPanel(s.values, true));
  // Stays empty if nothing is thrown, and the prefix check then fails. An exception of another
  // type is not caught here and fails the test too.
  std::string message;
  try {
    // The argument is evaluated first, so when ParseSetUp throws, OpenSetUp is not entered.
    s.engine.OpenSetUp(ParseSetUp(GetParam().text));
  } catch (const SetUpError& e) {
    message = e.what();
  }
  // rfind with start position 0 can match only at the beginning, so this asks whether the message
  // starts with the expected words.
  EXPECT_EQ(message.rfind(GetParam().message, 0), 0u) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);
  EXPECT_EQ(SettingsJson(SettingsFromPanel(s.values, true)), before);
  // The label start-up gives. Most rows are made from TwoTests, whose test B would have turned it
  // into "400 W".
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label3], "100 W");
}

INSTANTIATE_TEST_SUITE_P(Table, BadSetUpFile, ::testing::ValuesIn(BadFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetUpFile, AFileOf100MegabytesIsRefusedAfterReadingThirteen) {
  const auto path =
      std::filesystem::temp_directory_path() /
      ("pelqor-setup-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json");
  {
    std::ofstream out(path, std::ios::binary);
    const std::string block(1 << 20, '[');
    for (int i = 0; i < 100; ++i) out << block;
  }
  const auto message = [](const std::string& file) {
    try {
      ReadSetUpFile(file);
    } catch (const SetUpError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(path.string()),
            "cannot use '" + path.string() + "' as a set-up: it is larger than 13 MiB, more than any set-up holds.");
  std::filesystem::remove(path);
  EXPECT_EQ(message("/nonexistent/x.json"), "cannot use '/nonexistent/x.json' as a set-up: it cannot be opened.");
}

// Opening sets what a user could set by hand, and runs nothing.
TEST(OpenSetUp, SetsThePanelTheLabelsAndThePropagationAndRunsNothing) {
  testing::StartedEngine s;
  const pelqor::SetUp setUp = TwoTests();
  const std::vector<std::string> differing = s.engine.OpenSetUp(setUp);
  // Test B selected, with its power and gain in the edits, A's in A's labels.
  EXPECT_FALSE(s.values.TestButton1);
  EXPECT_EQ(s.indicators.runCaption, "RUN B");
  EXPECT_EQ(s.values.PWREdit1, "400");
  EXPECT_EQ(s.values.Edit2, "0");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label1], "5 W");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label2], "-3,5 dB");
  EXPECT_EQ(s.indicators.labels[PanelLabel::Label3], "400 W");
  // The shared controls are B's.
  EXPECT_EQ(s.values.Edit3, "CQ DE QX9QQQ QX9QQQ");
  EXPECT_EQ(s.values.BandwidthBar, 70);
  EXPECT_EQ(s.engine.RampLength, 250);
  EXPECT_EQ(s.engine.FadingSeed(), 7u);
  EXPECT_FALSE(s.engine.SameNoise());
  EXPECT_EQ(s.engine.Propagation(0).wanted, FindPropagationPreset("flutter"));
  EXPECT_EQ(s.engine.Propagation(0).interferer, nullptr);
  EXPECT_EQ(s.engine.Propagation(1).wanted, nullptr);
  EXPECT_EQ(s.engine.Propagation(1).interferer, FindPropagationPreset("ccir-poor"));
  EXPECT_EQ(
      s.engine.Receiver(0),
      (ReceiverChoice{
          .cwFilter = true, .centreHz = 20000, .widthHz = 3000, .shape = CwFilterShape::Soft, .agc = AgcMode::Slow}));
  EXPECT_EQ(s.engine.Receiver(1), ReceiverChoice{});
  EXPECT_TRUE(s.sound.played.empty());
  EXPECT_FALSE(s.engine.LastRun(true) || s.engine.LastRun(false));
  // What the panel cannot hold for A beside B.
  EXPECT_EQ(differing, (std::vector<std::string>{"keying", "ramp_samples", "chirp", "speed", "text", "qrm", "qrm_pitch",
                                                 "noise", "qrn", "filter", "bandwidth", "af_gain", "fading_seed"}));
  // Switching to A brings its power and gain back, as a click does.
  s.engine.SelectTest(true);
  EXPECT_EQ(s.values.PWREdit1, "5");
  EXPECT_EQ(s.values.Edit2, "-3,5");
}

// A set-up of test A with same noise: its noise state is where RUN's noise starts, so the run
// is the set-up's run, whatever the program-wide generator has done since.
TEST(OpenSetUp, SameNoiseStartsFromTheSetUpsNoiseState) {
  testing::StartedEngine first;
  // Noise has to be audible, since it is what makes the image depend on the state the generator
  // starts from.
  first.values.Noise1 = 40;
  first.engine.Button3Click();  // the generator moves on
  ASSERT_EQ(first.Run(), "");
  const RunSettings ran = first.engine.LastRun(true)->settings;
  const auto declared = DeclaredImage(first.engine.SoundA);
  const std::vector<uint8_t> image(declared.begin(), declared.end());

  testing::StartedEngine second;
  // Five clicks against the first engine's one leave this generator in another state. With equal
  // states the images would agree even if the set-up's seed were ignored.
  for (int i = 0; i < 5; ++i) second.engine.Button3Click();
  pelqor::SetUp setUp;
  setUp.tests[0] = ran;
  // The first run was made without same noise, but its settings recorded the state its noise began
  // from. Switching it on makes RUN start there again.
  setUp.tests[0]->sameNoise = true;
  // Passing through text and back shows that the file carries all the run needs. Nothing is
  // reported as differing, because the set-up holds one test and there is no second to conflict
  // with it.
  EXPECT_TRUE(second.engine.OpenSetUp(ParseSetUp(SetUpJson(setUp))).empty());
  ASSERT_EQ(second.Run(), "");
  const auto again = DeclaredImage(second.engine.SoundA);
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.end()), image);
  // The second run must also record the state it started from, so that a set-up made from it would
  // repeat the same noise.
  EXPECT_EQ(second.engine.LastRun(true)->settings.noiseSeed, ran.noiseSeed);
}

// Switching same noise either way lets go of the set-up's noise: the next run draws as before.
TEST(OpenSetUp, SwitchingSameNoiseLetsGoOfTheSetUpsNoise) {
  for (const bool on : {false, true}) {
    testing::StartedEngine s;
    s.values.Noise1 = 40;
    pelqor::SetUp setUp;
    setUp.tests[0] = SettingsFromPanel(s.values, true);
    setUp.tests[0]->noiseSeed = 77;
    s.engine.OpenSetUp(setUp);
    EXPECT_EQ(s.engine.NoiseOfSetUp(true), 77u);
    EXPECT_FALSE(s.engine.NoiseOfSetUp(false).has_value());  // no test B in the set-up
    EXPECT_EQ(s.engine.PendingSettings(true).noiseSeed, 77u);
    s.engine.SetSameNoise(on);
    EXPECT_FALSE(s.engine.NoiseOfSetUp(true).has_value());
    ASSERT_EQ(s.Run(), "");
    EXPECT_EQ(s.engine.LastRun(true)->settings.noiseSeed, 0u) << on;  // the generator's own state
    EXPECT_EQ(s.engine.GeneratorSeed() != 0u, !on) << on;
  }
}

// A set-up saved after RUN A and RUN B with same noise off: A heard the generator from 0, B from
// where A left it (3426314334). Opened in a fresh program or one whose generator has moved on,
// the set-up's runs give their bytes again in either order, whatever the file's same noise says.
struct Reproduction {
  const char* name;
  bool runAFirst;
  bool fileSaysSameNoise;
  int movedOn;  // "Random" presses before the set-up is opened
};

class OpenedSetUpRuns : public ::testing::TestWithParam<Reproduction> {};

TEST_P(OpenedSetUpRuns, GiveTheSavedBytesAgain) {
  testing::StartedEngine saved;
  saved.values.Noise1 = 40;
  saved.values.QRN1 = 20;
  saved.values.QRMbox = true;
  ASSERT_EQ(saved.Run(), "");
  saved.engine.SelectTest(false);
  ASSERT_EQ(saved.Run(), "");
  pelqor::SetUp setUp;
  setUp.selectedA = false;
  std::vector<uint8_t> image[2];
  for (int t = 0; t < 2; ++t) {
    const CompletedRun& run = *saved.engine.LastRun(t == 0);
    image[t].assign(run.image->begin(), run.image->end());
    setUp.tests[t] = run.settings;
    setUp.tests[t]->sameNoise = GetParam().fileSaysSameNoise;
  }
  ASSERT_EQ(setUp.tests[0]->noiseSeed, 0u);
  ASSERT_EQ(setUp.tests[1]->noiseSeed, 3426314334u);  // as the generator stood after A's run

  testing::StartedEngine opened;
  for (int i = 0; i < GetParam().movedOn; ++i) opened.engine.Button3Click();  // the generator moves on
  opened.engine.OpenSetUp(ParseSetUp(SetUpJson(setUp)));
  for (const bool testA : GetParam().runAFirst ? std::array{true, false} : std::array{false, true}) {
    opened.engine.SelectTest(testA);
    ASSERT_EQ(opened.Run(), "");
    const CompletedRun& run = *opened.engine.LastRun(testA);
    EXPECT_EQ(run.settings.noiseSeed, setUp.tests[testA ? 0 : 1]->noiseSeed) << (testA ? "A" : "B");
    EXPECT_TRUE(std::vector<uint8_t>(run.image->begin(), run.image->end()) == image[testA ? 0 : 1])
        << (testA ? "A" : "B") << "'s image differs";
  }
  // A second RUN of the same test hears the same noise again.
  ASSERT_EQ(opened.Run(), "");
  EXPECT_EQ(opened.engine.LastRun(!GetParam().runAFirst)->settings.noiseSeed,
            setUp.tests[GetParam().runAFirst ? 1 : 0]->noiseSeed);
}

INSTANTIATE_TEST_SUITE_P(Orders, OpenedSetUpRuns,
                         ::testing::Values(Reproduction{"BThenAFresh", false, false, 0},
                                           Reproduction{"BThenA", false, false, 3},
                                           Reproduction{"AThenB", true, false, 3},
                                           Reproduction{"BThenAFileSameNoise", false, true, 3},
                                           Reproduction{"AThenBFileSameNoise", true, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelqor
