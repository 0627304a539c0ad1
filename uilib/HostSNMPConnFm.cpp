// TfmHostSNMPConn: the TCP/UDP connections window.
#include "uilib/HostSNMPConnFm.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetUtils.h"
#include "uilib/LangFiles.h"
#include "uilib/ToolBarBox.h"
#include "uilib/TreeImages.h"
#include "uilib/WaitCursor.h"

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
};
static_assert(std::size(Texts) == txTextCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// A column's caption is read from this prefix and the column's index.
constexpr char ColumnKeyPrefix[] = "12107";

// The built-in columns: caption and width.
struct TColumn {
  const char* Caption;
  int Width;
};
constexpr TColumn Columns[] = {
    {"Proto", 40},        {"Local address", 105}, {"Local port", 70},
    {"Remote address", 105}, {"Remote port", 70},  {"Status", 80},
};
static_assert(std::size(Columns) == ConnColumnCount);

// The tool bar's images: the network tree's set is the same three (start and stop of
// a run, closing a connection).
constexpr int imgMonitorStart = imgTreeScanStart;
constexpr int imgMonitorStop = imgTreeScanStop;
constexpr int imgConnCloseButton = imgConnClose;

// Layout of the built-in form, in pixels.
constexpr int FormWidth = 500;
constexpr int FormHeight = 400;
constexpr int ButtonWidth = 27;
constexpr int ButtonHeight = 26;
constexpr int ImageSize = 20;
constexpr int SeparatorWidth = 8;
constexpr int InfoPanelWidth = 120;

constexpr char BuiltInHostName[] = "LocalHost";

// The four bytes of an address in memory order, in decimal, joined by dots.
std::string DottedAddress(uint32_t Addr) {
  unsigned char Bytes[4];
  std::memcpy(Bytes, &Addr, sizeof(Bytes));
  std::string Out;
  for (int i = 0; i < 4; ++i) {
    if (i) Out += '.';
    Out += NumToStr(Bytes[i]);
  }
  return Out;
}

}  // namespace

std::string ConnCellText(const TConnRow& Row, int Column) {
  const bool Tcp = Row.Kind == ckTcp;
  if (!Tcp && Row.Kind != ckUdp) return Column == ConnColProto ? "Unknown" : std::string();
  switch (Column) {
    case ConnColProto: return Tcp ? "TCP" : "UDP";
    case ConnColLocalAddr: return DottedAddress(Row.LocalAddr);
    case ConnColLocalPort: return NumToStr(Row.LocalPort);
    case ConnColRemoteAddr: return Tcp ? DottedAddress(Row.RemoteAddr) : std::string();
    case ConnColRemotePort: return Tcp ? NumToStr(Row.RemotePort) : std::string();
    case ConnColStatus:
      // A state without a label shows its number.
      return Tcp ? ConnStateText(Row.ConnState) : std::string();
    default: return std::string();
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
  FRows.clear();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  CreateToolBar();
  lvData.OnGetText = [this](int Row, int Column, std::string& Out) {
    if (static_cast<size_t>(Row) < FRows.size()) Out = ConnCellText(FRows[static_cast<size_t>(Row)], Column);
  };
  lvData.Create(Handle(), IdConnList);
  for (const TColumn& Column : Columns) lvData.AddColumn(Column.Caption, Column.Width);
  sbarInfo.Create(Handle(), IdConnStatus, {InfoPanelWidth, -1});

  // The name the library read when it was loaded; none leaves the box empty.
  const char* Name = LocalComputerName();
  edHostName.SetText(Name ? Name : "");
  AlignControls();
}

void TfmHostSNMPConn::CreateToolBar() {
  tlbarInstr1.OnClick = [this](int Id) {
    if (Id == IdConnMonitoring) tlbtnMonitoringClick();
  };
  if (!tlbarInstr1.Create(Handle(), IdConnBar, ButtonWidth, ButtonHeight, ImageSize,
                          CreateNetTreeBarImages(ImageSize, false), CreateNetTreeBarImages(ImageSize, true)))
    return;
  // The layout shows the running look until a module tells the state.
  const TBBUTTON Buttons[] = {
      {BarBoxPanelWidth, IdConnHostPlace, 0, BTNS_SEP, {}, 0, 0},
      {imgMonitorStop, IdConnMonitoring, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
      {SeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0},  // ToolButton3
      {imgConnCloseButton, IdConnClose, 0, BTNS_BUTTON, {}, 0, 0},
  };
  tlbarInstr1.AddButtons(Buttons);

  CreateToolBarBox(tlbarInstr1, IdConnHostPlace, pnlHostName, IdConnHostPanel, edHostName, IdConnHostEdit,
                   ES_READONLY);
  // Shown only: read-only gives the button face behind the text.
  edHostName.SetReadOnly(true);
  edHostName.SetText(BuiltInHostName);
  EnableWindow(edHostName.Handle(), FALSE);
}

void TfmHostSNMPConn::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, HostSNMPConnLangSection, Texts);
  // The captions belong to this window's list: each new window starts from the layout's.
  for (int Column = 0; Column < lvData.ColumnCount(); ++Column) {
    const std::string Key = ColumnKeyPrefix + NumToStr(Column);
    lvData.SetColumnText(Column, Lang.ReadString(HostSNMPConnLangSection, Key.c_str(), lvData.ColumnText(Column)));
  }
}

void TfmHostSNMPConn::PushTexts() {
  SetToolBarBoxHint(tlbarInstr1, pnlHostName, edHostName, Text(txHostName));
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
  ClearList();
}

void TfmHostSNMPConn::ClearList() {
  FRows.clear();
  lvData.SetRowCount(0);
}

void TfmHostSNMPConn::ShowCount() {
  sbarInfo.SetText(ConnPanelState, Text(txCount) + ": " + NumToStr(static_cast<int32_t>(FRows.size())));
}

void TfmHostSNMPConn::FillConnList(const TConnInfo* First) {
  // What the user looks at, by the connection it shows: the rows around it may come
  // and go.
  const int OldTop = lvData.TopRow();
  const int OldSelected = lvData.Selected();
  const bool HadTop = static_cast<size_t>(OldTop) < FRows.size();
  const bool HadSelected = OldSelected >= 0 && static_cast<size_t>(OldSelected) < FRows.size();
  const TConnRow TopRow = HadTop ? FRows[static_cast<size_t>(OldTop)] : TConnRow{};
  const TConnRow SelectedRow = HadSelected ? FRows[static_cast<size_t>(OldSelected)] : TConnRow{};

  // The values only: the records may be freed as soon as this notification returns.
  std::vector<TConnRow> Rows;
  Rows.reserve(FRows.size());
  for (const TConnInfo* Rec = First; Rec; Rec = Rec->Next)
    Rows.push_back(ConnRowOf(*Rec));
  Rows.swap(FRows);  // Rows holds what the list showed until now
  const int Count = static_cast<int>(FRows.size());

  auto IndexOf = [this](const TConnRow& Row, int Hint) {
    if (Hint >= 0 && Hint < static_cast<int>(FRows.size()) && FRows[static_cast<size_t>(Hint)].SameConnection(Row))
      return Hint;
    const auto Found = std::find_if(FRows.begin(), FRows.end(), [&](const TConnRow& R) { return R.SameConnection(Row); });
    return Found == FRows.end() ? -1 : static_cast<int>(Found - FRows.begin());
  };
  const int NewSelected = HadSelected ? IndexOf(SelectedRow, OldSelected) : -1;
  int NewTop = HadTop ? IndexOf(TopRow, OldTop) : 0;
  if (NewTop < 0) NewTop = std::min(OldTop, std::max(Count - 1, 0));

  lvData.SetRowCount(Count);
  lvData.Select(NewSelected);
  lvData.SetTopRow(NewTop);
  // Only rows on screen whose texts differ from what was painted there are repainted.
  const int Top = lvData.TopRow();
  const int Last = std::min(Top + lvData.VisibleRowCount(), Count - 1);
  int FirstChanged = -1;
  int LastChanged = -1;
  for (int i = Top; i <= Last; ++i) {
    const size_t Index = static_cast<size_t>(i);
    if (Index < Rows.size() && Rows[Index] == FRows[Index]) continue;
    if (FirstChanged < 0) FirstChanged = i;
    LastChanged = i;
  }
  if (FirstChanged >= 0) lvData.RedrawRows(FirstChanged, LastChanged);
  ShowCount();
}

void TfmHostSNMPConn::WMModuleNotify(WPARAM WParam, LPARAM LParam) {
  // The count and an error that replaces it reach the bar as one change.
  const TStatusBarUpdate Batch(sbarInfo);
  TModuleForm<IHostSNMPConn>::WMModuleNotify(WParam, LParam);
}

void TfmHostSNMPConn::ModuleNotify(WPARAM WParam, LPARAM LParam) {
  if (WParam || LParam == 0)
    FillConnList(reinterpret_cast<const TConnInfo*>(WParam));
  else if (LParam == MN_RUN_STARTED)
    ClearList();
}

void TfmHostSNMPConn::ShowLastError(DWORD Code) {
  sbarInfo.SetText(ConnPanelState, GetSysErrorText(Code));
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
  if (Module->GetState() == tsStopped) Module->SetState(tsRunning);
  const int Code = Module->GetLastErrorCode();
  ShowMonitorState(Module->GetState() == tsRunning);
  if (Code != 0)
    ShowLastError(static_cast<DWORD>(Code));
  else
    sbarInfo.SetText(ConnPanelState, Text(txCount) + ": 0");
}

void TfmHostSNMPConn::AlignControls() {
  if (!tlbarInstr1.Handle() || !sbarInfo.Handle()) return;
  tlbarInstr1.AutoSize();
  sbarInfo.Realign();
  const RECT Area = ClientBetweenBars(Handle(), tlbarInstr1.Handle(), sbarInfo.Handle());
  TWindowPosBatch Batch(1);
  Batch.Place(lvData.Handle(), 0, Area.top, Area.right, Area.bottom - Area.top);
}

bool TfmHostSNMPConn::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_SIZE) {
    AlignControls();
    Result = 0;
    return true;
  }
  return TModuleForm<IHostSNMPConn>::HandleMessage(Msg, WParam, LParam, Result);
}
