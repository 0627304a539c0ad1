// An edit box in a framed panel on a tool bar.
#include "uilib/ToolBarBox.h"

#include "uilib/BevelPanel.h"
#include "uilib/EditBox.h"
#include "uilib/ToolBar.h"

bool CreateToolBarBox(TToolBar& Bar, int PlaceId, TBevelPanel& Panel, int PanelId, TEditBox& Edit, int EditId,
                      DWORD EditStyle) {
  // The panel is created as a child of the bar and placed at the left of item PlaceId's rectangle,
  // centred vertically. The edit box is centred inside the panel. On failure, windows already
  // created stay.
  if (!Panel.Create(Bar.Handle(), PanelId)) return false;
  const RECT Place = Bar.ItemRect(PlaceId);
  Panel.SetBounds(Place.left, Place.top + (Place.bottom - Place.top - BarBoxPanelHeight) / 2, BarBoxPanelWidth,
                  BarBoxPanelHeight);
  const int EditLeft = (BarBoxPanelWidth - BarBoxEditWidth) / 2;
  const int EditTop = (BarBoxPanelHeight - BarBoxEditHeight) / 2;
  if (!Edit.Create(Panel.Handle(), EditId,
                   {EditLeft, EditTop, EditLeft + BarBoxEditWidth, EditTop + BarBoxEditHeight}, EditStyle,
                   WS_EX_CLIENTEDGE))
    return false;
  // Both windows take hints, so SetToolBarBoxHint works only after this.
  Bar.AddWindowTool(Panel.Handle());
  Bar.AddWindowTool(Edit.Handle());
  return true;
}

void SetToolBarBoxHint(TToolBar& Bar, const TBevelPanel& Panel, const TEditBox& Edit, const std::string& Hint) {
  // Both get the same hint, so it shows over the frame as well as the box.
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Edit.Handle()), Hint);
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Panel.Handle()), Hint);
}
