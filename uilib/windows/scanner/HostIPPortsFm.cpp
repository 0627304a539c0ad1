// TfmHostIPPorts: the IP ports scanner window: its bars, the module's notices, adding,
// deleting and scanning hosts, the list commands and the layout.
#include "uilib/windows/scanner/HostIPPortsFm.h"

#include <commctrl.h>

#include <algorithm>

#include "common/Published.h"
#include "common/ScanTargets.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/controls/ToolBarBox.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/frame/ListPopup.h"
#include "uilib/frame/WaitCursor.h"
#include "uilib/windows/scanner/HostIPPortsTexts.h"

using namespace HostIPPortsTexts;

namespace {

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
  ReadTexts(Lang);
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
  // From the keyboard: below the current row, or the grid's corner.
  RECT Cell{};
  const bool HasCell = Grid.CellRect(0, Grid.Row(), Cell);
  Cell.left += Scaled(CellPadding);
  const POINT Screen = PopupPoint(Grid.Handle(), At, HasCell ? &Cell : nullptr);
  // Every item is offered: the command decides with the grid that has the focus.
  const bool Ports = &Grid == &sgPorts;
  if (const int Id = TrackListPopup(Handle(), Screen, FListTexts, {true, Ports, true, true})) ListCommand(Id);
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
