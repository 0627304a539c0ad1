// Where a list's popup menu opens and the menu of the list commands: at the mouse, or
// for the keyboard's menu key below the current row (the control's corner without one).
#pragma once

#include <windows.h>

struct TListTexts;

// The screen point for WM_CONTEXTMENU's At on Control: the mouse's point, or from the
// keyboard (x and y -1) the bottom left of KeyboardRow (Control's client coordinates;
// nil: the control's top left corner).
POINT PopupPoint(HWND Control, LPARAM At, const RECT* KeyboardRow);

// What the popup of the list commands offers.
struct TListPopup {
  bool CanCopy = false;        // something is selected
  bool ShowSelectAll = false;  // the list selects several rows
  bool CanSelectAll = false;   // and has rows
  bool ReturnCommand = false;  // the chosen item is returned rather than sent as WM_COMMAND
};

// Shows Copy, (Select all), Save list... at Screen for Owner. With ReturnCommand the
// chosen item's id (0: none); otherwise it arrives as WM_COMMAND once the menu has
// closed, and 0 is returned.
int TrackListPopup(HWND Owner, POINT Screen, const TListTexts& Texts, const TListPopup& What);
