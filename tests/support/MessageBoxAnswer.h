// Answers the next message box of this process from a helper thread with one button,
// recording what it showed, so that a test can run code that shows one.
#pragma once

#include <windows.h>

#include <string>

#include "support/WindowWatch.h"

class TMessageBoxAnswer {
 public:
  explicit TMessageBoxAnswer(int Button = IDOK, DWORD TimeoutMs = 10000)
      : FWatch("#32770", [this, Button](HWND Box) { Answer(Box, Button); }, TimeoutMs) {}
  TMessageBoxAnswer(const TMessageBoxAnswer&) = delete;
  TMessageBoxAnswer& operator=(const TMessageBoxAnswer&) = delete;

  // Waits for the helper; afterwards the recorded fields are settled.
  void Stop() { FWatch.Stop(); }

  bool Seen = false;
  HWND Owner = nullptr;
  std::string Caption;
  std::string Text;  // the static texts, joined by "|"
  bool HasYesNoCancel = false;
  bool HasIcon = false;

 private:
  static BOOL CALLBACK ReadChild(HWND Wnd, LPARAM Param) {
    auto& Self = *reinterpret_cast<TMessageBoxAnswer*>(Param);
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    if (lstrcmpiA(Class, "Static") != 0) return TRUE;
    if ((GetWindowLongPtrA(Wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      Self.HasIcon = SendMessageA(Wnd, STM_GETICON, 0, 0) != 0;
    } else {
      char Buf[1024] = "";
      GetWindowTextA(Wnd, Buf, sizeof(Buf));
      if (Buf[0]) Self.Text += (Self.Text.empty() ? "" : "|") + std::string(Buf);
    }
    return TRUE;
  }
  void Answer(HWND Box, int Button) {
    char Buf[256] = "";
    GetWindowTextA(Box, Buf, sizeof(Buf));
    Caption = Buf;
    Owner = GetWindow(Box, GW_OWNER);
    HasYesNoCancel = GetDlgItem(Box, IDYES) && GetDlgItem(Box, IDNO) && GetDlgItem(Box, IDCANCEL);
    EnumChildWindows(Box, &ReadChild, reinterpret_cast<LPARAM>(this));
    Seen = true;
    PostMessageA(Box, WM_COMMAND, MAKEWPARAM(Button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(Box, Button)));
  }

  TWindowWatch FWatch;  // last: its helper writes the fields above
};
