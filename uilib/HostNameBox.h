// The host name box of the module windows' tool bars: a framed panel in the room the bar
// keeps for it, with an edit box inside; both show one hint.
#pragma once

#include <windows.h>

#include <string>

#include "uilib/BevelPanel.h"
#include "uilib/EditBox.h"
#include "uilib/ToolBar.h"

// The room a bar keeps for the box: a separator of this width (its iBitmap).
constexpr int HostNameBoxWidth = 125;

struct THostNameBox {
  // Creates the panel in the bar's item PlaceId and the edit box (Style adds to the
  // edit's own) inside it, and lets both show a hint.
  bool Create(TToolBar& Bar, int PlaceId, int PanelId, int EditId, DWORD EditStyle);
  // The hint of the panel and of the box.
  void SetHint(TToolBar& Bar, const std::string& Text) const;

  TBevelPanel Panel;  // pnlHostName
  TEditBox Edit;      // edHostName
};
