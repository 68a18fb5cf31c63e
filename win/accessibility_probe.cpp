// What a screen reader finds in Pelqor's window: finds the main window (with --compare, the
// companion window "Compare A and B", with --copy the copy test window; either must have been
// opened), walks its controls
// through the platform's accessibility interfaces (AccessibleObjectFromWindow on each control,
// as a reader asks a window it meets) and prints, a line each, what it is told:
//   tab-stop visible checked role<TAB>name<TAB>value<TAB>description<TAB>window class
// tab-stop is 1 for a control that takes the focus (by its window), visible and checked are 1
// or 0 by its accessible state; a control that tells nothing has the role "-". With
// --status, prints only the name of the window's status line (the announcements), which must be a
// status bar. With --window TITLE, walks the window of that title instead (a message box).
// Used by scripts/windows_accessibility.sh under Wine; a plain console program.
#include <oleacc.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/utf16.h"

namespace {

using pelqor::Narrow;

// A text the object tells, on one line (tabs and line breaks as spaces).
std::string Told(HRESULT result, BSTR text) {
  std::string told = SUCCEEDED(result) && text != nullptr ? Narrow(std::wstring_view(text, SysStringLen(text))) : "";
  if (text != nullptr) SysFreeString(text);
  for (char& c : told)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return told;
}

struct Found {
  HWND window;
  bool tabStop;
  LONG roleId;
  LONG state = 0;
  std::string role, name, value, description, windowClass;
};

Found Ask(HWND control) {
  Found found{control, false, 0, STATE_SYSTEM_INVISIBLE, "-", "", "", "", ""};
  wchar_t name[128] = {};
  GetClassNameW(control, name, 128);
  found.windowClass = Narrow(name);
  // A radio button that is not checked is no tab stop to the platform (it reaches its group's
  // others by the arrows), yet takes the focus like any.
  const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
  const LONG_PTR type = style & BS_TYPEMASK;
  const bool radio = found.windowClass == "Button" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
  found.tabStop = ((style & WS_TABSTOP) != 0 || radio) && IsWindowVisible(control) && IsWindowEnabled(control);
  IAccessible* object = nullptr;
  const HRESULT got = AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                 reinterpret_cast<void**>(&object));
  if (FAILED(got) || object == nullptr) {
    found.role = "- (" + std::to_string(static_cast<unsigned long>(got)) + ")";
    return found;
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT role;
  VariantInit(&role);
  if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4) {
    found.roleId = role.lVal;
    wchar_t text[128] = {};
    GetRoleTextW(static_cast<DWORD>(role.lVal), text, 128);
    found.role = Narrow(text);
  }
  VariantClear(&role);
  VARIANT state;
  VariantInit(&state);
  if (SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4) found.state = state.lVal;
  VariantClear(&state);
  BSTR text = nullptr;
  HRESULT result = object->get_accName(self, &text);
  found.name = Told(result, text);
  text = nullptr;
  result = object->get_accValue(self, &text);
  found.value = Told(result, text);
  text = nullptr;
  result = object->get_accDescription(self, &text);
  found.description = Told(result, text);
  object->Release();
  return found;
}

BOOL CALLBACK Collect(HWND control, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(control);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  bool status = false, compare = false, copy = false;
  std::wstring title;
  for (int a = 1; a < argc; ++a) {
    status = status || std::string(argv[a]) == "--status";
    compare = compare || std::string(argv[a]) == "--compare";
    copy = copy || std::string(argv[a]) == "--copy";
    if (std::string(argv[a]) == "--window" && a + 1 < argc) title = pelqor::Wide(argv[++a]);
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND window = !title.empty() ? FindWindowW(nullptr, title.c_str())
                               : FindWindowW(copy      ? L"PelqorCopy"
                                             : compare ? L"PelqorCompare"
                                                       : L"PelqorMain",
                                             nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "accessibility_probe: no Pelqor %s window\n",
                 !title.empty() ? Narrow(title).c_str()
                 : copy         ? "copy test"
                 : compare      ? "companion"
                                : "main");
    return 2;
  }
  std::vector<HWND> controls;
  EnumChildWindows(window, &Collect, reinterpret_cast<LPARAM>(&controls));
  int statusLines = 0;
  for (HWND control : controls) {
    // Each question is a call into the window's process: while it waits for an announcement,
    // only the status line's window is asked (the whole walk checks that it is a status bar).
    if (status) {
      wchar_t name[64] = {};
      GetClassNameW(control, name, 64);
      if (std::wstring(name) != L"PelqorStatusLine") continue;
    }
    const Found found = Ask(control);
    if (status) {
      if (found.roleId == ROLE_SYSTEM_STATUSBAR) {
        std::printf("%s\n", found.name.c_str());
        ++statusLines;
      }
      continue;
    }
    std::printf("%d %d %d %s\t%s\t%s\t%s\t%s\n", found.tabStop ? 1 : 0,
                (found.state & STATE_SYSTEM_INVISIBLE) == 0 ? 1 : 0, (found.state & STATE_SYSTEM_CHECKED) != 0 ? 1 : 0,
                found.role.c_str(), found.name.c_str(), found.value.c_str(), found.description.c_str(),
                found.windowClass.c_str());
  }
  std::fflush(stdout);
  CoUninitialize();
  return status && statusLines != 1 ? 1 : 0;
}
