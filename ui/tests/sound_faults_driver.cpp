// The window while its sound server misbehaves. Started with no server; then the server comes,
// is stopped (SIGSTOP) while a sound plays, is killed, and comes back at the same socket. All the
// while the window's thread must never be held up for more than 250 ms (a timer on it ticks every
// 10 ms and repaints the filter view), and each press of RUN or Play must return at once. A window
// that waited on the server would stall for seconds (a stopped server is given up after 3 s); on a
// two-core machine the scheduler and the control script's process starts alone hold the thread up
// by about 110 ms now and then, with this sound output and the one before it alike. After
// the server came (and came back) the next RUN must be heard: its image is written to
// <directory>/heard1.wav and heard2.wav for the comparison with what the server played.
// The server is worked by `bash <control> control start|stop|kill|record|end-record`, run without waiting.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

#include "sound/pulse_output.h"
#include "ui/event_rules.h"
#include "ui/main_window.h"

using namespace pelqor;
using namespace pelqor::ui;
using pelqor::sound::PulseSoundOutput;

namespace {
constexpr qint64 kLimitMs = 250;
int g_failures = 0;

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "FAILED: %s\n", what);
  ++g_failures;
}

bool Save(const SoundBuffer& image, const QString& path) {
  const auto bytes = DeclaredImage(image);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}

// The longest time the window's thread went without handling its timer, and how often the
// filter view was painted.
class Watch : public QObject {
 public:
  explicit Watch(QWidget* view) : view_(view) {
    view->installEventFilter(this);
    clock_.start();
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.elapsed();
      worst_ = std::max(worst_, now - last_);
      last_ = now;
      view_->update();
    });
    timer_.start();
  }
  // The worst gap since the last call.
  qint64 TakeWorst() {
    const qint64 worst = std::max(worst_, clock_.elapsed() - last_);
    worst_ = 0;
    return worst;
  }
  int paints = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == view_ && event->type() == QEvent::Paint) ++paints;
    return false;
  }

 private:
  QWidget* view_;
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sound_faults_driver <control> <directory>\n");
    return 2;
  }
  const QString control = QString::fromLocal8Bit(argv[1]);
  const QString directory = QString::fromLocal8Bit(argv[2]);
  PulseSoundOutput sound;
  TForm1 form(sound);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;
  sound.Connect();
  Watch watch(form.ui.Image1);
  form.ui.Edit3->clear();
  QTest::keyClicks(form.ui.Edit3, "PARIS");

  // Runs a control command while the window goes on.
  auto server = [&](const char* command) {
    QProcess process;
    process.start(QStringLiteral("bash"), {control, QStringLiteral("control"), QString::fromLatin1(command)});
    if (!process.waitForStarted()) return Check(false, command);
    while (process.state() != QProcess::NotRunning) QTest::qWait(10);
    Check(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, command);
  };
  auto press = [&](QAbstractButton* button, const char* what) {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    const qint64 ms = clock.elapsed();
    std::printf("%s returned after %lld ms\n", what, static_cast<long long>(ms));
    Check(ms <= kLimitMs, what);
  };
  // Presses RUN and the Play buttons for a while, checking that the window answers throughout.
  auto hammer = [&](const char* phase, int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    const int paintsBefore = watch.paints;
    while (clock.elapsed() < milliseconds) {
      press(form.ui.RunButton1, "RUN");
      QTest::qWait(150);
      press(form.ui.PlayButton1, "Play A");
      QTest::qWait(150);
      press(form.ui.PlayButton2, "Play B");
      QTest::qWait(150);
    }
    const qint64 worst = watch.TakeWorst();
    std::printf("%s: the window's thread was held up for at most %lld ms, %d repaints\n", phase,
                static_cast<long long>(worst), watch.paints - paintsBefore);
    Check(worst <= kLimitMs, phase);
    Check(watch.paints - paintsBefore >= milliseconds / 100, "repaints");
  };
  // RUN once the server is there: it must be heard in full.
  auto heard = [&](const char* name) {
    // Qt's connection to a server that went away is made again within a few seconds.
    QTest::qWait(4000);
    server("record");
    press(form.ui.RunButton1, "RUN");
    Check(Save(form.engine().SoundA, QStringLiteral("%1/%2.wav").arg(directory, QLatin1String(name))), "save");
    const PulseSoundOutput::Progress progress = sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
    std::printf("%s: %s\n", name, progress.state == PulseSoundOutput::State::Heard ? "heard" : progress.reason.c_str());
    Check(progress.state == PulseSoundOutput::State::Heard, name);
    server("end-record");
    Check(watch.TakeWorst() <= kLimitMs, name);
  };

  hammer("no server", 1000);
  Check(sound.Status().state == PulseSoundOutput::State::NoOutput, "no server: no output");
  server("start");
  heard("heard1");

  // A long sound, and the server stops while it plays.
  form.ui.Edit3->clear();
  QTest::keyClicks(form.ui.Edit3, "PARIS PARIS PARIS PARIS");
  press(form.ui.RunButton1, "RUN");
  QTest::qWait(500);
  server("stop");
  hammer("server stopped", 2500);
  server("kill");
  hammer("server killed", 1500);
  server("start");
  form.ui.Edit3->clear();
  QTest::keyClicks(form.ui.Edit3, "TEST");
  heard("heard2");

  // Ending while the server hangs: the sound thread is left behind, the window closes at once.
  press(form.ui.PlayButton1, "Play A");
  QTest::qWait(300);
  server("stop");
  press(form.ui.PlayButton2, "Play B");
  QTest::qWait(200);
  QElapsedTimer clock;
  clock.start();
  form.close();
  const bool ended = sound.Shutdown();
  std::printf("shutdown with the server stopped: %s after %lld ms\n", ended ? "ended" : "left behind",
              static_cast<long long>(clock.elapsed()));
  std::printf("%d failures\n", g_failures);
  std::fflush(nullptr);
  server("kill");
  std::quick_exit(g_failures == 0 ? 0 : 1);
}
