// TfmHostIPPorts: the IP ports scanner window.
#include "uilib/HostIPPortsFm.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>

#include "common/Published.h"
#include "common/ScanTargets.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/LangFiles.h"
#include "uilib/ToolBarBox.h"
#include "uilib/WaitCursor.h"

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
  txHostHeader,
  txAddressHeader,
  txProgressHeader,
  txReady,
  txPort,
  txScanned,
  txPortHeader,
  txServiceHeader,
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
    {"131051", "Hostname"},
    {"131052", "IP address"},
    {"131053", "Progress"},
    {"1310531", "ready"},
    {"1310532", "port"},
    {"1310533", "scanned"},
    {"131061", "Port number"},
    {"131062", "Service"},
};
static_assert(std::size(Texts) == txCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// Layout of the built-in form, in pixels.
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

// The progress cell of a host: ready, scanned, the port in scan, or why the scan
// ended before every port was probed.
std::string ProgressText(int32_t Progress) {
  if (Progress == psReady) return Text(txReady);
  if (Progress == psScanned) return Text(txScanned);
  if (Progress < 0) return GetSysErrorText(static_cast<DWORD>(-static_cast<int64_t>(Progress)));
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
  FPortsHost = nullptr;
  FShownPorts.clear();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES};
  InitCommonControlsEx(&Icc);
  const auto Font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));

  CreateToolBar();
  sbarInfo.Create(Handle(), IdStatusBar, {PortRangePanelWidth, -1});

  // Created in the order of the keyboard navigation: hosts, then ports.
  sgHosts.OnDrawCell = [this](const TGridDrawCell& Cell) { sgHostsDrawCell(Cell); };
  sgHosts.OnSelectCell = [this](int Col, int Row) { return sgHostsSelectCell(Col, Row); };
  sgHosts.Create(Handle(), IdHostsGrid);
  Splitter1.OnMoving = [this](int Left) { Splitter1Moving(Left); };
  Splitter1.Create(Handle(), IdSplitter);
  sgPorts.Create(Handle(), IdPortsGrid);
  SendMessageA(sgHosts.Handle(), WM_SETFONT, Font, FALSE);
  SendMessageA(sgPorts.Handle(), WM_SETFONT, Font, FALSE);
  FPortsWidth = PortsGridWidth;

  // The texts first, so that the headers below come from the language file.
  ApplyLanguage();
  FLastAddedHost.clear();
  sgHosts.SetCell(0, 0, Text(txHostHeader) + LineBreak + Text(txAddressHeader));
  sgHosts.SetCell(1, 0, Text(txProgressHeader));
  sgHosts.SetColWidth(0, HostColWidth);
  sgHosts.SetColWidth(1, ProgressColWidth);
  sgPorts.SetCell(0, 0, Text(txPortHeader));
  sgPorts.SetCell(1, 0, Text(txServiceHeader));
  sgPorts.SetColWidth(0, PortColWidth);
  sgPorts.SetColWidth(1, ServiceColWidth);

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
  if (!tlbarInstr1.Create(Handle(), IdInstrBar, ButtonWidth, ButtonHeight, ImageSize,
                          CreateScannerBarImages(ImageSize, false), CreateScannerBarImages(ImageSize, true)))
    return;
  const TBBUTTON Buttons[] = {
      {imgScanStart, IdScanButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {SeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton1
      {imgHostAdd, IdHostAddButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {BarBoxPanelWidth, IdHostNamePlace, 0, BTNS_SEP, {}, 0, 0},
      {imgHostDelete, IdHostDelButton, 0, BTNS_BUTTON, {}, 0, 0},  // disabled until there are hosts
      {SeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton3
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
}

void TfmHostIPPorts::PushTexts() {
  tlbarInstr1.SetHint(IdHostAddButton, Text(txHostAdd));
  tlbarInstr1.SetHint(IdHostDelButton, Text(txHostDel));
  SetToolBarBoxHint(tlbarInstr1, pnlHostName, edHostName, Text(txHostName));
}

void TfmHostIPPorts::FormClose() {
  FHostRows.clear();
  FRowOfHost.clear();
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
  if (Row < 1 || static_cast<size_t>(Row) > FHostRows.size()) return nullptr;
  return FHostRows[static_cast<size_t>(Row - 1)];
}

void TfmHostIPPorts::RefreshHosts(TScanHost* Host) {
  const auto Found = Host ? FRowOfHost.find(Host) : FRowOfHost.end();
  if (Found != FRowOfHost.end()) {
    const int Row = Found->second;
    FillHostRow(Row, Host);
    if (Row == sgHosts.Row()) sgHostsSelectCell(0, Row);
  } else {
    // A nil host, or one this window does not list (new, or deleted meanwhile): rebuild.
    // The rows are sized once and rewritten in place, so that a list of a whole /16
    // costs one pass and rows whose texts did not change keep them.
    sgHosts.BeginUpdate();
    FHostRows.clear();
    FRowOfHost.clear();
    const int Remembered = sgHosts.Row();
    if (Module)
      for (TScanHost* Next = Module->GetHostList(); Next; Next = Next->Next) FHostRows.push_back(Next);
    sgHosts.SetRowCount(static_cast<int>(std::max<size_t>(FHostRows.size(), 1)) + 1);
    if (FHostRows.empty()) sgHosts.ClearRow(1);
    FRowOfHost.reserve(FHostRows.size());
    for (size_t i = 0; i < FHostRows.size(); ++i) {
      const int Row = static_cast<int>(i) + 1;
      FillHostRow(Row, FHostRows[i]);
      FRowOfHost.emplace(FHostRows[i], Row);
    }
    sgHosts.SetRow(Remembered < sgHosts.RowCount() ? Remembered : sgHosts.RowCount() - 1);
    sgHosts.EndUpdate();
    if (Module)
      sbarInfo.SetText(PanelPortRange,
                       "[" + NumToStr(Module->GetPortNumStart()) + "; " + NumToStr(Module->GetPortNumEnd()) + "]");
  }
  tlbarInstr1.EnableButton(IdHostDelButton, !FHostRows.empty());
}

void TfmHostIPPorts::FillHostRow(int Row, TScanHost* Host) {
  const char* IP = Observe(Host->IP);
  sgHosts.BeginUpdate();
  sgHosts.SetCell(0, Row, std::string(Host->Name ? Host->Name : "") + LineBreak + (IP ? IP : ""));
  sgHosts.SetCell(1, Row, ProgressText(Observe(Host->Progress)));
  sgHosts.EndUpdate();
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

void TfmHostIPPorts::ShowLastError(DWORD Code) {
  sbarInfo.SetText(PanelState, GetSysErrorText(Code));
}

void TfmHostIPPorts::sgHostsDrawCell(const TGridDrawCell& Cell) {
  RECT Rect = Cell.Rect;
  FillRect(Cell.DC, &Rect, static_cast<HBRUSH>(GetCurrentObject(Cell.DC, OBJ_BRUSH)));
  FrameRect(Cell.DC, &Rect, GetSysColorBrush(COLOR_BTNSHADOW));
  InflateRect(&Rect, -CellPadding, -CellPadding);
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
  const size_t Shown = FShownPorts.size();
  // A host's ports grow at the end while its scan goes on; a retry pass that merges
  // one in below the others, cleared results or another host show afresh.
  const bool Grown = Host == FPortsHost && Count >= Shown &&
                     std::equal(FShownPorts.begin(), FShownPorts.end(), View.Ports);
  if (Grown && Count == Shown) return;
  auto FillRows = [&](size_t From) {
    for (size_t i = From; i < Count; ++i) {
      const int PortRow = static_cast<int>(i) + 1;
      sgPorts.SetCell(0, PortRow, NumToStr(static_cast<int32_t>(View.Ports[i])));
      const char* Service = View.Services ? View.Services[i] : nullptr;
      sgPorts.SetCell(1, PortRow, Service ? Service : "");
    }
  };
  sgPorts.BeginUpdate();
  if (Count == 0) {
    // No ports, or a row without a host (the list became empty): never leave the
    // ports of a host that is no longer shown.
    sgPorts.SetRowCount(2);
    sgPorts.ClearRow(1);
  } else if (Grown) {
    // Only the rows below: the current row and the scroll position stay.
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    FillRows(Shown);
  } else {
    const int Remembered = sgPorts.Row();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    FillRows(0);
    sgPorts.SetRow(Remembered < sgPorts.RowCount() ? Remembered : sgPorts.RowCount() - 1);
  }
  sgPorts.EndUpdate();
  FPortsHost = Host;
  FShownPorts.assign(View.Ports, View.Ports + Count);
}

void TfmHostIPPorts::tlbtnScanClick() {
  if (!Module) return;
  TWaitCursor Wait;
  if (Module->GetState() != tsStopped) {
    Module->SetState(tsStopped);
    return;
  }
  // A host whose scan ended early (Progress below 0) is not scanned: it goes again.
  const auto Scanned = std::count_if(FHostRows.begin(), FHostRows.end(),
                                     [](TScanHost* Host) { return Observe(Host->Progress) == psScanned; });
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
  sbarInfo.SetText(PanelState, Typed + ": " + GetSysErrorText(Code));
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
  const int Width = ClientWidth - Left - SplitterWidth;
  const int Widest = std::max(ClientWidth - SplitterWidth - SplitterMinSize, SplitterMinSize);
  FPortsWidth = std::clamp(Width, SplitterMinSize, Widest);
  AlignControls();
}

void TfmHostIPPorts::AlignControls() {
  if (!tlbarInstr1.Handle() || !sbarInfo.Handle()) return;
  tlbarInstr1.AutoSize();
  sbarInfo.Realign();
  const RECT Area = ClientBetweenBars(Handle(), tlbarInstr1.Handle(), sbarInfo.Handle());
  const int Top = Area.top;
  const int Height = Area.bottom - Area.top;
  // The ports keep their width; the hosts take what is left.
  const int Ports = std::clamp(FPortsWidth, 0, std::max(static_cast<int>(Area.right) - SplitterWidth, 0));
  const int Hosts = std::max(static_cast<int>(Area.right) - Ports - SplitterWidth, 0);
  TWindowPosBatch Batch(3);
  Batch.Place(sgHosts.Handle(), 0, Top, Hosts, Height);
  Batch.Place(Splitter1.Handle(), Hosts, Top, SplitterWidth, Height);
  Batch.Place(sgPorts.Handle(), Hosts + SplitterWidth, Top, Ports, Height);
}

bool TfmHostIPPorts::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_SIZE) {
    AlignControls();
    Result = 0;
    return true;
  }
  return TModuleForm<IIPPorts>::HandleMessage(Msg, WParam, LParam, Result);
}
