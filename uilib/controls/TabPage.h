// TTabPage: one page of a page control: a container above the page control's body
// that draws that body behind its controls (so that labels and boxes match it when
// the system draws themed pages) and passes its controls' notices on to the form.
#pragma once

#include <windows.h>

#include "common/Handles.h"
#include "uilib/frame/CustomControl.h"

constexpr char TabPageClassName[] = "LumTabPage";

class TTabPage : public TCustomControl {
 public:
  // A page of Tabs (a child of the same form) over the display area of the tabs.
  bool Create(HWND Form, HWND Tabs, int Id);
  // Covers the display area of the tabs again (their size, font or tab height changed).
  void Place();

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  UINT DialogCode(const MSG*) const override { return DLGC_STATIC; }

 private:
  void PaintBody(HDC DC);
  HBRUSH BodyBrush();

  HWND FTabs = nullptr;
  TGdiObject<HBRUSH> FBrush;  // the body as a pattern, for controls that fill their back
  SIZE FBrushSize{};
};
