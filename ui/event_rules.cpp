#include "ui/event_rules.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>

namespace pelqor::ui {

namespace {

// A track bar's scroll notifications: one per user action (arrow, page, Home, End, each step
// of a drag, the wheel), raised by Qt's actionTriggered. Qt raises that for an assignment of
// the slider position in code too, as a move: a move counts only while the thumb is held or
// the wheel turns it. The library also notifies once more when a drag, a click on the channel
// or a key press ends, whether or not the position moved: that is the release of the mouse
// button or of the key. actionTriggered comes before Qt propagates the new value, so the
// window reads a slider through sliderPosition(), which is already the new one.
class TrackBarRule : public QObject {
 public:
  TrackBarRule(QAbstractSlider* slider, Handler handler) : QObject(slider), handler_(std::move(handler)) {
    connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider](int action) {
      const bool byUser = action != QAbstractSlider::SliderMove || slider->isSliderDown() || wheel_;
      wheel_ = false;
      if (byUser) handler_();
    });
    slider->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    wheel_ = event->type() == QEvent::Wheel;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) mouseDown_ = true;
        break;
      case QEvent::MouseButtonRelease:
        if (mouseDown_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
          mouseDown_ = false;
          handler_();
        }
        break;
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat() && IsScrollKey(key->key())) handler_();
        break;
      }
      default:
        break;
    }
    return false;
  }

 private:
  static bool IsScrollKey(int key) {
    switch (key) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End:
        return true;
      default:
        return false;
    }
  }

  Handler handler_;
  bool mouseDown_ = false;
  bool wheel_ = false;  // the event being handled is a turn of the wheel
};

// The combo box changes only when the user picks an entry other than the selected one.
// Qt's activated fires for every pick, the same entry included; the index that was selected
// when the user's input began is kept here, from the input events of the box and its list.
class ComboBoxRule : public QObject {
 public:
  ComboBoxRule(QComboBox* combo, Handler handler) : QObject(combo), combo_(combo), handler_(std::move(handler)) {
    combo->installEventFilter(this);
    combo->view()->installEventFilter(this);
    combo->view()->viewport()->installEventFilter(this);
    connect(combo, &QComboBox::activated, this, [this](int index) {
      const int before = indexAtInput_;
      indexAtInput_ = index;
      if (index != before) handler_();
    });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        indexAtInput_ = combo_->currentIndex();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QComboBox* combo_;
  Handler handler_;
  int indexAtInput_ = -1;
};

// Focus that comes back with the window, or after a popup, is no entry into the control.
class EnterRule : public QObject {
 public:
  EnterRule(QWidget* control, Handler handler) : QObject(control), handler_(std::move(handler)) {
    control->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) handler_();
    }
    return false;
  }

 private:
  Handler handler_;
};

// A click: the left button pressed and released on the text.
class StaticTextRule : public QObject {
 public:
  StaticTextRule(QWidget* text, Handler handler) : QObject(text), text_(text), handler_(std::move(handler)) {
    text->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressed_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      const bool click =
          pressed_ && mouse->button() == Qt::LeftButton && text_->rect().contains(mouse->position().toPoint());
      if (mouse->button() == Qt::LeftButton) pressed_ = false;
      if (click) handler_();
    }
    return false;
  }

 private:
  QWidget* text_;
  Handler handler_;
  bool pressed_ = false;
};

}  // namespace

void OnTrackBarChange(QAbstractSlider* slider, Handler handler) { new TrackBarRule(slider, std::move(handler)); }

void OnComboBoxChange(QComboBox* combo, Handler handler) { new ComboBoxRule(combo, std::move(handler)); }

void OnRadioButtonClick(QRadioButton* button, Handler handler) {
  // toggled fires for code and user alike, and only when the state really changes.
  QObject::connect(button, &QRadioButton::toggled, button, [handler = std::move(handler)](bool checked) {
    if (checked) handler();
  });
}

void OnCheckBoxClick(QCheckBox* box, Handler handler) {
  // clicked fires for the user's mouse and keyboard, never for setChecked.
  QObject::connect(box, &QCheckBox::clicked, box, [handler = std::move(handler)](bool) { handler(); });
}

void OnEnter(QWidget* control, Handler handler) { new EnterRule(control, std::move(handler)); }

void OnStaticTextClick(QWidget* text, Handler handler) { new StaticTextRule(text, std::move(handler)); }

void HandleEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

}  // namespace pelqor::ui
