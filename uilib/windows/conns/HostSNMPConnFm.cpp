// TfmHostSNMPConn: the TCP/UDP connections window.
#include "uilib/windows/conns/HostSNMPConnFm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "common/ListText.h"
#include "common/Settings.h"
#include "common/TextCodes.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetUtils.h"
#include "uilib/frame/LangFiles.h"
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

// Layout of the built-in form, in pixels: wide enough for every column beside the
// list's vertical scroll bar.
constexpr int FormWidth = 680;
constexpr int FormHeight = 400;
constexpr int InfoPanelWidth = 120;

constexpr char BuiltInHostName[] = "LocalHost";

static_assert(ConnPanelState == TMonitorParts::StatePanel);
constexpr TMonitorLayout Layout{IdConnBar,
                                IdConnMonitoring,
                                IdConnClose,
                                IdConnStatus,
                                InfoPanelWidth,
                                {IdConnHostPlace, IdConnHostPanel, IdConnHostEdit, ES_READONLY},
                                {IdConnFilterPlace, IdConnFilterPanel, IdConnFilterEdit, WS_TABSTOP}};
const TMonitorTexts MonitorTexts{&Text(txStart),    &Text(txStop),     nullptr,
                                 &Text(txStopped),  &Text(txStarting), &Text(txWaiting),
                                 &Text(txCount),    &Text(txFailedSince), &Text(txHostName)};

}  // namespace

TLumForm* NewHostSNMPConnForm() {
  return new TfmHostSNMPConn();
}

TfmHostSNMPConn::TfmHostSNMPConn() : TMonitorForm(Layout, MonitorTexts) {}

TfmHostSNMPConn::~TfmHostSNMPConn() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmHostSNMPConn::TitleText() const {
  return Text(txTitle);
}

void TfmHostSNMPConn::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  TMonitorForm::CreateParams(Style, ExStyle, Bounds);
  Bounds = DefaultPlaceBounds(FormWidth, FormHeight);
}

void TfmHostSNMPConn::FormCreate() {
  FRows.Clear();
  FView.Clear();
  ReadSettings();
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  if (CreateMonitorBar()) {
    // Shown only: read-only gives the button face behind the text.
    edHostName.SetReadOnly(true);
    edHostName.SetText(BuiltInHostName);
    EnableWindow(edHostName.Handle(), FALSE);
  }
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
  CreateStatusBar();

  // The name the library read when it was loaded; none leaves the box empty.
  const char* Name = LocalComputerName();
  edHostName.SetText(Name ? Name : "");
  AlignControls();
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
    ShowRowCount();
  }
}

void TfmHostSNMPConn::WMWindowNotify(WPARAM WParam, LPARAM LParam) {
  // The Options window saved the settings, or the language changed.
  if (HandleAllocated()) ReadSettings();
  TMonitorForm::WMWindowNotify(WParam, LParam);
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
  PushBoxTexts();
}

void TfmHostSNMPConn::FormClose() {
  Module = nullptr;
}

void TfmHostSNMPConn::StopClicked() {
  // The list goes at once, before the run's end arrives as a notice.
  ShowRunning(Module->GetState() == tsRunning);
  ClearList();
}

void TfmHostSNMPConn::ClearList() {
  FRows.Clear();
  FView.Clear();
  // The next list is the first of a run: nothing to compare it with.
  FHaveBaseline = false;
  lvData.SetRowCount(0);
}

void TfmHostSNMPConn::ShowRowCount() {
  // Rows shown only because they went in the last poll are no connections any more:
  // neither number counts them.
  std::string Count = NumToStr(FRows.LiveCount());
  if (!FFilter.empty()) {
    int32_t Shown = 0;
    for (const int Entry : FView.Entries()) Shown += FRows[Entry].Change != TConnChange::Vanished;
    Count = FormatMsg(FListTexts.ShownOf, {NumToStr(Shown), Count});
  }
  ShowCount(Count);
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
  ShowRowCount();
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
  if (Module && Module->GetState() == tsRunning && !FPollFailure.Active()) ShowRowCount();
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
  // Ctrl+C with nothing selected is taken all the same: the list gets no copy key.
  if (Id == IdListCopy && !HasSelection()) return true;
  return TMonitorForm::ListCommand(Id);
}

void TfmHostSNMPConn::ShowPopup(LPARAM At) {
  RECT Row{};
  bool HaveRow = false;
  if (GET_X_LPARAM(At) == -1 && GET_Y_LPARAM(At) == -1) {
    // From the keyboard: below the focused row, or at the list's corner.
    if (const int Focused = lvData.FocusedRow(); Focused >= 0) {
      SendMessageA(lvData.Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(Focused), FALSE);
      Row.left = LVIR_LABEL;
      HaveRow = SendMessageA(lvData.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(Focused),
                             reinterpret_cast<LPARAM>(&Row)) != 0;
    }
  }
  ShowListMenu(PopupPoint(lvData.Handle(), At, HaveRow ? &Row : nullptr));
}

bool TfmHostSNMPConn::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(WParam) == lvData.Handle()) {
    ShowPopup(LParam);
    Result = 0;
    return true;
  }
  return TMonitorForm::HandleMessage(Msg, WParam, LParam, Result);
}
