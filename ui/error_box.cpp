/*
 * Shows a failure message in a modal box, or passes the same finished text to an installed
 * handler, which then replaces the box entirely.
 */
#include "ui/error_box.h"

#include <QMessageBox>

#include "present/error_text.h"

namespace pelqor::ui {

namespace {
ErrorBoxHandler& InstalledHandler() {
  // Built on the first call and empty until set, so ShowErrorBox() falls through to the box by
  // default.
  static ErrorBoxHandler handler;
  return handler;
}
}  // namespace

QString ErrorBoxText(const QString& message) {
  return QString::fromStdString(present::ErrorBoxText(message.toStdString()));
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  const QString text = ErrorBoxText(message);
  if (const ErrorBoxHandler& handler = InstalledHandler()) {
    handler(kApplicationTitle, text);
    return;
  }
  QMessageBox box(QMessageBox::Critical, kApplicationTitle, text, QMessageBox::Ok, parent);
  box.exec();
}

void SetErrorBoxHandler(ErrorBoxHandler handler) { InstalledHandler() = std::move(handler); }

}  // namespace pelqor::ui
