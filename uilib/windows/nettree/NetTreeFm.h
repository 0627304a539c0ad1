// TfmNetTree: the network tree window: what the network tree scanner finds (networks,
// workgroups and domains, hosts, shares) as a tree with columns for the comment and the
// host details, starting and stopping the scan, opening a host or share in the shell;
// the nodes sorted by a column within their parents, copied and saved.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "common/DatShare.h"
#include "common/Handles.h"
#include "common/Interfaces.h"
#include "uilib/controls/HeaderControl.h"
#include "uilib/controls/TreeView.h"
#include "uilib/frame/MonitorForm.h"
#include "uilib/windows/nettree/NetTreeNodes.h"

constexpr char NetTreeFormName[] = "fmNetTree";
constexpr char NetTreeClassName[] = "TfmNetTree";
constexpr char NetTreeLangSection[] = "NetworkTreeWnd";

// Control ids (child window ids, tool bar and menu command ids).
constexpr int IdNetTreeBar = 101;          // tlbarInstr1
constexpr int IdNetTreeHeader = 102;       // hcData
constexpr int IdNetTreeView = 103;         // tvData
constexpr int IdNetTreeStatus = 104;       // sbarInfo
constexpr int IdNetTreeScan = 201;         // tlbtnScan
constexpr int IdNetTreeConnClose = 202;    // tlbtnConnClose
constexpr int IdNetTreeRemoteName = 301;   // mnNodeRemoteName
constexpr int IdNetTreeOpen = 302;         // mnNodeOpen

// Status bar panels.
constexpr int NetTreePanelHosts = 0;
constexpr int NetTreePanelState = 1;

// The first two header sections; the host-detail sections follow.
constexpr int NetTreeFixedSections = 2;

class TfmNetTree : public TMonitorForm<INetTree> {
 public:
  TfmNetTree();
  ~TfmNetTree() override;

  // Stores the interface and builds the host-detail columns it asks for.
  void SetModule(INetTree* NewModule);
  // Adds the records from First along Next with repainting suspended.
  void FillFromList(TNetNode* First);
  // Adds one record under its parent's node, unless it is shown already.
  void AddNetNode(TNetNode* Node);
  void RebuildInfoColumns();

 protected:
  const char* FormClassName() const override { return NetTreeClassName; }
  const std::string& TitleText() const override;
  void CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) override;
  void FormCreate() override;
  void ReadLanguage(TIniFile& Lang) override;
  void PushTexts() override;
  void ModuleAttached() override;
  void ModuleNotify(WPARAM WParam, LPARAM LParam) override;
  void ShowPayload(WPARAM Payload) override { AddNetNode(reinterpret_cast<TNetNode*>(Payload)); }
  void ShowRunStarted() override;
  // A stopped scan keeps its nodes.
  void MonitorStopped() override {}
  bool HasSelection() const override { return RecordOf(tvData.Selected()) != nullptr; }
  TListContent ListContent(bool SelectedOnly) const override;
  void AlignControls() override;
  bool HandleMessage(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;
  void DpiChanged(int OldDpi) override;

 private:
  // A running or paused scan stops; a stopped one starts afresh.
  void StartStopClick() override;
  void hcDataSectionResize();
  void hcDataSectionClick(int Section);
  void tvDataAdvancedCustomDrawItem(const NMTVCUSTOMDRAW& Draw);
  void tvDataMouseUp(POINT Screen);
  void mnNodeOpenClick();

  void CreatePopupMenu();
  // Empties the tree and forgets every record it showed.
  void ClearTree();
  void ShowHostCount();
  // Column 1 never narrower than the deepest node's indent, image and some text.
  void KeepNodeTextRoom();
  // The record of a node, looked up only among the records shown.
  const TNetNode* RecordOf(HTREEITEM Item) const;

  // The text of a node's cell under section Column, as drawn.
  std::string CellText(const TNetNode& Node, int Column) const;
  // Order of two records shown, by the sort chosen and then by when they came.
  int CompareNodes(const TNetNode* A, const TNetNode* B) const;
  // Sorts every node's children (after a click, or a new set of columns).
  void SortAll();
  // The sort column follows its detail across a new set of columns, or goes.
  void KeepSortColumn();
  // Item with its descendants (nil: every node) as shown, the first cells indented by
  // two blanks per level below Item's.
  TListContent ContentOf(HTREEITEM Item) const;

  THeaderControl hcData;
  TTreeView tvData;
  TMenuHandle pmnDataNode;
  TGdiObject<HBITMAP> FRemoteNameBitmap;  // mnNodeRemoteName's image

  // Every record shown, with its node and depth: a parent is found here, never by
  // walking the tree, and a record announced again is not added twice.
  struct TShownNode {
    HTREEITEM Item;
    int Level;
    size_t Order;  // when it came: the order of equal nodes
  };
  std::unordered_map<const TNetNode*, TShownNode> FShown;
  size_t FNextOrder = 0;
  // The records under each record shown (nil: the top level), in the tree's order.
  std::unordered_map<const TNetNode*, std::vector<const TNetNode*>> FChildren;
  TSortState FSort;
  int FSortBit = 0;  // the detail of the sort column, 0 for the first two
  int FHostCount = 0;
  int FDeepestLevel = -1;  // of the nodes shown so far (the minimum of column 1 follows it)
  // mnNodeOpen's caption: the menu item's own, so it starts from the layout each time.
  std::string FOpenCaption;
  // The name the popup menu was opened for (a copy: the record may go meanwhile).
  std::string FPopupName;
  bool FPopupNameSet = false;
};

// The factory of window type 10.
TLumForm* NewNetTreeForm();
