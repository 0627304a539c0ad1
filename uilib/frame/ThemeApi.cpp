// The theme functions, looked up once.
#include "uilib/frame/ThemeApi.h"

const TThemeApi& ThemeApi() {
  static const TThemeApi Api = [] {
    TThemeApi A;
    // Already in every process that uses the common controls 6; never unloaded here.
    HMODULE Module = GetModuleHandleA("uxtheme.dll");
    if (!Module) Module = LoadLibraryA("uxtheme.dll");
    if (!Module) return A;
    A.Open = reinterpret_cast<decltype(A.Open)>(reinterpret_cast<void*>(GetProcAddress(Module, "OpenThemeData")));
    A.Draw = reinterpret_cast<decltype(A.Draw)>(
        reinterpret_cast<void*>(GetProcAddress(Module, "DrawThemeBackground")));
    A.Close =
        reinterpret_cast<decltype(A.Close)>(reinterpret_cast<void*>(GetProcAddress(Module, "CloseThemeData")));
    if (!A.Open || !A.Draw || !A.Close) return TThemeApi{};
    A.OpenForDpi = reinterpret_cast<decltype(A.OpenForDpi)>(
        reinterpret_cast<void*>(GetProcAddress(Module, "OpenThemeDataForDpi")));
    return A;
  }();
  return Api;
}
