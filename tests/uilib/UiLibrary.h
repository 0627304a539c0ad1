// The built window library loaded through its exports, for the tests and programs that
// open its windows, and its controls read back and used through their own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "uilib/LumUiLib.h"

// Loads the library on construction and unloads it at the end (a test that loads it
// afresh starts from the built-in texts). The exports are nil when it did not load.
class TUiLibrary {
 public:
  TUiLibrary() : FLib(LoadLibraryA(UiLibraryFileName)) {
    Create = Export<TCreateLumidexWindowFn>(CreateLumidexWindowName);
    Destroy = Export<TDestroyLumidexWindowFn>(DestroyLumidexWindowName);
    Translate = Export<TTranslateLumidexMessageFn>(TranslateLumidexMessageName);
  }
  ~TUiLibrary() {
    if (FLib) FreeLibrary(FLib);
  }
  TUiLibrary(const TUiLibrary&) = delete;
  TUiLibrary& operator=(const TUiLibrary&) = delete;

  bool Loaded() const { return Create && Destroy; }

  TCreateLumidexWindowFn Create = nullptr;
  TDestroyLumidexWindowFn Destroy = nullptr;
  TTranslateLumidexMessageFn Translate = nullptr;

 private:
  template <class Fn>
  Fn Export(const char* Name) const {
    return FLib ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(FLib, Name))) : nullptr;
  }

  HMODULE FLib;
};

inline std::string WindowText(HWND Wnd) {
  char Buf[1024] = "";
  SendMessageA(Wnd, WM_GETTEXT, sizeof(Buf), reinterpret_cast<LPARAM>(Buf));
  return Buf;
}

inline std::string StatusPanelText(HWND Status, int Panel) {
  char Buf[1024] = "";
  SendMessageA(Status, SB_GETTEXTA, static_cast<WPARAM>(Panel), reinterpret_cast<LPARAM>(Buf));
  return Buf;
}

inline int ToolButtonImage(HWND Bar, int Id) {
  return static_cast<int>(SendMessageA(Bar, TB_GETBITMAP, static_cast<WPARAM>(Id), 0));
}

inline bool ToolButtonEnabled(HWND Bar, int Id) {
  return SendMessageA(Bar, TB_ISBUTTONENABLED, static_cast<WPARAM>(Id), 0) != 0;
}

// The hint of a tool button (by command id) or of a window on the tool bar (its handle).
inline std::string ToolHint(HWND Bar, UINT_PTR Tool) {
  const auto Tips = reinterpret_cast<HWND>(SendMessageA(Bar, TB_GETTOOLTIPS, 0, 0));
  char Buf[256] = "";
  TTTOOLINFOA Info{};
  Info.cbSize = TTTOOLINFOA_V2_SIZE;
  Info.hwnd = Bar;
  Info.uId = Tool;
  Info.lpszText = Buf;
  SendMessageA(Tips, TTM_GETTEXTA, sizeof(Buf), reinterpret_cast<LPARAM>(&Info));
  return Buf;
}

// A left click at a point of the window's client area, as the mouse sends it.
inline void ClickAt(HWND Wnd, int X, int Y) {
  SendMessageA(Wnd, WM_MOUSEMOVE, 0, MAKELPARAM(X, Y));
  SendMessageA(Wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
  SendMessageA(Wnd, WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
}

// A click in the middle of a tool button; false when the bar has no such button.
inline bool ClickToolButton(HWND Bar, int Id) {
  RECT R{};
  if (!SendMessageA(Bar, TB_GETRECT, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(&R))) return false;
  ClickAt(Bar, (R.left + R.right) / 2, (R.top + R.bottom) / 2);
  return true;
}
