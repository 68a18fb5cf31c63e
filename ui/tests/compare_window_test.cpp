// The companion window driven as a user drives it: opened from the menu, the records and figures
// of RUN A and RUN B, playback you can see and stop, saving, same noise and the blind test.
#include "ui/compare_window.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "ui/error_box.h"
#include "ui/main_window.h"

using namespace pelqor;
using namespace pelqor::ui;

namespace {

// A sound output that remembers what it plays, in place of a device.
struct VisibleSound : SoundOutput, PlaybackControl {
  SoundPlaying playing;
  bool available = true;
  int stops = 0;
  void Play(ImageBytes image, ImageTag tag) override { playing = {std::move(image), tag}; }
  bool SoundAvailable() const override { return available; }
  SoundPlaying PlayingSound() const override { return playing; }
  int64_t ElapsedMicroseconds() const override { return 1500000; }
  void Stop() override {
    playing = {};
    ++stops;
  }
};

struct SilentSound : SoundOutput {
  void Play(ImageBytes, ImageTag) override {}
};

QByteArray Bytes(const SoundBuffer& image) {
  const auto bytes = DeclaredImage(image);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

QByteArray Bytes(const ImageBytes& image) {
  return QByteArray(reinterpret_cast<const char*>(image->data()), static_cast<qsizetype>(image->size()));
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace

class CompareWindowTest : public QObject {
  Q_OBJECT

  std::unique_ptr<VisibleSound> sound_;
  std::unique_ptr<TForm1> form_;
  QStringList questions_;
  bool answerYes_ = true;

  TForm1::Controls& main() { return form_->ui; }
  CompareWindow& compare() { return *form_->Compare(); }
  CompareWindow::Controls& ui() { return compare().ui; }
  void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

  void Open() {
    form_->CompareCommand()->trigger();
    QVERIFY(form_->Compare() != nullptr);
    compare().Confirm = [this](const QString& question) {
      questions_ << question;
      return answerYes_;
    };
  }

  // RUN for a test with the panel's power and text; the other settings as they stand.
  void RunTest(bool testA, const QString& power, const QString& text = "EE") {
    Click(testA ? main().TestButton1 : main().TestButton2);
    main().PWREdit1->setText(power);
    main().Edit3->setText(text);
    Click(main().RunButton1);
  }

  static int Row(QTableWidget* table, const QString& name) {
    for (int r = 0; r < table->rowCount(); ++r)
      if (table->verticalHeaderItem(r)->text() == name) return r;
    return -1;
  }
  int SettingRow(const QString& name) { return Row(ui().settings, name); }
  int FigureRow(const QString& name) { return Row(ui().figures, name); }

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    SetErrorBoxHandler([](const QString&, const QString& text) { QFAIL(qPrintable("error box: " + text)); });
    sound_ = std::make_unique<VisibleSound>();
    form_ = std::make_unique<TForm1>(*sound_, sound_.get());
    form_->show();
    questions_.clear();
    answerYes_ = true;
  }

  void cleanup() {
    form_.reset();
    sound_.reset();
    SetErrorBoxHandler({});
  }

  void opensBesideTheMainWindowAndClosingChangesNothing() {
    QVERIFY(form_->Compare() == nullptr);
    Open();
    QVERIFY(compare().isVisible());
    QVERIFY(!compare().isModal());
    QVERIFY(compare().geometry().left() > form_->frameGeometry().right());
    QVERIFY(ui().noSound->isHidden());
    QCOMPARE(ui().settings->item(0, 0)->text(), QString("not run yet"));
    QVERIFY(!ui().sameNoise->isChecked());
    QVERIFY(!form_->engine().SameNoise());
    const QString labels = main().Label1->text() + main().Label3->text() + main().RunButton1->text();
    compare().close();
    QCOMPARE(main().Label1->text() + main().Label3->text() + main().RunButton1->text(), labels);
    Click(main().RunButton1);  // the main window goes on; the window reopens with that run
    Open();
    QVERIFY(compare().isVisible());
    QCOMPARE(ui().settings->item(0, 0)->text(), QString("100 W"));
  }

  void figuresAfterRunAAndRunBWithTheDifferencesMarked() {
    Open();
    main().Noise1->setValue(20);
    RunTest(true, "100");
    RunTest(false, "400");
    const int power = SettingRow("Power"), text = SettingRow("Text"), noise = SettingRow("Noise");
    QCOMPARE(ui().settings->item(power, 0)->text(), QString("100 W"));
    QCOMPARE(ui().settings->item(power, 1)->text(), QString("400 W"));
    QVERIFY(compare().RowDiffers(power));
    QVERIFY(!compare().RowDiffers(text));
    QVERIFY(!compare().RowDiffers(noise));
    QVERIFY(ui().settings->item(power, 1)->font().bold());
    QVERIFY(!ui().settings->item(text, 1)->font().bold());
    QVERIFY(!ui().settings->item(ui().settings->rowCount() - 1, 0)->text().startsWith("-"));  // the time
    // The figures as the engine measured them: 4 times the power is 6 dB more.
    const RunFigures a = *form_->engine().LastRun(true)->figures;
    const RunFigures b = *form_->engine().LastRun(false)->figures;
    QCOMPARE(ui().figures->item(0, 0)->text(), QString::asprintf("%.1f dB", a.snr500Db));
    QCOMPARE(ui().figures->item(0, 1)->text(), QString::asprintf("%.1f dB", b.snr500Db));
    QVERIFY(std::abs(b.snr500Db - a.snr500Db - 6.02) < 0.3);
    QCOMPARE(ui().figures->item(FigureRow("QRM level"), 0)->text(), QString("off"));  // no interferer
    QCOMPARE(ui().figures->item(FigureRow("Wrapped samples"), 1)->text(), QString("0"));
  }

  // Each test's propagation is its own setting, listed with the run and marked when A and B
  // differ; the seed is the engine's fading seed.
  void propagationBelongsToEachTest() {
    Open();
    QCOMPARE(ui().fading[1]->currentText(), QString("none"));
    ui().fading[1]->setCurrentText("qsb-fast");
    ui().qrmFading[1]->setCurrentText("flutter");
    ui().fadingSeed->setValue(12);
    QCOMPARE(form_->engine().Channels[1].wanted, FindPropagationPreset("qsb-fast"));
    QCOMPARE(form_->engine().Channels[1].interferer, FindPropagationPreset("flutter"));
    QVERIFY(form_->engine().Channels[0].wanted == nullptr);
    QCOMPARE(form_->engine().FadingSeed, uint64_t{12});
    RunTest(true, "100");
    RunTest(false, "100");
    const int fading = SettingRow("Fading");
    QCOMPARE(ui().settings->item(fading, 0)->text(), QString("none"));
    QCOMPARE(ui().settings->item(fading, 1)->text(), QString("qsb-fast"));
    QVERIFY(compare().RowDiffers(fading));
    QVERIFY(compare().RowDiffers(SettingRow("QRM fading")));
    QVERIFY(!compare().RowDiffers(SettingRow("Power")));
  }

  void playbackShowsWhatPlaysAndStops() {
    Open();
    RunTest(true, "100");
    compare().UpdatePlayback();
    QCOMPARE(ui().playing->text(), QString("Playing A"));
    const double total = DeclaredDataLength(form_->engine().SoundA) / 88200.0;
    QCOMPARE(ui().time->text(), QString::asprintf("1.5 s / %.1f s", total));
    QVERIFY(ui().progress->value() > 0);
    Click(ui().stop);
    QCOMPARE(sound_->stops, 1);
    QCOMPARE(ui().playing->text(), QString("Nothing plays"));
    Click(ui().playB);  // B has not run: nothing to play
    QCOMPARE(ui().playing->text(), QString("Nothing plays"));
    RunTest(false, "100");
    Click(ui().stop);
    Click(ui().playB);
    QCOMPARE(ui().playing->text(), QString("Playing B"));
    // The main window's Play A is test A's image too, though not the record's bytes.
    Click(main().PlayButton1);
    compare().UpdatePlayback();
    QCOMPARE(ui().playing->text(), QString("Playing A"));
    sound_->available = false;
    compare().UpdatePlayback();
    QVERIFY(!ui().noSound->isHidden());
  }

  void withoutASoundOutputItSaysSo() {
    SilentSound silent;
    TForm1 form(silent);
    form.CompareCommand()->trigger();
    QVERIFY(!form.Compare()->ui.noSound->isHidden());
  }

  void savesWhatTheRendererWritesOrNothing() {
    Open();
    main().Noise1->setValue(20);
    RunTest(true, "5", "TEST");
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    compare().ChooseFile = [&](const QString& caption) { return caption == "Save A" ? path : QString(); };
    Click(ui().saveA);
    QCOMPARE(ReadFile(path), Bytes(form_->engine().SoundA));
    const QString rendered = dir.filePath("rendered.wav");
    const QString command = QStringLiteral("LC_ALL=C.UTF-8 %1 --power 5 --text TEST --noise 20 -o %2")
                                .arg(QString::fromUtf8(PELQOR_RENDER_EXE), rendered);
    QCOMPARE(std::system(command.toUtf8().constData()), 0);
    QCOMPARE(ReadFile(path), ReadFile(rendered));
    // A path that cannot be written leaves nothing behind and says why.
    compare().ChooseFile = [&](const QString&) { return dir.filePath("missing/a.wav"); };
    Click(ui().saveA);
    QVERIFY(ui().saved->text().startsWith("Could not save"));
    QVERIFY(!QFile::exists(dir.filePath("missing/a.wav")));
    QVERIFY(!ui().saveB->isEnabled());  // B has not run
  }

  // A run that stops with its error box has written part of A's buffer: the window still plays
  // and saves the last completed run's image, while the main window's Play A plays the buffer.
  void playsAndSavesTheLastCompletedImageAfterAFailedRun() {
    Open();
    main().Noise1->setValue(20);
    RunTest(true, "5", "TEST TEST TEST");
    const QByteArray completed = Bytes(form_->engine().SoundA);
    QStringList errors;
    SetErrorBoxHandler([&](const QString&, const QString& text) { errors << text; });
    Click(main().QRMbox);
    main().QRMpitch->setText("abc");
    RunTest(true, "1000", "TEST TEST TEST");
    QCOMPARE(errors.size(), 1);
    QVERIFY(Bytes(form_->engine().SoundA) != completed);  // the failed run wrote into the buffer
    Click(ui().playA);
    QCOMPARE(sound_->playing.tag, ImageTag::A);
    QCOMPARE(Bytes(sound_->playing.image), completed);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.wav");
    compare().ChooseFile = [&](const QString&) { return path; };
    Click(ui().saveA);
    QCOMPARE(ReadFile(path), completed);
    Click(main().PlayButton1);
    QCOMPARE(Bytes(sound_->playing.image), Bytes(form_->engine().SoundA));
  }

  void sameNoiseGivesIdenticalImages() {
    Open();
    main().Noise1->setValue(40);
    main().QRN1->setValue(30);
    Click(ui().sameNoise);
    QVERIFY(form_->engine().SameNoise());
    RunTest(true, "100");
    RunTest(false, "100");
    QCOMPARE(Bytes(form_->engine().SoundA).mid(44, 2 * form_->engine().WritePos - 44),
             Bytes(form_->engine().SoundB).mid(44, 2 * form_->engine().WritePos - 44));
    Click(ui().sameNoise);
    QVERIFY(!form_->engine().SameNoise());
  }

  void blindTestGivesNothingAwayUntilTheEnd() {
    Open();
    RunTest(true, "100");
    RunTest(false, "400");
    compare().BlindSeed = 11;
    ui().trials->setValue(8);
    QVERIFY(!ui().playX->isEnabled());
    Click(ui().start);
    QVERIFY(questions_.isEmpty());  // same text, speed and length: nothing to warn about
    QCOMPARE(ui().trial->text(), QString("Trial 1 of 8"));
    QVERIFY(!ui().trials->isEnabled());
    const BlindTest& test = *compare().Test();
    for (int i = 0; i < 8; ++i) {
      Click(ui().playX);
      compare().UpdatePlayback();
      QCOMPARE(ui().playing->text(), QString("Playing X"));
      QVERIFY(!ui().time->text().contains('/'));
      QVERIFY(sound_->playing.image == form_->engine().LastRun(test.XIsA())->image);
      QVERIFY(ui().result->text().isEmpty());
      Click(i < 7 ? (test.XIsA() ? ui().xIsA : ui().xIsB) : (test.XIsA() ? ui().xIsB : ui().xIsA));
    }
    QCOMPARE(ui().result->text(), QString("7 of 8 correct, p = 0.035: a difference was heard, p = 0.035"));
    QVERIFY(!ui().playX->isEnabled());
    QVERIFY(ui().trial->text().isEmpty());
  }

  void blindTestWarnsWhenTextSpeedOrLengthGiveItAway() {
    Open();
    RunTest(true, "100", "EE");
    RunTest(false, "100", "TT");
    answerYes_ = false;
    Click(ui().start);
    QCOMPARE(questions_.size(), 1);
    QVERIFY(questions_[0].contains("length, text"));
    QVERIFY(compare().Test() == nullptr);
    answerYes_ = true;
    Click(ui().start);
    QVERIFY(compare().Test() != nullptr);
    QVERIFY(ui().playX->isEnabled());
  }
};

QTEST_MAIN(CompareWindowTest)
#include "compare_window_test.moc"
