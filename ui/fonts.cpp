#include "ui/fonts.h"

#include <QStringList>

namespace pelqor::ui {

namespace {
QFont MakeFont(const QStringList& families, int pixelHeight, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  font.setWeight(weight);
  font.setStyleHint(QFont::SansSerif);
  return font;
}
}  // namespace

// Nimbus Sans is close to the narrow bitmap sans the window was laid out with; DejaVu Sans
// grew out of a design that follows Verdana's wide letters; the heaviest sans there is stands
// in for Arial Black.
QFont WindowFont() { return MakeFont({"MS Sans Serif", "Nimbus Sans", "DejaVu Sans"}, 11); }
QFont VerdanaFont() { return MakeFont({"Verdana", "DejaVu Sans"}, 13); }
QFont ArialBlackFont(int pixelHeight) { return MakeFont({"Arial Black", "DejaVu Sans"}, pixelHeight, QFont::Black); }

}  // namespace pelqor::ui
