// What the windows' controls tell assistive technology beyond what their widgets know: each
// window's own file (main_window_accessible.cpp, compare_window_accessible.cpp,
// copy_window_accessible.cpp) binds its controls through here, and this knows no window.
#pragma once

#include <QAccessible>
#include <QString>
#include <functional>
#include <string_view>

class QSlider;
class QWidget;

namespace pelqor::ui {

inline QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a control tells beyond what its widget knows: texts computed when they are asked for, so
// that nothing is spent on them while no assistive technology listens.
struct Binding {
  QAccessible::Role role;
  std::function<QString()> name, description, value;
  QSlider* slider = nullptr;  // answers for the value interface
};

// Makes `widget` answer with `binding` for as long as it lives.
void Bind(QWidget* widget, Binding binding);

// Says `text` on a status line: its announcement, and an alert to whoever listens.
void Announce(QWidget* status, const QString& text);

}  // namespace pelqor::ui
