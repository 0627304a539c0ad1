// TfmHostSesFil: the connected users window.
#include "uilib/windows/sessions/HostSsnFilesFm.h"

#include <algorithm>
#include <iterator>

#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "uilib/controls/TreeColumns.h"
#include "uilib/frame/KeptPlace.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/frame/QuestionBox.h"
#include "uilib/images/TreeImages.h"
#include "uilib/windows/sessions/SessionImages.h"

namespace {

// The window's texts, in the order the language file is read.
enum : size_t {
  txTitle,
  txHostHint,
  txUsers,
  txWaiting,
  txStopped,
  txStart,
  txStop,
  txUnnamed,
  txSessions,
  txFiles,
  txHeadUser,                        // 4 titles of a user node
  txHeadSessions = txHeadUser + 4,   // of the sessions group and a session
  txHeadFiles = txHeadSessions + 4,  // of the files group and a file
  txClosePrefix = txHeadFiles + 4,
  txNounUser,                        // one close noun per node kind
  txAskUser = txNounUser + NodeKindCount,
  txAskSession,
  txAskFile,
  txGone,
  txStarting,
  txFailedSince,
  txCount
};
TLangText Texts[] = {
    {"11100", "Connected users"},
    {"11101", "HostName"},
    {"11102", "Users connected"},
    {"11103", "Waiting for response..."},
    {"11104", "Monitoring stopped"},
    {"111051", "Start monitoring"},
    {"111052", "Stop monitoring"},
    {"111061", "<Unnamed>"},
    {"111062", "Sessions"},
    {"111063", "Files"},
    {"1110710", "Username"},
    {"1110711", ""},
    {"1110712", ""},
    {"1110713", ""},
    {"1110720", "Computer"},
    {"1110721", "Time"},
    {"1110722", "Idle time"},
    {"1110723", ""},
    {"1110740", "Pathname"},
    {"1110741", "ID"},
    {"1110742", "Permissions"},
    {"1110743", "Locks"},
    {"111080", "Close"},
    {"111081", "user's sessions"},
    {"111082", "user's sessions"},
    {"111083", "session"},
    {"111084", "user's files"},
    {"111085", "file"},
    {"11201", "Close every session of user \"%s\"? The files the user has open are closed with them."},
    {"11202", "Close the session of user \"%s\" from computer %s?"},
    {"11203", "Close the file \"%s\" (ID %s) that user \"%s\" has open?"},
    {"11204", "It is no longer open: nothing was closed."},
    {"11109", "Starting..."},
    {"11205", "%s (since %s)"},
};
static_assert(std::size(Texts) == txCount);

const std::string& Text(size_t Index) {
  return Texts[Index].Text;
}

// The header titles of a node kind: users, then sessions (group and rows), then files.
size_t HeaderTitles(int32_t Kind) {
  switch (Kind) {
    case nkSessions:
    case nkSession: return txHeadSessions;
    case nkFiles:
    case nkFile: return txHeadFiles;
    default: return txHeadUser;
  }
}

constexpr char LocalHostText[] = "Localhost";

// Layout of the built-in form, in pixels at 96 DPI.
constexpr int FormWidth = 440;
constexpr int FormHeight = 393;
constexpr int HeaderHeight = 17;
constexpr int SectionWidths[NodeColumnCount] = {230, 60, 85, 45};
constexpr int TreeImageSize = 16;
constexpr int TreeIndent = 19;
constexpr int HostPanelWidth = 120;

static_assert(SsnPanelState == TMonitorParts::StatePanel);
// The network tree's bar shows the same three: start, stop and close a connection.
static_assert(imgMonitorStart == imgTreeScanStart && imgMonitorStop == imgTreeScanStop &&
              imgSessionClose == imgConnClose);
constexpr TMonitorLayout Layout{IdSsnBar,
                                IdSsnMonitoring,
                                IdSsnConnClose,
                                IdSsnStatus,
                                HostPanelWidth,
                                {IdSsnHostPlace, IdSsnHostPanel, IdSsnHostEdit, WS_TABSTOP},
                                {IdSsnFilterPlace, IdSsnFilterPanel, IdSsnFilterEdit, WS_TABSTOP}};
const TMonitorTexts MonitorTexts{&Text(txStart),    &Text(txStop),  nullptr,
                                 &Text(txStopped),  &Text(txStarting), &Text(txWaiting),
                                 &Text(txUsers),    &Text(txFailedSince), &Text(txHostHint)};

// An unnamed user can be named by nothing a close takes (an empty name would end the
// sessions of every user); a file is closed by its identifier alone.
bool Closable(const TRowTarget& Target) {
  return Target.Kind == nkFile || Target.Named;
}

}  // namespace

TLumForm* NewHostSsnFilesForm() {
  return new TfmHostSesFil();
}

TfmHostSesFil::TfmHostSesFil() : TMonitorForm(Layout, MonitorTexts), FRows(tvData) {}

TfmHostSesFil::~TfmHostSesFil() {
  // The children go with the window while their objects still exist.
  DestroyHandle();
}

const std::string& TfmHostSesFil::TitleText() const {
  return Text(txTitle);
}

void TfmHostSesFil::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  TMonitorForm::CreateParams(Style, ExStyle, Bounds);
  Bounds = DefaultPlaceBounds(FormWidth, FormHeight);
}

void TfmHostSesFil::FormCreate() {
  FTracking = true;
  FSelected = false;
  INITCOMMONCONTROLSEX Icc{sizeof(Icc), ICC_BAR_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&Icc);

  if (CreateMonitorBar()) edHostName.OnKeyDown = [this](WPARAM Key) { return edHostNameKeyDown(Key); };
  hcHeader.OnSectionResize = [this] { hcHeaderSectionResize(); };
  hcHeader.OnSectionClick = [this](int Section) { hcHeaderSectionClick(Section); };
  hcHeader.Create(Handle(), IdSsnHeader);
  for (const int Width : SectionWidths) hcHeader.AddSection("", Scaled(Width));
  tvData.OnDrawItem = [this](const NMTVCUSTOMDRAW& Draw) { tvDataAdvancedCustomDrawItem(Draw); };
  tvData.OnChange = [this] { tvDataChange(); };
  // Tens of thousands of rows change a few at a time: the library's own tree control.
  FTreeControl.Create(Handle(), IdSsnTree);
  tvData.Attach(FTreeControl.Handle(), Scaled(TreeImageSize), &CreateSessionTreeImages, Scaled(TreeIndent));
  CreateStatusBar();
  AlignControls();
}

void TfmHostSesFil::BarClick(int Id) {
  if (Id == IdSsnConnClose) tlbtnConnCloseClick();
}

void TfmHostSesFil::ReadLanguage(TIniFile& Lang) {
  ReadLangTexts(Lang, HostSsnFilesLangSection, Texts);
  ReadListTexts(Lang, FListTexts);
}

void TfmHostSesFil::PushTexts() {
  PushBoxTexts();
  // Rows, header and hint shown now take the new texts at once.
  FRows.Relabel(Labels());
  ShowSelection();
}

TRowLabels TfmHostSesFil::Labels() const {
  return {Text(txUnnamed), Text(txSessions), Text(txFiles)};
}

void TfmHostSesFil::FormClose() {
  Module = nullptr;
  FSelected = false;
}

void TfmHostSesFil::ModuleReady() {
  const char* Host = Module->GetHostName();
  edHostName.SetText(Host ? Host : "");
  ShowHostName();
}

void TfmHostSesFil::ShowHostName() {
  const char* Host = Module ? Module->GetHostName() : nullptr;
  sbarInfo.SetText(SsnPanelHost, Host ? Host : LocalHostText);
}

void TfmHostSesFil::ModuleNotify(WPARAM WParam, LPARAM LParam) {
  if (!Module) return;
  TMonitorForm::ModuleNotify(WParam, LParam);
  ShowHostName();
}

void TfmHostSesFil::ShowUsers(const TUserEntry* First) {
  if (!Module) return;
  FRows.Take(First, Labels());
  // The monitor may go on now: the tree changes from the window's own copy.
  ReplyMessage(0);
  if (FRows.Sorted() || FRows.Filtering()) {
    // Rows may move or hide under the selection.
    KeepSelection([this] { FRows.Apply(); });
  } else {
    FTracking = false;
    FRows.Apply();
    RestoreSelection();
    FTracking = true;
  }
  ShowUserCount();
}

void TfmHostSesFil::ShowUserCount() {
  const std::string Total = std::to_string(FRows.UserCount());
  ShowCount(FRows.Filtering() ? FormatMsg(FListTexts.ShownOf, {std::to_string(FRows.ShownUserCount()), Total})
                              : Total);
}

void TfmHostSesFil::KeepSelection(const std::function<void()>& Change) {
  const bool Tracking = FTracking;
  ::KeepSelection(
      tvData,
      [&] {
        FTracking = false;
        Change();
      },
      [&] {
        RestoreSelection();
        FTracking = Tracking;
      });
}

void TfmHostSesFil::RestoreSelection() {
  HTREEITEM Item = FSelected ? FRows.Find(FSelection) : nullptr;
  if (FRows.Hidden(Item)) Item = nullptr;
  FSelected = Item != nullptr;
  // Rows deleted under the selection may have moved the tree's own to a neighbour.
  if (tvData.Selected() != Item) {
    const bool Tracking = FTracking;
    FTracking = false;
    tvData.Select(Item);
    FTracking = Tracking;
  }
  ShowSelection();
}

void TfmHostSesFil::ShowSelection() {
  tlbarInstr1.EnableButton(IdSsnConnClose, FSelected && Closable(FSelection));
  if (FSelected) {
    tlbarInstr1.SetHint(IdSsnConnClose, Text(txClosePrefix) + " " + Text(txNounUser + FSelection.Kind));
    const size_t Titles = HeaderTitles(FSelection.Kind);
    for (int Index = 0; Index < NodeColumnCount; ++Index) hcHeader.SetSectionText(Index, Text(Titles + Index));
  } else {
    for (int Index = 0; Index < NodeColumnCount; ++Index) hcHeader.SetSectionText(Index, "");
  }
}

void TfmHostSesFil::ClearTree() {
  FTracking = false;
  FRows.Clear();
  FTracking = true;
  FSelected = false;
  ShowSelection();
}

void TfmHostSesFil::BeforeStart() {
  const std::string Host = edHostName.Text();
  Module->SetHostName(Host.empty() ? nullptr : Host.c_str());
}

bool TfmHostSesFil::edHostNameKeyDown(WPARAM Key) {
  if (Key != VK_RETURN) return false;
  StartStopClick();
  return true;
}

std::string TfmHostSesFil::CloseQuestion(const TRowTarget& Target) const {
  switch (Target.Kind) {
    case nkSession: return FormatMsg(Text(txAskSession), {Target.User, Target.Client});
    case nkFile: return FormatMsg(Text(txAskFile), {Target.Path, std::to_string(Target.FileId), Target.User});
    default: return FormatMsg(Text(txAskUser), {Target.User});
  }
}

void TfmHostSesFil::tlbtnConnCloseClick() {
  if (!FSelected || !Module || !Closable(FSelection)) return;
  // Taken now: the list goes on changing while the question is open.
  const TRowTarget Target = FSelection;
  if (!AskYesNo(Handle(), CloseQuestion(Target))) return;
  // The question may have been answered after the target went: a file's identifier may
  // even stand for another file by now.
  if (!Module || !FRows.Find(Target)) {
    MessageBoxA(Handle(), Text(txGone).c_str(), ProgramTitle, MB_OK | MB_ICONINFORMATION);
    return;
  }
  TWaitCursor Wait;
  const char* Host = Module->GetHostName();
  switch (Target.Kind) {
    case nkSession: Module->CloseSession(Host, Target.User.c_str(), Target.Client.c_str()); break;
    // The identifier's 32 bits pass unchanged through the integer argument.
    case nkFile: Module->CloseOpenFile(Host, static_cast<int>(Target.FileId)); break;
    default: Module->CloseUserSessions(Host, Target.User.c_str()); break;
  }
  if (const int Code = Module->GetLastErrorCode()) {
    const std::string Error = GetSysErrorText(static_cast<DWORD>(Code));
    ShowState(Error);
    MessageBoxA(Handle(), Error.c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
  }
}

void TfmHostSesFil::tvDataChange() {
  if (!FTracking) return;
  TRowTarget Target;
  FSelected = FRows.TargetOf(tvData.Selected(), Target);
  if (FSelected) FSelection = std::move(Target);
  ShowSelection();
}

void TfmHostSesFil::hcHeaderSectionResize() {
  InvalidateRect(tvData.Handle(), nullptr, TRUE);
}

void TfmHostSesFil::hcHeaderSectionClick(int Section) {
  FSort.Click(Section);
  KeepSelection([this] { FRows.SetOrder(FSort.Column, FSort.Descending); });
  ShowSortArrow(hcHeader.Handle(), FSort);
}

void TfmHostSesFil::FilterChanged() {
  KeepSelection([this] { FRows.SetFilter(FoldForFilter(edFilter.Text())); });
  // A failure's text stays until a poll works again.
  if (Module && !FPollFailure.Active()) ShowUserCount();
}

TListContent TfmHostSesFil::ContentOf(HTREEITEM Item) const {
  TListContent Content;
  Content.Title = Text(txTitle);
  bool Kinds[NodeKindCount] = {};
  FRows.Walk(Item, [&](const TNodeText& Node, int Depth) {
    TTextRow Row(std::begin(Node.Columns), std::end(Node.Columns));
    Row[0].insert(0, static_cast<size_t>(Depth) * 2, ' ');
    Content.Rows.push_back(std::move(Row));
    if (Node.Kind >= 0 && Node.Kind < NodeKindCount) Kinds[Node.Kind] = true;
  });
  // The header shows the titles of one kind at a time: the rows of several kinds take
  // the titles of each kind among them.
  std::vector<size_t> Titles;
  for (int32_t Kind = 0; Kind < NodeKindCount; ++Kind)
    if (Kinds[Kind] && std::find(Titles.begin(), Titles.end(), HeaderTitles(Kind)) == Titles.end())
      Titles.push_back(HeaderTitles(Kind));
  if (Titles.empty()) Titles.push_back(HeaderTitles(nkUser));
  for (int Column = 0; Column < NodeColumnCount; ++Column) {
    std::string Title;
    for (const size_t First : Titles) {
      const std::string& Part = Text(First + static_cast<size_t>(Column));
      if (Part.empty()) continue;
      if (!Title.empty()) Title += " / ";
      Title += Part;
    }
    Content.Header.push_back(std::move(Title));
  }
  return Content;
}

TListContent TfmHostSesFil::ListContent(bool SelectedOnly) const {
  // One row is selected: it goes with the rows below it.
  return ContentOf(SelectedOnly ? tvData.Selected() : nullptr);
}

void TfmHostSesFil::tvDataAdvancedCustomDrawItem(const NMTVCUSTOMDRAW& Draw) {
  const TNodeText* Node = FRows.NodeOf(reinterpret_cast<HTREEITEM>(Draw.nmcd.dwItemSpec));
  if (!Node) return;
  DrawTreeRowCells(tvData.Handle(), hcHeader, Draw,
                   [Node](int Index) { return Index < NodeColumnCount ? Node->Columns[Index].c_str() : nullptr; });
}

void TfmHostSesFil::AlignControls() {
  PlaceHeaderAndTree(Handle(), tlbarInstr1, sbarInfo, hcHeader, Scaled(HeaderHeight), tvData);
}

bool TfmHostSesFil::HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(WParam) == tvData.Handle()) {
    // A right click selects the row under the mouse; the menu holds the list commands.
    POINT Screen{};
    if (!tvData.ContextSelect(LParam, Screen)) Screen = PopupPoint(tvData.Handle(), LParam, nullptr);
    ShowListMenu(Screen);
    Result = 0;
    return true;
  }
  return TMonitorForm::HandleMessage(Msg, WParam, LParam, Result);
}
