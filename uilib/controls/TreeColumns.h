// A tree view with a header control over it whose sections are the tree's columns: the
// two placed between a form's bars, and each row's cells drawn under their sections
// (after the tree painted a row, the text it drew is wiped with the row's own
// background and each cell's text is written on one line, cut with an ellipsis).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>

class THeaderControl;
class TStatusBar;
class TToolBar;
class TTreeView;

// Lays the bars out again and fills the room between them with the header (HeaderHeight
// high, pixels at the form's DPI) and the tree below it.
void PlaceHeaderAndTree(HWND Form, TToolBar& Bar, TStatusBar& Status, THeaderControl& Header, int HeaderHeight,
                        TTreeView& Tree);

// The text of section Index of the row being drawn, or nil for an empty cell.
using TCellText = std::function<const char*(int Index)>;

// For the tree's after-paint stage of an item (NMTVCUSTOMDRAW of that stage). The first
// column starts at the row's text and ends at section 0's right edge.
void DrawTreeRowCells(HWND Tree, const THeaderControl& Header, const NMTVCUSTOMDRAW& Draw, const TCellText& CellText);
