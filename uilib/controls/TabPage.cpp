// TTabPage: a page of a page control, drawn with the control's body behind it.
#include "uilib/controls/TabPage.h"

#include <commctrl.h>
#include <vssym32.h>

#include "uilib/frame/ThemeApi.h"

bool TTabPage::Create(HWND Form, HWND Tabs, int Id) {
  FTabs = Tabs;
  // Not clipping its children: a group box draws only its frame and relies on what lies behind.
  if (!CreateHandle(TabPageClassName, WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT, Form, Id)) return false;
  Place();
  // Above the page control, so that its painting never covers the page.
  SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

void TTabPage::Place() {
  RECT Display{};
  GetClientRect(FTabs, &Display);
  SendMessageA(FTabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&Display));
  MapWindowPoints(FTabs, GetParent(Handle()), reinterpret_cast<POINT*>(&Display), 2);
  SetBounds(Display.left, Display.top, Display.right - Display.left, Display.bottom - Display.top);
}

void TTabPage::PaintBody(HDC DC) {
  RECT Client{};
  GetClientRect(Handle(), &Client);
  // The body may be partly transparent: it lies on the dialog face, as the page control's does.
  FillRect(DC, &Client, GetSysColorBrush(COLOR_BTNFACE));
  const TThemeApi& Api = ThemeApi();
  if (HTHEME Theme = Api.Open ? Api.Open(FTabs, L"TAB") : nullptr) {
    Api.Draw(Theme, DC, TABP_BODY, 0, &Client, nullptr);
    Api.Close(Theme);
  }
}

HBRUSH TTabPage::BodyBrush() {
  RECT Client{};
  GetClientRect(Handle(), &Client);
  if (FBrush && FBrushSize.cx == Client.right && FBrushSize.cy == Client.bottom) return FBrush.Get();
  FBrush.Reset();
  const TWindowDC Screen(Handle());
  TMemoryDC Memory(CreateCompatibleDC(Screen.Get()));
  TGdiObject<HBITMAP> Picture(CreateCompatibleBitmap(Screen.Get(), Client.right, Client.bottom));
  if (!Memory || !Picture) return GetSysColorBrush(COLOR_BTNFACE);
  {
    const TSelectObject Select(Memory.Get(), Picture.Get());
    PaintBody(Memory.Get());
  }
  // The brush keeps its own copy of the picture.
  FBrush.Reset(CreatePatternBrush(Picture.Get()));
  FBrushSize = {Client.right, Client.bottom};
  return FBrush ? FBrush.Get() : GetSysColorBrush(COLOR_BTNFACE);
}

LRESULT TTabPage::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_ERASEBKGND:
      PaintBody(reinterpret_cast<HDC>(WParam));
      return 1;
    case WM_PRINTCLIENT:
      // Themed controls ask their parent for what lies behind them.
      PaintBody(reinterpret_cast<HDC>(WParam));
      return 0;
    case WM_PAINT: {
      const TPaintDC PaintDC(Handle());
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Labels and boxes fill their back with the body, aligned to where they sit.
      const auto DC = reinterpret_cast<HDC>(WParam);
      RECT Control{};
      GetWindowRect(reinterpret_cast<HWND>(LParam), &Control);
      MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&Control), 2);
      SetBrushOrgEx(DC, -Control.left, -Control.top, nullptr);
      SetBkMode(DC, TRANSPARENT);
      return reinterpret_cast<LRESULT>(BodyBrush());
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // What the controls' own wrappers did not take is the form's.
      return SendMessageA(GetParent(Handle()), Msg, WParam, LParam);
    default:
      break;
  }
  return DefaultProc(Msg, WParam, LParam);
}
