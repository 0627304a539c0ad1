// TRowTree: the library's own tree control for large trees.
#include "uilib/controls/RowTree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Handles.h"
#include "uilib/controls/RowTreeItem.h"
#include "uilib/frame/Dpi.h"
#include "uilib/frame/FormBase.h"

// The root is an invisible sentinel. It is always expanded, so its children are the top rows, and
// its Level of -1 gives those children Level 0 and no indent.
TRowTree::TRowTree() : FRoot(new TItem()) {
  FRoot->Expanded = true;
  FRoot->Level = -1;
}

// FreeChildren deletes every descendant before the sentinel root itself is deleted.
TRowTree::~TRowTree() {
  FreeChildren(FRoot);
  delete FRoot;
}

// The row height is measured again for the parent form's DPI. An FRowHeight of 0 means measure at
// the next use.
bool TRowTree::Create(HWND Parent, int Id) {
  FDpi = FormDpi(Parent);
  FRowHeight = 0;
  return CreateHandle(RowTreeClassName, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, WS_EX_CLIENTEDGE, Parent,
                      Id);
}

// The pointer is used as given and is not looked up in the tree, so callers must pass handles of
// items still in it.
TRowTree::TItem* TRowTree::ItemOf(LPARAM Handle) const {
  // The tree's own handles are pointers to its items; the special values are not items.
  const auto Value = static_cast<LONG_PTR>(Handle);
  if (Value == 0 || (Value < 0 && Value >= -0x10000)) return nullptr;
  return reinterpret_cast<TItem*>(Handle);
}

// Every structural change passes here. FDirty makes the next Flatten rebuild the rows, and the
// repaint is skipped while WM_SETREDRAW has turned drawing off.
void TRowTree::Changed() {
  FDirty = true;
  if (FRedraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

// Works depth first. FCount drops once per freed descendant, so a caller counts only the item it
// deletes itself. Item stays and ends with no children.
void TRowTree::FreeChildren(TItem* Item) {
  for (TItem* Child = Item->First; Child;) {
    TItem* Next = Child->Next;
    FreeChildren(Child);
    delete Child;
    --FCount;
    Child = Next;
  }
  Item->First = Item->Last = nullptr;
}

// Parent is the sentinel for TVI_ROOT or null. After stays null for TVI_FIRST, which puts the item
// first. TVI_SORT only appends, like TVI_LAST; ordering comes from the sort messages.
LRESULT TRowTree::InsertItem(const TVINSERTSTRUCTA& Insert) {
  TItem* Parent = Insert.hParent == TVI_ROOT || !Insert.hParent ? FRoot
                                                                 : ItemOf(reinterpret_cast<LPARAM>(Insert.hParent));
  if (!Parent) return 0;
  TItem* After = nullptr;  // nil: first
  if (Insert.hInsertAfter == TVI_LAST || Insert.hInsertAfter == TVI_SORT) {
    After = Parent->Last;
  } else if (Insert.hInsertAfter != TVI_FIRST) {
    After = ItemOf(reinterpret_cast<LPARAM>(Insert.hInsertAfter));
    // An unknown insert-after item, or one under another parent, falls back to appending.
    if (!After || After->Parent != Parent) After = Parent->Last;
  }
  auto* Item = new TItem();
  Item->Parent = Parent;
  Item->Level = Parent->Level + 1;
  Item->Prev = After;
  // The item is spliced in after After. The next two lines point its neighbours, or the parent's
  // First and Last where there is no neighbour, at it. Example: a parent with A, B and After = A
  // becomes A, Item, B, and Parent->Last stays B.
  Item->Next = After ? After->Next : Parent->First;
  (Item->Prev ? Item->Prev->Next : Parent->First) = Item;
  (Item->Next ? Item->Next->Prev : Parent->Last) = Item;
  ++FCount;
  // The fields go through SetItem under the new handle, so text, images, data and the expanded
  // state follow the same mask rules as TVM_SETITEM.
  TVITEMA Fields = Insert.item;
  Fields.hItem = ItemHandle(Item);
  SetItem(Fields);
  Changed();
  return reinterpret_cast<LRESULT>(Item);
}

// A null item stands for TVI_ROOT.
void TRowTree::DeleteItem(TItem* Item) {
  if (!Item) {
    // TVI_ROOT: every item.
    const bool Had = FSelected != nullptr;
    FSelected = nullptr;
    FTopItem = nullptr;
    FreeChildren(FRoot);
    FTop = 0;
    Changed();
    if (Had) Select(nullptr, TVC_UNKNOWN);
    return;
  }
  // Within is true when Other is Item or one of its descendants.
  auto Within = [Item](TItem* Other) {
    for (; Other; Other = Other->Parent)
      if (Other == Item) return true;
    return false;
  };
  const bool LosesSelection = Within(FSelected);
  // If the top row lies inside the deleted subtree, it becomes the previous sibling, else the
  // parent, else the next sibling, so the view stays near where it was. Flatten turns this back
  // into FTop.
  if (Within(FTopItem)) FTopItem = Item->Prev ? Item->Prev : (Item->Parent != FRoot ? Item->Parent : Item->Next);
  (Item->Prev ? Item->Prev->Next : Item->Parent->First) = Item->Next;
  (Item->Next ? Item->Next->Prev : Item->Parent->Last) = Item->Prev;
  FreeChildren(Item);
  delete Item;
  // FreeChildren counted the descendants; this counts Item itself.
  --FCount;
  Changed();
  // The selection is cleared only after the subtree is unlinked and freed. FSelected is reset
  // first, so Select sees no old item.
  if (LosesSelection) {
    FSelected = nullptr;
    Select(nullptr, TVC_UNKNOWN);
  }
}

// Only the fields named in mask are written. Returns FALSE for a handle that names no item.
LRESULT TRowTree::GetItem(TVITEMA& Query) const {
  const TItem* Item = ItemOf(reinterpret_cast<LPARAM>(Query.hItem));
  if (!Item) return FALSE;
  if (Query.mask & TVIF_TEXT) {
    if (Query.pszText && Query.cchTextMax > 0) {
      // Copies at most cchTextMax - 1 bytes and always terminates: text "Hello" with cchTextMax 4
      // gives "Hel".
      const size_t Size = std::min(Item->Text.size(), static_cast<size_t>(Query.cchTextMax - 1));
      std::memcpy(Query.pszText, Item->Text.data(), Size);
      Query.pszText[Size] = '\0';
    }
  }
  if (Query.mask & TVIF_IMAGE) Query.iImage = Item->Image;
  if (Query.mask & TVIF_SELECTEDIMAGE) Query.iSelectedImage = Item->SelectedImage;
  if (Query.mask & TVIF_PARAM) Query.lParam = Item->Data;
  // Reports 1 for any child, hidden ones included.
  if (Query.mask & TVIF_CHILDREN) Query.cChildren = Item->First ? 1 : 0;
  if (Query.mask & TVIF_STATE) {
    UINT State = 0;
    if (Item->Expanded) State |= TVIS_EXPANDED;
    if (Item == FSelected) State |= TVIS_SELECTED;
    // Only the expanded and selected bits are tracked; the caller's stateMask filters them.
    Query.state = State & Query.stateMask;
  }
  return TRUE;
}

LRESULT TRowTree::SetItem(const TVITEMA& Change) {
  TItem* Item = ItemOf(reinterpret_cast<LPARAM>(Change.hItem));
  if (!Item) return FALSE;
  // LPSTR_TEXTCALLBACKA leaves the stored text unchanged, and a null text clears it.
  if ((Change.mask & TVIF_TEXT) && Change.pszText != LPSTR_TEXTCALLBACKA)
    Item->Text = Change.pszText ? Change.pszText : "";
  if (Change.mask & TVIF_IMAGE) Item->Image = Change.iImage;
  if (Change.mask & TVIF_SELECTEDIMAGE) Item->SelectedImage = Change.iSelectedImage;
  if (Change.mask & TVIF_PARAM) Item->Data = Change.lParam;
  // Only the expanded bit is taken from state. Its change needs a new row layout, so FDirty is set
  // and the repaint below follows from it.
  if ((Change.mask & TVIF_STATE) && (Change.stateMask & TVIS_EXPANDED)) {
    const bool Expanded = (Change.state & TVIS_EXPANDED) != 0;
    if (Expanded != Item->Expanded) {
      Item->Expanded = Expanded;
      FDirty = true;
    }
  }
  // While rows are to be laid out again the whole tree is repainted anyway.
  if (FRedraw && Handle()) {
    RECT Rect{};
    // With the layout unchanged, only the item's row is repainted. ItemRect fails for items not
    // shown, and then nothing is invalidated.
    if (FDirty) InvalidateRect(Handle(), nullptr, FALSE);
    else if (ItemRect(Item, false, Rect)) InvalidateRect(Handle(), &Rect, FALSE);
  }
  return TRUE;
}

// Returns the found item's pointer as its handle, or 0 when there is none.
LRESULT TRowTree::NextItem(UINT Code, TItem* Item) {
  TItem* Found = nullptr;
  switch (Code) {
    case TVGN_ROOT: Found = FRoot->First; break;
    case TVGN_CARET: Found = FSelected; break;
    case TVGN_NEXT: Found = Item ? Item->Next : nullptr; break;
    case TVGN_PREVIOUS: Found = Item ? Item->Prev : nullptr; break;
    // Top-level items have the sentinel as parent and report no parent.
    case TVGN_PARENT: Found = Item && Item->Parent != FRoot ? Item->Parent : nullptr; break;
    // A null item asks for the first top-level item.
    case TVGN_CHILD: Found = Item ? Item->First : FRoot->First; break;
    case TVGN_FIRSTVISIBLE:
      Flatten();
      Found = FTop < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(FTop)] : nullptr;
      break;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      // RowOf has run Flatten, so FRows is current. An item not among the shown rows has row -1
      // and finds nothing.
      const int Row = Item ? RowOf(Item) : -1;
      const int Other = Row + (Code == TVGN_NEXTVISIBLE ? 1 : -1);
      if (Row >= 0 && Other >= 0 && Other < static_cast<int>(FRows.size())) Found = FRows[static_cast<size_t>(Other)];
      break;
    }
    default: break;
  }
  return reinterpret_cast<LRESULT>(Found);
}

bool TRowTree::Expand(TItem* Item, UINT Code) {
  if (!Item) return false;
  bool Expanded = Item->Expanded;
  // The low two bits choose the action and other flag bits are ignored; 0 fails.
  switch (Code & 3) {
    case TVE_EXPAND: Expanded = true; break;
    case TVE_COLLAPSE: Expanded = false; break;
    case TVE_TOGGLE: Expanded = !Expanded; break;
    default: return false;
  }
  // Asking for the state the item already has succeeds without a repaint.
  if (Expanded == Item->Expanded) return true;
  Item->Expanded = Expanded;
  Changed();
  // A collapsed parent takes the selection of the rows it hides.
  if (!Expanded && FSelected && FSelected != Item) {
    for (TItem* Up = FSelected->Parent; Up; Up = Up->Parent)
      if (Up == Item) {
        // The selection moves up to the collapsing item, and the parent is notified.
        Select(Item, TVC_UNKNOWN);
        break;
      }
  }
  return true;
}

void TRowTree::Select(TItem* Item, UINT Action) {
  TItem* Old = FSelected;
  // Reselecting the current item only scrolls it into view and sends no notification.
  if (Item == Old && Item) {
    EnsureVisible(Item);
    return;
  }
  FSelected = Item;
  if (Item) EnsureVisible(Item);
  if (FRedraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
  // TVN_SELCHANGEDA goes to the parent with the old and new handles and data. Either may be null,
  // as after the selection was deleted or hidden.
  NMTREEVIEWA Notify{};
  Notify.hdr.hwndFrom = Handle();
  Notify.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(Handle()));
  Notify.hdr.code = TVN_SELCHANGEDA;
  Notify.action = Action;
  Notify.itemOld.mask = Notify.itemNew.mask = TVIF_HANDLE | TVIF_PARAM;
  // A deleted selection was forgotten before: Old is nil then.
  Notify.itemOld.hItem = ItemHandle(Old);
  Notify.itemOld.lParam = Old ? Old->Data : 0;
  Notify.itemNew.hItem = ItemHandle(Item);
  Notify.itemNew.lParam = Item ? Item->Data : 0;
  SendMessageA(GetParent(Handle()), WM_NOTIFY, Notify.hdr.idFrom, reinterpret_cast<LPARAM>(&Notify));
}

// Does nothing while the layout is current. FGeneration marks the items placed in this pass, so
// Row values left on other items need no reset.
void TRowTree::Flatten() {
  if (!FDirty) return;
  FDirty = false;
  ++FGeneration;
  FRows.clear();
  FRows.reserve(static_cast<size_t>(FCount));
  // Depth first along expanded parents, without recursion; a hidden row hides its
  // descendants too.
  TItem* Item = FRoot->First;
  // Example: a top-level A, expanded with A1 and A2, then B, gives rows A 0, A1 1, A2 2, B 3.
  // After A2 the inner loop climbs to A, whose Next is B; after B it reaches the sentinel and the
  // walk ends.
  while (Item) {
    if (!Item->Hidden) {
      Item->Row = static_cast<int>(FRows.size());
      Item->RowGeneration = FGeneration;
      FRows.push_back(Item);
      if (Item->Expanded && Item->First) {
        Item = Item->First;
        continue;
      }
    }
    while (Item && !Item->Next) Item = Item->Parent == FRoot ? nullptr : Item->Parent;
    if (Item) Item = Item->Next;
  }
  // The remembered top item stays first as rows above it come and go. If it is no longer shown,
  // the old row number is kept.
  if (FTopItem) {
    const int Row = FTopItem->RowGeneration == FGeneration ? FTopItem->Row : -1;
    if (Row >= 0) FTop = Row;
  }
  // The top stops where the last page is full: 100 rows at 20 per page give at most 80.
  const int MaxTop = std::max(0, static_cast<int>(FRows.size()) - PageRows());
  FTop = std::clamp(FTop, 0, MaxTop);
  FTopItem = FTop < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(FTop)] : nullptr;
  UpdateScrollBar();
}

// Returns -1 for null, for hidden items and for items under a collapsed parent, because those were
// not given the current generation.
int TRowTree::RowOf(TItem* Item) {
  Flatten();
  return Item && Item->RowGeneration == FGeneration ? Item->Row : -1;
}

int TRowTree::Scaled(int Pixels) const {
  return ScaleForDpi(Pixels, FDpi);
}

// Example at 96 DPI: a font with tmHeight 13 gives 16, and 16-pixel images raise it to 18.
int TRowTree::RowHeight() const {
  if (FRowHeight > 0) return FRowHeight;
  int Height = Scaled(16);
  bool Measured = false;
  if (Handle()) {
    const TWindowDC DC(Handle());
    const TSelectObject Font(DC.Get(), FFont ? static_cast<HGDIOBJ>(FFont) : GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA Metrics{};
    Measured = GetTextMetricsA(DC.Get(), &Metrics) != FALSE;
    if (Measured) Height = Metrics.tmHeight + Scaled(TextRowExtra);
  }
  int ImageWidth = 0, ImageHeight = 0;
  if (FImages && ImageList_GetIconSize(FImages, &ImageWidth, &ImageHeight))
    Height = std::max(Height, ImageHeight + Scaled(ImageRowExtra));
  // Kept only once measured with the window's font.
  if (Measured) FRowHeight = Height;
  return Height;
}

// Counts whole rows only: a 200-pixel client with 18-pixel rows holds 11. Never less than 1.
int TRowTree::PageRows() const {
  RECT Client{};
  if (!Handle() || !GetClientRect(Handle(), &Client)) return 1;
  return std::max(1, static_cast<int>(Client.bottom) / RowHeight());
}

// Margin, then FIndent per level (not DPI-scaled), then the image and its gap. Level 2 with indent
// 19 and 16-pixel images at 96 DPI gives 2 + 38 + 16 + 3 = 59.
int TRowTree::TextLeft(const TItem& Item) const {
  int ImageWidth = 0, ImageHeight = 0;
  if (FImages) ImageList_GetIconSize(FImages, &ImageWidth, &ImageHeight);
  return Scaled(LeftMargin) + Item.Level * FIndent + (ImageWidth ? ImageWidth + Scaled(ImageGap) : 0);
}

int TRowTree::TextWidth(HDC DC, const TItem& Item) const {
  SIZE Size{};
  if (!Item.Text.empty()) GetTextExtentPoint32A(DC, Item.Text.data(), static_cast<int>(Item.Text.size()), &Size);
  return Size.cx + 2 * Scaled(TextPadding);
}

// The full row spans the client width; TextOnly narrows it to the padded text in the tree's font.
// Fails for items not shown. Rows scrolled out of view get rectangles outside the client.
bool TRowTree::ItemRect(TItem* Item, bool TextOnly, RECT& Rect) {
  const int Row = RowOf(Item);
  if (Row < 0 || !Handle()) return false;
  RECT Client{};
  GetClientRect(Handle(), &Client);
  const int Height = RowHeight();
  Rect = {0, (Row - FTop) * Height, Client.right, (Row - FTop + 1) * Height};
  if (TextOnly) {
    const TWindowDC DC(Handle());
    const TSelectObject Font(DC.Get(), FFont ? static_cast<HGDIOBJ>(FFont) : GetStockObject(DEFAULT_GUI_FONT));
    Rect.left = TextLeft(*Item);
    Rect.right = Rect.left + TextWidth(DC.Get(), *Item);
  }
  return true;
}

// Points outside the client or below the last row return 0 with TVHT_NOWHERE.
LRESULT TRowTree::HitTest(TVHITTESTINFO& Hit) {
  Flatten();
  Hit.hItem = nullptr;
  Hit.flags = TVHT_NOWHERE;
  RECT Client{};
  GetClientRect(Handle(), &Client);
  if (Hit.pt.x < 0 || Hit.pt.y < 0 || Hit.pt.x >= Client.right || Hit.pt.y >= Client.bottom) return 0;
  // Example: FTop 5, row height 18 and y 40 give row 7.
  const int Row = FTop + Hit.pt.y / RowHeight();
  if (Row >= static_cast<int>(FRows.size())) return 0;
  TItem* Item = FRows[static_cast<size_t>(Row)];
  RECT Text{};
  ItemRect(Item, true, Text);
  Hit.hItem = ItemHandle(Item);
  // The zones from left to right are the indent, the image up to the text, the padded text, and
  // what lies to its right.
  if (Hit.pt.x < Scaled(LeftMargin) + Item->Level * FIndent)
    Hit.flags = TVHT_ONITEMINDENT;
  else if (Hit.pt.x < Text.left)
    Hit.flags = TVHT_ONITEMICON;
  else if (Hit.pt.x < Text.right)
    Hit.flags = TVHT_ONITEMLABEL;
  else
    Hit.flags = TVHT_ONITEMRIGHT;
  return reinterpret_cast<LRESULT>(Item);
}

// Every collapsed ancestor is opened first, then the view scrolls as little as it can. With FTop
// 10 and 20 rows per page, row 35 becomes the last shown row by scrolling to 16.
void TRowTree::EnsureVisible(TItem* Item) {
  bool Opened = false;
  for (TItem* Up = Item->Parent; Up && Up != FRoot; Up = Up->Parent)
    if (!Up->Expanded) {
      Up->Expanded = true;
      Opened = true;
    }
  if (Opened) Changed();
  const int Row = RowOf(Item);
  if (Row < 0) return;
  const int Page = PageRows();
  if (Row < FTop) ScrollTo(Row);
  else if (Row >= FTop + Page) ScrollTo(Row - Page + 1);
}

// Hiding drops Item and its descendants from the rows. If the selection is Item or lies below it,
// the selection is cleared with a notification. Showing an item again does not restore the
// selection.
void TRowTree::SetHidden(TItem* Item, bool Hidden) {
  if (!Item || Item->Hidden == Hidden) return;
  Item->Hidden = Hidden;
  Changed();
  if (!Hidden || !FSelected) return;
  for (TItem* Up = FSelected; Up; Up = Up->Parent)
    if (Up == Item) {
      Select(nullptr, TVC_UNKNOWN);
      return;
    }
}
