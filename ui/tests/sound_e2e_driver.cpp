// The window through a real sound server: presses RUN for test A, then for test B, then
// Play A and Play B, each time waiting until the sound has been heard; then Play A and, while
// it plays, Play B. Writes each image that went to the sound output, as playback reads it
// (header and declared data), to <directory>/1.wav .. 6.wav for the comparison with what the
// server played.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <cstdio>
#include <vector>

#include "sound/pulse_output.h"
#include "ui/event_rules.h"
#include "ui/main_window.h"

using namespace pelqor;
using namespace pelqor::ui;
using pelqor::sound::PulseSoundOutput;

namespace {
bool Save(const SoundBuffer& image, const QString& path) {
  const auto bytes = DeclaredImage(image);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
             static_cast<qint64>(bytes.size());
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_e2e_driver <directory for the played images>\n");
    return 2;
  }
  const QString directory = QString::fromLocal8Bit(argv[1]);
  int status = 0;
  {
    PulseSoundOutput sound;
    TForm1 form(sound);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;
    form.ui.Edit3->clear();
    QTest::keyClicks(form.ui.Edit3, "PARIS TEST");

    struct Step {
      QAbstractButton* button;
      const SoundBuffer& image;
    };
    const Step steps[] = {{form.ui.RunButton1, form.engine().SoundA},
                          {nullptr, form.engine().SoundB},  // selects test B, then RUN
                          {form.ui.PlayButton1, form.engine().SoundA},
                          {form.ui.PlayButton2, form.engine().SoundB}};
    int number = 0;
    for (const Step& step : steps) {
      if (step.button) {
        QTest::mouseClick(step.button, Qt::LeftButton);
      } else {
        QTest::mouseClick(form.ui.TestButton2, Qt::LeftButton);
        form.ui.PWREdit1->clear();
        QTest::keyClicks(form.ui.PWREdit1, "30");  // a quieter test B, so that the two differ
        QTest::mouseClick(form.ui.RunButton1, Qt::LeftButton);
      }
      if (!Save(step.image, QStringLiteral("%1/%2.wav").arg(directory).arg(++number))) status = 1;
      if (!sound.Playing()) {
        std::fprintf(stderr, "step %d: nothing is playing\n", number);
        status = 1;
      }
      sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
    }
    // A new sound replaces one still playing: Play A, and Play B half a second later.
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form.ui.PlayButton1, Qt::LeftButton);
    std::printf("Play A returned after %.1f ms\n", clock.nsecsElapsed() / 1e6);
    if (!Save(form.engine().SoundA, QStringLiteral("%1/5.wav").arg(directory))) status = 1;
    QTest::qWait(500);
    QTest::mouseClick(form.ui.PlayButton2, Qt::LeftButton);
    if (!Save(form.engine().SoundB, QStringLiteral("%1/6.wav").arg(directory))) status = 1;
    sound.WaitUntilHeard(sound.kStall, pelqor::ui::HandleEvents);
    // A gap the comparison finds is the sound thread's own when it let the server's queue run dry.
    const std::vector<double> underruns = sound.Underruns();
    std::printf("sound thread underruns: %zu\n", underruns.size());
    for (const double at : underruns) std::printf("  underrun about %.2f s into its sound\n", at);
    if (!underruns.empty()) status = 1;
    sound.Shutdown();
  }
  return status;
}
