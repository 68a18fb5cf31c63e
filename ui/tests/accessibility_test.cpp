// The main window and the about window as assistive technology and the keyboard meet them, on
// the offscreen platform through the toolkit's accessibility interfaces: names, roles, value
// texts, announcements, and a run of the window without the mouse.
#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMessageBox>
#include <QtTest>
#include <cmath>
#include <set>

#include "present/accessible_names.h"
#include "present/compare_accessible.h"
#include "sound/playback_rules.h"
#include "ui/compare_window.h"
#include "ui/copy_window.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

using namespace pelqor;
using namespace pelqor::ui;

namespace {

// A sound output that keeps what it was asked to play and says that it plays it until told
// otherwise, as the sound server's output does.
struct FakeSound : SoundOutput, PlaybackControl {
  std::vector<SoundPlaying> played;
  SoundPlaying playing;
  int stops = 0;
  void Play(ImageBytes image, ImageTag tag) override {
    playing = {std::move(image), tag};
    played.push_back(playing);
  }
  bool SoundAvailable() const override { return true; }
  SoundPlaying PlayingSound() const override { return playing; }
  int64_t ElapsedMicroseconds() const override { return 0; }
  void Stop() override {
    ++stops;
    playing = {};
  }
};

QAccessibleInterface* Face(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeSound> sound_;
  std::unique_ptr<TForm1> form_;
  std::vector<QString> errors_;

  TForm1::Controls& ui() { return form_->ui; }

  void Show() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }

  // What the status line tells now: the last announcement.
  QString Said() { return Face(static_cast<QWidget*>(StatusLine(*form_)))->text(QAccessible::Name); }

  // A key as the keyboard gives it: to the control that has the focus.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key, modifiers);
  }

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

  void init() {
    errors_.clear();
    SetErrorBoxHandler([this](const QString&, const QString& text) { errors_.push_back(text); });
    sound_ = std::make_unique<FakeSound>();
    form_ = std::make_unique<TForm1>(*sound_, sound_.get());
    ui().Edit3->setText("E");  // short runs
  }

  void cleanup() {
    form_.reset();
    sound_.reset();
    SetErrorBoxHandler({});
  }

  // Every control that takes the focus has a role and a name of its own; the table's names are
  // the ones the toolkit tells.
  void everyFocusableControlHasARoleAndAUniqueName() {
    Show();
    int controls = 0;
    std::set<QString> names;
    for (QWidget* widget : form_->findChildren<QWidget*>()) {
      if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(form_.get()) || widget->isWindow()) continue;
      if (!ui().client->isAncestorOf(widget) || widget->parentWidget()->inherits("QComboBox")) continue;
      ++controls;
      QAccessibleInterface* face = Face(widget);
      QVERIFY(face);
      QString name = face->text(QAccessible::Name);
      if (face->role() == QAccessible::ComboBox) {
        // The toolkit names a combo box by its entry and tells its caption as its label.
        name.clear();
        for (const auto& [label, relation] : face->relations(QAccessible::Label))
          if (label->object() == ui().StaticText3) name = label->text(QAccessible::Name);
      }
      QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
      QVERIFY2(face->role() != QAccessible::NoRole && face->role() != QAccessible::Client,
               qPrintable(widget->objectName()));
      QVERIFY2(names.insert(name).second, qPrintable("not unique: " + name));
      const auto* entry = present::FindControl(present::kMainWindowControls, widget->objectName().toStdString());
      QVERIFY2(entry, qPrintable(widget->objectName()));
      if (!entry->name.empty()) QCOMPARE(name.toStdString(), std::string(entry->name));
    }
    QCOMPARE(controls, 22);                                                      // the tab stops
    QCOMPARE(Face(ui().RunButton1)->text(QAccessible::Name), QString("RUN A"));  // its caption
    QCOMPARE(Face(ui().Image1)->role(), QAccessible::Graphic);
    QCOMPARE(Face(ui().Image1)->text(QAccessible::Name), QString("Filter response"));
  }

  // The sliders tell their value in its unit; the figures worked out by hand from the design:
  // cut-off 44100 / P Hz, AF gain against G = 169 at the top.
  void slidersTellTheirValueInItsUnit_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("value");
    QTest::newRow("bandwidth 70") << "BandwidthBar" << 70 << "70, cut-off 2205 Hz";     // P 20
    QTest::newRow("bandwidth 5") << "BandwidthBar" << 5 << "5, cut-off 621 Hz";         // P 71
    QTest::newRow("bandwidth 120") << "BandwidthBar" << 120 << "120, cut-off 8820 Hz";  // P 5
    QTest::newRow("AF gain top") << "VolymBar1" << 0 << "0, 0 dB";
    QTest::newRow("AF gain 10") << "VolymBar1" << 10 << "10, -4.8 dB";       // G 97
    QTest::newRow("AF gain bottom") << "VolymBar1" << 40 << "40, -44.6 dB";  // G 1
    QTest::newRow("noise") << "Noise1" << 30 << "30 %";
    QTest::newRow("QRN") << "QRN1" << 100 << "100 %";
  }
  void slidersTellTheirValueInItsUnit() {
    QFETCH(QString, slider);
    QFETCH(int, position);
    QFETCH(QString, value);
    auto* bar = form_->findChild<QSlider*>(slider);
    QVERIFY(bar);
    bar->setValue(position);
    QAccessibleInterface* face = Face(bar);
    QCOMPARE(face->role(), QAccessible::Slider);
    QCOMPARE(face->text(QAccessible::Value), value);
    QVERIFY(face->text(QAccessible::Description).endsWith(": " + value));  // where a reader reads it
    QCOMPARE(face->valueInterface()->currentValue().toInt(), position);
  }

  // The picture tells the response it draws; its -20 dB point is where the designed taps' own
  // response, summed here in long double, crosses a tenth of its gain at 0 Hz.
  void filterPictureDescribesTheResponse() {
    Show();
    for (int position : {5, 40, 70, 120}) {
      ui().BandwidthBar->setValue(position);
      const QString told = Face(ui().Image1)->text(QAccessible::Description);
      QRegularExpressionMatch m = QRegularExpression("^Low-pass, cut-off (\\d+) Hz, -20 dB at (\\d+) Hz$").match(told);
      QVERIFY2(m.hasMatch(), qPrintable(told));
      const double cutoff = m.captured(1).toDouble(), point = m.captured(2).toDouble();
      FilterTapTable taps{};
      FilterViewWork work;
      ComputeFilterView(position, 0, taps, work);
      const auto db = [&taps](double hz) {
        long double sum = taps[kCentreTap], dc = taps[kCentreTap];
        for (int i = 1; i <= kCentreTap; ++i) {
          sum += 2.0L * taps[kCentreTap + i] * std::cos(6.283185307179586476925L * hz * i / 44100.0L);
          dc += 2.0L * taps[kCentreTap + i];
        }
        return static_cast<double>(20.0L * std::log10(std::fabs(sum / dc)));
      };
      QVERIFY2(point > cutoff, qPrintable(told));
      QVERIFY2(db(point + 0.5) <= -20.0 && db(point - 1.0) > -20.0, qPrintable(told));
      for (double hz = cutoff; hz < point - 1.0; hz += 1.0) QVERIFY2(db(hz) > -20.0, qPrintable(told));
    }
    QTest::mouseClick(ui().FilterBox, Qt::LeftButton);
    QVERIFY(Face(ui().Image1)->text(QAccessible::Description).endsWith("filter off, the sound passes unfiltered"));
    // While it shows the selected test's CW filter, it says so, with the filter's band.
    form_->engine().SetReceiver(1, ReceiverChoice{.cwFilter = true, .widthHz = 250});
    QTest::mouseClick(ui().TestButton2, Qt::LeftButton);
    QCOMPARE(Face(ui().Image1)->text(QAccessible::Description),
             QString("CW filter, sharp, 575 to 825 Hz between its -6 dB edges, in the low-pass's place: the filter "
                     "switch and the bandwidth do not act on the selected test"));
    QTest::mouseClick(ui().TestButton1, Qt::LeftButton);
    QVERIFY(Face(ui().Image1)->text(QAccessible::Description).startsWith("Low-pass, cut-off "));
  }

  // The red interferer labels and the test labels read as what they show.
  void testLabelsReadAsTheirMeaning() {
    QCOMPARE(Face(ui().Qlabel2)->text(QAccessible::Name), QString("Test B interferer: 100 W, 0 dB"));
    QCOMPARE(Face(ui().Label1)->text(QAccessible::Name), QString("Test A power: 100 W"));
    ui().QRMpedit->setText("7");
    QTest::mouseClick(ui().RunButton1, Qt::LeftButton);
    QCOMPARE(Face(ui().Qlabel1)->text(QAccessible::Name), QString("Test A interferer: 7W, 0 dB"));
    QCOMPARE(Face(ui().Label2)->text(QAccessible::Name), QString("Test A antenna gain: 0 dB"));
  }

  // A completed run is announced with its overload, which also stays in RUN's description;
  // a run that fails is not announced; playback is announced as it starts and ends.
  void runsAndPlaybackAreAnnounced() {
    Show();
    QCOMPARE(Said(), QString("Status"));  // nothing said yet
    QCOMPARE(Face(static_cast<QWidget*>(StatusLine(*form_)))->role(), QAccessible::StatusBar);
    QTest::mouseClick(ui().RunButton1, Qt::LeftButton);
    QCOMPARE(Said(), QString("Test A made, no overload"));
    QTest::mouseClick(ui().TestButton2, Qt::LeftButton);
    QCOMPARE(Said(), QString("Test B selected"));
    ui().PWREdit1->setText("1OO");
    QTest::mouseClick(ui().RunButton1, Qt::LeftButton);  // refused: nothing said
    QCOMPARE(errors_.size(), size_t(1));
    QCOMPARE(Said(), QString("Test B selected"));
    // A tone of amplitude 32767 (sqrt(1000 * 1073676.289)) with a little noise reaches the 16-bit
    // limit now and then.
    ui().PWREdit1->setText("1073676.289");
    ui().Noise1->setValue(1);
    int runs = 0;
    do {
      QTest::mouseClick(ui().RunButton1, Qt::LeftButton);
      if (ui().StaticText12->isHidden()) QCOMPARE(Said(), QString("Test B made, no overload"));
    } while (ui().StaticText12->isHidden() && ++runs < 40);
    QVERIFY(!ui().StaticText12->isHidden());
    QCOMPARE(Said(), QString("Test B made, overload: the sound hit the 16-bit limit"));
    QVERIFY(Face(ui().RunButton1)
                ->text(QAccessible::Description)
                .endsWith("Last run: Test B made, overload: the sound hit the 16-bit limit"));
    QCOMPARE(Face(ui().StaticText12)->text(QAccessible::Name), QString("Overload"));
    QVERIFY(!Face(ui().StaticText12)->state().invisible);

    sound_->playing = {};  // B was heard to its end
    QTRY_COMPARE(Said(), QString("Test B played"));
    QTest::mouseClick(ui().PlayButton1, Qt::LeftButton);
    QCOMPARE(Said(), QString("Playing test A"));
    sound_->playing = {};
    QTRY_COMPARE(Said(), QString("Test A played"));
  }

  // Without the mouse: to the power by Tab, RUN A, switch to B, RUN B, Play A, Play B, Stop,
  // Compare and the shortcut list, each by its key. Escape does nothing in the main window.
  void keyboardOnlyRun() {
    Show();
    QCOMPARE(QApplication::focusWidget(), ui().BandwidthBar);
    int tabs = 0;
    while (QApplication::focusWidget() != ui().PWREdit1 && tabs < 30) {
      Key(Qt::Key_Tab);
      ++tabs;
    }
    QCOMPARE(QApplication::focusWidget(), ui().PWREdit1);
    Key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "5");
    QCOMPARE(ui().PWREdit1->text(), QString("5"));
    qInfo("%d Tabs to 'Power, watts', typed 5", tabs);
    const QString caption = ui().RunButton1->text();
    const auto step = [this](const char* what, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      Key(key, modifiers);
      qInfo("%s -> '%s'", what, qPrintable(LastAnnouncement(*form_)));
    };
    step("F5", Qt::Key_F5);
    QCOMPARE(sound_->played.back().tag, ImageTag::A);
    QCOMPARE(ui().Label1->text(), QString("5 W"));
    step("Ctrl+T", Qt::Key_T, Qt::ControlModifier);
    QVERIFY(ui().TestButton2->isChecked());
    QCOMPARE(ui().RunButton1->text(), QString("RUN B"));
    step("F5", Qt::Key_F5);
    QCOMPARE(sound_->played.back().tag, ImageTag::B);
    QCOMPARE(LastAnnouncement(*form_), QString("Test B made, no overload"));
    step("F6", Qt::Key_F6);
    QCOMPARE(sound_->played.back().tag, ImageTag::A);
    step("F7", Qt::Key_F7);
    QCOMPARE(sound_->played.back().tag, ImageTag::B);
    step("F8", Qt::Key_F8);
    QCOMPARE(sound_->stops, 1);
    QCOMPARE(LastAnnouncement(*form_), QString("Sound stopped"));
    QCOMPARE(sound_->played.size(), size_t(4));
    step("Escape", Qt::Key_Escape);
    QVERIFY(form_->isVisible() && !form_->Form2().isVisible());
    QCOMPARE(QApplication::focusWidget(), ui().PWREdit1);
    step("F9", Qt::Key_F9);
    QVERIFY(form_->Compare() && form_->Compare()->isVisible());
    form_->activateWindow();
    QApplication::setActiveWindow(form_.get());
    step("F11", Qt::Key_F11);
    auto* copy = dynamic_cast<CopyWindow*>(form_->findChild<QWidget*>("CopyTestWindow"));
    QVERIFY(copy && copy->isVisible());
    form_->activateWindow();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(!ui().StaticText9->isHidden());
    step("Ctrl+I", Qt::Key_I, Qt::ControlModifier);
    QVERIFY(ui().StaticText9->isHidden());  // the impulse curve's legend, hidden as a click hides it
    step("F1", Qt::Key_F1);
    auto* list = form_->findChild<QMessageBox*>("ShortcutList");
    QVERIFY(list && list->isVisible());
    QVERIFY(list->text().contains("F5: RUN"));
    QVERIFY(list->text().contains("Ctrl+3: Play X"));
    QCOMPARE(list->text().count('\n') + 1, int(present::kShortcuts.size() + 1 + present::kCompareShortcuts.size()));
    // No shortcut changed a caption.
    QCOMPARE(ui().RunButton1->text(), QString("RUN B"));
    QCOMPARE(caption, QString("RUN A"));
    QCOMPARE(ui().PlayButton1->text(), QString("Play A"));
    QVERIFY(errors_.empty());
  }

  // The companion window opened by its key and made the active window, after a run of each test
  // (A at 5 W, B at 100 W: the power row differs).
  CompareWindow* OpenCompare() {
    ui().PWREdit1->setText("5");
    QTest::mouseClick(ui().RunButton1, Qt::LeftButton);
    QTest::mouseClick(ui().TestButton2, Qt::LeftButton);
    QTest::mouseClick(ui().RunButton1, Qt::LeftButton);
    Show();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
    CompareWindow* compare = form_->Compare();
    if (!compare) return nullptr;
    compare->BlindSeed = 7;
    compare->activateWindow();
    QApplication::setActiveWindow(compare);
    if (!QTest::qWaitForWindowActive(compare)) return nullptr;
    return compare;
  }

  // Every control of the companion window that takes the focus has a role and a name of its own
  // (those of the table); the rows that differ say so in words; its keys are its own.
  void compareWindowControlsHaveARoleAndAUniqueName() {
    CompareWindow* compare = OpenCompare();
    QVERIFY(compare);
    int controls = 0, named = 0;
    std::set<QString> names;
    // Page by page: each control is counted on the page that shows it, the strip under the pages once.
    std::set<QWidget*> shown;
    for (int page = 0; page < compare->ui.pages->count(); ++page) {
      compare->ui.pages->setCurrentIndex(page);
      for (QWidget* widget : compare->findChildren<QWidget*>())
        if (widget->isVisibleTo(compare)) shown.insert(widget);
    }
    compare->ui.pages->setCurrentIndex(0);
    for (QWidget* widget : compare->findChildren<QWidget*>()) {
      if (widget->focusPolicy() == Qt::NoFocus || !shown.contains(widget) || widget->isWindow()) continue;
      if (widget->parentWidget()->inherits("QComboBox") || widget->parentWidget()->inherits("QAbstractSpinBox"))
        continue;
      ++controls;
      QAccessibleInterface* face = Face(widget);
      QVERIFY(face);
      const QString name = face->text(QAccessible::Name);
      if (!name.isEmpty()) ++named;
      const auto* entry = present::FindControl(present::kCompareWindowControls, widget->objectName().toStdString());
      QVERIFY2(entry, qPrintable(widget->metaObject()->className() + (" " + widget->objectName())));
      QVERIFY2(name.toStdString() == std::string(entry->name), qPrintable(widget->objectName() + ": " + name));
      QVERIFY2(face->role() != QAccessible::NoRole && face->role() != QAccessible::Client,
               qPrintable(widget->objectName()));
      QVERIFY2(names.insert(name).second, qPrintable("not unique: " + name));
    }
    qInfo("%d focusable controls, %d named", controls, named);
    QCOMPARE(controls, 54);  // the tab stops: the row of pages and the controls on them and under them
    QCOMPARE(Face(compare->ui.fading[1])->role(), QAccessible::ComboBox);
    QCOMPARE(Face(compare->ui.fading[1])->text(QAccessible::Value), QString("none"));
    QCOMPARE(Face(compare->ui.trials)->role(), QAccessible::SpinBox);
    // The power row differs: its cells say so; the speed row does not.
    QAccessibleTableInterface* table = Face(compare->ui.settings)->tableInterface();
    QVERIFY(table);
    int power = -1, speed = -1;
    for (int r = 0; r < compare->ui.settings->rowCount(); ++r) {
      const QString row = compare->ui.settings->verticalHeaderItem(r)->text();
      if (row.startsWith("Power")) power = r;
      if (row.startsWith("CW speed")) speed = r;
    }
    QVERIFY(power >= 0 && speed >= 0);
    QVERIFY(compare->RowDiffers(power) && !compare->RowDiffers(speed));
    // Named by the value shown, as the list's cells are on Windows; the difference is said once,
    // in the description.
    QAccessibleInterface* cell = table->cellAt(power, 0);
    QCOMPARE(cell->text(QAccessible::Name), compare->ui.settings->item(power, 0)->text());
    QVERIFY(cell->text(QAccessible::Description).startsWith("A and B differ in Power"));
    QCOMPARE(table->cellAt(speed, 1)->text(QAccessible::Name), compare->ui.settings->item(speed, 1)->text());
    QVERIFY(table->cellAt(speed, 1)->text(QAccessible::Description).isEmpty());
    // No key of the companion window is one of the main window's.
    for (const present::Shortcut& key : present::kCompareShortcuts)
      for (const present::Shortcut& main : present::kShortcuts)
        QVERIFY2(QKeySequence(QString::fromUtf8(key.keys.data(), key.keys.size())) !=
                     QKeySequence(QString::fromUtf8(main.keys.data(), main.keys.size())),
                 key.keys.data());
  }

  // A blind test of 8 trials by keyboard alone: Tab to the trials, type 8, Tab to Start, Space;
  // then in each trial play A, B and X by their keys and answer by key, right in all but the
  // first. Every step is read from the status line; the verdict comes as the last answer is given.
  void blindTestByKeyboardAlone() {
    CompareWindow* compare = OpenCompare();
    QVERIFY(compare);
    const auto said = [compare] { return LastAnnouncement(*compare); };
    const auto step = [&](const char* what, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
      QTest::keyClick(QApplication::focusWidget(), key, modifiers);
      qInfo("%s -> '%s'", what, qPrintable(said()));
    };
    QVERIFY(compare->findChild<QWidget*>("CompareStatus"));
    QCOMPARE(Face(compare->findChild<QWidget*>("CompareStatus"))->text(QAccessible::Name), QString("Compare status"));
    // Playback started and heard to its end.
    step("Ctrl+1", Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(said(), QString("Playing test A"));
    QCOMPARE(sound_->played.back().tag, ImageTag::A);
    sound_->playing = {};
    QTRY_COMPARE(said(), QString("Test A played"));
    qInfo("(heard to its end) -> '%s'", qPrintable(said()));
    // A sound the main window started in its place is not announced as A's end.
    step("Ctrl+1", Qt::Key_1, Qt::ControlModifier);
    sound_->playing = {std::make_shared<const std::vector<uint8_t>>(*sound_->playing.image), ImageTag::B};
    QTest::qWait(250);
    sound_->playing = {};
    QTest::qWait(250);
    QCOMPARE(said(), QString("Playing test A"));
    // The blind test's page by its key, then Tab to its first control.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    QCOMPARE(compare->ui.pages->currentIndex(), 2);
    int tabs = 0;
    while (QApplication::focusWidget() != compare->ui.trials && tabs < 40) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      qInfo("Tab -> focus on '%s'", qPrintable(Face(QApplication::focusWidget())->text(QAccessible::Name)));
      ++tabs;
    }
    QCOMPARE(QApplication::focusWidget(), compare->ui.trials);
    qInfo("%d Tabs to 'Blind test trials'", tabs);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "8");
    QCOMPARE(compare->ui.trials->value(), 8);
    step("Tab", Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), compare->ui.start);
    step("Space", Qt::Key_Space);
    QCOMPARE(said(), QString("Blind test started. Trial 1 of 8"));
    QCOMPARE(QApplication::focusWidget(), compare->ui.playX);
    for (int trial = 1; trial <= 8; ++trial) {
      step("Ctrl+1", Qt::Key_1, Qt::ControlModifier);
      QCOMPARE(said(), QString("Playing test A"));
      step("Ctrl+2", Qt::Key_2, Qt::ControlModifier);
      QCOMPARE(said(), QString("Playing test B"));
      QCOMPARE(sound_->played.back().tag, ImageTag::B);
      step("Ctrl+3", Qt::Key_3, Qt::ControlModifier);
      QCOMPARE(said(), QString("Playing X"));  // never which
      const bool xIsA = compare->Test()->XIsA();
      QCOMPARE(sound_->played.back().tag, xIsA ? ImageTag::A : ImageTag::B);
      const bool answerA = trial == 1 ? !xIsA : xIsA;
      step(answerA ? "Ctrl+Shift+A" : "Ctrl+Shift+B", answerA ? Qt::Key_A : Qt::Key_B,
           Qt::ControlModifier | Qt::ShiftModifier);
      if (trial < 8) QCOMPARE(said(), QString("Answered. Trial %1 of 8").arg(trial + 1));
    }
    QCOMPARE(said(), QString("Blind test done: 7 of 8 correct, p = 0.035: a difference was heard"));
    QCOMPARE(compare->ui.result->text(), QString("7 of 8 correct, p = 0.035: a difference was heard"));
    QCOMPARE(QApplication::focusWidget(), compare->ui.start);  // the focus stays in the window
    step("Ctrl+3", Qt::Key_3, Qt::ControlModifier);            // no test: Play X is off and says nothing
    QCOMPARE(said(), QString("Blind test done: 7 of 8 correct, p = 0.035: a difference was heard"));
    step("Ctrl+2", Qt::Key_2, Qt::ControlModifier);
    step("Ctrl+0", Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(said(), QString("Sound stopped"));
    QCOMPARE(compare->ui.playX->text(), QString("Play X"));  // no caption changed
    QCOMPARE(compare->ui.xIsA->text(), QString("X is A"));
    QVERIFY(errors_.empty());
  }

  // The about window: named, and hidden by Escape or Enter as by the click on its notice.
  void aboutWindowClosesByKey_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("hides");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << false;
    QTest::newRow("A") << int(Qt::Key_A) << false;
  }
  void aboutWindowClosesByKey() {
    QFETCH(int, key);
    QFETCH(bool, hides);
    ui().About->trigger();
    TForm2& about = form_->Form2();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(Face(about.StaticText1)->text(QAccessible::Name), QString("About Pelqor"));
    QCOMPARE(Face(about.StaticText1)->text(QAccessible::Description), QString("Escape or Enter closes this window"));
    QTest::keyClick(&about, Qt::Key(key));
    QCOMPARE(about.isHidden(), hides);
  }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
