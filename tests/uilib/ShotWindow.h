// For the programs that show a window to scripts/screenshot.sh: the script waits for the
// window's rectangle in one file, takes its picture, and then creates a second file.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "UiLibrary.h"

// Where every pictured window stands, and how long it waits for the script at most.
constexpr int ShotWindowLeft = 24;
constexpr int ShotWindowTop = 24;
constexpr DWORD ShotDefaultTimeoutMs = 30000;

// The optional time-out argument at argv[Index], or the default.
inline DWORD ShotTimeoutMs(int argc, char** argv, int Index) {
  return argc > Index ? static_cast<DWORD>(std::strtoul(argv[Index], nullptr, 10)) : ShotDefaultTimeoutMs;
}

// Stands in for the main window: a top-level window of no size whose module lends the
// program icon to the windows it owns.
inline HWND CreateOwnerStandIn() {
  static constexpr char ClassName[] = "LumShotOwner";
  WNDCLASSA Class{};
  Class.lpfnWndProc = &DefWindowProcA;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = ClassName;
  RegisterClassA(&Class);
  return CreateWindowA(ClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, Class.hInstance, nullptr);
}

// Runs this thread's messages for Ms.
inline void RunShotMessages(DWORD Ms) {
  const ULONGLONG End = GetTickCount64() + Ms;
  for (ULONGLONG Now = GetTickCount64(); Now < End; Now = GetTickCount64()) {
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(End - Now), QS_ALLINPUT);
  }
}

// The DPI this program's windows are shown at, as the system gives it to a DPI-aware
// program (the display's LogPixels).
inline int ShotDpi() {
  const HDC Screen = GetDC(nullptr);
  const int Dpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSX) : 0;
  if (Screen) ReleaseDC(nullptr, Screen);
  return Dpi;
}

// Lets Form settle, writes its screen rectangle and the DPI it is shown at ("left top
// width height dpi") to RectFile, and keeps it shown until DoneFile exists or TimeoutMs
// has passed.
inline void HoldForScreenshot(HWND Form, const char* RectFile, const char* DoneFile, DWORD TimeoutMs) {
  constexpr DWORD SettleMs = 700;
  RunShotMessages(SettleMs);
  RECT Rect{};
  GetWindowRect(Form, &Rect);
  if (FILE* Out = std::fopen(RectFile, "w")) {
    std::fprintf(Out, "%ld %ld %ld %ld %d\n", Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top,
                 ShotDpi());
    std::fclose(Out);
  }
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  while (GetTickCount64() < End && GetFileAttributesA(DoneFile) == INVALID_FILE_ATTRIBUTES) RunShotMessages(100);
}
