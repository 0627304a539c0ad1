// The host name box of the module windows' tool bars.
#include "uilib/HostNameBox.h"

namespace {

constexpr int PanelHeight = 26;
constexpr int EditWidth = 120;
constexpr int EditHeight = 21;

}  // namespace

bool THostNameBox::Create(TToolBar& Bar, int PlaceId, int PanelId, int EditId, DWORD EditStyle) {
  if (!Panel.Create(Bar.Handle(), PanelId)) return false;
  const RECT Place = Bar.ItemRect(PlaceId);
  Panel.SetBounds(Place.left, Place.top + (Place.bottom - Place.top - PanelHeight) / 2, HostNameBoxWidth,
                  PanelHeight);
  const int EditLeft = (HostNameBoxWidth - EditWidth) / 2;
  const int EditTop = (PanelHeight - EditHeight) / 2;
  if (!Edit.Create(Panel.Handle(), EditId, {EditLeft, EditTop, EditLeft + EditWidth, EditTop + EditHeight},
                   EditStyle, WS_EX_CLIENTEDGE))
    return false;
  Bar.AddWindowTool(Panel.Handle());
  Bar.AddWindowTool(Edit.Handle());
  return true;
}

void THostNameBox::SetHint(TToolBar& Bar, const std::string& Text) const {
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Edit.Handle()), Text);
  Bar.SetHint(reinterpret_cast<UINT_PTR>(Panel.Handle()), Text);
}
