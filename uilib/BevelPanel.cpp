// TBevelPanel: a framed panel hosting controls, reporting when the focus leaves it.
#include "uilib/BevelPanel.h"

#include "common/Handles.h"

bool TBevelPanel::Create(HWND Parent, int Id) {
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
      return 1;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // A read-only edit asks as a static: button face then, window colour when editable.
      const auto DC = reinterpret_cast<HDC>(WParam);
      const bool Editable = Msg == WM_CTLCOLOREDIT;
      SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(DC, GetSysColor(Editable ? COLOR_WINDOW : COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(Editable ? COLOR_WINDOW : COLOR_BTNFACE));
    }
    case WM_COMMAND:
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
