#include "ui/sound_output.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <optional>

namespace pelqor::ui {

namespace {
using Clock = std::chrono::steady_clock;
using State = QtSoundOutput::State;

constexpr size_t kHeaderBytes = 2 * kFirstDataWord;  // 44
constexpr size_t kBytesPerSecond = 2 * kSampleRate;
// One second of sound queued at the server: with a shorter queue a busy machine starves the
// stream (measured: 120 ms ran dry under two parallel builds). The server starts playing once it
// has the first piece, so the queue adds nothing to the time a sound takes to start.
constexpr uint32_t kQueueBytes = kBytesPerSecond;
// Written a piece at a time, so that a new sound is taken up within one piece.
constexpr size_t kPieceBytes = kBytesPerSecond / 50;  // 20 ms
// Once everything is written, the rest plays out; a new sound is looked for this often meanwhile.
constexpr size_t kTailBytes = kBytesPerSecond / 10;  // 100 ms
constexpr double kTailSeconds = 0.1;
constexpr auto kPlayOutPoll = std::chrono::milliseconds(10);

QString PulseText(int error) { return QString::fromUtf8(pa_strerror(error)); }

// The connection to the server, with one playback stream in the images' format.
class Connection {
 public:
  ~Connection() { Close(); }
  bool Open(int& error) {
    Close();
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = kSampleRate;
    spec.channels = 1;
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<uint32_t>(-1);
    attributes.tlength = kQueueBytes;
    attributes.prebuf = kPieceBytes;  // start with the first piece
    attributes.minreq = static_cast<uint32_t>(-1);
    attributes.fragsize = static_cast<uint32_t>(-1);
    stream_ =
        pa_simple_new(nullptr, "Pelqor", PA_STREAM_PLAYBACK, nullptr, "sound", &spec, nullptr, &attributes, &error);
    return stream_ != nullptr;
  }
  void Close() {
    if (stream_) pa_simple_free(stream_);
    stream_ = nullptr;
  }
  bool IsOpen() const { return stream_ != nullptr; }
  pa_simple* operator->() const { return stream_; }
  pa_simple* get() const { return stream_; }

 private:
  pa_simple* stream_ = nullptr;
};

// The sound thread: takes the image last handed over, writes it to the server piece by piece and
// reports how far it got. Every call that can wait for the server is made here.
class SoundThread {
 public:
  explicit SoundThread(std::shared_ptr<QtSoundOutput::Shared> shared) : shared_(std::move(shared)) {}

  void Run() {
    for (;;) {
      const SoundBuffer* image = nullptr;
      bool request = false;
      {
        std::unique_lock guard(shared_->lock);
        shared_->changed.wait(guard, [&] { return shared_->quit || shared_->connect || Pending(); });
        if (shared_->quit) break;
        if (Pending()) {
          request = true;
          image = shared_->request;
          serving_ = shared_->requested;
        }
        shared_->connect = false;
      }
      if (!request) {
        int error = 0;
        if (!connection_.IsOpen()) Open(error);
      } else if (image == nullptr) {
        // Stop: what plays stops, and nothing takes its place.
        if (connection_.IsOpen() && pa_simple_flush(connection_.get(), nullptr) < 0) connection_.Close();
        total_ = 0;
        Publish(State::Nothing, 0, {});
      } else {
        Play(*image);
      }
    }
    // Whatever still plays stops with the connection.
    if (connection_.IsOpen()) pa_simple_flush(connection_.get(), nullptr);
    connection_.Close();
    std::lock_guard guard(shared_->lock);
    shared_->ended = true;
    shared_->changed.notify_all();
  }

 private:
  bool Open(int& error) {
    const bool opened = connection_.Open(error);
    std::lock_guard guard(shared_->lock);
    shared_->available = opened;
    return opened;
  }
  bool Pending() const { return shared_->requested != serving_; }
  bool NewRequest() {
    std::lock_guard guard(shared_->lock);
    return Pending() || shared_->quit;
  }

  void Play(const SoundBuffer& image) {
    const std::span<const uint8_t> bytes = DeclaredImage(image);
    const std::span<const uint8_t> data =
        bytes.size() > kHeaderBytes ? bytes.subspan(kHeaderBytes) : bytes.subspan(0, 0);
    total_ = static_cast<double>(data.size()) / kBytesPerSecond;
    Publish(State::Waiting, 0, {});
    int error = 0;
    // The sound still playing stops and this one takes its place. A connection the server has
    // dropped since the last sound fails here, and is made again.
    if (connection_.IsOpen() && pa_simple_flush(connection_.get(), &error) < 0) connection_.Close();
    if (!connection_.IsOpen() && !Open(error)) return Publish(State::NoOutput, 0, PulseText(error));
    size_t written = 0;
    std::optional<Clock::time_point> started;
    double heard = 0;
    while (written < data.size()) {
      if (NewRequest()) return;
      const size_t piece = std::min(kPieceBytes, data.size() - written);
      if (pa_simple_write(connection_.get(), data.data() + written, piece, &error) < 0) {
        connection_.Close();
        if (!started) return Publish(State::NoOutput, 0, PulseText(error));
        return Publish(State::Failed, heard, QStringLiteral("the sound server went away"));
      }
      written += piece;
      if (!started) started = Clock::now();
      heard = std::min(total_, std::chrono::duration<double>(Clock::now() - *started).count());
      Publish(State::Playing, heard, {});
    }
    // The server plays its queue in blocks and holds back the last part of a block: silence after
    // the sound lets the whole sound play. What remains to be heard is the delay of a sample
    // written now, less the silence.
    static constexpr uint8_t kSilence[kTailBytes] = {};
    if (pa_simple_write(connection_.get(), kSilence, sizeof kSilence, &error) < 0) {
      connection_.Close();
      return Publish(State::Failed, heard, QStringLiteral("the sound server went away"));
    }
    // Everything is at the server: it has been heard once the server's queue has played out.
    for (;;) {
      if (NewRequest()) return;
      const pa_usec_t latency = pa_simple_get_latency(connection_.get(), &error);
      if (latency == static_cast<pa_usec_t>(-1)) {
        connection_.Close();
        return Publish(State::Failed, heard, QStringLiteral("the sound server went away"));
      }
      const double queued = static_cast<double>(latency) / 1e6 - kTailSeconds;
      // The server cannot have played the sound in less than its length since the first piece.
      const double elapsed = std::chrono::duration<double>(Clock::now() - *started).count();
      if (queued <= -0.01 && elapsed >= total_) return Publish(State::Heard, total_, {});
      heard = std::max(0.0, total_ - queued);
      // A queue that does not move is a server that stopped.
      Publish(State::Playing, heard, {}, queued != lastQueued_);
      lastQueued_ = queued;
      std::this_thread::sleep_for(kPlayOutPoll);
    }
  }

  // `moved`: the server took or played data since the last report (a wait for a server that
  // stopped counts from the last time it did).
  void Publish(State state, double heard, const QString& reason, bool moved = true) {
    std::lock_guard guard(shared_->lock);
    QtSoundOutput::Progress& progress = shared_->progress;
    const bool changed = shared_->serving != serving_ || progress.state != state;
    shared_->serving = serving_;
    progress.state = state;
    progress.heardSeconds = heard;
    progress.totalSeconds = total_;
    progress.reason = reason;
    if (moved || changed) shared_->lastProgress = Clock::now();
    shared_->changed.notify_all();
  }

  std::shared_ptr<QtSoundOutput::Shared> shared_;
  Connection connection_;
  uint64_t serving_ = 0;
  double total_ = 0;
  double lastQueued_ = -1;
};
}  // namespace

QtSoundOutput::QtSoundOutput() : shared_(std::make_shared<Shared>()) {
  thread_ = std::thread([shared = shared_] { SoundThread(shared).Run(); });
}

QtSoundOutput::~QtSoundOutput() {
  // A thread still held up by the server is left to the end of the process.
  if (!Shutdown() && thread_.joinable()) thread_.detach();
}

void QtSoundOutput::Connect() {
  std::lock_guard guard(shared_->lock);
  shared_->connect = true;
  shared_->changed.notify_all();
}

void QtSoundOutput::PlayImage(const SoundBuffer& image) {
  if (shutDown_) return;
  std::lock_guard guard(shared_->lock);
  shared_->request = &image;  // the thread takes the latest image when it gets to it
  ++shared_->requested;
  shared_->changed.notify_all();
}

QtSoundOutput::Progress QtSoundOutput::Status() const {
  std::lock_guard guard(shared_->lock);
  if (shared_->requested == 0) return {};
  if (shared_->serving != shared_->requested) return {State::Waiting, 0, 0, {}};
  return shared_->progress;
}

bool QtSoundOutput::Playing() const {
  const State state = Status().state;
  return state == State::Waiting || state == State::Playing;
}

QtSoundOutput::Progress QtSoundOutput::WaitUntilHeard(std::chrono::milliseconds stall) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    Progress progress;
    Clock::time_point last;
    {
      std::unique_lock guard(shared_->lock);
      shared_->changed.wait_for(guard, std::chrono::milliseconds(5));
      if (shared_->requested == 0) return {};
      const bool current = shared_->serving == shared_->requested;
      progress = current ? shared_->progress : Progress{State::Waiting, 0, 0, {}};
      last = current ? std::max(start, shared_->lastProgress) : start;
    }
    if (progress.state != State::Waiting && progress.state != State::Playing) return progress;
    if (Clock::now() - last > stall) {
      progress.reason = progress.state == State::Playing ? QStringLiteral("the sound server stopped taking data")
                                                         : QStringLiteral("the sound server does not answer");
      progress.state = State::Failed;
      return progress;
    }
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

bool QtSoundOutput::SoundAvailable() const {
  std::lock_guard guard(shared_->lock);
  return shared_->available;
}

const SoundBuffer* QtSoundOutput::PlayingImage() const {
  std::lock_guard guard(shared_->lock);
  if (shared_->serving != shared_->requested) return shared_->request;  // handed over, about to play
  const State state = shared_->progress.state;
  return state == State::Waiting || state == State::Playing ? shared_->request : nullptr;
}

int64_t QtSoundOutput::ElapsedMicroseconds() const {
  std::lock_guard guard(shared_->lock);
  if (shared_->serving != shared_->requested) return 0;
  return static_cast<int64_t>(shared_->progress.heardSeconds * 1e6);
}

void QtSoundOutput::Stop() {
  if (shutDown_) return;
  std::lock_guard guard(shared_->lock);
  shared_->request = nullptr;  // the thread stops the sound when it gets to it
  ++shared_->requested;
  shared_->changed.notify_all();
}

bool QtSoundOutput::Shutdown(std::chrono::milliseconds patience) {
  std::unique_lock guard(shared_->lock);
  if (!shutDown_) {
    shutDown_ = true;
    shared_->quit = true;
    shared_->changed.notify_all();
  }
  if (!shared_->changed.wait_for(guard, patience, [&] { return shared_->ended; })) return false;
  guard.unlock();
  if (thread_.joinable()) thread_.join();
  return true;
}

}  // namespace pelqor::ui
