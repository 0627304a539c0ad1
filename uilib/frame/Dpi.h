// Sizes for the DPI a window is shown at. Every size of the library is designed at 96
// DPI; a form keeps the DPI of its monitor (Dpi()) and scales its sizes, fonts and
// images with it, again on WM_DPICHANGED. The DPI functions of newer systems are looked
// up at run time: older ones get the system DPI (the manifest's system-aware fallback).
#pragma once

#include <windows.h>

constexpr int DesignDpi = 96;

// Sent by a form to each of its controls after WM_SETFONT when its DPI changed, so that
// the library's own controls rescale what they sized: WParam the new DPI, LParam the old.
constexpr UINT LM_DPICHANGED = WM_APP + 0x2D0;

// Pixels designed at 96 DPI, at Dpi (rounded to the nearest pixel, halves away from 0).
constexpr int ScaleForDpi(int Pixels, int Dpi) {
  const long long Scaled = static_cast<long long>(Pixels) * Dpi;
  return static_cast<int>(Scaled >= 0 ? (Scaled + DesignDpi / 2) / DesignDpi : -((-Scaled + DesignDpi / 2) / DesignDpi));
}

// A size measured at OldDpi (say a column the user dragged) at NewDpi.
constexpr int RescaleForDpi(int Pixels, int OldDpi, int NewDpi) {
  if (OldDpi <= 0 || OldDpi == NewDpi) return Pixels;
  const long long Scaled = static_cast<long long>(Pixels) * NewDpi;
  return static_cast<int>(Scaled >= 0 ? (Scaled + OldDpi / 2) / OldDpi : -((-Scaled + OldDpi / 2) / OldDpi));
}

// The system DPI: what a window gets on a system without per-monitor DPI.
int SystemDpi();
// The DPI of Wnd's monitor as the system reports it (the system DPI where it cannot).
// Inside the library ask the form instead (TLumForm::Dpi, DpiOfWindow): a form follows
// WM_DPICHANGED, which a test can send too.
int WindowDpi(HWND Wnd);
// GetSystemMetrics for Dpi.
int SystemMetricForDpi(int Index, int Dpi);
// AdjustWindowRectEx for Dpi: the outer size of a window whose client area is Rect.
bool AdjustWindowRectForDpi(RECT& Rect, DWORD Style, DWORD ExStyle, int Dpi);

// The library's text font at Dpi: the standard dialog font, 11 pixels high at 96 DPI.
// Owned by the library and kept per DPI until FreeUiFonts (no form left).
HFONT UiFont(int Dpi);
void FreeUiFonts();
