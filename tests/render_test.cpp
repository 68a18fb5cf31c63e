// The renderer as a user runs it: a whole process, its file, its messages and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/arguments.h"
#include "engine_fixture.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;

// Starts the renderer through the shell in a folder private to the test process and checks its
// exit status, standard error and output files, often against the image that an engine in this
// process makes from the same settings. The fixture creates the folder before a test and deletes
// it after; Render and Shell keep standard error in one file there, so a later call overwrites the
// messages of an earlier one. The table-driven output tests build a fresh scratch folder for each
// case and list it afterwards, so that a stray temporary file fails them. The locale test at the
// end starts no process.
struct Result {
  int status;
  std::string stderrText;
};

class Renderer : public ::testing::Test {
 protected:
  // The process id keeps test programs that run side by side out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("pelqor-render-test-" + std::to_string(getpid()));
  void SetUp() override { fs::create_directories(dir); }
  // Google Test calls this after a failed ASSERT in the test body too, so the next test can use
  // the same folder name again.
  void TearDown() override { fs::remove_all(dir); }

  // The arguments go into the shell command as they are: the caller quotes values with spaces, and
  // may add redirections such as >file. The status comes out of the wait status with WEXITSTATUS;
  // on Linux an exit with 1 arrives from system as 256.
  Result Render(const std::string& arguments) {
    // This file stays in dir after the call, so a test that lists dir has to allow for it.
    const fs::path errors = dir / "stderr.txt";
    // The locale is set for this one command, so messages and number formats do not depend on who
    // runs the tests, and UTF-8 text is accepted.
    const std::string command =
        "LC_ALL=C.UTF-8 " + std::string(PELQOR_RENDER_EXE) + " " + arguments + " 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(in), {})};
  }

  // Runs a shell script (kept in a file, so that nothing needs quoting twice).
  Result Shell(const std::string& script) {
    const fs::path file = dir / "run.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before sh opens it. The export reaches every command in the script.
    std::ofstream(file) << "export LC_ALL=C.UTF-8\n" << script << "\n";
    const fs::path errors = dir / "stderr.txt";
    const int status = std::system(("sh " + file.string() + " 2>" + errors.string()).c_str());
    // Removed at once, since the test of interrupted renders lists dir and accepts no run.sh
    // there.
    fs::remove(file);
    std::ifstream in(errors);
    // When the script's last command is killed by a signal, sh exits with 128 plus the signal's
    // number, so SIGTERM (15) is seen here as 143.
    return {WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(in), {})};
  }

  // A file that cannot be opened reads as an empty vector, not as an error, so two equal results
  // prove something only when one of the files is known to have content.
  static std::vector<uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(Renderer, WritesTheDeclaredImageOfOneRunByteForByte) {
  const fs::path out = dir / "b.wav";
  // The options and the engine values below describe the same run twice: an option added here
  // needs its counterpart there. Both forms are used, a value after a space and a value after an
  // equals sign.
  ASSERT_EQ(Render("--test B --keying soft --speed 90 --text 'Åsa 73' --qrm --qrm-pitch 610 --noise 20 "
                   "--qrn 10 --bandwidth 33 --af-gain 25 --power 5 --gain=3 -o " +
                   out.string())
                .status,
            0);
  testing::StartedEngine s;
  // False stands for test B, so the image to compare with is read from SoundB further down.
  s.values.TestButton1 = false;
  s.values.keying1 = 2;
  s.engine.keying1Change();
  s.values.CWSpeed = "90";
  // The UTF-8 bytes of the letter Å. The escape ends at the s because that is no hexadecimal
  // digit.
  s.values.Edit3 = "\xC3\x85sa 73";
  s.values.QRMbox = true;
  s.values.QRMpitch = "610";
  s.values.Noise1 = 20;
  s.values.QRN1 = 10;
  s.values.BandwidthBar = 33;
  s.values.VolymBar1 = 25;
  s.values.PWREdit1 = "5";
  s.values.Edit2 = "3";
  s.engine.RedrawFilterView();
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundB);
  const std::vector<uint8_t> written = Read(out);
  // This must be an ASSERT before the comparison: std::equal is given no end for expected and
  // would read past it if the written file were longer.
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
  // A 44-byte header, then two bytes for each sample: a WritePos of 44,100 would make 88,244
  // bytes.
  EXPECT_EQ(written.size(), 44u + 2u * static_cast<uint32_t>(s.engine.WritePos));
}

TEST_F(Renderer, DefaultsAreTheStartUpPanelAndStandardOutputWorks) {
  const fs::path out = dir / "default.wav";
  // The shell sends standard output to the file, so any other text printed there would spoil the
  // image and fail the comparison.
  ASSERT_EQ(Render("-o - >" + out.string()).status, 0);
  testing::StartedEngine s;
  // No value is changed before this run: the engine's start-up state is itself the expected
  // result.
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundA);
  const std::vector<uint8_t> written = Read(out);
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

struct FailureCase {
  const char* arguments;
  const char* message;  // the start of what standard error says
};
// Adds a parameter to the plain fixture, so that TEST_P can use Render and dir while the TEST_F
// tests stay without one.
class RendererFailure : public Renderer, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RendererFailure, ExitsWithStatusOneAndLeavesNoFile) {
  const fs::path out = dir / "never.wav";
  // The output is named in every case, so a renderer that opened it before checking its options
  // would leave never.wav behind.
  const Result result = Render(std::string(GetParam().arguments) + " -o " + out.string());
  EXPECT_EQ(result.status, 1);
  // A search backwards from position 0 can match only at position 0, which makes this a test for a
  // prefix; the full message is printed on failure.
  EXPECT_EQ(result.stderrText.rfind(GetParam().message, 0), 0u) << result.stderrText;
  // The whole folder is walked, not just never.wav looked for, so a temporary file under any name
  // is caught.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "stderr.txt") << "left behind: " << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RendererFailure,
    ::testing::Values(FailureCase{"--power 1,5", "'1,5' is not a valid floating point value.\n"},
                      FailureCase{"--gain 1e39", "Floating point overflow.\n"},
                      FailureCase{"--speed 0", "Floating point division by zero.\n"},
                      FailureCase{"--speed 10", "CW speed 10 is out of range: use 11 letters per minute or more.\n"},
                      FailureCase{"--pitch x", "'x' is not a valid integer value.\n"},
                      FailureCase{"--qrm --qrm-pitch ''", "'' is not a valid integer value.\n"},
                      FailureCase{"--noise 101", "pelqor-render: --noise takes a whole number from 0 to 100"},
                      FailureCase{"--bandwidth 4", "pelqor-render: --bandwidth takes a whole number from 5 to 120"},
                      FailureCase{"--af-gain x", "pelqor-render: --af-gain takes a whole number from 0 to 40"},
                      FailureCase{"--keying fast", "pelqor-render: --keying takes hard"},
                      FailureCase{"--test C", "pelqor-render: --test takes A or B"},
                      FailureCase{"--frobnicate", "pelqor-render: unknown option"},
                      FailureCase{"--seed -1", "pelqor-render: --seed takes a whole number from 0 to 4294967295"},
                      FailureCase{"--seed 4294967296", "pelqor-render: --seed takes a whole number from 0"},
                      FailureCase{"--seed ''", "pelqor-render: --seed takes a whole number from 0"},
                      FailureCase{"--fading aurora",
                                  "pelqor-render: --fading takes one of none, qsb-slow, qsb-fast, ccir-good, "
                                  "ccir-moderate, ccir-poor, flutter, not 'aurora'"},
                      FailureCase{"--qrm-fading QSB-slow", "pelqor-render: --qrm-fading takes one of none,"},
                      // A test in a ham's terms, refused before anything is written.
                      FailureCase{"--band 11m",
                                  "pelqor-render: --band takes a band (160m, 80m, 60m, 40m, 30m, 20m, "
                                  "17m, 15m, 12m or 10m) or a frequency from 1.8 to 30 MHz"},
                      FailureCase{"--band 30.5", "pelqor-render: --band takes a band"},
                      FailureCase{"--band 1.7", "pelqor-render: --band takes a band"},
                      FailureCase{"--band 40m --place atlantis",
                                  "pelqor-render: --place takes western-europe, eastern-north-america, japan, "
                                  "south-east-australia, southern-africa or south-america, not 'atlantis'"},
                      FailureCase{"--band 40m --month 13", "pelqor-render: --month takes a whole number from 1 to 12"},
                      FailureCase{"--band 40m --signal-s S10", "pelqor-render: --signal-s takes S0 to S9"},
                      FailureCase{"--band 40m --qrm-s S9+", "pelqor-render: --qrm-s takes S0 to S9"},
                      FailureCase{"--band 40m --noise-decile worst",
                                  "pelqor-render: --noise-decile takes lower, median or upper, not 'worst'"},
                      FailureCase{"--band 40m --noise-figure -1",
                                  "pelqor-render: --noise-figure takes a number from 0"},
                      FailureCase{"--environment city",
                                  "pelqor-render: --environment belongs to a band: it needs "
                                  "--band BAND|MHZ"}));

TEST_F(Renderer, AnUnwritablePathIsReportedAndNothingIsLeft) {
  // The folder "missing" is never made, so no file can be created in it.
  const Result result = Render("-o " + (dir / "missing" / "x.wav").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.stderrText.find("cannot write"), std::string::npos);
}

TEST_F(Renderer, SeedZeroIsTodaysImageAndAnotherSeedStartsTheGeneratorThere) {
  const std::string settings = "--noise 30 --qrn 20 --text EE ";
  ASSERT_EQ(Render(settings + "-o " + (dir / "plain.wav").string()).status, 0);
  ASSERT_EQ(Render(settings + "--seed 0 -o " + (dir / "zero.wav").string()).status, 0);
  ASSERT_EQ(Render(settings + "--seed=4000000000 -o " + (dir / "other.wav").string()).status, 0);
  EXPECT_EQ(Read(dir / "plain.wav"), Read(dir / "zero.wav"));
  testing::StartedEngine s;
  s.engine.SetGeneratorSeed(4000000000u);
  s.values.Noise1 = 30;
  s.values.QRN1 = 20;
  s.values.Edit3 = "EE";
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundA);
  EXPECT_EQ(Read(dir / "other.wav"), std::vector<uint8_t>(expected.begin(), expected.end()));
  EXPECT_NE(Read(dir / "plain.wav"), Read(dir / "other.wav"));
}

// Fading is the engine's, drawn from the seed: the renderer gives the image of the same run in the
// engine, "none" gives the steady image, and the same seed the same fades.
TEST_F(Renderer, FadingFollowsItsPresetsAndTheSeed) {
  const std::string settings = "--test B --qrm --qrm-pitch 900 --noise 10 --text TEST ";
  const auto render = [&](const std::string& options, const char* name) {
    EXPECT_EQ(Render(settings + options + " -o " + (dir / name).string()).status, 0);
    return Read(dir / name);
  };
  const auto steady = render("", "steady.wav");
  EXPECT_EQ(render("--fading none --qrm-fading none", "none.wav"), steady);
  const auto faded = render("--fading ccir-poor --qrm-fading flutter --seed 5", "faded.wav");
  EXPECT_EQ(render("--fading ccir-poor --qrm-fading flutter --seed 5", "again.wav"), faded);
  EXPECT_NE(render("--fading ccir-poor --qrm-fading flutter --seed 6", "other.wav"), faded);
  EXPECT_NE(faded, steady);

  testing::StartedEngine s;
  s.engine.SetGeneratorSeed(5);
  s.engine.SetFadingSeed(5);
  s.engine.SetPropagation(1, {FindPropagationPreset("ccir-poor"), FindPropagationPreset("flutter")});
  s.engine.SelectTest(false);
  s.values.QRMbox = true;
  s.values.QRMpitch = "900";
  s.values.Noise1 = 10;
  s.values.Edit3 = "TEST";
  ASSERT_EQ(s.Run(), "");
  const auto expected = DeclaredImage(s.engine.SoundB);
  EXPECT_EQ(faded, std::vector<uint8_t>(expected.begin(), expected.end()));
}

TEST_F(Renderer, ReportHoldsTheRunsSettingsAndFiguresAsJson) {
  ASSERT_EQ(Render("--test B --power 400 --qrm --qrm-pitch 900 --noise 10 --qrn 5 --text 'TEST 73' -o " +
                   (dir / "b.wav").string() + " --report " + (dir / "b.json").string())
                .status,
            0);
  std::ifstream in(dir / "b.json");
  const nlohmann::json report = nlohmann::json::parse(in);
  testing::StartedEngine s;
  s.engine.SetFiguresWanted(true);
  s.engine.SelectTest(false);
  s.values.TestButton1 = false;
  s.values.PWREdit1 = "400";
  s.values.QRMbox = true;
  s.values.QRMpitch = "900";
  s.values.Noise1 = 10;
  s.values.QRN1 = 5;
  s.values.Edit3 = "TEST 73";
  ASSERT_EQ(s.Run(), "");
  const RunFigures& f = *s.engine.LastRun(false)->figures;
  EXPECT_EQ(report["test"], "B");
  EXPECT_EQ(report["settings"]["power"], "400");
  EXPECT_EQ(report["settings"]["qrm_pitch"], "900");
  EXPECT_EQ(report["settings"]["bandwidth_hz"], 2205.0);
  EXPECT_EQ(report["amplitude"], 632);
  EXPECT_EQ(report["figures"]["snr_500hz_db"], f.snr500Db);
  EXPECT_EQ(report["figures"]["snr_2500hz_db"], f.snr2500Db);
  EXPECT_EQ(report["figures"]["snr_filter_db"], f.snrFilterDb);
  EXPECT_EQ(report["figures"]["qrm_level_db"], f.qrmLevelDb);
  EXPECT_EQ(report["figures"]["qrm_offset_hz"], 200);
  EXPECT_EQ(report["figures"]["crashes_per_second"], f.crashesPerSecond);
  EXPECT_EQ(report["figures"]["peak_dbfs"], f.imagePeakDbfs);
  EXPECT_EQ(report["figures"]["wrapped_samples"], 0);
  // Without noise the SNRs are unbounded: null, as is the level of an interferer that is off.
  ASSERT_EQ(Render("-o " + (dir / "a.wav").string() + " --report - >" + (dir / "a.json").string()).status, 0);
  std::ifstream quiet(dir / "a.json");
  const nlohmann::json plain = nlohmann::json::parse(quiet);
  EXPECT_TRUE(plain["figures"]["snr_500hz_db"].is_null());
  EXPECT_TRUE(plain["figures"]["qrm_level_db"].is_null());
  EXPECT_EQ(plain["figures"]["crashes"], 0);
  // The interferer's offset from a pitch at the end of its range, beyond 32 bits, as an integer.
  ASSERT_EQ(Render("--pitch=-2147483648 --qrm --text T -o " + (dir / "c.wav").string() + " --report - >" +
                   (dir / "c.json").string())
                .status,
            0);
  std::ifstream far(dir / "c.json");
  const nlohmann::json offset = nlohmann::json::parse(far)["figures"]["qrm_offset_hz"];
  EXPECT_TRUE(offset.is_number_integer());
  EXPECT_EQ(offset, 2147484348);
}

TEST_F(Renderer, ReportAndImageCannotBothGoToStandardOutput) {
  const Result result = Render("-o - --report - >" + (dir / "out").string());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.stderrText.rfind("pelqor-render: the image and the report cannot both go to standard output", 0),
            0u);
  // The shell creates the file for the redirection, so it exists; its size of 0 shows that the
  // refusal came before any byte was written.
  EXPECT_EQ(fs::file_size(dir / "out"), 0u);
}

TEST_F(Renderer, RequiresAnOutput) {
  EXPECT_EQ(Render("--text E").status, 1);
  // Help is the exception that needs no output; its text is thrown away.
  EXPECT_EQ(Render("--help >/dev/null").status, 0);
}

// Whether a file holds a complete report of test A.
bool HoldsAReport(const fs::path& path) {
  std::ifstream in(path);
  // The false turns exceptions off: a missing or cut-off file gives a discarded value, which is no
  // object, so the next line returns false without calling value on it.
  const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
  return report.is_object() && report.value("test", "") == "A";
}

// Counts what lies directly in the folder, hidden files included, without going into subfolders.
size_t Entries(const fs::path& dir) { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }

// The image and its report go together. Each case starts from a folder holding out.wav and
// report.json (old contents), a folder, a read-only folder, a hard and a symbolic link to out.wav;
// standard output goes to stdout.bin unless the case sends it elsewhere. Either both files are
// new, or neither is and nothing else is left.
struct PairCase {
  const char* name;
  // Names are relative to the scratch folder, which the script makes its current folder first.
  const char* arguments;
  int status;
  const char* message;  // what standard error starts with
  bool replaced;        // out.wav and report.json are the new image and report (else both old)
  bool imageOnStdout;   // the image went to standard output (written through, before a failure)
};

// The first cases give one file under two names: by spelling, by hard link, by symbolic link,
// through a folder that is left again, and through standard output. A comparison of the text alone
// would miss them, and new.wav does not exist yet, so there is no file to compare either. In the
// 1<>report.json case standard output is opened on the report without emptying it, so its old
// contents can still be checked. The later cases make one of the two outputs fail and expect the
// other to be left alone.
const PairCase kPairCases[] = {
    {"the same name", "-o out.wav --report out.wav", 1,
     "pelqor-render: the image and the report cannot both go to 'out.wav': give each a file of its own\n", false,
     false},
    {"the same file with ./", "-o out.wav --report ./out.wav", 1,
     "pelqor-render: the image and the report cannot both go to 'out.wav' (the same file as './out.wav')", false,
     false},
    {"a hard link", "-o out.wav --report hard.json", 1,
     "pelqor-render: the image and the report cannot both go to 'out.wav' (the same file as 'hard.json')", false,
     false},
    {"a symbolic link", "-o link.json --report out.wav", 1,
     "pelqor-render: the image and the report cannot both go to 'link.json' (the same file as 'out.wav')", false,
     false},
    {"one new name reached two ways", "-o new.wav --report folder/../new.wav", 1,
     "pelqor-render: the image and the report cannot both go to 'new.wav'", false, false},
    {"- and /dev/stdout", "-o - --report /dev/stdout", 1,
     "pelqor-render: the image and the report cannot both go to standard output", false, false},
    {"/proc/self/fd/1 and -", "-o /proc/self/fd/1 --report -", 1,
     "pelqor-render: the image and the report cannot both go to standard output", false, false},
    {"- while standard output is the report's file", "-o - --report report.json 1<>report.json", 1,
     "pelqor-render: the image and the report cannot both go to standard output", false, false},
    {"a report into a folder", "-o out.wav --report folder", 1,
     "pelqor-render: cannot write 'folder': Is a directory.\n", false, false},
    {"a report into /dev/full", "-o out.wav --report /dev/full", 1,
     "pelqor-render: cannot write '/dev/full': No space left on device.\n", false, false},
    {"a report in a read-only folder", "-o out.wav --report ro/r.json", 1,
     "pelqor-render: cannot write 'ro/r.json': cannot create a file in 'ro': ", false, false},
    {"a new image and a report into /dev/full", "-o new.wav --report /dev/full", 1,
     "pelqor-render: cannot write '/dev/full': No space left on device.\n", false, false},
    {"an image into /dev/full", "-o /dev/full --report report.json", 1,
     "pelqor-render: cannot write '/dev/full': No space left on device.\n", false, false},
    {"an image on standard output and a report into a folder", "-o - --report folder", 1,
     "pelqor-render: cannot write 'folder': Is a directory.\n", false, false},
    {"an image on standard output, then a report into /dev/full", "-o - --report /dev/full", 1,
     "pelqor-render: cannot write '/dev/full': No space left on device.\n", false, true},
    {"both written", "-o out.wav --report report.json", 0, "", true, false},
    // report.json made immutable: only its rename fails, after the image's.
    {"a report that cannot be replaced", "-o out.wav --report report.json", 1,
     "pelqor-render: cannot write 'report.json': Operation not permitted.\n", false, false},
};

TEST_F(Renderer, TheImageAndItsReportAreBothNewOrBothOld) {
  const std::string settings = "--text EE --noise 20";
  // Kept outside the scratch folder, which is deleted after each case.
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const std::vector<uint8_t> image = Read(dir / "reference.wav");
  // Both are five bytes, the length written below, and differ in the last one, so a mix-up of the
  // two files would show.
  const std::vector<uint8_t> oldImage = {'o', 'l', 'd', ' ', 'i'}, oldReport = {'o', 'l', 'd', ' ', 'r'};
  // As root, only a read-only mount makes a folder read-only; it is made in a mount namespace of
  // the render's own.
  const bool root = geteuid() == 0;
  // For an ordinary user the permission bits are enough, so no mount is needed; root is not held
  // back by them, and here it is tried whether a mount namespace can be had.
  const bool canMount = !root || std::system("unshare -m true 2>/dev/null") == 0;
  for (const PairCase& c : kPairCases) {
    SCOPED_TRACE(c.name);
    // The case is recognised by its arguments. The text /proc/self does not contain "ro/", so that
    // case is not taken for a read-only one.
    const bool readOnly = std::string(c.arguments).find("ro/") != std::string::npos;
    if (readOnly && !canMount) {
      std::printf("not tried: %s (root without a mount namespace)\n", c.name);
      continue;
    }
    // Matched by the name in the table: the two strings must be changed together, or the file
    // would no longer be made immutable.
    const bool immutable = std::string(c.name) == "a report that cannot be replaced";
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch / "folder");
    fs::create_directories(scratch / "ro");
    // The owner may list and enter the folder but not create a file in it.
    fs::permissions(scratch / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(scratch / "out.wav", std::ios::binary).write(reinterpret_cast<const char*>(oldImage.data()), 5);
    std::ofstream(scratch / "report.json", std::ios::binary).write(reinterpret_cast<const char*>(oldReport.data()), 5);
    fs::create_hard_link(scratch / "out.wav", scratch / "hard.json");
    // The target is relative to the link's own folder, so it means the out.wav beside it.
    fs::create_symlink("out.wav", scratch / "link.json");
    std::ofstream(scratch / "stdout.bin");
    const std::string report = (scratch / "report.json").string();
    if (immutable && std::system(("chattr +i " + report + " 2>/dev/null").c_str()) != 0) {
      std::printf("not tried: %s (chattr +i needs root and a file system that has it)\n", c.name);
      // The continue passes over the removal at the end of the loop. A scratch folder left here
      // would make create_hard_link throw in the next case, as hard.json would exist already.
      fs::remove_all(scratch);
      continue;
    }
    // In the mount command the first ro is the option, the next two are the folder mounted onto
    // itself. The words that follow the script become $0 and $@, so exec runs the renderer with
    // its arguments. The mount is gone when the namespace ends, and the folder can be removed as
    // usual.
    const std::string wrap =
        readOnly && root ? "unshare -m sh -c 'mount --bind -o ro ro ro && exec \"$0\" \"$@\"' " : "";
    // The redirection stands before the case's arguments because the shell applies redirections
    // from left to right: one in the arguments then takes the place of stdout.bin.
    const Result result = Shell("cd " + scratch.string() + " && " + wrap + PELQOR_RENDER_EXE + " >stdout.bin " +
                                settings + " " + c.arguments);
    // An immutable file cannot be deleted, so without this the remove_all below would throw.
    if (immutable) std::system(("chattr -i " + report).c_str());
    EXPECT_EQ(result.status, c.status) << result.stderrText;
    EXPECT_EQ(result.stderrText.rfind(c.message, 0), 0u) << result.stderrText;
    if (c.replaced) {
      EXPECT_EQ(Read(scratch / "out.wav"), image);
      EXPECT_TRUE(HoldsAReport(scratch / "report.json"));
    } else {
      EXPECT_EQ(Read(scratch / "out.wav"), oldImage);
      EXPECT_EQ(Read(scratch / "report.json"), oldReport);
    }
    // Empty unless the image was meant for standard output, so a message or half an image printed
    // there fails the case.
    EXPECT_EQ(Read(scratch / "stdout.bin"), c.imageOnStdout ? image : std::vector<uint8_t>());
    EXPECT_TRUE(fs::is_symlink(scratch / "link.json"));
    EXPECT_TRUE(fs::is_directory(scratch / "folder"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch)) names.push_back(entry.path().filename().string());
    // A folder is listed in no particular order, while the vector compared with is in sorted
    // order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "hard.json", "link.json", "out.wav", "report.json", "ro",
                                               "stdout.bin"}));
    // The listing above does not look inside ro, so a temporary file left there needs its own
    // check.
    EXPECT_TRUE(fs::is_empty(scratch / "ro"));
    fs::remove_all(scratch);
  }
}

// The renames of the image and its report, interrupted or refused at each one in turn (strace
// injects a signal or an error into the rename system call): a signal waits until both are
// renamed, a refused rename puts the old file back; so both files are new or both old, and no
// temporary file or second name of an old file is left.
struct RenameFault {
  // The number after when= chooses which matching call is hit: 1 the first, 2 the second.
  const char* injection;  // strace's -e inject= for the rename system calls
  int status;
  const char* message;  // what standard error starts with
  bool replaced;
};

// The image is renamed first and the report second, as the file named in each error message shows.
// A signal is expected to end the process with 128 plus its number, 143 for SIGTERM and 130 for
// SIGINT, yet with both files new, because it takes effect only after the pair is complete.
const RenameFault kRenameFaults[] = {
    {"signal=SIGTERM:when=1", 128 + SIGTERM, "", true},
    {"signal=SIGTERM:when=2", 128 + SIGTERM, "", true},
    {"signal=SIGINT:when=1", 128 + SIGINT, "", true},
    {"error=EPERM:when=2", 1, "pelqor-render: cannot write 'report.json': Operation not permitted.\n", false},
    {"error=EXDEV:when=1", 1, "pelqor-render: cannot write 'out.wav': Invalid cross-device link.\n", false},
};

TEST_F(Renderer, InterruptedOrRefusedRenamesLeaveBothFilesNewOrBothOld) {
  // Tracing can be forbidden, as in some containers, or strace may not be installed; a trial run
  // finds out either way.
  if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
  const std::string settings = "--text EE --noise 20";
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const std::vector<uint8_t> image = Read(dir / "reference.wav");
  const std::vector<uint8_t> oldImage = {'o', 'l', 'd', ' ', 'i'}, oldReport = {'o', 'l', 'd', ' ', 'r'};
  for (const RenameFault& fault : kRenameFaults) {
    SCOPED_TRACE(fault.injection);
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    std::ofstream(scratch / "out.wav", std::ios::binary).write(reinterpret_cast<const char*>(oldImage.data()), 5);
    std::ofstream(scratch / "report.json", std::ios::binary).write(reinterpret_cast<const char*>(oldReport.data()), 5);
    // All three system calls are named because a C library may use any of them for a rename. The
    // trace goes to /dev/null, which keeps standard error for the renderer's own message, and -f
    // follows its threads. Strace ends as the traced program did, so its status can be checked as
    // the renderer's.
    const Result result =
        Shell("cd " + scratch.string() +
              " && strace -f -o /dev/null -e trace=rename,renameat,renameat2 -e "
              "inject=rename,renameat,renameat2:" +
              fault.injection + " " + PELQOR_RENDER_EXE + " " + settings + " -o out.wav --report report.json");
    EXPECT_EQ(result.status, fault.status) << result.stderrText;
    // An empty message is found at position 0 of any text, so for the signal cases this places no
    // demand on standard error.
    EXPECT_EQ(result.stderrText.rfind(fault.message, 0), 0u) << result.stderrText;
    if (fault.replaced) {
      EXPECT_EQ(Read(scratch / "out.wav"), image);
      EXPECT_TRUE(HoldsAReport(scratch / "report.json"));
    } else {
      EXPECT_EQ(Read(scratch / "out.wav"), oldImage);
      EXPECT_EQ(Read(scratch / "report.json"), oldReport);
    }
    // Exactly out.wav and report.json.
    EXPECT_EQ(Entries(scratch), 2u) << "a temporary file or a second name is left";
    fs::remove_all(scratch);
  }
}

// A signal sent to the whole process (kill from outside, Ctrl-C, a logout) when the image has been
// renamed and its report not yet: strace holds the first rename's return for a while, and the test
// signals the process as soon as the image is new. The system hands such a signal to any thread
// that does not hold it back; whichever that is, it must wait until the report is renamed too.
TEST_F(Renderer, ASignalToTheProcessBetweenTheRenamesWaitsForBoth) {
  if (std::system("strace -o /dev/null true 2>/dev/null") != 0) GTEST_SKIP() << "strace cannot trace here";
  const std::string settings = "--text EE --noise 20";
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const std::vector<uint8_t> image = Read(dir / "reference.wav");
  const std::vector<uint8_t> oldImage = {'o', 'l', 'd', ' ', 'i'}, oldReport = {'o', 'l', 'd', ' ', 'r'};
  const fs::path scratch = dir / "scratch", pidFile = dir / "pid";
  const auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  };
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    int status = -1;
    // The rename is held for `held` seconds; on a machine too busy to see the image change within
    // that time, the test tries again with a longer hold.
    for (int held = 2; held <= 32 && status < 0; held *= 4) {
      fs::remove_all(scratch);
      fs::remove(pidFile);
      fs::create_directories(scratch);
      write(scratch / "out.wav", oldImage);
      write(scratch / "report.json", oldReport);
      struct stat before {};
      ASSERT_EQ(::stat((scratch / "out.wav").c_str(), &before), 0);
      const std::string script = "echo $$ >" + pidFile.string() + " && exec " + PELQOR_RENDER_EXE + " " + settings +
                                 " -o " + (scratch / "out.wav").string() + " --report " +
                                 (scratch / "report.json").string();
      const std::string inject =
          "inject=rename,renameat,renameat2:delay_exit=" + std::to_string(held * 1000000) + ":when=1";
      const pid_t tracer = fork();
      ASSERT_GE(tracer, 0);
      if (tracer == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);  // strace's own remarks
        ::execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                 inject.c_str(), "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      // Waits (generously) for the image's rename: its name then stands for another file.
      bool renamed = false;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (!renamed && std::chrono::steady_clock::now() < until) {
        struct stat now {};
        renamed = ::stat((scratch / "out.wav").c_str(), &now) == 0 && now.st_ino != before.st_ino;
        if (!renamed) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      const bool between = renamed && Read(scratch / "report.json") == oldReport;
      pid_t renderer = 0;
      std::ifstream(pidFile) >> renderer;
      if (between && renderer > 0) ::kill(renderer, signal);
      int waited = 0;
      ASSERT_EQ(::waitpid(tracer, &waited, 0), tracer);
      ASSERT_TRUE(renamed) << "the image was never renamed";
      if (between) status = WIFSIGNALED(waited) ? 128 + WTERMSIG(waited) : WEXITSTATUS(waited);
    }
    ASSERT_GE(status, 0) << "the report was renamed before the signal could be sent";
    EXPECT_EQ(status, 128 + signal);
    EXPECT_EQ(Read(scratch / "out.wav"), image);
    EXPECT_TRUE(HoldsAReport(scratch / "report.json")) << "the image is new and the report old";
    EXPECT_EQ(Entries(scratch), 2u) << "a temporary file or a second name is left";
  }
}

// What -o names besides a plain new file: each gets the renderer's image and stays what it was
// (a device a device, a link a link, a mode its mode).
struct OutputTarget {
  const char* name;
  // A plain function pointer: the lambdas in the table capture nothing and get all they need as
  // parameters.
  std::string (*prepare)(const fs::path& dir);  // the name given to -o, or "" when it cannot be made here
  // Text, because it is pasted into the shell script.
  const char* umask;                            // the renderer's umask
  // Called after the render has finished. It returns void so that ASSERT can be used inside; a
  // failed ASSERT leaves only this function.
  void (*check)(const fs::path& dir, const std::string& target, const std::vector<uint8_t>& image);
};

// The permission bits of the name itself, without following a link. The mask drops the file type:
// 0100600 becomes 0600. A missing file gives 0, which differs from each mode expected in the
// table.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The same as the fixture's Read, which is protected and so out of reach of the functions in the
// table.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const OutputTarget kOutputTargets[] = {
    {"a device node made with mknod",
     [](const fs::path& dir) {
       const fs::path node = dir / "null";
       // Character device 1,3 is the null device on Linux. Making one needs privileges; on failure
       // the empty name tells the test to pass over the case.
       return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node.string() : std::string();
     },
     "022",
     [](const fs::path&, const std::string& target, const std::vector<uint8_t>&) {
       struct stat info {};
       ASSERT_EQ(::lstat(target.c_str(), &info), 0);
       EXPECT_TRUE(S_ISCHR(info.st_mode)) << "replaced by a file";
       // The device number is compared too, so another device under the same name would not pass.
       EXPECT_EQ(info.st_rdev, makedev(1, 3));
     }},
    {"a symbolic link",
     [](const fs::path& dir) {
       std::ofstream(dir / "real.wav") << "old";
       fs::create_symlink("real.wav", dir / "link.wav");
       return (dir / "link.wav").string();
     },
     "022",
     [](const fs::path& dir, const std::string& target, const std::vector<uint8_t>& image) {
       EXPECT_TRUE(fs::is_symlink(target)) << "the link was replaced";
       // Read through the real file's name: the image has to arrive behind the link, not in its
       // place.
       EXPECT_EQ(ReadFile(dir / "real.wav"), image);
     }},
    {"an existing 0600 file",
     [](const fs::path& dir) {
       const fs::path file = dir / "private.wav";
       std::ofstream(file) << "old";
       fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
       return file.string();
     },
     "022",
     [](const fs::path&, const std::string& target, const std::vector<uint8_t>& image) {
       // With umask 022 a newly created file would normally be 0644, so 0600 shows that the old
       // file's mode was kept.
       EXPECT_EQ(ModeOf(target), 0600u);
       EXPECT_EQ(ReadFile(target), image);
     }},
    {"a new file under umask 077", [](const fs::path& dir) { return (dir / "new.wav").string(); }, "077",
     [](const fs::path&, const std::string& target, const std::vector<uint8_t>& image) {
       // The usual 0666 for a new file less umask 077.
       EXPECT_EQ(ModeOf(target), 0600u);
       EXPECT_EQ(ReadFile(target), image);
     }},
    {"a 255-byte name", [](const fs::path& dir) { return (dir / (std::string(251, 'n') + ".wav")).string(); }, "022",
     [](const fs::path&, const std::string& target, const std::vector<uint8_t>& image) {
       // 251 letters and the four of ".wav" make 255 bytes, the longest name common Linux file
       // systems take, so a temporary name made by adding to this one would be too long. The mode
       // is 0666 less umask 022.
       EXPECT_EQ(ModeOf(target), 0644u);
       EXPECT_EQ(ReadFile(target), image);
     }},
};

TEST_F(Renderer, OutputGoesIntoWhatItNamesWithoutReplacingIt) {
  const std::string settings = "--text 'TEST 73' --noise 20";
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const std::vector<uint8_t> image = Read(dir / "reference.wav");
  for (const OutputTarget& target : kOutputTargets) {
    SCOPED_TRACE(target.name);
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    const std::string name = target.prepare(scratch);
    if (name.empty()) {
      std::printf("not tried: %s (needs root)\n", target.name);
      fs::remove_all(scratch);
      continue;
    }
    // Looks at the name itself, so a link counts as present whatever it points to.
    const bool existed = fs::exists(fs::symlink_status(name));
    // Counted after prepare, so what that made is included: the link case starts at 2 and must end
    // at 2, while a new file goes from 0 to 1.
    const size_t before = Entries(scratch);
    // The umask changes only this shell and the renderer that takes its place, not the test
    // process.
    const Result result = Shell(std::string("umask ") + target.umask + "; exec " + PELQOR_RENDER_EXE + " " + settings +
                                " -o '" + name + "'");
    EXPECT_EQ(result.status, 0) << result.stderrText;
    target.check(scratch, name, image);
    EXPECT_EQ(Entries(scratch), before + (existed ? 0 : 1)) << "a temporary file is left, or the target is gone";
    fs::remove_all(scratch);
  }
}

// A symbolic link in a sticky folder that anyone may write to (as /tmp) is followed only when it
// belongs to the user or to the folder's owner, the kernel's rule (fs.protected_symlinks): a link
// another user planted there never lets -o replace what it points to. Each link of a chain counts.
TEST_F(Renderer, ALinkPlantedInASharedFolderIsNotFollowed) {
  constexpr uid_t kOther = 4242;  // a user who is not the caller
  const fs::path shared = dir / "shared", home = dir / "home";
  fs::create_directories(shared);
  fs::create_directories(home);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const fs::path probe = shared / "probe";
  fs::create_symlink("nowhere", probe);
  const bool canChown = ::lchown(probe.c_str(), kOther, static_cast<gid_t>(-1)) == 0;
  fs::remove(probe);
  if (!canChown || geteuid() == kOther) {
    GTEST_SKIP() << "cannot give a link to another user here (needs root)";
  }
  struct Case {
    const char* name;
    bool sticky;          // the shared folder is sticky (else only world-writable)
    bool folderOfOther;   // the shared folder belongs to the other user
    bool linkOfOther;     // the link in it belongs to the other user
    bool throughOwnLink;  // -o names a link of the caller's own, outside, that leads to it
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a sticky folder", true, false, true, false, false},
      {"the same, reached through a link of one's own", true, false, true, true, false},
      {"the folder owner's link", true, true, true, false, true},
      {"one's own link", true, false, false, false, true},
      {"another user's link in a folder that is not sticky", false, false, true, false, true},
  };
  const fs::path victim = home / "config";
  const auto victims = [&victim] {
    const std::vector<uint8_t> bytes = Read(victim);
    return std::string(bytes.begin(), bytes.end()).substr(0, 6);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(victim) << "secret";
    ASSERT_EQ(::chmod(shared.c_str(), c.sticky ? 01777 : 0777), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.folderOfOther ? kOther : geteuid(), static_cast<gid_t>(-1)), 0);
    const fs::path link = shared / "shared.wav";
    fs::create_symlink(victim, link);
    if (c.linkOfOther) {
      ASSERT_EQ(::lchown(link.c_str(), kOther, static_cast<gid_t>(-1)), 0);
    }
    const fs::path own = home / "out.wav";
    if (c.throughOwnLink) fs::create_symlink(link, own);
    const fs::path named = c.throughOwnLink ? own : link;
    const Result result = Render("--text E -o " + named.string());
    if (c.followed) {
      EXPECT_EQ(result.status, 0) << result.stderrText;
      EXPECT_EQ(victims().substr(0, 4), "RIFF") << "the image did not reach the file the link points to";
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.stderrText, "pelqor-render: cannot write '" + named.string() + "': the symbolic link '" +
                                       link.string() + "' lies in a folder that anyone may write to ('" +
                                       shared.string() +
                                       "', sticky) and belongs to neither you nor the folder's owner, so it is not "
                                       "followed.\n");
      EXPECT_EQ(victims(), "secret") << "the file the link points to was replaced";
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Entries(shared), 1u) << "a temporary file is left";
    EXPECT_EQ(Entries(home), c.throughOwnLink ? 2u : 1u) << "a temporary file is left";
    fs::remove(link);
    fs::remove(own);
  }
  (void)!::chown(shared.c_str(), geteuid(), static_cast<gid_t>(-1));
}

TEST_F(Renderer, AFifoIsWrittenIntoForItsReader) {
  const std::string settings = "--text 'TEST 73' --noise 20";
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> received;
  // The reader needs a thread of its own because opening a FIFO waits for the other end: started
  // after the render, it would never be reached. The received bytes may be used only after the
  // join.
  std::thread reader([&] { received = ReadFile(fifo); });
  const Result result = Render(settings + " -o " + fifo.string());
  // A reader still waiting (the renderer never opened the FIFO) is let go.
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  // Without a reader the open fails at once instead of waiting, so a negative value means the
  // thread already has the FIFO's end. Otherwise the close gives the waiting reader an end of
  // file, and the join below cannot hang.
  if (writer >= 0) ::close(writer);
  reader.join();
  EXPECT_EQ(result.status, 0) << result.stderrText;
  EXPECT_TRUE(fs::is_fifo(fifo)) << "the FIFO was replaced";
  EXPECT_EQ(received, Read(dir / "reference.wav"));
}

// A reader that stops after ten bytes (head, on standard output or a FIFO) while the image is
// written: a failed write like any other, said in one line with exit status 1, and the report's
// temporary file is gone with the old report left as it was.
TEST_F(Renderer, AReaderThatStopsIsAFailedWrite) {
  const fs::path scratch = dir / "scratch";
  struct StoppedReader {
    const char* output;  // -o
    const char* script;  // runs $RENDER with the output and the report, its status into 'status'
    const char* message;
  };
  const StoppedReader cases[] = {
      {"-", "{ $RENDER; echo $? >status; } | head -c 10 >/dev/null", "cannot write to standard output: Broken pipe"},
      {"fifo", "mkfifo fifo && (head -c 10 fifo >/dev/null &) && $RENDER; echo $? >status",
       "cannot write 'fifo': Broken pipe"},
  };
  for (const StoppedReader& c : cases) {
    SCOPED_TRACE(c.output);
    fs::create_directories(scratch);
    std::ofstream(scratch / "r.json") << "old";
    std::string script = c.script;
    const std::string render =
        std::string(PELQOR_RENDER_EXE) + " --text 'TEST TEST' --noise 20 -o " + c.output + " --report r.json";
    script.replace(script.find("$RENDER"), 7, render);
    const Result result = Shell("cd " + scratch.string() + " && " + script);
    std::ifstream status(scratch / "status");
    int renderStatus = -1;
    status >> renderStatus;
    EXPECT_EQ(renderStatus, 1) << "141: killed by SIGPIPE";
    EXPECT_EQ(result.stderrText, "pelqor-render: " + std::string(c.message) + ".\n");
    EXPECT_EQ(Read(scratch / "r.json"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    for (const auto& entry : fs::directory_iterator(scratch)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "r.json" || name == "status" || name == "fifo") << "left behind: " << name;
    }
    fs::remove_all(scratch);
  }
}

// Under a small address space: at 20,000 KB the filter pass's helper thread cannot be had and the
// image is made on one core, the same bytes; at 12,000 KB the image itself cannot be had.
// A render stopped by a signal at any moment leaves the old file whole or the new one complete
// under the final name, and nothing beside it.
TEST_F(Renderer, AnInterruptedRenderLeavesOnlyTheFinalName) {
  const std::string settings = "--text '" + std::string(60, 'T') + "' --noise 20";  // 14 s of sound
  ASSERT_EQ(Render(settings + " -o " + (dir / "new.wav").string()).status, 0);
  const std::vector<uint8_t> fresh = Read(dir / "new.wav");
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const fs::path out = dir / "out.wav";
  const char* const signals[] = {"INT", "TERM", "HUP"};
  std::mt19937 random(7);  // delays that vary, the same in every run of the test
  for (int attempt = 0; attempt < 30; ++attempt) {
    // Put back before each attempt, since the one before may have finished and left the new image.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(old.data()), 3);
    // From 0 to 0.06 seconds in steps of a microsecond; 25,000 gives 0.025. A drawn 0 switches the
    // time limit off, and the render then runs to its end, which the check below accepts as well.
    const double delay = std::uniform_int_distribution<int>(0, 60000)(random) / 1e6;  // seconds
    // The three signals take turns, ten attempts each. The status is not looked at, because a
    // render may finish before its signal comes.
    Shell(std::string("timeout -s ") + signals[attempt % 3] + " " + std::to_string(delay) + " " + PELQOR_RENDER_EXE +
          " " + settings + " -o " + out.string());
    const std::vector<uint8_t> now = Read(out);
    EXPECT_TRUE(now == fresh || now == old) << "attempt " << attempt << ": " << now.size() << " bytes";
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "out.wav" || name == "new.wav" || name == "stderr.txt") << "left behind: " << name;
    }
  }
}

TEST_F(Renderer, ASmallAddressSpaceRendersOnOneCoreOrSaysOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory alone needs more address space than this allows";
#endif
  const std::string settings = "--text 'TEST 73' --noise 20";
  ASSERT_EQ(Render(settings + " -o " + (dir / "reference.wav").string()).status, 0);
  const fs::path out = dir / "limited.wav";
  // With exec the renderer takes the shell's place and inherits the limit set by ulimit, which
  // counts in KB.
  const std::string render = std::string("exec ") + PELQOR_RENDER_EXE + " " + settings + " -o " + out.string();
  const Result roomy = Shell("ulimit -v 20000; " + render);
  EXPECT_EQ(roomy.status, 0) << roomy.stderrText;
  EXPECT_EQ(Read(out), Read(dir / "reference.wav"));
  // Removed so that the last check speaks of the second render only.
  fs::remove(out);
  const Result tight = Shell("ulimit -v 12000; " + render);
  // A status of 1 means the failed allocation was caught and reported; a crash by a signal would
  // give more than 128.
  EXPECT_EQ(tight.status, 1);
  EXPECT_EQ(tight.stderrText, "pelqor-render: Out of memory.\n");
  EXPECT_FALSE(fs::exists(out));
}

// The locale is loaded only where it may write numbers otherwise than C: a name that starts with
// "C" but is another locale (Catalan) is loaded, and LC_ALL, then LC_NUMERIC, outrank LANG.
TEST(UsersNumberFormat, OnlyALocaleOtherThanCIsLoaded) {
  struct Case {
    // Null stands for a variable that is not set, an empty string for one set to nothing; both are
    // passed over in favour of the next.
    const char *lcAll, *lcNumeric, *lang;
    bool asInC;
  };
  // With LC_ALL empty, LC_NUMERIC de_DE.UTF-8 and LANG C.UTF-8, the first is passed over and the
  // second decides: not as in C. With LC_ALL at C.UTF-8 the German values behind it no longer
  // count. When nothing is set, numbers are written as in C.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, true},          {"", "", "", true},
      {nullptr, nullptr, "C.UTF-8", true},        {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "POSIX", true},          {nullptr, nullptr, "C", true},
      {nullptr, nullptr, "de_DE.UTF-8", false},   {nullptr, nullptr, "ca_ES.UTF-8", false},
      {nullptr, nullptr, "Catalan", false},       {"C.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", true},
      {"de_DE.UTF-8", nullptr, "C.UTF-8", false}, {"", "de_DE.UTF-8", "C.UTF-8", false},
      {nullptr, "C", "de_DE.UTF-8", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumbersAsInC(c.lcAll, c.lcNumeric, c.lang), c.asInC)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcNumeric ? c.lcNumeric : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST_F(Renderer, SceneRendersItsLengthAndReportsEachStationAlikeForAAndB) {
  const fs::path scene = dir / "band.json";
  std::ofstream(scene) << R"({"pelqor_scene": 1, "duration_s": 30, "seed": 5, "stations": [)"
                       << R"({"text": "PARIS", "pitch_hz": 700, "wpm": 25, "start_s": 0, "power_w": 100,)"
                       << R"( "fading": "ccir-moderate", "fist": {"jitter": 0.1}},)"
                       << R"({"call": "QX2AB", "exchange": "5NN 14", "offset_hz": 250, "lpm": 120, "start_s": 21.5,)"
                       << R"( "path_loss_db": 10, "repeat_s": 3, "fist": {"bug": true, "jitter": 0.05}}]})";
  const fs::path a = dir / "a.wav", b = dir / "b.wav", reportA = dir / "a.json", reportB = dir / "b.json";
  ASSERT_EQ(Render("--scene " + scene.string() + " --noise 20 --qrn 3 --seed 9 -o " + a.string() + " --report " +
                   reportA.string())
                .status,
            0);
  ASSERT_EQ(
      Render("--scene " + scene.string() + " --test B --noise 20 --qrn 3 --seed 9 --cw-filter 300 --agc slow -o " +
             b.string() + " --report " + reportB.string())
          .status,
      0);
  const std::vector<uint8_t> imageA = Read(a), imageB = Read(b);
  EXPECT_EQ(imageA.size(), 44u + 2u * 30 * 44100);
  EXPECT_NE(imageA, imageB);
  const auto ra = nlohmann::json::parse(Read(reportA)), rb = nlohmann::json::parse(Read(reportB));
  ASSERT_EQ(ra["stations"].size(), 2u);
  // The same stations with the same seeds, whichever receiver hears them.
  for (size_t i = 0; i < 2; ++i) {
    for (const char* key : {"pitch_hz", "start_s", "end_s", "snr_500hz_db", "keydown_power", "seed", "text"})
      EXPECT_EQ(ra["stations"][i][key], rb["stations"][i][key]) << i << " " << key;
  }
  EXPECT_EQ(ra["stations"][1]["pitch_hz"], 950);  // the receiver's centre, the panel's 700 Hz, plus 250
  EXPECT_EQ(ra["stations"][1]["text"], "QX2AB 5NN 14");
  EXPECT_NEAR(ra["stations"][1]["start_s"].get<double>(), 21.5, 1e-9);
  EXPECT_EQ(ra["stations"][0]["start_s"], 0.0);
  // 10 dB of path loss, unfaded: its key-down power is the 100 W station's unfaded power less 10 dB.
  EXPECT_NEAR(10 * std::log10(ra["stations"][1]["keydown_power"].get<double>() / (316.0 * 316.0 / 2)), -10.0, 0.1);
  // Each report renders its test again, to the byte.
  const fs::path again = dir / "again.wav";
  ASSERT_EQ(Render("--scene " + reportB.string() + " -o " + again.string()).status, 0);
  EXPECT_EQ(Read(again), imageB);
}

TEST_F(Renderer, ABadSceneSaysWhyOnOneLineAndWritesNothing) {
  const struct {
    const char* scene;
    const char* says;
  } kCases[] = {
      {R"({"pelqor_scene": 1, "stations": []})", "the scene has no stations"},
      {R"({"pelqor_scene": 1, "duration_s": 5, "stations": [{"text": "E", "start_s": 9}]})",
       "at or after the scene's end"},
      {R"({"pelqor_scene": 1, "stations": [{"text": "E", "fist": {"jitter": 5}}]})",
       "\"jitter\" must be a number from 0 to 0.5"},
      {R"({"pelqor_scene": 1, "stations": [{"text": "E", "power_w": 5000000}]})",
       "more than one station's keying holds"},
  };
  for (const auto& c : kCases) {
    const fs::path scene = dir / "bad.json", out = dir / "out.wav", report = dir / "out.json";
    std::ofstream(scene) << c.scene;
    const Result result = Render("--scene " + scene.string() + " -o " + out.string() + " --report " + report.string());
    EXPECT_EQ(result.status, 1) << c.scene;
    EXPECT_NE(result.stderrText.find(c.says), std::string::npos) << result.stderrText;
    EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1) << result.stderrText;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(report));
  }
  EXPECT_NE(Render("--scene x.json --text HI -o -").stderrText.find("--text does not act on a scene"),
            std::string::npos);
}

}  // namespace
}  // namespace pelqor
