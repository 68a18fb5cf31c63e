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

// The look the layout was drawn for, for the whole program: Qt's "Windows" style (part of Qt on
// every platform) runs a group box's frame line through its caption, drops a combo box's list
// below the box and draws the classic track bars.
void UseLayoutStyle();

}  // namespace pelqor::ui
