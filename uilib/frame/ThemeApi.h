// The theme functions the controls draw with, bound at run time: the library links no
// theme library, and a system without themes gets none (callers draw a plain look).
#pragma once

#include <windows.h>
#include <uxtheme.h>

struct TThemeApi {
  decltype(&OpenThemeData) Open = nullptr;
  decltype(&DrawThemeBackground) Draw = nullptr;
  decltype(&CloseThemeData) Close = nullptr;
  // Newer systems only (nil elsewhere): the theme's parts sized for a window's DPI
  // rather than the system's.
  HTHEME(WINAPI* OpenForDpi)(HWND Wnd, LPCWSTR ClassList, UINT Dpi) = nullptr;
};

// Open, Draw and Close all, or none; OpenForDpi where the system has it.
const TThemeApi& ThemeApi();
