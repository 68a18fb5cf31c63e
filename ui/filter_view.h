// Image1: the filter view's bitmap. It only paints what the engine computed: the widget takes
// the curve points and draws them; it computes nothing itself.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>

#include "filter/filter_view.h"

namespace pelqor::ui {

class FilterViewImage : public QWidget {
 public:
  explicit FilterViewImage(QWidget* parent = nullptr);

  // Fills the whole picture with the canvas brush, white.
  void Clear();
  // The magnitude curve in blue, the impulse curve and the marks in impulseColour, then the
  // six labels on white boxes in the window-text colour.
  void Draw(const FilterCurves& curves, QColor impulseColour);

  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage picture_;
};

}  // namespace pelqor::ui
