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
#include "uilib/controls/ListView.h"
#include "uilib/frame/MonitorForm.h"
#include "uilib/windows/conns/ConnRows.h"
#include "uilib/windows/conns/ConnView.h"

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

class TfmHostSNMPConn : public TMonitorForm<IHostSNMPConn> {
 public:
  TfmHostSNMPConn();
  ~TfmHostSNMPConn() override;

  // Shows the records from First along Next (nil: none). Only their values are kept.
  void FillConnList(const TConnInfo* First);

  bool ListCommand(int Id) override;

 protected:
  const char* FormClassName() const override { return HostSNMPConnClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  void PushTexts() override;
  void FormClose() override;
  void ShowPayload(WPARAM Payload) override { FillConnList(reinterpret_cast<const TConnInfo*>(Payload)); }
  void ClearRows() override { ClearList(); }
  void StopClicked() override;
  bool HasSelection() const override { return lvData.SelectedCount() > 0; }
  TListContent ListContent(bool SelectedOnly) const override { return Content(SelectedOnly); }
  TListPopup ListPopupItems() const override {
    return {lvData.SelectedCount() > 0, true, lvData.RowCount() > 0, false};
  }
  bool SelectAllRows() override {
    lvData.SelectAll();
    return true;
  }
  void AlignControls() override;
  void WMWindowNotify(WPARAM WParam, LPARAM LParam) override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  void ReadSettings();
  void ClearList();
  // "<Count>: n", or "shown of total" while a filter is set.
  void ShowRowCount();
  void ColumnClick(int Column);
  void FilterChanged() override;
  bool ClearFilter() override;
  void ShowPopup(LPARAM At);
  TListContent Content(bool SelectedOnly) const;

  // Filters and sorts the rows into FView.
  void BuildView();

  TListView lvData;

  TSortState FSort;
  std::wstring FFilter;          // folded
  bool FHighlight = true;        // HighlightChanges of the settings
  bool FHaveBaseline = false;    // a list since the start to compare the next one with
  TConnRows FRows;
  TConnView FView;  // row i of lvData shows FRows[FView.EntryAt(i)]
};

// The factory of window type 12.
TLumForm* NewHostSNMPConnForm();
