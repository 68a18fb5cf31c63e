// Starts the window as pelqor does (the sound server connected once the window is up) and presses
// RUN a few times, printing when each press began (system clock, seconds) and where the image's
// first sound lies in it, for bench/sound_latency.sh to set against what reached the sink.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "sound/pulse_output.h"
#include "ui/event_rules.h"
#include "ui/main_window.h"

namespace {
double Now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

// Seconds from the start of the image's data to its first sample that is not silence.
double FirstSound(const pelqor::SoundBuffer& image) {
  const auto bytes = pelqor::DeclaredImage(image);
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    if (bytes[i] != 0 || bytes[i + 1] != 0) return static_cast<double>(i - 44) / 2 / pelqor::kSampleRate;
  return 0;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const int presses = argc > 1 ? std::atoi(argv[1]) : 4;
  const int firstAfterMs = argc > 2 ? std::atoi(argv[2]) : 500;
  pelqor::sound::PulseSoundOutput sound;
  {
    pelqor::ui::TForm1 form(sound);
    form.show();
    QTimer::singleShot(0, &form, [&sound] { sound.Connect(); });
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.ui.Edit3->clear();
    QTest::keyClicks(form.ui.Edit3, "E");
    QTest::qWait(firstAfterMs);
    for (int i = 0; i < presses; ++i) {
      const double pressed = Now();
      QTest::mouseClick(form.ui.RunButton1, Qt::LeftButton);
      std::printf("press %.6f %.6f\n", pressed, FirstSound(form.engine().SoundA));
      std::fflush(stdout);
      sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
      QTest::qWait(700);  // silence between the sounds, so that each onset stands out
    }
  }
  return sound.Shutdown() ? 0 : 1;
}
