#include "ui/waterfall_widget.h"

#include <QAccessible>
#include <QImage>
#include <QPainter>

namespace pelqor::ui {

WaterfallWidget::WaterfallWidget(const present::WaterfallView& view, int test, QWidget* parent)
    : QWidget(parent), view_(view), test_(test) {
  // Reached by Tab, so that a screen reader tells what it shows.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WaterfallWidget::Changed() {
  setToolTip(Description());
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

void WaterfallWidget::paintEvent(QPaintEvent*) {
  // In the widget's own pixels, scaled as the screen scales them: the calls and the scale stay
  // as legible as the window's text.
  const WaterfallPicture picture = view_.Picture(std::max(1, width()), std::max(40, height()));
  static const QList<QRgb> colours = [] {
    QList<QRgb> table;
    for (const PngColour& c : WaterfallPalette()) table.push_back(qRgb(c.red, c.green, c.blue));
    return table;
  }();
  QImage image(picture.pixels.data(), picture.width, picture.height, picture.width, QImage::Format_Indexed8);
  image.setColorTable(colours);
  QPainter painter(this);
  painter.drawImage(QRect(0, 0, picture.width, picture.height), image);
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

}  // namespace pelqor::ui
