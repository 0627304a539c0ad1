// Opens the Options window of the built library on one of its pages, for
// scripts/screenshot.sh: writes the window's screen rectangle to a file once it is
// drawn, then keeps it open until a second file appears (or the time runs out).
//   OptionsShot.exe RECTFILE DONEFILE PAGE [TIMEOUT_MS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "ShotWindow.h"
#include "common/Interfaces.h"
#include "uilib/windows/options/OptionsFm.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: OptionsShot RECTFILE DONEFILE PAGE [TIMEOUT_MS]\n");
    return 2;
  }
  const int Page = std::atoi(argv[3]);
  const DWORD TimeoutMs = ShotTimeoutMs(argc, argv, 4);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) return 3;

  // No owner: the window takes the library's own icon.
  const HWND Form = Lib.Create(wtOptions, nullptr, nullptr);
  if (!Form) return 4;
  SetWindowPos(Form, nullptr, ShotWindowLeft, ShotWindowTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const HWND Pages = GetDlgItem(Form, IdPages);
  SendMessageA(Pages, TCM_SETCURSEL, static_cast<WPARAM>(Page), 0);
  NMHDR Change{Pages, static_cast<UINT_PTR>(IdPages), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageA(Form, WM_NOTIFY, IdPages, reinterpret_cast<LPARAM>(&Change));
  SetFocus(Pages);
  HoldForScreenshot(Form, argv[1], argv[2], TimeoutMs);

  Lib.Destroy(wtOptions, Form);
  return 0;
}
