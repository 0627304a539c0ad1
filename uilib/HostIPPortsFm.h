// TfmHostIPPorts: the IP ports scanner window: the scanner's hosts with their progress,
// the open ports of the selected host, the port range, adding and deleting hosts,
// starting and stopping the scan.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/BevelPanel.h"
#include "uilib/EditBox.h"
#include "uilib/FormBase.h"
#include "uilib/Splitter.h"
#include "uilib/StatusBar.h"
#include "uilib/StringGrid.h"
#include "uilib/ToolBar.h"
#include "uilib/ToolBarImages.h"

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

  void CreateToolBar();
  void AlignControls();
  void Splitter1Moving(int Left);
  TScanHost* HostOfRow(int Row) const;
  // The port grid for Host (nil: none): new ports of the host it shows are appended,
  // anything else is shown afresh.
  void ShowPorts(TScanHost* Host);

  TToolBar tlbarInstr1;
  TStatusBar sbarInfo;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  TStringGrid sgHosts{2, 1, 30};
  TSplitter Splitter1;
  TStringGrid sgPorts{2, 1, 18};
  int FPortsWidth = 0;  // set in FormCreate; the splitter changes it

  // Row i + 1 of sgHosts shows FHostRows[i]; records from the engine are used only
  // while they are listed here.
  std::vector<TScanHost*> FHostRows;
  std::unordered_map<const TScanHost*, int> FRowOfHost;  // the row of each entry
  std::string FLastAddedHost;
  // The host whose ports sgPorts shows (only compared, never read) and those ports.
  const TScanHost* FPortsHost = nullptr;
  std::vector<uint32_t> FShownPorts;
};

// The factory of window type 13.
TLumForm* NewHostIPPortsForm();
