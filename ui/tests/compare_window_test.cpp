// The companion window driven as a user drives it: opened from the menu, the records and figures
// of RUN A and RUN B, playback you can see and stop, saving, same noise and the blind test.
#include "ui/compare_window.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QAccessible>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <thread>

#include "present/compare_layout.h"
#include "synth/scene_run.h"
#include "synth/waterfall.h"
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

// A value as the window shows it: a number and its unit held together by a no-break space.
QString Unbroken(QString text) { return text.replace(' ', QChar(0x00A0)); }

QByteArray Bytes(const ImageBytes& image) {
  return QByteArray(reinterpret_cast<const char*>(image->data()), static_cast<qsizetype>(image->size()));
}

QAccessibleInterface* Face(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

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
    // Inside the screen's work area; beside the main window where the area has room for it.
    const QRect area = compare().screen()->availableGeometry();
    QVERIFY2(area.contains(compare().frameGeometry()), qPrintable(QString("%1,%2 %3x%4")
                                                                      .arg(compare().frameGeometry().left())
                                                                      .arg(compare().frameGeometry().top())
                                                                      .arg(compare().frameGeometry().width())
                                                                      .arg(compare().frameGeometry().height())));
    if (area.right() - form_->frameGeometry().right() > compare().frameGeometry().width() + 8)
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
    QCOMPARE(ui().settings->item(0, 0)->text(), Unbroken("100 W"));
  }

  void figuresAfterRunAAndRunBWithTheDifferencesMarked() {
    Open();
    main().Noise1->setValue(20);
    RunTest(true, "100");
    RunTest(false, "400");
    const int power = SettingRow("Power"), text = SettingRow("Text"), noise = SettingRow("Noise");
    QCOMPARE(ui().settings->item(power, 0)->text(), Unbroken("100 W"));
    QCOMPARE(ui().settings->item(power, 1)->text(), Unbroken("400 W"));
    QVERIFY(compare().RowDiffers(power));
    QVERIFY(!compare().RowDiffers(text));
    QVERIFY(!compare().RowDiffers(noise));
    QVERIFY(ui().settings->item(power, 1)->font().bold());
    QVERIFY(!ui().settings->item(text, 1)->font().bold());
    QVERIFY(!ui().settings->item(ui().settings->rowCount() - 1, 0)->text().startsWith("-"));  // the time
    // The figures as the engine measured them: 4 times the power is 6 dB more.
    const RunFigures a = *form_->engine().LastRun(true)->figures;
    const RunFigures b = *form_->engine().LastRun(false)->figures;
    QCOMPARE(ui().figures->item(0, 0)->text(), Unbroken(QString::asprintf("%.1f dB", a.snr500Db)));
    QCOMPARE(ui().figures->item(0, 1)->text(), Unbroken(QString::asprintf("%.1f dB", b.snr500Db)));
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
    QCOMPARE(form_->engine().Propagation(1).wanted, FindPropagationPreset("qsb-fast"));
    QCOMPARE(form_->engine().Propagation(1).interferer, FindPropagationPreset("flutter"));
    QVERIFY(form_->engine().Propagation(0).wanted == nullptr);
    QCOMPARE(form_->engine().FadingSeed(), uint64_t{12});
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
    compare().ChooseFile = [&](const present::FileQuestion& question) {
      return question.caption == "Save A" ? path : QString();
    };
    Click(ui().saveA);
    QCOMPARE(ReadFile(path), Bytes(form_->engine().SoundA));
    const QString rendered = dir.filePath("rendered.wav");
    const QString command = QStringLiteral("LC_ALL=C.UTF-8 %1 --power 5 --text TEST --noise 20 -o %2")
                                .arg(QString::fromUtf8(PELQOR_RENDER_EXE), rendered);
    QCOMPARE(std::system(command.toUtf8().constData()), 0);
    QCOMPARE(ReadFile(path), ReadFile(rendered));
    // A path that cannot be written leaves nothing behind and says why.
    compare().ChooseFile = [&](const present::FileQuestion&) { return dir.filePath("missing/a.wav"); };
    Click(ui().saveA);
    QVERIFY(ui().saved->text().startsWith("Could not save"));
    QVERIFY(!QFile::exists(dir.filePath("missing/a.wav")));
    QVERIFY(!ui().saveB->isEnabled());  // B has not run
  }

  // A name typed without its extension gets it; the dialogs start in the documents folder (the
  // home folder without one), then where the last file was chosen, with a name proposed.
  void savingAddsTheExtensionAndStartsInTheLastFolder() {
    Open();
    RunTest(true, "5", "TEST");
    QTemporaryDir dir;
    std::vector<present::FileQuestion> asked;
    compare().ChooseFile = [&](const present::FileQuestion& question) {
      asked.push_back(question);
      return dir.filePath("a1");
    };
    compare().ChooseSetUpFile = [&](const present::FileQuestion& question) {
      asked.push_back(question);
      return dir.filePath("ab");
    };
    Click(ui().saveA);
    Click(ui().saveSetUp);
    QCOMPARE(ReadFile(dir.filePath("a1.wav")), Bytes(form_->engine().SoundA));
    QCOMPARE(ui().saved->text(), "Saved A as " + dir.filePath("a1.wav"));
    QVERIFY(QFile::exists(dir.filePath("ab.json")));
    QVERIFY(!QFile::exists(dir.filePath("a1")) && !QFile::exists(dir.filePath("ab")));
    QCOMPARE(asked.size(), size_t{2});
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(QString::fromStdString(asked[0].folder), QDir(documents).exists() ? documents : QDir::homePath());
    QVERIFY(QRegularExpression("^pelqor-A-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.wav$")
                .match(QString::fromStdString(asked[0].name))
                .hasMatch());
    QCOMPARE(QString::fromStdString(asked[1].folder), dir.path());
    QCOMPARE(asked[1].name, std::string("pelqor-setup.json"));
  }

  // Save A onto what is not a regular file writes into it and leaves it what it was: a named pipe
  // with a reader gets the image, one without a reader is refused at once (the window must not
  // hang), a device node (made with mknod, so root only) stays a device.
  void saveAKeepsADeviceOrAPipeWhatItIs_data() {
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<bool>("reader");
    QTest::newRow("a named pipe with its reader") << true << true;
    QTest::newRow("a named pipe without a reader") << true << false;
    QTest::newRow("a device node like /dev/null") << false << false;
  }
  void saveAKeepsADeviceOrAPipeWhatItIs() {
    QFETCH(bool, pipe);
    QFETCH(bool, reader);
    Open();
    main().Noise1->setValue(20);
    RunTest(true, "5", "TEST");
    const QByteArray image = Bytes(form_->engine().SoundA);
    QTemporaryDir dir;
    const QString path = dir.filePath(pipe ? "pipe" : "null");
    const QByteArray name = QFile::encodeName(path);
    if (pipe) {
      QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      QSKIP("making a device node needs root");
    }
    // The reader holds the pipe open for writing too, so that it never sees an end of file before
    // the save starts; it gives up after 10 s of nothing (a save that replaced the pipe).
    QByteArray received;
    std::thread reading;
    int readEnd = -1;
    if (reader) {
      readEnd = ::open(name.constData(), O_RDWR);
      QVERIFY(readEnd >= 0);
      reading = std::thread([&] {
        char buffer[65536];
        pollfd wait{readEnd, POLLIN, 0};
        while (received.size() < image.size() && ::poll(&wait, 1, 10000) == 1) {
          const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
          if (n <= 0) break;
          received.append(buffer, n);
        }
      });
    }
    compare().ChooseFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().saveA);
    if (reader) {
      reading.join();
      ::close(readEnd);
    }
    QCOMPARE(ui().saved->text(), pipe && !reader ? QString("Could not save %1: no program reads from it").arg(path)
                                                 : QString("Saved A as %1").arg(path));
    struct stat info {};
    QCOMPARE(::lstat(name.constData(), &info), 0);
    if (pipe) {
      QVERIFY2(S_ISFIFO(info.st_mode), "the pipe was replaced");
      QCOMPARE(received, reader ? image : QByteArray());
    } else {
      QVERIFY2(S_ISCHR(info.st_mode), "the device was replaced");
      QCOMPARE(info.st_rdev, makedev(1, 3));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(path).fileName()});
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
    compare().ChooseFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().saveA);
    QCOMPARE(ReadFile(path), completed);
    Click(main().PlayButton1);
    QCOMPARE(Bytes(sound_->playing.image), Bytes(form_->engine().SoundA));
  }

  // Play A and Play B at one loudness, the louder turned down; what is saved and what the main
  // window plays stay the images' own bytes. Unmatched, the blind test warns of the level.
  void matchesTheLoudnessOfWhatItPlays() {
    Open();
    QVERIFY(ui().matchLoudness->isChecked());
    main().Noise1->setValue(10);
    RunTest(true, "100");
    RunTest(false, "1000");
    const ImageBytes a = form_->engine().LastRun(true)->image, b = form_->engine().LastRun(false)->image;
    const double lufs[2] = {*MeasureImageLoudness(*a).Lufs(), *MeasureImageLoudness(*b).Lufs()};
    QVERIFY(lufs[1] - lufs[0] > 5);
    const auto shown = [this](const char* row, int t) { return ui().figures->item(FigureRow(row), t)->text(); };
    QCOMPARE(shown("Loudness", 0), Unbroken(QString::asprintf("%.1f LUFS", lufs[0])));
    QCOMPARE(shown("Loudness", 1), Unbroken(QString::asprintf("%.1f LUFS", lufs[1])));
    QCOMPARE(shown("Played with gain", 0), Unbroken("0.0 dB"));
    QCOMPARE(shown("Played with gain", 1), Unbroken(QString::asprintf("%.1f dB", lufs[0] - lufs[1])));

    Click(ui().playA);
    QVERIFY(sound_->playing.image == a);  // the quieter as it is
    Click(ui().playB);
    QCOMPARE(sound_->playing.tag, ImageTag::B);
    const ImageBytes matched = sound_->playing.image;
    QVERIFY(matched != b);
    QVERIFY(std::abs(*MeasureImageLoudness(*matched).Lufs() - lufs[0]) <= 0.1);
    QVERIFY(MeasureImageLoudness(*matched).peak <= MeasureImageLoudness(*b).peak);

    QTemporaryDir dir;
    const QString path = dir.filePath("b.wav");
    compare().ChooseFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().saveB);
    QCOMPARE(ReadFile(path), Bytes(b));
    Click(main().PlayButton2);
    QCOMPARE(Bytes(sound_->playing.image), Bytes(form_->engine().SoundB));

    Click(ui().matchLoudness);
    QCOMPARE(shown("Played with gain", 1), QString("as saved"));
    Click(ui().playB);
    QVERIFY(sound_->playing.image == b);
    answerYes_ = false;
    Click(ui().start);
    QCOMPARE(questions_.size(), 1);
    QVERIFY2(
        questions_[0].contains(QString::asprintf("loudness (%.1f", lufs[1] - lufs[0]) + QChar(0x00A0) + "LU apart)"),
        qPrintable(questions_[0]));
    QVERIFY(compare().Test() == nullptr);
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
    // X is what Play A or Play B plays: at the matched loudness.
    QByteArray played[2];
    for (int t = 0; t < 2; ++t) {
      Click(t == 0 ? ui().playA : ui().playB);
      played[t] = Bytes(sound_->playing.image);
    }
    QVERIFY(played[1] != Bytes(form_->engine().LastRun(false)->image));
    const uint32_t generator = form_->engine().GeneratorSeed();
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
      QCOMPARE(Bytes(sound_->playing.image), played[test.XIsA() ? 0 : 1]);
      QVERIFY(ui().result->text().isEmpty());
      Click(i < 7 ? (test.XIsA() ? ui().xIsA : ui().xIsB) : (test.XIsA() ? ui().xIsB : ui().xIsA));
    }
    QCOMPARE(ui().result->text(), QString("7 of 8 correct, p = 0.035: a difference was heard"));
    QVERIFY(!ui().playX->isEnabled());
    QVERIFY(ui().trial->text().isEmpty());
    // X came from the test's own source: the program's generator, and so the next run's noise,
    // did not move.
    QCOMPARE(form_->engine().GeneratorSeed(), generator);
  }

  // The progress bar as drawn: while A plays it fills part-way; once X has played and nothing
  // plays, no part of it is filled, the moving block of X's playback gone with it.
  void theBarIsEmptyWhenNothingPlays() {
    Open();
    RunTest(true, "100");
    RunTest(false, "400");
    QVERIFY(QTest::qWaitForWindowExposed(&compare()));
    const QColor fill = ui().progress->palette().color(QPalette::Highlight);
    const auto filled = [this, fill] {
      const QImage drawn = ui().progress->grab().toImage();
      int pixels = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
          const QColor c = drawn.pixelColor(x, y);
          pixels +=
              std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) <
              60;
        }
      return pixels;
    };
    Click(ui().playA);
    compare().UpdatePlayback();
    QVERIFY(ui().progress->value() > 0);
    QVERIFY2(filled() > 20, "A's part is drawn");
    // The blind test's page in view, the strip with the bar under it still shown.
    for (int page = 0; page < ui().pages->count(); ++page)
      if (ui().pages->widget(page)->isAncestorOf(ui().start)) ui().pages->setCurrentIndex(page);
    Click(ui().start);
    Click(ui().playX);
    compare().UpdatePlayback();
    QCOMPARE(ui().playing->text(), QString("Playing X"));
    QTest::qWait(300);  // the moving block drawn a few times
    QVERIFY2(filled() > 0, "X's moving block is drawn");
    sound_->playing = {};
    compare().UpdatePlayback();
    QCOMPARE(ui().playing->text(), QString("Nothing plays"));
    QTest::qWait(300);
    QCOMPARE(filled(), 0);
  }

  // At its default size the window shows every row of both tables, each value on one line: one
  // too wide for its column is elided, its tooltip the whole text; the figures of a loud run fit.
  void readsCleanlyAtItsDefaultSize() {
    Open();
    main().Noise1->setValue(50);
    main().QRN1->setValue(60);
    Click(main().QRMbox);
    const QString text = QString("CQ DE QX9QQQ ").repeated(12).trimmed();
    RunTest(true, "1500", text);
    RunTest(false, "0.5");
    QVERIFY(QTest::qWaitForWindowExposed(&compare()));
    for (QTableWidget* table : {ui().settings, ui().figures}) {
      QVERIFY(!table->wordWrap());
      QCOMPARE(table->textElideMode(), Qt::ElideRight);
      for (int r = 0; r < table->rowCount(); ++r) {
        for (int t = 0; t < 2; ++t) {
          const QTableWidgetItem* item = table->item(r, t);
          QVERIFY2(table->viewport()->rect().contains(table->visualItemRect(item)),
                   qPrintable(table->verticalHeaderItem(r)->text()));
          QCOMPARE(item->toolTip(), item->text());
          QVERIFY(!item->text().contains(' ') || table == ui().settings);
          QVERIFY(!item->text().contains("-0.0"));
          if (table == ui().figures || r != SettingRow("Text")) {
            // A figure or setting is shown whole: its text fits its column.
            QVERIFY2(QFontMetrics(item->font()).horizontalAdvance(item->text()) + 8 <= table->columnWidth(t),
                     qPrintable(item->text() + " " +
                                QString::number(QFontMetrics(item->font()).horizontalAdvance(item->text())) + " in " +
                                QString::number(table->columnWidth(t))));
          }
        }
      }
    }
    const QTableWidgetItem* textItem = ui().settings->item(SettingRow("Text"), 0);
    QCOMPARE(textItem->toolTip(), text);
    QVERIFY(QFontMetrics(textItem->font()).horizontalAdvance(text) > ui().settings->columnWidth(0));
  }

  // The band by keys: Insert in the list adds a station, its pitch typed goes into the table, Delete
  // removes it; a preset fills the table. Each waterfall tells its run's stations with their
  // pitches and levels, and the cursor shows on the waterfall of the test that plays, on no other,
  // and on none while X plays.
  void bandTableAndWaterfallsFollowTheRunsAndPlayback() {
    Open();
    ui().pages->setCurrentIndex(3);
    ui().stations->setFocus();
    QTest::keyClick(ui().stations, Qt::Key_Insert);
    QTest::keyClick(ui().stations, Qt::Key_Insert);
    QCOMPARE(ui().stations->rowCount(), 2);
    QCOMPARE(ui().stations->currentRow(), 1);
    QVERIFY(ui().stationPitch->isEnabled() && ui().removeStation->isEnabled());
    ui().stationPitch->setFocus();
    ui().stationPitch->selectAll();
    QTest::keyClicks(ui().stationPitch, "1234");
    QCOMPARE(ui().stations->item(1, 1)->text(), QString("1234"));
    ui().stationCall->setFocus();
    ui().stationCall->selectAll();
    QTest::keyClicks(ui().stationCall, "qx5kk");
    QTest::keyClick(ui().stationCall, Qt::Key_Return);
    QCOMPARE(ui().stations->item(1, 0)->text(), QString("QX5KK"));
    QVERIFY(ui().stations->item(1, 0)->data(Qt::AccessibleTextRole).toString().startsWith("QX5KK, 1234 Hz, "));
    ui().stations->setFocus();
    QTest::keyClick(ui().stations, Qt::Key_Delete);
    QCOMPARE(ui().stations->rowCount(), 1);
    ui().bandPreset->setCurrentIndex(2);
    Click(ui().usePreset);
    const int contest = static_cast<int>(ScenePreset("contest-30").stations.size());
    QCOMPARE(ui().stations->rowCount(), contest);
    QCOMPARE(ui().bandResult->text(), QString("contest-30: %1 stations").arg(contest));

    QCOMPARE(ui().waterfall[0]->Description(), QString("Test A has not run yet"));
    main().QRMbox->setChecked(true);
    main().QRMpitch->setText("1100");
    RunTest(true, "100", "CQ DE QX1AB");
    const QString told = Face(ui().waterfall[0])->text(QAccessible::Description);
    QVERIFY2(told.contains("Stations: QX1AB at 700 Hz, peak -") && told.contains("; QRM at 1100 Hz, peak -"),
             qPrintable(told));
    QVERIFY(!told.contains("Playing at"));
    RunTest(false, "100", "CQ DE QX2CD");
    Click(ui().playB);
    compare().UpdatePlayback();
    QVERIFY2(ui().waterfall[1]->Description().endsWith("Playing at 1.5 s."),
             qPrintable(ui().waterfall[1]->Description()));
    QVERIFY(!ui().waterfall[0]->Description().contains("Playing at"));
    // The cursor drawn: the picture at the widget's size has the row of white across it.
    const WaterfallPicture picture =
        compare().Session().Waterfall(1).Picture(ui().waterfall[1]->width(), ui().waterfall[1]->height());
    const int plot = picture.height - kWaterfallLabelHeight - kWaterfallScaleHeight;
    const int row =
        kWaterfallLabelHeight + WaterfallRow(1.5, compare().Session().Waterfall(1).Spectrum().seconds, plot);
    for (int x = 0; x < picture.width; x += 7) QCOMPARE(picture.At(x, row), uint8_t{255});
    // X gives nothing away: no cursor on either.
    Click(ui().stop);
    ui().trials->setValue(4);
    answerYes_ = true;
    Click(ui().start);
    Click(ui().playX);
    compare().UpdatePlayback();
    QCOMPARE(ui().playing->text(), QString("Playing X"));
    for (int test = 0; test < 2; ++test) QVERIFY(!ui().waterfall[test]->Description().contains("Playing at"));
  }

  // On a laptop's screen (the test's screen is 1366 x 768) the window opens inside it, and it can
  // be made smaller than 1280 x 720 with every control of every page whole and inside it; at every
  // size between its least and its full size the controls keep their order.
  void fitsALaptopScreenAtEverySize() {
    Open();
    QVERIFY(QTest::qWaitForWindowExposed(&compare()));
    const QRect area = compare().screen()->availableGeometry();
    QVERIFY(area.contains(compare().frameGeometry()));
    const QSize least = compare().minimumSizeHint();
    QVERIFY2(least.width() < 1280 && least.height() < 720,
             qPrintable(QString("least size %1 x %2").arg(least.width()).arg(least.height())));
    // Well under its full size (the tables then scroll), so that it fits at 150 % too.
    QVERIFY2(least.height() * 3 / 2 < 1000 && least.height() < compare().FullSize().height() - 100,
             qPrintable(QString("least height %1, full %2").arg(least.height()).arg(compare().FullSize().height())));
    for (const QSize size : {least, (least + compare().FullSize()) / 2, compare().FullSize()}) {
      compare().resize(size);
      QCOMPARE(compare().size(), size);
      for (int page = 0; page < ui().pages->count(); ++page) {
        ui().pages->setCurrentIndex(page);
        QApplication::processEvents();
        int left = -1, top = -1;
        for (const present::CompareCell& cell : present::CompareCells()) {
          QWidget* control = compare().Named(cell.name);
          if (control == nullptr || !control->isVisibleTo(&compare())) continue;
          const QRect place(control->mapTo(&compare(), QPoint(0, 0)), control->size());
          QVERIFY2(compare().rect().contains(place), qPrintable(QString::fromUtf8(cell.name.data(), cell.name.size())));
          QVERIFY2(control->width() >= control->minimumSizeHint().width() &&
                       control->height() >= control->minimumSizeHint().height(),
                   qPrintable(QString::fromUtf8(cell.name.data(), cell.name.size())));
          // A row's controls from left to right as in the arrangement.
          if (cell.row == 0 && cell.column > 0 && top >= 0 && cell.span == 1) QVERIFY(place.left() > left);
          left = place.left();
          top = place.top();
        }
      }
    }
    ui().pages->setCurrentIndex(0);
  }

  // A saved set-up opened in a window started afresh sets its controls as a user would: RUN then
  // makes the very images the set-up's runs made. A file that is no set-up changes nothing.
  // Each test's receiver beside its propagation: the choices reach the engine for that test alone,
  // a width is picked or typed (what is no width is refused as it is typed, and what is left half
  // typed goes back), the run gives the renderer's image, and a set-up keeps them.
  void receiverControlsBelongToEachTest() {
    Open();
    for (int t = 0; t < 2; ++t) {
      QCOMPARE(ui().receiverFilter[t]->currentText(), QString("low-pass (main window)"));
      QVERIFY(!ui().cwWidth[t]->isEnabled() && !ui().cwCentre[t]->isEnabled());
      QVERIFY(ui().agc[t]->isEnabled());  // the AGC acts behind the low-pass too
      QCOMPARE(ui().cwCentre[t]->text(), QString("pitch"));
      QCOMPARE(ui().cwWidth[t]->currentText(), QString("500"));
      QVERIFY(!ui().cwResponse[t]->Picture().cw);
    }
    QCOMPARE(ui().cwWidth[1]->count(), 14);
    QCOMPARE(ui().cwWidth[1]->itemText(10), QString("1,000"));
    ui().receiverFilter[1]->setCurrentIndex(1);
    QVERIFY(form_->engine().Receiver(1).cwFilter);
    QVERIFY(!form_->engine().Receiver(0).cwFilter);
    QVERIFY(ui().cwWidth[1]->isEnabled() && ui().agc[1]->isEnabled());
    QVERIFY(!ui().cwWidth[0]->isEnabled());
    ui().cwWidth[1]->setCurrentIndex(ui().cwWidth[1]->findText("250"));
    QCOMPARE(form_->engine().Receiver(1).widthHz, 250);

    // Typed: a width is taken; letters, 0 first and a fifth digit are refused as they are typed.
    QApplication::setActiveWindow(&compare());
    QVERIFY(QTest::qWaitForWindowActive(&compare()));
    QLineEdit* typed = ui().cwWidth[1]->lineEdit();
    const auto type = [&](const QString& keys) {
      typed->setFocus();
      typed->selectAll();
      QTest::keyClicks(typed, keys);
      QTest::keyClick(typed, Qt::Key_Return);
    };
    type("120");
    QCOMPARE(form_->engine().Receiver(1).widthHz, 120);
    type("abc");
    QCOMPARE(typed->text(), QString("120"));  // refused: the selection was not replaced
    QCOMPARE(form_->engine().Receiver(1).widthHz, 120);
    type("3001");
    QCOMPARE(typed->text(), QString("300"));
    QCOMPARE(form_->engine().Receiver(1).widthHz, 300);
    type("1,200");
    QCOMPARE(form_->engine().Receiver(1).widthHz, 1200);
    typed->selectAll();
    QTest::keyClicks(typed, "49");  // may still become 490: it stands while typed, and goes back when left
    QTest::keyClick(typed, Qt::Key_Return);
    QCOMPARE(typed->text(), QString("49"));
    ui().cwShape[1]->setFocus();
    QCoreApplication::processEvents();

    QCOMPARE(form_->engine().Receiver(1).widthHz, 1200);
    QCOMPARE(ui().cwWidth[1]->currentText(), QString("1,200"));
    type("120");
    // The centre: beyond 20,000 Hz the box refuses the digit.
    ui().cwCentre[1]->setFocus();
    ui().cwCentre[1]->selectAll();
    QTest::keyClicks(ui().cwCentre[1], "25000");
    QVERIFY(ui().cwCentre[1]->value() <= 20000);
    ui().cwCentre[1]->setValue(900);
    ui().cwShape[1]->setCurrentText("soft");
    ui().agc[1]->setCurrentText("fast");
    const ReceiverChoice chosen = form_->engine().Receiver(1);
    QCOMPARE(
        chosen,
        (ReceiverChoice{
            .cwFilter = true, .centreHz = 900, .widthHz = 120, .shape = CwFilterShape::Soft, .agc = AgcMode::Fast}));
    QCOMPARE(form_->engine().Receiver(0), ReceiverChoice{});
    // The picture and what it tells.
    const CwResponsePicture& picture = ui().cwResponse[1]->Picture();
    QVERIFY(picture.cw);
    QVERIFY2(
        QString::fromStdString(picture.description).startsWith("CW band-pass, soft, 120 Hz wide: -6 dB at 840 and 960"),
        picture.description.c_str());
    QCOMPARE(QAccessible::queryAccessibleInterface(ui().cwResponse[1])->text(QAccessible::Description),
             QString::fromStdString(picture.description));

    // RUN B with it gives the renderer's image; RUN A stays on the low-pass.
    main().Noise1->setValue(20);
    main().QRN1->setValue(50);
    RunTest(false, "100", "TEST");
    RunTest(true, "100", "TEST");
    QCOMPARE(form_->engine().LastRun(false)->settings.receiverFilter, ReceiverFilter::Cw);
    QCOMPARE(form_->engine().LastRun(true)->settings.receiverFilter, ReceiverFilter::LowPass);
    QVERIFY(ui().figures->item(FigureRow("AGC gain range"), 1)->text() != "off");
    QCOMPARE(ui().figures->item(FigureRow("AGC gain range"), 0)->text(), QString("off"));
    QTemporaryDir dir;
    const QString rendered = dir.filePath("rendered.wav");
    const QString command =
        QStringLiteral(
            "LC_ALL=C.UTF-8 %1 --test B --text TEST --noise 20 --qrn 50 --cw-filter 120 --cw-centre 900 "
            "--cw-shape soft --agc fast -o %2")
            .arg(QString::fromUtf8(PELQOR_RENDER_EXE), rendered);
    QCOMPARE(std::system(command.toUtf8().constData()), 0);
    QCOMPARE(Bytes(form_->engine().LastRun(false)->image), ReadFile(rendered));

    // Back to the low-pass: the AGC stays, behind the low-pass.
    ui().receiverFilter[1]->setCurrentIndex(0);
    QCOMPARE(form_->engine().Receiver(1).agc, AgcMode::Fast);
    QCOMPARE(ui().agc[1]->currentText(), QString("fast"));
    QVERIFY(ui().agc[1]->isEnabled());

    // A set-up keeps what B last ran with.
    const QString path = dir.filePath("receiver.json");
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().saveSetUp);
    Click(ui().openSetUp);
    QCOMPARE(form_->engine().Receiver(1), chosen);
    QCOMPARE(ui().receiverFilter[1]->currentIndex(), 1);
    QCOMPARE(ui().cwWidth[1]->currentText(), QString("120"));
    QCOMPARE(ui().cwCentre[1]->value(), 900);
    QCOMPARE(ui().agc[1]->currentText(), QString("fast"));
  }

  // Without same noise each test heard its own noise (A the generator from 0, B from where A left
  // it): a fresh window that opens the set-up and runs B first, then A, gives both images again.
  void aSetUpsNoiseComesBackInEitherOrder() {
    Open();
    main().Noise1->setValue(40);
    RunTest(true, "5", "TEST");
    RunTest(false, "400", "TEST");
    const QByteArray a = Bytes(form_->engine().LastRun(true)->image), b = Bytes(form_->engine().LastRun(false)->image);
    QTemporaryDir dir;
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return dir.filePath("noise.json"); };
    Click(ui().saveSetUp);

    form_.reset();
    sound_->playing = {};
    form_ = std::make_unique<TForm1>(*sound_, sound_.get());
    form_->show();
    Open();
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return dir.filePath("noise.json"); };
    Click(ui().openSetUp);
    QVERIFY(!ui().sameNoise->isChecked());
    const QString seeds = "Each test hears the set-up's noise (A from noise seed 0, B from " +
                          QString::number(form_->engine().NoiseOfSetUp(false).value_or(0)) + ")";
    QVERIFY2(ui().setUp->text().contains(seeds), qPrintable(ui().setUp->text()));
    QVERIFY(*form_->engine().NoiseOfSetUp(false) != 0);
    Click(main().RunButton1);  // B, selected
    Click(main().TestButton1);
    Click(main().RunButton1);
    QCOMPARE(Bytes(form_->engine().LastRun(false)->image), b);
    QCOMPARE(Bytes(form_->engine().LastRun(true)->image), a);
  }

  void aSavedSetUpOpensIntoTheSameImages() {
    Open();
    ui().sameNoise->setChecked(true);
    ui().fading[0]->setCurrentText("flutter");
    ui().qrmFading[1]->setCurrentText("ccir-poor");
    ui().fadingSeed->setValue(12);
    main().QRMbox->click();
    main().Noise1->setValue(20);
    for (int i = 0; i < 3; ++i) main().BandwidthBar->triggerAction(QAbstractSlider::SliderPageStepSub);  // to 64
    RunTest(true, "5", "TEST");
    RunTest(false, "400", "TEST");
    const QByteArray a = Bytes(form_->engine().SoundA), b = Bytes(form_->engine().SoundB);
    QTemporaryDir dir;
    const QString path = dir.filePath("both.json");
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().saveSetUp);
    QCOMPARE(ui().setUp->text(), "Saved the set-up as " + path);

    form_.reset();
    sound_->playing = {};  // it played the old window's image
    form_ = std::make_unique<TForm1>(*sound_, sound_.get());
    form_->show();
    Open();
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return path; };
    Click(ui().openSetUp);
    QCOMPARE(ui().setUp->text(), "Opened " + path + ": test B selected; RUN B runs it.");
    QVERIFY(main().TestButton2->isChecked());
    QCOMPARE(main().RunButton1->text(), QString("RUN B"));
    QCOMPARE(main().PWREdit1->text(), QString("400"));
    QCOMPARE(main().Label1->text(), QString("5 W"));
    QCOMPARE(main().Edit3->text(), QString("TEST"));
    QCOMPARE(main().BandwidthBar->value(), 64);
    QVERIFY(main().QRMbox->isChecked() && main().Qlabel1->isVisible());
    QCOMPARE(ui().fading[0]->currentText(), QString("flutter"));
    QCOMPARE(ui().qrmFading[1]->currentText(), QString("ccir-poor"));
    QCOMPARE(ui().fadingSeed->value(), 12);
    QVERIFY(ui().sameNoise->isChecked());
    QVERIFY(!form_->engine().LastRun(true) && !form_->engine().LastRun(false));  // nothing ran
    // In the order they first ran: what test A declares beyond its signal, and the interferer's
    // buffer, hold what earlier runs left there.
    Click(main().TestButton1);
    QCOMPARE(main().PWREdit1->text(), QString("5"));
    Click(main().RunButton1);
    Click(main().TestButton2);
    QCOMPARE(main().PWREdit1->text(), QString("400"));
    Click(main().RunButton1);
    QCOMPARE(Bytes(form_->engine().SoundA), a);
    QCOMPARE(Bytes(form_->engine().SoundB), b);

    // A file cut short: one message, and the panel stays as it is.
    QFile cut(dir.filePath("cut.json"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(ReadFile(path).left(100));
    cut.close();
    main().Edit3->setText("KEEP");
    compare().ChooseSetUpFile = [&](const present::FileQuestion&) { return cut.fileName(); };
    Click(ui().openSetUp);
    QCOMPARE(ui().setUp->text(),
             "cannot use '" + cut.fileName() + "' as a set-up: it ends before its JSON is complete.");
    QCOMPARE(main().Edit3->text(), QString("KEEP"));
    QVERIFY(main().TestButton2->isChecked());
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
