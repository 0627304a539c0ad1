// Tree rows laid out under a header control.
#include "uilib/controls/TreeColumns.h"

#include <algorithm>
#include <cstring>

#include "common/Handles.h"
#include "uilib/frame/FormBase.h"
#include "uilib/controls/HeaderControl.h"
#include "uilib/controls/StatusBar.h"
#include "uilib/controls/StringGrid.h"
#include "uilib/controls/ToolBar.h"
#include "uilib/controls/TreeView.h"

namespace {

// Gap left of each cell's text, scaled to the tree's form DPI each time a row is drawn.
constexpr int CellPadding = 2;  // at 96 DPI

}  // namespace

void DrawTreeRowCells(HWND Tree, const THeaderControl& Header, const NMTVCUSTOMDRAW& Draw, const TCellText& CellText) {
  const auto Item = reinterpret_cast<HTREEITEM>(Draw.nmcd.dwItemSpec);
  const HDC DC = Draw.nmcd.hdc;
  // TVM_GETITEMRECT takes the item in the rectangle it fills.
  RECT TextRect{};
  std::memcpy(&TextRect, &Item, sizeof(Item));
  // With TRUE, the rectangle covers only the item's text, which begins after its indent and image.
  // If the message fails, nothing is drawn.
  if (!SendMessageA(Tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&TextRect))) return;

  // Wipe the text the tree drew with the row's own background.
  const bool Selected = (Draw.nmcd.uItemState & CDIS_SELECTED) != 0;
  const bool Focused = GetFocus() == Tree;
  COLORREF Back = Draw.clrTextBk;
  COLORREF Fore = Draw.clrText;
  // A colour the tree left at default is taken from system colours. A selected row uses the
  // highlight pair while the tree has focus and the button-face pair otherwise; any other row uses
  // the window pair.
  if (Back == CLR_DEFAULT || Back == CLR_NONE)
    Back = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : COLOR_WINDOW);
  if (Fore == CLR_DEFAULT || Fore == CLR_NONE)
    Fore = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT) : COLOR_WINDOWTEXT);
  const TSaveDC Saved(DC);
  const TGdiObject<HBRUSH> Brush(CreateSolidBrush(Back));
  FillRect(DC, &TextRect, Brush.Get());
  SetBkMode(DC, TRANSPARENT);
  SetTextColor(DC, Fore);
  // After its paint the tree may have put its own font back out of the DC.
  if (const auto Font = reinterpret_cast<HGDIOBJ>(SendMessageA(Tree, WM_GETFONT, 0, 0))) SelectObject(DC, Font);

  const int Sections = Header.SectionCount();
  const int Padding = ScaleForDpi(CellPadding, FormDpi(Tree));
  int Right = 0;
  for (int Index = 0; Index < Sections; ++Index) {
    const int Width = Header.SectionWidth(Index);
    RECT Cell{Right, TextRect.top, Right + Width, TextRect.bottom};
    // Section 0 starts at the text's left edge and ends at the section's own width; each later
    // cell starts where the previous one ended. For example, widths 150 and 80 give cells from
    // TextRect.left to 150 and from 150 to 230.
    if (Index == 0) Cell = {TextRect.left, TextRect.top, Width, TextRect.bottom};
    Right = Cell.right;
    const char* S = CellText(Index);
    // An empty cell draws nothing, but Right has already moved past it, so later cells keep their
    // places.
    if (!S || !*S) continue;
    RECT TextCell = Cell;
    TextCell.left += Padding;
    // A cell left with no width after the padding is skipped. This happens, for example, when a
    // deep item's text starts right of section 0's edge.
    if (TextCell.right <= TextCell.left) continue;
    DrawAnsiText(DC, S, TextCell, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
}

void PlaceHeaderAndTree(HWND Form, TToolBar& Bar, TStatusBar& Status, THeaderControl& Header, int HeaderHeight,
                        TTreeView& Tree) {
  // Without both bars there is nothing to measure between, so the layout is left as it is.
  if (!Bar.Handle() || !Status.Handle()) return;
  // The bars are laid out first so that ClientBetweenBars measures their new heights.
  Bar.AutoSize();
  Status.Realign();
  const RECT Area = ClientBetweenBars(Form, Bar.Handle(), Status.Handle());
  const int TreeTop = Area.top + HeaderHeight;
  // Clamped to 0 when the room between the bars is shorter than the header.
  const int Height = std::max(static_cast<int>(Area.bottom) - TreeTop, 0);
  TWindowPosBatch Batch(2);
  Batch.Place(Header.Handle(), 0, Area.top, Area.right, HeaderHeight);
  Batch.Place(Tree.Handle(), 0, TreeTop, Area.right, Height);
}
