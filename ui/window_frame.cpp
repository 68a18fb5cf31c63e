/*
 * Places a window by its outer size, later shrinks it by the frame margins once Qt reports them,
 * and switches the application to the "Windows" style.
 */
#include "ui/window_frame.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <QWindow>

namespace pelqor::ui {

void PlaceWindow(QWidget* window, QPoint topLeft, QSize outer) {
  window->move(topLeft);  // a top-level window's position is its frame's
  window->resize(outer);
}

void FitOuterSize(QWidget* window, QSize outer) {
  // The window is also the timer's context, so its destruction cancels the pending call.
  QTimer::singleShot(0, window, [window, outer] {
    const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!frame.isNull())
      window->resize(outer.width() - frame.left() - frame.right(), outer.height() - frame.top() - frame.bottom());
  });
}

void UseLayoutStyle() {
  if (QApplication::style()->name().compare(QStringLiteral("windows"), Qt::CaseInsensitive) != 0)
    QApplication::setStyle(QStringLiteral("Windows"));
}

}  // namespace pelqor::ui
