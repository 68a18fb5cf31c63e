// The event rules: which user actions and which assignments in code raise a handler.
#include "ui/event_rules.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QtTest>

using namespace pelqor::ui;

// Qt Test calls init before and cleanup after each test function and each of its data rows, so no
// widget state carries over from one case to the next.
class EventRulesTest : public QObject {
  Q_OBJECT

  QWidget* window_ = nullptr;
  QLineEdit* other_ = nullptr;  // somewhere else for the focus to be

  // Needed by the cases where a later click or setFocus must really move the focus, such as the
  // check box's enter event.
  void ShowWithFocusElsewhere() {
    window_->show();
    QApplication::setActiveWindow(window_);
    // QApplication::focusWidget() stays null while no window is active, so the wait has to come
    // before the focus check.
    QVERIFY(QTest::qWaitForWindowActive(window_));
    other_->setFocus();
    QCOMPARE(QApplication::focusWidget(), other_);
  }

 private slots:
  void init() {
    window_ = new QWidget;
    window_->resize(300, 300);
    other_ = new QLineEdit(window_);
    // Rows 250 to 269 lie below the controls the tests place, so a click meant for one of them
    // cannot land here.
    other_->setGeometry(0, 250, 100, 20);
  }
  // Deleting the parent deletes its children, which is why the tests create their widgets with new
  // and never delete them.
  void cleanup() { delete window_; }

  void trackBarAssignmentRaisesNothing() {
    auto* bar = new QSlider(Qt::Horizontal, window_);
    bar->setRange(5, 120);
    int changes = 0;
    OnTrackBarChange(bar, [&] { ++changes; });
    bar->setValue(50);
    bar->setSliderPosition(60);
    // The position is 60 here, so the new minimum pushes it to 70: a change made by code without
    // naming a position.
    bar->setRange(70, 80);  // moves the position into the new range
    QCOMPARE(changes, 0);
  }

  // Each key raises one notification when pressed and one more when released, also when the
  // position cannot move any further.
  void trackBarKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("position");
    QTest::addRow("right") << 70 << int(Qt::Key_Right) << 71;
    QTest::addRow("left") << 70 << int(Qt::Key_Left) << 69;
    // One page step of 2 down from 70.
    QTest::addRow("page down") << 70 << int(Qt::Key_PageDown) << 68;
    QTest::addRow("end") << 70 << int(Qt::Key_End) << 120;
    QTest::addRow("home") << 70 << int(Qt::Key_Home) << 5;
    QTest::addRow("right at the end") << 120 << int(Qt::Key_Right) << 120;
    QTest::addRow("home at the start") << 5 << int(Qt::Key_Home) << 5;
  }
  void trackBarKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, position);
    auto* bar = new QSlider(Qt::Horizontal, window_);
    bar->setGeometry(0, 0, 188, 34);
    bar->setRange(5, 120);
    // With Qt's default page step of 10 the page down row would end at 60 instead of 68.
    bar->setPageStep(2);
    bar->setValue(start);
    std::vector<int> seen;  // the position each notification reads
    // Reading the position inside the handler also checks the timing: a notification sent before
    // the move would record 70 rather than 71 in the "right" row.
    OnTrackBarChange(bar, [&] { seen.push_back(bar->sliderPosition()); });
    // keyClick sends a press and then a release, hence two equal entries in the expected list.
    QTest::keyClick(bar, Qt::Key(key));
    QCOMPARE(seen, (std::vector<int>{position, position}));
    QCOMPARE(bar->value(), position);
  }

  void trackBarDragNotifiesEveryStepAndItsEnd() {
    auto* bar = new QSlider(Qt::Horizontal, window_);
    bar->setGeometry(0, 0, 188, 34);
    bar->setRange(0, 100);
    ShowWithFocusElsewhere();
    std::vector<int> seen;
    OnTrackBarChange(bar, [&] { seen.push_back(bar->sliderPosition()); });
    QStyleOptionSlider option;
    option.initFrom(bar);
    const QPoint thumb = bar->rect().topLeft() + QPoint(6, bar->height() / 2);  // the thumb at 0
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
    for (int dx = 20; dx <= 100; dx += 20) {
      // A move has no button of its own, but reports the left one as still held; that makes it a
      // drag step.
      QMouseEvent move(QEvent::MouseMove, thumb + QPoint(dx, 0), bar->mapToGlobal(thumb + QPoint(dx, 0)), Qt::NoButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(bar, &move);
    }
    // Taken before the release, so that the release's own notification can be counted apart. It
    // includes anything the press raised.
    const int moves = static_cast<int>(seen.size());
    QTest::mouseRelease(bar, Qt::LeftButton, {}, thumb + QPoint(100, 0));
    QVERIFY2(moves >= 4, "one notification per step of the drag");
    QCOMPARE(static_cast<int>(seen.size()), moves + 1);  // and one more at its end
    QCOMPARE(seen.back(), bar->value());
    // The slider starts at 0, so this proves that the press caught the thumb and the moves dragged
    // it.
    QVERIFY(bar->value() > 0);
  }

  void trackBarWheelNotifies() {
    auto* bar = new QSlider(Qt::Horizontal, window_);
    bar->setGeometry(0, 0, 188, 34);
    bar->setRange(0, 100);
    bar->setValue(50);
    int changes = 0;
    OnTrackBarChange(bar, [&] { ++changes; });
    const QPointF at(90, 17);
    QWheelEvent wheel(at, bar->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(bar, &wheel);
    // Only a change is required, as the distance one wheel notch covers depends on the scroll
    // settings.
    QVERIFY(bar->value() != 50);
    QCOMPARE(changes, 1);
    bar->setSliderPosition(10);  // an assignment right after the wheel is still none
    // If the wheel left the handler armed, the assignment above would make this 2.
    QCOMPARE(changes, 1);
  }

  void comboBoxChangesOnlyWhenTheUserChangesTheSelection() {
    auto* combo = new QComboBox(window_);
    combo->addItems({"Hard", "Normal", "Soft", "Ringing", "Chirp"});
    // addItems has selected entry 0; this clears the selection, so the handler is connected with
    // nothing chosen.
    combo->setCurrentIndex(-1);
    std::vector<int> seen;
    OnComboBoxChange(combo, [&] { seen.push_back(combo->currentIndex()); });
    combo->setCurrentIndex(1);  // as start-up does
    QVERIFY(seen.empty());
    ShowWithFocusElsewhere();
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(seen, std::vector<int>{0});
    QTest::keyClick(combo, Qt::Key_Up);  // already at the first entry
    QCOMPARE(seen, std::vector<int>{0});
    // Picking the selected entry from the list is no change; picking another is.
    for (int pick : {0, 2}) {
      combo->showPopup();
      QAbstractItemView* list = combo->view();
      // The list may open and close with a delay, so both states are polled instead of checked
      // once.
      QTRY_VERIFY(list->isVisible());
      // This moves only the list's own current row; the combo box takes it over on Return.
      list->setCurrentIndex(combo->model()->index(pick, 0));
      QTest::keyClick(list, Qt::Key_Return);
      QTRY_VERIFY(!list->isVisible());
    }
    // Entry 0 was already selected, so the first pick adds nothing and the second adds the 2.
    QCOMPARE(seen, (std::vector<int>{0, 2}));
  }

  // Unlike the slider, combo box and check box, a radio button raises its handler for an
  // assignment in code too. Both buttons share a parent, so Qt unchecks one when the other is
  // checked, and that unchecking must stay silent.
  void radioButtonClicksWhenItBecomesChecked() {
    auto* a = new QRadioButton("Test A", window_);
    auto* b = new QRadioButton("Test B", window_);
    a->setGeometry(0, 0, 80, 20);
    b->setGeometry(0, 30, 80, 20);
    QStringList clicks;
    OnRadioButtonClick(a, [&] { clicks << "A"; });
    OnRadioButtonClick(b, [&] { clicks << "B"; });
    a->setChecked(true);  // by code: raises A
    QCOMPARE(clicks, QStringList{"A"});
    ShowWithFocusElsewhere();
    QTest::mouseClick(a, Qt::LeftButton);  // already checked: nothing
    QCOMPARE(clicks, QStringList{"A"});
    QTest::mouseClick(b, Qt::LeftButton);  // B checked, A unchecked: only B
    QCOMPARE(clicks, (QStringList{"A", "B"}));
    a->setChecked(true);
    QCOMPARE(clicks, (QStringList{"A", "B", "A"}));
  }

  void checkBoxEntersBeforeItsClickAndIgnoresAssignments() {
    auto* box = new QCheckBox("Filter", window_);
    box->setGeometry(0, 0, 60, 20);
    // StrongFocus takes the focus on a click as well as on Tab; without the former the mouse click
    // below might raise no enter.
    box->setFocusPolicy(Qt::StrongFocus);
    QStringList events;
    OnEnter(box, [&] { events << "enter"; });
    OnCheckBoxClick(box, [&] { events << "click"; });
    // Leaves the box checked without an event, so the single click below must uncheck it.
    box->setChecked(true);
    QVERIFY(events.isEmpty());
    ShowWithFocusElsewhere();
    QTest::mouseClick(box, Qt::LeftButton);
    // The focus moves on the press and the click comes with the release, which fixes this order.
    QCOMPARE(events, (QStringList{"enter", "click"}));
    QVERIFY(!box->isChecked());
    QTest::keyClick(box, Qt::Key_Space);  // has the focus already: a click only
    QCOMPARE(events, (QStringList{"enter", "click", "click"}));
    // Tabbing to it is an entry without a click.
    other_->setFocus();
    events.clear();
    box->setFocus(Qt::TabFocusReason);
    QCOMPARE(events, QStringList{"enter"});
  }

  void staticTextClicksOnlyOnAClickOnIt() {
    auto* text = new QLabel("Impulsrespons", window_);
    text->setGeometry(10, 10, 81, 13);
    int clicks = 0;
    OnStaticTextClick(text, [&] { ++clicks; });
    ShowWithFocusElsewhere();
    QTest::mouseClick(text, Qt::LeftButton);
    QCOMPARE(clicks, 1);
    QTest::mouseClick(text, Qt::RightButton);
    QCOMPARE(clicks, 1);
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
    // Positions are relative to the label, which is 81 wide, so x = 150 is outside it.
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(150, 5));  // released off the text
    QCOMPARE(clicks, 1);
  }
};

// Supplies a main with a QApplication, which widgets need. The moc include has to follow because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(EventRulesTest)
#include "event_rules_test.moc"
