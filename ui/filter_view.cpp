#include "ui/filter_view.h"

#include <QPainter>
#include <QPoint>

namespace pelqor::ui {

namespace {
// A pen one pixel wide whose lines leave out their last pixel, as the canvas the view was
// designed on draws them: a polyline paints every vertex but its last point, and "move to
// (x, 2), line to (x, 5)" paints y = 2 .. 4.
QPen CanvasPen(QColor colour) {
  QPen pen(colour, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  pen.setCosmetic(true);
  return pen;
}

void DrawPolyline(QPainter& painter, const CurvePoints& points, QColor colour) {
  std::array<QPoint, kCurvePointCount> path;
  for (size_t k = 0; k < points.size(); ++k) path[k] = QPoint(points[k].x, points[k].y);
  painter.setPen(CanvasPen(colour));
  painter.drawPolyline(path.data(), static_cast<int>(path.size()));
}
}  // namespace

FilterViewImage::FilterViewImage(QWidget* parent)
    : QWidget(parent), picture_(kViewWidth, kViewHeight, QImage::Format_RGB32) {
  picture_.fill(Qt::white);
  setFixedSize(kViewWidth, kViewHeight);
}

void FilterViewImage::Clear() {
  picture_.fill(Qt::white);
  update();
}

void FilterViewImage::Draw(const FilterCurves& curves, QColor impulseColour) {
  QPainter painter(&picture_);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  DrawPolyline(painter, curves.magnitude, QColor(0, 0, 255));
  DrawPolyline(painter, curves.impulse, impulseColour);

  // The label font: the window's font, as the canvas was never given one of its own; drawn
  // without smoothing, so that a label is only text colour on white.
  QFont labelFont = font();
  labelFont.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(labelFont);
  const QFontMetrics metrics(labelFont);
  for (const FrequencyMark& mark : kFrequencyMarks) {
    painter.setPen(CanvasPen(impulseColour));
    painter.drawLine(QPoint(mark.x, kMarkTop), QPoint(mark.x, kMarkBottom));
    const QString label = QString::fromLatin1(mark.label);
    const QRect box(mark.labelLeft, mark.labelTop, metrics.horizontalAdvance(label), metrics.height());
    painter.fillRect(box, Qt::white);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, label);
  }
  // What the picture shows when it is not the low-pass, as the labels are drawn.
  if (curves.caption != nullptr) {
    const QString caption = QString::fromLatin1(curves.caption);
    const QRect box(kCaptionLeft, kCaptionTop, metrics.horizontalAdvance(caption), metrics.height());
    painter.fillRect(box, Qt::white);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
  }
  painter.end();
  update();
}

void FilterViewImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(rect(), picture_);
}

}  // namespace pelqor::ui
