// The copy test as a window runs it, below every toolkit: the settings read from the window's
// controls, the session, each trial played and its copy entered, the files written after every
// trial, and everything the window shows and says. A front end makes the widgets, hands over what
// the person does and shows what the flow holds; it decides nothing of its own.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "copytrial/session.h"
#include "copytrial/test_folder.h"
#include "present/copy_texts.h"
#include "sound/playback_rules.h"
#include "synth/engine.h"

namespace pelqor::present {

// The materials in the order the window lists them, with their names there.
inline constexpr std::array<std::pair<std::string_view, copytest::Material>, 4> kCopyMaterials = {{
    {"Five-letter groups", copytest::Material::kLetterGroups},
    {"Five letters and digits", copytest::Material::kMixedGroups},
    {"Call signs", copytest::Material::kCallSigns},
    {"Words", copytest::Material::kWords},
}};

// Where the trials are heard: the set-ups' own runs, or the scene the opened set-up holds (the
// same for A and B), its wanted station copied or every caller's call.
enum class CopyIn { kSetUps, kSceneWanted, kSceneCalls };

// A test's settings as the window's controls hold them.
struct CopyForm {
  CopyIn in = CopyIn::kSetUps;  // no control binds it yet: the windows keep the set-ups' own runs
  int material = 0;             // in kCopyMaterials
  int trialsPerSetup = 30;
  double target = 0.5;
  double stopWidthDb = 0;
  bool replays = false;
  std::string seed;  // as typed; empty: drawn
  std::string folder;
};

class CopyFlow {
 public:
  // `playback` is the sound output (which plays as well as answers); null: nothing can be heard,
  // and the flow says so at once.
  explicit CopyFlow(PlaybackControl* playback);
  ~CopyFlow();

  // Starts a test of A's and B's set-ups as they stand in `main`, what RUN would run for each now
  // (read, never changed): false when it cannot, and the trial text and the status say why. On
  // success the seed is shown as a number. The files go into a new folder of the test's own in
  // the form's folder, made with the first trial.
  bool Start(const Engine& main, const CopyForm& form);
  void PlayAgain();
  // The copy of the trial that waits: recorded, the next trial played at once, the files written.
  void Submit(std::string_view copy);
  // The test ends before its end; its files say why.
  void Stop() { End("stopped at the window"); }
  void Closed();

  // What the window shows.
  CopyControlsEnabled Controls() const;
  // The trial's prompt, how the test ended, or why it cannot start.
  const std::string& TrialText() const { return trialText_; }
  const std::string& ResultText() const { return resultText_; }
  const std::string& SeedText() const { return seedText_; }
  // What the status line said since the last call, in order: each is read out as it is said.
  std::vector<std::string> TakeSaid() { return std::exchange(said_, {}); }
  const std::string& LastSaid() const { return lastSaid_; }
  // What the status line shows: what was said last, less what the trial line and the result
  // show already (the prompt, the result), so that it stays short.
  const std::string& StatusText() const { return statusText_; }
  // The session whose trials and curves the plot draws (only once a test has ended), and whether
  // with the curves.
  const copytest::CopySession* Plotted() const { return plotted_ ? session_.get() : nullptr; }
  bool PlotCurves() const { return session_ && session_->TrialsDone() > 0; }

  const copytest::CopySession* Session() const { return session_.get(); }
  const copytest::PreparedTrial* Waiting() const { return trial_ ? &*trial_ : nullptr; }

 private:
  void Next();
  void End(const std::string& stopReason);
  void Save() const;
  void Say(std::string text, std::string shown = {});
  void Cannot(std::string reason);

  PlaybackControl* playback_;
  SoundOutput* sound_;
  std::unique_ptr<copytest::CopySession> session_;
  std::unique_ptr<copytest::TestFiles> files_;
  std::optional<copytest::PreparedTrial> trial_;
  std::chrono::steady_clock::time_point began_;
  bool replays_ = false;
  bool plotted_ = false;
  std::string folder_;
  std::string trialText_, resultText_, seedText_, lastSaid_, statusText_;
  std::vector<std::string> said_;
};

}  // namespace pelqor::present
