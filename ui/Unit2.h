// The about window TForm2: maker, author and version. Created hidden at start-up, shown by
// "About...", hidden again by a click on its coloured area, by Escape or Enter, or by its close box.
#pragma once

#include <QLabel>
#include <QWidget>

namespace pelqor::ui {

class TForm2 : public QWidget {
 public:
  TForm2();

  void StaticText1Click();

  QLabel* StaticText1;  // the maker's notice, the lime area
  QLabel* StaticText3;  // author
  QLabel* StaticText2;  // subtitle
  QLabel* StaticText4;  // "Ver1.11"

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool frameFitted_ = false;
};

}  // namespace pelqor::ui
