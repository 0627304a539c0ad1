// The theme functions the controls draw with, bound at run time: the library links no
// theme library, and a system without themes gets none (callers draw a plain look).
#pragma once

#include <windows.h>
#include <uxtheme.h>

struct TThemeApi {
  decltype(&OpenThemeData) Open = nullptr;
  decltype(&DrawThemeBackground) Draw = nullptr;
  decltype(&CloseThemeData) Close = nullptr;
};

// All three functions, or none.
const TThemeApi& ThemeApi();
