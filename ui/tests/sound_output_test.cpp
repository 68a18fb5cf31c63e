// The sound output without a sound server: the program goes on, silently.
#include <QtTest>

#include "sound/pulse_output.h"
#include "synth/engine.h"

using namespace pelqor;
using pelqor::sound::PulseSoundOutput;

class SoundOutputTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutAServerNothingPlaysAndNothingWaits() {
    QVERIFY(qEnvironmentVariable("PULSE_SERVER").startsWith("unix:/nonexistent"));
    auto image = std::make_unique<SoundBuffer>();
    WriteHeader(*image);
    PulseSoundOutput sound;
    QVERIFY(!sound.Playing());
    for (int i = 0; i < 3; ++i) {
      // Handed over at once; the sound thread finds no server and says so.
      sound.PlayImage(*image);
      QCOMPARE(sound.WaitUntilHeard().state, PulseSoundOutput::State::NoOutput);
      QVERIFY(!sound.Playing());
      QVERIFY(!sound.SoundAvailable());
      QVERIFY(sound.PlayingSound().image == nullptr);
      QCOMPARE(sound.ElapsedMicroseconds(), 0);
    }
    sound.Stop();
    QCOMPARE(sound.WaitUntilHeard().state, PulseSoundOutput::State::Nothing);
    QVERIFY(sound.Shutdown());
    sound.PlayImage(*image);  // ignored after a shutdown, without waiting for anything
    QVERIFY(!sound.Playing());
  }
};

QTEST_MAIN(SoundOutputTest)
#include "sound_output_test.moc"
