// TfmHostIPPorts: the IP ports scanner window: the scanner's hosts with their progress,
// the open ports of the selected host, the port range, adding and deleting hosts,
// starting and stopping the scan; both lists sort by a header click, copy their
// selected rows and save the rows they show.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/controls/BevelPanel.h"
#include "uilib/controls/EditBox.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/ListCommands.h"
#include "uilib/controls/Splitter.h"
#include "uilib/controls/StatusBar.h"
#include "uilib/controls/StringGrid.h"
#include "uilib/controls/ToolBar.h"
#include "uilib/images/ToolBarImages.h"

constexpr char HostIPPortsFormName[] = "fmHostIPPorts";
constexpr char HostIPPortsClassName[] = "TfmHostIPPorts";
constexpr char HostIPPortsLangSection[] = "HostIPPortsWnd";

// Control ids (child window ids and tool bar command ids).
constexpr int IdInstrBar = 101;        // tlbarInstr1
constexpr int IdHostsGrid = 102;       // sgHosts
constexpr int IdSplitter = 103;        // Splitter1
constexpr int IdPortsGrid = 104;       // sgPorts
constexpr int IdStatusBar = 105;       // sbarInfo
constexpr int IdHostNamePanel = 106;   // pnlHostName
constexpr int IdHostNameEdit = 107;    // edHostName
constexpr int IdScanButton = 201;      // tlbtnScan
constexpr int IdHostAddButton = 202;   // tlbtnHostAdd
constexpr int IdHostNamePlace = 203;   // the tool bar's room for pnlHostName
constexpr int IdHostDelButton = 204;   // tlbtnHostDel

// Status bar panels.
constexpr int PanelPortRange = 0;
constexpr int PanelState = 1;

class TfmHostIPPorts : public TModuleForm<IIPPorts> {
 public:
  TfmHostIPPorts() = default;
  ~TfmHostIPPorts() override;

  // Stores the interface and, with one, shows the module's hosts and port range.
  void SetModule(IIPPorts* NewModule);
  // One host's row (a host not in the row table rebuilds), or with nil every row.
  void RefreshHosts(TScanHost* Host);
  void FillHostRow(int Row, TScanHost* Host);
  void ShowScanState(bool Running);

  // Copy, Select all (the port list only) and Save list... for the list with the focus.
  bool ListCommand(int Id) override;

 protected:
  const char* FormClassName() const override { return HostIPPortsClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  void PushTexts() override;
  void FormClose() override;
  void ModuleAttached() override;
  void ModuleNotify(WPARAM WParam, LPARAM LParam) override;
  void ShowRunning(bool Running) override { ShowScanState(Running); }
  void ShowLastError(DWORD Code) override;
  void ShowStarting() override;
  void DpiChanged(int OldDpi) override;
  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  void tlbtnScanClick();
  void tlbtnHostAddClick();
  void pnlHostNameExit();
  // True when the key was taken (Enter, Escape).
  bool edHostNameKeyDown(WPARAM Key);
  // Why AddHost refused the typed text, in the status bar.
  void ShowAddRefusal(const std::string& Typed, DWORD Code);
  void tlbtnHostDelClick();
  void sgHostsDrawCell(const TGridDrawCell& Cell);
  bool sgHostsSelectCell(int Col, int Row);
  void sgHostsHeaderClick(int Col, int Part);
  void sgPortsHeaderClick(int Col, int Part);
  // The popup of a grid at a screen point (-1, -1: under its current row).
  void ShowListPopup(TStringGrid& Grid, LPARAM At);

  void CreateToolBar();
  void AlignControls();
  void Splitter1Moving(int Left);
  TScanHost* HostOfRow(int Row) const;
  // The port grid for Host (nil: none): new ports of the host it shows are appended
  // (merged in their place while the list is sorted), anything else is shown afresh.
  void ShowPorts(TScanHost* Host);

  // One host of the list and the values its row shows, read when the row was filled:
  // the order goes by what the rows show, however the engine changes the record.
  struct THostEntry {
    TScanHost* Host;
    std::string Name;
    std::string IP;
    int32_t Progress = psReady;
  };
  struct TPortEntry {
    uint32_t Port;
    std::string Service;
  };
  void ReadHost(THostEntry& Entry) const;
  void WriteHostRow(int Row, const THostEntry& Entry);
  // Whether host entry A comes before B in the sorted list (ties: the engine's order).
  bool HostBefore(size_t A, size_t B) const;
  bool PortBefore(size_t A, size_t B) const;
  // The display order of every host (FHostOrder, FRowOfIndex) from the sort.
  void SortHosts();
  // Rewrites every host row in a new order, keeping the current host and its place.
  void ShowHostOrder();
  // Moves one host whose values changed to where the sort puts it.
  void PlaceHost(size_t Index);
  void SortPorts();
  void WritePortRows(size_t From, size_t To);
  // The current row back on the same entry at NewRow: where it was on screen, it stays
  // at the same screen row.
  static void KeepRowInPlace(TStringGrid& Grid, int NewRow, int OldRow, int OldTop);
  // The hosts or ports as the grids show them; only the selected rows with Selection.
  TListContent HostsContent(bool Selection) const;
  TListContent PortsContent(bool Selection) const;

  TToolBar tlbarInstr1;
  TStatusBar sbarInfo;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  TStringGrid sgHosts{2, 1, 30};
  TSplitter Splitter1;
  TStringGrid sgPorts{2, 1, 18};
  int FPortsWidth = 0;  // at the form's DPI; set in FormCreate, the splitter changes it

  // The hosts in the engine's list order; records from the engine are used only while
  // they are listed here. Row r of sgHosts shows FHostRows[FHostOrder[r - 1]].
  std::vector<THostEntry> FHostRows;
  std::vector<size_t> FHostOrder;
  std::vector<int> FRowOfIndex;                                 // [index in FHostRows]
  std::unordered_map<const TScanHost*, size_t> FIndexOfHost;  // index in FHostRows
  std::string FLastAddedHost;
  // The host whose ports sgPorts shows (only compared, never read) and those ports in
  // the engine's order; row r of sgPorts shows FPortRows[FPortOrder[r - 1]].
  const TScanHost* FPortsHost = nullptr;
  std::vector<TPortEntry> FPortRows;
  std::vector<size_t> FPortOrder;

  // Sorting: the host list by name, address (the header's two lines) or progress, the
  // port list by its columns.
  TSortState FHostSort;
  TSortState FPortSort;
  // The host header's captions as the grid shows them.
  std::string FHostCaption;
  std::string FAddressCaption;
  TListTexts FListTexts;
};

// The factory of window type 13.
TLumForm* NewHostIPPortsForm();
