// The window's fonts. Each names the font the window was designed with first; where that is
// missing (always on Linux), the nearest sans serif of the machine takes its place.
#pragma once

#include <QFont>

namespace pelqor::ui {

// "MS Sans Serif", 11 px: the window's font and that of every control that names no other.
QFont WindowFont();
// "Verdana", 13 px: the power and gain edits.
QFont VerdanaFont();
// "Arial Black" in the pixel height given: "Overload" and the about window's notice.
QFont ArialBlackFont(int pixelHeight);

}  // namespace pelqor::ui
