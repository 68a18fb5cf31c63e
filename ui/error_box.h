// The error box: every failure a handler meets ends up here, in one place. Tests replace the
// box with a recorder so that no modal dialog waits for a click.
#pragma once

#include <QString>
#include <functional>

#include "present/main_layout.h"

class QWidget;

namespace pelqor::ui {

inline const QString kApplicationTitle =
    QString::fromUtf8(present::kApplicationTitle.data(), present::kApplicationTitle.size());

// The message as the box shows it: a full stop appended when it does not end with one.
QString ErrorBoxText(const QString& message);

// Shows the error box (error icon, OK button, the application's title as caption), or hands
// caption and text to the handler that a test installed.
void ShowErrorBox(QWidget* parent, const QString& message);

using ErrorBoxHandler = std::function<void(const QString& caption, const QString& text)>;
// Installs a handler in place of the box; an empty one brings the box back.
void SetErrorBoxHandler(ErrorBoxHandler handler);

}  // namespace pelqor::ui
