// The companion window as assistive technology meets it (ui/accessibility.h).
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
#include "ui/accessibility.h"
#include "ui/accessible_binding.h"
#include "ui/compare_window.h"

namespace pelqor::ui {

using present::AccessibleRole;

void MakeCompareWindowAccessible(CompareWindow& window) {
  // The status line, as in the main window: one pixel that draws nothing.
  auto* status = new QWidget(&window);
  status->setGeometry(0, 0, 1, 1);
  status->setFocusPolicy(Qt::NoFocus);
  status->setAttribute(Qt::WA_TransparentForMouseEvents);
  status->setObjectName(QStringLiteral("CompareStatus"));
  status->setAccessibleDescription(QString());
  for (const present::AccessibleControl& entry : present::kCompareWindowControls) {
    QWidget* widget = entry.control == "CompareStatus" ? status : window.Named(entry.control);
    widget->setObjectName(Text(entry.control));
    QString description = Text(entry.description);
    const std::string_view keys = present::CompareKeys(entry.control);
    if (!keys.empty()) description += QStringLiteral("; shortcut ") + Text(keys);
    widget->setAccessibleDescription(description);
    const QString name = Text(entry.name);
    switch (present::TellingOf(entry.control)) {
      case present::Telling::Shown: {
        // The texts that change are read as their name and what they say now.
        auto* label = static_cast<QLabel*>(widget);
        const std::string named(entry.name);
        Bind(label,
             {QAccessible::StaticText,
              [label, named] { return QString::fromStdString(present::LabelText(named, label->text().toStdString())); },
              {},
              {}});
        break;
      }
      case present::Telling::Entry: {
        // A combo box is otherwise named by its entry on this platform: each is named for what it
        // chooses, and its entry (or the width typed) is its value.
        auto* choice = static_cast<QComboBox*>(widget);
        widget->setAccessibleName(name);
        Bind(choice, {QAccessible::ComboBox, [name] { return name; }, [description] { return description; },
                      [choice] { return choice->currentText(); }});
        break;
      }
      case present::Telling::EntrySound: {
        // The same, and the entry's sound in its description.
        auto* choice = static_cast<QComboBox*>(widget);
        widget->setAccessibleName(name);
        Bind(choice, {QAccessible::ComboBox, [name] { return name; },
                      [choice, description] {
                        return description + QStringLiteral(": ") +
                               choice->itemData(choice->currentIndex(), Qt::ToolTipRole).toString();
                      },
                      [choice] { return choice->currentText(); }});
        break;
      }
      case present::Telling::Response: {
        // The picture tells what it draws.
        auto* picture = static_cast<CwResponseView*>(widget);
        widget->setAccessibleName(name);
        const auto told = [picture] { return QString::fromStdString(picture->Picture().description); };
        Bind(picture, {QAccessible::Graphic, [name] { return name; }, told, told});
        break;
      }
      case present::Telling::Waterfall: {
        // The waterfall tells what it shows: the band, the passband, each station's pitch and level.
        auto* picture = static_cast<WaterfallWidget*>(widget);
        widget->setAccessibleName(name);
        const auto told = [picture] { return picture->Description(); };
        Bind(picture, {QAccessible::Graphic, [name] { return name; }, told, told});
        break;
      }
      case present::Telling::Rows:
        // Each row's first cell tells the whole row (BandRowText).
        widget->setAccessibleName(name);
        break;
      case present::Telling::StatusLine:
        Bind(status, {QAccessible::StatusBar,
                      [status, name] {
                        const QString text = status->property("announcement").toString();
                        return text.isEmpty() ? name : text;
                      },
                      {},
                      [status] { return status->property("announcement").toString(); }});
        break;
      case present::Telling::Page: {
        // Named for what it is, the page shown as its value (the toolkit names it by that page).
        auto* tabs = static_cast<QTabBar*>(widget);
        widget->setAccessibleName(name);
        Bind(tabs, {QAccessible::PageTabList, [name] { return name; }, [description] { return description; },
                    [tabs] { return tabs->tabText(tabs->currentIndex()).remove(QLatin1Char('&')); }});
        break;
      }
      case present::Telling::Plain:
        widget->setAccessibleName(name);
        break;
    }
  }
  window.Say = [status](const QString& text) { Announce(status, text); };

  // The shortcuts click their buttons, so that a key does what the button would, and nothing
  // while the button is off.
  for (const present::Shortcut& shortcut : present::kCompareShortcuts) {
    auto* button = static_cast<QPushButton*>(window.Named(shortcut.command));
    auto* action = new QAction(Text(shortcut.command), &window);
    action->setObjectName(Text(shortcut.command) + QStringLiteral("Key"));
    action->setShortcut(QKeySequence(Text(shortcut.keys)));
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    QObject::connect(action, &QAction::triggered, button, [button] { button->click(); });
  }
}

QString LastAnnouncement(const CompareWindow& window) {
  const QObject* status = window.findChild<QWidget*>(QStringLiteral("CompareStatus"));
  return status ? status->property("announcement").toString() : QString();
}

}  // namespace pelqor::ui
