// The copy test window as assistive technology meets it (ui/accessibility.h).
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
#include "present/copy_texts.h"
#include "ui/accessibility.h"
#include "ui/accessible_binding.h"
#include "ui/copy_window.h"

namespace pelqor::ui {

using present::AccessibleRole;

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

}  // namespace pelqor::ui
