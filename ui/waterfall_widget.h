// A test's waterfall on screen: it paints the picture present/waterfall_view.h draws at the
// widget's size in device pixels, over the waterfall's palette, and decides nothing.
#pragma once

#include <QWidget>

#include "present/waterfall_view.h"

namespace pelqor::ui {

class WaterfallWidget : public QWidget {
 public:
  WaterfallWidget(const present::WaterfallView& view, int test, QWidget* parent = nullptr);
  // Painted anew, and what it shows told anew to a screen reader.
  void Changed();
  QString Description() const { return QString::fromStdString(view_.Description(test_)); }
  QSize sizeHint() const override { return {present::kWaterfallViewWidth, present::kWaterfallViewHeight}; }
  QSize minimumSizeHint() const override {
    return {present::kWaterfallViewWidth / 2, present::kWaterfallViewHeight / 2};
  }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  const present::WaterfallView& view_;
  int test_;
};

}  // namespace pelqor::ui
