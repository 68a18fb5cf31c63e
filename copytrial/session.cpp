/*
 * Takes a copy test from trial to trial. Prepare asks the procedure for a set-up and an SNR, draws
 * the text and gets the image, either from what RenderAhead began or by rendering it on the spot.
 * Answer scores the copy, feeds the counts back to the procedure and keeps the record. prepared_
 * ties these together: it holds the number of the trial that waits for its copy, and 0 when none
 * does. Calling RenderAhead between the two is optional, and after Stop no trial can be prepared
 * or answered.
 */
#include "copytrial/session.h"

#include <cmath>
#include <stdexcept>

#include "copytest/scoring.h"
#include "core/errors.h"

namespace pelqor::copytest {

namespace {
TrialRenderer RendererFor(const RunSettings& settings, const std::string& separator, const char* which,
                          const std::optional<SceneTrialSettings>& scene) {
  try {
    return scene ? TrialRenderer(settings, *scene, separator) : TrialRenderer(settings, separator);
  } catch (const TrialSetUpError& e) {
    // The set-up is named as the copy test names it, whatever test it was rendered as.
    std::string message = e.what();
    const size_t test = message.find("test ");
    // Six characters are dropped, the five of "test " and the one after them, so "test 1 x"
    // becomes "A x". A message that does not begin so is passed on unchanged.
    if (test == 0) message = std::string(which) + message.substr(test + 6);
    throw TrialSetUpError(message);
  } catch (const PelqorError& e) {
    // A text the engine cannot use (a power of "lots"), as RUN would say it, for A or B.
    throw TrialSetUpError(std::string(which) + "'s set-up cannot be rendered: " + e.what());
  }
}
}  // namespace

CopySession::CopySession(const RunSettings& a, const RunSettings& b, const SessionSettings& settings,
                         const std::string& decimalSeparator)
    : settings_(settings),
      procedure_(settings.procedure, settings.seed),
      material_(settings.material, MaterialSeed(settings.seed)),
      a_(RendererFor(a, decimalSeparator, "A", settings.scene)),
      b_(RendererFor(b, decimalSeparator, "B", settings.scene)) {}

Scoring CopySession::TrialScoring() const {
  return settings_.scene && settings_.scene->copy == SceneCopy::kCalls ? Scoring::kCalls : Scoring::kCharacters;
}

// Draws from the source it is given and so moves it on: Prepare passes the session's own,
// RenderAhead a copy. Three callers take three draws, joined by single spaces, and a scene without
// callers gives an empty text.
std::string CopySession::NextSent(MaterialSource& material) const {
  if (TrialScoring() == Scoring::kCharacters) return material.Next();
  const size_t callers = CopiedStations(settings_.scene->scene, SceneCopy::kCalls).size();
  std::string calls;
  for (size_t i = 0; i < callers; ++i) calls += (i == 0 ? "" : " ") + material.Next();
  return calls;
}

PreparedTrial CopySession::Prepare() {
  if (Done() || stopped_) throw std::logic_error("the copy test has ended");
  const NextTrial next = procedure_.Next();
  PreparedTrial trial;
  trial.number = TrialsDone() + 1;
  trial.setup = next.setup;
  trial.sent = NextSent(material_);
  trial.askedSnrDb = next.snr_db;
  // Taken out of the member first, so that what was rendered ahead serves one Prepare at most.
  std::unique_ptr<TrialsAhead> ahead = std::move(ahead_);
  std::optional<TrialImage> image;
  if (ahead) image = ahead->Take(next.setup, next.snr_db, trial.sent);
  ahead.reset();
  // An empty result means that nothing rendered ahead could be used, and the trial is rendered
  // now.
  trial.renderedAhead = image.has_value();
  if (image) {
    trial.image = std::move(*image);
  } else {
    const TrialRenderer& renderer = next.setup == Setup::kA ? a_ : b_;
    // The seeds depend only on the test's seed and the trial's number, the same as in RenderAhead.
    // While trial 4 waits, that uses 4 + 1; once it is answered, TrialsDone() is 4 and the number
    // here is 5 as well.
    trial.image = renderer.Render(trial.sent, next.snr_db, SeedsOfTrial(settings_.seed, trial.number));
  }
  prepared_ = trial.number;
  preparedSetup_ = trial.setup;
  preparedSnrDb_ = trial.image.snrDb;
  preparedLength_ = Countable(TrialScoring(), trial.sent);
  return trial;
}

void CopySession::RenderAhead() {
  if (prepared_ == 0 || stopped_) return;
  // The earlier rendering is ended before a new one begins.
  ahead_.reset();
  TrialAfter after{procedure_, preparedSetup_, preparedSnrDb_, preparedLength_, {}, {}};
  MaterialSource material = material_;  // drawn again, the same, by the next Prepare()
  after.sent = NextSent(material);
  after.seeds = SeedsOfTrial(settings_.seed, prepared_ + 1);
  ahead_ = std::make_unique<TrialsAhead>(a_, b_, std::move(after));
}

void CopySession::FinishAhead() {
  if (ahead_) ahead_->Finish();
}

const TrialRecord& CopySession::Answer(const PreparedTrial& trial, std::string_view copy, double seconds) {
  // Prepared trials are numbered from 1 and prepared_ is 0 after an answer, so a second answer to
  // the same trial throws here.
  if (trial.number != prepared_ || stopped_) throw std::logic_error("no such trial waits for its copy");
  prepared_ = 0;
  TrialRecord record;
  record.number = trial.number;
  record.setup = trial.setup;
  record.sent = trial.sent;
  record.copy = std::string(copy);
  record.snr_db = trial.image.snrDb;
  record.score = Score(TrialScoring(), trial.sent, copy);
  record.seconds = seconds;
  const int length = Countable(TrialScoring(), trial.sent);
  // The procedure gets the measured SNR, not the one asked for, and the counts rather than the
  // share: 4 of 5, not 0.8.
  procedure_.Update(trial.setup, trial.image.snrDb, Copied(TrialScoring(), trial.sent, copy), length);
  trials_.push_back(std::move(record));
  // The update above may have ended the test, and then no trial follows that could use the
  // rendering.
  if (Done()) ahead_.reset();
  // The reference points into trials_, so it holds only until the next answer, which may move the
  // records.
  return trials_.back();
}

void CopySession::Stop(std::string reason) {
  ahead_.reset();
  stopped_ = true;
  stopReason_ = std::move(reason);
  prepared_ = 0;
}

TestState CopySession::State() const {
  // Asked before Done(), so a Stop after the last trial still reports the test as stopped, with
  // its reason.
  if (stopped_) return {TestState::kStopped, stopReason_};
  return {Done() ? TestState::kFinished : TestState::kRunning, {}};
}

// The namespace is needed: within the class the plain name finds this member, which takes no
// arguments.
std::string CopySession::TrialsCsv() const { return copytest::TrialsCsv(trials_); }

std::string CopySession::SummaryJson() const {
  return copytest::SummaryJson(Summary(), settings_.procedure, settings_.seed, settings_.material, State());
}

}  // namespace pelqor::copytest
