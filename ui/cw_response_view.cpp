/*
 * Keeps the last picture handed over and turns it into a scene of lines and a caption on each
 * paint. Since the scene is worked out from the current width and height, nothing drawn is cached
 * and a resize needs no extra step.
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
  // With no axes text the description stands alone, without an empty first line.
  setToolTip(QString::fromStdString(picture_.axes.empty() ? picture_.description
                                                          : picture_.axes + "\n" + picture_.description));
  update();
  // Qt falls back to the tooltip when no accessible description is set, so the tooltip must
  // already be new here.
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void CwResponseView::paintEvent(QPaintEvent*) {
  const CwResponseScene scene = CwResponseSceneFor(picture_, width(), height());
  const auto colour = [](SceneColour c) { return QColor(c.red, c.green, c.blue); };
  QPainter painter(this);
  painter.fillRect(rect(), colour(kSceneBackground));
  for (const SceneLine& line : scene.lines) {
    // Calling front() below needs at least one point.
    if (line.points.empty()) continue;
    QPainterPath path(QPointF(line.points.front().x, line.points.front().y));
    for (size_t i = 1; i < line.points.size(); ++i) path.lineTo(line.points[i].x, line.points[i].y);
    // The frame on whole pixels; the curves smoothed.
    painter.setRenderHint(QPainter::Antialiasing, &line != &scene.lines.front());
    painter.setPen(QPen(colour(line.colour), 1, line.dotted ? Qt::DotLine : Qt::SolidLine));
    painter.drawPath(path);
  }
  if (!scene.caption.empty()) {
    painter.setPen(colour(kSceneText));
    painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(scene.caption));
  }
  if (hasFocus()) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // At width 100 the outline runs from 1 to 98, so the two-pixel pen stays within 0 to 99.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

}  // namespace pelqor::ui
