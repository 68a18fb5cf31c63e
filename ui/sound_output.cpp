#include "ui/sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>

namespace pelqor::ui {

namespace {
constexpr qsizetype kHeaderBytes = 2 * kFirstDataWord;  // 44
// One second of sound between the program and the server: the sink is fed from the GUI
// thread's event loop, and with a shorter buffer a busy machine starves the stream (measured:
// 120 ms ran dry under two parallel builds). The sound starts as soon as the buffer is full,
// which is at once, since the whole image is in memory.
constexpr qsizetype kBufferBytes = 2 * kSampleRate;

// Lets the event loop run for a while, for the sound server's replies.
void RunEvents(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

QAudioFormat ImageFormat() {
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}
}  // namespace

QtSoundOutput::QtSoundOutput() = default;

QtSoundOutput::~QtSoundOutput() { Shutdown(); }

void QtSoundOutput::PlayImage(const SoundBuffer& image) {
  if (sink_) {
    sink_->stop();  // the sound still playing stops; this one takes its place
    sink_.reset();
  }
  source_.close();
  if (unavailable_) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    unavailable_ = true;  // no sound server: the program goes on silently
    return;
  }
  const std::span<const uint8_t> bytes = DeclaredImage(image);
  const auto size = static_cast<qsizetype>(bytes.size());
  if (size <= kHeaderBytes) return;
  data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()) + kHeaderBytes, size - kHeaderBytes);
  source_.setBuffer(&data_);
  source_.open(QIODevice::ReadOnly);
  // A fresh sink for every sound: a sink restarted after a stop comes back with a smaller
  // buffer each time, until the stream runs dry between writes.
  sink_ = std::make_unique<QAudioSink>(device, ImageFormat());
  sink_->setBufferSize(kBufferBytes);
  sink_->start(&source_);
  image_ = &image;
  // An open error leaves the sink stopped; nothing is reported, as playback failures never are.
}

bool QtSoundOutput::Playing() const { return sink_ && sink_->state() == QAudio::ActiveState; }

bool QtSoundOutput::SoundAvailable() const { return !unavailable_ && !QMediaDevices::defaultAudioOutput().isNull(); }

const SoundBuffer* QtSoundOutput::PlayingImage() const { return Playing() ? image_ : nullptr; }

int64_t QtSoundOutput::ElapsedMicroseconds() const { return sink_ ? sink_->processedUSecs() : 0; }

void QtSoundOutput::Stop() {
  if (sink_) sink_->stop();
  image_ = nullptr;
}

void QtSoundOutput::WaitUntilHeard() {
  if (!sink_) return;
  while (sink_->state() == QAudio::ActiveState) RunEvents(10);
  if (sink_->state() != QAudio::IdleState) return;
  // Idle means the sink has handed over its last bytes, not that they were heard: what is
  // still buffered on the way to the device takes up to one buffer's time more.
  const int bufferedMs = static_cast<int>(sink_->bufferSize() * 1000LL / (2LL * kSampleRate));
  RunEvents(bufferedMs + 100);
}

void QtSoundOutput::Shutdown() {
  if (!sink_) return;
  sink_->stop();
  source_.close();
  RunEvents(100);
  sink_.reset();
  RunEvents(20);
}

}  // namespace pelqor::ui
