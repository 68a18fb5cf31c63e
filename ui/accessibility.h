// Binds the main window and the about window to what assistive technology is told
// (present/accessible_names.h): accessible names, roles, descriptions and value texts, the
// keyboard shortcuts and the announcements of runs and playback. Nothing here changes what the
// windows show. Each window's part is its own file (main_window_accessible.cpp,
// compare_window_accessible.cpp, copy_window_accessible.cpp), over the binding they share
// (accessible_binding.h), so that this knows no window and no window file needs another's.
#pragma once

#include <QObject>
#include <QString>

namespace pelqor {
class PlaybackControl;
}

namespace pelqor::ui {

class TForm1;
class TForm2;
class CompareWindow;
class CopyWindow;

// Names the main window's controls, adds the shortcuts (none changes a caption) and the Help
// entry that lists them, and announces runs and playback. `playback` may be null (no stop, no
// playback end).
void MakeMainWindowAccessible(TForm1& window, PlaybackControl* playback);

// Names the about window's notice; Escape or Enter hides the window (TForm2::keyPressEvent).
void MakeAboutWindowAccessible(TForm2& about);

// Names the companion window's controls, adds its shortcuts (none changes a caption) and its
// status line, and points window.Say at it. Called by the window itself.
void MakeCompareWindowAccessible(CompareWindow& window);

// Names the copy test window's controls (present/copy_texts.h); its status line is read as what
// it says. Called by the window itself.
void MakeCopyWindowAccessible(CopyWindow& window);

// The main window's announcer: the last announcement, or empty; null before MakeMainWindowAccessible.
QObject* StatusLine(const TForm1& window);
QString LastAnnouncement(const TForm1& window);
// The companion window's last announcement, or empty.
QString LastAnnouncement(const CompareWindow& window);

}  // namespace pelqor::ui
