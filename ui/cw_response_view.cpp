/*
 * Paints two curves side by side from points given as fractions of each curve's area, so the
 * widget's current size sets the scale. Show() stores the picture, refreshes the tooltip and
 * queues a repaint; paintEvent() reads that stored picture at every paint. When its cw flag is
 * off, a caption takes the place of both curves.
 */
#include "ui/cw_response_view.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>

namespace pelqor::ui {

CwResponseView::CwResponseView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(sizeHint());
  // Reached by Tab, so that a screen reader tells what it shows.
  setFocusPolicy(Qt::TabFocus);
}

void CwResponseView::Show(CwResponsePicture picture) {
  picture_ = std::move(picture);
  setToolTip(QString::fromStdString(picture_.axes.empty() ? picture_.description
                                                          : picture_.axes + "\n" + picture_.description));
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void CwResponseView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(palette().color(QPalette::Mid));
  // A one-pixel outline reaches one pixel past the rectangle's width and height, so without the -1
  // its right and bottom edges would be clipped.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
  if (!picture_.cw) {
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("low-pass"));
    return;
  }
  const int half = width() / 2;
  const auto draw = [&painter](const std::vector<std::array<double, 2>>& points, QRectF area, QColor colour) {
    QPainterPath path;
    for (size_t i = 0; i < points.size(); ++i) {
      // At 180 by 56 the left area starts at (3, 3) and measures 84 by 50: point (0.5, 1) lands at
      // (45, 53), as y grows downwards.
      const QPointF p(area.left() + points[i][0] * area.width(), area.top() + points[i][1] * area.height());
      if (i == 0) {
        path.moveTo(p);
      } else {
        path.lineTo(p);
      }
    }
    painter.setPen(QPen(colour, 1));
    painter.drawPath(path);
  };
  painter.setRenderHint(QPainter::Antialiasing);
  draw(picture_.magnitude, QRectF(3, 3, half - 6, height() - 6), Qt::blue);
  painter.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
  // Drawn before the impulse curve, which so lies over it.
  painter.drawLine(QPointF(half + 3, height() / 2.0), QPointF(width() - 3, height() / 2.0));
  draw(picture_.impulse, QRectF(half + 3, 3, width() - half - 6, height() - 6), Qt::darkRed);
}

}  // namespace pelqor::ui
