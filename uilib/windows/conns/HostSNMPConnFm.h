// TfmHostSNMPConn: the TCP/UDP connections window: the local computer's TCP connections
// and UDP listeners from each list the monitor sends, and starting and stopping it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "common/ConnValues.h"
#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/controls/BevelPanel.h"
#include "uilib/controls/EditBox.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/ListCommands.h"
#include "uilib/controls/ListView.h"
#include "uilib/frame/PollFailure.h"
#include "uilib/controls/StatusBar.h"
#include "uilib/controls/ToolBar.h"
#include "uilib/images/ToolBarImages.h"

constexpr char HostSNMPConnFormName[] = "fmHostSNMPConn";
constexpr char HostSNMPConnClassName[] = "TfmHostSNMPConn";
constexpr char HostSNMPConnLangSection[] = "HostSNMPConnWnd";

// Control ids (child window ids and tool bar command ids).
constexpr int IdConnBar = 101;          // tlbarInstr1
constexpr int IdConnList = 102;         // lvData
constexpr int IdConnStatus = 103;       // sbarInfo
constexpr int IdConnHostPanel = 104;    // pnlHostName
constexpr int IdConnHostEdit = 105;     // edHostName
constexpr int IdConnFilterPanel = 106;  // the filter box's frame
constexpr int IdConnFilterEdit = 107;   // the filter box
constexpr int IdConnMonitoring = 201;   // tlbtnMonitoring
constexpr int IdConnClose = 202;        // tlbtnConnClose
constexpr int IdConnHostPlace = 203;    // the tool bar's room for pnlHostName
constexpr int IdConnFilterPlace = 204;  // the tool bar's room for the filter box

// Status bar panels.
constexpr int ConnPanelInfo = 0;
constexpr int ConnPanelState = 1;

// Columns of lvData.
constexpr int ConnColProto = 0;
constexpr int ConnColLocalAddr = 1;
constexpr int ConnColLocalPort = 2;
constexpr int ConnColRemoteAddr = 3;
constexpr int ConnColRemotePort = 4;
constexpr int ConnColStatus = 5;
constexpr int ConnColPid = 6;
constexpr int ConnColProcess = 7;
constexpr int ConnColumnCount = 8;

// The text of a row's cell as the list shows it.
std::string ConnCellText(const TConnRow& Row, int Column);

// What a row shows about the last poll (highlighting of changes).
enum class TConnChange : uint8_t {
  None,
  New,       // not in the poll before
  Changed,   // its state differs from the poll before
  Vanished,  // in the poll before only: shown for this poll, then dropped
};
// The background of a row with that change (CLR_DEFAULT for none): light tints that the
// window text colour stays readable on (the system has no colours for these).
constexpr COLORREF ConnChangeColor(TConnChange Change) {
  switch (Change) {
    case TConnChange::New: return RGB(200, 255, 200);
    case TConnChange::Changed: return RGB(255, 255, 180);
    case TConnChange::Vanished: return RGB(255, 200, 200);
    default: return CLR_DEFAULT;
  }
}

class TfmHostSNMPConn : public TModuleForm<IHostSNMPConn> {
 public:
  TfmHostSNMPConn() = default;
  ~TfmHostSNMPConn() override;

  // Shows the records from First along Next (nil: none). Only their values are kept.
  void FillConnList(const TConnInfo* First);
  void ShowMonitorState(bool Running);

  bool ListCommand(int Id) override;

 protected:
  const char* FormClassName() const override { return HostSNMPConnClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  void PushTexts() override;
  void FormClose() override;
  void ModuleAttached() override;
  void ModuleNotify(WPARAM WParam, LPARAM LParam) override;
  void ShowRunning(bool Running) override { ShowMonitorState(Running); }
  void ShowLastError(DWORD Code) override;
  void ShowStarting() override;
  // A new run: the last run's list goes, the count starts at 0.
  void ShowRunStarted();
  void WMWindowNotify(WPARAM WParam, LPARAM LParam) override;
  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  void tlbtnMonitoringClick();

  // One row as the window keeps it: the connection's values, its cells as shown and
  // their folded text for the filter (both made once per change of the values).
  struct TEntry {
    TConnRow Row;
    std::string Cells[ConnColumnCount];
    std::wstring Folded;
    TConnChange Change = TConnChange::None;
    void SetRow(TConnRow&& NewRow);
  };
  // What the user looks at, by entry: kept across a refresh, a sort and a filter.
  struct TListPlace {
    std::vector<int> Selected;  // entries
    int Focused = -1;           // entry
    int Anchor = -1;            // entry that keeps its screen row
    int AnchorOffset = 0;       // its screen row
    int Top = -1;               // entry on the first screen row
    int TopRow = 0;
    // What the rows on screen showed, from row TopRow on.
    struct TShown {
      std::string Cells[ConnColumnCount];
      TConnChange Change;
    };
    std::vector<TShown> Shown;
  };

  void CreateToolBar();
  void AlignControls();
  void ReadSettings();
  void ClearList();
  void ShowCount();
  void ColumnClick(int Column);
  void FilterChanged();
  bool ClearFilter();
  void ShowPopup(LPARAM At);
  TListContent Content(bool SelectedOnly) const;

  TListPlace SavePlace() const;
  // Filters and sorts the entries into FView.
  void BuildView();
  // Shows FView with the place saved before: OldIndex maps the entries of the place to
  // those of FEntries (-1: gone; nil: the same entries). Rows on screen whose texts or
  // colour differ from what the place saw there are repainted.
  void ShowView(const TListPlace& Place, const std::vector<int>* OldIndex);

  TToolBar tlbarInstr1;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  TBevelPanel pnlFilter;
  TEditBox edFilter;
  TListView lvData;
  TStatusBar sbarInfo;

  TListTexts FListTexts;
  TSortState FSort;
  std::wstring FFilter;          // folded
  bool FHighlight = true;        // HighlightChanges of the settings
  bool FHaveBaseline = false;    // a list since the start to compare the next one with
  // Values only, never pointers into the monitor's list: the monitor's order, with rows
  // that vanished in the last poll at their former place. Row i of lvData shows
  // FEntries[FView[i]]. Held by pointer: a refresh moves 10,000 of them.
  std::vector<std::unique_ptr<TEntry>> FEntries;
  std::vector<int> FView;
  TPollFailure FPollFailure;  // the polls fail: the last list stays, the error shows
  TEntry& Entry(int Index) { return *FEntries[static_cast<size_t>(Index)]; }
  const TEntry& Entry(int Index) const { return *FEntries[static_cast<size_t>(Index)]; }
};

// The factory of window type 12.
TLumForm* NewHostSNMPConnForm();
