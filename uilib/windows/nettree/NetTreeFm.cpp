// TfmNetTree: the network tree window.
#include "uilib/windows/nettree/NetTreeFm.h"

#include <shellapi.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "common/ListText.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/controls/TreeColumns.h"
#include "uilib/frame/KeptPlace.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/images/ImageCanvas.h"
#include "uilib/images/TreeImages.h"

namespace {

// The window's texts, in the order the language file is read.
enum : size_t {
  txTitle,
  txScanStart,
  txScanStop,
  txHosts,
  txScanning,
  txStopped,
  txRemoteName,
  txComment,
  txIPAddress,
  txMACAddress,
  txHostOS,
  txLoggedUsers,
  txStarting,
  txCount
};
// Each entry pairs a language-file key with the default text, at the position of its enum index.
// Positions follow the enum, not the keys: txStarting comes last, although its key lies among the
// scanning texts.
TLangText Texts[] = {
    {"10100", "Network tree"},
    {"101011", "Start scanning"},
    {"101012", "Stop scanning"},
    {"10102", "Hosts"},
    {"101031", "Scanning in progress..."},
    {"101032", "Scanning stopped"},
    {"101040", "Remote name"},
    {"101041", "Comment"},
    {"101042", "IP address"},
    {"101043", "MAC address"},
    {"101044", "Host OS"},
    {"101045", "Logged users"},
    {"101033", "Starting..."},
};
// An index added to the enum without a text here, or a text without an index, stops the build.
static_assert(std::size(Texts) == txCount);

// Hands out a reference into the static array, so MonitorTexts below can keep pointers to it for
// the whole run.
const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// The Open caption is kept apart from Texts, in FOpenCaption, because it is also the menu item's
// caption.
constexpr char OpenCaptionKey[] = "101051";
constexpr char DefaultOpenCaption[] = "Open";

// Layout of the built-in form, in pixels at 96 DPI.
constexpr int FormWidth = 550;
constexpr int FormHeight = 386;
constexpr int HeaderHeight = 17;
constexpr int TreeImageSize = 18;
constexpr int TreeIndent = 23;
// KeepNodeTextRoom uses this. At 96 DPI with the deepest node at level 2, column 1's minimum is
// 2*23 + 2*23 + 25 = 117 pixels.
constexpr int NodeTextRoom = 25;  // column 1 beyond the node's indent and image
constexpr int HostsPanelWidth = 70;
constexpr int RemoteNameWidth = 230;
constexpr int CommentWidth = 150;

// The frame writes the run state into its state panel, so that panel must be this window's state
// panel.
static_assert(NetTreePanelState == TMonitorParts::StatePanel);
constexpr TMonitorLayout Layout{IdNetTreeBar, IdNetTreeScan, IdNetTreeConnClose, IdNetTreeStatus, HostsPanelWidth, {}, {}};
// These are pointers rather than copies, so whoever reads them later sees whatever Texts holds at
// that time.
const TMonitorTexts MonitorTexts{&Text(txScanStart), &Text(txScanStop), &Text(txScanning), &Text(txStopped),
                                 &Text(txStarting),  nullptr,           nullptr,            nullptr,
                                 nullptr};

// The host-detail columns: bit of the host info mask, width, title.
struct TInfoColumn {
  int Bit;
  int Width;
  size_t Title;
};
// Detail sections are added in this order. Each section also stores Bit as its image index, and
// that is how a section's detail is found again later.
constexpr TInfoColumn InfoColumns[] = {
    {hiIP, 90, txIPAddress},
    {hiMAC, 100, txMACAddress},
    {hiOS, 90, txHostOS},
    {hiUsers, 150, txLoggedUsers},
};

// The error box cuts a host or share name to this many characters.
constexpr size_t MaxBoxNameLength = 255;
constexpr char BoxLineBreak[] = "\r\r\n";

// A menu caption shows "&" as a mnemonic marker: doubled, the name reads as it is.
std::string MenuCaption(const std::string& Name) {
  // For example, "R&D" becomes "R&&D".
  std::string Out;
  for (const char C : Name) {
    Out += C;
    if (C == '&') Out += '&';
  }
  return Out;
}

// One image of a list as a 32-bit bitmap with alpha, for a menu item.
HBITMAP ImageBitmap(HIMAGELIST List, int Index, int Size) {
  // Returns nullptr if the bitmap, the memory DC or the image list is missing. Otherwise the
  // caller owns the returned bitmap.
  TPixelBitmap Image = CreatePixelBitmap(Size, Size);
  TMemoryDC DC(CreateCompatibleDC(nullptr));
  if (!Image.Bitmap || !DC || !List) return nullptr;
  {
    // The bitmap is selected only within this block. A GDI bitmap can be selected into one DC at a
    // time, so it must be out of the DC before it goes to a menu.
    const TSelectObject Select(DC.Get(), Image.Bitmap.Get());
    ImageList_Draw(List, Index, DC.Get(), 0, 0, ILD_NORMAL);
  }
  // GDI may batch drawing calls, so this flush makes sure the image is fully drawn before the
  // bitmap is handed on.
  GdiFlush();
  return Image.Bitmap.Release();
}

// The text of a node's cell under a section: the node text, the comment, or the detail
// of the section's bit.
std::string NodeCell(const TNetNode& Node, int Column, int Bit) {
  // Column 0 ignores Bit. A null comment or detail gives an empty cell.
  if (Column == 0) return NetNodeText(Node.RemoteName);
  const char* Text = Column == 1 ? Node.Comment : NetNodeInfoText(Node, Bit);
  return Text ? Text : "";
}

}  // namespace

TLumForm* NewNetTreeForm() {
  return new TfmNetTree();
}

TfmNetTree::TfmNetTree() : TMonitorForm(Layout, MonitorTexts) {}

TfmNetTree::~TfmNetTree() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmNetTree::TitleText() const {
  return Text(txTitle);
}

void TfmNetTree::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  TMonitorForm::CreateParams(Style, ExStyle, Bounds);
  // The base class's styles are kept; only the size and place are replaced.
  Bounds = DefaultPlaceBounds(FormWidth, FormHeight);
}

void TfmNetTree::FormCreate() {
  // Every map and counter starts empty, because the window, and with it the tree, is new.
  FShown.clear();
  FChildren.clear();
  FNextOrder = 0;
  FHostCount = 0;
  FOpenCaption = DefaultOpenCaption;
  FPopupName.clear();
  FPopupNameSet = false;
  // This registers the tool bar, status bar, tree and list view classes before any of those
  // controls is created.
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  CreateMonitorBar();
  hcData.OnSectionResize = [this] { hcDataSectionResize(); };
  hcData.OnSectionClick = [this](int Section) { hcDataSectionClick(Section); };
  hcData.Create(Handle(), IdNetTreeHeader);
  // The two fixed sections start untitled. PushTexts gives them their titles once the language is
  // applied.
  hcData.AddSection("", Scaled(RemoteNameWidth));
  hcData.AddSection("", Scaled(CommentWidth));
  // Set to -1, so the first node, at level 0, raises it and sets column 1's minimum.
  FDeepestLevel = -1;
  tvData.OnDrawItem = [this](const NMTVCUSTOMDRAW& Draw) { tvDataAdvancedCustomDrawItem(Draw); };
  tvData.Create(Handle(), IdNetTreeView, Scaled(TreeImageSize), &CreateNetTreeImages, Scaled(TreeIndent), true);
  CreateStatusBar();
  CreatePopupMenu();

  // The texts first, so that the label below comes from the language file.
  ApplyLanguage();
  sbarInfo.SetText(NetTreePanelHosts, Text(txHosts));
  AlignControls();
}

void TfmNetTree::CreatePopupMenu() {
  pmnDataNode.Reset(::CreatePopupMenu());
  if (!pmnDataNode) return;
  // This grayed item only serves as the menu's title. tvDataMouseUp gives it the node's name and
  // image. It and the next two items are the NodeItems that PushTexts keeps.
  AppendMenuA(pmnDataNode.Get(), MF_STRING | MF_GRAYED, IdNetTreeRemoteName, "");
  AppendMenuA(pmnDataNode.Get(), MF_SEPARATOR, 0, nullptr);  // mnNodeSeparator1
  AppendMenuA(pmnDataNode.Get(), MF_STRING, IdNetTreeOpen, FOpenCaption.c_str());
}

void TfmNetTree::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, NetTreeLangSection, Texts);
  // The current caption is the default, so a missing key leaves it as it is.
  FOpenCaption = Lang.ReadString(NetTreeLangSection, OpenCaptionKey, FOpenCaption);
  ReadListTexts(Lang, FListTexts);
}

void TfmNetTree::PushTexts() {
  hcData.SetSectionText(0, Text(txRemoteName));
  hcData.SetSectionText(1, Text(txComment));
  // The detail sections are re-added, and so take their titles from the new texts.
  RebuildInfoColumns();
  if (!pmnDataNode) return;
  // The Open item's caption is replaced in place, found by its command id.
  ModifyMenuA(pmnDataNode.Get(), IdNetTreeOpen, MF_BYCOMMAND | MF_STRING, IdNetTreeOpen, FOpenCaption.c_str());
  // The list commands after the node's own items, in the current texts.
  constexpr int NodeItems = 3;
  while (GetMenuItemCount(pmnDataNode.Get()) > NodeItems) DeleteMenu(pmnDataNode.Get(), NodeItems, MF_BYPOSITION);
  // The loop above also deleted the separator at position 3, so it is appended again before the
  // list commands.
  AppendMenuA(pmnDataNode.Get(), MF_SEPARATOR, 0, nullptr);
  AppendListItems(pmnDataNode.Get(), FListTexts, false);
}

void TfmNetTree::ModuleAttached() {
  // Calls SetModule with the interface already attached, so the detail columns are rebuilt for it.
  SetModule(Module);
  if (!Module) return;
  // The nodes the engine already found are shown, and the button follows the engine's current
  // state.
  FillFromList(Module->GetNodeList());
  ShowRunning(Module->GetState() != tsStopped);
}

void TfmNetTree::SetModule(INetTree* NewModule) {
  Module = NewModule;
  RebuildInfoColumns();
}

void TfmNetTree::RebuildInfoColumns() {
  // Without a module or a created header there is nothing to build yet. PushTexts and SetModule
  // call this again later.
  if (!Module || !hcData.Handle()) return;
  // Deletes from the last section down, so the indexes still to be deleted do not shift.
  for (int Index = hcData.SectionCount() - 1; Index >= NetTreeFixedSections; --Index) hcData.DeleteSection(Index);
  // Example: a mask with hiIP and hiUsers gives section 2 "IP address" and section 3 "Logged
  // users".
  const int Mask = Module->GetHostInfoMask();
  for (const TInfoColumn& Column : InfoColumns)
    if (Mask & Column.Bit) hcData.AddSection(Text(Column.Title), Scaled(Column.Width), Column.Bit);
  // Section indexes may have changed, so the sort column is looked up again by its detail.
  KeepSortColumn();
  // Cells are painted by the tree's custom draw, so the whole tree is repainted for the new
  // columns.
  InvalidateRect(tvData.Handle(), nullptr, TRUE);
}

void TfmNetTree::KeepSortColumn() {
  // With no sort column there is nothing to follow and no arrow to move.
  if (FSort.Column < 0) return;
  // The two fixed sections keep their indexes; only a detail column can move.
  if (FSort.Column >= NetTreeFixedSections) {
    int Found = -1;
    for (int Index = NetTreeFixedSections; Index < hcData.SectionCount(); ++Index)
      if (hcData.SectionImageIndex(Index) == FSortBit) Found = Index;
    if (Found < 0) {
      // Its detail is no longer asked for: the nodes go back to the order they came in.
      FSort = TSortState{};
      FSortBit = 0;
      tvData.BeginUpdate();
      // With FSort reset, CompareNodes falls through to arrival order only.
      SortAll();
      tvData.EndUpdate();
    } else {
      FSort.Column = Found;
    }
  }
  ShowSortArrow(hcData.Handle(), FSort);
}

void TfmNetTree::FillFromList(TNetNode* First) {
  FHostCount = 0;
  tvData.BeginUpdate();
  for (TNetNode* Node = First; Node; Node = Node->Next) AddNetNode(Node);
  tvData.EndUpdate();
  ShowHostCount();
}

void TfmNetTree::AddNetNode(TNetNode* Node) {
  // A null record, or one already shown, is ignored, so a repeated notice adds nothing.
  if (!Node || FShown.count(Node)) return;
  const TNetNode* ParentRecord = nullptr;
  HTREEITEM ParentItem = nullptr;
  int Level = 0;
  // A parent that is not shown leaves the node at the top level, at level 0.
  if (Node->Parent) {
    const auto Found = FShown.find(Node->Parent);
    if (Found != FShown.end()) {
      ParentRecord = Found->first;
      ParentItem = Found->second.Item;
      Level = Found->second.Level + 1;
    }
  }
  const bool Sorted = FSort.Column >= 0;
  // A node sorted in before the selected row would move it on screen.
  std::optional<TKeptScreenRow<TTreeView>> Kept;
  if (Sorted) Kept.emplace(tvData);
  try {
    // The record is entered before the search below, so CompareNodes finds its Order. Its Item
    // stays null until the tree item exists.
    FShown[Node] = {nullptr, Level, FNextOrder++};
    // operator[] creates an empty sibling list the first time a parent gets a child.
    std::vector<const TNetNode*>& Siblings = FChildren[ParentRecord];
    auto Place = Siblings.end();
    // upper_bound puts the node after every sibling that compares equal or lower. Ties fall to
    // Order, and the new node has the largest Order, so it follows its equals.
    if (Sorted)
      Place = std::upper_bound(Siblings.begin(), Siblings.end(), Node,
                               [this](const TNetNode* A, const TNetNode* B) { return CompareNodes(A, B) < 0; });
    const std::string NodeText = NetNodeText(Node->RemoteName);
    const auto Data = reinterpret_cast<LPARAM>(Node);
    // At the end of the list the node is appended. Otherwise it goes after the previous sibling's
    // item, or with nullptr when it comes first.
    const HTREEITEM Item =
        Place == Siblings.end()
            ? tvData.AddChild(ParentItem, NodeText, NetNodeImage(*Node), Data)
            : tvData.Insert(ParentItem, Place == Siblings.begin() ? nullptr : FShown.at(*(Place - 1)).Item, NodeText,
                            NetNodeImage(*Node), Data, false);
    // If the tree refuses the item, the record is forgotten before it joins Siblings, so a later
    // notice can add it.
    if (!Item) {
      FShown.erase(Node);
      return;
    }
    FShown[Node].Item = Item;
    Siblings.insert(Place, Node);
    // Only records of the server display type count as hosts.
    if (Node->DisplayType == DisplayTypeServer) ++FHostCount;
    // A new deepest level raises column 1's minimum.
    if (Level > FDeepestLevel) {
      FDeepestLevel = Level;
      KeepNodeTextRoom();
    }
  } catch (...) {
    // A node that could not be added completely stays as it is; the notices go on.
    const auto Shown = FShown.find(Node);
    // Only a record without a tree item is dropped; one whose item exists stays shown.
    if (Shown != FShown.end() && !Shown->second.Item) FShown.erase(Shown);
  }
  // A new share does not open its parent; any other node does.
  if (Node->DisplayType != DisplayTypeShare && ParentItem) tvData.Expand(ParentItem);
}

void TfmNetTree::KeepNodeTextRoom() {
  if (FDeepestLevel < 0) return;
  // The deepest node's indent and image with room for some of its text, at the DPI.
  const int Indent = Scaled(TreeIndent);
  // Example: deepest level 1 at 96 DPI gives 23 + 46 + 25 = 94.
  const int MinWidth = FDeepestLevel * Indent + 2 * Indent + Scaled(NodeTextRoom);
  // The minimum is only ever raised here.
  if (hcData.SectionMinWidth(0) < MinWidth) hcData.SetSectionMinWidth(0, MinWidth);
}

void TfmNetTree::DpiChanged(int) {
  // The rule at the new DPI, not the old minimum rescaled (their roundings differ).
  hcData.SetSectionMinWidth(0, 0);
  KeepNodeTextRoom();
}

void TfmNetTree::ClearTree() {
  tvData.BeginUpdate();
  tvData.Clear();
  tvData.EndUpdate();
  // FDeepestLevel is left as it is, so column 1 keeps its minimum across runs.
  FShown.clear();
  FChildren.clear();
  FNextOrder = 0;
}

const TNetNode* TfmNetTree::RecordOf(HTREEITEM Item) const {
  // The item's data is only compared with the keys of FShown and is never read unless it is among
  // them.
  const auto* Node = reinterpret_cast<const TNetNode*>(tvData.Data(Item));
  return Node && FShown.count(Node) ? Node : nullptr;
}

void TfmNetTree::ShowHostCount() {
  // For example, "Hosts: 12".
  sbarInfo.SetText(NetTreePanelHosts, Text(txHosts) + ": " + NumToStr(FHostCount));
}

void TfmNetTree::ModuleNotify(WPARAM WParam, LPARAM LParam) {
  // Without a module there is no run whose records could be trusted.
  if (!Module) return;
  // The host count is shown again after every notice the base class has handled.
  TMonitorForm::ModuleNotify(WParam, LParam);
  ShowHostCount();
}

void TfmNetTree::ShowRunStarted() {
  FHostCount = 0;
  ClearTree();
  RebuildInfoColumns();
  // Nothing of the last run is shown any more: the engine may now free its records.
  Module->GetNodeList();
}

void TfmNetTree::StartStopClick() {
  if (!Module) return;
  TWaitCursor Wait;
  // A running or paused scan is stopped; only a stopped one is started.
  if (Module->GetState() != tsStopped) {
    // The nodes stay; the end-of-run notice switches the button back.
    Module->SetState(tsStopped);
    return;
  }
  // The old nodes go before the settings are reloaded and the run starts.
  ClearTree();
  FHostCount = 0;
  Module->LoadSettings();
  const TStatusBarUpdate Batch(sbarInfo);
  StartModule();
}

void TfmNetTree::hcDataSectionResize() {
  InvalidateRect(tvData.Handle(), nullptr, TRUE);
}

std::string TfmNetTree::CellText(const TNetNode& Node, int Column) const {
  // The two fixed columns take bit 0; the others take their section's detail.
  return NodeCell(Node, Column, Column >= NetTreeFixedSections ? hcData.SectionImageIndex(Column) : 0);
}

int TfmNetTree::CompareNodes(const TNetNode* A, const TNetNode* B) const {
  if (FSort.Column >= 0) {
    // The IP detail compares as addresses; every other column compares as text.
    const TSortKind Kind = FSortBit == hiIP ? TSortKind::Address : TSortKind::Text;
    const int Order = CompareCells(NodeCell(*A, FSort.Column, FSortBit), NodeCell(*B, FSort.Column, FSortBit), Kind,
                                   FSort.Descending);
    if (Order != 0) return Order;
  }
  // Ties go by arrival order, which makes the order total for std::stable_sort, upper_bound and
  // the tree's own sort alike. A record not shown counts as 0.
  const auto ShownA = FShown.find(A), ShownB = FShown.find(B);
  const size_t OrderA = ShownA == FShown.end() ? 0 : ShownA->second.Order;
  const size_t OrderB = ShownB == FShown.end() ? 0 : ShownB->second.Order;
  return OrderA < OrderB ? -1 : OrderA > OrderB ? 1 : 0;
}

void TfmNetTree::SortAll() {
  // The tree passes each item's data, which AddNetNode set to the record's pointer.
  const TTreeView::TCompare Compare = [this](LPARAM A, LPARAM B) {
    return CompareNodes(reinterpret_cast<const TNetNode*>(A), reinterpret_cast<const TNetNode*>(B));
  };
  // Each sibling list is sorted by the same rule as the tree, so FChildren stays in the tree's
  // order. AddNetNode relies on that to find insertion places.
  for (auto& [Parent, Children] : FChildren) {
    std::stable_sort(Children.begin(), Children.end(),
                     [this](const TNetNode* A, const TNetNode* B) { return CompareNodes(A, B) < 0; });
    HTREEITEM ParentItem = nullptr;
    if (Parent) {
      const auto Found = FShown.find(Parent);
      // A parent without a tree item has no children in the tree to sort.
      if (Found == FShown.end() || !Found->second.Item) continue;
      ParentItem = Found->second.Item;
    }
    tvData.SortChildren(ParentItem, Compare, false);
  }
}

void TfmNetTree::hcDataSectionClick(int Section) {
  FSort.Click(Section);
  // The detail is kept so that KeepSortColumn can find the column again after the columns are
  // rebuilt.
  FSortBit = Section >= NetTreeFixedSections ? hcData.SectionImageIndex(Section) : 0;
  ::KeepSelection(
      tvData,
      [this] {
        tvData.BeginUpdate();
        SortAll();
        tvData.EndUpdate();
      },
      [] {});
  ShowSortArrow(hcData.Handle(), FSort);
}

TListContent TfmNetTree::ContentOf(HTREEITEM Item) const {
  TListContent Content;
  Content.Title = Text(txTitle);
  const int Columns = hcData.SectionCount();
  for (int Column = 0; Column < Columns; ++Column) {
    // Sections 0 and 1 take the fixed titles; a detail section takes the title of the InfoColumns
    // entry with its bit.
    size_t Title = Column == 0 ? txRemoteName : txComment;
    for (const TInfoColumn& Info : InfoColumns)
      if (Column >= NetTreeFixedSections && Info.Bit == hcData.SectionImageIndex(Column)) Title = Info.Title;
    Content.Header.push_back(Text(Title));
  }
  // The lambda takes itself as a parameter so that it can recurse. Depth 2, for example, puts four
  // blanks before the first cell.
  auto Add = [&](auto& Self, HTREEITEM From, int Depth) -> void {
    const TNetNode* Node = RecordOf(From);
    // A node whose record is not shown is left out together with everything below it.
    if (!Node) return;
    TTextRow Row;
    for (int Column = 0; Column < Columns; ++Column) Row.push_back(CellText(*Node, Column));
    if (!Row.empty()) Row[0].insert(0, static_cast<size_t>(Depth) * 2, ' ');
    Content.Rows.push_back(std::move(Row));
    for (HTREEITEM Child = tvData.Child(From); Child; Child = tvData.NextSibling(Child)) Self(Self, Child, Depth + 1);
  };
  if (Item) {
    Add(Add, Item, 0);
  } else {
    for (HTREEITEM Top = tvData.Child(nullptr); Top; Top = tvData.NextSibling(Top)) Add(Add, Top, 0);
  }
  return Content;
}

TListContent TfmNetTree::ListContent(bool SelectedOnly) const {
  // One node is selected: it goes with the nodes below it.
  return ContentOf(SelectedOnly ? tvData.Selected() : nullptr);
}

void TfmNetTree::tvDataAdvancedCustomDrawItem(const NMTVCUSTOMDRAW& Draw) {
  // For a tree view's custom draw, dwItemSpec holds the item handle.
  const auto Item = reinterpret_cast<HTREEITEM>(Draw.nmcd.dwItemSpec);
  const TNetNode* Node = RecordOf(Item);
  if (!Node) return;
  std::string NodeText;
  // NodeText lives outside the callback, so the pointer returned for column 0 stays valid while
  // the cell is drawn.
  DrawTreeRowCells(tvData.Handle(), hcData, Draw, [&](int Index) -> const char* {
    if (Index == 0) {
      NodeText = NetNodeText(Node->RemoteName);
      return NodeText.c_str();
    }
    if (Index == 1) return Node->Comment;
    return NetNodeInfoText(*Node, hcData.SectionImageIndex(Index));
  });
}

void TfmNetTree::tvDataMouseUp(POINT Screen) {
  const TNetNode* Node = RecordOf(tvData.Selected());
  // The node menu opens only for servers and shares.
  if (!Node || (Node->DisplayType != DisplayTypeServer && Node->DisplayType != DisplayTypeShare) || !pmnDataNode)
    return;
  // A record without a name gives an empty name.
  FPopupName = Node->RemoteName ? Node->RemoteName : "";
  FPopupNameSet = true;
  MENUITEMINFOA Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = MIIM_STRING | MIIM_BITMAP;
  // Doubling each "&" keeps a name such as "R&D" from showing a mnemonic underline.
  const std::string Caption = MenuCaption(FPopupName);
  Info.dwTypeData = const_cast<char*>(Caption.c_str());
  // The new image replaces the last one. FRemoteNameBitmap keeps it alive while the menu uses it.
  FRemoteNameBitmap.Reset(ImageBitmap(tvData.Images(), NetNodeImage(*Node), tvData.ImageSize()));
  Info.hbmpItem = FRemoteNameBitmap.Get();
  SetMenuItemInfoA(pmnDataNode.Get(), IdNetTreeRemoteName, FALSE, &Info);
  // The menu's command arrives as WM_COMMAND once the menu has closed.
  TrackPopupMenu(pmnDataNode.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, Screen.x, Screen.y, 0, Handle(),
                 nullptr);
}

void TfmNetTree::mnNodeOpenClick() {
  // Does nothing until a node menu has been opened once.
  if (!FPopupNameSet) return;
  const std::string Name = FPopupName;
  // A name that cannot be opened is reported as a bad network path.
  DWORD Code = ERROR_BAD_NETPATH;
  if (IsOpenableNetName(Name)) {
    const auto Result = reinterpret_cast<INT_PTR>(ShellExecuteA(Handle(), "open", Name.c_str(), nullptr, nullptr,
                                                                SW_SHOWNA));
    // ShellExecute returns a value above 32 on success; any other value is the error reported.
    if (Result > 32) return;
    Code = static_cast<DWORD>(Result);
  }
  char Caption[512] = "";
  // The error box carries the window's own title.
  GetWindowTextA(Handle(), Caption, sizeof(Caption));
  const std::string Message = Name.substr(0, MaxBoxNameLength) + BoxLineBreak + GetSysErrorText(Code);
  MessageBoxA(Handle(), Message.c_str(), Caption, MB_OK | MB_ICONERROR);
}

void TfmNetTree::AlignControls() {
  // The header height is scaled to the current DPI before the header and tree are placed.
  PlaceHeaderAndTree(Handle(), tlbarInstr1, sbarInfo, hcData, Scaled(HeaderHeight), tvData);
}

bool TfmNetTree::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  // WParam of WM_CONTEXTMENU is the window that was clicked; only the tree's menus are handled
  // here.
  if (Msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(WParam) == tvData.Handle()) {
    // The tree asks for a menu after a right click it did not take for a drag, and
    // after a right button released at the end of one.
    POINT Screen{};
    if (tvData.ContextSelect(LParam, Screen)) {
      tvDataMouseUp(Screen);
    } else {
      // Not over a node: the list commands.
      ShowListMenu(PopupPoint(tvData.Handle(), LParam, nullptr));
    }
    Result = 0;
    return true;
  }
  // LParam 0 with a notification code of 0 marks a menu command rather than a control's notice.
  if (Msg == WM_COMMAND && LParam == 0 && HIWORD(WParam) == 0 && LOWORD(WParam) == IdNetTreeOpen) {
    mnNodeOpenClick();
    Result = 0;
    return true;
  }
  return TMonitorForm::HandleMessage(Msg, WParam, LParam, Result);
}
