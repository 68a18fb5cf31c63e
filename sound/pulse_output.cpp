#include "sound/pulse_output.h"

#include <fcntl.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "core/stop_signals.h"

namespace pelqor::sound {

namespace {
using Clock = PlaybackClock;

// One second of sound queued at the server: with a shorter queue a busy machine starves the
// stream (measured: 120 ms ran dry under two parallel builds). The server starts playing once it
// has the first piece, so the queue adds nothing to the time a sound takes to start.
constexpr uint32_t kQueueBytes = 2 * kSampleRate;
constexpr uint32_t kStartBytes = kQueueBytes / 50;  // 20 ms
// While a sound plays, how often its progress is reported.
constexpr int kReportMicroseconds = 50000;

std::string PulseText(int error) { return pa_strerror(error); }

// The sound thread: owns the connection to the server and its one playback stream, on PulseAudio's
// asynchronous interface and a main loop of its own, so that no call here waits for the server.
// It takes the sound last handed over and tells the playback rules what the server does with it.
class SoundThread {
 public:
  explicit SoundThread(std::shared_ptr<PulseSoundOutput::Shared> shared)
      : shared_(std::move(shared)), rules_(shared_->handOver) {}

  void Run() {
    loop_ = pa_mainloop_new();
    // Woken through a pipe of its own, which stays readable until the loop has read it.
    pa_mainloop_api* api = pa_mainloop_get_api(loop_);
    pa_io_event* wake = shared_->wake[0] < 0
                            ? nullptr
                            : api->io_new(
                                  api, shared_->wake[0], PA_IO_EVENT_INPUT,
                                  [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*) {
                                    char bytes[64];
                                    while (read(fd, bytes, sizeof bytes) > 0) {
                                    }
                                  },
                                  nullptr);
    for (;;) {
      bool connect = false;
      {
        std::lock_guard guard(shared_->lock);
        if (shared_->quit) break;
        connect = shared_->connect;
        shared_->connect = false;
      }
      const std::optional<PlaybackHandOver::Request> request = shared_->handOver.Take();
      DropBroken();
      if (request) Begin(request->image);
      if (connect && context_ == nullptr) StartContext();
      rules_.Tick(Clock::now());
      // Without its pipe, the thread looks for new requests as often as it reports.
      int timeout = !rules_.Active() && wake != nullptr ? -1 : kReportMicroseconds;
      if (const auto heardAt = rules_.HeardAt()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*heardAt - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<int64_t>(left, 0, kReportMicroseconds));
      }
      if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
        break;
      }
    }
    // Whatever still plays stops with the connection.
    CloseStream();
    CloseContext();
    DropBroken();
    if (wake != nullptr) api->io_free(wake);
    {
      std::lock_guard guard(shared_->lock);
      shared_->ended = true;
      shared_->changed.notify_all();
    }
    pa_mainloop_free(loop_);
  }

 private:
  // A new sound (or, with null, a stop). What still plays is dropped and this takes its place.
  void Begin(const ImageBytes& image) {
    CancelDrain();
    written_ = 0;
    started_ = false;
    if (rules_.Begin(image, Clock::now()) && StreamReady()) {
      pa_operation_unref(pa_stream_flush(stream_, nullptr, nullptr));
    }
    if (!rules_.Active()) return;
    if (context_ == nullptr && !StartContext()) return;
    if (stream_ == nullptr && ContextReady()) OpenStream();
    Feed();
  }

  // Makes a new connection; with no server to be had, the sound is not played.
  bool StartContext() {
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Pelqor");
    if (context_ == nullptr) return NoServer("no sound server client");
    pa_context_set_state_callback(context_, &SoundThread::ContextChanged, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      const int error = pa_context_errno(context_);
      CloseContext();
      return NoServer(PulseText(error));
    }
    return true;
  }

  static void ContextChanged(pa_context* context, void* self) {
    auto& thread = *static_cast<SoundThread*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        thread.shared_->handOver.SetAvailable(true);
        // The stream is made at once, before any sound asks for it: the first sound then finds
        // it as every later one does, and starts as fast.
        if (thread.stream_ == nullptr) thread.OpenStream();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        thread.ConnectionLost(PulseText(pa_context_errno(context)));
        break;
      default:
        break;
    }
  }

  void OpenStream() {
    pa_sample_spec format{};  // the images' own: 16-bit little-endian mono at 44.1 kHz
    format.format = PA_SAMPLE_S16LE;
    format.rate = kSampleRate;
    format.channels = 1;
    stream_ = pa_stream_new(context_, "sound", &format, nullptr);
    if (stream_ == nullptr) return ConnectionLost(PulseText(pa_context_errno(context_)));
    pa_stream_set_state_callback(stream_, &SoundThread::StreamChanged, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, size_t, void* self) { static_cast<SoundThread*>(self)->Feed(); }, this);
    pa_stream_set_latency_update_callback(
        stream_, [](pa_stream*, void* self) { static_cast<SoundThread*>(self)->rules_.Moved(Clock::now()); }, this);
    pa_stream_set_started_callback(
        stream_, [](pa_stream*, void* self) { static_cast<SoundThread*>(self)->started_ = true; }, this);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<SoundThread*>(self)->Underflow(); }, this);
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = kQueueBytes;
    attributes.prebuf = kStartBytes;  // start with the first piece
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
      ConnectionLost(PulseText(pa_context_errno(context_)));
    }
  }

  static void StreamChanged(pa_stream* stream, void* self) {
    auto& thread = *static_cast<SoundThread*>(self);
    switch (pa_stream_get_state(stream)) {
      case PA_STREAM_READY:
        thread.Feed();
        break;
      case PA_STREAM_FAILED:
      case PA_STREAM_TERMINATED:
        thread.ConnectionLost(PulseText(pa_context_errno(pa_stream_get_context(stream))));
        break;
      default:
        break;
    }
  }

  // The server found the stream empty. Before this sound started (the old one flushed) that is
  // nothing, and once the whole sound has been written it is its end; in between, this thread let
  // the server's queue run dry and the listener hears a gap.
  void Underflow() {
    if (!started_ || !rules_.Writing()) return;
    started_ = false;
    std::lock_guard guard(shared_->lock);
    shared_->underruns.push_back(static_cast<double>(written_) / (2.0 * kSampleRate));
  }

  // Hands the server as much of the sound as it asks for; once all of it is there, asks to be
  // told when it has played out.
  void Feed() {
    if (!rules_.Writing() || !StreamReady()) return;
    size_t room = pa_stream_writable_size(stream_);
    if (room == static_cast<size_t>(-1)) return ConnectionLost(PulseText(pa_context_errno(context_)));
    for (std::span<const uint8_t> pending = rules_.Pending(); room > 0 && !pending.empty();
         pending = rules_.Pending()) {
      const size_t piece = std::min(room, pending.size());
      if (pa_stream_write(stream_, pending.data(), piece, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        return ConnectionLost(PulseText(pa_context_errno(context_)));
      }
      rules_.Wrote(piece, Clock::now());
      written_ += piece;
      room -= piece;
    }
    if (!rules_.StartDrain()) return;
    // The server answers once the stream's queue has gone to the device, and also starts a
    // sound shorter than the first piece.
    drain_ = pa_stream_drain(stream_, &SoundThread::Drained, this);
    if (drain_ == nullptr) ConnectionLost(PulseText(pa_context_errno(context_)));
  }

  static void Drained(pa_stream* stream, int success, void* self) {
    auto& thread = *static_cast<SoundThread*>(self);
    if (thread.drain_ != nullptr) pa_operation_unref(thread.drain_);
    thread.drain_ = nullptr;
    if (!thread.rules_.Draining()) return;
    if (!success) return thread.ConnectionLost(PulseText(pa_context_errno(pa_stream_get_context(stream))));
    // What the device still holds is heard after its latency.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative) latency = 0;
    thread.rules_.Drained(std::chrono::microseconds(latency), Clock::now());
  }

  // The connection or the stream failed: the sound (if any) ends, and the next one connects anew.
  void ConnectionLost(const std::string& reason) {
    broken_ = true;
    if (!ContextReady()) shared_->handOver.SetAvailable(false);
    CancelDrain();
    rules_.Lost(reason, Clock::now());
  }

  bool NoServer(const std::string& reason) {
    shared_->handOver.SetAvailable(false);
    rules_.NoOutput(reason, Clock::now());
    return false;
  }

  // Connections that failed are let go of outside their own callbacks.
  void DropBroken() {
    if (!broken_) return;
    broken_ = false;
    if (stream_ != nullptr) {
      const pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED || !ContextReady()) CloseStream();
    }
    if (context_ != nullptr) {
      const pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) CloseContext();
    }
  }

  void CloseStream() {
    CancelDrain();
    if (stream_ == nullptr) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  void CloseContext() {
    CloseStream();
    if (context_ == nullptr) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }

  void CancelDrain() {
    if (drain_ == nullptr) return;
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
  }

  bool ContextReady() const { return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY; }
  bool StreamReady() const { return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY; }

  std::shared_ptr<PulseSoundOutput::Shared> shared_;
  PlaybackRules rules_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_operation* drain_ = nullptr;
  bool broken_ = false;
  size_t written_ = 0;    // bytes of the sound that plays now handed to the server
  bool started_ = false;  // the server plays that sound (since its start or its last gap)
};
}  // namespace

PulseSoundOutput::Shared::Shared() {
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) < 0) wake[0] = wake[1] = -1;
}

PulseSoundOutput::Shared::~Shared() {
  if (wake[0] >= 0) close(wake[0]);
  if (wake[1] >= 0) close(wake[1]);
}

PulseSoundOutput::PulseSoundOutput() : shared_(std::make_shared<Shared>()) {
  // A stop signal is for the thread that may be renaming files (core/stop_signals.h), not this one.
  thread_ = ThreadWithoutStopSignals([shared = shared_] { SoundThread(shared).Run(); });
}

PulseSoundOutput::~PulseSoundOutput() {
  if (!Shutdown() && thread_.joinable()) thread_.detach();
}

// Wakes the sound thread; called with the lock held.
void PulseSoundOutput::Wake() {
  shared_->changed.notify_all();
  const char byte = 0;
  (void)!write(shared_->wake[1], &byte, 1);  // a full pipe wakes the thread as well
}

void PulseSoundOutput::Connect() {
  std::lock_guard guard(shared_->lock);
  shared_->connect = true;
  Wake();
}

void PulseSoundOutput::Play(ImageBytes image, ImageTag tag) {
  if (shutDown_ || image == nullptr) return;
  shared_->handOver.Hand(std::move(image), tag);
  std::lock_guard guard(shared_->lock);
  Wake();
}

std::vector<double> PulseSoundOutput::Underruns() const {
  std::lock_guard guard(shared_->lock);
  return shared_->underruns;
}

PulseSoundOutput::Progress PulseSoundOutput::Status() const { return shared_->handOver.Status(); }

bool PulseSoundOutput::Playing() const { return shared_->handOver.Playing(); }

PulseSoundOutput::Progress PulseSoundOutput::Wait(std::chrono::milliseconds stall,
                                                  const std::function<void()>& meanwhile) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    if (auto outcome = shared_->handOver.Outcome(start, stall, std::chrono::milliseconds(5))) return *outcome;
    if (meanwhile) meanwhile();
  }
}

bool PulseSoundOutput::SoundAvailable() const { return shared_->handOver.Available(); }

SoundPlaying PulseSoundOutput::PlayingSound() const { return shared_->handOver.Current(); }

int64_t PulseSoundOutput::ElapsedMicroseconds() const { return shared_->handOver.ElapsedMicroseconds(); }

void PulseSoundOutput::Stop() {
  if (shutDown_) return;
  shared_->handOver.Hand(nullptr, ImageTag::Other);  // the thread stops the sound when it gets to it
  std::lock_guard guard(shared_->lock);
  Wake();
}

bool PulseSoundOutput::Shutdown(std::chrono::milliseconds patience) {
  std::unique_lock guard(shared_->lock);
  if (!shutDown_) {
    shutDown_ = true;
    shared_->quit = true;
    Wake();
  }
  if (!shared_->changed.wait_for(guard, patience, [&] { return shared_->ended; })) return false;
  guard.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

std::unique_ptr<DeviceSoundOutput> SystemSoundOutput() { return std::make_unique<PulseSoundOutput>(); }

}  // namespace pelqor::sound
