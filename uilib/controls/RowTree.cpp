// TRowTree: the library's own tree control for large trees.
#include "uilib/controls/RowTree.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/Handles.h"
#include "uilib/frame/Dpi.h"
#include "uilib/frame/FormBase.h"

namespace {

// At 96 DPI.
constexpr int ImageGap = 3;       // between the image and the text
constexpr int TextPadding = 2;    // on either side of the text
constexpr int LeftMargin = 2;
constexpr int TextRowExtra = 3;   // a row's height beyond its text's
constexpr int ImageRowExtra = 2;  // and beyond its image's
constexpr int WheelRows = 3;

HTREEITEM ItemHandle(const void* Item) {
  return reinterpret_cast<HTREEITEM>(const_cast<void*>(Item));
}

}  // namespace

struct TRowTree::TItem {
  TItem* Parent = nullptr;
  TItem* First = nullptr;
  TItem* Last = nullptr;
  TItem* Prev = nullptr;
  TItem* Next = nullptr;
  std::string Text;
  int Image = 0;
  int SelectedImage = 0;
  LPARAM Data = 0;
  bool Expanded = false;
  bool Hidden = false;
  int Level = 0;
  int Row = -1;             // its row while RowGeneration is the tree's
  uint32_t RowGeneration = 0;
};

TRowTree::TRowTree() : FRoot(new TItem()) {
  FRoot->Expanded = true;
  FRoot->Level = -1;
}

TRowTree::~TRowTree() {
  FreeChildren(FRoot);
  delete FRoot;
}

bool TRowTree::Create(HWND Parent, int Id) {
  FDpi = FormDpi(Parent);
  FRowHeight = 0;
  return CreateHandle(RowTreeClassName, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL, WS_EX_CLIENTEDGE, Parent,
                      Id);
}

TRowTree::TItem* TRowTree::ItemOf(LPARAM Handle) const {
  // The tree's own handles are pointers to its items; the special values are not items.
  const auto Value = static_cast<LONG_PTR>(Handle);
  if (Value == 0 || (Value < 0 && Value >= -0x10000)) return nullptr;
  return reinterpret_cast<TItem*>(Handle);
}

void TRowTree::Changed() {
  FDirty = true;
  if (FRedraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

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

LRESULT TRowTree::InsertItem(const TVINSERTSTRUCTA& Insert) {
  TItem* Parent = Insert.hParent == TVI_ROOT || !Insert.hParent ? FRoot
                                                                 : ItemOf(reinterpret_cast<LPARAM>(Insert.hParent));
  if (!Parent) return 0;
  TItem* After = nullptr;  // nil: first
  if (Insert.hInsertAfter == TVI_LAST || Insert.hInsertAfter == TVI_SORT) {
    After = Parent->Last;
  } else if (Insert.hInsertAfter != TVI_FIRST) {
    After = ItemOf(reinterpret_cast<LPARAM>(Insert.hInsertAfter));
    if (!After || After->Parent != Parent) After = Parent->Last;
  }
  auto* Item = new TItem();
  Item->Parent = Parent;
  Item->Level = Parent->Level + 1;
  Item->Prev = After;
  Item->Next = After ? After->Next : Parent->First;
  (Item->Prev ? Item->Prev->Next : Parent->First) = Item;
  (Item->Next ? Item->Next->Prev : Parent->Last) = Item;
  ++FCount;
  TVITEMA Fields = Insert.item;
  Fields.hItem = ItemHandle(Item);
  SetItem(Fields);
  Changed();
  return reinterpret_cast<LRESULT>(Item);
}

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
  auto Within = [Item](TItem* Other) {
    for (; Other; Other = Other->Parent)
      if (Other == Item) return true;
    return false;
  };
  const bool LosesSelection = Within(FSelected);
  if (Within(FTopItem)) FTopItem = Item->Prev ? Item->Prev : (Item->Parent != FRoot ? Item->Parent : Item->Next);
  (Item->Prev ? Item->Prev->Next : Item->Parent->First) = Item->Next;
  (Item->Next ? Item->Next->Prev : Item->Parent->Last) = Item->Prev;
  FreeChildren(Item);
  delete Item;
  --FCount;
  Changed();
  if (LosesSelection) {
    FSelected = nullptr;
    Select(nullptr, TVC_UNKNOWN);
  }
}

LRESULT TRowTree::GetItem(TVITEMA& Query) const {
  const TItem* Item = ItemOf(reinterpret_cast<LPARAM>(Query.hItem));
  if (!Item) return FALSE;
  if (Query.mask & TVIF_TEXT) {
    if (Query.pszText && Query.cchTextMax > 0) {
      const size_t Size = std::min(Item->Text.size(), static_cast<size_t>(Query.cchTextMax - 1));
      std::memcpy(Query.pszText, Item->Text.data(), Size);
      Query.pszText[Size] = '\0';
    }
  }
  if (Query.mask & TVIF_IMAGE) Query.iImage = Item->Image;
  if (Query.mask & TVIF_SELECTEDIMAGE) Query.iSelectedImage = Item->SelectedImage;
  if (Query.mask & TVIF_PARAM) Query.lParam = Item->Data;
  if (Query.mask & TVIF_CHILDREN) Query.cChildren = Item->First ? 1 : 0;
  if (Query.mask & TVIF_STATE) {
    UINT State = 0;
    if (Item->Expanded) State |= TVIS_EXPANDED;
    if (Item == FSelected) State |= TVIS_SELECTED;
    Query.state = State & Query.stateMask;
  }
  return TRUE;
}

LRESULT TRowTree::SetItem(const TVITEMA& Change) {
  TItem* Item = ItemOf(reinterpret_cast<LPARAM>(Change.hItem));
  if (!Item) return FALSE;
  if ((Change.mask & TVIF_TEXT) && Change.pszText != LPSTR_TEXTCALLBACKA)
    Item->Text = Change.pszText ? Change.pszText : "";
  if (Change.mask & TVIF_IMAGE) Item->Image = Change.iImage;
  if (Change.mask & TVIF_SELECTEDIMAGE) Item->SelectedImage = Change.iSelectedImage;
  if (Change.mask & TVIF_PARAM) Item->Data = Change.lParam;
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
    if (FDirty) InvalidateRect(Handle(), nullptr, FALSE);
    else if (ItemRect(Item, false, Rect)) InvalidateRect(Handle(), &Rect, FALSE);
  }
  return TRUE;
}

LRESULT TRowTree::NextItem(UINT Code, TItem* Item) {
  TItem* Found = nullptr;
  switch (Code) {
    case TVGN_ROOT: Found = FRoot->First; break;
    case TVGN_CARET: Found = FSelected; break;
    case TVGN_NEXT: Found = Item ? Item->Next : nullptr; break;
    case TVGN_PREVIOUS: Found = Item ? Item->Prev : nullptr; break;
    case TVGN_PARENT: Found = Item && Item->Parent != FRoot ? Item->Parent : nullptr; break;
    case TVGN_CHILD: Found = Item ? Item->First : FRoot->First; break;
    case TVGN_FIRSTVISIBLE:
      Flatten();
      Found = FTop < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(FTop)] : nullptr;
      break;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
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
  switch (Code & 3) {
    case TVE_EXPAND: Expanded = true; break;
    case TVE_COLLAPSE: Expanded = false; break;
    case TVE_TOGGLE: Expanded = !Expanded; break;
    default: return false;
  }
  if (Expanded == Item->Expanded) return true;
  Item->Expanded = Expanded;
  Changed();
  // A collapsed parent takes the selection of the rows it hides.
  if (!Expanded && FSelected && FSelected != Item) {
    for (TItem* Up = FSelected->Parent; Up; Up = Up->Parent)
      if (Up == Item) {
        Select(Item, TVC_UNKNOWN);
        break;
      }
  }
  return true;
}

void TRowTree::Select(TItem* Item, UINT Action) {
  TItem* Old = FSelected;
  if (Item == Old && Item) {
    EnsureVisible(Item);
    return;
  }
  FSelected = Item;
  if (Item) EnsureVisible(Item);
  if (FRedraw && Handle()) InvalidateRect(Handle(), nullptr, FALSE);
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

void TRowTree::Flatten() {
  if (!FDirty) return;
  FDirty = false;
  ++FGeneration;
  FRows.clear();
  FRows.reserve(static_cast<size_t>(FCount));
  // Depth first along expanded parents, without recursion; a hidden row hides its
  // descendants too.
  TItem* Item = FRoot->First;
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
  if (FTopItem) {
    const int Row = FTopItem->RowGeneration == FGeneration ? FTopItem->Row : -1;
    if (Row >= 0) FTop = Row;
  }
  const int MaxTop = std::max(0, static_cast<int>(FRows.size()) - PageRows());
  FTop = std::clamp(FTop, 0, MaxTop);
  FTopItem = FTop < static_cast<int>(FRows.size()) ? FRows[static_cast<size_t>(FTop)] : nullptr;
  UpdateScrollBar();
}

int TRowTree::RowOf(TItem* Item) {
  Flatten();
  return Item && Item->RowGeneration == FGeneration ? Item->Row : -1;
}

int TRowTree::Scaled(int Pixels) const {
  return ScaleForDpi(Pixels, FDpi);
}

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

int TRowTree::PageRows() const {
  RECT Client{};
  if (!Handle() || !GetClientRect(Handle(), &Client)) return 1;
  return std::max(1, static_cast<int>(Client.bottom) / RowHeight());
}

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

LRESULT TRowTree::HitTest(TVHITTESTINFO& Hit) {
  Flatten();
  Hit.hItem = nullptr;
  Hit.flags = TVHT_NOWHERE;
  RECT Client{};
  GetClientRect(Handle(), &Client);
  if (Hit.pt.x < 0 || Hit.pt.y < 0 || Hit.pt.x >= Client.right || Hit.pt.y >= Client.bottom) return 0;
  const int Row = FTop + Hit.pt.y / RowHeight();
  if (Row >= static_cast<int>(FRows.size())) return 0;
  TItem* Item = FRows[static_cast<size_t>(Row)];
  RECT Text{};
  ItemRect(Item, true, Text);
  Hit.hItem = ItemHandle(Item);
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

template <class TLess>
void TRowTree::SortChildren(TItem* Parent, const TLess& Less, bool Recurse) {
  std::vector<TItem*> Children;
  for (TItem* Child = Parent->First; Child; Child = Child->Next) {
    Children.push_back(Child);
    if (Recurse && Child->First) SortChildren(Child, Less, true);
  }
  // A refresh mostly finds the rows in order with a few new ones after them: the part
  // already in order is only merged with the rest, sorted on its own.
  const auto Sorted = std::is_sorted_until(Children.begin(), Children.end(), Less);
  if (Sorted == Children.end()) return;
  std::stable_sort(Sorted, Children.end(), Less);
  std::inplace_merge(Children.begin(), Sorted, Children.end(), Less);
  TItem* Prev = nullptr;
  for (TItem* Child : Children) {
    Child->Prev = Prev;
    (Prev ? Prev->Next : Parent->First) = Child;
    Prev = Child;
  }
  Prev->Next = nullptr;
  Parent->Last = Prev;
  Changed();
}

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
  FillRect(DC, &Area, GetSysColorBrush(COLOR_WINDOW));
  const TSelectObject Font(DC, FFont ? static_cast<HGDIOBJ>(FFont) : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(DC, TRANSPARENT);
  const LRESULT Wants = CustomDraw(CDDS_PREPAINT, DC, Client, nullptr, 0, CLR_DEFAULT, CLR_DEFAULT);
  const int Height = RowHeight();
  const bool Focused = GetFocus() == Handle();
  int ImageWidth = 0, ImageHeight = 0;
  if (FImages) ImageList_GetIconSize(FImages, &ImageWidth, &ImageHeight);
  const int First = FTop + std::max(0, static_cast<int>(Area.top) / Height);
  const int Last = std::min(static_cast<int>(FRows.size()), FTop + static_cast<int>(Area.bottom + Height - 1) / Height);
  for (int Row = First; Row < Last; ++Row) {
    TItem* Item = FRows[static_cast<size_t>(Row)];
    const RECT Line{0, (Row - FTop) * Height, Client.right, (Row - FTop + 1) * Height};
    const bool Selected = Item == FSelected;
    const COLORREF Back = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE) : COLOR_WINDOW);
    const COLORREF Fore = GetSysColor(Selected ? (Focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT) : COLOR_WINDOWTEXT);
    UINT State = Selected ? CDIS_SELECTED : 0;
    if (Selected && Focused) State |= CDIS_FOCUS;
    if (Wants & CDRF_NOTIFYITEMDRAW) CustomDraw(CDDS_ITEMPREPAINT, DC, Line, Item, State, Fore, Back);
    if (Selected) {
      const TGdiObject<HBRUSH> Brush(CreateSolidBrush(Back));
      FillRect(DC, &Line, Brush.Get());
    }
    const int Left = Scaled(LeftMargin) + Item->Level * FIndent;
    if (FImages)
      ImageList_Draw(FImages, Selected ? Item->SelectedImage : Item->Image, DC, Left,
                     Line.top + (Height - ImageHeight) / 2, ILD_TRANSPARENT);
    RECT Text{TextLeft(*Item) + Scaled(TextPadding), Line.top, Line.right, Line.bottom};
    SetTextColor(DC, Fore);
    if (!Item->Text.empty())
      DrawTextA(DC, Item->Text.data(), static_cast<int>(Item->Text.size()), &Text,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (Wants & CDRF_NOTIFYITEMDRAW) CustomDraw(CDDS_ITEMPOSTPAINT, DC, Line, Item, State, Fore, Back);
    if (Selected && Focused) DrawFocusRect(DC, &Line);
  }
}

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
  Hit.pt = {static_cast<short>(LOWORD(Pos)), static_cast<short>(HIWORD(Pos))};
  TItem* Item = reinterpret_cast<TItem*>(HitTest(Hit));
  if (!Item) return;
  if (Double) {
    if (Item->First) Expand(Item, TVE_TOGGLE);
    return;
  }
  Select(Item, TVC_BYMOUSE);
}

LRESULT TRowTree::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case TVM_INSERTITEMA: return LParam ? InsertItem(*reinterpret_cast<const TVINSERTSTRUCTA*>(LParam)) : 0;
    case TVM_DELETEITEM: {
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
    case TVM_GETITEMSTATE: {
      TVITEMA Query{};
      Query.mask = TVIF_STATE;
      Query.hItem = reinterpret_cast<HTREEITEM>(WParam);
      Query.stateMask = static_cast<UINT>(LParam);
      return GetItem(Query) ? Query.state : 0;
    }
    case TVM_GETNEXTITEM: return NextItem(static_cast<UINT>(WParam), ItemOf(LParam));
    case TVM_SELECTITEM:
      if (WParam == TVGN_FIRSTVISIBLE) {
        const int Row = RowOf(ItemOf(LParam));
        if (Row < 0) return FALSE;
        ScrollTo(Row);
        return TRUE;
      }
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
      SortChildren(
          Parent,
          [Sort](const TItem* A, const TItem* B) { return Sort->lpfnCompare(A->Data, B->Data, Sort->lParam) < 0; },
          false);
      return TRUE;
    }
    case TVM_SORTCHILDREN: {
      TItem* Parent = reinterpret_cast<HTREEITEM>(LParam) == TVI_ROOT || !LParam ? FRoot : ItemOf(LParam);
      if (!Parent) return FALSE;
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
      std::memcpy(&Item, Rect, sizeof(Item));
      return ItemRect(ItemOf(reinterpret_cast<LPARAM>(Item)), WParam != 0, *Rect);
    }
    case TVM_HITTEST: return LParam ? HitTest(*reinterpret_cast<TVHITTESTINFO*>(LParam)) : 0;
    case TVM_SETIMAGELIST: {
      if (WParam != TVSIL_NORMAL) return 0;
      const HIMAGELIST Old = FImages;
      FImages = reinterpret_cast<HIMAGELIST>(LParam);
      FRowHeight = 0;
      Changed();
      return reinterpret_cast<LRESULT>(Old);
    }
    case TVM_GETIMAGELIST: return WParam == TVSIL_NORMAL ? reinterpret_cast<LRESULT>(FImages) : 0;
    case TVM_SETINDENT:
      FIndent = std::max(0, static_cast<int>(WParam));
      Changed();
      return 0;
    case TVM_GETINDENT: return FIndent;
    case TVM_GETVISIBLECOUNT: return PageRows();
    case TVM_GETITEMHEIGHT: return RowHeight();
    case WM_SETFONT:
      FFont = reinterpret_cast<HFONT>(WParam);
      FRowHeight = 0;
      FDirty = true;
      if (LOWORD(LParam) && Handle()) InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(FFont);
    case LM_DPICHANGED:
      // The font and images came before: rows and margins measured again.
      FDpi = static_cast<int>(WParam);
      FRowHeight = 0;
      Changed();
      return 0;
    case WM_SETREDRAW:
      FRedraw = WParam != 0;
      if (FRedraw) {
        FDirty = true;
        Flatten();
        UpdateScrollBar();
        InvalidateRect(Handle(), nullptr, TRUE);
      }
      return 0;
    case WM_SIZE:
      FDirty = true;
      Flatten();
      UpdateScrollBar();
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT PS{};
      const HDC Target = Msg == WM_PAINT ? BeginPaint(Handle(), &PS) : reinterpret_cast<HDC>(WParam);
      RECT Area{};
      if (Msg == WM_PAINT) Area = PS.rcPaint;
      else GetClientRect(Handle(), &Area);
      {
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
        case SB_BOTTOM: Top = static_cast<int>(FRows.size()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO Info{};
          Info.cbSize = sizeof(Info);
          Info.fMask = SIF_TRACKPOS;
          GetScrollInfo(Handle(), SB_VERT, &Info);
          Top = Info.nTrackPos;
          break;
        }
        default: break;
      }
      ScrollTo(Top);
      return 0;
    }
    case WM_MOUSEWHEEL:
      ScrollTo(FTop - static_cast<short>(HIWORD(WParam)) * WheelRows / WHEEL_DELTA);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(Handle());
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
      if (FSelected) InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    default: return DefaultProc(Msg, WParam, LParam);
  }
}
