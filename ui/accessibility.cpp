#include "ui/accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include "present/accessible_names.h"
#include "present/announcer.h"
#include "present/compare_accessible.h"
#include "present/copy_texts.h"
#include "synth/playback_rules.h"
#include "ui/Unit2.h"
#include "ui/compare_window.h"
#include "ui/copy_window.h"
#include "ui/main_window.h"

namespace pelqor::ui {

namespace {

using present::AccessibleRole;

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What a control tells beyond what its widget knows: texts computed when they are asked for, so
// that nothing is spent on them while no assistive technology listens.
struct Binding {
  QAccessible::Role role;
  std::function<QString()> name, description, value;
  QSlider* slider = nullptr;  // answers for the value interface
};

QHash<const QObject*, Binding>& Bindings() {
  static QHash<const QObject*, Binding> bindings;
  return bindings;
}

class BoundAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  BoundAccessible(QWidget* widget, const Binding& binding) : QAccessibleWidget(widget, binding.role), b_(binding) {}

  QString text(QAccessible::Text t) const override {
    const std::function<QString()>* text = t == QAccessible::Name          ? &b_.name
                                           : t == QAccessible::Description ? &b_.description
                                           : t == QAccessible::Value       ? &b_.value
                                                                           : nullptr;
    if (text && *text) return (*text)();
    return QAccessibleWidget::text(t);
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && b_.slider) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QVariant currentValue() const override { return b_.slider->value(); }
  void setCurrentValue(const QVariant& value) override { b_.slider->setValue(value.toInt()); }
  QVariant maximumValue() const override { return b_.slider->maximum(); }
  QVariant minimumValue() const override { return b_.slider->minimum(); }
  QVariant minimumStepSize() const override { return b_.slider->singleStep(); }

 private:
  Binding b_;
};

QAccessibleInterface* BoundFactory(const QString&, QObject* object) {
  const auto found = Bindings().constFind(object);
  if (found == Bindings().constEnd() || !object->isWidgetType()) return nullptr;
  return new BoundAccessible(static_cast<QWidget*>(object), *found);
}

void Bind(QWidget* widget, Binding binding) {
  QAccessible::installFactory(BoundFactory);  // once; the last installed is asked first
  Bindings().insert(widget, std::move(binding));
  // An interface the toolkit made before (a screen reader may have asked while the window was
  // built) would answer in place of the binding: drop it, so that the next question makes ours.
  if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  QObject::connect(widget, &QObject::destroyed, [widget] { Bindings().remove(widget); });
}

void Announce(QWidget* status, const QString& text) {
  status->setProperty("announcement", text);
  if (!QAccessible::isActive()) return;
  QAccessibleEvent named(status, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&named);
  QAccessibleEvent alert(status, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace

void MakeMainWindowAccessible(TForm1& window, PlaybackControl* playback) {
  TForm1::Controls& ui = window.ui;
  Engine& engine = window.engine();

  // The status line: announcements go to its accessible name; it is one pixel, draws nothing and
  // takes neither the focus nor a click.
  auto* status = new QWidget(ui.client);
  status->setGeometry(0, 0, 1, 1);
  status->setFocusPolicy(Qt::NoFocus);
  status->setAttribute(Qt::WA_TransparentForMouseEvents);

  const std::pair<std::string_view, QWidget*> controls[] = {
      {"BandwidthBar", ui.BandwidthBar},
      {"CWpitch", ui.CWpitch},
      {"RunButton1", ui.RunButton1},
      {"FilterBox", ui.FilterBox},
      {"VolymBar1", ui.VolymBar1},
      {"TestButton1", ui.TestButton1},
      {"TestButton2", ui.TestButton2},
      {"PlayButton1", ui.PlayButton1},
      {"PlayButton2", ui.PlayButton2},
      {"Image1", ui.Image1},
      {"StaticText12", ui.StaticText12},
      {"Label1", ui.Label1},
      {"Label2", ui.Label2},
      {"Label3", ui.Label3},
      {"Label4", ui.Label4},
      {"Qlabel1", ui.Qlabel1},
      {"Qlabel2", ui.Qlabel2},
      {"Noise1", ui.Noise1},
      {"QRN1", ui.QRN1},
      {"QRMpedit", ui.QRMpedit},
      {"QRMant", ui.QRMant},
      {"QRMpitch", ui.QRMpitch},
      {"QRMbox", ui.QRMbox},
      {"PWREdit1", ui.PWREdit1},
      {"Edit2", ui.Edit2},
      {"keying1", ui.keying1},
      {"CWSpeed", ui.CWSpeed},
      {"ChirpBox1", ui.ChirpBox1},
      {"Edit3", ui.Edit3},
      {"Button3", ui.Button3},
      {"StatusLine", status},
  };
  for (const auto& [control, widget] : controls) {
    const present::AccessibleControl* entry = present::FindControl(present::kMainWindowControls, control);
    widget->setObjectName(Text(control));
    if (!entry->name.empty()) widget->setAccessibleName(Text(entry->name));
    widget->setAccessibleDescription(QString::fromStdString(present::ControlDescription(*entry)));
  }

  // The keying list is told by its caption (a combo box's name is its current entry), and its
  // drop-down list has a name of its own.
  ui.StaticText3->setBuddy(ui.keying1);
  ui.keying1->view()->setAccessibleName(Text(present::kKeyingListName));

  // The sliders tell their value in its unit; the picture the response it draws.
  for (QSlider* bar : {ui.BandwidthBar, ui.VolymBar1, ui.Noise1, ui.QRN1}) {
    const present::AccessibleControl* entry =
        present::FindControl(present::kMainWindowControls, bar->objectName().toStdString());
    const QString name = bar->accessibleName();
    Bind(bar, {QAccessible::Slider, [name] { return name; },
               [bar, entry] { return QString::fromStdString(present::SliderDescription(*entry, bar->value())); },
               [bar, entry] { return QString::fromStdString(present::SliderValueText(entry->control, bar->value())); },
               bar});
  }
  QSlider* bandwidth = ui.BandwidthBar;
  QCheckBox* filter = ui.FilterBox;
  const auto response = [bandwidth, filter, &engine] {
    return QString::fromStdString(
        present::FilterViewText(bandwidth->value(), filter->isChecked(), engine.CwFilterInView()));
  };
  Bind(ui.Image1, {QAccessible::Graphic, [] { return QStringLiteral("Filter response"); }, response, response});
  FilterViewImage* image = ui.Image1;
  const auto responseChanged = [image] {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent changed(image, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  };
  QObject::connect(ui.BandwidthBar, &QSlider::valueChanged, image, responseChanged);
  QObject::connect(ui.FilterBox, &QCheckBox::toggled, image, responseChanged);
  // The test labels read as what they show: "Test A interferer: 100W, 0 dB", not only in red.
  for (QLabel* label : {ui.Label1, ui.Label2, ui.Label3, ui.Label4, ui.Qlabel1, ui.Qlabel2}) {
    const std::string name = label->accessibleName().toStdString();
    label->setAccessibleName(QString());  // the binding names it from its text
    Bind(label,
         {QAccessible::StaticText,
          [label, name] { return QString::fromStdString(present::LabelText(name, label->text().toStdString())); },
          {},
          {}});
  }
  Bind(status, {QAccessible::StatusBar,
                [status] {
                  return QString::fromStdString(
                      present::StatusLineName(status->property("announcement").toString().toStdString()));
                },
                {},
                [status] { return status->property("announcement").toString(); }});

  // Announcements: a run that completed (and whether it overloaded), playback started and ended,
  // a test selected; present::Announcer decides what is said and when.
  auto announcer = std::make_shared<present::Announcer>(
      playback, [status](const std::string& text) { Announce(status, QString::fromStdString(text)); });
  QPushButton* run = ui.RunButton1;
  announcer->AnnounceRuns(engine);
  // The last run stays in RUN's description; runs complete inside the button's handler.
  const auto describeRun = [announcer, run] {
    if (!announcer->LastRun().empty())
      run->setAccessibleDescription(QString::fromStdString(present::RunDescription(announcer->LastRun())));
  };
  QObject::connect(ui.RunButton1, &QPushButton::clicked, status, describeRun);
  QObject::connect(ui.Vadrdetta1, &QAction::triggered, status, describeRun);
  auto* tick = new QTimer(status);
  QObject::connect(tick, &QTimer::timeout, status, [announcer] { announcer->Tick(); });
  tick->start(100);
  for (bool testA : {true, false}) {
    QPushButton* play = testA ? ui.PlayButton1 : ui.PlayButton2;
    QObject::connect(play, &QPushButton::clicked, status,
                     [testA, announcer] { announcer->PlayStarted(testA ? present::Playing::A : present::Playing::B); });
    QRadioButton* test = testA ? ui.TestButton1 : ui.TestButton2;
    QObject::connect(test, &QRadioButton::toggled, status, [testA, announcer](bool on) {
      if (on) announcer->TestSelected(testA);
    });
  }

  // The shortcuts: those of menu commands are the menu items' own (ui/main_window.cpp); the
  // others are actions of the window, in no menu, so that no caption changes.
  const auto shortcut = [&window](std::string_view command, const std::function<void()>& run) {
    auto* action = new QAction(Text(command), &window);
    action->setObjectName(Text(command));
    action->setShortcut(QKeySequence(Text(present::ShortcutKeys(command))));
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, &window, run);
    return action;
  };
  shortcut("RunButton1", [run] { run->click(); });
  shortcut("PlayButton1", [button = ui.PlayButton1] { button->click(); });
  shortcut("PlayButton2", [button = ui.PlayButton2] { button->click(); });
  shortcut("Stop", [playback, announcer] {
    if (!playback) return;
    playback->Stop();
    announcer->Stopped();
  });
  shortcut("SwitchTest", [a = ui.TestButton1, b = ui.TestButton2] { (a->isChecked() ? b : a)->click(); });
  shortcut("HideImpulse", [&window] { window.StaticText9Click(); });
  // The list of shortcuts, Help's last command: every window's keys.
  if (auto* list = window.findChild<QAction*>(QStringLiteral("Shortcuts")))
    QObject::connect(list, &QAction::triggered, &window, [&window] {
      auto* box = window.findChild<QMessageBox*>(QStringLiteral("ShortcutList"));
      if (!box) {
        box = new QMessageBox(QMessageBox::Information, Text(present::kShortcutListTitle),
                              QString::fromStdString(present::AllShortcutsText()), QMessageBox::Close, &window);
        box->setObjectName(QStringLiteral("ShortcutList"));
      }
      box->show();
      box->raise();
    });
}

void MakeAboutWindowAccessible(TForm2& about) {
  const present::AccessibleControl& notice = present::kAboutWindowControls[0];
  about.StaticText1->setObjectName(Text(notice.control));
  about.StaticText1->setAccessibleName(Text(notice.name));
  about.StaticText1->setAccessibleDescription(Text(notice.description));
  about.setAccessibleDescription(Text(notice.description));
  about.setFocusPolicy(Qt::StrongFocus);  // takes the keys while no control is in it
}

void MakeCompareWindowAccessible(CompareWindow& window) {
  CompareWindow::Controls& ui = window.ui;
  // The status line, as in the main window: one pixel that draws nothing.
  auto* status = new QWidget(&window);
  status->setGeometry(0, 0, 1, 1);
  status->setFocusPolicy(Qt::NoFocus);
  status->setAttribute(Qt::WA_TransparentForMouseEvents);
  const std::pair<std::string_view, QWidget*> controls[] = {
      {"Settings", ui.settings},
      {"Figures", ui.figures},
      {"PlayA", ui.playA},
      {"PlayB", ui.playB},
      {"Stop", ui.stop},
      {"MatchLoudness", ui.matchLoudness},
      {"Playing", ui.playing},
      {"Progress", ui.progress},
      {"Time", ui.time},
      {"SaveA", ui.saveA},
      {"SaveB", ui.saveB},
      {"SameNoise", ui.sameNoise},
      {"Saved", ui.saved},
      {"SaveSetUp", ui.saveSetUp},
      {"OpenSetUp", ui.openSetUp},
      {"SetUpResult", ui.setUp},
      {"FadingA", ui.fading[0]},
      {"QrmFadingA", ui.qrmFading[0]},
      {"FadingB", ui.fading[1]},
      {"QrmFadingB", ui.qrmFading[1]},
      {"FadingSeed", ui.fadingSeed},
      {"ReceiverFilterA", ui.receiverFilter[0]},
      {"CwCentreA", ui.cwCentre[0]},
      {"CwWidthA", ui.cwWidth[0]},
      {"CwShapeA", ui.cwShape[0]},
      {"AgcA", ui.agc[0]},
      {"CwResponseA", ui.cwResponse[0]},
      {"ReceiverFilterB", ui.receiverFilter[1]},
      {"CwCentreB", ui.cwCentre[1]},
      {"CwWidthB", ui.cwWidth[1]},
      {"CwShapeB", ui.cwShape[1]},
      {"AgcB", ui.agc[1]},
      {"CwResponseB", ui.cwResponse[1]},
      {"Trials", ui.trials},
      {"Start", ui.start},
      {"PlayX", ui.playX},
      {"XIsA", ui.xIsA},
      {"XIsB", ui.xIsB},
      {"Trial", ui.trial},
      {"Result", ui.result},
      {"CompareStatus", status},
  };
  for (const auto& [control, widget] : controls) {
    const present::AccessibleControl* entry = present::FindControl(present::kCompareWindowControls, control);
    widget->setObjectName(Text(control));
    QString description = Text(entry->description);
    const std::string_view keys = present::CompareKeys(control);
    if (!keys.empty()) description += QStringLiteral("; shortcut ") + Text(keys);
    widget->setAccessibleDescription(description);
    // The texts that change are read as their name and what they say now.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      const std::string name(entry->name);
      Bind(label,
           {QAccessible::StaticText,
            [label, name] { return QString::fromStdString(present::LabelText(name, label->text().toStdString())); },
            {},
            {}});
      continue;
    }
    widget->setAccessibleName(Text(entry->name));
  }
  // A combo box is otherwise named by its entry on this platform: each is named for what it
  // chooses, its entry is its value and the entry's sound its description.
  for (QComboBox* choice : {ui.fading[0], ui.qrmFading[0], ui.fading[1], ui.qrmFading[1]}) {
    const QString name = choice->accessibleName(), description = choice->accessibleDescription();
    Bind(choice, {QAccessible::ComboBox, [name] { return name; },
                  [choice, description] {
                    return description + QStringLiteral(": ") +
                           choice->itemData(choice->currentIndex(), Qt::ToolTipRole).toString();
                  },
                  [choice] { return choice->currentText(); }});
  }
  // The receiver's choices likewise: named for what they choose, their entry (or the width typed)
  // as their value.
  for (int test = 0; test < 2; ++test) {
    for (QComboBox* choice : {ui.receiverFilter[test], ui.cwWidth[test], ui.cwShape[test], ui.agc[test]}) {
      const QString name = choice->accessibleName(), description = choice->accessibleDescription();
      Bind(choice, {QAccessible::ComboBox, [name] { return name; }, [description] { return description; },
                    [choice] { return choice->currentText(); }});
    }
    // The picture tells what it draws.
    CwResponseView* picture = ui.cwResponse[test];
    const QString name = picture->accessibleName();
    const auto told = [picture] { return QString::fromStdString(picture->Picture().description); };
    Bind(picture, {QAccessible::Graphic, [name] { return name; }, told, told});
  }
  Bind(status, {QAccessible::StatusBar,
                [status] {
                  const QString text = status->property("announcement").toString();
                  return text.isEmpty() ? QStringLiteral("Compare status") : text;
                },
                {},
                [status] { return status->property("announcement").toString(); }});
  window.Say = [status](const QString& text) { Announce(status, text); };

  // The shortcuts click their buttons, so that a key does what the button would, and nothing
  // while the button is off.
  const std::pair<std::string_view, QPushButton*> keys[] = {
      {"PlayA", ui.playA}, {"PlayB", ui.playB}, {"PlayX", ui.playX},
      {"XIsA", ui.xIsA},   {"XIsB", ui.xIsB},   {"Stop", ui.stop},
  };
  for (const auto& [command, button] : keys) {
    auto* action = new QAction(Text(command), &window);
    action->setObjectName(Text(command) + QStringLiteral("Key"));
    action->setShortcut(QKeySequence(Text(present::CompareKeys(command))));
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, button, [button] { button->click(); });
  }
}

void MakeCopyWindowAccessible(CopyWindow& window) {
  CopyWindow::Controls& ui = window.ui;
  const std::pair<std::string_view, QWidget*> controls[] = {
      {"Material", ui.material}, {"Trials", ui.trials},       {"Target", ui.target}, {"StopWidth", ui.stopWidth},
      {"Replays", ui.replays},   {"Seed", ui.seed},           {"Folder", ui.folder}, {"Start", ui.start},
      {"Trial", ui.trial},       {"PlayAgain", ui.playAgain}, {"Copy", ui.copy},     {"Submit", ui.submit},
      {"Stop", ui.stop},         {"Result", ui.result},       {"Plot", ui.plot},     {"CopyStatus", ui.status},
      {"Browse", ui.browse}};
  for (const auto& [control, widget] : controls) {
    const present::AccessibleControl* entry = present::FindControl(present::kCopyWindowControls, control);
    widget->setObjectName(Text(control));
    widget->setAccessibleName(Text(entry->name));
    widget->setAccessibleDescription(Text(entry->description));
  }
  // The texts that change are read as their name and what they say now.
  for (const auto& [control, label] : {std::pair{"Trial", ui.trial}, std::pair{"Result", ui.result}}) {
    const std::string name(present::FindControl(present::kCopyWindowControls, control)->name);
    Bind(label,
         {QAccessible::StaticText,
          [label, name] { return QString::fromStdString(present::LabelText(name, label->text().toStdString())); },
          {},
          {}});
  }
  // The material is named for what it chooses (the toolkit would name it by its entry); its entry
  // is its value.
  const QString material = ui.material->accessibleName(), told = ui.material->accessibleDescription();
  QComboBox* choice = ui.material;
  Bind(choice, {QAccessible::ComboBox, [material] { return material; }, [told] { return told; },
                [choice] { return choice->currentText(); }});
  // The status line says what it shows: each prompt is its name as it is announced.
  QLabel* status = ui.status;
  const QString quiet = status->accessibleName();
  // It is read as all it announced; in view it shows less (what no other line shows).
  const auto said = [status] { return status->property("announcement").toString(); };
  Bind(status, {QAccessible::StatusBar, [said, quiet] { return said().isEmpty() ? quiet : said(); }, {}, said});
}

QString LastAnnouncement(const CompareWindow& window) {
  const QObject* status = window.findChild<QWidget*>(QStringLiteral("CompareStatus"));
  return status ? status->property("announcement").toString() : QString();
}

QObject* StatusLine(const TForm1& window) { return window.findChild<QWidget*>(QStringLiteral("StatusLine")); }

QString LastAnnouncement(const TForm1& window) {
  const QObject* status = StatusLine(window);
  return status ? status->property("announcement").toString() : QString();
}

}  // namespace pelqor::ui
