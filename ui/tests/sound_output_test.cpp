// The sound output without a sound server: the program goes on, silently.
#include "ui/sound_output.h"

#include <QtTest>

#include "synth/engine.h"

using namespace pelqor;
using namespace pelqor::ui;

class SoundOutputTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutAServerNothingPlaysAndNothingWaits() {
    QVERIFY(qEnvironmentVariable("PULSE_SERVER").startsWith("unix:/nonexistent"));
    auto image = std::make_unique<SoundBuffer>();
    WriteHeader(*image);
    QtSoundOutput sound;
    for (int i = 0; i < 3; ++i) {
      sound.PlayImage(*image);
      QVERIFY(!sound.Playing());
    }
    sound.WaitUntilHeard();
    sound.Shutdown();
    sound.PlayImage(*image);  // still usable after a shutdown
    QVERIFY(!sound.Playing());
  }
};

QTEST_MAIN(SoundOutputTest)
#include "sound_output_test.moc"
