// The copy test's window: a whole copy test by keyboard to its result and files, repeated from its
// seed, never telling A from B while it runs and never touching the main window's engine; closed
// half-way it keeps the trials done and says why it stopped.
#include "ui/copy_window.h"

#include <QAccessible>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "present/copy_texts.h"

namespace pelqor::ui {
namespace {

namespace fs = std::filesystem;

// The sound output as the window sees it: it plays and answers what plays.
struct HeardSound : SoundOutput, PlaybackControl {
  std::vector<std::pair<ImageBytes, ImageTag>> played;
  int stops = 0;
  void Play(ImageBytes image, ImageTag tag) override { played.emplace_back(std::move(image), tag); }
  bool SoundAvailable() const override { return true; }
  SoundPlaying PlayingSound() const override { return {}; }
  int64_t ElapsedMicroseconds() const override { return 0; }
  void Stop() override { ++stops; }
};

// What a screen reader is told a control is called.
QString SaidName(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name); }

std::string Text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string WithoutTimes(const std::string& csv) {
  std::string out;
  std::istringstream in(csv);
  for (std::string line; std::getline(in, line);) out += line.substr(0, line.rfind(',')) + "\n";
  return out;
}

// The one test's own folder in `results`.
fs::path TestDir(const fs::path& results) {
  std::vector<fs::path> tests;
  for (const auto& entry : fs::directory_iterator(results)) tests.push_back(entry.path());
  return tests.size() == 1 ? tests.front() : fs::path();
}

}  // namespace

class CopyWindowTest : public QObject {
  Q_OBJECT

  StoredPanel panel_;
  StoredIndicators indicators_;
  RecordedSound mainSound_;
  std::unique_ptr<Engine> engine_;
  fs::path dir_;

  // A person who copies A's groups and misses B's, by keyboard only.
  void CopyToTheEnd(CopyWindow& window, HeardSound& sound, int answers = 1000) {
    for (int i = 0; i < answers && window.Waiting(); ++i) {
      const copytest::PreparedTrial& trial = *window.Waiting();
      QCOMPARE(window.ui.trial->text().toStdString(),
               present::CopyTrialText(trial.number, window.Session()->MostTrials()));
      QVERIFY(!sound.played.empty());
      QCOMPARE(*sound.played.back().first, trial.image.wav);
      QCOMPARE(sound.played.back().second, ImageTag::Other);
      QVERIFY(!window.ui.plot->Drawn());
      QVERIFY(window.ui.copy->hasFocus() || !window.isActiveWindow());
      QTest::keyClicks(window.ui.copy, trial.setup == copytest::Setup::kA ? QString::fromStdString(trial.sent) : "");
      QTest::keyClick(window.ui.copy, Qt::Key_Return);
    }
  }

 private slots:
  void init() {
    engine_ = std::make_unique<Engine>(panel_, indicators_, mainSound_);
    engine_->StartUp();
    panel_.values.Noise1 = 20;
    engine_->RunButton1Click();
    engine_->SelectTest(false);
    engine_->SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 250});
    engine_->RunButton1Click();
    dir_ = fs::temp_directory_path() / ("pelqor-copy-window-" + std::to_string(QCoreApplication::applicationPid()));
    fs::remove_all(dir_);
  }
  void cleanup() { fs::remove_all(dir_); }

  void runsACopyTestByKeyboardToItsResult() {
    const uint32_t generator = engine_->GeneratorSeed();
    const auto lastA = engine_->LastRun(true)->settings.time, lastB = engine_->LastRun(false)->settings.time;
    const std::vector<uint8_t> imageA = *engine_->LastRun(true)->image;
    HeardSound sound;
    std::string first;
    for (const char* out : {"first", "again"}) {
      CopyWindow window(*engine_, &sound);
      window.show();
      window.ui.trials->setValue(3);
      window.ui.seed->setText("31");
      window.ui.folder->setText(QString::fromStdString((dir_ / out).string()));
      QVERIFY(window.ui.start->isEnabled());
      QVERIFY(!window.ui.copy->isEnabled());
      window.ui.start->click();
      QVERIFY(window.Waiting());
      // A label is read as its name and what it says now.
      QCOMPARE(SaidName(window.ui.trial),
               QString("Copy test trial: Trial 1 of at most 6: type what you copied and press Enter."));
      // The prompt is announced as well as shown.
      QVERIFY(window.LastAnnouncement().endsWith(" Trial 1 of at most 6: type what you copied and press Enter."));
      QVERIFY(!window.ui.start->isEnabled() && !window.ui.trials->isEnabled() && !window.ui.playAgain->isEnabled());
      CopyToTheEnd(window, sound);
      QVERIFY(!window.Waiting());
      QVERIFY(window.ui.start->isEnabled());
      QCOMPARE(window.ui.trial->text(), QString("Finished: 6 trials."));
      QVERIFY(window.ui.result->text().startsWith("A: threshold "));
      QVERIFY(window.ui.result->text().contains("\nB is worth "));
      QVERIFY(window.LastAnnouncement().contains("B is worth"));
      QVERIFY(SaidName(window.ui.result).startsWith("Copy test result: A: threshold "));
      QVERIFY(window.ui.plot->Drawn());
      const fs::path test = TestDir(dir_ / out);
      QVERIFY(!test.empty());
      QVERIFY(window.ui.result->text().endsWith(QString::fromStdString("\nSaved in " + test.string() + ".")));
      const auto summary = nlohmann::json::parse(Text(test / "summary.json"));
      QCOMPARE(summary["state"], "finished");
      QCOMPARE(summary["seed"], 31);
      QCOMPARE(summary["trials_a"], 3);
      const std::string csv = Text(test / "trials.csv");
      QVERIFY(csv.find(",A,") != std::string::npos && csv.find(",B,") != std::string::npos);
      if (first.empty()) {
        first = csv;
      } else {
        QCOMPARE(WithoutTimes(csv), WithoutTimes(first));
      }
    }
    // The main window's engine is as it was: its generator, its last runs and their images.
    QCOMPARE(engine_->GeneratorSeed(), generator);
    QVERIFY(engine_->LastRun(true)->settings.time == lastA && engine_->LastRun(false)->settings.time == lastB);
    QCOMPARE(*engine_->LastRun(true)->image, imageA);
    QCOMPARE(mainSound_.played.size(), size_t{2});
  }

  void replaysOnlyWhenAllowed() {
    HeardSound sound;
    CopyWindow window(*engine_, &sound);
    window.ui.replays->setChecked(true);
    window.ui.folder->setText(QString::fromStdString(dir_.string()));
    window.ui.start->click();
    QVERIFY(window.ui.playAgain->isEnabled());
    window.ui.playAgain->click();
    QCOMPARE(sound.played.size(), size_t{2});
    QCOMPARE(*sound.played[0].first, *sound.played[1].first);
  }

  void closedHalfWayItKeepsTheTrialsDone() {
    HeardSound sound;
    CopyWindow window(*engine_, &sound);
    window.show();
    window.ui.seed->setText("8");
    window.ui.folder->setText(QString::fromStdString(dir_.string()));
    window.ui.start->click();
    CopyToTheEnd(window, sound, 2);
    QVERIFY(window.Waiting());
    window.close();
    const auto summary = nlohmann::json::parse(Text(TestDir(dir_) / "summary.json"));
    QCOMPARE(summary["state"], "stopped");
    QCOMPARE(summary["stop_reason"], "the window was closed");
    QCOMPARE(summary["trials_a"].get<int>() + summary["trials_b"].get<int>(), 2);
    QVERIFY(sound.stops > 0);
  }

  // A set-up the copy test cannot move (no noise: the main window as it starts) is said to be so,
  // and nothing starts.
  void refusesASetUpWithoutNoise() {
    StoredPanel panel;
    StoredIndicators indicators;
    RecordedSound sound;
    Engine fresh(panel, indicators, sound);
    fresh.StartUp();
    HeardSound heard;
    CopyWindow window(fresh, &heard);
    window.ui.folder->setText(QString::fromStdString(dir_.string()));
    window.ui.start->click();
    QVERIFY(!window.Session());
    QVERIFY(!window.Waiting());
    QCOMPARE(window.LastAnnouncement(), QString("A's set-up has no noise: the copy test moves the wanted station "
                                                "against the set-up's noise (1 to 100)."));
    QVERIFY(window.ui.start->isEnabled());
    QVERIFY(heard.played.empty());
    // In view too, not only read out.
    QCOMPARE(window.ui.trial->text(), window.LastAnnouncement());
  }

  // At the size it opens with, every text has the room it needs and no row runs into the next;
  // the results folder shows the end of its path, and Browse is beside it.
  void showsEverythingAtItsOpeningSize() {
    CopyWindow window(*engine_, nullptr);
    window.ui.folder->setText(
        QStringLiteral("/home/someone/a/rather/long/path/to/where/copy/tests/go/pelqor-copytest"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize opened = window.size();
    // The longest each says: two lines of a reason, four of a result, and a status with a long path,
    // which takes lines from the plot.
    window.ui.trial->setText(QStringLiteral(
        "A's set-up has no noise: the copy test moves the wanted station against the set-up's noise (1 to 100)."));
    window.ui.result->setText(
        QStringLiteral("A: threshold -10.0 dB (95 % interval -11.0 .. -9.0 dB), 30 trials\n"
                       "B: threshold -12.0 dB (95 % interval -13.0 .. -11.0 dB), 30 trials\n"
                       "B is worth 2.0 dB (95 % interval 0.5 .. 3.5 dB)\nSaved in /home/x."));
    window.ui.status->setText(QString::fromStdString(present::CopySavedText(
        "/home/someone/with/a/results/folder/as/deep/as/anyone/would/ever/keep/one/for/the/tests/"
        "of/a/receiver/that/takes/many/evenings/pelqor-copytest")));
    QApplication::processEvents();
    // The room was there from the start: the window did not have to grow, and no row runs into
    // the next.
    QCOMPARE(window.size(), opened);
    for (QLabel* label : {window.ui.trial, window.ui.result, window.ui.status})
      QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->objectName()));
    const QList<QWidget*> rows = {window.ui.trial, window.ui.copy, window.ui.result, window.ui.plot, window.ui.status};
    for (int i = 0; i + 1 < rows.size(); ++i)
      QVERIFY2(rows[i]->geometry().bottom() < rows[i + 1]->geometry().top(), qPrintable(rows[i]->objectName()));
    QVERIFY(window.ui.status->geometry().bottom() < window.height());
    QVERIFY(window.ui.plot->height() >= present::kCopyPlotLeastHeight);
    QCOMPARE(window.ui.folder->cursorPosition(), window.ui.folder->text().size());
    QVERIFY(window.ui.browse->isVisible());
    QCOMPARE(window.ui.browse->geometry().center().y(), window.ui.folder->geometry().center().y());
  }

  void everyControlHasANameOfItsOwn() {
    CopyWindow window(*engine_, nullptr);
    std::set<QString> names;
    for (const present::AccessibleControl& control : present::kCopyWindowControls) {
      auto* widget = window.findChild<QWidget*>(QString::fromUtf8(control.control.data(), control.control.size()));
      QVERIFY2(widget, control.control.data());
      QVERIFY(!SaidName(widget).isEmpty());
      names.insert(SaidName(widget));
    }
    QCOMPARE(names.size(), present::kCopyWindowControls.size());
    // Without a sound output nothing can be heard, and it says so.
    QVERIFY(!window.ui.start->isEnabled());
    QVERIFY(window.LastAnnouncement().contains("No sound output"));
  }
};

}  // namespace pelqor::ui

QTEST_MAIN(pelqor::ui::CopyWindowTest)
#include "copy_window_test.moc"
