// An edit box in a framed panel on a tool bar.
#include "uilib/controls/ToolBarBox.h"

#include "uilib/controls/BevelPanel.h"
#include "uilib/frame/Dpi.h"
#include "uilib/frame/FormBase.h"
#include "uilib/controls/EditBox.h"
#include "uilib/controls/ToolBar.h"

// Panel becomes a child of the bar and Edit a child of Panel, so the box's position is measured
// from the panel's corner rather than the bar's. When either creation fails, the function returns
// before anything is placed or registered with the bar.
bool CreateToolBarBox(TToolBar& Bar, int PlaceId, TBevelPanel& Panel, int PanelId, TEditBox& Edit, int EditId,
                      DWORD EditStyle) {
  if (!Panel.Create(Bar.Handle(), PanelId)) return false;
  if (!Edit.Create(Panel.Handle(), EditId, {0, 0, 0, 0}, EditStyle, WS_EX_CLIENTEDGE)) return false;
  PlaceToolBarBox(Bar, PlaceId, Panel, Edit);
  // The follower captures Bar, Panel and Edit by reference, so all three must live as long as the
  // bar keeps its followers. After a DPI change it places them again, using the room the bar
  // reports at that point.
  Bar.AddDpiFollower([&Bar, PlaceId, &Panel, &Edit] { PlaceToolBarBox(Bar, PlaceId, Panel, Edit); });
  // Both windows get a tool so the hint appears over the panel's frame as well as over the box
  // inside it.
  Bar.AddWindowTool(Panel.Handle());
  Bar.AddWindowTool(Edit.Handle());
  return true;
}

void PlaceToolBarBox(TToolBar& Bar, int PlaceId, TBevelPanel& Panel, TEditBox& Edit) {
  const int Dpi = FormDpi(Bar.Handle());
  const int PanelWidth = ScaleForDpi(BarBoxPanelWidth, Dpi), PanelHeight = ScaleForDpi(BarBoxPanelHeight, Dpi);
  const int EditWidth = ScaleForDpi(BarBoxEditWidth, Dpi), EditHeight = ScaleForDpi(BarBoxEditHeight, Dpi);
  const RECT Place = Bar.ItemRect(PlaceId);
  // The panel sits at the left of the item's room and is centred vertically in it. For example, at
  // 96 DPI a room from top 2 to bottom 32 puts the 26-pixel panel at 2 + (30 - 26) / 2 = 4.
  Panel.SetBounds(Place.left, Place.top + (Place.bottom - Place.top - PanelHeight) / 2, PanelWidth, PanelHeight);
  // The box is centred in the panel; at 96 DPI that is (125 - 120) / 2 = 2 across and (26 - 21) /
  // 2 = 2 down.
  SetWindowPos(Edit.Handle(), nullptr, (PanelWidth - EditWidth) / 2, (PanelHeight - EditHeight) / 2, EditWidth,
               EditHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetToolBarBoxHint(TToolBar& Bar, const TBevelPanel& Panel, const TEditBox& Edit, const std::string& Hint) {
  // The tools are keyed by window handle cast to UINT_PTR, the same keys AddWindowTool registered
  // in CreateToolBarBox.
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Edit.Handle()), Hint);
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Panel.Handle()), Hint);
}
