// TfmHostIPPorts: the IP ports scanner window.
#include "uilib/windows/scanner/HostIPPortsFm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <numeric>

#include "common/Handles.h"
#include "common/Published.h"
#include "common/ScanTargets.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/controls/ToolBarBox.h"
#include "uilib/frame/WaitCursor.h"

namespace {

// The window's texts, in the order the language file is read.
enum : size_t {
  txTitle,
  txScanStart,
  txScanStop,
  txHostAdd,
  txHostName,
  txHostDel,
  txScanning,
  txStopped,
  txRescan,
  txHostListed,
  txBadRange,
  txTooManyHosts,
  txSameAddress,
  txNameNotFound,
  txHostHeader,
  txAddressHeader,
  txProgressHeader,
  txReady,
  txPort,
  txScanned,
  txPortHeader,
  txServiceHeader,
  txStarting,
  txCount
};
TLangText Texts[] = {
    {"13100", "IP ports scanner"},
    {"131011", "Start scanning"},
    {"131012", "Stop scanning"},
    {"13102", "Add hostname"},
    {"13103", "HostName"},
    {"13104", "Delete hostname"},
    {"131071", "Scanning in progress..."},
    {"131072", "Scanning stopped"},
    {"13201", "Some hosts are already scanned. Scan all hosts however?"},
    {"13202", "Host is already in the list."},
    {"13203", "Not a valid address range."},
    {"13204", "More than 65536 hosts in one range."},
    {"13205", "Same address as %s"},
    {"13206", "Name not found"},
    {"131051", "Hostname"},
    {"131052", "IP address"},
    {"131053", "Progress"},
    {"1310531", "ready"},
    {"1310532", "port"},
    {"1310533", "scanned"},
    {"131061", "Port number"},
    {"131062", "Service"},
    {"131073", "Starting..."},
};
static_assert(std::size(Texts) == txCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// Layout of the built-in form, in pixels at 96 DPI (the form scales them to its DPI).
constexpr int FormWidth = 460;
constexpr int FormHeight = 350;
constexpr int ButtonWidth = 27;
constexpr int ButtonHeight = 26;
constexpr int ImageSize = 20;
constexpr int SeparatorWidth = 8;
constexpr int SplitterWidth = 5;
constexpr int SplitterMinSize = 30;  // neither grid is dragged narrower
constexpr int PortsGridWidth = 225;
constexpr int HostColWidth = 130;
constexpr int ProgressColWidth = 70;
constexpr int PortColWidth = 80;
constexpr int ServiceColWidth = 120;
constexpr int PortRangePanelWidth = 70;
constexpr int CellPadding = 2;

constexpr char LineBreak[] = "\r\n";

// The scanner's codes for a refused range entry (the system's texts for them are not
// about ranges).
constexpr DWORD BadRangeCode = ERROR_INVALID_DATA;
constexpr DWORD TooManyHostsCode = ERROR_NOT_ENOUGH_QUOTA;
// The scanner's progress code of a name refused for the address of another listed host.
constexpr DWORD SameAddressCode = ERROR_ALREADY_EXISTS;

// What the host list sorts by: the two lines of the host column's header, and the
// progress column. The port list sorts by its columns.
enum THostKey : int { hkName, hkAddress, hkProgress };
enum TPortKey : int { pkPort, pkService };

// The progress order: ready, in scan by the next port, scanned, ended early by code.
int64_t ProgressRank(int32_t Progress) {
  return Progress >= 0 ? Progress : int64_t{psScanned} + 1 - static_cast<int64_t>(Progress);
}

// A scan's error in words: a name lookup's own codes read as nothing a user knows.
std::string ErrorText(DWORD Code) {
  if (Code == WSAHOST_NOT_FOUND || Code == WSANO_DATA) return Text(txNameNotFound);
  return GetSysErrorText(Code);
}

// The progress cell of a host: ready, scanned, the port in scan, or why the scan
// ended before every port was probed (IP: the host's address, empty when none).
std::string ProgressText(int32_t Progress, const std::string& IP) {
  if (Progress == psReady) return Text(txReady);
  if (Progress == psScanned) return Text(txScanned);
  if (Progress < 0) {
    const auto Code = static_cast<DWORD>(-static_cast<int64_t>(Progress));
    return Code == SameAddressCode ? FormatMsg(Text(txSameAddress), {IP}) : ErrorText(Code);
  }
  return Text(txPort) + ": " + NumToStr(Progress);
}

}  // namespace

TLumForm* NewHostIPPortsForm() {
  return new TfmHostIPPorts();
}

TfmHostIPPorts::~TfmHostIPPorts() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmHostIPPorts::TitleText() const {
  return Text(txTitle);
}

void TfmHostIPPorts::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  TModuleForm<IIPPorts>::CreateParams(Style, ExStyle, Bounds);
  Bounds = DefaultPlaceBounds(FormWidth, FormHeight);
}

void TfmHostIPPorts::FormCreate() {
  FHostRows.clear();
  FHostOrder.clear();
  FRowOfIndex.clear();
  FPortsHost = nullptr;
  FPortRows.clear();
  FPortOrder.clear();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES};
  InitCommonControlsEx(&Icc);

  CreateToolBar();
  sbarInfo.Create(Handle(), IdStatusBar, {Scaled(PortRangePanelWidth), -1});

  // Created in the order of the keyboard navigation: hosts, then ports.
  sgHosts.OnDrawCell = [this](const TGridDrawCell& Cell) { sgHostsDrawCell(Cell); };
  sgHosts.OnSelectCell = [this](int Col, int Row) { return sgHostsSelectCell(Col, Row); };
  sgHosts.OnHeaderClick = [this](int Col, int Part) { sgHostsHeaderClick(Col, Part); };
  sgHosts.Create(Handle(), IdHostsGrid);
  // A host's name and address, and the header's two captions, each take a line.
  sgHosts.SetTextLines(2);
  Splitter1.OnMoving = [this](int Left) { Splitter1Moving(Left); };
  Splitter1.Create(Handle(), IdSplitter);
  // The current host decides what the ports show: only the ports take several rows.
  sgPorts.OnHeaderClick = [this](int Col, int Part) { sgPortsHeaderClick(Col, Part); };
  sgPorts.SetMultiSelect(true);
  sgPorts.Create(Handle(), IdPortsGrid);
  FPortsWidth = Scaled(PortsGridWidth);

  // The texts first, so that the headers below come from the language file.
  ApplyLanguage();
  FLastAddedHost.clear();
  FHostCaption = Text(txHostHeader);
  FAddressCaption = Text(txAddressHeader);
  sgHosts.SetCell(0, 0, FHostCaption + LineBreak + FAddressCaption);
  sgHosts.SetCell(1, 0, Text(txProgressHeader));
  sgHosts.SetColWidth(0, Scaled(HostColWidth));
  sgHosts.SetColWidth(1, Scaled(ProgressColWidth));
  sgPorts.SetCell(0, 0, Text(txPortHeader));
  sgPorts.SetCell(1, 0, Text(txServiceHeader));
  sgPorts.SetColWidth(0, Scaled(PortColWidth));
  sgPorts.SetColWidth(1, Scaled(ServiceColWidth));

  // The stopped look until a module tells otherwise.
  tlbarInstr1.SetButtonImage(IdScanButton, imgScanStart);
  tlbarInstr1.SetHint(IdScanButton, Text(txScanStart));
  AlignControls();
}

void TfmHostIPPorts::CreateToolBar() {
  tlbarInstr1.OnClick = [this](int Id) {
    switch (Id) {
      case IdScanButton: tlbtnScanClick(); break;
      case IdHostAddButton: tlbtnHostAddClick(); break;
      case IdHostDelButton: tlbtnHostDelClick(); break;
      default: break;
    }
  };
  if (!tlbarInstr1.Create(Handle(), IdInstrBar, Scaled(ButtonWidth), Scaled(ButtonHeight), Scaled(ImageSize),
                          &CreateScannerBarImages))
    return;
  // A separator's image index is its width.
  const int Separator = Scaled(SeparatorWidth);
  const TBBUTTON Buttons[] = {
      {imgScanStart, IdScanButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {Separator, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton1
      {imgHostAdd, IdHostAddButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {Scaled(BarBoxPanelWidth), IdHostNamePlace, 0, BTNS_SEP, {}, 0, 0},
      {imgHostDelete, IdHostDelButton, 0, BTNS_BUTTON, {}, 0, 0},  // disabled until there are hosts
      {Separator, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton3
  };
  tlbarInstr1.AddButtons(Buttons);

  // The host name box sits in the room the tool bar keeps for it. Not a stop of the
  // keyboard navigation: the add button opens it.
  pnlHostName.OnExit = [this] { pnlHostNameExit(); };
  edHostName.OnKeyDown = [this](WPARAM Key) { return edHostNameKeyDown(Key); };
  CreateToolBarBox(tlbarInstr1, IdHostNamePlace, pnlHostName, IdHostNamePanel, edHostName, IdHostNameEdit,
                   ES_READONLY);
}

void TfmHostIPPorts::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, HostIPPortsLangSection, Texts);
  ReadListTexts(Lang, FListTexts);
}

void TfmHostIPPorts::PushTexts() {
  tlbarInstr1.SetHint(IdHostAddButton, Text(txHostAdd));
  tlbarInstr1.SetHint(IdHostDelButton, Text(txHostDel));
  SetToolBarBoxHint(tlbarInstr1, pnlHostName, edHostName, Text(txHostName));
}

void TfmHostIPPorts::FormClose() {
  FHostRows.clear();
  FHostOrder.clear();
  FRowOfIndex.clear();
  FIndexOfHost.clear();
}

void TfmHostIPPorts::ModuleAttached() {
  SetModule(Module);
  if (Module) ShowScanState(Module->GetState() != tsStopped);
}

void TfmHostIPPorts::SetModule(IIPPorts* NewModule) {
  Module = NewModule;
  if (Module) RefreshHosts(nullptr);
}

TScanHost* TfmHostIPPorts::HostOfRow(int Row) const {
  if (Row < 1 || static_cast<size_t>(Row) > FHostOrder.size()) return nullptr;
  return FHostRows[FHostOrder[static_cast<size_t>(Row - 1)]].Host;
}

void TfmHostIPPorts::RefreshHosts(TScanHost* Host) {
  const auto Found = Host ? FIndexOfHost.find(Host) : FIndexOfHost.end();
  if (Found != FIndexOfHost.end()) {
    const size_t Index = Found->second;
    FillHostRow(FRowOfIndex[Index], Host);
    // New values may move the host in a sorted list.
    if (FHostSort.Column >= 0) PlaceHost(Index);
    const int Row = FRowOfIndex[Index];
    if (Row == sgHosts.Row()) sgHostsSelectCell(0, Row);
  } else {
    // A nil host, or one this window does not list (new, or deleted meanwhile): rebuild.
    // The rows are sized once and rewritten in place, so that a list of a whole /16
    // costs one pass and rows whose texts did not change keep them.
    sgHosts.BeginUpdate();
    const int Remembered = sgHosts.Row();
    const int RememberedTop = sgHosts.TopRow();
    // A sorted list keeps its current host where it can: its row may have moved.
    const TScanHost* Current = FHostSort.Column >= 0 ? HostOfRow(Remembered) : nullptr;
    FHostRows.clear();
    FIndexOfHost.clear();
    if (Module)
      for (TScanHost* Next = Module->GetHostList(); Next; Next = Next->Next) FHostRows.push_back({Next, {}, {}});
    FIndexOfHost.reserve(FHostRows.size());
    for (size_t i = 0; i < FHostRows.size(); ++i) {
      ReadHost(FHostRows[i]);
      FIndexOfHost.emplace(FHostRows[i].Host, i);
    }
    SortHosts();
    sgHosts.SetRowCount(static_cast<int>(std::max<size_t>(FHostRows.size(), 1)) + 1);
    if (FHostRows.empty()) sgHosts.ClearRow(1);
    for (size_t i = 0; i < FHostOrder.size(); ++i) WriteHostRow(static_cast<int>(i) + 1, FHostRows[FHostOrder[i]]);
    const auto Kept = Current ? FIndexOfHost.find(Current) : FIndexOfHost.end();
    if (Kept != FIndexOfHost.end()) {
      KeepRowInPlace(sgHosts, FRowOfIndex[Kept->second], Remembered, RememberedTop);
    } else {
      sgHosts.SetRow(Remembered < sgHosts.RowCount() ? Remembered : sgHosts.RowCount() - 1);
    }
    sgHosts.EndUpdate();
    if (Module)
      sbarInfo.SetText(PanelPortRange,
                       "[" + NumToStr(Module->GetPortNumStart()) + "; " + NumToStr(Module->GetPortNumEnd()) + "]");
  }
  tlbarInstr1.EnableButton(IdHostDelButton, !FHostRows.empty());
}

void TfmHostIPPorts::ReadHost(THostEntry& Entry) const {
  const char* IP = Observe(Entry.Host->IP);
  Entry.Name = Entry.Host->Name ? Entry.Host->Name : "";
  Entry.IP = IP ? IP : "";
  Entry.Progress = Observe(Entry.Host->Progress);
}

void TfmHostIPPorts::WriteHostRow(int Row, const THostEntry& Entry) {
  sgHosts.BeginUpdate();
  sgHosts.SetCell(0, Row, Entry.Name + LineBreak + Entry.IP);
  sgHosts.SetCell(1, Row, ProgressText(Entry.Progress, Entry.IP));
  sgHosts.EndUpdate();
}

void TfmHostIPPorts::FillHostRow(int Row, TScanHost* Host) {
  const auto Found = FIndexOfHost.find(Host);
  if (Found != FIndexOfHost.end()) {
    THostEntry& Entry = FHostRows[Found->second];
    ReadHost(Entry);
    WriteHostRow(Row, Entry);
  } else {
    THostEntry Entry{Host, {}, {}};
    ReadHost(Entry);
    WriteHostRow(Row, Entry);
  }
}

bool TfmHostIPPorts::HostBefore(size_t A, size_t B) const {
  const THostEntry& First = FHostRows[A];
  const THostEntry& Second = FHostRows[B];
  const bool Descending = FHostSort.Descending;
  int Order = 0;
  switch (FHostSort.Column) {
    case hkName: Order = CompareCells(First.Name, Second.Name, TSortKind::Text, Descending); break;
    case hkAddress: Order = CompareCells(First.IP, Second.IP, TSortKind::Address, Descending); break;
    case hkProgress: {
      const int64_t RankA = ProgressRank(First.Progress);
      const int64_t RankB = ProgressRank(Second.Progress);
      Order = RankA < RankB ? -1 : RankA > RankB ? 1 : 0;
      if (Descending) Order = -Order;
      break;
    }
    default: break;
  }
  return Order != 0 ? Order < 0 : A < B;
}

void TfmHostIPPorts::SortHosts() {
  FHostOrder.resize(FHostRows.size());
  std::iota(FHostOrder.begin(), FHostOrder.end(), size_t{0});
  // The entries hold what the rows show, so the order cannot change while sorting.
  if (FHostSort.Column >= 0)
    std::sort(FHostOrder.begin(), FHostOrder.end(), [this](size_t A, size_t B) { return HostBefore(A, B); });
  FRowOfIndex.resize(FHostRows.size());
  for (size_t i = 0; i < FHostOrder.size(); ++i) FRowOfIndex[FHostOrder[i]] = static_cast<int>(i) + 1;
}

void TfmHostIPPorts::ShowHostOrder() {
  const int OldRow = sgHosts.Row();
  const int OldTop = sgHosts.TopRow();
  const TScanHost* Current = HostOfRow(OldRow);
  sgHosts.BeginUpdate();
  SortHosts();
  for (size_t i = 0; i < FHostOrder.size(); ++i) WriteHostRow(static_cast<int>(i) + 1, FHostRows[FHostOrder[i]]);
  if (Current) KeepRowInPlace(sgHosts, FRowOfIndex[FIndexOfHost.at(Current)], OldRow, OldTop);
  sgHosts.EndUpdate();
}

void TfmHostIPPorts::PlaceHost(size_t Index) {
  const size_t From = static_cast<size_t>(FRowOfIndex[Index] - 1);
  const bool AfterPrevious = From == 0 || HostBefore(FHostOrder[From - 1], Index);
  const bool BeforeNext = From + 1 == FHostOrder.size() || HostBefore(Index, FHostOrder[From + 1]);
  if (AfterPrevious && BeforeNext) return;
  const int OldRow = sgHosts.Row();
  const int OldTop = sgHosts.TopRow();
  FHostOrder.erase(FHostOrder.begin() + static_cast<std::ptrdiff_t>(From));
  const auto Place = std::lower_bound(FHostOrder.begin(), FHostOrder.end(), Index,
                                      [this](size_t A, size_t B) { return HostBefore(A, B); });
  const size_t To = static_cast<size_t>(Place - FHostOrder.begin());
  FHostOrder.insert(Place, Index);
  // The row goes with its texts; the rows between shift by one, and so may the current
  // row, which stays on its host.
  sgHosts.MoveRow(static_cast<int>(From) + 1, static_cast<int>(To) + 1);
  for (size_t i = std::min(From, To); i <= std::max(From, To); ++i)
    FRowOfIndex[FHostOrder[i]] = static_cast<int>(i) + 1;
  const int Offset = OldRow - OldTop;
  if (sgHosts.Row() != OldRow && Offset >= 0 && Offset < sgHosts.VisibleRows())
    sgHosts.SetTopRow(sgHosts.Row() - Offset);
}

void TfmHostIPPorts::KeepRowInPlace(TStringGrid& Grid, int NewRow, int OldRow, int OldTop) {
  Grid.SetRow(NewRow);
  const int Offset = OldRow - OldTop;
  if (Offset >= 0 && Offset < Grid.VisibleRows()) Grid.SetTopRow(NewRow - Offset);
}

void TfmHostIPPorts::sgHostsHeaderClick(int Col, int Part) {
  const int Key = Col == 0 ? (Part == 0 ? hkName : hkAddress) : hkProgress;
  FHostSort.Click(Key);
  sgHosts.SetSortMark(Col, Col == 0 ? Part : 0, FHostSort.Descending);
  ShowHostOrder();
}

void TfmHostIPPorts::ShowScanState(bool Running) {
  tlbarInstr1.SetButtonImage(IdScanButton, Running ? imgScanStop : imgScanStart);
  tlbarInstr1.SetHint(IdScanButton, Text(Running ? txScanStop : txScanStart));
  sbarInfo.SetText(PanelState, Text(Running ? txScanning : txStopped));
}

void TfmHostIPPorts::WMModuleNotify(WPARAM WParam, LPARAM LParam) {
  // The state text and an error that replaces it reach the bar as one change.
  const TStatusBarUpdate Batch(sbarInfo);
  TModuleForm<IIPPorts>::WMModuleNotify(WParam, LParam);
}

void TfmHostIPPorts::ModuleNotify(WPARAM WParam, LPARAM LParam) {
  if (WParam) {
    // Only compared with the row table until found there: it may be gone already.
    RefreshHosts(reinterpret_cast<TScanHost*>(WParam));
  } else if (LParam == MN_RUN_ENDED) {
    RefreshHosts(nullptr);
  } else if (LParam == MN_RUN_STARTED) {
    if (Module) ShowScanState(Module->GetState() == tsRunning);
    RefreshHosts(nullptr);
  }
}

void TfmHostIPPorts::ShowStarting() {
  sbarInfo.SetText(PanelState, Text(txStarting));
}

void TfmHostIPPorts::ShowLastError(DWORD Code) {
  sbarInfo.SetText(PanelState, ErrorText(Code));
}

void TfmHostIPPorts::sgHostsDrawCell(const TGridDrawCell& Cell) {
  RECT Rect = Cell.Rect;
  FillRect(Cell.DC, &Rect, static_cast<HBRUSH>(GetCurrentObject(Cell.DC, OBJ_BRUSH)));
  FrameRect(Cell.DC, &Rect, GetSysColorBrush(COLOR_BTNSHADOW));
  InflateRect(&Rect, -Scaled(CellPadding), -Scaled(CellPadding));
  UINT Flags = DT_END_ELLIPSIS;
  if (Cell.Row == 0) Flags |= DT_CENTER;
  if (Cell.Col == 1) Flags |= DT_VCENTER | DT_SINGLELINE;
  const std::string& S = sgHosts.Cell(Cell.Col, Cell.Row);
  DrawAnsiText(Cell.DC, S, Rect, Flags);
}

bool TfmHostIPPorts::sgHostsSelectCell(int, int Row) {
  TScanHost* Host = HostOfRow(Row);
  if (Host && edHostName.ReadOnly()) edHostName.SetText(Host->Name ? Host->Name : "");
  ShowPorts(Host);
  return true;
}

void TfmHostIPPorts::ShowPorts(TScanHost* Host) {
  const TScanPortsView View = Host ? ObserveScanPorts(*Host) : TScanPortsView{};
  const size_t Count = View.Count;
  const size_t Shown = FPortRows.size();
  // A host's ports grow at the end while its scan goes on; a retry pass that merges
  // one in below the others, cleared results or another host show afresh.
  const bool SameHost = Host == FPortsHost;
  const bool Grown = SameHost && Count >= Shown &&
                     std::equal(FPortRows.begin(), FPortRows.end(), View.Ports,
                                [](const TPortEntry& Entry, uint32_t Port) { return Entry.Port == Port; });
  if (Grown && Count == Shown) return;
  // A sorted list keeps its current and selected ports (ports are unique in a host).
  const bool Sorted = FPortSort.Column >= 0;
  const int OldRow = sgPorts.Row();
  const int OldTop = sgPorts.TopRow();
  uint32_t CurrentPort = 0;
  bool HasCurrent = false;
  std::vector<uint32_t> SelectedPorts;
  if (Sorted && SameHost) {
    for (const int Row : sgPorts.SelectedRows()) {
      const size_t Pos = static_cast<size_t>(Row - 1);
      if (Pos >= FPortOrder.size()) continue;
      const uint32_t Port = FPortRows[FPortOrder[Pos]].Port;
      SelectedPorts.push_back(Port);
    }
    const size_t Pos = static_cast<size_t>(OldRow - 1);
    if (Pos < FPortOrder.size()) {
      CurrentPort = FPortRows[FPortOrder[Pos]].Port;
      HasCurrent = true;
    }
  }

  if (!Grown) FPortRows.clear();
  for (size_t i = FPortRows.size(); i < Count; ++i) {
    const char* Service = View.Services ? View.Services[i] : nullptr;
    FPortRows.push_back({View.Ports[i], Service ? Service : ""});
  }
  sgPorts.BeginUpdate();
  if (Count == 0) {
    // No ports, or a row without a host (the list became empty): never leave the
    // ports of a host that is no longer shown.
    FPortOrder.clear();
    sgPorts.SetRowCount(2);
    sgPorts.ClearRow(1);
  } else if (Grown && !Sorted) {
    // Only the rows below: the current row and the scroll position stay.
    SortPorts();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    WritePortRows(Shown, Count);
  } else {
    SortPorts();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    WritePortRows(0, Count);
    auto RowOfPort = [this](uint32_t Port) {
      for (size_t i = 0; i < FPortOrder.size(); ++i)
        if (FPortRows[FPortOrder[i]].Port == Port) return static_cast<int>(i) + 1;
      return -1;
    };
    const int Kept = HasCurrent ? RowOfPort(CurrentPort) : -1;
    if (Kept > 0) {
      KeepRowInPlace(sgPorts, Kept, OldRow, OldTop);
      std::vector<int> Rows;
      for (const uint32_t Port : SelectedPorts)
        if (const int Row = RowOfPort(Port); Row > 0) Rows.push_back(Row);
      sgPorts.SelectRows(Rows);
    } else {
      sgPorts.SetRow(OldRow < sgPorts.RowCount() ? OldRow : sgPorts.RowCount() - 1);
    }
  }
  sgPorts.EndUpdate();
  FPortsHost = Host;
}

bool TfmHostIPPorts::PortBefore(size_t A, size_t B) const {
  int Order = 0;
  if (FPortSort.Column == pkPort) {
    const uint32_t First = FPortRows[A].Port;
    const uint32_t Second = FPortRows[B].Port;
    Order = First < Second ? -1 : First > Second ? 1 : 0;
    if (FPortSort.Descending) Order = -Order;
  } else if (FPortSort.Column == pkService) {
    Order = CompareCells(FPortRows[A].Service, FPortRows[B].Service, TSortKind::Text, FPortSort.Descending);
  }
  return Order != 0 ? Order < 0 : A < B;
}

void TfmHostIPPorts::SortPorts() {
  FPortOrder.resize(FPortRows.size());
  std::iota(FPortOrder.begin(), FPortOrder.end(), size_t{0});
  if (FPortSort.Column >= 0)
    std::sort(FPortOrder.begin(), FPortOrder.end(), [this](size_t A, size_t B) { return PortBefore(A, B); });
}

void TfmHostIPPorts::WritePortRows(size_t From, size_t To) {
  for (size_t i = From; i < To; ++i) {
    const TPortEntry& Entry = FPortRows[FPortOrder[i]];
    const int Row = static_cast<int>(i) + 1;
    sgPorts.SetCell(0, Row, NumToStr(static_cast<int32_t>(Entry.Port)));
    sgPorts.SetCell(1, Row, Entry.Service);
  }
}

void TfmHostIPPorts::sgPortsHeaderClick(int Col, int) {
  FPortSort.Click(Col == 0 ? pkPort : pkService);
  sgPorts.SetSortMark(Col, 0, FPortSort.Descending);
  const int OldRow = sgPorts.Row();
  const int OldTop = sgPorts.TopRow();
  const size_t OldPos = static_cast<size_t>(OldRow - 1);
  const size_t Current = OldPos < FPortOrder.size() ? FPortOrder[OldPos] : SIZE_MAX;
  std::vector<size_t> Selected;
  for (const int Row : sgPorts.SelectedRows())
    if (static_cast<size_t>(Row - 1) < FPortOrder.size()) Selected.push_back(FPortOrder[static_cast<size_t>(Row - 1)]);
  sgPorts.BeginUpdate();
  SortPorts();
  WritePortRows(0, FPortOrder.size());
  if (Current != SIZE_MAX) {
    std::vector<int> RowOfEntry(FPortOrder.size());
    for (size_t i = 0; i < FPortOrder.size(); ++i) RowOfEntry[FPortOrder[i]] = static_cast<int>(i) + 1;
    KeepRowInPlace(sgPorts, RowOfEntry[Current], OldRow, OldTop);
    std::vector<int> Rows;
    for (const size_t Entry : Selected) Rows.push_back(RowOfEntry[Entry]);
    sgPorts.SelectRows(Rows);
  }
  sgPorts.EndUpdate();
}

TListContent TfmHostIPPorts::HostsContent(bool Selection) const {
  TListContent Content;
  Content.Title = Text(txTitle);
  Content.Header = {FHostCaption, FAddressCaption, sgHosts.Cell(1, 0)};
  auto Add = [&](int Row) {
    if (Row < 1 || static_cast<size_t>(Row) > FHostOrder.size()) return;
    const THostEntry& Entry = FHostRows[FHostOrder[static_cast<size_t>(Row - 1)]];
    Content.Rows.push_back({Entry.Name, Entry.IP, sgHosts.Cell(1, Row)});
  };
  if (Selection) {
    Add(sgHosts.Row());
  } else {
    for (int Row = 1; Row <= static_cast<int>(FHostOrder.size()); ++Row) Add(Row);
  }
  return Content;
}

TListContent TfmHostIPPorts::PortsContent(bool Selection) const {
  TListContent Content;
  Content.Title = Text(txTitle);
  if (const TScanHost* Host = HostOfRow(sgHosts.Row()); Host && Host == FPortsHost) {
    const auto Found = FIndexOfHost.find(Host);
    if (Found != FIndexOfHost.end()) Content.Title += CaptionSeparator + FHostRows[Found->second].Name;
  }
  Content.Header = {sgPorts.Cell(0, 0), sgPorts.Cell(1, 0)};
  auto Add = [&](int Row) {
    if (Row < 1 || static_cast<size_t>(Row) > FPortOrder.size()) return;
    Content.Rows.push_back({sgPorts.Cell(0, Row), sgPorts.Cell(1, Row)});
  };
  if (Selection) {
    for (const int Row : sgPorts.SelectedRows()) Add(Row);
  } else {
    for (int Row = 1; Row <= static_cast<int>(FPortOrder.size()); ++Row) Add(Row);
  }
  return Content;
}

bool TfmHostIPPorts::ListCommand(int Id) {
  const HWND Focus = GetFocus();
  const bool OnPorts = Focus == sgPorts.Handle();
  const bool OnHosts = Focus == sgHosts.Handle();
  switch (Id) {
    case IdListCopy:
      if (!OnPorts && !OnHosts) return false;
      CopyListRows(Handle(), OnPorts ? PortsContent(true) : HostsContent(true));
      return true;
    case IdListSelectAll:
      // The host list has one current row: it decides what the ports show.
      if (!OnPorts) return false;
      sgPorts.SelectAll();
      return true;
    case IdListSave:
      // From anywhere else in the window, the hosts are saved.
      SaveListAs(Handle(), FListTexts, OnPorts ? PortsContent(false) : HostsContent(false));
      return true;
    default:
      return false;
  }
}

void TfmHostIPPorts::ShowListPopup(TStringGrid& Grid, LPARAM At) {
  if (GetFocus() != Grid.Handle()) SetFocus(Grid.Handle());
  POINT Screen{GET_X_LPARAM(At), GET_Y_LPARAM(At)};
  if (Screen.x == -1 && Screen.y == -1) {
    // From the keyboard: below the current row, or the grid's corner.
    RECT Cell{};
    Screen = Grid.CellRect(0, Grid.Row(), Cell) ? POINT{Cell.left + Scaled(CellPadding), Cell.bottom} : POINT{0, 0};
    ClientToScreen(Grid.Handle(), &Screen);
  }
  const TMenuHandle Popup(CreatePopupMenu());
  if (!Popup) return;
  AppendListItems(Popup.Get(), FListTexts, &Grid == &sgPorts);
  constexpr UINT Flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD;
  const int Id = static_cast<int>(TrackPopupMenu(Popup.Get(), Flags, Screen.x, Screen.y, 0, Handle(), nullptr));
  if (Id) ListCommand(Id);
}

void TfmHostIPPorts::tlbtnScanClick() {
  if (!Module) return;
  TWaitCursor Wait;
  if (Module->GetState() != tsStopped) {
    Module->SetState(tsStopped);
    return;
  }
  // A host whose scan ended early (Progress below 0) is not scanned: it goes again.
  const auto Scanned = std::count_if(FHostRows.begin(), FHostRows.end(), [](const THostEntry& Entry) {
    return Observe(Entry.Host->Progress) == psScanned;
  });
  if (Scanned > 0) {
    const int Answer =
        MessageBoxA(Handle(), Text(txRescan).c_str(), ProgramTitle, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (Answer == IDCANCEL || Answer == 0) return;
    if (Answer == IDYES) Module->ClearResults();
  }
  const TStatusBarUpdate Batch(sbarInfo);
  StartModule();
}

void TfmHostIPPorts::tlbtnHostAddClick() {
  edHostName.SetReadOnly(false);
  edHostName.SetText(FLastAddedHost);
  SetFocus(edHostName.Handle());
  SendMessageA(edHostName.Handle(), EM_SETSEL, 0, -1);
}

void TfmHostIPPorts::pnlHostNameExit() {
  edHostName.SetReadOnly(true);
}

bool TfmHostIPPorts::edHostNameKeyDown(WPARAM Key) {
  if (Key == VK_RETURN) {
    if (Module) {
      TWaitCursor Wait;
      const std::string Name = edHostName.Text();
      if (Module->AddHost(Name.c_str())) {
        FLastAddedHost = Name;
        RefreshHosts(nullptr);
      } else {
        ShowAddRefusal(Name, static_cast<DWORD>(Module->GetLastErrorCode()));
      }
    }
    SetFocus(sgHosts.Handle());
    return true;
  }
  if (Key == VK_ESCAPE) {
    SetFocus(sgHosts.Handle());
    return true;
  }
  return false;
}

void TfmHostIPPorts::ShowAddRefusal(const std::string& Typed, DWORD Code) {
  // A listed name is refused with ERROR_ALREADY_EXISTS, or by older engines with no
  // code at all, whose text would read as a success.
  if (Code == ERROR_SUCCESS || Code == ERROR_ALREADY_EXISTS) {
    sbarInfo.SetText(PanelState, Typed + ": " + Text(txHostListed));
    return;
  }
  // A refused range names the entry at fault; the list's other entries may have been
  // listed all the same.
  if (Code == BadRangeCode || Code == TooManyHostsCode) {
    const TScanTargetKind Kind = Code == BadRangeCode ? TScanTargetKind::Malformed : TScanTargetKind::TooMany;
    for (const TScanTarget& Target : ParseScanTargets(Typed)) {
      if (Target.Kind != Kind) continue;
      RefreshHosts(nullptr);
      sbarInfo.SetText(PanelState, Target.Text + ": " + Text(Code == BadRangeCode ? txBadRange : txTooManyHosts));
      return;
    }
  }
  sbarInfo.SetText(PanelState, Typed + ": " + ErrorText(Code));
}

void TfmHostIPPorts::tlbtnHostDelClick() {
  TScanHost* Host = HostOfRow(sgHosts.Row());
  if (!Module || !Host) return;
  TWaitCursor Wait;
  // Our own copy: the engine frees the record, name included.
  const std::string Name = Host->Name ? Host->Name : "";
  if (Module->DeleteHost(Name.c_str())) RefreshHosts(nullptr);
}

void TfmHostIPPorts::Splitter1Moving(int Left) {
  RECT Client{};
  GetClientRect(Handle(), &Client);
  const int ClientWidth = Client.right;
  const int Bar = Scaled(SplitterWidth);
  const int Least = Scaled(SplitterMinSize);
  const int Width = ClientWidth - Left - Bar;
  const int Widest = std::max(ClientWidth - Bar - Least, Least);
  FPortsWidth = std::clamp(Width, Least, Widest);
  AlignControls();
}

void TfmHostIPPorts::DpiChanged(int OldDpi) {
  // The width the user gave the ports keeps its share; the grids rescale themselves.
  FPortsWidth = RescaleForDpi(FPortsWidth, OldDpi, Dpi());
}

void TfmHostIPPorts::AlignControls() {
  if (!tlbarInstr1.Handle() || !sbarInfo.Handle()) return;
  tlbarInstr1.AutoSize();
  sbarInfo.Realign();
  const RECT Area = ClientBetweenBars(Handle(), tlbarInstr1.Handle(), sbarInfo.Handle());
  const int Top = Area.top;
  const int Height = Area.bottom - Area.top;
  // The ports keep their width; the hosts take what is left.
  const int Bar = Scaled(SplitterWidth);
  const int Ports = std::clamp(FPortsWidth, 0, std::max(static_cast<int>(Area.right) - Bar, 0));
  const int Hosts = std::max(static_cast<int>(Area.right) - Ports - Bar, 0);
  TWindowPosBatch Batch(3);
  Batch.Place(sgHosts.Handle(), 0, Top, Hosts, Height);
  Batch.Place(Splitter1.Handle(), Hosts, Top, Bar, Height);
  Batch.Place(sgPorts.Handle(), Hosts + Bar, Top, Ports, Height);
}

bool TfmHostIPPorts::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_SIZE) {
    AlignControls();
    Result = 0;
    return true;
  }
  if (Msg == WM_CONTEXTMENU) {
    const auto Wnd = reinterpret_cast<HWND>(WParam);
    TStringGrid* Grid = Wnd == sgHosts.Handle() ? &sgHosts : Wnd == sgPorts.Handle() ? &sgPorts : nullptr;
    if (Grid) {
      ShowListPopup(*Grid, LParam);
      Result = 0;
      return true;
    }
  }
  return TModuleForm<IIPPorts>::HandleMessage(Msg, WParam, LParam, Result);
}
