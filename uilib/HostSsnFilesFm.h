// TfmHostSesFil: the connected users window: the users connected to a host's shared
// resources with their sessions and open files, starting and stopping the monitor,
// and closing a session, all sessions of a user or an open file after asking.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>

#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/BevelPanel.h"
#include "uilib/EditBox.h"
#include "uilib/FormBase.h"
#include "uilib/HeaderControl.h"
#include "uilib/RowTree.h"
#include "uilib/SessionRows.h"
#include "uilib/StatusBar.h"
#include "uilib/ToolBar.h"
#include "uilib/ToolBarImages.h"
#include "uilib/TreeView.h"

constexpr char HostSsnFilesFormName[] = "fmHostSesFil";
constexpr char HostSsnFilesClassName[] = "TfmHostSesFil";
constexpr char HostSsnFilesLangSection[] = "HostSessionsFilesWnd";

// Control ids (child window ids and tool bar command ids).
constexpr int IdSsnBar = 101;          // tlbarInstr1
constexpr int IdSsnHeader = 102;       // hcHeader
constexpr int IdSsnTree = 103;         // tvData
constexpr int IdSsnStatus = 104;       // sbarInfo
constexpr int IdSsnHostPanel = 105;    // pnlHostName
constexpr int IdSsnHostEdit = 106;     // edHostName
constexpr int IdSsnMonitoring = 201;   // tlbtnMonitoring
constexpr int IdSsnConnClose = 202;    // tlbtnConnClose
constexpr int IdSsnHostPlace = 203;    // the tool bar's room for pnlHostName

// Status bar panels.
constexpr int SsnPanelHost = 0;
constexpr int SsnPanelState = 1;

// Positions in the bar's image list.
constexpr int imgMonitorStart = 0;
constexpr int imgMonitorStop = 1;
constexpr int imgSessionClose = 2;

class TfmHostSesFil : public TModuleForm<IHostSessionsFiles> {
 public:
  TfmHostSesFil();
  ~TfmHostSesFil() override;

  // Brings the tree to the list from First (nil: nobody connected), keeping the
  // selection by what it stands for.
  void ShowUsers(const TUserEntry* First);
  void RestoreSelection();
  void ShowMonitorState(bool Running);

 protected:
  const char* FormClassName() const override { return HostSsnFilesClassName; }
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
  bool edHostNameKeyDown(WPARAM Key);
  void tlbtnMonitoringClick();
  void tlbtnConnCloseClick();
  void tvDataChange();
  void tvDataAdvancedCustomDrawItem(const NMTVCUSTOMDRAW& Draw);
  void hcHeaderSectionResize();

  void CreateToolBar();
  void AlignControls();
  void ClearTree();
  void ShowHostName();
  // Selection flag, close button and header after the selection changed or was lost.
  void ShowSelection();
  TRowLabels Labels() const;
  // The question before closing Target, in the current language.
  std::string CloseQuestion(const TRowTarget& Target) const;

  TToolBar tlbarInstr1;
  TBevelPanel pnlHostName;
  TEditBox edHostName;
  THeaderControl hcHeader;
  TRowTree FTreeControl;  // tvData's window
  TTreeView tvData;
  TStatusBar sbarInfo;
  TImageList imglstTree;
  TSessionRows FRows;

  bool FTracking = true;       // selection changes are followed (not while rows change)
  bool FSelected = false;      // a node is selected and remembered
  TRowTarget FSelection;       // what the selected node stands for
};

// The factory of window type 11.
TLumForm* NewHostSsnFilesForm();
