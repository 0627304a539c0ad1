// An edit box in a framed panel, sitting in the room a tool bar keeps for it (a
// separator as wide as the panel), with the bar's hints for both (the host name box of
// the module windows).
#pragma once

#include <windows.h>

#include <string>

class TBevelPanel;
class TEditBox;
class TToolBar;

// The module windows' host name box: a 125 x 26 panel with a 120 x 21 box in its middle
// (at 96 DPI; scaled to the form's DPI, and placed again when the bar changes DPI).
// The separator that keeps its room is BarBoxPanelWidth at the form's DPI.
constexpr int BarBoxPanelWidth = 125;
constexpr int BarBoxPanelHeight = 26;
constexpr int BarBoxEditWidth = 120;
constexpr int BarBoxEditHeight = 21;

// Creates Panel in the room of the bar's item PlaceId and Edit inside it (EditStyle adds
// to the box's own styles); the bar can show a hint over each (SetToolBarBoxHint).
// False when either could not be made.
bool CreateToolBarBox(TToolBar& Bar, int PlaceId, TBevelPanel& Panel, int PanelId, TEditBox& Edit, int EditId,
                      DWORD EditStyle);
// Places Panel and Edit in the room of PlaceId at the form's DPI.
void PlaceToolBarBox(TToolBar& Bar, int PlaceId, TBevelPanel& Panel, TEditBox& Edit);
// The bar's hint over the panel and the box.
void SetToolBarBoxHint(TToolBar& Bar, const TBevelPanel& Panel, const TEditBox& Edit, const std::string& Hint);
