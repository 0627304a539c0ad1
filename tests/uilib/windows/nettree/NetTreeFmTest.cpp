// The network tree window with a scripted module: header columns by the host info mask,
// nodes with their texts, images, parents and expansion, the host count, the detail
// columns, the run notices, the scan button, the popup menu and "Open", languages; sorting
// by a column, copying and saving the nodes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DpiProbe.h"
#include "NetTreeWindow.h"
#include "ScriptedNetTree.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelFileUtils.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/SaveDialogAnswer.h"
#include "support/TestSupport.h"
#include "uilib/frame/Dpi.h"
#include "uilib/images/ImageCanvas.h"
#include "uilib/windows/nettree/NetTreeNodes.h"
#include "uilib/images/TreeImages.h"

namespace {

using TSections = std::vector<TNetTreeWindow::TSection>;
using TLines = std::vector<std::string>;
using TInfo = TScriptedNetTree::TInfo;

// Fixture for the window tests: Module is the scripted network module that tests fill and drive,
// and W is the window under test; the node pointers below keep records so tests can match tree
// items to them or announce them one by one.
class NetTreeFmTest : public TScriptedWindowTest<TScriptedNetTree, TNetTreeWindow> {
 protected:

  // The neighbourhood of most tests: a network with a workgroup of two hosts, one with
  // a share of every kind, and a domain.
  void ScriptNeighbourhood() {
    // Each Add takes the parent record (nullptr for the top level), a display type, the remote
    // name, and optionally a comment, a share kind, an info mask and the info entries; it returns
    // the record so the test can use it again.
    Net = Module->Add(nullptr, 6, "Microsoft Windows Network");
    Group = Module->Add(Net, 5, "WORKGROUP");
    Alpha = Module->Add(Group, 2, "\\\\ALPHA", "File server", skUnknown, 1, {{"10.0.0.1"}});
    Module->Add(Alpha, 3, "\\\\ALPHA\\DOCS", "Documents", skDisk);
    Module->Add(Alpha, 3, "\\\\ALPHA\\LaserJet", nullptr, skPrint);
    Module->Add(Alpha, 3, "\\\\ALPHA\\IPC$", "Remote IPC", skIPC);
    Module->Add(Alpha, 3, "\\\\ALPHA\\odd", nullptr, skUnknown);
    Module->Add(Alpha, 3, "\\\\ALPHA\\dev", nullptr, skDevice);
    // Beta also has mask 1, but its only entry is NilInfo, so its IP cell stays empty; it is still
    // one of the two hosts.
    Beta = Module->Add(Group, 2, "\\\\BETA", nullptr, skUnknown, 1, {TScriptedNetTree::NilInfo});
    // CORP hangs directly under the network and is added after the workgroup, so it is the
    // outline's last line.
    Module->Add(Net, 1, "CORP");
  }
  // Two spaces per level, then the text after the last backslash of the name, then '/' and a
  // number. Only Net and WORKGROUP carry '+', and their children include display types other than
  // 3; ALPHA's children are all type 3, and it carries none.
  const TLines NeighbourhoodOutline{
      "Microsoft Windows Network/6+",
      "  WORKGROUP/5+",
      "    ALPHA/2",
      "      DOCS/3",
      "      LaserJet/13",
      "      IPC$/14",
      "      odd/12",
      "      dev/0",
      "    BETA/2",
      "  CORP/1",
  };

  TNetNode* Net = nullptr;
  TNetNode* Group = nullptr;
  TNetNode* Alpha = nullptr;
  TNetNode* Network = nullptr;
  TNetNode* Beta = nullptr;
};

// In each section triple the third value is the mask bit of a detail column, or -1 for the two
// fixed columns. The detail columns follow in ascending bit order: 9 = 1 + 8 gives IP address and
// Logged users, and 15 also puts MAC address and Host OS between them.
TEST_F(NetTreeFmTest, HeaderHasTheDetailColumnsOfTheHostInfoMask) {
  struct TCase {
    int Mask;
    TSections Sections;
  };
  const TCase Cases[] = {
      {0, {{"Remote name", 230, -1}, {"Comment", 150, -1}}},
      {9, {{"Remote name", 230, -1}, {"Comment", 150, -1}, {"IP address", 90, 1}, {"Logged users", 150, 8}}},
      {15,
       {{"Remote name", 230, -1},
        {"Comment", 150, -1},
        {"IP address", 90, 1},
        {"MAC address", 100, 2},
        {"Host OS", 90, 4},
        {"Logged users", 150, 8}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Mask);
    Module->HostInfoMask = Case.Mask;
    OpenWindow();
    EXPECT_EQ(W.Sections(), Case.Sections);
    // Each case closes its window, so the next OpenWindow builds a fresh header from that case's
    // mask alone.
    W.Close();
  }
  // A run started with other settings rebuilds the columns.
  Module->HostInfoMask = 4;
  OpenWindow();
  // The mask changes after opening and before StartRun, so the columns are rebuilt from the run
  // start: 3 = 1 + 2 gives IP address and MAC address in place of mask 4's Host OS.
  Module->HostInfoMask = 3;
  Module->StartRun();
  W.Pump();
  EXPECT_EQ(W.Sections(), (TSections{{"Remote name", 230, -1},
                                     {"Comment", 150, -1},
                                     {"IP address", 90, 1},
                                     {"MAC address", 100, 2}}));
}

TEST_F(NetTreeFmTest, AnnouncedRecordsBecomeNodesUnderTheirParents) {
  OpenWindow();
  // Before any run, a window with a module shows a host count of 0; a window without one shows
  // just 'Hosts'.
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 0");
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();

  EXPECT_EQ(W.Outline(), NeighbourhoodOutline);
  // Every node's data is the record it shows.
  const auto Nodes = W.Nodes();
  // Nodes come in display order, so indices 0, 2 and 8 are the outline lines of the network, ALPHA
  // and BETA; each item's data is the record pointer itself.
  ASSERT_EQ(Nodes.size(), 10u);
  EXPECT_EQ(Nodes[0].Data, reinterpret_cast<LPARAM>(Net));
  EXPECT_EQ(Nodes[2].Data, reinterpret_cast<LPARAM>(Alpha));
  EXPECT_EQ(Nodes[8].Data, reinterpret_cast<LPARAM>(Beta));
  // Only the two display type 2 records, ALPHA and BETA, count as hosts; groups, the domain and
  // shares do not.
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // Ending the run changes only the state panel; every node stays where it was.
  Module->EndRun();
  W.Pump();
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");
  EXPECT_EQ(W.Outline(), NeighbourhoodOutline);
}

TEST_F(NetTreeFmTest, NodeTextsAndImagesFollowTheRecord) {
  struct TCase {
    const char* Name;
    int32_t DisplayType;
    int32_t Kind;
    const char* Text;
    int Image;
  };
  // Text is the part after the last backslash, unless the only backslash is the first character:
  // 'A\\B\\C' gives 'C', a trailing backslash or a null name gives '', and '\\X' stays whole. For
  // display type 3 the kind picks the image: skDisk gives the share image, and the unknown kind 7
  // gives the generic one.
  const TCase Cases[] = {
      {"\\\\HOST", 2, skUnknown, "HOST", imgNodeServer},
      {"\\\\HOST\\DOCS", 3, skDisk, "DOCS", imgNodeShare},
      {"Provider", 6, skUnknown, "Provider", imgNodeNetwork},
      {"\\X", 0, skDisk, "\\X", imgNodeGeneric},         // the only backslash is the first
      {"A\\B\\C", 11, skUnknown, "C", imgNodeNdsContainer},
      {"\\\\HOST\\", 9, skUnknown, "", imgNodeDirectory},
      {nullptr, 5, skUnknown, "", imgNodeGroup},            // no name at all
      {"share", 3, 7, "share", imgNodeGeneric},             // a kind beyond the known ones
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name ? Case.Name : "(nil)");
    // A zeroed record with just the name, display type and kind set is enough for both functions;
    // no window or module is involved.
    TNetNode Rec{};
    Rec.RemoteName = const_cast<char*>(Case.Name);
    Rec.DisplayType = Case.DisplayType;
    Rec.Kind = Case.Kind;
    EXPECT_EQ(NetNodeText(Rec.RemoteName), Case.Text);
    EXPECT_EQ(NetNodeImage(Rec), Case.Image);
  }
}

TEST_F(NetTreeFmTest, SharesNeverExpandTheirParentAndMissingParentsGoToTheTop) {
  OpenWindow();
  Module->StartRun();
  // SOLO's children are a disk share of display type 3 and a node of display type 0; the expected
  // '+' comes with the type 0 child.
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\SOLO");
  Module->Add(Host, 3, "\\\\SOLO\\C", nullptr, skDisk);
  // Stranger is never added to the module, so ORPHAN's parent is not in the tree and ORPHAN goes
  // to the top level.
  TNetNode Stranger{};  // never shown
  TNetNode* Orphan = Module->Add(&Stranger, 2, "\\\\ORPHAN");
  TNetNode* Inner = Module->Add(Host, 0, "\\\\SOLO\\inner");
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(W.Outline(), (TLines{"SOLO/2+", "  C/3", "  inner/0", "ORPHAN/2"}));
  (void)Orphan;
  (void)Inner;
  // SOLO and ORPHAN are display type 2 and count; inner, type 0, does not.
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
}

TEST_F(NetTreeFmTest, FirstColumnGrowsToTheDeepestNodeAndNeverShrinksBelowIt) {
  OpenWindow();
  W.SetSectionWidth(0, 50);
  EXPECT_EQ(W.Sections()[0].Width, 50);  // nothing shown: no minimum yet
  Module->StartRun();
  TNetNode* Network = Module->Add(nullptr, 6, "Net");
  TNetNode* Wg = Module->Add(Network, 5, "WG");
  TNetNode* Host = Module->Add(Wg, 2, "\\\\H");
  // Levels count from 0: Net is 0, WG 1, H 2 and the share 3.
  Module->Add(Host, 3, "\\\\H\\S", nullptr, skDisk);  // level 3
  Module->AnnounceAll();
  W.Pump();
  // The level-3 share raises the first column to 3 * 23 + 2 * 23 + 25 = 69 + 46 + 25 = 140; 23 is
  // the tree indent at 96 DPI, as the DPI test's Indent shows.
  EXPECT_EQ(W.Sections()[0].Width, 3 * 23 + 2 * 23 + 25);
  W.SetSectionWidth(0, 60);
  // A drag to 60 is raised back to the minimum of 140, while a drag to 300 is kept.
  EXPECT_EQ(W.Sections()[0].Width, 140);
  W.SetSectionWidth(0, 300);
  EXPECT_EQ(W.Sections()[0].Width, 300);
}

TEST_F(NetTreeFmTest, OpeningMidRunShowsTheListOnceThoughItsRecordsAreAnnouncedAgain) {
  // The records exist and the module is already running before the window opens, so the window
  // must take the whole list from the module when it opens, not from notices.
  Module->HostInfoMask = 1;
  ScriptNeighbourhood();
  Module->State = tsRunning;
  OpenWindow();
  EXPECT_EQ(W.Outline(), NeighbourhoodOutline);
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Stop scanning");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // A record announced twice (or announced after the window took the list) stays one node.
  Module->AnnounceAll();
  // The AnnounceAll above re-sent every record the window had already taken, Alpha is sent once
  // more, and the new Gamma is sent twice; each record must still be exactly one node.
  Module->Announce(Alpha);
  TNetNode* Gamma = Module->Add(Group, 2, "\\\\GAMMA");
  Module->Announce(Gamma);
  Module->Announce(Gamma);
  W.Pump();
  TLines Expected = NeighbourhoodOutline;
  // Gamma is WORKGROUP's third host, so its line goes just before CORP's, and the host count goes
  // from 2 to 3.
  Expected.insert(Expected.end() - 1, "    GAMMA/2");
  EXPECT_EQ(W.Outline(), Expected);
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 3");
}

TEST_F(NetTreeFmTest, ANewRunReplacesTheTreeAndTheOldRecordsGoOnlyOnceTheWindowLetThemGo) {
  OpenWindow();
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  Module->EndRun();
  W.Pump();
  ASSERT_EQ(W.Nodes().size(), 10u);

  // The next run: the old records are detached, not freed, while the notices wait.
  Module->StartRun();
  TNetNode* Other = Module->Add(nullptr, 6, "Other Network");
  TNetNode* Host = Module->Add(Other, 2, "\\\\NEWHOST");
  Module->AnnounceAll();
  // The counts are read on both sides of the pump: one run is detached but none freed until the
  // window has handled the notices still waiting from the old run.
  EXPECT_EQ(Module->DetachedRuns(), 1u);
  EXPECT_EQ(Module->FreedRuns, 0);
  W.Pump();
  EXPECT_EQ(Module->FreedRuns, 1);
  // After the pump the tree holds only the new run's two records.
  EXPECT_EQ(W.Outline(), (TLines{"Other Network/6+", "  NEWHOST/2"}));
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 1");
  (void)Host;
}

// A record's entries belong to its set mask bits in ascending order, so a bit's entry sits at the
// index equal to the number of set bits below it. For mask 12, bit 4 has no lower set bit and
// takes entry 0, 'Windows'; bit 8 has one (4) and takes entry 1. For mask 15, bit 2 takes entry 1,
// which is NilInfo, so the result is null.
TEST_F(NetTreeFmTest, DetailColumnTextIsTheEntryAtTheCountOfLowerBits) {
  struct TCase {
    int32_t InfoMask;
    std::vector<TInfo> Infos;
    std::vector<const char*> Columns;  // bits 1, 2, 4, 8
  };
  const TCase Cases[] = {
      {0, {}, {nullptr, nullptr, nullptr, nullptr}},
      {9, {{"10.0.0.9"}, {"ann; bob; "}}, {"10.0.0.9", nullptr, nullptr, "ann; bob; "}},
      {8, {{"ann; "}}, {nullptr, nullptr, nullptr, "ann; "}},
      {12, {{"Windows"}, {"ann; "}}, {nullptr, nullptr, "Windows", "ann; "}},
      {15, {{"1.2.3.4"}, TScriptedNetTree::NilInfo, {"OS"}, {"u; "}}, {"1.2.3.4", nullptr, "OS", "u; "}},
      {6, {{"00-11-22-33-44-55"}, {"OS"}}, {nullptr, "00-11-22-33-44-55", "OS", nullptr}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.InfoMask);
    // Each case only adds a record to read it back; nothing is announced or drawn.
    TNetNode* Host = Module->Add(nullptr, 2, "\\\\H", nullptr, skUnknown, Case.InfoMask, Case.Infos);
    int Column = 0;
    for (const int Bit : {1, 2, 4, 8}) {
      const char* Got = NetNodeInfoText(*Host, Bit);
      const char* Want = Case.Columns[static_cast<size_t>(Column++)];
      // A null result is compared as '(nil)', so a failure message can tell a null apart from a
      // text.
      EXPECT_EQ(std::string(Got ? Got : "(nil)"), std::string(Want ? Want : "(nil)")) << "bit " << Bit;
    }
  }
  // Mask bits without texts show nothing.
  TNetNode Broken{};
  // A mask bit with no entries at all, as in this zeroed record, must give null.
  Broken.InfoMask = 1;
  EXPECT_EQ(NetNodeInfoText(Broken, 1), nullptr);
}

// Dark pixels of a row between two x positions, as the tree paints itself.
int InkBetween(HWND Tree, const RECT& Row, int X0, int X1) {
  // The whole client area is drawn into a bitmap of the same size, so the row rectangle's client
  // coordinates index it directly.
  RECT Client{};
  GetClientRect(Tree, &Client);
  const TPixelBitmap Target = CreatePixelBitmap(Client.right, Client.bottom);
  TMemoryDC DC(CreateCompatibleDC(nullptr));
  // Returns -1 when the bitmap or DC can't be made; a caller expecting ink then fails, since -1 is
  // not greater than 0.
  if (!Target.Pixels || !DC) return -1;
  const TSelectObject Select(DC.Get(), Target.Bitmap.Get());
  // WM_PRINTCLIENT makes the tree paint into the memory DC, background included, so blank areas
  // come out light rather than as leftover bitmap contents.
  SendMessageA(Tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC.Get()), PRF_CLIENT | PRF_ERASEBKGND);
  // GDI may batch drawing calls; the flush makes sure the painting is in the bitmap before Pixels
  // is read.
  GdiFlush();
  const uint32_t* Pixels = Target.Pixels;
  int Ink = 0;
  // Both ranges are clamped to the client area, so a row partly off screen or an X range past the
  // right edge never reads outside the bitmap.
  for (int Y = std::max(0, static_cast<int>(Row.top)); Y < std::min(Row.bottom, Client.bottom); ++Y)
    for (int X = std::max(0, X0); X < std::min(X1, static_cast<int>(Client.right)); ++X) {
      // The pixels are read as rows of Client.right 32-bit values.
      const uint32_t P = Pixels[Y * Client.right + X];
      // Light sums the three 8-bit channels, from 0 to 765; a pixel counts as ink below 384, an
      // average channel under 128.
      const int Light = static_cast<int>(((P >> 16) & 0xFF) + ((P >> 8) & 0xFF) + (P & 0xFF));
      if (Light < 3 * 128) ++Ink;
    }
  return Ink;
}

TEST_F(NetTreeFmTest, RowsDrawEachDetailUnderTheColumnOfItsBit) {
  Module->HostInfoMask = 9;  // IP address and users
  OpenWindow();
  Module->StartRun();
  // The four hosts cover the column patterns: BOTH has a comment and both details, USERS has mask
  // 8 with one entry, IPONLY has mask 1, and NILIP has mask 1 with a null entry.
  TNetNode* Both = Module->Add(nullptr, 2, "\\\\BOTH", "comment", skUnknown, 9, {{"10.1.1.1"}, {"ann; "}});
  TNetNode* UsersOnly = Module->Add(nullptr, 2, "\\\\USERS", nullptr, skUnknown, 8, {{"bob; "}});
  TNetNode* IPOnly = Module->Add(nullptr, 2, "\\\\IPONLY", nullptr, skUnknown, 1, {{"10.1.1.2"}});
  TNetNode* NilIP = Module->Add(nullptr, 2, "\\\\NILIP", nullptr, skUnknown, 1, {TScriptedNetTree::NilInfo});
  Module->AnnounceAll();
  Module->EndRun();
  W.Pump();
  // With no row selected, no selection highlight can be counted as ink in any span.
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, 0);  // no highlighted row

  const auto S = W.Sections();
  ASSERT_EQ(S.size(), 4u);
  // The column edges are sums of the header widths as read back, so the spans follow whatever
  // widths the header actually has.
  const int CommentLeft = S[0].Width, IPLeft = CommentLeft + S[1].Width, UsersLeft = IPLeft + S[2].Width,
            UsersRight = UsersLeft + S[3].Width;
  struct TRowCase {
    TNetNode* Host;
    bool Comment, IP, Users;
  };
  // USERS' single entry belongs to bit 8, its only mask bit, so its IP span must stay blank; NILIP
  // has the IP bit, but its entry is null, so nothing appears after its name.
  const TRowCase Rows[] = {
      {Both, true, true, true},
      {UsersOnly, false, false, true},  // its only text is not the IP address
      {IPOnly, false, true, false},
      {NilIP, false, false, false},
  };
  for (const TRowCase& Row : Rows) {
    SCOPED_TRACE(Row.Host->RemoteName);
    const HTREEITEM Item = W.ItemOf(Row.Host);
    ASSERT_NE(Item, nullptr);
    const RECT R = W.ItemRect(Item);
    // Every row's name puts ink between its own left edge and the comment column; each other span
    // must show ink exactly when the case says so.
    EXPECT_GT(InkBetween(W.Tree, R, R.left, CommentLeft), 0);  // the node text
    EXPECT_EQ(InkBetween(W.Tree, R, CommentLeft, IPLeft) > 0, Row.Comment);
    EXPECT_EQ(InkBetween(W.Tree, R, IPLeft, UsersLeft) > 0, Row.IP);
    EXPECT_EQ(InkBetween(W.Tree, R, UsersLeft, UsersRight) > 0, Row.Users);
  }
}

TEST_F(NetTreeFmTest, ScanButtonStopsARunOrClearsTheTreeAndStartsOne) {
  OpenWindow();
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();
  ASSERT_EQ(W.Nodes().size(), 10u);

  // Running: a click only stops; the nodes stay.
  W.ClickScan();
  // While a run goes on, the click only asks the module to stop; the button and the state text
  // change once the run-ended notice is pumped.
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsStopped}));
  EXPECT_EQ(W.Nodes().size(), 10u);
  Module->EndRun();
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStart);
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Start scanning");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");

  // Stopped: the tree empties, the settings are read again and a run starts.
  Module->StateRequests.clear();
  // A click while stopped clears the tree at once, loads the settings once and asks for a run; the
  // state stays 'Starting...' until the module reports that the run began.
  W.ClickScan();
  EXPECT_TRUE(W.Nodes().empty());
  EXPECT_EQ(Module->SettingsLoads, 1);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  // Accepted, but the run has not begun: the last run's worker may still be on its way
  // out, and its end may still come.
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Starting...");
  // A late run-ended notice, like one from the last run's worker, must not undo the start that is
  // waiting: the stop image and 'Starting...' remain.
  PostMessageA(W.Form, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Starting...");
  // Only the actual start notice moves the state on to 'Scanning in progress...'.
  Module->StartRun();
  W.Pump();
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // A start the module refuses shows why.
  Module->State = tsStopped;
  Module->StartError = ERROR_NOT_ENOUGH_MEMORY;
  W.ClickScan();
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStart);
  EXPECT_EQ(W.StatusText(NetTreePanelState), GetSysErrorText(ERROR_NOT_ENOUGH_MEMORY));
}

TEST_F(NetTreeFmTest, WithoutModuleTheWindowStaysEmptyAndTheButtonDoesNothing) {
  // The window opens with a null module; its texts and images come from the layout alone, and the
  // scan hint is empty.
  ASSERT_TRUE(W.Open(nullptr));
  EXPECT_EQ(TNetTreeWindow::Text(W.Form), "Network tree - Lumidex");
  EXPECT_EQ(W.Sections(), (TSections{{"Remote name", 230, -1}, {"Comment", 150, -1}}));
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);  // the layout's image
  EXPECT_EQ(W.Hint(IdNetTreeScan), "");
  EXPECT_EQ(W.ButtonImage(IdNetTreeConnClose), imgConnClose);
  EXPECT_FALSE(W.ButtonEnabled(IdNetTreeConnClose));
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "");
  W.ClickScan();
  // A run start and a record sent straight to the form must be ignored: no node appears, and the
  // fixture's module gets no state or list request.
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\H");
  SendMessageA(W.Form, WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  SendMessageA(W.Form, WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Host), 0);
  EXPECT_TRUE(W.Nodes().empty());
  EXPECT_TRUE(Module->StateRequests.empty());
  EXPECT_EQ(Module->ListRequests, 0);
}

TEST_F(NetTreeFmTest, RightClickSelectsAndOffersTheMenuOnlyForHostsAndShares) {
  OpenWindow();
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();
  struct TCase {
    const char* Name;
    bool Menu;
  };
  const TCase Cases[] = {
      {"\\\\ALPHA", true}, {"\\\\ALPHA\\DOCS", true}, {"WORKGROUP", false}, {"Microsoft Windows Network", false},
      {"CORP", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    HTREEITEM Item = nullptr;
    // The item is found through each node's record name, since the item data is the record
    // pointer.
    for (const auto& N : W.Nodes())
      if (std::strcmp(reinterpret_cast<const TNetNode*>(N.Data)->RemoteName, Case.Name) == 0) Item = N.Item;
    ASSERT_NE(Item, nullptr);
    // Clearing the selection first lets the caret check below prove that the right click itself
    // selected the item.
    SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, 0);
    TPopupMenuWatch Watch;
    W.RightClick(Item);  // a shown menu is closed by the watch before this returns
    Watch.Stop();
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), Item);
    EXPECT_EQ(Watch.Seen, Case.Menu);
    if (Case.Menu) {
      // A host or share gets its name as a disabled first item with a bitmap, then Open, Copy and
      // Save list..., with disabled separators between them; groups, the network and the domain
      // get no menu.
      EXPECT_EQ(Watch.Items, (std::vector<std::string>{Case.Name, "-", "Open", "-", "Copy\tCtrl+C", "-",
                                                        "Save list...\tCtrl+S"}));
      EXPECT_EQ(Watch.Enabled, (std::vector<bool>{false, false, true, false, true, false, true}));
      EXPECT_TRUE(Watch.FirstHasBitmap);
    }
  }
  // Below the last node: the list commands alone.
  RECT Client{};
  GetClientRect(W.Tree, &Client);
  // Two pixels above the bottom edge lies below the last of the ten nodes, so the context menu
  // hits no item and holds only the list commands.
  POINT Empty{Client.right / 2, Client.bottom - 2};
  ClientToScreen(W.Tree, &Empty);
  TPopupMenuWatch Watch;
  SendMessageA(W.Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(W.Tree), MAKELPARAM(Empty.x, Empty.y));
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Items, (std::vector<std::string>{"Copy\tCtrl+C", "-", "Save list...\tCtrl+S"}));
}

TEST_F(NetTreeFmTest, OpenRefusesANameThatIsNotAServerOrShare) {
  const char* const Names[] = {
      "HOST",          "\\\\",         "\\\\a\\b\\c", "\\\\a/b",  "\\\\a:b",   "\\\\.",
      "\\\\..",        "\\\\a\\..",    "\\\\a\\.",    "\\\\a\\",  "\\\\\\a",   "C:\\temp",
      "\\\\a\\b:c",    "\\host",
  };
  for (const char* Name : Names) EXPECT_FALSE(IsOpenableNetName(Name)) << Name;
  EXPECT_TRUE(IsOpenableNetName("\\\\host"));
  EXPECT_TRUE(IsOpenableNetName("\\\\host\\share$"));
  EXPECT_TRUE(IsOpenableNetName("\\\\127.0.0.1\\a.b"));

  // Through the window: the menu's name is kept, and a refused one says why.
  OpenWindow();
  Module->StartRun();
  std::vector<TNetNode*> Hosts;
  for (const char* Name : {"HOST", "\\\\a\\b\\c", "\\\\a/b", "\\\\..", "C:\\temp"})
    Hosts.push_back(Module->Add(nullptr, 2, Name));
  Module->AnnounceAll();
  W.Pump();
  const std::string Reason = GetSysErrorText(ERROR_BAD_NETPATH);
  // For each refused name the menu is shown first, so the window holds that node's name; Open then
  // shows an error box owned by the window, with its caption, an icon, the name and the
  // ERROR_BAD_NETPATH text.
  for (TNetNode* Host : Hosts) {
    SCOPED_TRACE(Host->RemoteName);
    {
      TPopupMenuWatch Watch;
      W.RightClick(W.ItemOf(Host));
      Watch.Stop();
      ASSERT_TRUE(Watch.Seen);
    }
    // The box is answered with OK as soon as it appears.
    TMessageBoxAnswer Box(IDOK);
    SendMessageA(W.Form, WM_COMMAND, MAKEWPARAM(IdNetTreeOpen, 0), 0);
    Box.Stop();
    ASSERT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Caption, "Network tree - Lumidex");
    EXPECT_EQ(Box.Owner, W.Form);
    EXPECT_TRUE(Box.HasIcon);
    // The box shows the name, then the reason on a line of its own.
    EXPECT_NE(Box.Text.find(Host->RemoteName), std::string::npos) << Box.Text;
    EXPECT_NE(Box.Text.find(Reason), std::string::npos) << Box.Text;
    // The window is active again before the next menu: a late activation would close it.
    PumpUntil([&] { return GetForegroundWindow() == W.Form && GetActiveWindow() == W.Form; }, 5000);
  }
}

TEST_F(NetTreeFmTest, PopupKeepsItsOwnCopyOfTheName) {
  OpenWindow();
  Module->StartRun();
  // The name is one that Open refuses, so clicking Open brings up a box whose text shows the name
  // it used.
  TNetNode* Host = Module->Add(nullptr, 2, "C:\\kept");
  Module->AnnounceAll();
  W.Pump();
  {
    TPopupMenuWatch Watch;
    W.RightClick(W.ItemOf(Host));
  }
  // The next run lets the record go before "Open" is clicked.
  Module->StartRun();
  W.Pump();
  // By now the run holding the record has been let go; the box still showing 'C:\\kept' shows that
  // the window took the name when the menu was shown.
  ASSERT_EQ(Module->FreedRuns, 1);
  TMessageBoxAnswer Box(IDOK);
  SendMessageA(W.Form, WM_COMMAND, MAKEWPARAM(IdNetTreeOpen, 0), 0);
  Box.Stop();
  ASSERT_TRUE(Box.Seen);
  EXPECT_NE(Box.Text.find("C:\\kept"), std::string::npos) << Box.Text;
}

TEST_F(NetTreeFmTest, LanguageChangesTitlesAtOnceAndStateTextsAtTheNextUpdate) {
  Module->HostInfoMask = 15;
  OpenWindow();
  Module->StartRun();
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\H");
  Module->AnnounceAll();
  Module->EndRun();
  W.Pump();
  ASSERT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");

  // Deutsch.ini is read from the program directory, and the notice that follows makes the window
  // take its texts again.
  UseLanguage(GetProgramDir() + "Deutsch.ini");
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, 2);
  // The caption, column titles and menu items switch at once, while the state panel keeps the
  // English 'Scanning stopped' until the next state notice.
  EXPECT_EQ(TNetTreeWindow::Text(W.Form), "Netzwerkbaum - Lumidex");
  std::vector<std::string> Titles;
  for (const auto& S : W.Sections()) Titles.push_back(S.Title);
  EXPECT_EQ(Titles, (std::vector<std::string>{"Remote-Name", "Kommentar", "IP-Adresse", "MAC-Adresse",
                                               "Betriebssystem", "Angemeldete Benutzer"}));
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning stopped");
  {
    TPopupMenuWatch Watch;
    W.RightClick(W.ItemOf(Host));
    Watch.Stop();
    ASSERT_EQ(Watch.Items.size(), 7u);
    EXPECT_EQ(Watch.Items[2], "Öffnen");
    EXPECT_EQ(Watch.Items[4], "Kopieren\tCtrl+C");
  }
  // The next run-ended notice writes the state text and the scan hint in German; the hosts panel
  // still reads 'Hosts: 1'.
  Module->EndRun();
  W.Pump();
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Suche beendet");
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 1");
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Suche starten");
}

// A neighbourhood whose columns sort by kind: names as text without regard to case with
// numbers in them as numbers, addresses by value (IPv4 first), empty cells last.
class NetTreeSortTest : public NetTreeFmTest {
 protected:
  // Two groups under one network. beta-group's hosts differ in case, in embedded numbers, in
  // comments (one missing) and in addresses (one IPv6, one null). Under Alpha, the host zeta has
  // two disk shares, one with a comment, to sort a lower level.
  void ScriptSortable() {
    Network = Module->Add(nullptr, 6, "Network");
    Beta = Module->Add(Network, 5, "beta-group");
    Module->Add(Beta, 2, "\\\\host10", "b", skUnknown, 1, {{"10.0.0.10"}});
    Module->Add(Beta, 2, "\\\\Host9", nullptr, skUnknown, 1, {{"10.0.0.9"}});
    Module->Add(Beta, 2, "\\\\host2", "a", skUnknown, 1, {TScriptedNetTree::NilInfo});
    Module->Add(Beta, 2, "\\\\h-v6", "c", skUnknown, 1, {{"fe80::1"}});
    TNetNode* Alpha = Module->Add(Network, 5, "Alpha");
    TNetNode* Zeta = Module->Add(Alpha, 2, "\\\\zeta", "z", skUnknown, 1, {{"192.168.1.1"}});
    Module->Add(Zeta, 3, "\\\\zeta\\DOCS", "x", skDisk);
    Module->Add(Zeta, 3, "\\\\zeta\\alpha", nullptr, skDisk);
  }
  // Mask 1 gives three sections: Remote name, Comment and IP address.
  void OpenSortable() {
    Module->HostInfoMask = 1;
    OpenWindow();
    Module->StartRun();
    ScriptSortable();
    Module->AnnounceAll();
    W.Pump();
  }
  TNetNode* Network = nullptr;
  TNetNode* Beta = nullptr;
};

TEST_F(NetTreeSortTest, HeaderClicksSortChildrenWithinTheirParentsByTheColumnsKind) {
  struct TCase {
    int Section;
    const char* Arrows;
    const char* Names;
  };
  // Arrows has one entry per section, joined by '|': '^' ascending, 'v' descending, empty
  // unsorted. Names lists the nodes in display order. Names sort as text that ignores case and
  // reads numbers by value, so host2 < Host9 < host10, and h-v6 comes first because '-' sorts
  // before 'o'.
  const TCase Cases[] = {
      {0, "^||", "Network,Alpha,zeta,alpha,DOCS,beta-group,h-v6,host2,Host9,host10"},
      {0, "v||", "Network,beta-group,host10,Host9,host2,h-v6,Alpha,zeta,DOCS,alpha"},
      // Groups have no comment: they keep the order they came in.
      {1, "|^|", "Network,beta-group,host2,host10,h-v6,Host9,Alpha,zeta,DOCS,alpha"},
      {1, "|v|", "Network,beta-group,h-v6,host10,host2,Host9,Alpha,zeta,DOCS,alpha"},
      {2, "||^", "Network,beta-group,Host9,host10,h-v6,host2,Alpha,zeta,DOCS,alpha"},
      {2, "||v", "Network,beta-group,h-v6,host10,Host9,host2,Alpha,zeta,DOCS,alpha"},
  };
  OpenSortable();
  // Three unsorted sections read '||' before any click.
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "||");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Arrows);
    W.ClickSection(Case.Section);
    EXPECT_EQ(W.Names(), Case.Names);
    EXPECT_EQ(TreeLists::SortArrows(W.Header), Case.Arrows);
  }

  // Nodes that come later go to their places; a new group keeps the order groups came in.
  W.ClickSection(2);  // addresses ascending
  // The table ended with section 2 descending, so the click above makes it ascending again.
  Module->Add(Beta, 2, "\\\\host11", nullptr, skUnknown, 1, {{"10.0.0.11"}});
  TNetNode* Gamma = Module->Add(Network, 5, "Gamma");
  Module->Add(Gamma, 2, "\\\\g2", nullptr, skUnknown, 1, {{"10.1.0.2"}});
  Module->Add(Gamma, 2, "\\\\g1", nullptr, skUnknown, 1, {{"10.1.0.1"}});
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(W.Names(), "Network,beta-group,Host9,host10,host11,h-v6,host2,Alpha,zeta,DOCS,alpha,Gamma,g1,g2");
}

// A new run asks for other details: the sort follows its detail to its new section, or
// goes with it.
TEST_F(NetTreeSortTest, ANewRunKeepsTheSortByTheSameDetail) {
  // Mask 9 gives four sections, so clicking Logged users, section 3, shows '|||^'.
  Module->HostInfoMask = 9;  // IP address, logged users
  OpenWindow();
  W.ClickSection(3);
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "|||^");
  // Mask 15 puts MAC address and Host OS before Logged users, so the arrow moves to section 5, and
  // b (ann) sorts before a (zoe).
  Module->HostInfoMask = 15;
  Module->StartRun();
  TNetNode* Group = Module->Add(nullptr, 5, "WG");
  Module->Add(Group, 2, "\\\\a", nullptr, skUnknown, 8, {{"zoe; "}});
  Module->Add(Group, 2, "\\\\b", nullptr, skUnknown, 8, {{"ann; "}});
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "|||||^");
  EXPECT_EQ(W.Names(), "WG,b,a");
  // Mask 1 has no Logged users column, so the sort is dropped and the three sections read '||'.
  Module->HostInfoMask = 1;
  Module->StartRun();
  W.Pump();
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "||");
}

TEST_F(NetTreeSortTest, TheSelectedNodeStaysOnItsScreenRowWhileSortedNodesCome) {
  Module->HostInfoMask = 1;
  OpenWindow();
  Module->StartRun();
  TNetNode* Group = Module->Add(nullptr, 5, "WG");
  // Eighty hosts, H000 to H079, make the tree taller than its window, so it can scroll.
  for (int i = 0; i < 80; ++i) {
    char Name[16];
    std::snprintf(Name, sizeof(Name), "\\\\H%03d", i);
    Module->Add(Group, 2, Name);
  }
  Module->AnnounceAll();
  W.Pump();
  W.ClickSection(0);
  W.ClickSection(0);  // descending
  HTREEITEM Selected = nullptr, Top = nullptr;
  for (const auto& N : W.Nodes()) {
    if (N.Text == "H040") Selected = N.Item;
    if (N.Text == "H043") Top = N.Item;
  }
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Selected));
  // Descending, H043, H042, H041 and H040 sit on consecutive rows; with H043 at the top, the
  // selected H040 is on screen row 3.
  TreeLists::ScrollToTop(W.Tree, Top);
  ASSERT_EQ(W.SelectedScreenRow(), 3);
  // Before it on screen, far above it, and below it.
  for (const char* Name : {"\\\\H041a", "\\\\H042b", "\\\\H099", "\\\\H000a"}) Module->Add(Group, 2, Name);
  // H041a and H042b sort between H043 and H040, H099 at the very top and H000a at the bottom; the
  // tree must scroll so that H040 stays selected on row 3.
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), Selected);
  EXPECT_EQ(W.SelectedScreenRow(), 3);
  EXPECT_EQ(W.Names().substr(0, 30), "WG,H099,H079,H078,H077,H076,H0");
}

TEST_F(NetTreeSortTest, CopyTakesTheSelectedNodeWithTheNodesBelowIt) {
  OpenSortable();
  // Names ascending: beta-group's hosts come as h-v6, host2, Host9 and host10.
  W.ClickSection(0);
  for (const auto& N : W.Nodes())
    if (N.Text == "beta-group") SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(N.Item));
  SetFocus(W.Tree);
  // Ctrl+C copies a header line, then the selected node and everything below it: cells joined by
  // tabs, lines ending in CRLF, two spaces per level below the selected node, and empty cells for
  // missing comments and addresses.
  W.PressKey('C', true);
  EXPECT_EQ(ClipboardText(),
            "Remote name\tComment\tIP address\r\n"
            "beta-group\t\t\r\n"
            "  h-v6\tc\tfe80::1\r\n"
            "  host2\ta\t\r\n"
            "  Host9\t\t10.0.0.9\r\n"
            "  host10\tb\t10.0.0.10\r\n");
  // A single selection: Ctrl+A copies and selects nothing more.
  MarkClipboard();
  // The clipboard is marked, so any copy would show; with a single selection, Ctrl+A must leave
  // the marker in place.
  W.PressKey('A', true);
  EXPECT_EQ(ClipboardText(), "marker");
}

// Names from the network may hold anything: the saved file keeps its structure and the
// page runs nothing of them.
TEST_F(NetTreeSortTest, SaveListWritesEveryNodeAsShownAsCsvOrHtml) {
  // Mask 9 gives Remote name, Comment, IP address and Logged users.
  Module->HostInfoMask = 9;
  OpenWindow();
  Module->StartRun();
  // These texts hold markup, a quote, a comma, a line break, a formula-like '=1+2', a leading
  // blank and UTF-8 letters; the saved files must keep each as a cell's content.
  TNetNode* Group = Module->Add(nullptr, 5, "WORKGROUP", "<script>alert(1)</script>");
  TNetNode* Odd = Module->Add(Group, 2, "\\\\O'Brien,\"Jr\"", "line one\r\nline two", skUnknown, 9,
                              {{"=1+2"}, {"M\xC3\xBCller; \xE6\x97\xA5\xE6\x9C\xAC; "}});
  Module->Add(Odd, 3, "\\\\O'Brien,\"Jr\"\\Stra\xC3\x9F" "e", " leading blank", skDisk);
  Module->Add(Group, 2, "\\\\plain", nullptr, skUnknown, 1, {{"10.0.0.1"}});
  Module->AnnounceAll();
  W.Pump();
  W.ClickSection(0);
  W.ClickSection(0);  // descending
  SendMessageA(W.Tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(W.ItemOf(Odd)));  // still saved

  // What the tree shows, read from it and its records.
  TTextRows Shown{{"Remote name", "Comment", "IP address", "Logged users"}};
  // The expected rows come from the tree in display order: two spaces per tree level, then the
  // node text, the comment, and the texts of bits 1 and 8.
  for (const auto& N : W.Nodes()) {
    const auto& Rec = *reinterpret_cast<const TNetNode*>(N.Data);
    auto Text = [](const char* S) { return std::string(S ? S : ""); };
    Shown.push_back({std::string(static_cast<size_t>(N.Level) * 2, ' ') + NetNodeText(Rec.RemoteName),
                     Text(Rec.Comment), Text(NetNodeInfoText(Rec, 1)), Text(NetNodeInfoText(Rec, 8))});
  }
  // A header and four nodes: WORKGROUP, the odd host, its share, and plain.
  ASSERT_EQ(Shown.size(), 5u);
  // Each expected cell goes through CsvCellText, so it matches what the CSV reader gives back for
  // the saved cell.
  for (TTextRow& Row : Shown)
    for (std::string& Cell : Row) Cell = CsvCellText(Cell);

  for (const int Type : {0, 1}) {
    SCOPED_TRACE(Type);
    const std::string File = Dir.File(Type == 0 ? "tree.csv" : "tree.html");
    // The answer gives the save dialog the file name and type, 0 for CSV and 1 for HTML, when
    // Ctrl+S opens it.
    TSaveDialogAnswer Answer(W.Form, File, Type);
    SetFocus(W.Tree);
    W.PressKey('S', true);
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
    std::string Content;
    ASSERT_TRUE(ReadWholeFile(File, Content));
    if (Type == 0) {
      TTextRows Records;
      ASSERT_TRUE(ParseCsv(Content, Records));
      EXPECT_EQ(Records, Shown);
    } else {
      // The HTML must escape the group comment's markup and keep the UTF-8 user names byte for
      // byte.
      EXPECT_EQ(Content.find("<script>"), std::string::npos);
      EXPECT_NE(Content.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
      EXPECT_NE(Content.find("M\xC3\xBCller; \xE6\x97\xA5\xE6\x9C\xAC; "), std::string::npos);
    }
  }
}

// At each DPI every size is the one designed at 96 scaled, the tree's images drawn at
// their new size, the first column's minimum by the rule at that DPI; back at 96 all is
// exactly as it was. The nodes, their expansion, the selection and the sort stay.
TEST_F(NetTreeSortTest, SizesFollowTheDpiAndTheTreeStaysAsItWas) {
  struct TCase {
    int Dpi;
    LONG Font;
    SIZE Button;
    int BarImage, HeaderHeight;
    std::vector<int> Sections;
    int TreeImage, Indent, HostsPanel, FirstColumnMin;
  };
  // Sizes at 120 and 144 are the 96 ones times 1.25 and 1.5, rounded with halves away from zero:
  // 230 gives 287.5 → 288, the font -11 gives -13.75 → -14 and -16.5 → -17, and the 27 × 26 button
  // gives 34 × 33. FirstColumnMin is for the level-3 DOCS share: 140, 176 and 213.
  const TCase Cases[] = {
      {96, -11, {27, 26}, 20, 17, {230, 150, 90, 100, 90, 150}, 18, 23, 70, 3 * 23 + 2 * 23 + 25},
      {120, -14, {34, 33}, 25, 21, {288, 188, 113, 125, 113, 188}, 23, 29, 88, 3 * 29 + 2 * 29 + 31},
      {144, -17, {41, 39}, 30, 26, {345, 225, 135, 150, 135, 225}, 27, 35, 105, 3 * 35 + 2 * 35 + 38},
  };
  Module->HostInfoMask = 15;
  OpenWindow();
  Module->StartRun();
  ScriptSortable();
  Module->AnnounceAll();
  W.Pump();
  W.ClickSection(0);
  W.ClickSection(0);  // names descending
  // Finds the caret item's text through the node list, or gives '' when nothing is selected.
  const auto SelectedText = [this] {
    const HTREEITEM Sel = TreeItem(W.Tree, TVGN_CARET);
    for (const auto& N : W.Nodes())
      if (N.Item == Sel) return N.Text;
    return std::string();
  };
  for (const auto& N : W.Nodes())
    if (N.Text == "host2") SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(N.Item));
  ASSERT_EQ(SelectedText(), "host2");
  const TLines Outline = W.Outline();
  // The metrics at 96 DPI, compared as text after each round trip.
  const TreeLists::TDpiMetrics Before = TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status);

  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Dpi);
    // Moves from the design DPI to the case's DPI; the 96 case checks that a change to the same
    // DPI alters nothing.
    SendDpiChanged(W.Form, Case.Dpi, DesignDpi);
    const TreeLists::TDpiMetrics Now = TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status);
    EXPECT_EQ(Now.TreeFont, Case.Font);
    EXPECT_EQ(Now.HeaderFont, Case.Font);
    EXPECT_EQ(Now.StatusFont, Case.Font);
    EXPECT_EQ(Now.Button.cx, Case.Button.cx);
    EXPECT_EQ(Now.Button.cy, Case.Button.cy);
    EXPECT_EQ(Now.BarImage, Case.BarImage);
    EXPECT_EQ(Now.HeaderHeight, Case.HeaderHeight);
    EXPECT_EQ(Now.Sections, Case.Sections);
    EXPECT_EQ(Now.TreeImage, Case.TreeImage);
    EXPECT_EQ(Now.Indent, Case.Indent);
    EXPECT_EQ(Now.Parts, (std::vector<int>{Case.HostsPanel, -1}));
    TreeLists::ExpectTreeLayout(W.Form, Now, W.Header, W.Tree);
    EXPECT_EQ(W.Outline(), Outline);
    EXPECT_EQ(SelectedText(), "host2");
    EXPECT_EQ(TreeLists::SortArrows(W.Header), "v|||||");
    // Dragged narrower than the deepest node's room: back to the minimum at this DPI.
    W.SetSectionWidth(0, 10);
    // 10 is below every case's minimum, so the column comes back at exactly that DPI's minimum.
    EXPECT_EQ(W.Sections()[0].Width, Case.FirstColumnMin);
    // Restoring the designed width before going back keeps the comparison with Before exact.
    W.SetSectionWidth(0, Case.Sections[0]);

    // Back at the design DPI, every metric must equal the one read before the first change.
    SendDpiChanged(W.Form, DesignDpi, Case.Dpi);
    EXPECT_EQ(TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status).Text(), Before.Text());
  }
  // The sort still places nodes that come later.
  SendDpiChanged(W.Form, 144, DesignDpi);
  // At 144 DPI the descending name sort still places host11 before host10, and host2 stays
  // selected.
  Module->Add(Beta, 2, "\\\\host11", nullptr, skUnknown, 1, {{"10.0.0.11"}});
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(W.Names(), "Network,beta-group,host11,host10,Host9,host2,h-v6,Alpha,zeta,DOCS,alpha");
  EXPECT_EQ(SelectedText(), "host2");
}

}  // namespace
