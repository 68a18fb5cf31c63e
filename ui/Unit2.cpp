#include "ui/Unit2.h"

#include <QKeyEvent>
#include <QResizeEvent>

#include "present/main_layout.h"
#include "ui/accessibility.h"
#include "ui/event_rules.h"
#include "ui/fonts.h"
#include "ui/window_frame.h"

namespace pelqor::ui {

namespace {
constexpr QSize kOuterSize(present::kAboutWindowFrame.width,
                           present::kAboutWindowFrame.height);  // at 96 dpi, frame included

QString Text(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* SmallText(QWidget* parent, const QString& caption, int left, int top) {
  auto* text = new QLabel(caption, parent);
  text->setAutoFillBackground(true);  // the window's button face, a strip on the lime area
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text->move(left, top);
  text->adjustSize();  // sizes itself to its text
  return text;
}
}  // namespace

TForm2::TForm2() {
  setWindowTitle(Text(present::kAboutTitle));
  setAttribute(Qt::WA_QuitOnClose, false);  // closing it only hides it
  setFont(WindowFont());
  PlaceWindow(this, {present::kAboutWindowFrame.left, present::kAboutWindowFrame.top}, kOuterSize);

  StaticText1 = new QLabel(Text(present::kAboutNotice), this);
  StaticText1->setGeometry(rect());  // the whole client area, and it follows it (resizeEvent)
  StaticText1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StaticText1->setAutoFillBackground(true);
  StaticText1->setFont(ArialBlackFont(13));
  QPalette lime = StaticText1->palette();
  lime.setColor(QPalette::Window, QColor(0, 255, 0));
  lime.setColor(QPalette::WindowText, QColor(0, 0, 255));
  StaticText1->setPalette(lime);

  QLabel** texts[] = {&StaticText3, &StaticText2, &StaticText4};  // in kAboutTexts' order
  for (size_t i = 0; i < present::kAboutTexts.size(); ++i) {
    const present::AboutText& text = present::kAboutTexts[i];
    *texts[i] = SmallText(this, Text(text.caption), text.left, text.top);
  }

  OnStaticTextClick(StaticText1, [this] { StaticText1Click(); });
  MakeAboutWindowAccessible(*this);
}

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Without a mouse, Escape or Enter hides it as the click on the notice does.
  const int key = event->key();
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
      StaticText1Click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TForm2::StaticText1Click() { hide(); }

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (frameFitted_) return;
  frameFitted_ = true;
  FitOuterSize(this, kOuterSize);
}

void TForm2::resizeEvent(QResizeEvent* event) {
  StaticText1->resize(event->size());  // the lime area follows the window; the texts stay
  QWidget::resizeEvent(event);
}

}  // namespace pelqor::ui
