// DPI queries with run-time lookup, and the library's fonts per DPI.
#include "uilib/frame/Dpi.h"

#include <map>

namespace {

// Looks up Name in an already loaded user32 at run time, so the program still starts on systems
// without the newer DPI functions; null when user32 or the export is missing.
template <class TFunction>
TFunction User32Function(const char* Name) {
  const HMODULE User32 = GetModuleHandleA("user32.dll");
  return User32 ? reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(User32, Name))) : nullptr;
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TGetDpiForSystem = UINT(WINAPI*)();
using TGetSystemMetricsForDpi = int(WINAPI*)(int, UINT);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

constexpr int UiFontHeight = 11;  // pixels at 96 DPI

int ScreenDpi() {
  const HDC Screen = GetDC(nullptr);
  const int Dpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : DesignDpi;
  if (Screen) ReleaseDC(nullptr, Screen);
  return Dpi > 0 ? Dpi : DesignDpi;
}

std::map<int, HFONT>& Fonts() {
  static std::map<int, HFONT> PerDpi;
  return PerDpi;
}

}  // namespace

int SystemDpi() {
  // Looked up once per process; a null pointer means the system fallback every time.
  static const auto GetDpiForSystem = User32Function<TGetDpiForSystem>("GetDpiForSystem");
  // A zero answer is treated like a missing function and falls back to the screen's LOGPIXELSY.
  if (GetDpiForSystem)
    if (const UINT Dpi = GetDpiForSystem()) return static_cast<int>(Dpi);
  return ScreenDpi();
}

int WindowDpi(HWND Wnd) {
  static const auto GetDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
  if (GetDpiForWindow && Wnd)
    if (const UINT Dpi = GetDpiForWindow(Wnd)) return static_cast<int>(Dpi);
  return SystemDpi();
}

int SystemMetricForDpi(int Index, int Dpi) {
  static const auto GetSystemMetricsForDpi = User32Function<TGetSystemMetricsForDpi>("GetSystemMetricsForDpi");
  if (GetSystemMetricsForDpi) return GetSystemMetricsForDpi(Index, static_cast<UINT>(Dpi));
  // Without the per-DPI call the system-DPI metric is rescaled: 16 pixels at 96 DPI become
  // (16*144+48)/96 = 24 at 144 DPI.
  return RescaleForDpi(GetSystemMetrics(Index), SystemDpi(), Dpi);
}

bool AdjustWindowRectForDpi(RECT& Rect, DWORD Style, DWORD ExStyle, int Dpi) {
  static const auto AdjustForDpi = User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
  if (AdjustForDpi) return AdjustForDpi(&Rect, Style, FALSE, ExStyle, static_cast<UINT>(Dpi)) != FALSE;
  // The older call ignores Dpi and measures the frame at the system DPI.
  return AdjustWindowRectEx(&Rect, Style, FALSE, ExStyle) != FALSE;
}

HFONT UiFont(int Dpi) {
  if (Dpi <= 0) Dpi = DesignDpi;
  auto& Cache = Fonts();
  if (const auto Found = Cache.find(Dpi); Found != Cache.end()) return Found->second;
  // The face and character set of the system's dialog font, at the height for Dpi.
  LOGFONTA Face{};
  if (!GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof(Face), &Face)) {
    Face.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(Face.lfFaceName, "MS Shell Dlg", LF_FACESIZE);
  }
  // Negative height asks for the character height: at 144 DPI, (11*144+48)/96 = 17, so lfHeight is
  // -17.
  Face.lfHeight = -ScaleForDpi(UiFontHeight, Dpi);
  Face.lfWidth = 0;
  HFONT Font = CreateFontIndirectA(&Face);
  // The stock font is never cached, so FreeUiFonts never deletes it and a later call tries again.
  if (!Font) return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  Cache.emplace(Dpi, Font);
  return Font;
}

void FreeUiFonts() {
  // Deletes every cached font, so no control may still be drawing with one.
  for (const auto& [Dpi, Font] : Fonts()) DeleteObject(Font);
  Fonts().clear();
}
