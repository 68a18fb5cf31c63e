// What a window on Windows tells assistive technology beyond what the platform knows of its
// controls: each control answers with the platform's own object for it (CreateStdAccessibleObject),
// its role, name, value and description replaced where the window gives them, and a status line
// carries the window's announcements. Nothing here changes what a window shows; the texts come
// from the presentation layer through the window that binds them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "present/accessible_names.h"

namespace pelqor::win {

// What a control tells in place of what the platform says of it. The texts are asked for each
// time a reader asks, so that they tell what the control shows at that moment; an empty function
// (or role 0) leaves that part to the platform.
struct AccessibleTexts {
  LONG role = 0;  // ROLE_SYSTEM_*
  std::function<std::wstring()> name, value, description;
  std::wstring keyboardShortcut;  // "F5"; empty: the platform's
  // A child's description (a list's row, by its child id from 1), where it says more than the
  // platform's: an empty text leaves it to the platform.
  std::function<std::wstring(LONG child)> childDescription;
};

// From now on `control` answers a reader's question for its object with these texts. The control
// is subclassed for it; the binding ends with the control. Check boxes and radio buttons also
// tell whether they are checked, which not every platform's object says.
void MakeAccessible(HWND control, AccessibleTexts texts);

// The platform's role (ROLE_SYSTEM_*) for a role of the presentation layer's tables.
LONG RoleOf(present::AccessibleRole role);

// Tells the readers listening that a text of `control` changed (EVENT_OBJECT_NAMECHANGE,
// EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_DESCRIPTIONCHANGE): they ask for it anew.
void TellChanged(HWND control, DWORD event);

// Where a window's announcements go: a child window of one pixel at the parent's top-left corner,
// under every other control, in the face colour; it takes neither the focus nor a click. Its
// accessible object is a status bar whose name is the last announcement (`idleName` before the
// first); each announcement raises a name change and a live-region change, and the platform's
// live setting is "polite" where the platform can annotate it.
class StatusLine {
 public:
  StatusLine(HWND parent, std::wstring idleName);
  ~StatusLine();
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void Say(const std::wstring& text);
  // The last announcement, or empty before the first.
  const std::wstring& Said() const { return said_; }
  HWND Handle() const { return window_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l);
  void Gone();

  HWND window_ = nullptr;
  std::wstring idleName_, said_;
  bool annotated_ = false;
};

}  // namespace pelqor::win
