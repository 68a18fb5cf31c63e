// The windows' sizes are outer sizes, frame included. Qt sizes a window without its frame, and
// learns the frame only once a window manager has framed the shown window; until then (and
// with no window manager at all) the window's own size is its outer size.
#pragma once

#include <QSize>
#include <QWidget>

namespace pelqor::ui {

// Places the window's frame at `topLeft` with the window at `outer`; FitOuterSize, called
// from the first showEvent, takes the frame off the inside once it is known.
void PlaceWindow(QWidget* window, QPoint topLeft, QSize outer);
void FitOuterSize(QWidget* window, QSize outer);

}  // namespace pelqor::ui
