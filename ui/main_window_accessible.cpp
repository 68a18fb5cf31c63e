// The main window and the about window as assistive technology meets them (ui/accessibility.h).
#include <QAbstractItemView>
#include <QAccessible>
#include <QHash>
#include <QKeySequence>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTimer>
#include <functional>
#include <memory>

#include "present/accessible_names.h"
#include "present/announcer.h"
#include "present/compare_accessible.h"
#include "present/copy_texts.h"
#include "sound/playback_rules.h"
#include "ui/Unit2.h"
#include "ui/accessibility.h"
#include "ui/accessible_binding.h"
#include "ui/main_window.h"

namespace pelqor::ui {

using present::AccessibleRole;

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

QObject* StatusLine(const TForm1& window) { return window.findChild<QWidget*>(QStringLiteral("StatusLine")); }

QString LastAnnouncement(const TForm1& window) {
  const QObject* status = StatusLine(window);
  return status ? status->property("announcement").toString() : QString();
}

}  // namespace pelqor::ui
