#include "present/copy_flow.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <random>

#include "core/output_file.h"

namespace pelqor::present {

namespace {
std::string Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// A seed as typed: a whole number of 64 bits, nothing else.
std::optional<uint64_t> SeedOf(const std::string& text) {
  uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seed;
}
}  // namespace

CopyFlow::CopyFlow(PlaybackControl* playback)
    : playback_(playback),
      // The sound output plays and answers what plays: one object.
      sound_(dynamic_cast<SoundOutput*>(playback)) {
  if (!sound_) Cannot("No sound output: a copy test cannot be heard.");
}

void CopyFlow::Cannot(std::string reason) {
  // Said on the status line and shown where the trials are, in plain sight.
  trialText_ = reason;
  Say(std::move(reason));
}

CopyFlow::~CopyFlow() = default;

CopyControlsEnabled CopyFlow::Controls() const {
  CopyControlsEnabled on = CopyControlsFor(trial_ ? CopyPhase::kListening : CopyPhase::kIdle, replays_);
  on.start = on.start && sound_ != nullptr;
  return on;
}

void CopyFlow::Say(std::string text, std::string shown) {
  // The status line in view says what is not in view elsewhere; read out, it says all of it.
  statusText_ = shown.empty() ? text : std::move(shown);
  lastSaid_ = text;
  said_.push_back(std::move(text));
}

bool CopyFlow::Start(const Engine& main, const CopyForm& form) {
  // Each test as it stands, as RUN would run it now: a control changed since the last run counts,
  // without running A or B again.
  const auto settingsOf = [&main](bool testA) { return main.PendingSettings(testA); };
  copytest::SessionSettings settings;
  settings.material = kCopyMaterials[static_cast<size_t>(std::clamp(form.material, 0, 3))].second;
  settings.procedure.trials_per_setup = form.trialsPerSetup;
  settings.procedure.target = form.target;
  settings.procedure.stop_width_db = form.stopWidthDb;
  const std::string seedText = Trimmed(form.seed);
  if (seedText.empty()) {
    // Its own draw, never the program's generator.
    settings.seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  } else if (const std::optional<uint64_t> seed = SeedOf(seedText)) {
    settings.seed = *seed;
  } else {
    Cannot("The seed must be a whole number from 0 to 18446744073709551615, not '" + seedText + "'.");
    return false;
  }
  if (form.in != CopyIn::kSetUps) {
    if (!main.CurrentScene()) {
      Cannot(std::string(kCopyNoScene));
      return false;
    }
    const bool calls = form.in == CopyIn::kSceneCalls;
    settings.scene = copytest::SceneTrialSettings{*main.CurrentScene(),
                                                  calls ? copytest::SceneCopy::kCalls : copytest::SceneCopy::kWanted};
    if (calls) settings.material = copytest::Material::kCallSigns;
  }
  plotted_ = false;
  folder_ = form.folder;
  try {
    session_.reset();
    files_.reset();
    session_ =
        std::make_unique<copytest::CopySession>(settingsOf(true), settingsOf(false), settings, main.DecimalSeparator());
    // The test's own folder, named by when it began; made with its first trial.
    files_ = std::make_unique<copytest::TestFiles>(folder_, LocalTime());
    files_->Check();
  } catch (const std::exception& e) {
    session_.reset();
    files_.reset();
    resultText_.clear();
    std::string message = e.what();
    if (message.empty() || message.back() != '.') message += '.';
    Cannot(message);
    return false;
  }
  replays_ = form.replays;
  seedText_ = std::to_string(settings.seed);  // shown, so that the test can be repeated
  resultText_.clear();
  began_ = std::chrono::steady_clock::now();
  const std::string saved = CopySavedText(folder_);
  Next();
  // Each prompt is said as it comes, so that a listener who cannot see the window knows a trial
  // waits.
  Say(trial_ ? saved + " " + trialText_ : saved, saved);
  return true;
}

void CopyFlow::Next() {
  // Nothing of the trials so far is drawn while the test runs: their set-ups would tell which of
  // a pair comes next.
  plotted_ = false;
  if (session_->Done()) {
    End({});
    return;
  }
  trial_ = session_->Prepare();
  trialText_ = CopyTrialText(trial_->number, session_->MostTrials());
  PlayAgain();
  // While the person listens and copies, the trial after it is rendered for whatever copy comes.
  session_->RenderAhead();
}

void CopyFlow::PlayAgain() {
  if (!trial_ || !sound_) return;
  // Tagged as no test: what plays never tells A from B.
  sound_->Play(std::make_shared<const std::vector<uint8_t>>(trial_->image.wav), ImageTag::Other);
}

void CopyFlow::Submit(std::string_view copy) {
  if (!trial_) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
  session_->Answer(*trial_, copy, seconds);
  trial_.reset();
  if (playback_) playback_->Stop();
  // The next trial plays first: the files take longer to write than it takes to start.
  const bool done = session_->Done();
  if (!done) Next();
  try {
    Save();
  } catch (const std::exception& e) {
    End(e.what());
    return;
  }
  const std::string entered = "Copy entered. " + std::to_string(session_->TrialsDone()) + " of at most " +
                              std::to_string(session_->MostTrials()) + " trials done.";
  Say(trial_ ? entered + " " + trialText_ : entered, entered);
  if (done) End({});
}

void CopyFlow::Save() const { files_->Write(*session_, PipeWithoutReader::kRefuse); }

void CopyFlow::End(const std::string& stopReason) {
  if (!session_) return;
  trial_.reset();
  if (playback_) playback_->Stop();
  if (!stopReason.empty()) session_->Stop(stopReason);
  try {
    Save();
  } catch (const std::exception& e) {
    Say(std::string("The results could not be saved: ") + e.what());
  }
  trialText_ = CopyEndText(session_->State(), session_->TrialsDone());
  resultText_ = session_->TrialsDone() > 0 ? CopyResultText(session_->Summary()) + "\n" : std::string();
  resultText_ += CopyKeptText(files_->Folder());
  plotted_ = true;
  std::string said = trialText_ + ' ';
  for (char c : resultText_) said += c == '\n' ? std::string("; ") : std::string(1, c);
  Say(said, trialText_);
}

void CopyFlow::Closed() {
  // A test closed half-way keeps its trials, and its files say why it stopped.
  if (session_ && session_->State().kind == copytest::TestState::kRunning) End("the window was closed");
}

}  // namespace pelqor::present
