// The window's fonts. Each names the font the window was designed with first; where that is
// missing (always on Linux), the nearest sans serif of the machine takes its place.
#pragma once

#include <QFont>
#include <QSize>
#include <QString>
#include <span>

namespace pelqor::ui {

// "MS Sans Serif", 11 px: the window's font and that of every control that names no other.
QFont WindowFont();
// "Verdana", 13 px: the power and gain edits.
QFont VerdanaFont();
// "Arial Black" in the pixel height given: "Overload" and the about window's notice.
QFont ArialBlackFont(int pixelHeight);

// A caption of fixed size: its text and its box.
struct CaptionBox {
  QString text;
  QSize size;
};

// The font made to fit captions of fixed size: a substitute that is taller or wider than the
// font the boxes were drawn for would cut their letters off. Returns the font at the largest
// pixel height, up to its own, at which every text set from its box's top-left corner (as a
// static text sets it) keeps its letters inside the box's height, narrowed (horizontal stretch)
// only as far as the widths need.
QFont FitToCaptions(QFont font, std::span<const CaptionBox> captions);

}  // namespace pelqor::ui
