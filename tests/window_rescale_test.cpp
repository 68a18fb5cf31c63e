// The companion windows on Windows moved to a monitor of another scale: their controls scaled
// anew, with what Windows does not scale by itself (a drop-down list's height and width, a list's
// columns).
#include <gtest/gtest.h>

#include "win/window_class.h"

namespace pelqor::win {
namespace {

RECT PlaceIn(HWND parent, HWND child) {
  RECT place{};
  GetWindowRect(child, &place);
  MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

int DroppedHeight(HWND combo) {
  RECT dropped{};
  SendMessageW(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  return dropped.bottom - dropped.top;
}

TEST(WindowRescale, ControlsListsAndDropDownsFollowTheDpi) {
  INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&classes);
  HWND parent = CreateWindowExW(0, WC_STATICW, L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(parent, nullptr);
  const auto make = [parent](const wchar_t* windowClass, DWORD style, int left, int top, int width, int height) {
    return CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | style, left, top, width, height, parent,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  HWND button = make(WC_BUTTONW, BS_PUSHBUTTON, 10, 20, 100, 30);
  HWND combo = make(WC_COMBOBOXW, CBS_DROPDOWNLIST | WS_VSCROLL, 120, 20, 140, 200);
  KeepMadeHeight(combo, 200);
  SendMessageW(combo, CB_SETDROPPEDWIDTH, 170, 0);
  HWND list = make(WC_LISTVIEWW, LVS_REPORT, 10, 60, 300, 150);
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH;
    column.cx = c == 0 ? 50 : 80;
    ListView_InsertColumn(list, c, &column);
  }
  HWND box = make(WC_EDITW, ES_AUTOHSCROLL, 10, 230, 80, 22);
  HWND arrows = make(UPDOWN_CLASSW, UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY, 0, 0, 0, 0);
  const int droppedBefore = DroppedHeight(combo);
  const RECT boxBefore = PlaceIn(parent, box), arrowsBefore = PlaceIn(parent, arrows);
  HFONT font = MakeDialogFont(144);

  RescaleChildren(parent, 96, 144, font);

  const RECT moved = PlaceIn(parent, button);
  EXPECT_EQ(moved.left, 15);
  EXPECT_EQ(moved.top, 30);
  EXPECT_EQ(moved.right - moved.left, 150);
  EXPECT_EQ(moved.bottom - moved.top, 45);
  // The drop-down made 200 high at 96 dpi is made 300 high, field and list: its list grows by half
  // (its field sizes itself to its font, so the window cannot say what it was made with).
  EXPECT_GT(DroppedHeight(combo), droppedBefore * 14 / 10);
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 255);
  EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDWIDTH, 0, 0), 255);
  EXPECT_EQ(ListView_GetColumnWidth(list, 0), 75);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 120);
  // The arrows stay at the box's right, as far from it as before, scaled.
  const RECT boxAfter = PlaceIn(parent, box), arrowsAfter = PlaceIn(parent, arrows);
  EXPECT_NEAR(arrowsAfter.left - boxAfter.right, MulDiv(arrowsBefore.left - boxBefore.right, 144, 96), 1);
  EXPECT_NEAR(boxAfter.right - boxAfter.left, MulDiv(boxBefore.right - boxBefore.left, 144, 96), 1);
  for (HWND control : {button, combo, list, box})
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), font);

  // And back: within a pixel of where they were.
  HFONT back = MakeDialogFont(96);
  RescaleChildren(parent, 144, 96, back);
  const RECT returned = PlaceIn(parent, button);
  EXPECT_EQ(returned.left, 10);
  EXPECT_EQ(returned.right - returned.left, 100);
  EXPECT_EQ(ListView_GetColumnWidth(list, 1), 80);
  DestroyWindow(parent);
  DeleteObject(font);
  DeleteObject(back);
}

}  // namespace
}  // namespace pelqor::win
