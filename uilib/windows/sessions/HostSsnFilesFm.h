// TfmHostSesFil: the connected users window: the users connected to a host's shared
// resources with their sessions and open files, starting and stopping the monitor,
// and closing a session, all sessions of a user or an open file after asking; the rows
// sorted by a column, filtered by a typed text, copied and saved.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/DatShare.h"
#include "common/Interfaces.h"
#include "uilib/controls/HeaderControl.h"
#include "uilib/controls/RowTree.h"
#include "uilib/controls/TreeView.h"
#include "uilib/frame/MonitorForm.h"
#include "uilib/windows/sessions/SessionRows.h"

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
constexpr int IdSsnFilterPanel = 107;  // the filter box's panel
constexpr int IdSsnFilterEdit = 108;   // the filter box
constexpr int IdSsnMonitoring = 201;   // tlbtnMonitoring
constexpr int IdSsnConnClose = 202;    // tlbtnConnClose
constexpr int IdSsnHostPlace = 203;    // the tool bar's room for pnlHostName
constexpr int IdSsnFilterPlace = 204;  // the tool bar's room for the filter box

// Status bar panels.
constexpr int SsnPanelHost = 0;
constexpr int SsnPanelState = 1;

// Positions in the bar's image list.
constexpr int imgMonitorStart = 0;
constexpr int imgMonitorStop = 1;
constexpr int imgSessionClose = 2;

class TfmHostSesFil : public TMonitorForm<IHostSessionsFiles> {
 public:
  TfmHostSesFil();
  ~TfmHostSesFil() override;

  // Brings the tree to the list from First (nil: nobody connected), keeping the
  // selection by what it stands for.
  void ShowUsers(const TUserEntry* First);
  void RestoreSelection();

 protected:
  const char* FormClassName() const override { return HostSsnFilesClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  void PushTexts() override;
  void FormClose() override;
  void ModuleReady() override;
  void ModuleNotify(WPARAM WParam, LPARAM LParam) override;
  void ShowPayload(WPARAM Payload) override { ShowUsers(reinterpret_cast<const TUserEntry*>(Payload)); }
  void ClearRows() override { ClearTree(); }
  void BeforeStart() override;
  void AfterStartAsked() override { ShowHostName(); }
  bool HasSelection() const override { return FSelected; }
  TListContent ListContent(bool SelectedOnly) const override;
  void AlignControls() override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  bool edHostNameKeyDown(WPARAM Key);
  void BarClick(int Id) override;
  void tlbtnConnCloseClick();
  void tvDataChange();
  void tvDataAdvancedCustomDrawItem(const NMTVCUSTOMDRAW& Draw);
  void hcHeaderSectionResize();
  void hcHeaderSectionClick(int Section);
  void FilterChanged() override;

  void ClearTree();
  void ShowHostName();
  // Selection flag, close button and header after the selection changed or was lost.
  void ShowSelection();
  TRowLabels Labels() const;
  // "Users connected: n", or "shown of total" while a filter is set.
  void ShowUserCount();
  // Item and its descendants (nil: every row) as shown, the first cells indented by two
  // blanks per level below Item's.
  TListContent ContentOf(HTREEITEM Item) const;
  // Runs Change (which may hide or move rows) keeping the selection by what it stands
  // for and, where it stays on screen, at its screen row.
  void KeepSelection(const std::function<void()>& Change);
  // The question before closing Target, in the current language.
  std::string CloseQuestion(const TRowTarget& Target) const;

  THeaderControl hcHeader;
  TRowTree FTreeControl;  // tvData's window
  TTreeView tvData;
  TSessionRows FRows;

  bool FTracking = true;       // selection changes are followed (not while rows change)
  bool FSelected = false;      // a node is selected and remembered
  TRowTarget FSelection;       // what the selected node stands for
  TSortState FSort;
};

// The factory of window type 11.
TLumForm* NewHostSsnFilesForm();
