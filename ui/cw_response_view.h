// A test's CW filter as a small picture: its magnitude (dB against Hz) on the left and its impulse
// response on the right. It only paints the scene present/receiver_controls.h worked out.
#pragma once

#include <QWidget>

#include "present/receiver_controls.h"

namespace pelqor::ui {

class CwResponseView : public QWidget {
 public:
  explicit CwResponseView(QWidget* parent = nullptr);
  void Show(CwResponsePicture picture);
  const CwResponsePicture& Picture() const { return picture_; }
  QSize sizeHint() const override { return {kCwResponseWidth, kCwResponseHeight}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CwResponsePicture picture_;
};

}  // namespace pelqor::ui
