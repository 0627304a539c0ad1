// TfmHostSNMPConn: the TCP/UDP connections window.
#include "uilib/windows/conns/HostSNMPConnFm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <memory>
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
#include "uilib/windows/conns/ConnListPlace.h"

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

// A box's text as the system holds it.
std::wstring WindowTextWide(HWND Wnd) {
  const int Length = GetWindowTextLengthW(Wnd);
  if (Length <= 0) return {};
  std::wstring Wide(static_cast<size_t>(Length) + 1, L'\0');
  Wide.resize(static_cast<size_t>(std::max(GetWindowTextW(Wnd, Wide.data(), Length + 1), 0)));
  return Wide;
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
  FRows.Clear();
  FView.Clear();
  ReadSettings();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  CreateToolBar();
  lvData.OnGetText = [this](int Row, int Column, std::string& Out) {
    if (const int Entry = FView.EntryAt(Row); Entry >= 0 && Column >= 0 && Column < ConnColumnCount)
      Out = FRows[Entry].Cells[Column];
  };
  lvData.OnColumnClick = [this](int Column) { ColumnClick(Column); };
  lvData.OnRowBackground = [this](int Row) {
    const int Entry = FView.EntryAt(Row);
    return Entry >= 0 ? ConnChangeColor(FRows[Entry].Change) : static_cast<COLORREF>(CLR_DEFAULT);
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
  if (!Highlight && FRows.Count() > 0) {
    // The marks of the last poll go now, and the rows that were only shown for it.
    const TConnListPlace Place = TConnListPlace::Save(lvData, FView, FRows);
    const std::vector<int> OldIndex = FRows.DropMarks();
    BuildView();
    Place.Show(lvData, FView, FRows, &OldIndex);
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
  FRows.Clear();
  FView.Clear();
  // The next list is the first of a run: nothing to compare it with.
  FHaveBaseline = false;
  lvData.SetRowCount(0);
}

void TfmHostSNMPConn::ShowCount() {
  // Rows shown only because they went in the last poll are no connections any more:
  // neither number counts them.
  std::string Count = NumToStr(FRows.LiveCount());
  if (!FFilter.empty()) {
    int32_t Shown = 0;
    for (const int Entry : FView.Entries()) Shown += FRows[Entry].Change != TConnChange::Vanished;
    Count = FormatMsg(FListTexts.ShownOf, {NumToStr(Shown), Count});
  }
  sbarInfo.SetText(ConnPanelState, Text(txCount) + ": " + Count);
}

void TfmHostSNMPConn::BuildView() {
  const bool Sorted = FSort.Column >= 0 && FSort.Column < ConnColumnCount;
  FView.Build(FRows, FFilter, Sorted ? FSort.Column : -1, Sorted ? Columns[FSort.Column].Sort : TSortKind::Text,
              FSort.Descending);
}

void TfmHostSNMPConn::FillConnList(const TConnInfo* First) {
  const TConnListPlace Place = TConnListPlace::Save(lvData, FView, FRows);
  const std::vector<int> OldIndex = FRows.Take(First, FHighlight && FHaveBaseline);
  FHaveBaseline = true;
  BuildView();
  Place.Show(lvData, FView, FRows, &OldIndex);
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
  TConnListPlace Place = TConnListPlace::Save(lvData, FView, FRows);
  // Without a selected row on screen a new order is shown from its start.
  Place.StartAtTopUnlessAnchored();
  FSort.Click(Column);
  lvData.ShowSortArrow(FSort);
  BuildView();
  Place.Show(lvData, FView, FRows, nullptr);
}

void TfmHostSNMPConn::FilterChanged() {
  std::wstring Filter = FoldForFilter(WindowTextWide(edFilter.Handle()));
  if (Filter == FFilter) return;
  const TConnListPlace Place = TConnListPlace::Save(lvData, FView, FRows);
  FFilter.swap(Filter);
  BuildView();
  Place.Show(lvData, FView, FRows, nullptr);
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
    const int Entry = FView.EntryAt(Row);
    if (Entry < 0) return;
    const TConnEntry& Shown = FRows[Entry];
    Out.Rows.emplace_back(std::begin(Shown.Cells), std::end(Shown.Cells));
  };
  if (SelectedOnly) {
    for (const int Row : lvData.SelectedRows()) Add(Row);
  } else {
    Out.Rows.reserve(static_cast<size_t>(FView.Count()));
    for (int Row = 0; Row < FView.Count(); ++Row) Add(Row);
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
