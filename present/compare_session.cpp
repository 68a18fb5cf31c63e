#include "present/compare_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include "core/constants.h"
#include "core/file_name.h"
#include "core/output_file.h"
#include "present/compare_accessible.h"
#include "setup/setup_file.h"

namespace pelqor::present {

namespace {

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", seconds);
  return text;
}

// A setting's name as it reads inside a sentence: "noise", "keying", but "QRM pitch", "AF gain".
std::string InSentence(std::string_view name) {
  std::string text(name);
  if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
      !std::isupper(static_cast<unsigned char>(text[1])))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// What the other test of an opened set-up has in the shared controls it differs in, which the
// panel (holding one of each, now the selected test's) cannot show: 'Test A sends "TEST DE
// SM5XYZ" at 100 LPM, with noise 20 and filter off: the panel holds these once for both tests,
// so set them by hand before RUN A.'
std::string DifferingText(char test, const RunSettings& other, const std::vector<std::string>& keys) {
  const auto differs = [&](std::string_view key) { return std::ranges::find(keys, key) != keys.end(); };
  std::string sends;
  if (differs("text") || differs("speed")) {
    sends = "sends \"" + other.text + "\" at " + ShowSetting(Setting(SettingId::Speed), other);
  }
  std::vector<std::string> values;
  for (const std::string& key : keys) {
    if (key == "text" || key == "speed") continue;
    // The ramp is shown with the keying, its row.
    const SettingDescription* setting = FindSetting(key == "ramp_samples" ? "keying" : key);
    if (setting == nullptr) continue;
    std::string value = InSentence(setting->name) + " " + ShowSetting(*setting, other);
    if (std::ranges::find(values, value) == values.end()) values.push_back(std::move(value));
  }
  std::string list;
  for (size_t i = 0; i < values.size(); ++i)
    list += (i == 0 ? "" : i + 1 == values.size() ? " and " : ", ") + values[i];
  std::string text = std::string("Test ") + test + " ";
  if (!sends.empty()) {
    text += sends;
    if (!list.empty()) text += ", with " + list;
  } else {
    text += "has " + list;
  }
  return text + ": the panel holds " + (keys.size() == 1 ? "this" : "these") + " once for both tests, so set " +
         (keys.size() == 1 ? "it" : "them") + " by hand before RUN " + test + ".";
}

bool Exists(const std::string& native) {
  try {
    std::error_code error;
    return std::filesystem::exists(PathOfName(native), error);
  } catch (const std::system_error&) {
    return false;  // a name the system cannot hold names no file
  }
}

// The preset without paths stands for no fading and becomes null, which FadingIndex turns back
// into that preset's index. The index is not range-checked, so it must come from the list that
// PropagationChoices gives.
const PropagationPreset* Preset(int index) {
  const PropagationPreset& chosen = PropagationPresets()[static_cast<size_t>(index)];
  return chosen.paths == 0 ? nullptr : &chosen;
}

}  // namespace

std::string SaveFileBytes(const std::string& native, std::span<const uint8_t> bytes) {
  try {
    // Only an OutputError becomes text; any other exception passes to the caller.
    WriteOutputFile(native == "-" ? "./-" : native, bytes, PipeWithoutReader::kRefuse);
  } catch (const OutputError& e) {
    return e.reason;
  }
  return {};
}

CompareSession::CompareSession(Engine& engine, PlaybackControl* playback, Say say)
    : engine_(engine),
      playback_(playback),
      say_(std::move(say)),
      announcer_(playback_, [this](const std::string& text) { say_(text); }) {
  engine_.SetFiguresWanted(true);
  line_.noSound = playback_ == nullptr || !playback_->SoundAvailable();
  band_.SetScene(engine_.CurrentScene().value_or(Scene{}));
  Refresh();
}

double CompareSession::BandCentreHz() const { return WantedPitchHeard(engine_.PendingSettings(true).pitch); }

void CompareSession::BandChanged() {
  // The scene both tests hear, which a set-up saves; an empty table is no scene.
  if (band_.Stations().stations.empty())
    engine_.SetScene(std::nullopt);
  else
    engine_.SetScene(band_.Stations());
}

void CompareSession::Refresh() {
  // A run made while the window was closed is measured now, from what its record keeps, on the
  // sound it made: running it again would draw new noise.
  for (const bool testA : {true, false}) engine_.MeasureLastRun(testA);
  const std::optional<CompletedRun>& a = engine_.LastRun(true);
  const std::optional<CompletedRun>& b = engine_.LastRun(false);
  settings_ = CompareSettings(a, b);
  MatchImages();
  figures_ = CompareFigures(a, b);
  for (const CompareRow& row : LoudnessRows(match_)) figures_.push_back(row);
  waterfall_[0].Show(a);
  waterfall_[1].Show(b);
}

void CompareSession::SetMatchLoudness(bool on) {
  matchOn_ = on;
  Refresh();
}

void CompareSession::MatchImages() {
  std::optional<Loudness> loudness[2];
  for (int t = 0; t < 2; ++t) {
    const std::optional<CompletedRun>& run = engine_.LastRun(t == 0);
    // A test without a run or image leaves its loudness empty, and MatchLoudness is told so by the
    // missing value.
    if (!run || !run->image) continue;
    // An image equal to the one measured last keeps its loudness, so switching matching on or off
    // measures nothing again.
    if (measured_[t].image != run->image) measured_[t] = {run->image, MeasureImageLoudness(*run->image)};
    loudness[t] = measured_[t].loudness;
  }
  match_ = MatchLoudness(loudness[0], loudness[1], matchOn_);
}

const PlaybackLine& CompareSession::UpdatePlayback() {
  // What plays is bytes of its own, never a buffer that a run may be writing.
  const SoundPlaying playing = playback_ ? playback_->PlayingSound() : SoundPlaying{};
  if (playback_ != nullptr) line_.noSound = !playback_->SoundAvailable();
  announcer_.Tick();
  if (playing.image == nullptr) {
    xPlaying_ = false;
    line_.playing = "Nothing plays";
    line_.progress = PlaybackLine::Progress::Empty;
    line_.permille = 0;
    line_.time.clear();
    line_.playingTest = -1;
    ShowCursors();
    return line_;
  }
  const double elapsed = static_cast<double>(playback_->ElapsedMicroseconds()) / 1e6;
  if (xPlaying_) {
    // Nothing may give X away: no name and no length.
    line_.playing = "Playing X";
    line_.progress = PlaybackLine::Progress::Busy;
    line_.permille = 0;
    line_.time = Seconds(elapsed);
    line_.playingTest = -1;
    ShowCursors();
    return line_;
  }
  const size_t header = 2 * kFirstDataWord;
  const size_t bytes = playing.image->size();
  const double total = static_cast<double>(bytes > header ? bytes - header : 0) / (2.0 * kSampleRate);
  line_.playing = playing.tag == ImageTag::A ? "Playing A" : "Playing B";
  line_.progress = PlaybackLine::Progress::Part;
  line_.permille = total > 0 ? static_cast<int>(std::min(1.0, elapsed / total) * 1000) : 0;
  line_.time = Seconds(elapsed) + " / " + Seconds(total);
  line_.playingTest = playing.tag == ImageTag::A ? 0 : 1;
  // The image's samples start after the header and the start-up word, as its waterfall's do.
  line_.playedSeconds = std::min(elapsed, total);
  ShowCursors();
  return line_;
}

void CompareSession::ShowCursors() {
  for (int test = 0; test < 2; ++test)
    waterfall_[test].SetCursor(line_.playingTest == test ? std::optional<double>(line_.playedSeconds) : std::nullopt);
}

void CompareSession::PlayTest(bool testA) {
  xPlaying_ = false;
  // The last completed run's image, whatever a failed run left in the buffer; at the matched
  // loudness when matching is on.
  const std::optional<CompletedRun>& run = engine_.LastRun(testA);
  // The gains are those of the last Refresh, index 0 for A and 1 for B. Without a match the engine
  // plays the run itself.
  if (match_.matched && run && run->image) {
    engine_.PlayImage(ImageToPlay(run->image, match_.gain[testA ? 0 : 1]), testA ? ImageTag::A : ImageTag::B);
  } else {
    engine_.PlayLastRun(testA);
  }
  UpdatePlayback();
}

void CompareSession::Play(bool testA) {
  PlayTest(testA);
  if (playback_ == nullptr || !engine_.LastRun(testA)) return;
  announcer_.PlayStarted(testA ? Playing::A : Playing::B);
}

void CompareSession::PlayX() {
  if (!test_ || test_->Done()) return;
  PlayTest(test_->XIsA());
  // Set after PlayTest, which clears it and leaves a line naming the test; the update that follows
  // replaces that line before this method returns.
  xPlaying_ = true;
  UpdatePlayback();
  if (playback_ == nullptr) return;
  announcer_.PlayStarted(Playing::X);
}

void CompareSession::Stop() {
  if (playback_ != nullptr) playback_->Stop();
  xPlaying_ = false;
  // Comes before UpdatePlayback, which ticks the announcer.
  announcer_.Forget();
  UpdatePlayback();
}

void CompareSession::StopPressed() {
  Stop();
  announcer_.Stopped();
}

ChosenFile CompareSession::ChooseToSave(const std::function<ChosenFile(const FileQuestion&)>& choose,
                                        const FileQuestion& question) {
  const ChosenFile chosen = choose(question);
  if (chosen.native.empty()) return {};
  lastFolder_ = FolderOf(chosen.shown);
  // A file that is there was chosen as it is (the chooser asked before replacing it; it may be a
  // device or a named pipe). Otherwise the file's own name decides, and the name shown follows.
  if (Exists(chosen.native)) return chosen;
  const std::string native = WithExtension(chosen.native, question.extension);
  const ChosenFile file{chosen.shown + native.substr(chosen.native.size()), native};
  // The chooser asked about the name as typed: the name with its extension is asked about here.
  if (file.native != chosen.native && Exists(file.native) &&
      !Confirm(file.shown + " already exists. Do you want to replace it?"))
    return {};
  return file;
}

void CompareSession::Save(bool testA) {
  const std::optional<CompletedRun>& run = engine_.LastRun(testA);
  if (!run || !run->image) return;
  // The last completed run's image when Save was pressed: a binaural run's in stereo.
  const ImageBytes image = run->stereo ? run->stereo : run->image;
  const FileQuestion question{testA ? "Save A" : "Save B",
                              true,
                              ChooserFolder(),
                              ProposedImageName(testA, LocalTime(run->settings.time)),
                              "wav",
                              caption::kImageFiles[0],
                              caption::kImageFiles[1]};
  const ChosenFile file = ChooseToSave(ChooseImageFile, question);
  if (file.native.empty()) return;
  const std::string error = SaveFileBytes(file.native, *image);
  saved_ = error.empty() ? std::string("Saved ") + (testA ? 'A' : 'B') + " as " + file.shown
                         : "Could not save " + file.shown + ": " + error;
}

void CompareSession::SaveSetUp() {
  const ChosenFile file = ChooseToSave(ChooseSetUpFile, {"Save set-up", true, ChooserFolder(), kProposedSetUpName,
                                                         "json", caption::kSetUpFiles[0], caption::kSetUpFiles[1]});
  if (file.native.empty()) return;
  // Each test as it last ran, or as RUN would run it now when it has not run yet.
  SetUp setUp;
  setUp.selectedA = engine_.SelectedTestA();
  for (int t = 0; t < 2; ++t) {
    const auto& run = engine_.LastRun(t == 0);
    setUp.tests[static_cast<size_t>(t)] = run ? run->settings : engine_.PendingSettings(t == 0);
  }
  setUp.scene = engine_.CurrentScene();
  std::string text;
  try {
    text = SetUpJson(setUp, engine_.DecimalSeparator());
  } catch (const SetUpError& e) {
    setUp_ = "Could not save " + file.shown + ": " + e.what();  // no file that would not open
    return;
  }
  // Through the same writer as the images: complete or absent, a device or pipe kept what it is.
  const std::string error = SaveFileBytes(file.native, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  setUp_ = error.empty() ? "Saved the set-up as " + file.shown : "Could not save " + file.shown + ": " + error;
}

bool CompareSession::OpenSetUp() {
  const ChosenFile file = ChooseSetUpFile(
      {"Open set-up", false, ChooserFolder(), "", "json", caption::kSetUpFiles[0], caption::kSetUpFiles[1]});
  if (file.native.empty()) return false;
  lastFolder_ = FolderOf(file.shown);
  SetUp setUp;
  try {
    setUp = ReadSetUpFile(file.native, engine_.DecimalSeparator());
  } catch (const SetUpError& e) {
    setUp_ = e.what();  // nothing was changed
    return false;
  }
  const std::vector<std::string> differing = engine_.OpenSetUp(setUp);
  band_.SetScene(engine_.CurrentScene().value_or(Scene{}));
  const char selected = setUp.selectedA ? 'A' : 'B', other = setUp.selectedA ? 'B' : 'A';
  std::string text = "Opened " + file.shown + ": test " + selected + " selected; RUN " + selected + " runs it.";
  if (engine_.FadingSeed() > static_cast<uint64_t>(std::numeric_limits<int>::max()))
    text += " The fading seed is " + std::to_string(engine_.FadingSeed()) + ", beyond what the seed box shows.";
  const auto& otherTest = setUp.tests[setUp.selectedA ? 1 : 0];
  if (!differing.empty() && otherTest) text += " " + DifferingText(other, *otherTest, differing);
  // Same noise, one box for both, cannot say that the tests heard different noise: each hears its own.
  const auto& a = setUp.tests[0];
  const auto& b = setUp.tests[1];
  if (a && b && a->noiseSeed != b->noiseSeed) {
    text += " Each test hears the set-up's noise (A from noise seed " + std::to_string(a->noiseSeed) + ", B from " +
            std::to_string(b->noiseSeed) + ") until same noise is switched.";
  }
  setUp_ = text;
  return true;
}

std::vector<std::string> CompareSession::PropagationChoices() {
  std::vector<std::string> names;
  for (const PropagationPreset& preset : PropagationPresets()) names.emplace_back(preset.name);
  return names;
}

int CompareSession::FadingIndex(int test, bool interferer) const {
  const Engine::Channel& channel = engine_.Propagation(test);
  const PropagationPreset* preset = interferer ? channel.interferer : channel.wanted;
  const auto presets = PropagationPresets();
  for (size_t i = 0; i < presets.size(); ++i)
    if (preset == &presets[i] || (preset == nullptr && presets[i].paths == 0)) return static_cast<int>(i);
  return 0;
}

void CompareSession::SetFading(int test, bool interferer, int index) {
  Engine::Channel channel = engine_.Propagation(test);
  (interferer ? channel.interferer : channel.wanted) = Preset(index);
  engine_.SetPropagation(test, channel);
}

// The main window's filter view shows the selected test's receiver.
void CompareSession::SetCwFilter(int test, bool cw) {
  engine_.SetReceiver(test, WithCwFilter(engine_.Receiver(test), cw));
  engine_.ShowReceiverInView();
}

void CompareSession::SetCwCentre(int test, int hz) {
  ReceiverChoice choice = engine_.Receiver(test);
  choice.centreHz = hz;
  engine_.SetReceiver(test, choice);
  engine_.ShowReceiverInView();
}

bool CompareSession::SetCwWidth(int test, const std::string& text) {
  ReceiverChoice choice = engine_.Receiver(test);
  const std::optional<int> width = ReadCwWidth(text);
  if (!width || *width == choice.widthHz) return false;
  choice.widthHz = *width;
  engine_.SetReceiver(test, choice);
  engine_.ShowReceiverInView();
  return true;
}

void CompareSession::SetCwShape(int test, CwFilterShape shape) {
  ReceiverChoice choice = engine_.Receiver(test);
  choice.shape = shape;
  engine_.SetReceiver(test, choice);
  engine_.ShowReceiverInView();
}

void CompareSession::SetAgc(int test, AgcMode agc) {
  ReceiverChoice choice = engine_.Receiver(test);
  choice.agc = agc;
  engine_.SetReceiver(test, choice);
}

void CompareSession::SetNoiseBlanker(int test, const NoiseBlankerSetting& blanker) {
  ReceiverChoice choice = engine_.Receiver(test);
  choice.blanker = blanker;
  engine_.SetReceiver(test, choice);
}

void CompareSession::SetBinaural(int test, bool on) {
  ReceiverChoice choice = engine_.Receiver(test);
  choice.binaural = on;
  engine_.SetReceiver(test, choice);
}

CwResponsePicture CompareSession::CwResponse(int test) const {
  return CwResponseFor(engine_.Receiver(test), WantedPitchHeard(engine_.PendingSettings(test == 0).pitch));
}

// A missing run or a declined question returns before anything is stopped, so an earlier blind
// test stays as it was.
void CompareSession::StartBlindTest(int trials) {
  const auto& a = engine_.LastRun(true);
  const auto& b = engine_.LastRun(false);
  if (!a || !b) {
    result_ = kRunBothFirst;
    say_(kRunBothFirst);
    return;
  }
  const std::string question = GiveAwayQuestion(GiveAways(a->settings, b->settings, match_));
  if (!question.empty() && !Confirm(question)) return;
  // Silences whatever plays before the new test replaces the old one, so no earlier X sounds on
  // into it.
  Stop();
  test_.emplace(trials, BlindSeed);
  result_.clear();
  pending_ = BlindStartedAnnouncement(TrialText(*test_));
}

// An answer that leaves trials to do lets the sound play on; the last one stops it. The finished
// test stays held, so its state can still be read, and further answers are ignored.
bool CompareSession::AnswerX(bool saysA) {
  if (!test_ || test_->Done()) return false;
  test_->Answer(saysA);
  if (!test_->Done()) {
    pending_ = AnsweredAnnouncement(TrialText(*test_));
    return false;
  }
  Stop();
  result_ = BlindResult(*test_);
  pending_ = VerdictAnnouncement(result_);
  return true;
}

void CompareSession::SayPending() {
  if (pending_.empty()) return;
  // Taken out and cleared before the callback runs, so a call back into this method from there
  // finds nothing left to say.
  const std::string text = std::move(pending_);
  pending_.clear();
  say_(text);
}

}  // namespace pelqor::present
