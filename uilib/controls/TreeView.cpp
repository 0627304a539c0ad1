// TTreeView: a system tree view as a control wrapper.
#include "uilib/controls/TreeView.h"

#include <cstring>
#include <utility>

#include "uilib/frame/CustomControl.h"
#include "uilib/frame/Dpi.h"

// Create only builds the style and the window; everything else is shared with controls made
// elsewhere through Attach. A failed CreateWindowExA passes nil on, and Attach turns that into
// false.
bool TTreeView::Create(HWND Parent, int Id, int ImageSize, TImageFactory Images, int Indent, bool FullRow) {
  // Rows as high as the images at any DPI: the system would round an odd height down.
  DWORD Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                TVS_NONEVENHEIGHT;
  if (FullRow) Style |= TVS_FULLROWSELECT;
  const HWND Tree = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, nullptr, Style, 0, 0, 0, 0, Parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), ControlModule(), nullptr);
  return Attach(Tree, ImageSize, std::move(Images), Indent);
}

bool TTreeView::Attach(HWND Tree, int ImageSize, TImageFactory Images, int Indent) {
  if (!Tree) return false;
  BindControl(Tree);
  // FALSE: the font change does not repaint the tree itself.
  SendMessageA(Tree, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  FImageFactory = std::move(Images);
  FImageSize = ImageSize;
  // SetImages needs the bound handle, the factory and the size, so it comes after all three are
  // set.
  SetImages();
  SendMessageA(Tree, TVM_SETINDENT, static_cast<WPARAM>(Indent), 0);
  return true;
}

void TTreeView::SetImages() {
  if (!Handle() || !FImageFactory) return;
  // Drawn for the size at hand, never stretched; the old list goes once the tree has
  // the new one.
  TImageList Old;
  // The old list is held in a local until the function returns. It is therefore destroyed only
  // after TVM_SETIMAGELIST has moved the tree onto the new list. A factory that returns nil leaves
  // the tree with no normal image list.
  Old.Reset(FImages.Release());
  FImages.Reset(FImageFactory(FImageSize));
  SendMessageA(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(FImages.Get()));
}

void TTreeView::DpiChanged(int OldDpi, int NewDpi) {
  if (!Handle()) return;
  // Read first: a system tree widens its indent to images larger than it.
  const int NewIndent = RescaleForDpi(Indent(), OldDpi, NewDpi);
  // Only the size is stored here; the images themselves are drawn again by SetImages at this size.
  FImageSize = RescaleForDpi(FImageSize, OldDpi, NewDpi);
  // The system's tree takes its row height from the font it already has and the images.
  SetImages();
  // The indent is sent after SetImages, using the value read before the images changed.
  SendMessageA(Handle(), TVM_SETINDENT, static_cast<WPARAM>(NewIndent), 0);
}

namespace {

HTREEITEM InsertItem(HWND Tree, HTREEITEM Parent, HTREEITEM After, const std::string& Text, int Image, LPARAM Data,
                     bool Expanded) {
  // An unbound wrapper gives nil, the same as an insert the tree refused.
  if (!Tree) return nullptr;
  TVINSERTSTRUCTA Insert{};
  Insert.hParent = Parent ? Parent : TVI_ROOT;
  Insert.hInsertAfter = After;
  Insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
  // The tree only reads the text during the synchronous send, so the string only needs to live for
  // the call.
  Insert.item.pszText = const_cast<char*>(Text.c_str());
  Insert.item.iImage = Image;
  // The selected image matches the normal one, so selecting an item does not change its icon.
  Insert.item.iSelectedImage = Image;
  Insert.item.lParam = Data;
  if (Expanded) {
    Insert.item.mask |= TVIF_STATE;
    Insert.item.state = TVIS_EXPANDED;
    // The stateMask names only TVIS_EXPANDED, so no other state bit is set at insertion.
    Insert.item.stateMask = TVIS_EXPANDED;
  }
  return reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&Insert)));
}

}  // namespace

HTREEITEM TTreeView::AddChild(HTREEITEM Parent, const std::string& Text, int Image, LPARAM Data) {
  return InsertItem(Handle(), Parent, TVI_LAST, Text, Image, Data, false);
}

HTREEITEM TTreeView::Insert(HTREEITEM Parent, HTREEITEM After, const std::string& Text, int Image, LPARAM Data,
                            bool Expanded) {
  // Here a nil After means first, whereas AddChild always appends with TVI_LAST.
  return InsertItem(Handle(), Parent, After ? After : TVI_FIRST, Text, Image, Data, Expanded);
}

void TTreeView::Delete(HTREEITEM Item) {
  if (Handle() && Item) SendMessageA(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(Item));
}

void TTreeView::SetText(HTREEITEM Item, const std::string& Text) {
  if (!Handle() || !Item) return;
  TVITEMA Change{};
  Change.mask = TVIF_TEXT;
  Change.hItem = Item;
  Change.pszText = const_cast<char*>(Text.c_str());
  SendMessageA(Handle(), TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&Change));
}

void TTreeView::Clear() {
  // Deleting TVI_ROOT removes every item in the tree.
  if (Handle()) SendMessageA(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
}

void TTreeView::Expand(HTREEITEM Item) {
  if (Handle() && Item) SendMessageA(Handle(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
}

bool TTreeView::Expanded(HTREEITEM Item) const {
  if (!Handle() || !Item) return false;
  // The item goes in wParam and the state mask in lParam; the result is masked again so that only
  // the expanded bit counts.
  return (SendMessageA(Handle(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(Item), TVIS_EXPANDED) &
          TVIS_EXPANDED) != 0;
}

void TTreeView::Select(HTREEITEM Item) {
  // A nil Item is passed on, and the tree takes it as selecting nothing.
  if (Handle()) SendMessageA(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
}

HTREEITEM TTreeView::Selected() const {
  if (!Handle()) return nullptr;
  return reinterpret_cast<HTREEITEM>(SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_CARET, 0));
}

HTREEITEM TTreeView::Parent(HTREEITEM Item) const {
  if (!Handle() || !Item) return nullptr;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(Item)));
}

HTREEITEM TTreeView::Child(HTREEITEM Item) const {
  if (!Handle()) return nullptr;
  // A nil Item asks for TVGN_ROOT, the first top-level item.
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(Handle(), TVM_GETNEXTITEM, Item ? TVGN_CHILD : TVGN_ROOT, reinterpret_cast<LPARAM>(Item)));
}

HTREEITEM TTreeView::NextSibling(HTREEITEM Item) const {
  if (!Handle() || !Item) return nullptr;
  return reinterpret_cast<HTREEITEM>(
      SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Item)));
}

namespace {

int CALLBACK CompareItems(LPARAM A, LPARAM B, LPARAM Compare) {
  // Compare is the address of the TCompare that SortChildren passed in. It is valid only while the
  // synchronous sort message runs.
  return (*reinterpret_cast<const TTreeView::TCompare*>(Compare))(A, B);
}

}  // namespace

void TTreeView::SortChildren(HTREEITEM Parent, const TCompare& Compare, bool Recurse) {
  if (!Handle()) return;
  // The message sorts one level: the system's tree view takes no recursion with a callback.
  TVSORTCB Sort{};
  Sort.hParent = Parent ? Parent : TVI_ROOT;
  Sort.lpfnCompare = &CompareItems;
  Sort.lParam = reinterpret_cast<LPARAM>(&Compare);
  SendMessageA(Handle(), TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&Sort));
  if (!Recurse) return;
  // Runs after this level is sorted, so the children are visited in their new order. Only items
  // that have children recurse.
  for (HTREEITEM Item = Child(Parent); Item; Item = NextSibling(Item))
    if (Child(Item)) SortChildren(Item, Compare, true);
}

int TTreeView::SelectedScreenRow() const {
  const HTREEITEM Item = Selected();
  if (!Item) return -1;
  RECT Row{};
  std::memcpy(&Row, &Item, sizeof(Item));  // the message takes the item in the rectangle
  RECT Client{};
  // FALSE gives the whole row rather than only the text.
  if (!SendMessageA(Handle(), TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&Row)) ||
      !GetClientRect(Handle(), &Client))
    return -1;
  const int Height = static_cast<int>(Row.bottom - Row.top);
  // A row with its top above the client area, or at or below its bottom, is off screen.
  if (Height <= 0 || Row.top < 0 || Row.top >= Client.bottom) return -1;
  // All rows are assumed to be as high as this one. For example, a top of 54 with rows 18 high
  // gives screen row 3.
  return static_cast<int>(Row.top) / Height;
}

void TTreeView::ShowSelectedAt(int Row) {
  HTREEITEM Top = Selected();
  if (!Top || Row < 0) return;
  // The walk climbs Row visible items and stops at the first one. Near the top of the tree, the
  // selected item can therefore land higher than Row.
  for (int Up = 0; Up < Row; ++Up) {
    const auto Prev = reinterpret_cast<HTREEITEM>(
        SendMessageA(Handle(), TVM_GETNEXTITEM, TVGN_PREVIOUSVISIBLE, reinterpret_cast<LPARAM>(Top)));
    if (!Prev) break;
    Top = Prev;
  }
  // TVGN_FIRSTVISIBLE scrolls so that Top is the first row shown, which puts the selected item the
  // walked number of rows below it.
  SendMessageA(Handle(), TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(Top));
}

LPARAM TTreeView::Data(HTREEITEM Item) const {
  TVITEMA Query{};
  Query.mask = TVIF_PARAM;
  Query.hItem = Item;
  // Any failure gives 0, which cannot be told apart from an item whose data is 0.
  if (!Handle() || !Item || !SendMessageA(Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Query))) return 0;
  return Query.lParam;
}

int TTreeView::Image(HTREEITEM Item) const {
  TVITEMA Query{};
  Query.mask = TVIF_IMAGE;
  Query.hItem = Item;
  // -1 means no image could be read.
  if (!Handle() || !Item || !SendMessageA(Handle(), TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Query))) return -1;
  return Query.iImage;
}

int TTreeView::Indent() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), TVM_GETINDENT, 0, 0)) : 0;
}

int TTreeView::Count() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), TVM_GETCOUNT, 0, 0)) : 0;
}

HTREEITEM TTreeView::ItemAt(POINT Client) const {
  if (!Handle()) return nullptr;
  TVHITTESTINFO Hit{};
  Hit.pt = Client;
  SendMessageA(Handle(), TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&Hit));
  // TVHT_ONITEM covers the icon, the label and the state icon. With the indent and the space right
  // of the label, a point anywhere along the item's line counts.
  return (Hit.flags & TVHT_ONITEM) || (Hit.flags & TVHT_ONITEMRIGHT) || (Hit.flags & TVHT_ONITEMINDENT)
             ? Hit.hItem
             : nullptr;
}

bool TTreeView::ContextSelect(LPARAM Pos, POINT& Screen) {
  if (!Handle()) return false;
  // WM_CONTEXTMENU gives -1 when the menu was asked for from the keyboard.
  if (Pos == -1) {
    // From the keyboard: the selected item's place.
    const HTREEITEM Item = Selected();
    RECT Rect{};
    std::memcpy(&Rect, &Item, sizeof(Item));  // the message takes the item in the rectangle
    if (!Item || !SendMessageA(Handle(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&Rect))) return false;
    // The menu goes at the bottom-left corner of the item's text.
    Screen = {Rect.left, Rect.bottom};
    ClientToScreen(Handle(), &Screen);
    return true;
  }
  // Signed: a screen left of or above the primary one has negative coordinates.
  Screen = {static_cast<short>(LOWORD(Pos)), static_cast<short>(HIWORD(Pos))};
  POINT Client = Screen;
  ScreenToClient(Handle(), &Client);
  const HTREEITEM Item = ItemAt(Client);
  if (!Item) return false;
  // The new selection reaches OnChange through the TVN_SELCHANGED notification that Reflected
  // handles.
  Select(Item);
  return true;
}

void TTreeView::BeginUpdate() {
  // Only the outermost call turns redraw off. The count also grows without a handle, so the calls
  // stay paired.
  if (FUpdateCount++ == 0 && Handle()) SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate() {
  // An EndUpdate with no open BeginUpdate is ignored. Only the last one turns redraw back on, and
  // it invalidates the whole client area because nothing was painted while redraw was off.
  if (FUpdateCount == 0 || --FUpdateCount != 0 || !Handle()) return;
  SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TTreeView::CustomDraw(NMTVCUSTOMDRAW& Draw) {
  switch (Draw.nmcd.dwDrawStage) {
    // Without OnDrawItem, no item stages are requested, so the tree paints on its own.
    case CDDS_PREPAINT: return OnDrawItem ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT;
    // Asks for the post-paint stage so that OnDrawItem draws over the finished row.
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYPOSTPAINT;
    case CDDS_ITEMPOSTPAINT:
      if (OnDrawItem) OnDrawItem(Draw);
      return CDRF_DODEFAULT;
    default: return CDRF_DODEFAULT;
  }
}

bool TTreeView::Reflected(UINT Msg, WPARAM, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_NOTIFY) return false;
  auto* Header = reinterpret_cast<NMHDR*>(LParam);
  // NM_CUSTOMDRAW is a negative code, so it is cast to compare with the unsigned code field.
  if (Header->code == static_cast<UINT>(NM_CUSTOMDRAW)) {
    Result = CustomDraw(*reinterpret_cast<NMTVCUSTOMDRAW*>(LParam));
    return true;
  }
  // Both forms are checked because the tree may send either the ANSI or the Unicode form of the
  // notification.
  if (Header->code == TVN_SELCHANGEDA || Header->code == TVN_SELCHANGEDW) {
    if (OnChange) OnChange();
    Result = 0;
    return true;
  }
  // Every other notification is left to the parent.
  return false;
}
