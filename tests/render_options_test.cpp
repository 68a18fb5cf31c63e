// The renderer's command line as a table: what each option sets, and the message of each that
// cannot be used.
#include "cli/render_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace pelqor {
namespace {

// Each table row pairs a command line with either a predicate over the parsed options or the exact
// text of the refusal. OptionCases builds the rows, the instantiation turns each into a test of
// its own, and the parameterised test parses the row's arguments and takes one of the two
// branches. Two plain tests stand beside the table: one on when an output is required, the other
// on the unit, range and default that RenderOptionTexts gives for the options that set a setting.
// No state passes from one row to another, so their order does not matter.
struct OptionCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<std::string> arguments;              // -o out.wav is added unless the case gives -o itself
  // Whether this holds a function is what picks the branch in the test, so a row needs no separate
  // flag for success or refusal.
  std::function<bool(const RenderOptions&)> sets;  // none: the line is refused
  // Read only when sets is empty; rows with a predicate leave it at its default.
  const char* message = "";                        // the refusal
};

// A new row needs either a predicate, or none followed by the whole message. Limits are tested
// from both sides: the CW filter accepts 50 and 3000, while 49 and 3001 are refused. A changed
// limit therefore means changing the accepted rows, the refused rows and the message text
// together.
std::vector<OptionCase> OptionCases() {
  // An empty std::function converts to false, which sends the row to the message comparison.
  const auto none = std::function<bool(const RenderOptions&)>();
  return {
      {"Defaults", {}, [](const RenderOptions& o) { return o.panel.Noise1 == 0 && o.panel.TestButton1 && !o.setup; }},
      {"TestB", {"--test", "B"}, [](const RenderOptions& o) { return !o.panel.TestButton1 && o.test == "B"; }},
      {"AttachedValue", {"--gain=-3"}, [](const RenderOptions& o) { return o.panel.Edit2 == "-3"; }},
      {"KeyingByName",
       {"--keying", "ringing"},
       [](const RenderOptions& o) { return o.keyingIndex == 3 && o.panel.keying1 == 3; }},
      {"Flags",
       {"--chirp", "--qrm", "--no-filter", "--play"},
       [](const RenderOptions& o) { return o.panel.ChirpBox1 && o.panel.QRMbox && !o.panel.FilterBox && o.play; }},
      {"SlidersAtTheirEnds",
       {"--noise", "100", "--qrn", "0", "--bandwidth", "5", "--af-gain", "40"},
       [](const RenderOptions& o) {
         // The ends are inclusive: 100 and 0 are accepted here, while the NoiseBeyond row has 101
         // refused. Likewise bandwidth 5 passes and 4 does not.
         return o.panel.Noise1 == 100 && o.panel.QRN1 == 0 && o.panel.BandwidthBar == 5 && o.panel.VolymBar1 == 40;
       }},
      {"SeedAt32Bits", {"--seed", "4294967295"}, [](const RenderOptions& o) { return o.seed == 4294967295u; }},
      {"Fading",
       {"--fading", "flutter", "--qrm-fading", "none"},
       [](const RenderOptions& o) { return o.fading != nullptr && o.qrmFading == nullptr; }},
      {"SetUpWithTestAndReport",
       {"--setup", "s.json", "--test", "B", "--report", "r.json"},
       [](const RenderOptions& o) { return o.setup == "s.json" && o.test == "B" && o.report == "r.json"; }},
      {"CwFilterAndAgc",
       {"--cw-filter", "3000", "--cw-centre", "20000", "--cw-shape", "soft", "--agc", "slow"},
       [](const RenderOptions& o) {
         // Comparing with a whole ReceiverChoice also covers what the line did not ask for:
         // members not named in the initialiser hold their defaults on the expected side. 20000
         // and 3000 are the upper ends of the centre and width ranges.
         return o.receiver == ReceiverChoice{.cwFilter = true,
                                             .centreHz = 20000,
                                             .widthHz = 3000,
                                             .shape = CwFilterShape::Soft,
                                             .agc = AgcMode::Slow};
       }},
      // 0 is the pitch, as a set-up's "cw_centre_hz" 0: a report's value may be given back.
      {"CwCentreZeroFollowsThePitch",
       {"--cw-filter", "500", "--cw-centre", "0"},
       [](const RenderOptions& o) { return o.receiver == ReceiverChoice{.cwFilter = true, .widthHz = 500}; }},
      {"NarrowestCwFilterAtThePitch",
       {"--cw-filter=50", "--agc", "off"},
       [](const RenderOptions& o) { return o.receiver == ReceiverChoice{.cwFilter = true, .widthHz = 50}; }},
      {"CwWidthZero", {"--cw-filter", "0"}, none, "--cw-filter takes a whole number from 50 to 3000, not '0'"},
      {"CwWidthBelow", {"--cw-filter", "49"}, none, "--cw-filter takes a whole number from 50 to 3000, not '49'"},
      {"CwWidthBeyond", {"--cw-filter", "3001"}, none, "--cw-filter takes a whole number from 50 to 3000, not '3001'"},
      {"CwWidthNotANumber",
       {"--cw-filter", "abc"},
       none,
       "--cw-filter takes a whole number from 50 to 3000, not 'abc'"},
      {"CwCentreBeyond",
       {"--cw-filter", "500", "--cw-centre", "20001"},
       none,
       "--cw-centre takes a whole number from 0 to 20000, not '20001'"},
      {"CwCentreNegative",
       {"--cw-filter", "500", "--cw-centre", "-1"},
       none,
       "--cw-centre takes a whole number from 0 to 20000, not '-1'"},
      {"CwShapeUnknown", {"--cw-shape", "round"}, none, "--cw-shape takes sharp or soft, not 'round'"},
      {"AgcUnknown", {"--agc", "medium"}, none, "--agc takes off, fast or slow, not 'medium'"},
      {"PeakNotchAndCarrier",
       {"--cw-filter", "500", "--apf", "80", "--notch", "813:40", "--carrier", "813:20"},
       [](const RenderOptions& o) {
         // The number after the colon means something different in each option: in 813:40 it is
         // the notch's width in Hz, in 813:20 the carrier's level in dB. Giving a frequency is
         // what makes the notch Manual. The carrier is held in the options themselves, not in the
         // receiver.
         return o.receiver.apfWidthHz == 80 && o.receiver.notch == NotchMode::Manual && o.receiver.notchHz == 813 &&
                o.receiver.notchWidthHz == 40 && o.carrierHz == 813 && o.carrierDb == 20;
       }},
      {"NotchAutoKeepsItsWidth",
       {"--cw-filter", "500", "--notch", "auto", "--carrier", "4000:-60"},
       [](const RenderOptions& o) {
         // The word auto brings no width with it, so 50 is the width expected when the line gives
         // none. The carrier's -60 is the lowest level accepted, and shows that a minus sign may
         // follow the colon.
         return o.receiver.notch == NotchMode::Auto && o.receiver.notchWidthHz == 50 && o.carrierDb == -60;
       }},
      {"ApfWithoutCwFilter", {"--apf", "80"}, none, "--apf is a section of the CW filter: it needs --cw-filter WIDTH"},
      {"NotchWithoutCwFilter",
       {"--notch", "auto"},
       none,
       "--notch is a section of the CW filter: it needs --cw-filter WIDTH"},
      {"ApfTooWide",
       {"--cw-filter", "500", "--apf", "501"},
       none,
       "--apf takes a whole number from 0 to 500, not '501'"},
      {"NotchWidthTooNarrow",
       {"--cw-filter", "500", "--notch", "800:4"},
       none,
       "--notch WIDTH_HZ takes a whole number from 5 to 500, not '4'"},
      {"NotchAtZero",
       {"--cw-filter", "500", "--notch", "0"},
       none,
       "--notch HZ takes a whole number from 1 to 20000, not '0'"},
      {"CarrierWithoutLevel", {"--carrier", "800"}, none, "--carrier takes HZ:DB, not '800'"},
      {"CarrierTooLoud", {"--carrier", "800:41"}, none, "--carrier DB takes a whole number from -60 to 40, not '41'"},
      {"AgcBehindTheLowPass",
       {"--agc", "fast"},
       [](const RenderOptions& o) { return o.receiver == ReceiverChoice{.agc = AgcMode::Fast}; }},
      {"NoiseBlankerThresholdOnly",
       {"--noise-blanker", "12"},
       [](const RenderOptions& o) {
         // With no colon in the value, 12 is the threshold alone and the width is expected to be
         // 0.1 ms.
         return o.receiver.blanker == NoiseBlankerSetting{true, 12, 0.1};
       }},
      {"NoiseBlankerWithWidth",
       {"--noise-blanker", "20:0.25"},
       [](const RenderOptions& o) {
         return o.receiver.blanker == NoiseBlankerSetting{true, 20, 0.25};
       }},
      {"NoiseBlankerWidthInWholeMicroseconds",
       {"--noise-blanker", "0:10"},
       [](const RenderOptions& o) {
         // A threshold of 0 dB is a valid setting, not a way to switch the blanker off: the first
         // member is still true. The width of 10 ms is the upper end of its range.
         return o.receiver.blanker == NoiseBlankerSetting{true, 0, 10};
       }},
      {"NoiseBlankerBeyond40Db",
       {"--noise-blanker", "41"},
       none,
       "--noise-blanker takes a threshold from 0 to 40 dB and, after ':', a width from 0.05 to 10 ms, not '41'"},
      {"NoiseBlankerTooNarrow",
       {"--noise-blanker", "12:0.04"},
       none,
       "--noise-blanker takes a threshold from 0 to 40 dB and, after ':', a width from 0.05 to 10 ms, not '12:0.04'"},
      {"NoiseBlankerNoWidth",
       {"--noise-blanker", "12:"},
       none,
       "--noise-blanker takes a threshold from 0 to 40 dB and, after ':', a width from 0.05 to 10 ms, not '12:'"},
      {"Binaural",
       {"--binaural"},
       [](const RenderOptions& o) { return o.receiver == ReceiverChoice{.binaural = true}; }},
      {"CwCentreWithoutCwFilter", {"--cw-centre", "800"}, none, "--cw-centre needs --cw-filter WIDTH"},
      {"CwShapeWithoutCwFilter", {"--cw-shape", "soft"}, none, "--cw-shape needs --cw-filter WIDTH"},
      {"CwFilterWithSetUp",
       {"--setup", "s.json", "--cw-filter", "500"},
       none,
       "--cw-filter cannot be given with --setup, which sets every control: edit the set-up instead"},
      {"Loudness", {"--loudness", "-23.5"}, [](const RenderOptions& o) { return o.loudness == -23.5; }},
      {"LoudnessAtItsEnds",
       {"--loudness=0", "--loudness", "-70"},
       [](const RenderOptions& o) { return o.loudness == -70.0; }},
      {"LoudnessWithSetUp",  // not a control: a set-up's image may be scaled
       {"--setup", "s.json", "--loudness", "-20"},
       [](const RenderOptions& o) { return o.loudness == -20.0 && o.setup == "s.json"; }},
      {"LoudnessNotANumber", {"--loudness", "abc"}, none, "--loudness takes a loudness from -70 to 0 LUFS, not 'abc'"},
      {"LoudnessBelow", {"--loudness", "-70.5"}, none, "--loudness takes a loudness from -70 to 0 LUFS, not '-70.5'"},
      {"LoudnessAbove", {"--loudness", "0.1"}, none, "--loudness takes a loudness from -70 to 0 LUFS, not '0.1'"},
      {"LoudnessNan", {"--loudness", "nan"}, none, "--loudness takes a loudness from -70 to 0 LUFS, not 'nan'"},
      {"LoudnessWithAComma",
       {"--loudness", "-23,5"},
       none,
       "--loudness takes a loudness from -70 to 0 LUFS, not '-23,5'"},
      {"LoudnessEmpty", {"--loudness="}, none, "--loudness takes a loudness from -70 to 0 LUFS, not ''"},
      {"LoudnessExponent", {"--loudness", "-2e1"}, none, "--loudness takes a loudness from -70 to 0 LUFS, not '-2e1'"},
      {"NoiseBeyond", {"--noise", "101"}, none, "--noise takes a whole number from 0 to 100, not '101'"},
      {"BandwidthBelow", {"--bandwidth", "4"}, none, "--bandwidth takes a whole number from 5 to 120, not '4'"},
      {"AfGainNotANumber", {"--af-gain", "loud"}, none, "--af-gain takes a whole number from 0 to 40, not 'loud'"},
      {"SeedBeyond",
       {"--seed", "4294967296"},
       none,
       "--seed takes a whole number from 0 to 4294967295, not '4294967296'"},
      {"TestC", {"--test", "C"}, none, "--test takes A or B, not 'C'"},
      {"UnknownKeying",
       {"--keying", "smooth"},
       none,
       "--keying takes hard, normal, soft, ringing or chirp, not 'smooth'"},
      {"FlagWithValue", {"--qrm=1"}, none, "--qrm takes no value"},
      {"MissingValue", {"--text"}, none, "--text needs a value"},
      {"Unknown", {"--volume", "3"}, none, "unknown option '--volume' (see --help)"},
      {"LastOutputCounts", {"-o", "x", "--output=y"}, [](const RenderOptions& o) { return o.output == "y"; }},
      {"SetUpWithAControl",
       {"--setup", "s.json", "--speed", "90"},
       none,
       "--speed cannot be given with --setup, which sets every control: edit the set-up instead"},
      {"SetUpWithTheSeed",
       {"--seed", "3", "--setup", "s.json"},
       none,
       "--seed cannot be given with --setup, which sets every control: edit the set-up instead"},
  };
}

// The fixture adds no state and exists to carry the parameter. Its instantiated tests belong to
// the suite Table/OptionTable, which keeps them apart from the plain tests below that use the name
// OptionTable with GoogleTest's default fixture.
class OptionTable : public ::testing::TestWithParam<OptionCase> {};

// A line that parses leaves message empty, so a row that expects a refusal fails when its line is
// accepted, because each such row has a message that is not empty.
TEST_P(OptionTable, SetsWhatItNamesOrSaysWhy) {
  // A copy, because GetParam returns a const reference and the output option may have to be added.
  std::vector<std::string> arguments = GetParam().arguments;
  // Only an argument that is exactly -o counts. A row with just --output=y would still get the
  // default in front of it.
  if (std::find(arguments.begin(), arguments.end(), "-o") == arguments.end()) {
    // Added at the front so that the row's own last argument stays last. The MissingValue row
    // depends on this: with -o behind it, --text would no longer end the line and could take -o as
    // its value.
    arguments.insert(arguments.begin(), {"-o", "out.wav"});
  }
  std::string message;
  // Declared outside the try so that the checks below can read it; after a refusal it still holds
  // the defaults.
  RenderOptions options;
  try {
    options = ParseRenderOptions(arguments);
  } catch (const UsageError& e) {
    // Only a UsageError counts as a refusal. Any other exception leaves the test body and fails
    // the test.
    message = e.what();
  }
  if (GetParam().sets) {
    // Checked before the predicate so that an unexpected refusal shows its text in the failure.
    // The predicate then still runs, on default options.
    EXPECT_EQ(message, "");
    EXPECT_TRUE(GetParam().sets(options));
  } else {
    // The whole text is compared, so rewording a message in the parser means changing its rows
    // here.
    EXPECT_EQ(message, GetParam().message);
  }
}

// Without this name generator the tests would be numbered, and inserting a row would renumber
// those after it.
INSTANTIATE_TEST_SUITE_P(Table, OptionTable, ::testing::ValuesIn(OptionCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionTable, AnOutputIsRequiredUnlessHelpIsAsked) {
  // The text option is itself complete, which leaves the missing output as the reason for the
  // throw.
  EXPECT_THROW(ParseRenderOptions({"--text", "E"}), UsageError);
  EXPECT_TRUE(ParseRenderOptions({"--help"}).help);
}

// What the table tells of the options that set a setting, as the documents write it (stored, not
// taken from the schema): an option whose unit, values or default went missing fails here.
TEST(OptionTable, SettingsOptionsSayTheirUnitValuesAndDefault) {
  // An empty field is an expectation too: --chirp must show no unit, range or default.
  struct Told {
    std::string_view option, unit, range, defaultValue;
  };
  // Defaults of settings held as text carry their quotation marks, as in "100" for the power,
  // while numbers such as 70 for the bandwidth have none. The search runs from these rows into the
  // table, so an option added to the table but not here goes unnoticed.
  const Told expected[] = {
      {"--power", "W", "", "\"100\""},
      {"--gain", "dB", "", "\"0\""},
      {"--speed", "", "", "\"150\""},
      {"--pitch", "Hz", "", "\"700\""},
      {"--text", "", "", "\"CQ DE QX9QQQ QX9QQQ\""},
      {"--qrm-power", "W", "", "\"100\""},
      {"--qrm-gain", "dB", "", "\"0\""},
      {"--qrm-pitch", "Hz", "", "\"700\""},
      {"--noise", "", "0 to 100", "0"},
      {"--qrn", "", "0 to 100", "0"},
      {"--chirp", "", "", ""},
      {"--no-filter", "", "", ""},
      {"--bandwidth", "", "5 to 120", "70"},
      {"--af-gain", "", "0 to 40", "10"},
      {"--cw-filter", "Hz", "50 to 3000", ""},
      {"--cw-centre", "Hz", "0 to 20000", "the wanted station's pitch as heard"},
      {"--cw-shape", "", "sharp or soft", "sharp"},
      {"--agc", "", "off, fast or slow", "off"},
      {"--seed", "", "0 to 4294967295", "0"},
      {"--fading", "", "none, qsb-slow, qsb-fast, ccir-good, ccir-moderate, ccir-poor or flutter", "none"},
      {"--qrm-fading", "", "none, qsb-slow, qsb-fast, ccir-good, ccir-moderate, ccir-poor or flutter", "none"},
  };
  // Kept in a local so that the iterator found below and the end it is compared with belong to the
  // same vector.
  const std::vector<OptionText> table = RenderOptionTexts();
  for (const Told& told : expected) {
    const auto option = std::ranges::find(table, told.option, &OptionText::longName);
    // ASSERT rather than EXPECT, because the lines below dereference the iterator. A missing
    // option therefore ends the test before later rows are looked at, whereas a wrong unit, range
    // or default lets it go on.
    ASSERT_NE(option, table.end()) << told.option;
    EXPECT_EQ(option->unit, told.unit) << told.option;
    EXPECT_EQ(option->range, told.range) << told.option;
    EXPECT_EQ(option->defaultValue, told.defaultValue) << told.option;
  }
}

}  // namespace
}  // namespace pelqor
