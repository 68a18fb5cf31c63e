// The companion window's session with a real engine and no toolkit: what the Windows window and
// the Qt window both show. Run under Wine too, where the files go through the Windows writer.
#include "present/compare_session.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <thread>

#include "setup/setup_file.h"
#include "tests/engine_fixture.h"

namespace pelqor {
namespace {

namespace fs = std::filesystem;

// A sound output whose sound is 1.5 s in, and which can be seen and stopped.
struct VisibleSound : SoundOutput, PlaybackControl {
  // The last sound handed over, with its tag. An empty value means silence, and tests read the
  // bytes here to see what the session really played.
  SoundPlaying playing;
  void Play(ImageBytes image, ImageTag tag) override { playing = {std::move(image), tag}; }
  bool SoundAvailable() const override { return true; }
  SoundPlaying PlayingSound() const override { return playing; }
  int64_t ElapsedMicroseconds() const override { return 1500000; }
  void Stop() override { playing = {}; }
};

// Binary mode keeps the bytes as they are on Windows, where text mode would change line ends. A
// file that cannot be opened gives an empty vector, so a comparison with real image bytes then
// fails.
std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CompareSessionTest : public ::testing::Test {
 protected:
  // Each test gets its own directory, named from the clock's tick count, and the destructor
  // removes it with all that was saved there. The fixed seed gives the blind test the same X
  // sequence in every run.
  CompareSessionTest() {
    dir = fs::temp_directory_path() /
          ("pelqor-session-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    session.BlindSeed = 7;
  }
  ~CompareSessionTest() override { fs::remove_all(dir); }

  // Runs test A or B with this power and text.
  void RunTest(bool testA, const std::string& power, const std::string& text) {
    // Runs straight on the engine, behind the session's back, so Refresh must follow before the
    // session is asked about the run. An empty string from Run means it went through. A failed
    // ASSERT here leaves only this helper; the calling test goes on.
    if (s.engine.SelectedTestA() != testA) s.engine.SelectTest(testA);
    s.values.PWREdit1 = power;
    s.values.Edit3 = text;
    ASSERT_EQ(s.Run(), "");
    session.Refresh();
  }

  // Declared before the session, which is built from its engine and sound. Members are destroyed
  // in reverse order, so the session goes first and never outlives what it refers to.
  testing::StartedEngineOn<VisibleSound> s;
  std::vector<std::string> said;
  present::CompareSession session{s.engine, &s.sound, [this](const std::string& text) { said.push_back(text); }};
  fs::path dir;
};

TEST_F(CompareSessionTest, SavingWritesTheImagesOwnBytesAndNamesTheFileAsShown) {
  RunTest(true, "5", "TEST");
  RunTest(false, "400", "TEST");
  ASSERT_TRUE(session.Match().matched);
  // B plays turned down to A's loudness, but is saved as it was made.
  session.Play(false);
  const ImageBytes made = s.engine.LastRun(false)->image;
  ASSERT_NE(*s.sound.playing.image, *made);

  const fs::path native = dir / "b.wav";
  session.ChooseImageFile = [&](const present::FileQuestion& question) {
    EXPECT_EQ(question.caption, "Save B");
    return present::ChosenFile{"B as the user sees it.wav", native.string()};
  };
  session.Save(false);
  EXPECT_EQ(session.SavedText(), "Saved B as B as the user sees it.wav");
  EXPECT_EQ(FileBytes(native), *made);

  session.ChooseImageFile = [&](const present::FileQuestion&) {
    return present::ChosenFile{"nowhere.wav", (dir / "missing" / "a.wav").string()};
  };
  session.Save(true);
  EXPECT_TRUE(session.SavedText().starts_with("Could not save nowhere.wav: ")) << session.SavedText();
  EXPECT_GT(session.SavedText().size(), std::string("Could not save nowhere.wav: ").size());
  // Cancelled: the last result stands.
  const std::string before = session.SavedText();
  session.ChooseImageFile = [](const present::FileQuestion&) { return present::ChosenFile{}; };
  session.Save(true);
  EXPECT_EQ(session.SavedText(), before);
}

// A name chosen without its extension gets it; the choosers start where the last file was chosen
// (first in the documents folder the front end gives) and propose a name.
TEST_F(CompareSessionTest, SavingAddsTheExtensionProposesANameAndRemembersTheFolder) {
  s.engine.Clock = [] {  // 2027-01-04 18:41:28 local time
    std::tm local{};
    local.tm_year = 127, local.tm_mon = 0, local.tm_mday = 4, local.tm_hour = 18, local.tm_min = 41, local.tm_sec = 28;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
  };
  RunTest(true, "5", "TEST");
  session.DocumentsFolder = "Documents";
  std::vector<present::FileQuestion> asked;
  fs::path answer;  // what the user picks, as typed
  const auto choose = [&](const present::FileQuestion& question) {
    asked.push_back(question);
    return present::ChosenFile{answer.string(), answer.string()};
  };
  session.ChooseImageFile = choose;
  session.ChooseSetUpFile = choose;
  const fs::path folder = dir / "takes";
  fs::create_directories(folder);

  answer = folder / "a1";
  session.Save(true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].folder, "Documents");
  EXPECT_EQ(asked[0].name, "pelqor-A-2027-01-04-1841.wav");
  EXPECT_EQ(asked[0].extension, "wav");
  EXPECT_EQ(asked[0].filter, "*.wav");
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(FileBytes(folder / "a1.wav"), *s.engine.LastRun(true)->image);
  EXPECT_FALSE(fs::exists(folder / "a1"));
  EXPECT_EQ(session.SavedText(), "Saved A as " + (folder / "a1.wav").string());

  answer = folder / "ab";
  session.SaveSetUp();
  EXPECT_EQ(asked[1].folder, folder.string());
  EXPECT_EQ(asked[1].name, "pelqor-setup.json");
  EXPECT_TRUE(fs::exists(folder / "ab.json"));

  // The name with its extension names a file the chooser did not ask about: asked here.
  std::vector<std::string> questions;
  bool replace = false;
  session.Confirm = [&](const std::string& question) {
    questions.push_back(question);
    return replace;
  };
  std::ofstream(folder / "a1.wav") << "kept";
  answer = folder / "a1";
  session.Save(true);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], (folder / "a1.wav").string() + " already exists. Do you want to replace it?");
  EXPECT_EQ(FileBytes(folder / "a1.wav").size(), 4u);
  replace = true;
  session.Save(true);
  EXPECT_EQ(FileBytes(folder / "a1.wav"), *s.engine.LastRun(true)->image);
  // A name with an extension of its own is kept as it is, and so is a file that is there (the
  // chooser asked about it); neither asks anything more.
  answer = folder / "a1.take2";
  session.Save(true);
  EXPECT_TRUE(fs::exists(folder / "a1.take2"));
  std::ofstream(folder / "plain") << "old";
  answer = folder / "plain";
  session.Save(true);
  EXPECT_EQ(FileBytes(folder / "plain"), *s.engine.LastRun(true)->image);
  EXPECT_FALSE(fs::exists(folder / "plain.wav"));
  EXPECT_EQ(questions.size(), 2u);

  // Opening starts there too, proposes nothing, and remembers the folder it opened from.
  const fs::path other = dir / "other";
  fs::create_directories(other);
  fs::copy_file(folder / "ab.json", other / "ab.json");
  answer = other / "ab.json";
  EXPECT_TRUE(session.OpenSetUp());
  EXPECT_EQ(asked.back().folder, folder.string());
  EXPECT_EQ(asked.back().name, "");
  EXPECT_FALSE(asked.back().save);
  answer.clear();  // cancelled
  session.Save(true);
  EXPECT_EQ(asked.back().folder, other.string());
}

TEST_F(CompareSessionTest, ThePlaybackLineNamesAAndItsLengthButNeverX) {
  RunTest(true, "100", "TEST TEST TEST");  // longer than the 1.5 s played
  RunTest(false, "100", "TEST TEST TEST");
  session.Play(true);
  // The length from the WAV header's data size, 16-bit mono at 44.1 kHz.
  const std::vector<uint8_t>& image = *s.engine.LastRun(true)->image;
  // The size is little-endian in bytes 40 to 43. The last byte is widened to unsigned before its
  // shift, because a value of 128 or more would otherwise reach the sign bit of an int. Bytes 98
  // 09 04 00 in hex give 264600, which is 3.0 s at 88200 bytes a second.
  const uint32_t data = image[40] | image[41] << 8 | image[42] << 16 | static_cast<uint32_t>(image[43]) << 24;
  const double seconds = data / 88200.0;
  char total[32];
  std::snprintf(total, sizeof total, "1.5 s / %.1f s", seconds);
  const present::PlaybackLine& line = session.Line();
  EXPECT_EQ(line.playing, "Playing A");
  EXPECT_EQ(line.progress, present::PlaybackLine::Progress::Part);
  // 1.5 s of the whole in thousandths is 1500 / seconds: a 3.0 s sound gives 500. The tolerance of
  // 1 leaves room for rounding to a whole number.
  EXPECT_NEAR(line.permille, 1500.0 / seconds, 1.0);
  EXPECT_EQ(line.time, total);
  EXPECT_FALSE(line.noSound);

  session.StartBlindTest(8);
  EXPECT_EQ(session.Line().playing, "Nothing plays");  // a test starts in silence
  // For X the line shows only the time gone by: a total or a filled part would give away the
  // length, and with it perhaps which of the two is playing.
  session.PlayX();
  EXPECT_EQ(session.Line().playing, "Playing X");
  EXPECT_EQ(session.Line().progress, present::PlaybackLine::Progress::Busy);
  EXPECT_EQ(session.Line().time, "1.5 s");
  // The timer keeps it X.
  EXPECT_EQ(session.UpdatePlayback().playing, "Playing X");
  session.StopPressed();
  EXPECT_EQ(session.Line().playing, "Nothing plays");
  EXPECT_EQ(session.Line().progress, present::PlaybackLine::Progress::Empty);
  EXPECT_EQ(session.Line().time, "");

  // With a null sound output the session still works: Play is accepted, and the line goes on
  // saying that nothing plays.
  present::CompareSession deaf(s.engine, nullptr, [](const std::string&) {});
  EXPECT_TRUE(deaf.Line().noSound);
  deaf.Play(true);
  EXPECT_EQ(deaf.Line().playing, "Nothing plays");
}

TEST_F(CompareSessionTest, TheBlindTestAsksSaysAndEndsInItsVerdict) {
  // Nothing has been run yet, so the start is refused. The refusal is said at once, without
  // SayPending, unlike the start message further down.
  session.StartBlindTest(8);
  EXPECT_EQ(session.ResultText(), "Run A and B first.");
  EXPECT_EQ(said, std::vector<std::string>{"Run A and B first."});
  EXPECT_EQ(session.Test(), nullptr);

  RunTest(true, "100", "TEST");
  RunTest(false, "100", "PARIS");
  std::string asked;
  // The two runs differ in their text, so the session asks first. Answering no leaves no test and
  // nothing waiting to be said.
  session.Confirm = [&](const std::string& question) {
    asked = question;
    return false;
  };
  said.clear();
  session.StartBlindTest(8);
  EXPECT_NE(asked.find("text"), std::string::npos) << asked;
  EXPECT_EQ(session.Test(), nullptr);
  session.SayPending();
  EXPECT_TRUE(said.empty());

  session.Confirm = [](const std::string&) { return true; };
  session.StartBlindTest(8);
  ASSERT_NE(session.Test(), nullptr);
  EXPECT_EQ(session.ResultText(), "");
  EXPECT_TRUE(said.empty());  // not before the window shows the test
  session.SayPending();
  EXPECT_EQ(said, std::vector<std::string>{"Blind test started. Trial 1 of 8"});
  EXPECT_FALSE(session.Controls().start);
  EXPECT_TRUE(session.Controls().answer);

  // Seven answers, each moving to the next trial: the first leads to trial 2, the seventh to trial
  // 8. AnswerX returns false while trials remain and true for the eighth answer, which ends the
  // test.
  for (int trial = 2; trial <= 8; ++trial) {
    EXPECT_FALSE(session.AnswerX(true));
    session.SayPending();
    EXPECT_EQ(said.back(), "Answered. Trial " + std::to_string(trial) + " of 8");
    EXPECT_EQ(session.TrialLine(), "Trial " + std::to_string(trial) + " of 8");
  }
  EXPECT_TRUE(session.AnswerX(false));
  session.SayPending();
  // Only the fixed words are checked, since the number right depends on which sound X was in each
  // trial.
  EXPECT_TRUE(session.ResultText().find(" of 8 correct, p ") != std::string::npos) << session.ResultText();
  EXPECT_EQ(said.back(), "Blind test done: " + session.ResultText());
  EXPECT_EQ(session.TrialLine(), "");
  EXPECT_TRUE(session.Controls().start);
  EXPECT_FALSE(session.Controls().answer);
  // An answer after the end changes and says nothing.
  const size_t count = said.size();
  EXPECT_FALSE(session.AnswerX(true));
  session.SayPending();
  EXPECT_EQ(said.size(), count);
}

TEST_F(CompareSessionTest, ASetUpSavedOpensAgainAndSaysWhatRunRuns) {
  session.SetFading(0, false, 2);
  RunTest(true, "5", "TEST");
  const fs::path file = dir / "set-up.json";
  session.ChooseSetUpFile = [&](const present::FileQuestion& question) {
    EXPECT_EQ(question.caption, question.save ? "Save set-up" : "Open set-up");
    return present::ChosenFile{"my set-up", file.string()};
  };
  session.SaveSetUp();
  EXPECT_EQ(session.SetUpText(), "Saved the set-up as my set-up");

  session.SetFading(0, false, 0);
  EXPECT_TRUE(session.OpenSetUp());
  // B, not run yet, was saved as RUN B would run it: with the noise that would have come next.
  EXPECT_EQ(session.SetUpText(),
            "Opened my set-up: test A selected; RUN A runs it. Each test hears the set-up's "
            "noise (A from noise seed 0, B from 2904423202) until same noise is switched.");
  EXPECT_EQ(session.FadingIndex(0, false), 2);  // as the window shows it again

  std::ofstream(dir / "bad.json") << "[";
  session.ChooseSetUpFile = [&](const present::FileQuestion&) {
    return present::ChosenFile{"bad", (dir / "bad.json").string()};
  };
  EXPECT_FALSE(session.OpenSetUp());
  EXPECT_TRUE(session.SetUpText().starts_with("cannot use '")) << session.SetUpText();
}

// The blanker and binaural listening belong to one test, leave the rest of its receiver as it is,
// and go into a set-up and back.
TEST_F(CompareSessionTest, TheBlankerAndBinauralBelongToTheirTest) {
  session.SetCwFilter(1, true);
  session.SetAgc(1, AgcMode::Slow);
  session.SetNoiseBlanker(1, {.on = true, .thresholdDb = 20, .widthMs = 0.5});
  session.SetBinaural(1, true);
  EXPECT_EQ(s.engine.Receiver(0), ReceiverChoice{});
  const ReceiverChoice chosen = s.engine.Receiver(1);
  EXPECT_TRUE(chosen.cwFilter && chosen.agc == AgcMode::Slow && chosen.binaural);
  EXPECT_EQ(chosen.blanker, (NoiseBlankerSetting{true, 20, 0.5}));
  s.values.QRN1 = 50;
  RunTest(false, "5", "TEST");
  const CompletedRun& run = *s.engine.LastRun(false);
  EXPECT_TRUE(run.settings.noiseBlanker && run.settings.binaural);
  EXPECT_EQ(run.settings.noiseBlankerUs, 500);
  EXPECT_TRUE(run.stereo);
  const fs::path file = dir / "receiver.json";
  session.ChooseSetUpFile = [&](const present::FileQuestion&) { return present::ChosenFile{"r", file.string()}; };
  session.SaveSetUp();
  // Save B writes the stereo image.
  const fs::path wav = dir / "b.wav";
  session.ChooseImageFile = [&](const present::FileQuestion&) { return present::ChosenFile{"b", wav.string()}; };
  session.Save(false);
  std::ifstream saved(wav, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_EQ(bytes, *run.stereo);
  session.SetNoiseBlanker(1, {});
  session.SetBinaural(1, false);
  EXPECT_TRUE(session.OpenSetUp());
  EXPECT_EQ(s.engine.Receiver(1), chosen);
}

#ifndef _WIN32
// Open set-up... on a named pipe nobody writes into: refused at once with the line under the
// buttons, the window's thread never waiting in the pipe's open. The opening runs on a thread of
// its own with a generous time limit, after which a writer lets it go and the test fails.
TEST_F(CompareSessionTest, OpeningANamedPipeIsRefusedAtOnce) {
  const fs::path pipe = dir / "pipe.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  session.ChooseSetUpFile = [&](const present::FileQuestion&) { return present::ChosenFile{"pipe.json", pipe}; };
  std::promise<bool> opened;
  std::future<bool> done = opened.get_future();
  std::thread window([&] { opened.set_value(session.OpenSetUp()); });
  const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) close(open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));  // a writer for the open
  window.join();
  ASSERT_TRUE(ended) << "Open set-up waits in the pipe's open";
  EXPECT_FALSE(done.get());
  EXPECT_EQ(session.SetUpText(), "cannot use '" + pipe.string() + "' as a set-up: it is a named pipe, not a file.");
}
#endif

// The largest texts a set-up holds: the text to send filling a test's texts to their limit, in
// the bytes a file writes longest (a control character as \u0001), in both tests (B, not run, has
// the panel's text too). Saved, the file opens again; one byte more is refused on saving, and the
// file stays as it was.
TEST_F(CompareSessionTest, TheLargestTextsASetUpHoldsSaveAndOpenAgain) {
  const fs::path file = dir / "big.json";
  session.ChooseSetUpFile = [&](const present::FileQuestion&) { return present::ChosenFile{"big", file.string()}; };
  s.values.PWREdit1 = "5";
  // B's power is in its label ("100"): B's texts are the longer.
  const size_t others = TextBytes(s.engine.PendingSettings(false)) - s.values.Edit3.size();
  const std::string largest(kSetUpMaxTextBytes - others, '\x01');
  RunTest(true, "5", largest);
  session.SaveSetUp();
  ASSERT_EQ(session.SetUpText(), "Saved the set-up as big");
  EXPECT_GT(fs::file_size(file), 12u << 20);
  EXPECT_LE(fs::file_size(file), kSetUpMaxBytes);
  s.values.Edit3 = "CQ";
  EXPECT_TRUE(session.OpenSetUp()) << session.SetUpText();
  EXPECT_TRUE(s.values.Edit3 == largest) << "the text opens cut or changed";

  RunTest(true, "5", largest + "\x01");
  const auto before = fs::file_size(file);
  session.SaveSetUp();
  EXPECT_EQ(session.SetUpText(),
            "Could not save big: test B's texts hold 1048577 bytes, more than a set-up holds (1048576)");
  EXPECT_EQ(fs::file_size(file), before);
}

// The steps of a user who runs both tests before opening the Compare window: A through the
// low-pass with the bandwidth slider set in code after a redraw (so that the taps are the redraw's,
// not the slider's), QRM and static; B through the CW filter with the AGC on a fading path.
// Afterwards the sliders move, as they may before the window opens.
void RunBothTests(testing::StartedEngineOn<VisibleSound>& s) {
  s.values.Noise1 = 20;
  s.values.QRN1 = 5;
  s.values.QRMbox = true;
  s.values.Edit3 = "CQ TEST";
  s.values.BandwidthBar = 50;
  s.engine.RedrawFilterView();
  s.values.BandwidthBar = 20;  // in code: the run filters with the taps of bandwidth 50
  ASSERT_EQ(s.Run(), "");
  s.engine.SelectTest(false);
  s.engine.SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 250, .agc = AgcMode::Fast});
  s.engine.SetPropagation(1, {.wanted = FindPropagationPreset("flutter")});
  s.engine.SetFadingSeed(99);
  ASSERT_EQ(s.Run(), "");
  s.values.BandwidthBar = 100;
  s.values.VolymBar1 = 0;
  s.engine.RedrawFilterView();
}

// Runs made before the window opened are measured when it opens, on the sound they made: their
// figures are those the same runs have when they are measured as they are made, no noise is
// drawn from the program's generator, and nothing of the runs changes.
TEST(CompareSessionOpening, MeasuresTheRunsMadeBeforeItOnTheirOwnSound) {
  testing::StartedEngineOn<VisibleSound> measuredAsMade;
  measuredAsMade.engine.SetFiguresWanted(true);
  RunBothTests(measuredAsMade);

  testing::StartedEngineOn<VisibleSound> s;
  RunBothTests(s);
  ASSERT_FALSE(s.engine.LastRun(true)->figures);
  const uint32_t seed = s.engine.GeneratorSeed();
  const ImageBytes images[2] = {s.engine.LastRun(true)->image, s.engine.LastRun(false)->image};
  ASSERT_EQ(*images[0], *measuredAsMade.engine.LastRun(true)->image);
  ASSERT_EQ(*images[1], *measuredAsMade.engine.LastRun(false)->image);

  present::CompareSession session{s.engine, &s.sound, [](const std::string&) {}};
  const std::vector<CompareRow> expected =
      CompareFigures(measuredAsMade.engine.LastRun(true), measuredAsMade.engine.LastRun(false));
  const std::vector<CompareRow>& shown = session.FigureRows();
  ASSERT_GE(shown.size(), expected.size());
  for (size_t r = 0; r < expected.size(); ++r)
    for (int t = 0; t < 2; ++t) EXPECT_EQ(shown[r].value[t], expected[r].value[t]) << shown[r].name;
  for (const bool testA : {true, false}) {
    const RunFigures& f = *s.engine.LastRun(testA)->figures;
    const RunFigures& g = *measuredAsMade.engine.LastRun(testA)->figures;
    EXPECT_EQ(f.snr500Db, g.snr500Db);
    EXPECT_EQ(f.snrFilterDb, g.snrFilterDb);
    EXPECT_EQ(f.noiseBandwidthHz, g.noiseBandwidthHz);
    EXPECT_EQ(f.crashes, g.crashes);
    EXPECT_EQ(f.wrappedSamples, g.wrappedSamples);
    EXPECT_EQ(f.agc, !testA);
  }
  // A's figures are those of the taps it filtered with (bandwidth 50), not of the slider's 20.
  EXPECT_NEAR(s.engine.LastRun(true)->figures->noiseBandwidthHz, 1422, 1);
  EXPECT_EQ(s.engine.GeneratorSeed(), seed);
  EXPECT_EQ(s.engine.LastRun(true)->image, images[0]);
  EXPECT_EQ(s.engine.LastRun(false)->image, images[1]);
}

// A run that made again does not give its bytes (here: its power read with another decimal
// separator than the one it was run with) shows no figures of another sound.
TEST(CompareSessionOpening, ARunThatCannotBeMadeAgainStaysUnmeasured) {
  testing::StartedEngineOn<VisibleSound> s;
  s.engine.SetDecimalSeparator(",");
  s.values.PWREdit1 = "2,5";
  s.values.Noise1 = 10;
  ASSERT_EQ(s.Run(), "");
  s.engine.SetDecimalSeparator(".");
  present::CompareSession session{s.engine, &s.sound, [](const std::string&) {}};
  EXPECT_EQ(session.FigureRows()[0].value[0], "run again to measure");
  EXPECT_FALSE(s.engine.MeasureLastRun(true));  // not tried again
}

// Where the file's other test differs in shared controls, the line says its values; where the
// tests heard different noise, which noise each hears.
TEST_F(CompareSessionTest, OpeningSaysTheOtherTestsDifferingValuesAndItsNoise) {
  struct Case {
    const char* name;
    std::function<void(RunSettings&)> changeA;
    std::string says;  // after "Opened f: test B selected; RUN B runs it."
  };
  const std::vector<Case> cases = {
      {"Same", [](RunSettings&) {}, ""},
      {"TextAndSpeed",
       [](RunSettings& a) {
         a.text = "TEST DE SM5XYZ";
         a.speed = "100";
       },
       " Test A sends \"TEST DE SM5XYZ\" at 100\u00A0LPM: the panel holds these once for both tests, so set them "
       "by hand before RUN A."},
      {"TextOnly", [](RunSettings& a) { a.text = "73"; },
       " Test A sends \"73\" at 150\u00A0LPM: the panel holds this once for both tests, so set it by hand before "
       "RUN A."},
      {"OthersToo",
       [](RunSettings& a) {
         a.text = "TEST";
         a.noise = 20;
         a.filter = false;
         a.qrmPitch = "610";
       },
       " Test A sends \"TEST\" at 150\u00A0LPM, with QRM pitch 610\u00A0Hz, noise 20 and filter off: the panel "
       "holds these once for both tests, so set them by hand before RUN A."},
      {"NoTextOrSpeed",
       [](RunSettings& a) {
         a.keying = 3;
         a.rampLength = 1250;
         a.afGain = 40;
       },
       " Test A has keying Ringing, ramp\u00A01250 and AF gain 40: the panel holds these once for both tests, so set "
       "them by hand before RUN A."},
      {"Noise", [](RunSettings& a) { a.noiseSeed = 0; },
       " Each test hears the set-up's noise (A from noise seed 0, B from 3426314334) until same noise is switched."},
  };
  for (const Case& c : cases) {
    pelqor::SetUp setUp;
    setUp.selectedA = false;
    for (int t = 0; t < 2; ++t) {
      setUp.tests[t] = SettingsFromPanel(PanelValues{}, t == 0);
      setUp.tests[t]->noiseSeed = 3426314334u;
    }
    c.changeA(*setUp.tests[0]);
    const fs::path file = dir / (std::string(c.name) + ".json");
    std::ofstream(file) << SetUpJson(setUp);
    session.ChooseSetUpFile = [&](const present::FileQuestion&) { return present::ChosenFile{"f", file.string()}; };
    EXPECT_TRUE(session.OpenSetUp()) << c.name;
    EXPECT_EQ(session.SetUpText(), "Opened f: test B selected; RUN B runs it." + c.says) << c.name;
  }
}

}  // namespace
}  // namespace pelqor
