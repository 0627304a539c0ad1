// TfmHostSNMPConn: the TCP/UDP connections window: the local computer's TCP connections
// and UDP listeners from each list the monitor sends, and starting and stopping it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConnValues.h"
#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/BevelPanel.h"
#include "uilib/EditBox.h"
#include "uilib/FormBase.h"
#include "uilib/ListView.h"
#include "uilib/StatusBar.h"
#include "uilib/ToolBar.h"
#include "uilib/ToolBarImages.h"

constexpr char HostSNMPConnFormName[] = "fmHostSNMPConn";
constexpr char HostSNMPConnClassName[] = "TfmHostSNMPConn";
constexpr char HostSNMPConnLangSection[] = "HostSNMPConnWnd";

// Control ids (child window ids and tool bar command ids).
constexpr int IdConnBar = 101;          // tlbarInstr1
constexpr int IdConnList = 102;         // lvData
constexpr int IdConnStatus = 103;       // sbarInfo
constexpr int IdConnHostPanel = 104;    // pnlHostName
constexpr int IdConnHostEdit = 105;     // edHostName
constexpr int IdConnMonitoring = 201;   // tlbtnMonitoring
constexpr int IdConnClose = 202;        // tlbtnConnClose
constexpr int IdConnHostPlace = 203;    // the tool bar's room for pnlHostName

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
constexpr int ConnColumnCount = 6;

// The text of a row's cell as the list shows it.
std::string ConnCellText(const TConnRow& Row, int Column);

class TfmHostSNMPConn : public TModuleForm<IHostSNMPConn> {
 public:
  TfmHostSNMPConn() = default;
  ~TfmHostSNMPConn() override;

  // Shows the records from First along Next (nil: none). Only their values are kept.
  void FillConnList(const TConnInfo* First);
  void ShowMonitorState(bool Running);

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
  void WMModuleNotify(WPARAM WParam, LPARAM LParam) override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  void tlbtnMonitoringClick();

  void CreateToolBar();
  void AlignControls();
  void ClearList();
  void ShowCount();

  TToolBar tlbarInstr1;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  TListView lvData;
  TStatusBar sbarInfo;

  // Values only, never pointers into the monitor's list: row i of lvData shows FRows[i].
  std::vector<TConnRow> FRows;
};

// The factory of window type 12.
TLumForm* NewHostSNMPConnForm();
