// TfmHostSNMPConn: the TCP/UDP connections window.
#include "uilib/windows/conns/HostSNMPConnFm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/Handles.h"
#include "common/ListText.h"
#include "common/Settings.h"
#include "common/TextCodes.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetUtils.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/controls/ToolBarBox.h"
#include "uilib/images/TreeImages.h"
#include "uilib/frame/WaitCursor.h"

namespace {

// The window's texts, in the order the language file is read.
enum : size_t {
  txTitle,
  txHostName,
  txCount,
  txWaiting,
  txStopped,
  txStart,
  txStop,
  txStarting,
  txFailedSince,
  txTextCount
};
TLangText Texts[] = {
    {"12100", "TCP/UDP connections"},
    {"12101", "HostName"},
    {"12102", "Connections/listeners"},
    {"12103", "Waiting for response..."},
    {"12104", "Monitoring stopped"},
    {"121051", "Start monitoring"},
    {"121052", "Stop monitoring"},
    {"12109", "Starting..."},
    {"12108", "%s (since %s)"},
};
static_assert(std::size(Texts) == txTextCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// A column's caption is read from this prefix and the column's index.
constexpr char ColumnKeyPrefix[] = "12107";

// The built-in columns: caption, width and how a sort compares their cells.
struct TColumn {
  const char* Caption;
  int Width;
  TSortKind Sort;
};
constexpr TColumn Columns[] = {
    {"Proto", 40, TSortKind::Text},           {"Local address", 105, TSortKind::Address},
    {"Local port", 70, TSortKind::Number},    {"Remote address", 105, TSortKind::Address},
    {"Remote port", 70, TSortKind::Number},   {"Status", 80, TSortKind::Text},
    {"PID", 50, TSortKind::Number},           {"Process", 110, TSortKind::Text},
};
static_assert(std::size(Columns) == ConnColumnCount);

// What separates the cells in a row's folded text: nothing typed in a one-line box
// holds it, so a filter never matches across two cells.
constexpr wchar_t FoldedCellSeparator = L'\n';

// A box's text as the system holds it.
std::wstring WindowTextWide(HWND Wnd) {
  const int Length = GetWindowTextLengthW(Wnd);
  if (Length <= 0) return {};
  std::wstring Wide(static_cast<size_t>(Length) + 1, L'\0');
  Wide.resize(static_cast<size_t>(std::max(GetWindowTextW(Wnd, Wide.data(), Length + 1), 0)));
  return Wide;
}

// The filter's fold of a cell: plain ASCII (nearly every cell) lowered here, anything
// else by the system's rule.
void AppendFolded(const std::string& Cell, std::wstring& Out) {
  if (std::all_of(Cell.begin(), Cell.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
    for (const char C : Cell) Out += static_cast<wchar_t>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
    return;
  }
  Out += FoldForFilter(Utf8ToWide(Cell));  // the cells are UTF-8
}

// The tool bar's images: the network tree's set is the same three (start and stop of
// a run, closing a connection).
constexpr int imgMonitorStart = imgTreeScanStart;
constexpr int imgMonitorStop = imgTreeScanStop;
constexpr int imgConnCloseButton = imgConnClose;

// Layout of the built-in form, in pixels: wide enough for every column beside the
// list's vertical scroll bar.
constexpr int FormWidth = 680;
constexpr int FormHeight = 400;
constexpr int ButtonWidth = 27;
constexpr int ButtonHeight = 26;
constexpr int ImageSize = 20;
constexpr int SeparatorWidth = 8;
constexpr int InfoPanelWidth = 120;
constexpr int FilterGap = 8;  // between the closing button and the filter box

constexpr char BuiltInHostName[] = "LocalHost";

}  // namespace

std::string ConnCellText(const TConnRow& Row, int Column) {
  const bool Tcp = Row.Kind == ckTcp;
  if (!Tcp && Row.Kind != ckUdp) return Column == ConnColProto ? "Unknown" : std::string();
  const bool V6 = Row.Family == cfIPv6;
  switch (Column) {
    case ConnColProto: return Tcp ? (V6 ? "TCPv6" : "TCP") : (V6 ? "UDPv6" : "UDP");
    case ConnColLocalAddr: return ConnAddrText(Row, true);
    case ConnColLocalPort: return NumToStr(Row.LocalPort);
    case ConnColRemoteAddr: return Tcp ? ConnAddrText(Row, false) : std::string();
    case ConnColRemotePort: return Tcp ? NumToStr(Row.RemotePort) : std::string();
    case ConnColStatus:
      // A state without a label shows its number.
      return Tcp ? ConnStateText(Row.ConnState) : std::string();
    // A source that does not tell the owner (the SNMP agent) leaves both empty.
    case ConnColPid: return Row.ProcessId ? std::to_string(Row.ProcessId) : std::string();
    case ConnColProcess: return Row.ProcessName;
    default: return std::string();
  }
}

void TfmHostSNMPConn::TEntry::SetRow(TConnRow&& NewRow) {
  Row = std::move(NewRow);
  Folded.clear();
  for (int Column = 0; Column < ConnColumnCount; ++Column) {
    Cells[Column] = ConnCellText(Row, Column);
    if (Column) Folded += FoldedCellSeparator;
    AppendFolded(Cells[Column], Folded);
  }
}

TLumForm* NewHostSNMPConnForm() {
  return new TfmHostSNMPConn();
}

TfmHostSNMPConn::~TfmHostSNMPConn() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmHostSNMPConn::TitleText() const {
  return Text(txTitle);
}

void TfmHostSNMPConn::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  TModuleForm<IHostSNMPConn>::CreateParams(Style, ExStyle, Bounds);
  Bounds = DefaultPlaceBounds(FormWidth, FormHeight);
}

void TfmHostSNMPConn::FormCreate() {
  FEntries.clear();
  FView.clear();
  ReadSettings();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  CreateToolBar();
  lvData.OnGetText = [this](int Row, int Column, std::string& Out) {
    if (static_cast<size_t>(Row) < FView.size() && Column >= 0 && Column < ConnColumnCount)
      Out = Entry(FView[static_cast<size_t>(Row)]).Cells[Column];
  };
  lvData.OnColumnClick = [this](int Column) { ColumnClick(Column); };
  lvData.OnRowBackground = [this](int Row) {
    if (static_cast<size_t>(Row) >= FView.size()) return static_cast<COLORREF>(CLR_DEFAULT);
    return ConnChangeColor(Entry(FView[static_cast<size_t>(Row)]).Change);
  };
  lvData.Create(Handle(), IdConnList, true);
  for (const TColumn& Column : Columns) lvData.AddColumn(Column.Caption, Scaled(Column.Width));
  sbarInfo.Create(Handle(), IdConnStatus, {Scaled(InfoPanelWidth), -1});

  // The name the library read when it was loaded; none leaves the box empty.
  const char* Name = LocalComputerName();
  edHostName.SetText(Name ? Name : "");
  AlignControls();
}

void TfmHostSNMPConn::CreateToolBar() {
  tlbarInstr1.OnClick = [this](int Id) {
    if (Id == IdConnMonitoring) tlbtnMonitoringClick();
  };
  if (!tlbarInstr1.Create(Handle(), IdConnBar, Scaled(ButtonWidth), Scaled(ButtonHeight), Scaled(ImageSize),
                          &CreateNetTreeBarImages))
    return;
  // The layout shows the running look until a module tells the state.
  const TBBUTTON Buttons[] = {
      {Scaled(BarBoxPanelWidth), IdConnHostPlace, 0, BTNS_SEP, {}, 0, 0},
      {imgMonitorStop, IdConnMonitoring, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {Scaled(SeparatorWidth), 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton3
      {imgConnCloseButton, IdConnClose, 0, BTNS_BUTTON, {}, 0, 0},
      {Scaled(FilterGap), 0, 0, BTNS_SEP, {}, 0, 0},
      {Scaled(BarBoxPanelWidth), IdConnFilterPlace, 0, BTNS_SEP, {}, 0, 0},
  };
  tlbarInstr1.AddButtons(Buttons);

  CreateToolBarBox(tlbarInstr1, IdConnHostPlace, pnlHostName, IdConnHostPanel, edHostName, IdConnHostEdit,
                   ES_READONLY);
  CreateToolBarBox(tlbarInstr1, IdConnFilterPlace, pnlFilter, IdConnFilterPanel, edFilter, IdConnFilterEdit,
                   WS_TABSTOP);
  edFilter.OnChange = [this] { FilterChanged(); };
  // Escape in the box empties it.
  edFilter.OnKeyDown = [this](WPARAM Key) { return Key == VK_ESCAPE && ClearFilter(); };
  // Shown only: read-only gives the button face behind the text.
  edHostName.SetReadOnly(true);
  edHostName.SetText(BuiltInHostName);
  EnableWindow(edHostName.Handle(), FALSE);
}

void TfmHostSNMPConn::ReadSettings() {
  TIniFile Ini;
  Ini.Open(SettingsFileName);  // none: every key's default
  const bool Highlight = Ini.ReadInteger(SectionSNMPConn, KeyHighlightChanges, 1) != 0;
  if (Highlight == FHighlight) return;
  FHighlight = Highlight;
  if (!Highlight && !FEntries.empty()) {
    // The marks of the last poll go now, and the rows that were only shown for it.
    const TListPlace Place = SavePlace();
    std::vector<int> OldIndex(FEntries.size(), -1);
    std::vector<std::unique_ptr<TEntry>> Kept;
    Kept.reserve(FEntries.size());
    for (size_t i = 0; i < FEntries.size(); ++i) {
      if (FEntries[i]->Change == TConnChange::Vanished) continue;
      OldIndex[i] = static_cast<int>(Kept.size());
      Kept.push_back(std::move(FEntries[i]));
      Kept.back()->Change = TConnChange::None;
    }
    FEntries.swap(Kept);
    BuildView();
    ShowView(Place, &OldIndex);
    ShowCount();
  }
}

void TfmHostSNMPConn::WMWindowNotify(WPARAM WParam, LPARAM LParam) {
  // The Options window saved the settings, or the language changed.
  if (HandleAllocated()) ReadSettings();
  TModuleForm<IHostSNMPConn>::WMWindowNotify(WParam, LParam);
}

void TfmHostSNMPConn::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, HostSNMPConnLangSection, Texts);
  ReadListTexts(Lang, FListTexts);
  // The captions belong to this window's list: each new window starts from the layout's.
  for (int Column = 0; Column < lvData.ColumnCount(); ++Column) {
    const std::string Key = ColumnKeyPrefix + NumToStr(Column);
    lvData.SetColumnText(Column, Lang.ReadString(HostSNMPConnLangSection, Key.c_str(), lvData.ColumnText(Column)));
  }
}

void TfmHostSNMPConn::PushTexts() {
  SetToolBarBoxHint(tlbarInstr1, pnlHostName, edHostName, Text(txHostName));
  edFilter.SetCueText(FListTexts.FilterHint);
  SetToolBarBoxHint(tlbarInstr1, pnlFilter, edFilter, FListTexts.FilterHint);
}

void TfmHostSNMPConn::FormClose() {
  Module = nullptr;
}

void TfmHostSNMPConn::ModuleAttached() {
  if (Module) {
    ShowMonitorState(Module->GetState() != tsStopped);
    return;
  }
  tlbarInstr1.EnableButton(IdConnMonitoring, false);
  sbarInfo.SetText(ConnPanelState, NoModuleText);
}

void TfmHostSNMPConn::ShowMonitorState(bool Running) {
  if (Running) {
    tlbarInstr1.SetButtonImage(IdConnMonitoring, imgMonitorStop);
    tlbarInstr1.SetHint(IdConnMonitoring, Text(txStop));
    return;
  }
  tlbarInstr1.EnableButton(IdConnClose, false);
  tlbarInstr1.SetButtonImage(IdConnMonitoring, imgMonitorStart);
  tlbarInstr1.SetHint(IdConnMonitoring, Text(txStart));
  sbarInfo.SetText(ConnPanelState, Text(txStopped));
  FPollFailure.Clear();
  ClearList();
}

void TfmHostSNMPConn::ClearList() {
  FEntries.clear();
  FView.clear();
  // The next list is the first of a run: nothing to compare it with.
  FHaveBaseline = false;
  lvData.SetRowCount(0);
}

void TfmHostSNMPConn::ShowCount() {
  // Rows shown only because they went in the last poll are no connections any more:
  // neither number counts them.
  int32_t Total = 0;
  for (const auto& Each : FEntries) Total += Each->Change != TConnChange::Vanished;
  std::string Count = NumToStr(Total);
  if (!FFilter.empty()) {
    int32_t Shown = 0;
    for (const int Index : FView) Shown += Entry(Index).Change != TConnChange::Vanished;
    Count = FormatMsg(FListTexts.ShownOf, {NumToStr(Shown), Count});
  }
  sbarInfo.SetText(ConnPanelState, Text(txCount) + ": " + Count);
}

TfmHostSNMPConn::TListPlace TfmHostSNMPConn::SavePlace() const {
  TListPlace Place;
  auto EntryAt = [this](int Row) {
    return Row >= 0 && static_cast<size_t>(Row) < FView.size() ? FView[static_cast<size_t>(Row)] : -1;
  };
  const std::vector<int> Rows = lvData.SelectedRows();
  Place.Selected.reserve(Rows.size());
  for (const int Row : Rows)
    if (const int Entry = EntryAt(Row); Entry >= 0) Place.Selected.push_back(Entry);
  const int Focused = lvData.FocusedRow();
  Place.Focused = EntryAt(Focused);
  Place.TopRow = lvData.TopRow();
  Place.Top = EntryAt(Place.TopRow);
  // The row the user works with keeps its screen row while it stays on screen: the
  // focused one when selected there, else the first selected one there.
  const int PageEnd = Place.TopRow + lvData.VisibleRowCount();
  auto OnScreen = [&](int Row) { return Row >= Place.TopRow && Row < PageEnd; };
  int Anchor = -1;
  if (OnScreen(Focused) && std::binary_search(Rows.begin(), Rows.end(), Focused)) {
    Anchor = Focused;
  } else {
    const auto First = std::lower_bound(Rows.begin(), Rows.end(), Place.TopRow);
    if (First != Rows.end() && OnScreen(*First)) Anchor = *First;
  }
  Place.Anchor = EntryAt(Anchor);
  Place.AnchorOffset = Anchor - Place.TopRow;
  // As far as ShowView looks: the row partly on screen too.
  for (int Row = Place.TopRow; Row <= PageEnd; ++Row) {
    const int Index = EntryAt(Row);
    if (Index < 0) break;
    const TEntry& Shown = Entry(Index);
    Place.Shown.push_back({});
    std::copy(std::begin(Shown.Cells), std::end(Shown.Cells), std::begin(Place.Shown.back().Cells));
    Place.Shown.back().Change = Shown.Change;
  }
  return Place;
}

void TfmHostSNMPConn::BuildView() {
  FView.clear();
  FView.reserve(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FilterMatches(FEntries[i]->Folded, FFilter)) FView.push_back(static_cast<int>(i));
  if (FSort.Column < 0 || FSort.Column >= ConnColumnCount) return;
  // Stable: rows that compare equal keep the monitor's order.
  const int Column = FSort.Column;
  const TSortKind Kind = Columns[Column].Sort;
  const bool Descending = FSort.Descending;
  if (Kind == TSortKind::Number) {
    std::stable_sort(FView.begin(), FView.end(), [&](int A, int B) {
      return CompareCells(Entry(A).Cells[Column], Entry(B).Cells[Column], Kind, Descending) < 0;
    });
    return;
  }
  // Addresses and texts repeat (one remote host, a few states): each distinct cell is
  // compared once and the rows sorted by its rank.
  std::unordered_map<std::string_view, int> GroupOf;
  GroupOf.reserve(64);
  std::vector<std::string_view> Distinct;
  std::vector<int> Group(FView.size());
  for (size_t i = 0; i < FView.size(); ++i) {
    const std::string_view Cell = Entry(FView[i]).Cells[Column];
    const auto [It, Added] = GroupOf.try_emplace(Cell, static_cast<int>(Distinct.size()));
    if (Added) Distinct.push_back(Cell);
    Group[i] = It->second;
  }
  std::vector<int> ByValue(Distinct.size());
  for (size_t i = 0; i < ByValue.size(); ++i) ByValue[i] = static_cast<int>(i);
  std::sort(ByValue.begin(), ByValue.end(), [&](int A, int B) {
    return CompareCells(Distinct[static_cast<size_t>(A)], Distinct[static_cast<size_t>(B)], Kind, Descending) < 0;
  });
  // Cells that compare equal share a rank.
  std::vector<int> Rank(Distinct.size());
  for (size_t i = 0; i < ByValue.size(); ++i) {
    const bool Tie = i > 0 && CompareCells(Distinct[static_cast<size_t>(ByValue[i - 1])],
                                           Distinct[static_cast<size_t>(ByValue[i])], Kind, Descending) == 0;
    Rank[static_cast<size_t>(ByValue[i])] = Tie ? Rank[static_cast<size_t>(ByValue[i - 1])] : static_cast<int>(i);
  }
  std::vector<std::pair<int, int>> Keyed(FView.size());  // rank, entry
  for (size_t i = 0; i < FView.size(); ++i) Keyed[i] = {Rank[static_cast<size_t>(Group[i])], FView[i]};
  std::stable_sort(Keyed.begin(), Keyed.end(),
                   [](const std::pair<int, int>& A, const std::pair<int, int>& B) { return A.first < B.first; });
  for (size_t i = 0; i < FView.size(); ++i) FView[i] = Keyed[i].second;
}

void TfmHostSNMPConn::ShowView(const TListPlace& Place, const std::vector<int>* OldIndex) {
  std::vector<int> RowOf(FEntries.size(), -1);
  for (size_t Row = 0; Row < FView.size(); ++Row) RowOf[static_cast<size_t>(FView[Row])] = static_cast<int>(Row);
  // The row now showing an entry of the place (-1: gone or filtered out).
  auto NewRow = [&](int OldEntry) {
    if (OldEntry < 0) return -1;
    const int Entry = OldIndex ? (*OldIndex)[static_cast<size_t>(OldEntry)] : OldEntry;
    return Entry >= 0 ? RowOf[static_cast<size_t>(Entry)] : -1;
  };
  const int Count = static_cast<int>(FView.size());
  std::vector<int> Selected;
  Selected.reserve(Place.Selected.size());
  for (const int Entry : Place.Selected)
    if (const int Row = NewRow(Entry); Row >= 0) Selected.push_back(Row);
  std::sort(Selected.begin(), Selected.end());

  int Top = -1;
  if (const int Row = NewRow(Place.Anchor); Row >= 0) Top = std::max(Row - Place.AnchorOffset, 0);
  if (Top < 0) Top = NewRow(Place.Top);
  if (Top < 0) Top = std::min(Place.TopRow, std::max(Count - 1, 0));

  lvData.SetRowCount(Count);
  lvData.SetSelectedRows(Selected, NewRow(Place.Focused));
  lvData.SetTopRow(Top);
  // Only rows on screen whose texts or colour differ from what was painted there are
  // repainted (a scroll keeps each row's pixels with its row; what scrolled into view
  // the list paints anyway).
  const int First = lvData.TopRow();
  const int Last = std::min(First + lvData.VisibleRowCount(), Count - 1);
  auto Differs = [&](int Row) {
    const TEntry& Now = Entry(FView[static_cast<size_t>(Row)]);
    const int Seen = Row - Place.TopRow;
    if (Seen < 0 || static_cast<size_t>(Seen) >= Place.Shown.size()) return true;
    const TListPlace::TShown& Before = Place.Shown[static_cast<size_t>(Seen)];
    return Before.Change != Now.Change ||
           !std::equal(std::begin(Now.Cells), std::end(Now.Cells), std::begin(Before.Cells));
  };
  // Each run of changed rows on its own: a change at the top and one at the bottom
  // leave the rows between alone.
  int RunStart = -1;
  for (int Row = First; Row <= Last + 1; ++Row) {
    const bool Changed = Row <= Last && Differs(Row);
    if (Changed && RunStart < 0) RunStart = Row;
    if (!Changed && RunStart >= 0) {
      lvData.RedrawRows(RunStart, Row - 1);
      RunStart = -1;
    }
  }
}

void TfmHostSNMPConn::FillConnList(const TConnInfo* First) {
  const TListPlace Place = SavePlace();
  const bool Mark = FHighlight && FHaveBaseline;

  // The values only: the records may be freed as soon as this notification returns.
  std::vector<TConnRow> Rows;
  Rows.reserve(FEntries.size());
  for (const TConnInfo* Rec = First; Rec; Rec = Rec->Next) Rows.push_back(ConnRowOf(*Rec));

  // The last poll's connections by identity (rows shown only for their going are none),
  // in an open-addressing table of their indexes.
  std::vector<std::unique_ptr<TEntry>> OldEntries;
  OldEntries.swap(FEntries);
  size_t Slots = 16;
  while (Slots < OldEntries.size() * 2) Slots *= 2;
  const size_t Mask = Slots - 1;
  std::vector<int> Known(Slots, -1);
  for (size_t i = 0; i < OldEntries.size(); ++i) {
    if (OldEntries[i]->Change == TConnChange::Vanished) continue;
    size_t Slot = ConnKeyHash(OldEntries[i]->Row) & Mask;
    while (Known[Slot] >= 0) Slot = (Slot + 1) & Mask;
    Known[Slot] = static_cast<int>(i);
  }
  std::vector<int> Match(Rows.size(), -1);
  std::vector<char> Taken(OldEntries.size(), 0);
  for (size_t i = 0; i < Rows.size(); ++i) {
    // A connection held twice (one port shared by processes) pairs with the same owner
    // first.
    int Found = -1;
    for (size_t Slot = ConnKeyHash(Rows[i]) & Mask; Known[Slot] >= 0; Slot = (Slot + 1) & Mask) {
      const int Old = Known[Slot];
      const TConnRow& Was = OldEntries[static_cast<size_t>(Old)]->Row;
      if (Taken[static_cast<size_t>(Old)] || !Was.SameConnection(Rows[i])) continue;
      if (Found < 0) Found = Old;
      if (Was.ProcessId == Rows[i].ProcessId) {
        Found = Old;
        break;
      }
    }
    if (Found >= 0) Taken[static_cast<size_t>(Found)] = 1;
    Match[i] = Found;
  }

  // A row gone since the last poll stays for this one, after the row it followed.
  std::vector<std::vector<int>> GoneBefore;  // by the row they come before (one past the end: last)
  if (Mark) {
    GoneBefore.resize(Rows.size() + 1);
    std::vector<int> NewOf(OldEntries.size(), -1);
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Match[i] >= 0) NewOf[static_cast<size_t>(Match[i])] = static_cast<int>(i);
    int Before = 0;
    for (size_t Old = 0; Old < OldEntries.size(); ++Old) {
      if (NewOf[Old] >= 0) {
        Before = NewOf[Old] + 1;
      } else if (OldEntries[Old]->Change != TConnChange::Vanished) {
        GoneBefore[static_cast<size_t>(Before)].push_back(static_cast<int>(Old));
      }
    }
  }

  std::vector<int> OldIndex(OldEntries.size(), -1);
  FEntries.reserve(Rows.size() + (Mark ? OldEntries.size() : 0));
  auto KeepGone = [&](size_t Before) {
    if (!Mark) return;
    for (const int Old : GoneBefore[Before]) {
      OldIndex[static_cast<size_t>(Old)] = static_cast<int>(FEntries.size());
      FEntries.push_back(std::move(OldEntries[static_cast<size_t>(Old)]));
      FEntries.back()->Change = TConnChange::Vanished;
    }
  };
  for (size_t i = 0; i < Rows.size(); ++i) {
    KeepGone(i);
    const int Old = Match[i];
    TConnChange Change = TConnChange::None;
    if (Mark && Old < 0) Change = TConnChange::New;
    if (Mark && Old >= 0 && OldEntries[static_cast<size_t>(Old)]->Row.ConnState != Rows[i].ConnState)
      Change = TConnChange::Changed;
    if (Old >= 0) OldIndex[static_cast<size_t>(Old)] = static_cast<int>(FEntries.size());
    if (Old >= 0 && OldEntries[static_cast<size_t>(Old)]->Row == Rows[i]) {
      // Unchanged values: the texts made for them before serve again.
      FEntries.push_back(std::move(OldEntries[static_cast<size_t>(Old)]));
    } else {
      FEntries.push_back(std::make_unique<TEntry>());
      FEntries.back()->SetRow(std::move(Rows[i]));
    }
    FEntries.back()->Change = Change;
  }
  KeepGone(Rows.size());
  FHaveBaseline = true;

  BuildView();
  ShowView(Place, &OldIndex);
  ShowCount();
}

void TfmHostSNMPConn::WMModuleNotify(WPARAM WParam, LPARAM LParam) {
  // The count and an error that replaces it reach the bar as one change.
  const TStatusBarUpdate Batch(sbarInfo);
  TModuleForm<IHostSNMPConn>::WMModuleNotify(WParam, LParam);
}

void TfmHostSNMPConn::ModuleNotify(WPARAM WParam, LPARAM LParam) {
  if (LParam == MN_POLL_FAILED) {
    // The last list stays in view, its marks too; the bar says since when reads fail.
    FPollFailure.Failed();
    ShowLastError(static_cast<DWORD>(WParam));
  } else if (WParam || LParam == 0) {
    FPollFailure.Clear();
    FillConnList(reinterpret_cast<const TConnInfo*>(WParam));
  } else if (LParam == MN_RUN_STARTED) {
    FPollFailure.Clear();
    ShowRunStarted();
  }
}

void TfmHostSNMPConn::ShowRunStarted() {
  ClearList();
  sbarInfo.SetText(ConnPanelState, Text(txCount) + ": 0");
}

void TfmHostSNMPConn::ShowStarting() {
  sbarInfo.SetText(ConnPanelState, Text(txStarting));
}

void TfmHostSNMPConn::ShowLastError(DWORD Code) {
  sbarInfo.SetText(ConnPanelState, FPollFailure.Text(Text(txFailedSince), Code));
}

void TfmHostSNMPConn::tlbtnMonitoringClick() {
  if (!Module) return;
  TWaitCursor Wait;
  if (Module->GetState() == tsRunning) {
    Module->SetState(tsStopped);
    // The run's end comes as a notice too; the list goes at once.
    ShowMonitorState(Module->GetState() == tsRunning);
    ClearList();
    return;
  }
  sbarInfo.SetText(ConnPanelState, Text(txWaiting));
  UpdateWindow(sbarInfo.Handle());
  const TStatusBarUpdate Batch(sbarInfo);
  Module->LoadSettings();
  const int Before = Module->GetState();
  if (Before == tsStopped) Module->SetState(tsRunning);
  const int Code = Module->GetLastErrorCode();
  ShowMonitorState(Module->GetState() == tsRunning);
  if (Code != 0) {
    ShowLastError(static_cast<DWORD>(Code));
  } else {
    sbarInfo.SetText(ConnPanelState, Text(txCount) + ": 0");
    NoteStartAsked(Before);
  }
}

void TfmHostSNMPConn::AlignControls() {
  if (!tlbarInstr1.Handle() || !sbarInfo.Handle()) return;
  tlbarInstr1.AutoSize();
  sbarInfo.Realign();
  const RECT Area = ClientBetweenBars(Handle(), tlbarInstr1.Handle(), sbarInfo.Handle());
  TWindowPosBatch Batch(1);
  Batch.Place(lvData.Handle(), 0, Area.top, Area.right, Area.bottom - Area.top);
}

void TfmHostSNMPConn::ColumnClick(int Column) {
  TListPlace Place = SavePlace();
  // Without a selected row on screen a new order is shown from its start.
  if (Place.Anchor < 0) {
    Place.Top = -1;
    Place.TopRow = 0;
  }
  FSort.Click(Column);
  lvData.ShowSortArrow(FSort);
  BuildView();
  ShowView(Place, nullptr);
}

void TfmHostSNMPConn::FilterChanged() {
  std::wstring Filter = FoldForFilter(WindowTextWide(edFilter.Handle()));
  if (Filter == FFilter) return;
  const TListPlace Place = SavePlace();
  FFilter.swap(Filter);
  BuildView();
  ShowView(Place, nullptr);
  // The stopped look, a start under way and a failure keep their texts.
  if (Module && Module->GetState() == tsRunning && !FPollFailure.Active()) ShowCount();
}

bool TfmHostSNMPConn::ClearFilter() {
  if (GetWindowTextLengthW(edFilter.Handle()) == 0 && FFilter.empty()) return false;
  edFilter.SetText("");
  FilterChanged();
  return true;
}

TListContent TfmHostSNMPConn::Content(bool SelectedOnly) const {
  TListContent Out;
  Out.Utf8 = true;  // the process names are
  Out.Title = AnsiToUtf8(Text(txTitle));
  for (int Column = 0; Column < ConnColumnCount; ++Column) Out.Header.push_back(AnsiToUtf8(lvData.ColumnText(Column)));
  auto Add = [&](int Row) {
    const TEntry& Shown = Entry(FView[static_cast<size_t>(Row)]);
    Out.Rows.emplace_back(std::begin(Shown.Cells), std::end(Shown.Cells));
  };
  if (SelectedOnly) {
    for (const int Row : lvData.SelectedRows())
      if (static_cast<size_t>(Row) < FView.size()) Add(Row);
  } else {
    Out.Rows.reserve(FView.size());
    for (size_t Row = 0; Row < FView.size(); ++Row) Add(static_cast<int>(Row));
  }
  return Out;
}

bool TfmHostSNMPConn::ListCommand(int Id) {
  switch (Id) {
    case IdListCopy:
      if (lvData.SelectedCount() > 0) CopyListRows(Handle(), Content(true));
      return true;
    case IdListSelectAll:
      lvData.SelectAll();
      return true;
    case IdListSave:
      SaveListAs(Handle(), FListTexts, Content(false));
      return true;
    case IdListEscape:
      return ClearFilter();
    default:
      return false;
  }
}

void TfmHostSNMPConn::ShowPopup(LPARAM At) {
  POINT Where{GET_X_LPARAM(At), GET_Y_LPARAM(At)};
  if (Where.x == -1 && Where.y == -1) {
    // From the keyboard: below the focused row, or at the list's corner.
    Where = {0, 0};
    RECT Row{};
    Row.left = LVIR_LABEL;
    const int Focused = lvData.FocusedRow();
    if (Focused >= 0) {
      SendMessageA(lvData.Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(Focused), FALSE);
      if (SendMessageA(lvData.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(Focused), reinterpret_cast<LPARAM>(&Row)))
        Where = {Row.left, Row.bottom};
    }
    ClientToScreen(lvData.Handle(), &Where);
  }
  const TMenuHandle Menu(::CreatePopupMenu());
  if (!Menu) return;
  AppendListItems(Menu.Get(), FListTexts, true);
  if (lvData.SelectedCount() == 0) EnableMenuItem(Menu.Get(), IdListCopy, MF_BYCOMMAND | MF_GRAYED);
  if (lvData.RowCount() == 0) EnableMenuItem(Menu.Get(), IdListSelectAll, MF_BYCOMMAND | MF_GRAYED);
  // The chosen item arrives as WM_COMMAND once the menu has closed.
  TrackPopupMenu(Menu.Get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, Where.x, Where.y, 0, Handle(), nullptr);
}

bool TfmHostSNMPConn::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_SIZE) {
    AlignControls();
    Result = 0;
    return true;
  }
  if (Msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(WParam) == lvData.Handle()) {
    ShowPopup(LParam);
    Result = 0;
    return true;
  }
  return TModuleForm<IHostSNMPConn>::HandleMessage(Msg, WParam, LParam, Result);
}
