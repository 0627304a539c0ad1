// TBevelPanel: a framed panel hosting controls, reporting when the focus leaves it.
#include "uilib/controls/BevelPanel.h"

#include "common/Handles.h"

bool TBevelPanel::Create(HWND Parent, int Id) {
  // WS_EX_CONTROLPARENT lets the dialog manager's Tab navigation step into the panel's children,
  // while DialogCode's DLGC_STATIC keeps the panel itself out of it.
  return CreateHandle(BevelPanelClassName, WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT,
                      Parent, Id);
}

LRESULT TBevelPanel::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_PAINT: {
      TPaintDC PaintDC(Handle());
      RECT Client = PaintDC.Client();
      FillRect(PaintDC.DC(), &Client, GetSysColorBrush(COLOR_BTNFACE));
      // Lowered outside, raised inside.
      DrawEdge(PaintDC.DC(), &Client, BDR_SUNKENOUTER | BDR_RAISEDINNER, BF_RECT);
      return 0;
    }
    case WM_ERASEBKGND:
      // Nonzero means erased: WM_PAINT fills the whole client area anyway, so a separate erase
      // would only flicker.
      return 1;
    case WM_COMMAND:
      // The focus may only have moved to another control of the panel; OnExit runs only when it
      // went outside the panel, or to no window.
      if (HIWORD(WParam) == EN_KILLFOCUS && OnExit) {
        const HWND Focus = GetFocus();
        if (Focus != Handle() && !IsChild(Handle(), Focus)) OnExit();
      }
      return 0;
    default:
      break;
  }
  return DefaultProc(Msg, WParam, LParam);
}
