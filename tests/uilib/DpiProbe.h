// Driving a form to another DPI the way the system does (WM_DPICHANGED with a suggested
// rectangle) and reading back what its real controls show: fonts, tool bar and status
// bar sizes, places. Under Wine the test programs run at 96 DPI, so the tests send the
// change themselves.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Sends WM_DPICHANGED for NewDpi to Form, with the suggested rectangle the system would
// give: the window's own, grown by NewDpi / OldDpi from its top left corner. Returns that
// rectangle (screen coordinates).
inline RECT SendDpiChanged(HWND Form, int NewDpi, int OldDpi) {
  RECT Now{};
  GetWindowRect(Form, &Now);
  const auto Grow = [&](LONG Pixels) { return static_cast<LONG>(MulDiv(Pixels, NewDpi, OldDpi)); };
  RECT Suggested{Now.left, Now.top, Now.left + Grow(Now.right - Now.left), Now.top + Grow(Now.bottom - Now.top)};
  SendMessageA(Form, WM_DPICHANGED, MAKEWPARAM(NewDpi, NewDpi), reinterpret_cast<LPARAM>(&Suggested));
  return Suggested;
}

// The lfHeight of the font Control draws with (WM_GETFONT); 0 when it has none.
inline LONG FontHeight(HWND Control) {
  const auto Font = reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0));
  LOGFONTA Log{};
  if (!Font || !GetObjectA(Font, sizeof(Log), &Log)) return 0;
  return Log.lfHeight;
}

// The height of a line of text in Control's font (tmHeight), for "the text fits" checks.
inline int TextLineHeight(HWND Control) {
  const auto Font = reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0));
  HDC Dc = GetDC(Control);
  const HGDIOBJ Old = SelectObject(Dc, Font ? static_cast<HGDIOBJ>(Font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICA Metrics{};
  GetTextMetricsA(Dc, &Metrics);
  SelectObject(Dc, Old);
  ReleaseDC(Control, Dc);
  return Metrics.tmHeight;
}

// A tool bar's button size (TB_GETBUTTONSIZE).
inline SIZE ToolBarButtonSize(HWND Bar) {
  const auto Packed = static_cast<DWORD>(SendMessageA(Bar, TB_GETBUTTONSIZE, 0, 0));
  return {LOWORD(Packed), HIWORD(Packed)};
}

// The size of the images in a tool bar's image list; 0 x 0 without a list.
inline SIZE ToolBarImageSize(HWND Bar) {
  const auto List = reinterpret_cast<HIMAGELIST>(SendMessageA(Bar, TB_GETIMAGELIST, 0, 0));
  int Width = 0, Height = 0;
  if (!List || !ImageList_GetIconSize(List, &Width, &Height)) return {0, 0};
  return {Width, Height};
}

// Every image of List drawn side by side on one background, as 32-bit pixels: two lists
// that give the same pixels show the same images (whatever format each keeps them in).
inline std::vector<uint32_t> ImageListPixels(HIMAGELIST List) {
  int Width = 0, Height = 0;
  const int Count = List ? ImageList_GetImageCount(List) : 0;
  if (Count <= 0 || !ImageList_GetIconSize(List, &Width, &Height) || Width <= 0 || Height <= 0) return {};
  BITMAPINFO Info{};
  Info.bmiHeader = {sizeof(BITMAPINFOHEADER), Width * Count, -Height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* Bits = nullptr;
  HDC Dc = CreateCompatibleDC(nullptr);
  HBITMAP Bitmap = CreateDIBSection(Dc, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
  std::vector<uint32_t> Pixels;
  if (Dc && Bitmap) {
    const HGDIOBJ Old = SelectObject(Dc, Bitmap);
    const auto Pixel = static_cast<uint32_t*>(Bits);
    std::fill(Pixel, Pixel + static_cast<size_t>(Width) * Count * Height, 0x00FF00FFu);
    for (int Image = 0; Image < Count; ++Image) ImageList_Draw(List, Image, Dc, Image * Width, 0, ILD_NORMAL);
    GdiFlush();
    Pixels.assign(Pixel, Pixel + static_cast<size_t>(Width) * Count * Height);
    SelectObject(Dc, Old);
  }
  if (Bitmap) DeleteObject(Bitmap);
  if (Dc) DeleteDC(Dc);
  return Pixels;
}

// The right edges of a status bar's parts (SB_GETPARTS), -1 for one reaching the end.
inline std::vector<int> StatusBarParts(HWND Bar) {
  const auto Count = static_cast<int>(SendMessageA(Bar, SB_GETPARTS, 0, 0));
  std::vector<int> Parts(Count > 0 ? Count : 0);
  if (!Parts.empty()) SendMessageA(Bar, SB_GETPARTS, Parts.size(), reinterpret_cast<LPARAM>(Parts.data()));
  return Parts;
}

// Wnd's window rectangle in its parent's client coordinates (screen ones for a top-level
// window).
inline RECT RectInParent(HWND Wnd) {
  RECT Rect{};
  GetWindowRect(Wnd, &Rect);
  if (HWND Parent = GetAncestor(Wnd, GA_PARENT); Parent && (GetWindowLongA(Wnd, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(nullptr, Parent, reinterpret_cast<POINT*>(&Rect), 2);
  return Rect;
}

inline int RectWidth(const RECT& Rect) { return Rect.right - Rect.left; }
inline int RectHeight(const RECT& Rect) { return Rect.bottom - Rect.top; }
// Inner lies wholly inside Outer.
inline bool RectInside(const RECT& Inner, const RECT& Outer) {
  return Inner.left >= Outer.left && Inner.top >= Outer.top && Inner.right <= Outer.right &&
         Inner.bottom <= Outer.bottom;
}
// A and B share at least one pixel.
inline bool RectsOverlap(const RECT& A, const RECT& B) {
  RECT Common;
  return IntersectRect(&Common, &A, &B) != FALSE;
}
