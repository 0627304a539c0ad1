// TSplitter: a bevelled bar dragged to share a window's width.
#include "uilib/controls/Splitter.h"

#include <windowsx.h>

#include "common/Handles.h"

bool TSplitter::Create(HWND Parent, int Id) {
  return CreateHandle(SplitterClassName, WS_VISIBLE | WS_CLIPSIBLINGS, 0, Parent, Id);
}

// Button down stores FGrabX and captures the mouse. Each move then reports the cursor's parent x
// minus FGrabX, so the grabbed point stays under the cursor. Release or loss of capture ends the
// drag.
LRESULT TSplitter::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_PAINT: {
      TPaintDC PaintDC(Handle());
      RECT Client = PaintDC.Client();
      FillRect(PaintDC.DC(), &Client, GetSysColorBrush(COLOR_BTNFACE));
      DrawEdge(PaintDC.DC(), &Client, BDR_RAISEDINNER, BF_LEFT | BF_RIGHT);
      return 0;
    }
    // Returning 1 skips erasing; WM_PAINT fills the whole client anyway, so the bar does not
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_SETCURSOR:
      SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32644)));  // IDC_SIZEWE
      return TRUE;
    case WM_LBUTTONDOWN:
      FGrabX = GET_X_LPARAM(LParam);
      SetCapture(Handle());
      return 0;
    case WM_MOUSEMOVE:
      if (FGrabX >= 0 && GetCapture() == Handle()) {
        POINT Pt{GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam)};
        MapWindowPoints(Handle(), GetParent(Handle()), &Pt, 1);
        // Grabbed at bar x 2 with the mouse at parent x 150, this reports 148.
        if (OnMoving) OnMoving(Pt.x - FGrabX);
      }
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == Handle()) ReleaseCapture();
      FGrabX = -1;
      return 0;
    // Capture taken away by another window also ends the drag, so later moves report nothing.
    case WM_CAPTURECHANGED:
      FGrabX = -1;
      return 0;
    default:
      break;
  }
  return DefaultProc(Msg, WParam, LParam);
}
