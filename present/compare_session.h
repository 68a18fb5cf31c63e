// What the companion window "Compare A and B" does, below every toolkit: the rows of both tables,
// which image Play A, Play B and X play (loudness matching), the playback line, saving an image or
// a set-up and what that says, opening a set-up, the blind test's flow and which of its controls
// act, and what is announced. It works through the engine's handlers and records only. A front end
// makes the widgets, hands in what the user chose (files, the answer to a question) and shows the
// texts and states it reads back here after each action.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "present/announcer.h"
#include "present/band_table.h"
#include "present/blind_test.h"
#include "present/blind_texts.h"
#include "present/compare_rows.h"
#include "present/file_choice.h"
#include "present/loudness_match.h"
#include "present/receiver_controls.h"
#include "present/waterfall_view.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"

namespace pelqor::present {

// A file the user chose: its name as shown (UTF-8) and as Pelqor's file functions take it (the
// locale's bytes on Linux, UTF-8 on Windows: core/file_name.h).
// An empty name is no file (the choice was cancelled).
struct ChosenFile {
  std::string shown;
  std::string native;
};

// Writes bytes to a file through the program's one writer (core/output_file.h): a file completely
// or not at all, a device or a named pipe written into and kept. "" or the reason it could not.
// "-" names a file of that name here, never standard output.
std::string SaveFileBytes(const std::string& native, std::span<const uint8_t> bytes);

// The playback line: what plays, how far (a part of the whole, or moving with no length for X),
// and the time.
struct PlaybackLine {
  enum class Progress { Empty, Busy, Part };
  std::string playing = "Nothing plays";
  Progress progress = Progress::Empty;
  int permille = 0;      // with Part: how much of the sound has played, 0 to 1000
  std::string time;      // "1.2 s / 3.4 s"; only the elapsed time for X; "" when nothing plays
  bool noSound = false;  // the window says that nothing can be heard
  // The test whose image plays (0 A, 1 B; -1 none, and none while X plays, which must not give
  // itself away) and how far, s: where its waterfall's cursor is.
  int playingTest = -1;
  double playedSeconds = 0;
};
inline constexpr const char* kNoSoundText = "No sound output is available: nothing can be heard.";

// The window's title and the captions of its controls, the same in every front end.
namespace caption {
inline constexpr const char* kTitle = "Compare A and B";
inline constexpr const char* kPlayA = "Play A";
inline constexpr const char* kPlayB = "Play B";
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kMatchLoudness = "Match loudness";
inline constexpr const char* kSaveA = "Save A...";
inline constexpr const char* kSaveB = "Save B...";
inline constexpr const char* kSameNoise = "Same noise for A and B";
inline constexpr const char* kSaveSetUp = "Save set-up...";
inline constexpr const char* kOpenSetUp = "Open set-up...";
inline constexpr const char* kPropagation = "Propagation";
inline constexpr const char* kStation = "Station";
inline constexpr const char* kQrm = "QRM";
inline constexpr const char* kSeed = "Seed";
inline constexpr const char* kTest[2] = {"Test A", "Test B"};
inline constexpr const char* kReceiver = "Receiver";
inline constexpr const char* kReceiverHeadings[6] = {"Filter", "Centre", "Width, Hz", "Shape", "AGC", "Response"};
inline constexpr const char* kCentreFollowsPitch = "pitch";  // a centre of 0
inline constexpr const char* kBandNoise = "Band noise and levels";
inline constexpr const char* kBandHeadings[10] = {"Preset", "Band",   "Environment", "Place",  "Month",
                                                  "Hour",   "Decile", "NF, dB",      "Signal", "QRM"};
inline constexpr const char* kBlindTest = "Blind test (ABX)";
inline constexpr const char* kTrials = " trials";  // after the number
inline constexpr const char* kStart = "Start";
inline constexpr const char* kPlayX = "Play X";
inline constexpr const char* kXIsA = "X is A";
inline constexpr const char* kXIsB = "X is B";
inline constexpr const char* kBand = "Band";
inline constexpr const char* kWaterfall = "Waterfall";
inline constexpr const char* kAddStation = "Add";
inline constexpr const char* kRemoveStation = "Remove";
inline constexpr const char* kUsePreset = "Use preset";
inline constexpr const char* kBandFields[6] = {"Call", "Pitch", "Path loss", "Speed", "Start", "Jitter"};
// The file choosers' filters: a name and a pattern.
inline constexpr const char* kImageFiles[2] = {"WAV sound", "*.wav"};
inline constexpr const char* kSetUpFiles[2] = {"Pelqor set-up", "*.json"};
}  // namespace caption

class CompareSession {
 public:
  using Say = std::function<void(const std::string&)>;
  // `playback` may be null: then nothing can be shown or stopped. Asks the engine for figures.
  CompareSession(Engine& engine, PlaybackControl* playback, Say say);

  // Which file to save an image to ("Save A", "Save B"), which set-up file to save to or open
  // ("Save set-up", "Open set-up"), and whether to go on (with a blind test that A and B give
  // away, or replacing a file). The question says where the chooser starts and what it proposes.
  std::function<ChosenFile(const FileQuestion&)> ChooseImageFile = [](const FileQuestion&) { return ChosenFile{}; };
  std::function<ChosenFile(const FileQuestion&)> ChooseSetUpFile = [](const FileQuestion&) { return ChosenFile{}; };
  std::function<bool(const std::string& question)> Confirm = [](const std::string&) { return false; };
  // Where the choosers start until a file is chosen: the user's documents folder, as shown; the
  // front end sets it. After that they start in the folder of the last file chosen (not kept
  // beyond the program's run).
  std::string DocumentsFolder;
  const std::string& ChooserFolder() const { return lastFolder_.empty() ? DocumentsFolder : lastFolder_; }
  // The blind test's random source is seeded from this when set (tests), else from the system.
  std::optional<uint64_t> BlindSeed;

  // The rows of both tables as the tests' last runs are now (after every completed run), the
  // figures followed by the loudness rows; an image new since the last time is measured, and so
  // is a run made while no figures were wanted (Engine::MeasureLastRun).
  void Refresh();
  const std::vector<CompareRow>& SettingRows() const { return settings_; }
  const std::vector<CompareRow>& FigureRows() const { return figures_; }
  // Save A and Save B act once their test has run.
  bool CanSave(bool testA) const { return engine_.LastRun(testA).has_value(); }

  // Play A, B and X at one loudness; on at first. Changing it works the gains out again.
  bool MatchLoudnessOn() const { return matchOn_; }
  void SetMatchLoudness(bool on);
  const LoudnessMatch& Match() const { return match_; }

  // The window's timer (every 100 ms or so): the playback line anew, and a sound that ended told.
  const PlaybackLine& UpdatePlayback();
  // The line as the last action or tick left it.
  const PlaybackLine& Line() const { return line_; }

  void Play(bool testA);  // Play A, Play B, announced
  void PlayX();           // during a blind test
  void StopPressed();     // the Stop button: stopped, and said so
  void Stop();            // stopped for a reason of the window's own, not said

  // Save A..., Save B...: what the last save did ("Saved A as ...", "Could not save ...: ...").
  void Save(bool testA);
  const std::string& SavedText() const { return saved_; }
  // Save set-up..., Open set-up...: what the last of them did. OpenSetUp is true when the engine
  // took a set-up: the propagation, seed, same noise and receivers are to be shown anew.
  void SaveSetUp();
  bool OpenSetUp();
  const std::string& SetUpText() const { return setUp_; }

  // Propagation, receivers and same noise: each applies from the next run of its test.
  static std::vector<std::string> PropagationChoices();
  int FadingIndex(int test, bool interferer) const;
  void SetFading(int test, bool interferer, int index);
  uint64_t FadingSeed() const { return engine_.FadingSeed(); }
  void SetFadingSeed(uint64_t seed) { engine_.SetFadingSeed(seed); }
  bool SameNoise() const { return engine_.SameNoise(); }
  void SetSameNoise(bool on) { engine_.SetSameNoise(on); }
  const ReceiverChoice& Receiver(int test) const { return engine_.Receiver(test); }
  void SetCwFilter(int test, bool cw);
  void SetCwCentre(int test, int hz);
  // A width from the list or typed; false (nothing changed) for a text that is no width.
  bool SetCwWidth(int test, const std::string& text);
  void SetCwShape(int test, CwFilterShape shape);
  void SetAgc(int test, AgcMode agc);
  // The test's band, its noise and its stations' levels (synth/band_run.h), from its next run.
  const BandSettings& Band(int test) const { return engine_.Band(test); }
  void SetBand(int test, const BandSettings& band) { engine_.SetBand(test, band); }
  // The noise blanker and binaural listening of a test, from its next run; the rest of its
  // receiver stays as it is.
  void SetNoiseBlanker(int test, const NoiseBlankerSetting& blanker);
  void SetBinaural(int test, bool on);
  // The test's CW filter picture; a centre of 0 follows the pitch RUN would key with now.
  CwResponsePicture CwResponse(int test) const;

  // The blind test. Start asks Confirm first when A and B give the answer away; an answer is
  // true when it ended the test. What a start or an answer announces is said by SayPending, once
  // the window shows the test's new state (its controls on or off, the focus moved).
  void StartBlindTest(int trials);
  bool AnswerX(bool saysA);
  void SayPending();
  const BlindTest* Test() const { return test_ ? &*test_ : nullptr; }
  BlindControls Controls() const { return BlindControlsFor(Test()); }
  std::string TrialLine() const { return test_ ? TrialText(*test_) : std::string(); }
  const std::string& ResultText() const { return result_; }

  // The "Band" table of stations, and each test's waterfall as its last run and playback stand.
  // The table is the scene the engine holds for both tests: it starts as the engine's, a set-up
  // opened replaces it, and each change to it is handed back (BandChanged).
  BandTable& Band() { return band_; }
  const BandTable& Band() const { return band_; }
  void BandChanged();
  // What a station's pitch offset is counted from: the pitch RUN would key test A with now.
  double BandCentreHz() const;
  const WaterfallView& Waterfall(int test) const { return waterfall_[test]; }

 private:
  void PlayTest(bool testA);
  // A file to save to, as chosen, with the extension added when its name has none and no file
  // has that name ("" when cancelled, or when the user would not replace the file the name with
  // the extension names).
  ChosenFile ChooseToSave(const std::function<ChosenFile(const FileQuestion&)>& choose, const FileQuestion& question);
  void MatchImages();
  // Each waterfall's cursor where the playback line says.
  void ShowCursors();

  Engine& engine_;
  PlaybackControl* playback_;
  Say say_;
  Announcer announcer_;
  std::vector<CompareRow> settings_, figures_;
  bool matchOn_ = true;
  LoudnessMatch match_;
  // Each test's image as last measured, and its loudness.
  struct Measured {
    ImageBytes image;
    Loudness loudness;
  };
  Measured measured_[2];
  PlaybackLine line_;
  bool xPlaying_ = false;  // the image playing was started as X
  std::optional<BlindTest> test_;
  std::string saved_, setUp_, result_;
  std::string pending_;  // said by SayPending
  std::string lastFolder_;
  BandTable band_;
  WaterfallView waterfall_[2];
};

}  // namespace pelqor::present
