// The main window as assistive technology meets it: each control bound to the table both windows
// read (present/accessible_names.h) through win/accessible.h, and the announcements of
// present::Announcer on a status line. The Qt window binds the same table (ui/main_window_accessible.cpp).
#include <oleacc.h>

#include "present/accessible_names.h"
#include "present/announcer.h"
#include "win/accessible.h"
#include "win/main_window.h"

namespace pelqor::win {

namespace {

using present::AccessibleRole;

// The announcer's timer (kAnnouncerTimer) runs only while a sound it watches may still end.
constexpr UINT kAnnouncerMilliseconds = 100;

// The test labels read as what they show; "Overload" by its name alone.
bool ShowsAFigure(std::string_view control) { return control.starts_with("Label") || control.starts_with("Qlabel"); }

std::function<std::wstring()> Fixed(std::string_view text) {
  if (text.empty()) return {};
  return [told = Wide(text)] { return told; };
}

}  // namespace

struct MainWindow::Accessibility {
  Accessibility(HWND window, HWND run, const PlaybackControl* playback)
      : status(window, Wide(present::StatusLineName({}))),
        announcer(playback, [this, window, run](const std::string& text) {
          status.Say(Wide(text));
          // A run's announcement is also RUN's description from now on.
          if (text == announcer.LastRun()) win::TellChanged(run, EVENT_OBJECT_DESCRIPTIONCHANGE);
          // Whether a sound is watched is known only once the announcement is made: the next
          // tick finds out, and stops the timer when none is.
          SetTimer(window, kAnnouncerTimer, kAnnouncerMilliseconds, nullptr);
        }) {}

  StatusLine status;
  present::Announcer announcer;
};

void MainWindow::AccessibilityDeleter::operator()(Accessibility* accessibility) const { delete accessibility; }

void MainWindow::MakeAccessible(const PlaybackControl* playback) {
  access_.reset(new Accessibility(window_, Of("RunButton1"), playback));
  for (const present::ControlLayout& entry : present::MainLayout()) {
    const present::AccessibleControl* told = present::FindControl(present::kMainWindowControls, entry.name);
    if (told == nullptr) {
      // The captions and frames: a caption is named by its text, as the platform does.
      AccessibleTexts caption;
      caption.role = entry.kind == present::ControlKind::StaticText ? ROLE_SYSTEM_STATICTEXT
                     : entry.kind == present::ControlKind::GroupBox ? ROLE_SYSTEM_GROUPING
                                                                    : 0;
      if (caption.role != 0) win::MakeAccessible(Of(entry.name), std::move(caption));
      continue;
    }
    AccessibleTexts texts;
    texts.role = RoleOf(told->role);
    texts.name = Fixed(told->name);
    texts.description = Fixed(present::ControlDescription(*told));
    texts.keyboardShortcut = Wide(present::ShortcutKeys(told->control));
    const std::string_view control = told->control;
    switch (told->role) {
      case AccessibleRole::Slider:
        texts.value = [this, control] { return Wide(present::SliderValueText(control, Position(control))); };
        texts.description = [this, told] { return Wide(present::SliderDescription(*told, Position(told->control))); };
        break;
      case AccessibleRole::Picture:
        texts.value = texts.description = [this] {
          return Wide(
              present::FilterViewText(Position("BandwidthBar"), Checked("FilterBox"), engine_.CwFilterInView()));
        };
        break;
      case AccessibleRole::ComboBox:
        texts.value = [this, control] {
          const int index = static_cast<int>(SendMessageW(Of(control), CB_GETCURSEL, 0, 0));
          if (index < 0) return std::wstring();
          std::wstring entry(static_cast<size_t>(SendMessageW(Of(control), CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
          entry.resize(static_cast<size_t>(
              SendMessageW(Of(control), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(entry.data()))));
          return entry;
        };
        break;
      case AccessibleRole::Label:
        if (ShowsAFigure(control))
          texts.name = [this, told] { return Wide(present::LabelText(told->name, Text(told->control))); };
        break;
      default:
        break;
    }
    // RUN is named by its caption, which tells the test; its description keeps the last run.
    if (control == "RunButton1")
      texts.description = [this] { return Wide(present::RunDescription(access_->announcer.LastRun())); };
    win::MakeAccessible(Of(control), std::move(texts));
  }
  // The about window's notice is painted, not a control: the window itself tells it.
  const present::AccessibleControl& notice = present::kAboutWindowControls[0];
  AccessibleTexts about;
  about.role = RoleOf(notice.role);
  about.name = Fixed(notice.name);
  about.description = Fixed(notice.description);
  win::MakeAccessible(about_, std::move(about));
  access_->announcer.AnnounceRuns(engine_);
}

void MainWindow::AnnouncePlay(bool testA) {
  if (access_) access_->announcer.PlayStarted(testA ? present::Playing::A : present::Playing::B);
}

void MainWindow::AnnounceStop() {
  if (access_) access_->announcer.Stopped();
}

void MainWindow::AnnounceTest(bool testA) {
  if (access_) access_->announcer.TestSelected(testA);
}

void MainWindow::AnnouncerTick() {
  if (!access_) return;
  access_->announcer.Tick();
  if (!access_->announcer.Watching()) KillTimer(window_, kAnnouncerTimer);
}

void MainWindow::TellChanged(std::string_view control, DWORD event) const {
  if (access_) win::TellChanged(Of(control), event);
}

}  // namespace pelqor::win
