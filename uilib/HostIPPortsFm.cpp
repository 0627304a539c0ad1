// TfmHostIPPorts: the IP ports scanner window.
#include "uilib/HostIPPortsFm.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "common/Handles.h"
#include "uilib/LangFiles.h"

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
constexpr int PanelWidth = 125;
constexpr int PanelHeight = 26;
constexpr int EditWidth = 120;
constexpr int EditHeight = 21;
constexpr int SplitterWidth = 5;
constexpr int SplitterMinSize = 30;  // neither grid is dragged narrower
constexpr int PortsGridWidth = 225;
constexpr int HostColWidth = 130;
constexpr int ProgressColWidth = 70;
constexpr int PortColWidth = 80;
constexpr int ServiceColWidth = 120;
constexpr int PortRangePanelWidth = 70;
constexpr int CellPadding = 2;
constexpr UINT_PTR EditSubclassId = 1;

constexpr char LineBreak[] = "\r\n";

// The hourglass for the scope of a call into the engine.
class TWaitCursor {
 public:
  TWaitCursor() : FOld(SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)))) {}  // IDC_WAIT
  ~TWaitCursor() { SetCursor(FOld ? FOld : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512))); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  HCURSOR FOld;
};

std::string WindowText(HWND Wnd) {
  const int Length = GetWindowTextLengthA(Wnd);
  std::string S(static_cast<size_t>(Length) + 1, '\0');
  S.resize(static_cast<size_t>(GetWindowTextA(Wnd, S.data(), Length + 1)));
  return S;
}

// Engine threads write these fields while the window reads them.
int32_t ReadProgress(TScanHost* Host) {
  return std::atomic_ref<int32_t>(Host->Progress).load(std::memory_order_relaxed);
}
uint32_t ReadPortCount(TScanHost* Host) {
  // Read before the arrays: the engine publishes the arrays before raising the count.
  return std::atomic_ref<uint32_t>(Host->PortCount).load(std::memory_order_acquire);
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
  Bounds = {static_cast<LONG>(CW_USEDEFAULT), static_cast<LONG>(CW_USEDEFAULT), FormWidth, FormHeight};
}

void TfmHostIPPorts::FormCreate() {
  FHostRows.clear();
  const HINSTANCE Instance = ControlModule();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES};
  InitCommonControlsEx(&Icc);
  const auto Font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));

  CreateToolBar();
  sbarInfo = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, Handle(),
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdStatusBar)), Instance, nullptr);
  int Parts[] = {PortRangePanelWidth, -1};
  SendMessageA(sbarInfo, SB_SETPARTS, std::size(Parts), reinterpret_cast<LPARAM>(Parts));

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
  SendMessageA(tlbarInstr1, TB_CHANGEBITMAP, IdScanButton, MAKELPARAM(imgScanStart, 0));
  SetHint(tlbarInstr1, IdScanButton, Text(txScanStart));
  AlignControls();
}

void TfmHostIPPorts::CreateToolBar() {
  const HINSTANCE Instance = ControlModule();
  tlbarInstr1 = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
                                    TBSTYLE_TOOLTIPS | CCS_TOP | CCS_NODIVIDER,
                                0, 0, 0, 0, Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdInstrBar)),
                                Instance, nullptr);
  SendMessageA(tlbarInstr1, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  imglstBar.Reset(CreateScannerBarImages(ImageSize, false));
  imglstBarDisabled.Reset(CreateScannerBarImages(ImageSize, true));
  SendMessageA(tlbarInstr1, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(imglstBar.Get()));
  SendMessageA(tlbarInstr1, TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(imglstBarDisabled.Get()));
  SendMessageA(tlbarInstr1, TB_SETBITMAPSIZE, 0, MAKELPARAM(ImageSize, ImageSize));

  TBBUTTON Buttons[] = {
      {imgScanStart, IdScanButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {SeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton1
      {imgHostAdd, IdHostAddButton, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {PanelWidth, IdHostNamePlace, 0, BTNS_SEP, {}, 0, 0},
      {imgHostDelete, IdHostDelButton, 0, BTNS_BUTTON, {}, 0, 0},  // disabled until there are hosts
      {SeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton3
  };
  SendMessageA(tlbarInstr1, TB_ADDBUTTONSA, std::size(Buttons), reinterpret_cast<LPARAM>(Buttons));
  SendMessageA(tlbarInstr1, TB_SETBUTTONSIZE, 0, MAKELPARAM(ButtonWidth, ButtonHeight));
  SendMessageA(tlbarInstr1, TB_AUTOSIZE, 0, 0);
  FToolTips = reinterpret_cast<HWND>(SendMessageA(tlbarInstr1, TB_GETTOOLTIPS, 0, 0));

  // The host name box sits in the room the tool bar keeps for it.
  pnlHostName.OnExit = [this] { pnlHostNameExit(); };
  pnlHostName.Create(tlbarInstr1, IdHostNamePanel);
  RECT Place{};
  const auto PlaceIndex = static_cast<WPARAM>(SendMessageA(tlbarInstr1, TB_COMMANDTOINDEX, IdHostNamePlace, 0));
  SendMessageA(tlbarInstr1, TB_GETITEMRECT, PlaceIndex, reinterpret_cast<LPARAM>(&Place));
  pnlHostName.SetBounds(Place.left, Place.top + (Place.bottom - Place.top - PanelHeight) / 2, PanelWidth,
                        PanelHeight);
  edHostName = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | ES_READONLY,
                               (PanelWidth - EditWidth) / 2, (PanelHeight - EditHeight) / 2, EditWidth, EditHeight,
                               pnlHostName.Handle(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdHostNameEdit)),
                               Instance, nullptr);
  SendMessageA(edHostName, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  SetWindowSubclass(edHostName, &EditProc, EditSubclassId, reinterpret_cast<DWORD_PTR>(this));

  // Hints of the box and its panel; the buttons' tools come with the tool bar.
  if (FToolTips) {
    for (const HWND Tool : {pnlHostName.Handle(), edHostName}) {
      TTTOOLINFOA Info{};
      Info.cbSize = TTTOOLINFOA_V2_SIZE;
      Info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
      Info.hwnd = tlbarInstr1;
      Info.uId = reinterpret_cast<UINT_PTR>(Tool);
      Info.lpszText = const_cast<char*>("");
      SendMessageA(FToolTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Info));
    }
  }
}

void TfmHostIPPorts::SetHint(HWND Tool, UINT_PTR Id, const std::string& Hint) {
  if (!FToolTips) return;
  TTTOOLINFOA Info{};
  Info.cbSize = TTTOOLINFOA_V2_SIZE;
  Info.hwnd = Tool;
  Info.uId = Id;
  Info.lpszText = const_cast<char*>(Hint.c_str());
  SendMessageA(FToolTips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&Info));
}

void TfmHostIPPorts::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, HostIPPortsLangSection, Texts);
}

void TfmHostIPPorts::PushTexts() {
  SetHint(tlbarInstr1, IdHostAddButton, Text(txHostAdd));
  SetHint(tlbarInstr1, IdHostDelButton, Text(txHostDel));
  SetHint(tlbarInstr1, reinterpret_cast<UINT_PTR>(edHostName), Text(txHostName));
  SetHint(tlbarInstr1, reinterpret_cast<UINT_PTR>(pnlHostName.Handle()), Text(txHostName));
}

void TfmHostIPPorts::FormClose() {
  FHostRows.clear();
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
  const auto Found = Host ? std::find(FHostRows.begin(), FHostRows.end(), Host) : FHostRows.end();
  if (Found != FHostRows.end()) {
    const int Row = static_cast<int>(Found - FHostRows.begin()) + 1;
    FillHostRow(Row, Host);
    if (Row == sgHosts.Row()) sgHostsSelectCell(0, Row);
  } else {
    // A nil host, or one this window does not list (new, or deleted meanwhile): rebuild.
    sgHosts.BeginUpdate();
    FHostRows.clear();
    const int Remembered = sgHosts.Row();
    sgHosts.SetRowCount(2);
    sgHosts.ClearRow(1);
    if (Module) {
      int Row = 1;
      for (TScanHost* Next = Module->GetHostList(); Next; Next = Next->Next, ++Row) {
        sgHosts.SetRowCount(Row + 1);
        FillHostRow(Row, Next);
        FHostRows.push_back(Next);
      }
    }
    sgHosts.SetRow(Remembered < sgHosts.RowCount() ? Remembered : sgHosts.RowCount() - 1);
    sgHosts.EndUpdate();
    if (Module)
      SetStatusText(PanelPortRange,
                    "[" + NumToStr(Module->GetPortNumStart()) + "; " + NumToStr(Module->GetPortNumEnd()) + "]");
  }
  SendMessageA(tlbarInstr1, TB_ENABLEBUTTON, IdHostDelButton, MAKELPARAM(FHostRows.empty() ? FALSE : TRUE, 0));
}

void TfmHostIPPorts::FillHostRow(int Row, TScanHost* Host) {
  sgHosts.BeginUpdate();
  sgHosts.SetCell(0, Row, std::string(Host->Name ? Host->Name : "") + LineBreak + (Host->IP ? Host->IP : ""));
  const int32_t Progress = ReadProgress(Host);
  if (Progress == psReady) {
    sgHosts.SetCell(1, Row, Text(txReady));
  } else if (Progress == psScanned) {
    sgHosts.SetCell(1, Row, Text(txScanned));
  } else {
    sgHosts.SetCell(1, Row, Text(txPort) + ": " + NumToStr(Progress));
  }
  sgHosts.EndUpdate();
}

void TfmHostIPPorts::ShowScanState(bool Running) {
  SendMessageA(tlbarInstr1, TB_CHANGEBITMAP, IdScanButton, MAKELPARAM(Running ? imgScanStop : imgScanStart, 0));
  SetHint(tlbarInstr1, IdScanButton, Text(Running ? txScanStop : txScanStart));
  SetStatusText(PanelState, Text(Running ? txScanning : txStopped));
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
  SetStatusText(PanelState, GetSysErrorText(Code));
}

void TfmHostIPPorts::SetStatusText(int Panel, const std::string& Text) {
  SendMessageA(sbarInfo, SB_SETTEXTA, static_cast<WPARAM>(Panel), reinterpret_cast<LPARAM>(Text.c_str()));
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
  DrawTextA(Cell.DC, S.c_str(), static_cast<int>(S.size()), &Rect, Flags);
}

bool TfmHostIPPorts::sgHostsSelectCell(int, int Row) {
  TScanHost* Host = HostOfRow(Row);
  const uint32_t Count = Host ? ReadPortCount(Host) : 0;
  if (Host && HostNameReadOnly()) SetWindowTextA(edHostName, Host->Name ? Host->Name : "");
  sgPorts.BeginUpdate();
  if (Count > 0) {
    const int Remembered = sgPorts.Row();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    for (uint32_t i = 0; i < Count; ++i) {
      const int PortRow = static_cast<int>(i) + 1;
      sgPorts.SetCell(0, PortRow, NumToStr(static_cast<int32_t>(Host->Ports[i])));
      const char* Service = Host->Services ? Host->Services[i] : nullptr;
      sgPorts.SetCell(1, PortRow, Service ? Service : "");
    }
    sgPorts.SetRow(Remembered < sgPorts.RowCount() ? Remembered : sgPorts.RowCount() - 1);
  } else {
    // No ports, or a row without a host (the list became empty): never leave the
    // ports of a host that is no longer shown.
    sgPorts.SetRowCount(2);
    sgPorts.ClearRow(1);
  }
  sgPorts.EndUpdate();
  return true;
}

bool TfmHostIPPorts::HostNameReadOnly() const {
  return (GetWindowLongPtrA(edHostName, GWL_STYLE) & ES_READONLY) != 0;
}

void TfmHostIPPorts::tlbtnScanClick() {
  if (!Module) return;
  TWaitCursor Wait;
  if (Module->GetState() != tsStopped) {
    Module->SetState(tsStopped);
    return;
  }
  const auto Scanned = std::count_if(FHostRows.begin(), FHostRows.end(),
                                     [](TScanHost* Host) { return ReadProgress(Host) == psScanned; });
  if (Scanned > 0) {
    const int Answer =
        MessageBoxA(Handle(), Text(txRescan).c_str(), ProgramTitle, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (Answer == IDCANCEL || Answer == 0) return;
    if (Answer == IDYES) Module->ClearResults();
  }
  if (Module->GetState() != tsRunning) Module->SetState(tsRunning);
  const int Code = Module->GetLastErrorCode();
  ShowScanState(Module->GetState() != tsStopped);
  if (Code != 0) SetStatusText(PanelState, GetSysErrorText(static_cast<DWORD>(Code)));
}

void TfmHostIPPorts::tlbtnHostAddClick() {
  SendMessageA(edHostName, EM_SETREADONLY, FALSE, 0);
  SetWindowTextA(edHostName, FLastAddedHost.c_str());
  SetFocus(edHostName);
  SendMessageA(edHostName, EM_SETSEL, 0, -1);
}

void TfmHostIPPorts::pnlHostNameExit() {
  SendMessageA(edHostName, EM_SETREADONLY, TRUE, 0);
}

bool TfmHostIPPorts::edHostNameKeyDown(WPARAM Key) {
  if (Key == VK_RETURN) {
    if (Module) {
      TWaitCursor Wait;
      const std::string Name = WindowText(edHostName);
      if (Module->AddHost(Name.c_str())) {
        FLastAddedHost = Name;
        RefreshHosts(nullptr);
      } else {
        const int Code = Module->GetLastErrorCode();
        SetStatusText(PanelState, Name + ": " + GetSysErrorText(static_cast<DWORD>(Code)));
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
  if (!tlbarInstr1 || !sbarInfo) return;
  RECT Client{};
  GetClientRect(Handle(), &Client);
  SendMessageA(tlbarInstr1, TB_AUTOSIZE, 0, 0);
  SendMessageA(sbarInfo, WM_SIZE, 0, 0);
  RECT Bar{};
  GetWindowRect(tlbarInstr1, &Bar);
  RECT Status{};
  GetWindowRect(sbarInfo, &Status);
  const int Top = Bar.bottom - Bar.top;
  const int Height = std::max(static_cast<int>(Client.bottom - (Status.bottom - Status.top)) - Top, 0);
  // The ports keep their width; the hosts take what is left.
  const int Ports = std::clamp(FPortsWidth, 0, std::max(static_cast<int>(Client.right) - SplitterWidth, 0));
  const int Hosts = std::max(static_cast<int>(Client.right) - Ports - SplitterWidth, 0);
  HDWP Batch = BeginDeferWindowPos(3);
  auto Place = [&Batch](HWND Wnd, int X, int Y, int W, int H) {
    if (Batch) Batch = DeferWindowPos(Batch, Wnd, nullptr, X, Y, W, H, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  Place(sgHosts.Handle(), 0, Top, Hosts, Height);
  Place(Splitter1.Handle(), Hosts, Top, SplitterWidth, Height);
  Place(sgPorts.Handle(), Hosts + SplitterWidth, Top, Ports, Height);
  if (Batch) EndDeferWindowPos(Batch);
}

bool TfmHostIPPorts::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  switch (Msg) {
    case WM_SIZE:
      AlignControls();
      Result = 0;
      return true;
    case WM_SETFOCUS:
      if (sgHosts.Handle()) SetFocus(sgHosts.Handle());
      Result = 0;
      return true;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(LParam) != tlbarInstr1) break;
      switch (LOWORD(WParam)) {
        case IdScanButton: tlbtnScanClick(); break;
        case IdHostAddButton: tlbtnHostAddClick(); break;
        case IdHostDelButton: tlbtnHostDelClick(); break;
        default: break;
      }
      Result = 0;
      return true;
    default:
      break;
  }
  return TModuleForm<IIPPorts>::HandleMessage(Msg, WParam, LParam, Result);
}

LRESULT CALLBACK TfmHostIPPorts::EditProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id,
                                          DWORD_PTR Self) {
  try {
    auto* Form = reinterpret_cast<TfmHostIPPorts*>(Self);
    switch (Msg) {
      case WM_KEYDOWN:
        if (Form->edHostNameKeyDown(WParam)) return 0;
        break;
      case WM_CHAR:
        // Enter and Escape were handled on key down; the edit box would only beep.
        if (WParam == '\r' || WParam == 0x1B) return 0;
        break;
      case WM_NCDESTROY:
        RemoveWindowSubclass(Wnd, &EditProc, Id);
        break;
      default:
        break;
    }
  } catch (...) {
    return 0;  // nothing may unwind into the main program's message loop
  }
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}
