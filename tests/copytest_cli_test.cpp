// pelqor-copytest as a user and a program meet it: its options (each mistake one line and exit
// status 1), a whole copy test with a program that copies, repeated byte for byte from its seed,
// and copy tests stopped part-way (a listener that crashes, fails or hangs; Ctrl-C; SIGTERM) that
// keep every trial done and say why they stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/copytest_options.h"
#include "cli/listener.h"
#include "copytest/material.h"
#include "copytest/results.h"
#include "setup/setup_file.h"
#include "synth/settings_schema.h"

extern char** environ;

namespace pelqor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kProgram = PELQOR_COPYTEST_EXE;
const std::string kListener = PELQOR_LISTENER_EXE;

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The trials' file without the seconds, the one column that may differ between runs.
std::string WithoutTimes(const std::string& csv) {
  std::string out;
  for (const std::string& line : Lines(csv)) out += line.substr(0, line.rfind(',')) + "\n";
  return out;
}

class CopyTestProgram : public testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("pelqor-copytest-" + std::to_string(getpid()));
  std::string setup, errors, output;

  void SetUp() override {
    fs::create_directories(dir);
    // A: the low-pass; B: a CW filter of 250 Hz; both in noise 20.
    pelqor::SetUp both;
    RunSettings a = SettingsFromPanel(PanelValues{}, true), b = SettingsFromPanel(PanelValues{}, false);
    a.noise = b.noise = 20;
    b.receiverFilter = ReceiverFilter::Cw;
    b.cwWidthHz = 250;
    both.tests = {a, b};
    setup = Path("setup.json");
    std::ofstream(setup) << SetUpJson(both);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // The exit status; standard error in `errors`, standard output in `output`.
  int Run(const std::string& arguments, const std::string& environment = "") {
    const std::string command = "LC_ALL=C.UTF-8 " + environment + " " + kProgram + " " + arguments + " >" +
                                Path("stdout.txt") + " 2>" + Path("stderr.txt") + " </dev/null";
    const int status = std::system(command.c_str());
    errors = Text(dir / "stderr.txt");
    output = Text(dir / "stdout.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Listener(const std::string& how = "") const { return "--listener '" + kListener + " " + how + "'"; }
  // The one test's own folder in --out DIR (named by when it began), or none yet.
  fs::path TestDir(const std::string& out) const {
    std::vector<fs::path> tests;
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(dir / out, none)) tests.push_back(entry.path());
    EXPECT_LE(tests.size(), 1u) << out;
    return tests.empty() ? fs::path() : tests.front();
  }
  json Summary(const std::string& out) const { return json::parse(Text(TestDir(out) / "summary.json")); }
  size_t TrialsIn(const std::string& out) const { return Lines(Text(TestDir(out) / "trials.csv")).size() - 1; }
};

struct BadCommand {
  const char* arguments;  // $S stands for the set-up file, $O for a fresh output folder
  const char* message;
};
void PrintTo(const BadCommand& c, std::ostream* out) { *out << c.arguments; }

class CopyTestMistake : public CopyTestProgram, public testing::WithParamInterface<BadCommand> {};

TEST_P(CopyTestMistake, IsOneLineAndStatusOne) {
  std::string arguments = GetParam().arguments;
  for (size_t at; (at = arguments.find("$S")) != std::string::npos;) arguments.replace(at, 2, setup);
  for (size_t at; (at = arguments.find("$O")) != std::string::npos;) arguments.replace(at, 2, Path("out"));
  EXPECT_EQ(Run(arguments), 1);
  EXPECT_EQ(errors, "pelqor-copytest: " + std::string(GetParam().message) + "\n");
  // Nothing was done, so nothing is written: not even a folder.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyTestMistake,
    testing::Values(
        BadCommand{"", "no set-ups: give --setup FILE, or --a FILE --b FILE"},
        BadCommand{"--setup $S", "an output folder is required: --out DIR"},
        BadCommand{"--setup $S --out $O --trials 0", "--trials takes a whole number from 1 to 500, not '0'"},
        BadCommand{"--setup $S --out $O --trials=12x", "--trials takes a whole number from 1 to 500, not '12x'"},
        BadCommand{"--setup $S --out $O --material morse",
                   "--material takes groups, mixed, calls or words, not 'morse'"},
        BadCommand{"--setup $S --out $O --target 0.95", "--target takes a fraction from 0.1 to 0.9, not '0.95'"},
        BadCommand{"--setup $S --out $O --seed -1",
                   "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
        BadCommand{"--setup $S --out $O --snr-range 10:12",
                   "--snr-range takes two SNRs LOW:HIGH from -60 to 60 dB, HIGH at least 5 dB above LOW, not "
                   "'10:12'"},
        BadCommand{"--setup $S --out $O --snr-range -20",
                   "--snr-range takes two SNRs LOW:HIGH from -60 to 60 dB, HIGH at least 5 dB above LOW, not "
                   "'-20'"},
        BadCommand{"--setup $S --out $O --time-limit 0", "--time-limit takes seconds from 0.1 to 3600, not '0'"},
        BadCommand{"--setup $S --out $O --listener ''", "--listener needs a command"},
        BadCommand{"--setup $S --out $O --listener \"decode 'it\"", "--listener has an unclosed ' quote"},
        BadCommand{"--setup $S --out $O --replays --listener cat",
                   "--replays is for a person at the terminal: a listener gets each trial's file once"},
        BadCommand{"--setup $S --a $S --b $S --out $O", "give --setup FILE or --a FILE --b FILE, not both"},
        BadCommand{"--a $S --out $O", "--a and --b go together: give both set-ups"},
        BadCommand{"--setup $S --out $O --trials", "--trials needs a value"},
        BadCommand{"--setup $S --out $O --loud", "unknown option '--loud' (see --help)"},
        BadCommand{"--setup /nonexistent/setup.json --out $O",
                   "cannot use '/nonexistent/setup.json' as a set-up: it cannot be opened."},
        BadCommand{"--setup $S --out $O --scene-copy calls",
                   "--scene-copy is for a scene: give --scene FILE or "
                   "--scene-preset NAME"},
        BadCommand{"--setup $S --out $O --scene $S --scene-preset quiet-band",
                   "give --scene FILE or --scene-preset NAME, not both"},
        BadCommand{"--setup $S --out $O --scene-preset pileup",
                   "--scene-preset takes quiet-band, dx-pileup-10, contest-30 or weak-beside-strong, not 'pileup'"},
        BadCommand{"--setup $S --out $O --scene-preset dx-pileup-10 --scene-copy calls --material words",
                   "--scene-copy calls sends call signs: leave out --material, or give --material calls"},
        BadCommand{"--setup $S --out $O --scene-preset dx-pileup-10 --scene-copy all",
                   "--scene-copy takes wanted or calls, not 'all'"},
        BadCommand{"--setup $S --out $O --seed 1 --scene-preset quiet-band --scene-copy calls",
                   "A's scene has no callers to copy (stations whose text is random_calls): copy its first "
                   "station instead (--scene-copy wanted)."},
        BadCommand{"--setup $S --out $O --seed 1 --listener /nonexistent/decoder",
                   "the listener '/nonexistent/decoder' cannot be run: No such file or directory. The copy test "
                   "stopped before its first trial; nothing was written."}));

TEST_F(CopyTestProgram, RefusesASetUpItCannotMove) {
  pelqor::SetUp quiet = ParseSetUp(Text(setup));
  quiet.tests[1]->noise = 0;
  std::ofstream(Path("quiet.json")) << SetUpJson(quiet);
  EXPECT_EQ(Run("--setup " + Path("quiet.json") + " --out " + Path("out") + " " + Listener()), 1);
  EXPECT_EQ(errors,
            "pelqor-copytest: B's set-up has no noise: the copy test moves the wanted station against the set-up's "
            "noise (1 to 100).\n");
  pelqor::SetUp wordy = ParseSetUp(Text(setup));
  wordy.tests[0]->power = "lots";
  std::ofstream(Path("wordy.json")) << SetUpJson(wordy);
  EXPECT_EQ(Run("--setup " + Path("wordy.json") + " --out " + Path("out") + " " + Listener()), 1);
  EXPECT_EQ(
      errors,
      "pelqor-copytest: A's set-up cannot be rendered: its \"power\" 'lots' is not a valid floating point value.\n");
  pelqor::SetUp one = ParseSetUp(Text(setup));
  one.tests[1].reset();
  std::ofstream(Path("one.json")) << SetUpJson(one);
  EXPECT_EQ(Run("--setup " + Path("one.json") + " --out " + Path("out") + " " + Listener()), 1);
  EXPECT_EQ(errors, "pelqor-copytest: '" + Path("one.json") +
                        "' holds no settings for test B: give a set-up file with both tests, or --a FILE --b FILE\n");
}

struct HostileValue {
  const char* key;    // a text setting of A's set-up
  const char* value;  // what the user wrote there
  const char* message;
};
void PrintTo(const HostileValue& c, std::ostream* out) { *out << c.key << " " << c.value; }

class CopyTestHostileValue : public CopyTestProgram, public testing::WithParamInterface<HostileValue> {};

// A set-up text the copy test cannot use is named, with the text as the user wrote it: never a
// text the copy test made from it (a power of 1e4000 once came back as "'-inf' is not a valid
// floating point value").
TEST_P(CopyTestHostileValue, IsNamedWithTheUsersText) {
  pelqor::SetUp hostile = ParseSetUp(Text(setup));
  FindSetting(GetParam().key)->set(*hostile.tests[0], std::string(GetParam().value));
  std::ofstream(Path("hostile.json")) << SetUpJson(hostile);
  EXPECT_EQ(Run("--setup " + Path("hostile.json") + " --out " + Path("out") + " " + Listener()), 1);
  EXPECT_EQ(errors, "pelqor-copytest: " + std::string(GetParam().message) + "\n");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CopyTestHostileValue,
    testing::Values(
        HostileValue{"power", "1e4000",
                     "A's set-up cannot be rendered: its \"power\" '1e4000' W at \"gain\" '0' dB is too strong to "
                     "move (a tone amplitude beyond 1e308 sample units)."},
        HostileValue{"power", "1e400",
                     "A's set-up cannot be rendered: its \"power\" '1e400' W at \"gain\" '0' dB is too strong to "
                     "move (a tone amplitude beyond 1e308 sample units)."},
        HostileValue{"power", "-1e4000",
                     "A's set-up sends no signal (power -1e4000 W): the copy test needs a power above 0."},
        HostileValue{"power", "1e-5000",
                     "A's set-up sends no signal (power 1e-5000 W): the copy test needs a power above 0."},
        HostileValue{"power", "nan",
                     "A's set-up cannot be rendered: its \"power\" 'nan' is not a valid floating point value."},
        HostileValue{"power", "-inf",
                     "A's set-up cannot be rendered: its \"power\" '-inf' is not a valid floating point value."},
        HostileValue{"power", "1e5000",
                     "A's set-up cannot be rendered: its \"power\" '1e5000' is not a valid floating point value."},
        HostileValue{"power", "1,5,0",
                     "A's set-up cannot be rendered: its \"power\" '1,5,0' is not a valid floating point value."},
        HostileValue{"gain", "1e4000",
                     "A's set-up cannot be rendered: its \"gain\" '1e4000' dB is too large: Floating point "
                     "overflow."},
        HostileValue{"gain", "-1e39",
                     "A's set-up cannot be rendered: its \"gain\" '-1e39' dB is too large: Floating point "
                     "overflow."},
        HostileValue{"gain", "3e38",
                     "A's set-up cannot be rendered: its \"power\" '100' W at \"gain\" '3e38' dB is too strong to "
                     "move (a tone amplitude beyond 1e308 sample units)."},
        HostileValue{"gain", "nan",
                     "A's set-up cannot be rendered: its \"gain\" 'nan' is not a valid floating point value."},
        HostileValue{"gain", "1,5,0",
                     "A's set-up cannot be rendered: its \"gain\" '1,5,0' is not a valid floating point value."},
        HostileValue{"speed", "1e4000",
                     "A's set-up cannot be rendered: its \"speed\" '1e4000' is not a valid integer value."},
        HostileValue{"pitch", "1,5",
                     "A's set-up cannot be rendered: its \"pitch\" '1,5' is not a valid integer value."},
        HostileValue{"qrm_power", "nan",
                     "A's set-up cannot be rendered: its \"qrm_power\" 'nan' is not a valid floating point "
                     "value."}));

TEST(CopyTestCommand, IsSplitIntoWordsWithoutAShell) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"decode", {"decode"}},
      {"  decode  -v   2 ", {"decode", "-v", "2"}},
      {"'my decoder' --pitch 700", {"my decoder", "--pitch", "700"}},
      {"decode \"a \\\"b\\\" \\$HOME \\x\"", {"decode", "a \"b\" $HOME \\x"}},
      {"a\\ b c;rm\\ -rf $HOME |x", {"a b", "c;rm -rf", "$HOME", "|x"}},
      {"x'y'\"z\"", {"xyz"}},
      {"''", {""}},
  };
  for (const auto& [command, words] : cases) EXPECT_EQ(SplitCommand(command), words) << command;
  EXPECT_THROW(SplitCommand("   "), UsageError);
  EXPECT_THROW(SplitCommand("a \"b"), UsageError);
}

// A program listener's copy test is its seed's: the same files again (times aside), another
// seed other ones. The listener decodes the tone: it copies strong trials and not weak ones.
TEST_F(CopyTestProgram, RepeatsFromItsSeedByteForByte) {
  const std::string common = "--setup " + setup + " --trials 10 --material mixed " + Listener() + " --out ";
  ASSERT_EQ(Run("--seed 424242 " + common + Path("first")), 0) << errors;
  EXPECT_NE(output.find("Copy test, seed 424242"), std::string::npos);
  EXPECT_NE(output.find("B is worth"), std::string::npos);
  ASSERT_EQ(Run("--seed 424242 " + common + Path("again")), 0) << errors;
  ASSERT_EQ(Run("--seed 424243 " + common + Path("other")), 0) << errors;
  const std::string first = Text(TestDir("first") / "trials.csv");
  EXPECT_EQ(WithoutTimes(Text(TestDir("again") / "trials.csv")), WithoutTimes(first));
  EXPECT_EQ(Text(TestDir("again") / "summary.json"), Text(TestDir("first") / "summary.json"));
  EXPECT_NE(WithoutTimes(Text(TestDir("other") / "trials.csv")), WithoutTimes(first));

  const json summary = Summary("first");
  EXPECT_EQ(summary["state"], "finished");
  EXPECT_EQ(summary["trials_a"], 10);
  EXPECT_EQ(summary["trials_b"], 10);
  int strong = 0, weak = 0;
  for (const std::string& line : Lines(first)) {
    if (line.starts_with("trial")) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << line;
    const double snr = std::stod(fields[4]), score = std::stod(fields[5]);
    if (snr >= 16) {
      EXPECT_EQ(score, 1.0) << line;
      ++strong;
    }
    if (snr <= 4) {
      EXPECT_LT(score, 0.5) << line;
      ++weak;
    }
  }
  EXPECT_GT(strong + weak, 0);
  // The threshold lies where this decoder starts to copy: between those SNRs.
  EXPECT_GT(summary["threshold_a_db"].get<double>(), 4);
  EXPECT_LT(summary["threshold_a_db"].get<double>(), 16);
}

// A listener that prints garbage, nothing or far too much: said on standard error, and the copy
// test goes on with what it could use.
TEST_F(CopyTestProgram, GoesOnPastAListenerThatPrintsNoUsableCopy) {
  const std::string common = "--setup " + setup + " --trials 3 --seed 5 --out ";
  ASSERT_EQ(Run(common + Path("plain") + " " + Listener()), 0) << errors;
  ASSERT_EQ(Run(common + Path("garbage") + " " + Listener("--garbage")), 0) << errors;
  EXPECT_NE(errors.find("pelqor-copytest: trial 1: the listener printed 3 bytes that are not plain text"),
            std::string::npos)
      << errors;
  // What is left of its copy is the plain listener's.
  EXPECT_EQ(WithoutTimes(Text(TestDir("garbage") / "trials.csv")), WithoutTimes(Text(TestDir("plain") / "trials.csv")));
  ASSERT_EQ(Run(common + Path("nothing") + " " + Listener("--nothing")), 0) << errors;
  EXPECT_NE(errors.find("pelqor-copytest: trial 6: the listener printed no text; counted as nothing copied."),
            std::string::npos)
      << errors;
  EXPECT_EQ(TrialsIn("nothing"), 6u);
  EXPECT_EQ(Summary("nothing")["state"], "finished");
  ASSERT_EQ(Run(common + Path("flood") + " " + Listener("--flood")), 0) << errors;
  EXPECT_NE(errors.find("pelqor-copytest: trial 2: the listener printed more than 4096 bytes; the rest was left out."),
            std::string::npos)
      << errors;
}

// A threshold beyond the SNRs tried is said to be so, not passed off as found.
TEST_F(CopyTestProgram, SaysWhenAThresholdLiesBeyondTheRange) {
  ASSERT_EQ(Run("--setup " + setup + " --seed 1 --trials 4 --snr-range -30:0 --out " + Path("out") + " " + Listener()),
            0)
      << errors;
  EXPECT_NE(
      output.find("A's interval reaches the top of the SNRs tried (0.0 dB): its threshold may lie beyond; try a higher "
                  "--snr-range."),
      std::string::npos)
      << output;
  EXPECT_EQ(Summary("out")["highest_db"], 0.0);
  ASSERT_EQ(Run("--setup " + setup + " --seed 1 --trials 4 --out " + Path("out2") + " " + Listener()), 0) << errors;
  EXPECT_EQ(output.find("interval reaches"), std::string::npos) << output;
}

struct Stop {
  const char* how;  // the listener's misbehaviour, on trial 3
  const char* reason;
  int timeLimit;  // seconds a trial may take
};
void PrintTo(const Stop& s, std::ostream* out) { *out << s.how; }

class CopyTestStopped : public CopyTestProgram, public testing::WithParamInterface<Stop> {};

// The listener gives out on trial 3: the two trials done are kept, and the files say why it stopped.
// Only the hanging listener meets the time limit; the others have a limit that a busy machine (or
// a sanitizer build) never reaches, so that each stops for its own reason.
TEST_P(CopyTestStopped, KeepsTheTrialsDoneAndSaysWhy) {
  const auto started = std::chrono::steady_clock::now();
  // The trials' files (and so the listener's command line) in this test's own folder.
  fs::create_directories(dir / "tmp");
  EXPECT_EQ(Run("--setup " + setup + " --seed 9 --time-limit " + std::to_string(GetParam().timeLimit) + " --out " +
                    Path("out") + " " + Listener(GetParam().how),
                "TMPDIR=" + Path("tmp")),
            2);
  // The hang is cut short: the test does not wait for the listener's own end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(TrialsIn("out"), 2u);
  const json summary = Summary("out");
  EXPECT_EQ(summary["state"], "stopped");
  const std::string reason = "the listener '" + kListener + "' " + GetParam().reason;
  EXPECT_EQ(summary["stop_reason"], reason);
  EXPECT_EQ(summary["trials_a"].get<int>() + summary["trials_b"].get<int>(), 2);
  const std::string test = TestDir("out").string();
  EXPECT_EQ(Lines(errors).front(), "pelqor-copytest: " + reason + ". The copy test stopped after 2 trials; " + test +
                                       "/trials.csv and " + test + "/summary.json hold them.");
  // Nothing the hanging listener started is left running: this test's listener, known by its
  // trial's file, whatever other copies of these tests run beside it.
  if (GetParam().timeLimit == 4) {
    const std::string mine = "pgrep -f '[c]opytest_listener --hang-at 3 " + Path("tmp") + "/' >/dev/null";
    EXPECT_NE(std::system(mine.c_str()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, CopyTestStopped,
                         testing::Values(Stop{"--crash-at 3", "was killed by signal 6 (Aborted) on trial 3", 60},
                                         Stop{"--fail-at 3", "ended with status 3 on trial 3", 60},
                                         Stop{"--hang-at 3", "gave no copy of trial 3 within 4 s and was stopped", 4}));

// The listener's sleeping children (known by their command line, which holds this test's own
// folder) that still run; each is killed when the test has looked, so that a copy test that
// leaves them leaves nothing behind the test.
std::vector<pid_t> StillRunning(const fs::path& dir) {
  const std::string look = "pgrep -f '[c]opytest_listener --setsid-child " + dir.string() + "/'";
  const auto running = [&look] {
    std::vector<pid_t> pids;
    FILE* found = popen(look.c_str(), "r");
    for (int pid; found != nullptr && std::fscanf(found, "%d", &pid) == 1;) pids.push_back(pid);
    if (found != nullptr) pclose(found);
    return pids;
  };
  // A process killed a moment ago may take a while to go on a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!running().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::vector<pid_t> left = running();
  for (const pid_t pid : left) kill(pid, SIGKILL);
  return left;
}

// A listener whose child moves to a session of its own (so that a kill of the listener's process
// group misses it): the child ends with the listener, on every trial, and the copy test goes on.
TEST_F(CopyTestProgram, EndsEveryProcessAListenerStarts) {
  ASSERT_EQ(Run("--setup " + setup + " --seed 2 --trials 2 --out " + Path("out") + " " +
                Listener("--setsid-child " + Path("children.txt"))),
            0)
      << errors;
  EXPECT_EQ(TrialsIn("out"), 4u);
  EXPECT_EQ(Lines(Text(dir / "children.txt")).size(), 4u);
  EXPECT_EQ(StillRunning(dir), std::vector<pid_t>{});
}

// The listener gets standard input from /dev/null, its output pipe and the copy test's standard
// error: no other descriptor of the copy test's.
TEST_F(CopyTestProgram, GivesTheListenerOnlyItsThreeDescriptors) {
  ASSERT_EQ(Run("--setup " + setup + " --seed 2 --trials 1 --out " + Path("out") + " " +
                Listener("--list-fds " + Path("fds.txt"))),
            0)
      << errors;
  std::map<int, std::string> open;
  for (const std::string& line : Lines(Text(dir / "fds.txt"))) open[std::stoi(line)] = line.substr(line.find(' ') + 1);
  EXPECT_EQ(open.size(), 3u) << Text(dir / "fds.txt");
  EXPECT_EQ(open[0], "/dev/null");
  EXPECT_TRUE(open[1].starts_with("pipe:")) << open[1];
  EXPECT_EQ(open[2], Path("stderr.txt"));
}

class ListenerContained : public CopyTestProgram, public testing::WithParamInterface<ListenerContainment> {};

// Each way of keeping a listener's processes together, asked for first: where the system refuses
// it (a user without user namespaces), the next is taken. Whichever it is, the child that left
// the listener's session ends with the listener, and a listener that aborts is said to.
TEST_P(ListenerContained, EndsTheChildThatLeftTheSession) {
  const std::sig_atomic_t never = 0;
  const ListenerOutcome outcome =
      RunListener({kListener, "--setsid-child", Path("children.txt")}, Path("trial-1.wav"), 60, &never, GetParam());
  EXPECT_EQ(outcome.kind, ListenerOutcome::kCopied) << outcome.detail;
  EXPECT_GE(outcome.containment, GetParam());
  EXPECT_LT(outcome.containment, ListenerContainment::kProcessGroup);
  std::cout << "ran in " << ContainmentName(outcome.containment) << "\n";
  EXPECT_EQ(Lines(Text(dir / "children.txt")).size(), 1u);
  EXPECT_EQ(StillRunning(dir), std::vector<pid_t>{});
  const ListenerOutcome crash =
      RunListener({kListener, "--crash-at", "1"}, Path("trial-1.wav"), 60, &never, GetParam());
  EXPECT_EQ(crash.kind, ListenerOutcome::kFailed);
  EXPECT_EQ(crash.detail, "was killed by signal 6 (Aborted)");
  const ListenerOutcome missing = RunListener({"/nonexistent/decoder"}, Path("trial-1.wav"), 60, &never, GetParam());
  EXPECT_EQ(missing.kind, ListenerOutcome::kCannotStart);
  EXPECT_EQ(missing.detail, "No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(Ways, ListenerContained,
                         testing::Values(ListenerContainment::kPidNamespace, ListenerContainment::kUserPidNamespace,
                                         ListenerContainment::kSubreaper));

class CopyTestSignalled : public CopyTestProgram, public testing::WithParamInterface<std::pair<int, const char*>> {};

// Ctrl-C or a polite kill while a slow listener copies: every trial done is kept.
TEST_P(CopyTestSignalled, KeepsTheTrialsDone) {
  const std::string out = Path("out"), listener = kListener + " --slow 0.2";
  std::vector<std::string> words = {kProgram, "--setup", setup, "--seed", "3", "--out", out, "--listener", listener};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Wait for three trials, then signal while the fourth is being copied.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         (TestDir("out").empty() || !fs::exists(TestDir("out") / "trials.csv") || TrialsIn("out") < 3))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, GetParam().first);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << ": " << Text(dir / "stderr.txt");
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const size_t done = TrialsIn("out");
  EXPECT_GE(done, 3u);
  EXPECT_LT(done, 60u);
  const json summary = Summary("out");
  EXPECT_EQ(summary["state"], "stopped");
  EXPECT_EQ(summary["stop_reason"], GetParam().second);
  EXPECT_EQ(summary["trials_a"].get<size_t>() + summary["trials_b"].get<size_t>(), done);
  EXPECT_NE(Text(dir / "stderr.txt").find(std::string(GetParam().second) + ". The copy test stopped after"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, CopyTestSignalled,
                         testing::Values(std::pair{SIGINT, "interrupted (Ctrl-C)"},
                                         std::pair{SIGTERM, "terminated (SIGTERM)"}));

// Standard output into a pipe that nobody reads any more: a reason to stop like any other, said
// on standard error and in the files, not a silent death by SIGPIPE.
TEST_F(CopyTestProgram, AClosedStandardOutputStopsTheTestAndIsSaid) {
  const std::string out = Path("out");
  std::vector<std::string> words = {kProgram, "--setup", setup, "--seed", "3", "--out", out, "--listener", kListener};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // its reader is gone before the first line
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(
      Text(dir / "stderr.txt"),
      "pelqor-copytest: cannot write to standard output. The copy test stopped before its first trial; nothing was "
      "written.\n");
  // Stopped before its first trial: nothing written, no temporary left.
  EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
}

// A person at the terminal with no sound output cannot hear a trial: said, and nothing is done,
// nor written: the files of a test made before (here 4 trials) stay as they were.
TEST_F(CopyTestProgram, APersonWithoutSoundOutputIsTold) {
  fs::create_directories(dir / "out");
  const std::string earlier =
      "trial,setup,sent,copy,snr_db,score,seconds\n1,A,QRKTZ,QRKTZ,3.00,1.000,4.1\n"
      "2,B,DLABX,DL,-3.00,0.400,9.0\n3,A,MMOPT,,-9.00,0.000,14.2\n4,B,XTZQA,XTZQA,5.00,1.000,20.3\n";
  std::ofstream(dir / "out" / "trials.csv") << earlier;
  EXPECT_EQ(Run("--setup " + setup + " --seed 1 --out " + Path("out"),
                "PULSE_SERVER=unix:/nonexistent XDG_RUNTIME_DIR=/nonexistent"),
            1);
  EXPECT_EQ(errors,
            "pelqor-copytest: no sound output: nothing can be heard (a program can copy instead: --listener CMD). "
            "The copy test stopped before its first trial; nothing was written.\n");
  EXPECT_EQ(Text(dir / "out" / "trials.csv"), earlier);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1);
}

// Every test into the same --out DIR keeps its own folder, named by when it began: a second test
// (here in the same second or the next) replaces nothing of the first, nor the files a test of an
// older version left in DIR itself.
TEST_F(CopyTestProgram, EveryTestKeepsItsOwnFolder) {
  fs::create_directories(dir / "out");
  const std::string earlier = "trial,setup,sent,copy,snr_db,score,seconds\n1,A,QRKTZ,QRKTZ,3.00,1.000,4.1\n";
  std::ofstream(dir / "out" / "trials.csv") << earlier;
  const std::string common = "--setup " + setup + " --trials 1 " + Listener() + " --out " + Path("out");
  ASSERT_EQ(Run("--seed 1 " + common), 0) << errors;
  std::vector<fs::path> tests;
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    if (entry.is_directory()) tests.push_back(entry.path());
  ASSERT_EQ(tests.size(), 1u);
  const std::string first = Text(tests[0] / "trials.csv"), firstSummary = Text(tests[0] / "summary.json");
  EXPECT_EQ(Lines(first).size(), 3u);
  EXPECT_NE(output.find("Results in " + tests[0].string() + "/trials.csv and "), std::string::npos) << output;
  // Named by its start: 2027-01-04T18-41-28.
  EXPECT_TRUE(std::regex_match(tests[0].filename().string(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d)")))
      << tests[0];
  ASSERT_EQ(Run("--seed 2 " + common), 0) << errors;
  ASSERT_EQ(Run("--seed 3 " + common), 0) << errors;
  tests.clear();
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    if (entry.is_directory()) tests.push_back(entry.path());
  EXPECT_EQ(tests.size(), 3u);
  std::sort(tests.begin(), tests.end());
  EXPECT_EQ(Text(tests[0] / "trials.csv"), first);
  EXPECT_EQ(Text(tests[0] / "summary.json"), firstSummary);
  EXPECT_EQ(Text(dir / "out" / "trials.csv"), earlier);
}

// A results folder that cannot be one is said before the first trial, not after it.
TEST_F(CopyTestProgram, SaysAtOnceWhenTheResultsCannotBeWritten) {
  EXPECT_EQ(Run("--setup " + setup + " --seed 1 --out " + setup + " " + Listener()), 1);
  EXPECT_EQ(errors, "pelqor-copytest: the results folder '" + setup + "' is a file, not a folder.\n");
  EXPECT_EQ(output.find("trial 1"), std::string::npos) << output;
}

// Fewer trials than a threshold needs give no threshold: neither printed nor in the summary.
TEST_F(CopyTestProgram, GivesNoThresholdFromTooFewTrials) {
  ASSERT_EQ(Run("--setup " + setup + " --seed 4 --trials 2 --out " + Path("out") + " " + Listener()), 0) << errors;
  EXPECT_NE(output.find("A: too few trials for a threshold (2 of at least 3)\n"
                        "B: too few trials for a threshold (2 of at least 3)\n"
                        "B is worth: too few trials (at least 3 of each set-up)\n"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("dB (95 %"), std::string::npos) << output;
  const json summary = Summary("out");
  for (const char* key : {"threshold_a_db", "threshold_b_low_db", "advantage_db", "advantage_high_db"})
    EXPECT_TRUE(summary[key].is_null()) << key;
  EXPECT_EQ(summary["trials_a"], 2);
}

}  // namespace
}  // namespace pelqor

namespace pelqor {
namespace {

// Every trial of a copy test as its trials.csv gives it: the set-up, what was sent and copied, the
// SNR and the score (no field holds a comma: groups and calls are letters, digits and spaces).
struct CsvTrial {
  std::string setup, sent, copy;
  double snrDb = 0, score = 0;
};
std::vector<CsvTrial> CsvTrials(const std::string& csv) {
  std::vector<CsvTrial> trials;
  for (const std::string& line : Lines(csv)) {
    if (line.starts_with("trial")) continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() == 6) fields.insert(fields.begin() + 3, "");  // nothing copied
    EXPECT_EQ(fields.size(), 7u) << line;
    if (fields.size() != 7) continue;
    trials.push_back({fields[1], fields[2], fields[3], std::stod(fields[4]), std::stod(fields[5])});
  }
  return trials;
}

class CopyTestScene : public CopyTestProgram {
 protected:
  // A listener that copies perfectly: it prints the n-th line of `sent` on its n-th call. What a
  // test sends does not depend on the copies: the material's draws from the test's seed, in order
  // (with callers copied, one call for each caller), so the lines are known before the test.
  std::string PerfectListener(const std::vector<std::string>& sent) {
    std::ofstream lines(Path("sent.txt"));
    for (const std::string& text : sent) lines << text << "\n";
    lines.close();
    const std::string script = Path("perfect.sh");
    std::ofstream(script) << "#!/bin/sh\nn=$(( $(cat '" << Path("count") << "' 2>/dev/null || echo 0) + 1 ))\n"
                          << "echo $n > '" << Path("count") << "'\nsed -n \"${n}p\" '" << Path("sent.txt") << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    return "--listener '" + script + "'";
  }
  static std::vector<std::string> Drawn(copytest::Material material, uint64_t seed, int trials, int perTrial,
                                        bool reversed = false) {
    copytest::MaterialSource source(material, copytest::MaterialSeed(seed));
    std::vector<std::string> sent;
    for (int t = 0; t < trials; ++t) {
      std::vector<std::string> words;
      for (int k = 0; k < perTrial; ++k) words.push_back(source.Next());
      if (reversed) std::reverse(words.begin(), words.end());
      std::string text;
      for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
      sent.push_back(text);
    }
    return sent;
  }
};

// The wanted station of a weak station beside a strong one: a perfect copy scores 1 in every trial
// and puts both thresholds at the bottom of the range, an empty one 0 and at the top. A decoder
// behind A's wide low-pass hears the strong station 300 Hz away; behind B's 250 Hz CW filter it
// copies the wanted one once it is strong enough.
TEST_F(CopyTestScene, CopiesTheWantedStation) {
  const std::string common = "--setup " + setup + " --scene-preset weak-beside-strong --seed 5 --trials 8 --out ";
  ASSERT_EQ(Run(common + Path("perfect") + " " + PerfectListener(Drawn(copytest::Material::kLetterGroups, 5, 16, 1))),
            0)
      << errors;
  const std::vector<CsvTrial> perfect = CsvTrials(Text(TestDir("perfect") / "trials.csv"));
  ASSERT_EQ(perfect.size(), 16u);
  for (const CsvTrial& t : perfect) {
    EXPECT_EQ(t.copy, t.sent);
    EXPECT_EQ(t.score, 1.0) << t.sent;
  }
  EXPECT_LT(Summary("perfect")["threshold_a_high_db"].get<double>(), -20);
  EXPECT_LT(Summary("perfect")["threshold_b_high_db"].get<double>(), -20);

  ASSERT_EQ(Run(common + Path("empty") + " " + Listener("--nothing")), 0) << errors;
  for (const CsvTrial& t : CsvTrials(Text(TestDir("empty") / "trials.csv"))) EXPECT_EQ(t.score, 0.0) << t.sent;
  EXPECT_GT(Summary("empty")["threshold_a_low_db"].get<double>(), 10);

  ASSERT_EQ(Run(common + Path("decoder") + " " + Listener()), 0) << errors;
  int strongA = 0, strongB = 0;
  for (const CsvTrial& t : CsvTrials(Text(TestDir("decoder") / "trials.csv"))) {
    if (t.snrDb < 10.5) continue;
    if (t.setup == "A") {
      EXPECT_LT(t.score, 0.5) << t.sent << " copied " << t.copy;
      ++strongA;
    } else {
      EXPECT_EQ(t.score, 1.0) << t.sent << " copied " << t.copy;
      ++strongB;
    }
  }
  EXPECT_GT(strongA, 0);
  EXPECT_GT(strongB, 0);
  const json summary = Summary("decoder");
  EXPECT_GT(summary["advantage_low_db"].get<double>(), 3) << "the CW filter keeps the strong station out";
}

// Every caller of a pile-up copied: each trial sends one call per caller (ten), and a call counts
// when copied exactly in any order, so the perfect copy printed backwards scores 1, and the same
// seed repeats the test byte for byte.
TEST_F(CopyTestScene, CopiesEveryCallOfAPileUp) {
  const std::string common =
      "--setup " + setup + " --scene-preset dx-pileup-10 --scene-copy calls --seed 11 --trials 3 --out ";
  const std::string listener = PerfectListener(Drawn(copytest::Material::kCallSigns, 11, 6, 10, true));
  ASSERT_EQ(Run(common + Path("backwards") + " " + listener), 0) << errors;
  const std::vector<CsvTrial> trials = CsvTrials(Text(TestDir("backwards") / "trials.csv"));
  ASSERT_EQ(trials.size(), 6u);
  for (const CsvTrial& t : trials) {
    EXPECT_EQ(std::count(t.sent.begin(), t.sent.end(), ' '), 9) << t.sent;
    EXPECT_NE(t.copy, t.sent);
    EXPECT_EQ(t.score, 1.0) << t.sent << " copied " << t.copy;
  }
  EXPECT_EQ(Summary("backwards")["material"], "calls");
  ASSERT_EQ(Run(common + Path("empty") + " " + Listener("--nothing")), 0) << errors;
  ASSERT_EQ(Run(common + Path("again") + " " + Listener("--nothing")), 0) << errors;
  EXPECT_EQ(Text(TestDir("again") / "summary.json"), Text(TestDir("empty") / "summary.json"));
  for (const CsvTrial& t : CsvTrials(Text(TestDir("empty") / "trials.csv"))) EXPECT_EQ(t.score, 0.0);
}

}  // namespace
}  // namespace pelqor
