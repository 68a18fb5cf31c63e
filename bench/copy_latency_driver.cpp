// Starts the main window as pelqor does, opens its copy test and enters a copy a few times,
// printing when each Enter was pressed (system clock, seconds) and where the next trial's first
// sound lies in its image, for bench/copy_latency.sh to set against what reached the sink. Each
// copy is entered once the trial has been heard and a moment has passed, as a person would.
#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "sound/pulse_output.h"
#include "ui/copy_window.h"
#include "ui/event_rules.h"
#include "ui/main_window.h"

namespace {
double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Seconds from the start of the image's data to its first sample that is not silence.
double FirstSound(const std::vector<uint8_t>& image) {
  for (size_t i = 44; i + 1 < image.size(); i += 2)
    if (image[i] != 0 || image[i + 1] != 0) return static_cast<double>(i - 44) / 2 / pelqor::kSampleRate;
  return 0;
}
}  // namespace

// Usage: copy_latency_driver ENTERS FOLDER [SEED]
int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const int enters = argc > 1 ? std::atoi(argv[1]) : 4;
  const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("/tmp/pelqor-copy-latency");
  const QString seed = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("7");
  pelqor::sound::PulseSoundOutput sound;
  {
    pelqor::ui::TForm1 form(sound, &sound);
    form.show();
    QTimer::singleShot(0, &form, [&sound] { sound.Connect(); });
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    // A set-up the copy test can move (some noise); B listens through the CW filter, 250 Hz wide,
    // whose trials cost the most to render.
    form.ui.Noise1->setValue(20);
    form.engine().SetReceiver(1, pelqor::ReceiverChoice{.cwFilter = true, .widthHz = 250});
    auto* command = form.findChild<QAction*>(QStringLiteral("CopyTestCommand"));
    if (!command) return 1;
    command->trigger();
    auto* window = dynamic_cast<pelqor::ui::CopyWindow*>(
        form.findChild<QWidget*>(QStringLiteral("CopyTestWindow"), Qt::FindDirectChildrenOnly));
    if (!window) return 1;
    window->ui.trials->setValue(enters);  // one more trial than Enters: the test never ends here
    window->ui.seed->setText(seed);
    window->ui.folder->setText(folder);
    QTest::qWait(300);
    window->ui.start->click();
    if (!window->Waiting()) {
      std::fprintf(stderr, "no trial: %s\n", window->LastAnnouncement().toUtf8().constData());
      return 1;
    }
    for (int i = 0; i < enters; ++i) {
      sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
      while (sound.Playing()) QTest::qWait(10);
      QTest::qWait(700);  // the copy typed; silence, so that the next onset stands out
      QTest::keyClicks(window->ui.copy, QStringLiteral("PARIS"));
      const double pressed = Now();
      QTest::keyClick(window->ui.copy, Qt::Key_Return);
      if (!window->Waiting()) return 1;
      std::printf("press %.6f %.6f\n", pressed, FirstSound(window->Waiting()->image.wav));
      std::fflush(stdout);
      std::fprintf(stderr, "trial %d rendered ahead: %s\n", window->Waiting()->number,
                   window->Waiting()->renderedAhead ? "yes" : "no");
    }
    sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
    while (sound.Playing()) QTest::qWait(10);
  }
  return sound.Shutdown() ? 0 : 1;
}
