// The list commands' popup menu and where it opens.
#include "uilib/frame/ListPopup.h"

#include <windowsx.h>

#include "common/Handles.h"
#include "uilib/frame/ListCommands.h"

POINT PopupPoint(HWND Control, LPARAM At, const RECT* KeyboardRow) {
  // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so negative screen coordinates on a monitor left of
  // or above the primary one survive.
  POINT Where{GET_X_LPARAM(At), GET_Y_LPARAM(At)};
  // Only x and y both -1 mark the keyboard; any other point, even one with a single -1, is the
  // mouse's and is used as it is.
  if (Where.x != -1 || Where.y != -1) return Where;
  Where = KeyboardRow ? POINT{KeyboardRow->left, KeyboardRow->bottom} : POINT{0, 0};
  // The row's corner is in Control's client coordinates and is turned into screen coordinates
  // here.
  ClientToScreen(Control, &Where);
  return Where;
}

int TrackListPopup(HWND Owner, POINT Screen, const TListTexts& Texts, const TListPopup& What) {
  const TMenuHandle Menu(CreatePopupMenu());
  if (!Menu) return 0;
  AppendListItems(Menu.Get(), Texts, What.ShowSelectAll);
  if (!What.CanCopy) EnableMenuItem(Menu.Get(), IdListCopy, MF_BYCOMMAND | MF_GRAYED);
  if (What.ShowSelectAll && !What.CanSelectAll) EnableMenuItem(Menu.Get(), IdListSelectAll, MF_BYCOMMAND | MF_GRAYED);
  // TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of posting WM_COMMAND to
  // Owner.
  const UINT Flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | (What.ReturnCommand ? TPM_RETURNCMD : 0);
  const BOOL Chosen = TrackPopupMenu(Menu.Get(), Flags, Screen.x, Screen.y, 0, Owner, nullptr);
  // Without TPM_RETURNCMD the returned value only tells whether the menu was shown, so 0 is
  // returned in its place.
  return What.ReturnCommand ? static_cast<int>(Chosen) : 0;
}
