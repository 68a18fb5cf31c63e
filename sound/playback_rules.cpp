/*
 * Tracks a sound from the caller's request to the moment it has been heard, without touching a
 * device. A caller hands an image over under a lock; the device thread takes it and steers it
 * through writing, draining and playing out, and each report goes back under the same lock to
 * whoever asks or waits. Three counters (requested, taken, serving) tell which hand-over a report
 * belongs to, so a new request hides the old sound's progress at once. The phase and byte counts
 * have no lock and belong to the device thread alone.
 */
#include "sound/playback_rules.h"

#include <algorithm>
#include <cstdio>

#include "core/constants.h"

namespace pelqor {

namespace {
constexpr size_t kHeaderBytes = 2 * kFirstDataWord;  // 44
constexpr double kBytesPerSecond = 2.0 * kSampleRate;
const std::string kWentAway = "the sound server went away";
}  // namespace

void PlaybackHandOver::Hand(ImageBytes image, ImageTag tag) {
  std::lock_guard guard(lock_);
  request_ = {std::move(image), tag};  // the device thread takes the latest when it gets to it
  // Two sounds handed over before the next Take raise this from 1 to 3; Take then jumps to 3 and
  // the middle one is never played.
  ++requested_;
  changed_.notify_all();
}

bool PlaybackHandOver::HandedAny() const {
  std::lock_guard guard(lock_);
  return requested_ != 0;
}

PlaybackProgress PlaybackHandOver::CurrentProgress() const {
  if (requested_ == 0) return {};
  if (serving_ != requested_) return {PlaybackState::Waiting, 0, 0, {}};
  return progress_;
}

PlaybackProgress PlaybackHandOver::Status() const {
  std::lock_guard guard(lock_);
  return CurrentProgress();
}

bool PlaybackHandOver::Playing() const {
  const PlaybackState state = Status().state;
  return state == PlaybackState::Waiting || state == PlaybackState::Playing;
}

SoundPlaying PlaybackHandOver::Current() const {
  std::lock_guard guard(lock_);
  if (request_.image == nullptr) return {};
  const PlaybackState state = CurrentProgress().state;
  if (state != PlaybackState::Waiting && state != PlaybackState::Playing) return {};
  return {request_.image, request_.tag};
}

int64_t PlaybackHandOver::ElapsedMicroseconds() const {
  std::lock_guard guard(lock_);
  if (serving_ != requested_) return 0;
  return static_cast<int64_t>(progress_.heardSeconds * 1e6);
}

bool PlaybackHandOver::Available() const {
  std::lock_guard guard(lock_);
  return available_;
}

std::optional<PlaybackProgress> PlaybackHandOver::Outcome(PlaybackClock::time_point since,
                                                          std::chrono::milliseconds stall,
                                                          std::chrono::milliseconds step) {
  PlaybackProgress progress;
  PlaybackClock::time_point last;
  {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, step);
    progress = CurrentProgress();
    // Until the new sound is served, lastMoved_ still belongs to the one before, so only `since`
    // counts.
    last = serving_ == requested_ ? std::max(since, lastMoved_) : since;
  }
  if (progress.state != PlaybackState::Waiting && progress.state != PlaybackState::Playing) return progress;
  if (PlaybackClock::now() - last <= stall) return std::nullopt;
  progress.reason = progress.state == PlaybackState::Playing ? "the sound server stopped taking data"
                                                             : "the sound server does not answer";
  // Only the returned copy says Failed; the shared progress stays as the device thread left it.
  progress.state = PlaybackState::Failed;
  return progress;
}

std::optional<PlaybackHandOver::Request> PlaybackHandOver::Take() {
  std::lock_guard guard(lock_);
  if (taken_ == requested_) return std::nullopt;
  taken_ = requested_;
  return request_;
}

void PlaybackHandOver::Publish(const PlaybackProgress& progress, PlaybackClock::time_point now) {
  std::lock_guard guard(lock_);
  // A repeated Playing report must not count as movement, or the regular reports would hide a
  // stalled device from Outcome.
  if (serving_ != taken_ || progress_.state != progress.state) lastMoved_ = now;
  // Credited to the sound taken, not the one requested: a late report on an old sound leaves a
  // newer request at Waiting.
  serving_ = taken_;
  progress_ = progress;
  changed_.notify_all();
}

void PlaybackHandOver::Moved(PlaybackClock::time_point now) {
  std::lock_guard guard(lock_);
  lastMoved_ = now;
}

PlaybackClock::time_point PlaybackHandOver::LastMoved() const {
  std::lock_guard guard(lock_);
  return lastMoved_;
}

void PlaybackHandOver::SetAvailable(bool available) {
  std::lock_guard guard(lock_);
  available_ = available;
}

bool PlaybackRules::Begin(const ImageBytes& image, PlaybackClock::time_point now) {
  const bool wasOn = phase_ != Phase::Idle;
  heardAt_.reset();
  written_ = 0;
  started_.reset();
  heard_ = 0;
  // Keeps the bytes alive that data_ points into.
  image_ = image;
  if (image_ == nullptr) {
    data_ = {};
    total_ = 0;
    phase_ = Phase::Idle;
    Publish(PlaybackState::Nothing, {}, now);
    return wasOn;
  }
  const std::span<const uint8_t> bytes(*image_);
  // An image with no data past its header gives an empty span, which StartDrain accepts at once
  // with nothing written.
  data_ = bytes.size() > kHeaderBytes ? bytes.subspan(kHeaderBytes) : bytes.subspan(0, 0);
  total_ = static_cast<double>(data_.size()) / kBytesPerSecond;
  phase_ = Phase::Writing;
  Publish(PlaybackState::Waiting, {}, now);
  return wasOn;
}

std::span<const uint8_t> PlaybackRules::Pending() const {
  return phase_ == Phase::Writing ? data_.subspan(written_) : std::span<const uint8_t>();
}

void PlaybackRules::Wrote(size_t bytes, PlaybackClock::time_point now) {
  written_ = std::min(data_.size(), written_ + bytes);
  if (!started_) started_ = now;
  Moved(now);
}

bool PlaybackRules::StartDrain() {
  if (phase_ != Phase::Writing || written_ < data_.size()) return false;
  phase_ = Phase::Draining;
  return true;
}

void PlaybackRules::Drained(std::chrono::microseconds latency, PlaybackClock::time_point now) {
  // An answer that comes after the sound was replaced or lost is ignored.
  if (phase_ != Phase::Draining) return;
  phase_ = Phase::PlayOut;
  heardAt_ = now + latency;
  Moved(now);
}

void PlaybackRules::Moved(PlaybackClock::time_point now) { handOver_.Moved(now); }

void PlaybackRules::Tick(PlaybackClock::time_point now) {
  if (heardAt_ && now >= *heardAt_) {
    heardAt_.reset();
    phase_ = Phase::Idle;
    // The clock estimate may fall short of the end, so a sound that is heard reports its full
    // length.
    heard_ = total_;
    Publish(PlaybackState::Heard, {}, now);
  }
  if (phase_ != Phase::Idle) Report(now);
}

void PlaybackRules::Lost(const std::string& reason, PlaybackClock::time_point now) {
  if (phase_ == Phase::Idle) return;
  // Idle comes first so that Report below only brings heard_ up to date and does not publish
  // Playing just before the failure.
  phase_ = Phase::Idle;
  heardAt_.reset();
  if (started_) {
    Report(now);
    Publish(PlaybackState::Failed, kWentAway, now);
  } else {
    Publish(PlaybackState::NoOutput, reason, now);
  }
}

void PlaybackRules::NoOutput(const std::string& reason, PlaybackClock::time_point now) {
  if (phase_ == Phase::Idle) return;
  phase_ = Phase::Idle;
  heardAt_.reset();
  Publish(PlaybackState::NoOutput, reason, now);
}

// How much has been heard: the time since the first piece went, counted at most a little beyond
// the device's last answer (a device that stopped plays nothing more).
void PlaybackRules::Report(PlaybackClock::time_point now) {
  if (started_) {
    // With the first piece at 0 s, the last answer at 2.0 s and now at 5.0 s, this stops at 2.3 s.
    // The clamp below keeps the figure from running backwards or past the sound's length.
    const PlaybackClock::time_point until = std::min(now, handOver_.LastMoved() + kAnswerReach);
    heard_ = std::clamp(std::chrono::duration<double>(until - *started_).count(), heard_, total_);
  }
  if (phase_ != Phase::Idle) Publish(started_ ? PlaybackState::Playing : PlaybackState::Waiting, {}, now);
}

void PlaybackRules::Publish(PlaybackState state, const std::string& reason, PlaybackClock::time_point now) {
  handOver_.Publish({state, heard_, total_, reason}, now);
}

std::string PartHeardText(const PlaybackProgress& progress) {
  char text[160];
  std::snprintf(text, sizeof text, "only %.1f s of the %.1f s sound was heard: ", progress.heardSeconds,
                progress.totalSeconds);
  // The reason is joined outside the fixed buffer, so its length cannot cut the text short.
  return text + progress.reason;
}

}  // namespace pelqor
