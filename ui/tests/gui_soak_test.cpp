// The real window under thousands of random user actions: typing into every edit, moving the
// sliders, clicking every button, check box and radio button, picking keying shapes, the menu
// commands. Error boxes are answered at once. After every action the window must be consistent
// (RUN caption, label units, the bandwidth slider following Filter, the engine's images intact)
// and every error box must carry one of the program's own messages; and memory must not grow
// from run to run.
//
// PELQOR_SOAK_SEED and PELQOR_SOAK_ACTIONS choose another sequence or length (default 5, 20000).
#include <malloc.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QWheelEvent>
#include <QtTest>
#include <deque>
#include <random>

#include "tests/own_messages.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

using namespace pelqor;
using namespace pelqor::ui;

namespace {

struct CountedSound : SoundOutput {
  int plays = 0;
  void Play(ImageBytes, ImageTag) override { ++plays; }
};

size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

unsigned EnvironmentNumber(const char* name, unsigned fallback) {
  const QByteArray value = qgetenv(name);
  bool ok = false;
  const unsigned number = value.toUInt(&ok);
  return ok ? number : fallback;
}

// What users type: mostly numbers that convert, so that most runs go through, and then everything
// else. Most speeds are fast and most texts short, so that runs stay quick; some are the
// window's defaults, some too slow, some not numbers at all.
const QStringList kGoodNumbers = {"100", "5", " 25 ", "+3", "-6", "1.5", "2.5e1", "0", "-0", "-98642", "4294967296"};
const QStringList kBadNumbers = {"1,5", "-5", "1e39", "1e4930", "1e5000", "98642", "inf",
                                 "nan", "",   "100W", "сто",    "3 dB",   "0x10",  "１００"};
const QStringList kGoodSpeeds = {"600", "1200", "3000", "20000", "529200", "2147483647", " +900 ", "150", "11"};
const QStringList kBadSpeeds = {"0", "-0", "5", "-3", "fast", "", "150.0", "2147483648"};
const QStringList kGoodPitches = {"700", "440", " 1000 ", "-700", "0", "2147483647"};
const QStringList kBadPitches = {"700 Hz", "", "x", "семьсот", "7e2"};
const QStringList kTexts = {"E",     "TEST", "",       "-:",     "ÄÅÖÜ äåöü", "Привет", "CQ",
                            "sos ?", "5NN",  "e e e ", "@/.,!*", "QX9QQQ",    "T"};
const QString kLongText = "CQ CQ CQ DE QX9QQQ QX9QQQ PSE K";

}  // namespace

class GuiSoakTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CountedSound> sound_;
  std::unique_ptr<TForm1> form_;
  std::vector<QString> errors_;  // error box texts, answered as they come
  std::mt19937 random_;
  std::deque<QString> recent_;  // the last actions, for the failure message

  TForm1::Controls& ui() { return form_->ui; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  template <class T>
  const T& PickOf(const QList<T>& list) {
    return list[Pick(static_cast<int>(list.size()))];
  }

  void Note(const QString& action) {
    recent_.push_back(action);
    if (recent_.size() > 12) recent_.pop_front();
  }
  QByteArray Recent() const {
    QStringList lines(recent_.begin(), recent_.end());
    return ("after: " + lines.join(" | ")).toUtf8();
  }

  // The window is shown and active, as after start-up or after Exit and a new start of the view.
  void EnsureShown() {
    if (form_->isVisible()) return;
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void Click(QWidget* control) {
    if (control->isVisible()) QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
  }

  // Key by key; keyClicks knows only Latin-1, so other characters come as keys of their own text.
  static void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      if (c.unicode() < 0x80)
        QTest::keyClick(widget, c.toLatin1());
      else
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  void Type(QLineEdit* edit, const QString& text) {
    Click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
      QTest::keyClick(edit, Qt::Key_Delete);
    else
      TypeKeys(edit, text);
    QCOMPARE(edit->text(), text);  // what was typed is what the engine reads
  }

  void MoveSlider(QSlider* slider) {
    if (!slider->isVisible()) return;
    static const Qt::Key kKeys[] = {Qt::Key_Left,     Qt::Key_Right,  Qt::Key_Up,   Qt::Key_Down,
                                    Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End};
    switch (Pick(3)) {
      case 0: {  // keyboard
        slider->setFocus(Qt::TabFocusReason);
        const int presses = 1 + Pick(4);
        for (int i = 0; i < presses; ++i) QTest::keyClick(slider, kKeys[Pick(8)]);
        break;
      }
      case 1: {  // a click on the channel: a page towards the click
        const QPoint at(Pick(slider->width()), Pick(slider->height()));
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
        break;
      }
      case 2: {  // the wheel
        const QPoint at = slider->rect().center();
        QWheelEvent wheel(at, slider->mapToGlobal(at), {}, QPoint(0, Chance(50) ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(slider, &wheel);
        break;
      }
    }
  }

  void PickKeying() {
    QComboBox* combo = ui().keying1;
    if (Chance(50)) {
      combo->setFocus(Qt::TabFocusReason);
      QTest::keyClick(combo, Chance(50) ? Qt::Key_Down : Qt::Key_Up);
      return;
    }
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    QVERIFY(QTest::qWaitForWindowExposed(list->window()));
    const QRect row = list->visualRect(combo->model()->index(Pick(combo->count()), 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    if (list->isVisible()) combo->hidePopup();
  }

  QLineEdit* EditFor(int which) {
    QLineEdit* edits[] = {ui().PWREdit1, ui().Edit2,    ui().CWSpeed, ui().CWpitch,
                          ui().Edit3,    ui().QRMpedit, ui().QRMant,  ui().QRMpitch};
    return edits[which];
  }

  // One random action, as a user would take it.
  void Act() {
    EnsureShown();
    const int roll = Pick(1000);
    if (roll < 300) {
      const int which = Pick(8);
      QLineEdit* edit = EditFor(which);
      QString text;
      const bool good = Chance(80);
      if (edit == ui().CWSpeed)
        text = PickOf(good ? kGoodSpeeds : kBadSpeeds);
      else if (edit == ui().CWpitch || edit == ui().QRMpitch)
        text = PickOf(good ? kGoodPitches : kBadPitches);
      else if (edit == ui().Edit3)
        text = Chance(3) ? kLongText : PickOf(kTexts);
      else
        text = PickOf(good ? kGoodNumbers : kBadNumbers);
      Note(QString("type '%1' into %2").arg(text, QString::number(which)));
      Type(edit, text);
    } else if (roll < 500) {
      QSlider* sliders[] = {ui().Noise1, ui().QRN1, ui().BandwidthBar, ui().VolymBar1};
      const int which = Pick(4);
      Note(QString("move slider %1").arg(which));
      MoveSlider(sliders[which]);
    } else if (roll < 600) {
      Note("RUN");
      Run([this] { Click(ui().RunButton1); });
    } else if (roll < 630) {
      Note("Random");
      Click(ui().Button3);
    } else if (roll < 670) {
      Note("Play");
      Click(Chance(50) ? ui().PlayButton1 : ui().PlayButton2);
    } else if (roll < 760) {
      QCheckBox* boxes[] = {ui().ChirpBox1, ui().QRMbox, ui().FilterBox};
      const int which = Pick(3);
      Note(QString("tick box %1").arg(which));
      Click(boxes[which]);
    } else if (roll < 830) {
      Note("switch test");
      Click(Chance(50) ? ui().TestButton1 : ui().TestButton2);
    } else if (roll < 880) {
      Note("keying");
      PickKeying();
    } else if (roll < 900) {
      Note("Vad är detta");
      Run([this] { ui().Vadrdetta1->trigger(); });
    } else if (roll < 930) {
      Note("About...");
      ui().About->trigger();
    } else if (roll < 960) {
      Note("hide About");
      Click(form_->Form2().StaticText1);
    } else if (roll < 965) {
      Note("Exit");
      ui().exit1->trigger();
    } else if (roll < 967) {
      Note("Impulsrespons");
      Click(ui().StaticText9);
    } else {
      Note("tab");
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form_.get(), Qt::Key_Tab);
    }
  }

  // A run, by RUN or by the demonstration: it completes and plays with the cursor restored, or
  // it shows exactly one error box and plays nothing. Either way CWpitch keeps its text.
  void Run(const std::function<void()>& press) {
    const QString pitch = ui().CWpitch->text();
    const size_t errorsBefore = errors_.size();
    const int playsBefore = sound_->plays;
    press();
    QCOMPARE(ui().CWpitch->text(), pitch);
    const bool failed = errors_.size() > errorsBefore;
    QCOMPARE(sound_->plays, playsBefore + (failed ? 0 : 1));
    if (!failed) QVERIFY2(!ui().RunButton1->testAttribute(Qt::WA_SetCursor), "hourglass left after a run");
  }

  void CheckConsistent(size_t errorsChecked) {
    const bool testA = ui().TestButton1->isChecked();
    QVERIFY2(testA != ui().TestButton2->isChecked(), Recent());
    QVERIFY2(ui().RunButton1->text() == (testA ? "RUN A" : "RUN B"), Recent());
    for (QLabel* label : {ui().Label1, ui().Label3}) QVERIFY2(label->text().endsWith(" W"), Recent());
    for (QLabel* label : {ui().Label2, ui().Label4}) QVERIFY2(label->text().endsWith(" dB"), Recent());
    QVERIFY2(ui().BandwidthBar->isHidden() == !ui().FilterBox->isChecked(), Recent());
    QVERIFY2(ui().Qlabel1->isHidden() == !ui().QRMbox->isChecked(), Recent());
    QVERIFY2(ui().Qlabel2->isHidden() == !ui().QRMbox->isChecked(), Recent());
    for (size_t i = errorsChecked; i < errors_.size(); ++i) {
      const QString& text = errors_[i];
      QVERIFY2(text.endsWith('.'), Recent());
      QVERIFY2(testing::IsOwnRunMessage(text.chopped(1).toStdString(), *form_, form_->engine().DecimalSeparator()),
               (text + " " + Recent()).toUtf8());
    }
    const Engine& engine = form_->engine();
    for (const SoundBuffer* image : {&engine.SoundA, &engine.SoundB}) {
      for (int word : {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22})
        QVERIFY2(static_cast<uint16_t>((*image)[word]) == HeaderImage[word], Recent());
    }
    for (int p = 0; p <= kFirstDataWord; ++p) QVERIFY2(engine.QrmBuffer[p] == 0, Recent());
    QVERIFY2(engine.WritePos >= 0 && engine.WritePos < kBufferSize, Recent());
    for (int j = 1; j <= kCentreTap; ++j)
      QVERIFY2(engine.FilterTaps[kCentreTap - j] == engine.FilterTaps[kCentreTap + j], Recent());
  }

 private slots:
  void initTestCase() {
    QApplication::setQuitOnLastWindowClosed(false);
    // The offscreen platform cannot raise windows or grab the keyboard for popups, and says so
    // every time; nothing else is kept from the log.
    static QtMessageHandler testLog = nullptr;
    testLog = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
      if (!text.startsWith("This plugin does not support")) testLog(type, context, text);
    });
  }

  void init() {
    errors_.clear();
    recent_.clear();
    SetErrorBoxHandler([this](const QString& caption, const QString& text) {
      QCOMPARE(caption, QString("Pelqor"));
      errors_.push_back(text);
    });
    sound_ = std::make_unique<CountedSound>();
    form_ = std::make_unique<TForm1>(*sound_);
    EnsureShown();
  }

  void cleanup() {
    form_.reset();
    sound_.reset();
    SetErrorBoxHandler({});
  }

  void randomUserActionsKeepTheWindowConsistent() {
    const unsigned seed = EnvironmentNumber("PELQOR_SOAK_SEED", 5);
    const unsigned actions = EnvironmentNumber("PELQOR_SOAK_ACTIONS", 20000);
    random_.seed(seed);
    qInfo("seed %u, %u actions", seed, actions);
    size_t heapAfterWarmUp = 0;
    size_t errorBoxes = 0;
    for (unsigned i = 0; i < actions; ++i) {
      errors_.clear();  // checked after each action, then only counted, so that the log holds no memory
      Act();
      QCoreApplication::processEvents();  // a user's actions come from the event loop, which runs between them
      if (QTest::currentTestFailed()) return;
      CheckConsistent(0);
      if (QTest::currentTestFailed()) return;
      errorBoxes += errors_.size();
      if (i == actions / 4) heapAfterWarmUp = HeapInUse();
    }
    const int runs = sound_->plays;
    qInfo("%d plays, %zu error boxes, heap %zu KB after warm-up, %zu KB at the end", runs, errorBoxes,
          heapAfterWarmUp / 1024, HeapInUse() / 1024);
    // Each edit keeps its undo history (Qt's, some 40 bytes a key typed), which is all that may grow
    // here: about 600 KB over these actions. What a run costs is measured on its own below.
    QVERIFY(HeapInUse() < heapAfterWarmUp + 2 * 1024 * 1024);
  }

  void pastedParagraphsArriveWhole() {
    const QString paragraph = QString("Сто ватт\nи ещё немного, ") + QChar(0) + "и NUL";
    for (QLineEdit* edit : {ui().PWREdit1, ui().Edit2, ui().QRMpedit, ui().QRMant}) {
      Click(edit);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QApplication::clipboard()->setText(paragraph);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      QCOMPARE(edit->text(), paragraph);
      errors_.clear();
      Click(ui().RunButton1);
      QCOMPARE(errors_, std::vector<QString>{"'" + paragraph + "' is not a valid floating point value."});
      Type(edit, edit == ui().PWREdit1 || edit == ui().QRMpedit ? "100" : "0");
    }
    const QString longText(40000, QChar('E'));
    Type(ui().CWSpeed, "20000");
    Click(ui().Edit3);
    QApplication::clipboard()->setText(longText);
    QTest::keyClick(ui().Edit3, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ui().Edit3, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(ui().Edit3->text().size(), longText.size());
  }

  void memoryDoesNotGrowFromRunToRun() {
    // Every stage of a run: the interferer, noise and static, the filter; both tests; the
    // demonstration; failed runs too.
    Type(ui().CWSpeed, "3000");
    Type(ui().Edit3, "TEST DE QX9QQQ");
    Click(ui().QRMbox);
    ui().Noise1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui().Noise1, Qt::Key_PageUp);
    ui().QRN1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ui().QRN1, Qt::Key_PageUp);
    auto cycle = [this](int i) {
      Click(i % 2 == 0 ? ui().TestButton1 : ui().TestButton2);
      Click(ui().RunButton1);
      if (i % 5 == 0) ui().Vadrdetta1->trigger();
      if (i % 7 == 0) {
        Type(ui().CWpitch, "high");
        Click(ui().RunButton1);  // stops at the first element
        Type(ui().CWpitch, "700");
      }
      QCoreApplication::processEvents();
    };
    for (int i = 0; i < 20; ++i) cycle(i);
    const size_t heapBefore = HeapInUse();
    for (int i = 20; i < 220; ++i) cycle(i);
    const size_t heapAfter = HeapInUse();
    qInfo("heap %zu KB after 20 cycles, %zu KB after 220", heapBefore / 1024, heapAfter / 1024);
    QVERIFY(sound_->plays > 200);
    QVERIFY(heapAfter < heapBefore + 64 * 1024);
  }
};

QTEST_MAIN(GuiSoakTest)
#include "gui_soak_test.moc"
