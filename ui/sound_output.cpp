#include "ui/sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <optional>

namespace pelqor::ui {

namespace {
using Clock = std::chrono::steady_clock;
using State = QtSoundOutput::State;

constexpr qsizetype kHeaderBytes = 2 * kFirstDataWord;  // 44
// One second of sound between the program and the server: with a shorter buffer a busy machine
// starves the stream (measured: 120 ms ran dry under two parallel builds). The sound starts as
// soon as the buffer is full, which is at once, since the whole image is in memory.
constexpr qsizetype kBufferBytes = 2 * kSampleRate;
constexpr int kPollMs = 10;

QAudioFormat ImageFormat() {
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

QString ErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::OpenError:
      return QStringLiteral("the sound output could not be opened");
    case QAudio::IOError:
      return QStringLiteral("the sound output failed");
    case QAudio::UnderrunError:
      return QStringLiteral("the sound output ran dry");
    case QAudio::FatalError:
      return QStringLiteral("the sound server went away");
    case QAudio::NoError:
      break;
  }
  return QStringLiteral("the sound output stopped");
}
}  // namespace

// Lives in the sound thread: every call into Qt Multimedia, and so every wait for the sound
// server, happens here. Qt's connection to the server belongs to the thread that made it first,
// and is made again by that thread's event loop after the server went away.
class SoundThread : public QObject {
 public:
  explicit SoundThread(std::shared_ptr<QtSoundOutput::Shared> shared) : shared_(std::move(shared)) {
    poll_.setInterval(kPollMs);
    QObject::connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
  }

  void Connect() { (void)QMediaDevices::defaultAudioOutput(); }

  // Plays the image last handed over (earlier ones that waited meanwhile are dropped).
  void Serve() {
    const SoundBuffer* image;
    uint64_t number;
    {
      std::lock_guard guard(shared_->lock);
      shared_->wakeQueued = false;
      image = shared_->request;
      number = shared_->requested;
    }
    Stop();  // the sound still playing stops; this one takes its place
    const std::span<const uint8_t> bytes = DeclaredImage(*image);
    const auto size = static_cast<qsizetype>(bytes.size());
    total_ = size > kHeaderBytes ? static_cast<double>(size - kHeaderBytes) / (2.0 * kSampleRate) : 0.0;
    serving_ = number;
    idleSince_.reset();
    Publish(State::Waiting, 0, {});
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return Publish(State::NoOutput, 0, {});  // no sound server: silence
    if (size <= kHeaderBytes) return Publish(State::Heard, 0, {});
    data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()) + kHeaderBytes, size - kHeaderBytes);
    source_.setBuffer(&data_);
    source_.open(QIODevice::ReadOnly);
    // A fresh sink for every sound: a sink restarted after a stop comes back with a smaller
    // buffer each time, until the stream runs dry between writes.
    sink_ = std::make_unique<QAudioSink>(device, ImageFormat());
    sink_->setBufferSize(kBufferBytes);
    sink_->start(&source_);
    Poll();
    poll_.start();
  }

  void Stop() {
    poll_.stop();
    if (sink_) {
      sink_->stop();
      sink_.reset();
    }
    source_.close();
  }

  // Stops any sound and gives the server's client a moment to finish its work; quitting right
  // after a stop otherwise sometimes aborts inside the client library.
  void Finish() {
    const bool had = sink_ != nullptr;
    Stop();
    if (had) {
      QEventLoop loop;
      QTimer::singleShot(100, &loop, &QEventLoop::quit);
      loop.exec();
    }
  }

 private:
  void Poll() {
    if (!sink_) return poll_.stop();
    const double handed = static_cast<double>(sink_->processedUSecs()) / 1e6;
    const double buffered = static_cast<double>(sink_->bufferSize()) / (2.0 * kSampleRate);
    const QAudio::State state = sink_->state();
    if (state == QAudio::StoppedState) {
      poll_.stop();
      // Refused before any data: as good as no output at all.
      if (handed == 0) return Publish(State::NoOutput, 0, ErrorText(sink_->error()));
      return Publish(State::Failed, std::max(0.0, handed - buffered), ErrorText(sink_->error()));
    }
    if (state == QAudio::IdleState) {
      // Idle: the sink has handed over its last bytes; they are heard up to one buffer later.
      if (!idleSince_) idleSince_ = Clock::now();
      const double since = std::chrono::duration<double>(Clock::now() - *idleSince_).count();
      if (since * 1000 < buffered * 1000 + 100)
        return Publish(State::Playing, std::min(total_, handed - buffered + since), {});
      poll_.stop();
      return Publish(State::Heard, total_, {});
    }
    idleSince_.reset();
    Publish(State::Playing, std::max(0.0, handed - buffered), {}, handed != lastHanded_);
    lastHanded_ = handed;
  }

  // `moved`: the server took data since the last report (a wait for a stalled server counts from
  // the last time it did).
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
  std::unique_ptr<QAudioSink> sink_;
  QBuffer source_;
  QByteArray data_;  // refers to the image's memory, no copy
  QTimer poll_;
  uint64_t serving_ = 0;
  double total_ = 0;
  double lastHanded_ = -1;
  std::optional<Clock::time_point> idleSince_;
};

QtSoundOutput::QtSoundOutput() : shared_(std::make_shared<Shared>()) {
  thread_ = new QThread;
  thread_->setObjectName(QStringLiteral("sound output"));
  worker_ = new SoundThread(shared_);
  worker_->moveToThread(thread_);
  thread_->start();
}

QtSoundOutput::~QtSoundOutput() {
  if (!Shutdown()) {
    // The thread waits on a server that does not answer: leave it to the end of the process.
    thread_ = nullptr;
    worker_ = nullptr;
  }
}

void QtSoundOutput::Connect() {
  if (shutDown_) return;
  SoundThread* worker = worker_;
  QMetaObject::invokeMethod(
      worker, [worker] { worker->Connect(); }, Qt::QueuedConnection);
}

void QtSoundOutput::PlayImage(const SoundBuffer& image) {
  if (shutDown_) return;
  std::lock_guard guard(shared_->lock);
  shared_->request = &image;
  ++shared_->requested;
  if (shared_->wakeQueued) return;  // the thread takes the latest image when it gets to it
  shared_->wakeQueued = true;
  SoundThread* worker = worker_;
  QMetaObject::invokeMethod(
      worker, [worker] { worker->Serve(); }, Qt::QueuedConnection);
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

bool QtSoundOutput::Shutdown(std::chrono::milliseconds patience) {
  if (shutDown_) return thread_ == nullptr || thread_->isFinished();
  shutDown_ = true;
  SoundThread* worker = worker_;
  QThread* thread = thread_;
  QMetaObject::invokeMethod(
      worker,
      [worker, thread] {
        worker->Finish();
        delete worker;
        thread->quit();
      },
      Qt::QueuedConnection);
  if (!thread_->wait(QDeadlineTimer(patience.count()))) return false;
  delete thread_;
  thread_ = nullptr;
  worker_ = nullptr;
  return true;
}

}  // namespace pelqor::ui
