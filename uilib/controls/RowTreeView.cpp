// TRowTree on screen: scrolling, painting, the keyboard, the mouse and the window
// messages that reach them.
#include "uilib/controls/RowTree.h"

#include <algorithm>
#include <cstring>

#include "common/Handles.h"
#include "uilib/controls/RowTreeItem.h"
#include "uilib/frame/Dpi.h"
#include "uilib/frame/FormBase.h"

// Clamps to the range where the last page stays full and remembers the top item so Flatten can
// keep it first after changes. An unchanged top repaints nothing.
void TRowTree::ScrollTo(int Top) {
  Flatten();
  const int MaxTop = std::max(0, static_cast<int>(FRows.size()) - PageRows());
  Top = std::clamp(Top, 0, MaxTop);
  if (Top == FTop) return;
  FTop = Top;
  FTopItem = FTop < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(FTop)] : nullptr;
  UpdateScrollBar();
  if (FRedraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

// Skipped while drawing is off; WM_SETREDRAW refreshes it when drawing returns. The range covers
// every shown row and the page is PageRows, so the thumb reaches exactly the largest top.
// SIF_DISABLENOSCROLL leaves a disabled bar when all rows fit.
void TRowTree::UpdateScrollBar() {
  if (!Handle() || !FRedraw) return;
  SCROLLINFO Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  Info.nMin = 0;
  Info.nMax = std::max(0, static_cast<int>(FRows.size()) - 1);
  Info.nPage = static_cast<UINT>(PageRows());
  Info.nPos = FTop;
  SetScrollInfo(Handle(), SB_VERT, &Info, TRUE);
}

// Sends NM_CUSTOMDRAW in the tree view's layout to the parent and returns its answer. The item
// pointer goes in dwItemSpec, and the colours the row will be drawn with go in clrText and
// clrTextBk.
LRESULT TRowTree::CustomDraw(DWORD Stage, HDC DC, const RECT& Rect, TItem* Item, UINT State, COLORREF Text,
                             COLORREF Back) {
  NMTVCUSTOMDRAW Draw{};
  Draw.nmcd.hdr.hwndFrom = Handle();
  Draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(Handle()));
  Draw.nmcd.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
  Draw.nmcd.dwDrawStage = Stage;
  Draw.nmcd.hdc = DC;
  Draw.nmcd.rc = Rect;
  Draw.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(Item);
  Draw.nmcd.uItemState = State;
  Draw.nmcd.lItemlParam = Item ? Item->Data : 0;
  Draw.clrText = Text;
  Draw.clrTextBk = Back;
  Draw.iLevel = Item ? Item->Level : 0;
  return SendMessageA(GetParent(Handle()), WM_NOTIFY, Draw.nmcd.hdr.idFrom, reinterpret_cast<LPARAM>(&Draw));
}

void TRowTree::Paint(HDC DC, const RECT& Area) {
  Flatten();
  RECT Client{};
  GetClientRect(Handle(), &Client);
  // Only the area to repaint is filled with the window colour. Unselected rows are drawn over it
  // without a background of their own.
  FillRect(DC, &Area, GetSysColorBrush(COLOR_WINDOW));
  const TSelectObject Font(DC, FFont ? static_cast<HGDIOBJ>(FFont) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(DC, TRANSPARENT);
  // The parent's prepaint answer decides whether each row gets item prepaint and postpaint
  // notifications.
  const LRESULT Wants = CustomDraw(CDDS_PREPAINT, DC, Client, nullptr, 0, CLR_DEFAULT, CLR_DEFAULT);
  const int Height = RowHeight();
  const bool Focused = GetFocus() == Handle();
  int ImageWidth = 0, ImageHeight = 0;
  if (FImages) ImageList_GetIconSize(FImages, &ImageWidth, &ImageHeight);
  // Rows touching Area: with 18-pixel rows, FTop 5 and Area from 40 to 100, First is 5 + 2 = 7 and
  // Last is 5 + 117 / 18 = 11, so rows 7 to 10 are drawn.
  const int First = FTop + std::max(0, static_cast<int>(Area.top) / Height);
  const int Last = std::min(static_cast<int>(FRows.size()), FTop + static_cast<int>(Area.bottom + Height - 1) / Height);
  for (int Row = First; Row < Last; ++Row) {
    TItem* Item = FRows[static_cast<size_t>(Row)];
    const RECT Line{0, (Row - FTop) * Height, Client.right, (Row - FTop + 1) * Height};
    const bool Selected = Item == FSelected;
    // A selected row is highlighted when focused and shown in button-face colours otherwise, so
    // the selection stays visible without the focus.
    const COLORREF Back = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : COLOR_WINDOW);
    const COLORREF Fore = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT) : COLOR_WINDOWTEXT);
    UINT State = Selected ? CDIS_SELECTED : 0;
    if (Selected && Focused) State |= CDIS_FOCUS;
    // The parent's answer to the item prepaint is not read; the row keeps the colours computed
    // above.
    if (Wants & CDRF_NOTIFYITEMDRAW) CustomDraw(CDDS_ITEMPREPAINT, DC, Line, Item, State, Fore, Back);
    if (Selected) {
      const TGdiObject<HBRUSH> Brush(CreateSolidBrush(Back));
      FillRect(DC, &Line, Brush.Get());
    }
    // The image starts at the row's indent and is centred vertically in the row.
    const int Left = Scaled(LeftMargin) + Item->Level * FIndent;
    if (FImages)
      ImageList_Draw(FImages, Selected ? Item->SelectedImage : Item->Image, DC, Left,
                     Line.top + (Height - ImageHeight) / 2, ILD_TRANSPARENT);
    // The text starts after the image and padding and is clipped at the row's right edge with an
    // ellipsis.
    RECT Text{TextLeft(*Item) + Scaled(TextPadding), Line.top, Line.right, Line.bottom};
    SetTextColor(DC, Fore);
    if (!Item->Text.empty())
      DrawTextA(DC, Item->Text.data(), static_cast<int>(Item->Text.size()), &Text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (Wants & CDRF_NOTIFYITEMDRAW) CustomDraw(CDDS_ITEMPOSTPAINT, DC, Line, Item, State, Fore, Back);
    // The focus rectangle is drawn last, over anything the postpaint drew.
    if (Selected && Focused) DrawFocusRect(DC, &Line);
  }
}

// With no selection, Row is -1, and both Up and Down go to row 0. Targets are clamped to the rows,
// so PageUp from row 3 with 11 rows per page lands on 0.
void TRowTree::KeyDown(WPARAM Key) {
  Flatten();
  if (FRows.empty()) return;
  const int Count = static_cast<int>(FRows.size());
  const int Row = FSelected ? RowOf(FSelected) : -1;
  int Target = Row;
  switch (Key) {
    case VK_UP: Target = Row < 0 ? 0 : Row - 1; break;
    case VK_DOWN: Target = Row + 1; break;
    case VK_PRIOR: Target = Row - PageRows(); break;
    case VK_NEXT: Target = Row + PageRows(); break;
    case VK_HOME: Target = 0; break;
    case VK_END: Target = Count - 1; break;
    // Left collapses an expanded parent, otherwise it moves to the parent. Right expands,
    // otherwise it moves to the first child. Plus and minus only expand or collapse.
    case VK_LEFT:
      if (FSelected && FSelected->Expanded && FSelected->First) Expand(FSelected, TVE_COLLAPSE);
      else if (FSelected && FSelected->Parent != FRoot) Select(FSelected->Parent, TVC_BYKEYBOARD);
      return;
    case VK_RIGHT:
      if (FSelected && !FSelected->Expanded && FSelected->First) Expand(FSelected, TVE_EXPAND);
      else if (FSelected && FSelected->First) Select(FSelected->First, TVC_BYKEYBOARD);
      return;
    case VK_ADD:
      if (FSelected) Expand(FSelected, TVE_EXPAND);
      return;
    case VK_SUBTRACT:
      if (FSelected) Expand(FSelected, TVE_COLLAPSE);
      return;
    default: return;
  }
  Target = std::clamp(Target, 0, Count - 1);
  Select(FRows[static_cast<size_t>(Target)], TVC_BYKEYBOARD);
}

void TRowTree::Click(LPARAM Pos, bool Double) {
  TVHITTESTINFO Hit{};
  // Coordinates are signed 16-bit values, so points left of or above the client come out negative
  // and HitTest rejects them.
  Hit.pt = {static_cast<short>(LOWORD(Pos)), static_cast<short>(HIWORD(Pos))};
  TItem* Item = reinterpret_cast<TItem*>(HitTest(Hit));
  if (!Item) return;
  // A double click toggles only items with children; the first click of the pair already selected
  // the item through WM_LBUTTONDOWN.
  if (Double) {
    if (Item->First) Expand(Item, TVE_TOGGLE);
    return;
  }
  Select(Item, TVC_BYMOUSE);
}

LRESULT TRowTree::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    // Returns the new item's handle, or 0 on failure.
    case TVM_INSERTITEMA: return LParam ? InsertItem(*reinterpret_cast<const TVINSERTSTRUCTA*>(LParam)) : 0;
    case TVM_DELETEITEM: {
      // TVI_ROOT or 0 deletes every item.
      if (reinterpret_cast<HTREEITEM>(LParam) == TVI_ROOT || LParam == 0) {
        DeleteItem(nullptr);
        return TRUE;
      }
      TItem* Item = ItemOf(LParam);
      if (!Item) return FALSE;
      DeleteItem(Item);
      return TRUE;
    }
    case TVM_GETITEMA: return LParam ? GetItem(*reinterpret_cast<TVITEMA*>(LParam)) : FALSE;
    case TVM_SETITEMA: return LParam ? SetItem(*reinterpret_cast<const TVITEMA*>(LParam)) : FALSE;
    // wParam is the item and lParam the state mask; an unknown item gives 0.
    case TVM_GETITEMSTATE: {
      TVITEMA Query{};
      Query.mask = TVIF_STATE;
      Query.hItem = reinterpret_cast<HTREEITEM>(WParam);
      Query.stateMask = static_cast<UINT>(LParam);
      return GetItem(Query) ? Query.state : 0;
    }
    case TVM_GETNEXTITEM: return NextItem(static_cast<UINT>(WParam), ItemOf(LParam));
    case TVM_SELECTITEM:
      // TVGN_FIRSTVISIBLE scrolls the item to the top as far as the range allows; only shown items
      // succeed.
      if (WParam == TVGN_FIRSTVISIBLE) {
        const int Row = RowOf(ItemOf(LParam));
        if (Row < 0) return FALSE;
        ScrollTo(Row);
        return TRUE;
      }
      // TVGN_CARET with a null item clears the selection.
      if (WParam != TVGN_CARET) return FALSE;
      Select(ItemOf(LParam), TVC_UNKNOWN);
      return TRUE;
    case TVM_SORTCHILDRENCB: {
      // As the system's: one level (the message's recursion flag is reserved).
      const auto* Sort = reinterpret_cast<const TVSORTCB*>(LParam);
      if (!Sort || !Sort->lpfnCompare) return FALSE;
      TItem* Parent =
          Sort->hParent == TVI_ROOT || !Sort->hParent ? FRoot : ItemOf(reinterpret_cast<LPARAM>(Sort->hParent));
      if (!Parent) return FALSE;
      // Items are compared by their data together with the caller's lParam. A negative result puts
      // A first, and ties keep their order.
      SortChildren(
          Parent,
          [Sort](const TItem* A, const TItem* B) { return Sort->lpfnCompare(A->Data, B->Data, Sort->lParam) < 0; },
          false);
      return TRUE;
    }
    case TVM_SORTCHILDREN: {
      TItem* Parent = reinterpret_cast<HTREEITEM>(LParam) == TVI_ROOT || !LParam ? FRoot : ItemOf(LParam);
      if (!Parent) return FALSE;
      // A nonzero wParam sorts every level below Parent as well, comparing text without regard to
      // case.
      SortChildren(
          Parent, [](const TItem* A, const TItem* B) { return lstrcmpiA(A->Text.c_str(), B->Text.c_str()) < 0; },
          WParam != 0);
      return TRUE;
    }
    case RTM_SETHIDDEN:
      SetHidden(ItemOf(LParam), WParam != 0);
      return TRUE;
    case RTM_GETHIDDEN: {
      const TItem* Item = ItemOf(LParam);
      // Reports only the item's own flag, so an item under a hidden parent gives 0.
      return Item && Item->Hidden;
    }
    case TVM_EXPAND: return Expand(ItemOf(LParam), static_cast<UINT>(WParam));
    case TVM_ENSUREVISIBLE:
      if (TItem* Item = ItemOf(LParam)) EnsureVisible(Item);
      return TRUE;
    case TVM_GETCOUNT: return FCount;
    case TVM_GETITEMRECT: {
      if (!LParam) return FALSE;
      auto* Rect = reinterpret_cast<RECT*>(LParam);
      HTREEITEM Item = nullptr;
      // On input the rectangle's first bytes hold the item handle. It is read out before ItemRect
      // overwrites the rectangle.
      std::memcpy(&Item, Rect, sizeof(Item));
      return ItemRect(ItemOf(reinterpret_cast<LPARAM>(Item)), WParam != 0, *Rect);
    }
    case TVM_HITTEST: return LParam ? HitTest(*reinterpret_cast<TVHITTESTINFO*>(LParam)) : 0;
    case TVM_SETIMAGELIST: {
      // Only the normal image list is kept. Setting it makes rows be measured again and returns
      // the previous list.
      if (WParam != TVSIL_NORMAL) return 0;
      const HIMAGELIST Old = FImages;
      FImages = reinterpret_cast<HIMAGELIST>(LParam);
      FRowHeight = 0;
      Changed();
      return reinterpret_cast<LRESULT>(Old);
    }
    case TVM_GETIMAGELIST: return WParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(FImages) : 0;
    case TVM_SETINDENT:
      // Negative indents become 0, and the indent is used in pixels as given.
      FIndent = std::max(0, static_cast<int>(WParam));
      Changed();
      return 0;
    case TVM_GETINDENT: return FIndent;
    case TVM_GETVISIBLECOUNT: return PageRows();
    case TVM_GETITEMHEIGHT: return RowHeight();
    case WM_SETFONT:
      // The row height is measured again and the rows are laid out before their next use. LOWORD
      // of lParam asks for a repaint.
      FFont = reinterpret_cast<HFONT>(WParam);
      FRowHeight = 0;
      FDirty = true;
      if (LOWORD(LParam) && Handle()) InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(FFont);
    // wParam carries the new DPI.
    case LM_DPICHANGED:
      // The font and images came before: rows and margins measured again.
      FDpi = static_cast<int>(WParam);
      FRowHeight = 0;
      Changed();
      return 0;
    case WM_SETREDRAW:
      // Off stops repaints and scroll bar updates. On forces a fresh layout, scroll bar and full
      // repaint, so changes made in between appear.
      FRedraw = WParam != 0;
      if (FRedraw) {
        FDirty = true;
        Flatten();
        UpdateScrollBar();
        InvalidateRect(Handle(), nullptr, TRUE);
      }
      return 0;
    case WM_SIZE:
      // A new height changes the page size and so the largest allowed top; the forced Flatten
      // clamps FTop again.
      FDirty = true;
      Flatten();
      UpdateScrollBar();
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    // Returning nonzero says the background is handled: Paint fills it in the buffer, which avoids
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT PS{};
      // WM_PRINTCLIENT brings its DC in wParam and is painted whole.
      const HDC Target = Msg == WM_PAINT ? BeginPaint(Handle(), &PS) : reinterpret_cast<HDC>(WParam);
      RECT Area{};
      if (Msg == WM_PAINT) Area = PS.rcPaint;
      else GetClientRect(Handle(), &Area);
      {
        // Drawing goes to an off-screen buffer that Flush copies to the target. The inner scope
        // releases the buffer before EndPaint.
        TBufferDC Buffer(Target, Area);
        Paint(Buffer.DC(), Area);
        Buffer.Flush();
      }
      if (Msg == WM_PAINT) EndPaint(Handle(), &PS);
      return 0;
    }
    case WM_VSCROLL: {
      Flatten();
      const int Page = PageRows();
      int Top = FTop;
      switch (LOWORD(WParam)) {
        case SB_LINEUP: --Top; break;
        case SB_LINEDOWN: ++Top; break;
        case SB_PAGEUP: Top -= Page; break;
        case SB_PAGEDOWN: Top += Page; break;
        case SB_TOP: Top = 0; break;
        // A target past the end is clamped by ScrollTo to the last full page.
        case SB_BOTTOM: Top = static_cast<int>(FRows.size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO Info{};
          Info.cbSize = sizeof(Info);
          Info.fMask = SIF_TRACKPOS;
          GetScrollInfo(Handle(), SB_VERT, &Info);
          // nTrackPos carries the full 32-bit position, unlike the 16-bit one in wParam.
          Top = Info.nTrackPos;
          break;
        }
        default: break;
      }
      ScrollTo(Top);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // One notch of WHEEL_DELTA, 120, scrolls 3 rows, and a positive delta scrolls up: FTop 10
      // with delta 120 gives 7.
      ScrollTo(FTop - static_cast<short>(HIWORD(WParam)) * WheelRows / WHEEL_DELTA);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(Handle());
      // Focus comes first so the selection is painted in focused colours.
      Click(LParam, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      Click(LParam, true);
      return 0;
    case WM_RBUTTONDOWN:
      SetFocus(Handle());
      return 0;
    case WM_RBUTTONUP: {
      NMHDR Notify{Handle(), static_cast<UINT_PTR>(GetDlgCtrlID(Handle())), static_cast<UINT>(NM_RCLICK)};
      // A nonzero answer from the parent to NM_RCLICK means it handled the click, and no context
      // menu request follows.
      if (SendMessageA(GetParent(Handle()), WM_NOTIFY, Notify.idFrom, reinterpret_cast<LPARAM>(&Notify))) return 0;
      // The context menu request goes to the parent, with this control named.
      POINT Screen{static_cast<short>(LOWORD(LParam)), static_cast<short>(HIWORD(LParam))};
      ClientToScreen(Handle(), &Screen);
      SendMessageA(GetParent(Handle()), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Handle()),
                   MAKELPARAM(Screen.x, Screen.y));
      return 0;
    }
    case WM_KEYDOWN:
      KeyDown(WParam);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Focus changes switch the selection's colours, so the tree is repainted when there is a
      // selection.
      if (FSelected) InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    // Other messages go to the default handling.
    default: return DefaultProc(Msg, WParam, LParam);
  }
}
