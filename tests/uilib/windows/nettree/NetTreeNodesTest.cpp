// The network tree window's nodes: header columns by the host info mask, nodes with their
// texts, images, parents and expansion, the host count, new runs and the detail columns.
#include "NetTreeFmFixture.h"

namespace {

using namespace NetTreeFmTests;

// Bits 1, 2, 4 and 8 of the host info mask add the IP address, MAC address, Host OS and Logged
// users columns, in that order, after the two fixed ones. Each section is written as text, width
// and bit, and the fixed columns carry -1 as their bit.
TEST_F(NetTreeFmTest, HeaderHasTheDetailColumnsOfTheHostInfoMask) {
  struct TCase {
    int Mask;
    TSections Sections;
  };
  // Mask 9 is 1 + 8, so only IP address and Logged users join the fixed columns. Mask 15 turns on
  // all four detail columns.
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
    // Each case opens its own window, so the header is checked as built from that case's mask.
    W.Close();
  }
  // A run started with other settings rebuilds the columns.
  Module->HostInfoMask = 4;
  OpenWindow();
  // The window was opened with mask 4 (Host OS), but the columns must follow the run's mask 3 = 1
  // + 2, which gives IP and MAC address.
  Module->HostInfoMask = 3;
  Module->StartRun();
  // The run notice only reaches the window when the queue is pumped.
  W.Pump();
  EXPECT_EQ(W.Sections(), (TSections{{"Remote name", 230, -1},
                                     {"Comment", 150, -1},
                                     {"IP address", 90, 1},
                                     {"MAC address", 100, 2}}));
}

TEST_F(NetTreeFmTest, AnnouncedRecordsBecomeNodesUnderTheirParents) {
  OpenWindow();
  // Before any run nothing is counted.
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 0");
  Module->StartRun();
  ScriptNeighbourhood();
  Module->AnnounceAll();
  W.Pump();

  EXPECT_EQ(W.Outline(), NeighbourhoodOutline);
  // Every node's data is the record it shows.
  const auto Nodes = W.Nodes();
  // Nodes come in outline order, and each node's Data holds the pointer to its record.
  ASSERT_EQ(Nodes.size(), 10u);
  EXPECT_EQ(Nodes[0].Data, reinterpret_cast<LPARAM>(Net));
  EXPECT_EQ(Nodes[2].Data, reinterpret_cast<LPARAM>(Alpha));
  EXPECT_EQ(Nodes[8].Data, reinterpret_cast<LPARAM>(Beta));
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // Ending the run changes only the state panel; the nodes shown stay as they were.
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
  // The text is what follows the last backslash, so "\\HOST" becomes "HOST", "A\B\C" becomes "C",
  // and a trailing backslash leaves "". A null name gives "". The image follows the display type,
  // and a type-3 record shows as a share only for a known kind.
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
    // The record is zero-initialised, so every field other than these three is zero for the image
    // choice.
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
  TNetNode* Host = Module->Add(nullptr, 2, "\\\\SOLO");
  Module->Add(Host, 3, "\\\\SOLO\\C", nullptr, skDisk);
  TNetNode Stranger{};  // never shown
  // The parent was never announced, so the window has no node for it and Orphan is put at the top
  // level.
  TNetNode* Orphan = Module->Add(&Stranger, 2, "\\\\ORPHAN");
  TNetNode* Inner = Module->Add(Host, 0, "\\\\SOLO\\inner");
  Module->AnnounceAll();
  W.Pump();
  // Each outline line is the text and the display type, indented two spaces per level.
  EXPECT_EQ(W.Outline(), (TLines{"SOLO/2+", "  C/3", "  inner/0", "ORPHAN/2"}));
  (void)Orphan;
  (void)Inner;
  // Only the two display-type-2 records count as hosts; the share and the type-0 record do not.
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
}

TEST_F(NetTreeFmTest, FirstColumnGrowsToTheDeepestNodeAndNeverShrinksBelowIt) {
  OpenWindow();
  W.SetSectionWidth(0, 50);
  // With no nodes there is no depth to keep room for, so any width is accepted.
  EXPECT_EQ(W.Sections()[0].Width, 50);  // nothing shown: no minimum yet
  Module->StartRun();
  TNetNode* Network = Module->Add(nullptr, 6, "Net");
  TNetNode* Wg = Module->Add(Network, 5, "WG");
  TNetNode* Host = Module->Add(Wg, 2, "\\\\H");
  Module->Add(Host, 3, "\\\\H\\S", nullptr, skDisk);  // level 3
  Module->AnnounceAll();
  W.Pump();
  // The share is at level 3 with a 23-pixel indent at 96 DPI: 69 + 46 + 25 = 140.
  EXPECT_EQ(W.Sections()[0].Width, 3 * 23 + 2 * 23 + 25);
  W.SetSectionWidth(0, 60);
  // 60 is below the 140 minimum, so the width snaps back to 140. Widths above the minimum are
  // kept.
  EXPECT_EQ(W.Sections()[0].Width, 140);
  W.SetSectionWidth(0, 300);
  EXPECT_EQ(W.Sections()[0].Width, 300);
}

TEST_F(NetTreeFmTest, OpeningMidRunShowsTheListOnceThoughItsRecordsAreAnnouncedAgain) {
  Module->HostInfoMask = 1;
  ScriptNeighbourhood();
  // The state is set directly, so the records exist before the window opens and it takes the whole
  // list at once.
  Module->State = tsRunning;
  OpenWindow();
  EXPECT_EQ(W.Outline(), NeighbourhoodOutline);
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 2");
  // While a run is going, the scan button offers to stop it.
  EXPECT_EQ(W.ButtonImage(IdNetTreeScan), imgTreeScanStop);
  EXPECT_EQ(W.Hint(IdNetTreeScan), "Stop scanning");
  EXPECT_EQ(W.StatusText(NetTreePanelState), "Scanning in progress...");

  // A record announced twice (or announced after the window took the list) stays one node.
  Module->AnnounceAll();
  Module->Announce(Alpha);
  TNetNode* Gamma = Module->Add(Group, 2, "\\\\GAMMA");
  Module->Announce(Gamma);
  Module->Announce(Gamma);
  W.Pump();
  TLines Expected = NeighbourhoodOutline;
  // Gamma lands at depth 2 (four spaces), just before the outline's last line.
  Expected.insert(Expected.end() - 1, "    GAMMA/2");
  EXPECT_EQ(W.Outline(), Expected);
  // Gamma counts once although it was announced twice.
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
  // Notices naming the old records are still queued, so the previous run is held as detached
  // rather than freed.
  EXPECT_EQ(Module->DetachedRuns(), 1u);
  EXPECT_EQ(Module->FreedRuns, 0);
  W.Pump();
  // Once the window has handled the queue, the old run is freed.
  EXPECT_EQ(Module->FreedRuns, 1);
  EXPECT_EQ(W.Outline(), (TLines{"Other Network/6+", "  NEWHOST/2"}));
  EXPECT_EQ(W.StatusText(NetTreePanelHosts), "Hosts: 1");
  (void)Host;
}

// For a set bit, the entry index is the number of set mask bits below it. With mask 12 = 4 + 8,
// bit 4 has none below it and takes Infos[0] "Windows"; bit 8 has one below it and takes Infos[1].
// Bits not in the mask give null.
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
    TNetNode* Host = Module->Add(nullptr, 2, "\\\\H", nullptr, skUnknown, Case.InfoMask, Case.Infos);
    int Column = 0;
    for (const int Bit : {1, 2, 4, 8}) {
      const char* Got = NetNodeInfoText(*Host, Bit);
      const char* Want = Case.Columns[static_cast<size_t>(Column++)];
      EXPECT_EQ(std::string(Got ? Got : "(nil)"), std::string(Want ? Want : "(nil)")) << "bit " << Bit;
    }
  }
  // Mask bits without texts show nothing.
  TNetNode Broken{};
  Broken.InfoMask = 1;
  EXPECT_EQ(NetNodeInfoText(Broken, 1), nullptr);
}

// Dark pixels of a row between two x positions, as the tree paints itself.
int InkBetween(HWND Tree, const RECT& Row, int X0, int X1) {
  RECT Client{};
  GetClientRect(Tree, &Client);
  const TPixelBitmap Target = CreatePixelBitmap(Client.right, Client.bottom);
  TMemoryDC DC(CreateCompatibleDC(nullptr));
  // -1 also fails each caller's "> 0" check, so a failed capture never passes for ink.
  if (!Target.Pixels || !DC) return -1;
  const TSelectObject Select(DC.Get(), Target.Bitmap.Get());
  // The tree paints its client area into the memory bitmap instead of onto the screen.
  SendMessageA(Tree, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC.Get()), PRF_CLIENT | PRF_ERASEBKGND);
  // Pending GDI drawing must finish before the bitmap memory is read directly.
  GdiFlush();
  const uint32_t* Pixels = Target.Pixels;
  int Ink = 0;
  // The row's range is clipped to the client area, so an item partly scrolled off never reads
  // outside the bitmap.
  for (int Y = std::max(0, static_cast<int>(Row.top)); Y < std::min(Row.bottom, Client.bottom); ++Y)
    for (int X = std::max(0, X0); X < std::min(X1, static_cast<int>(Client.right)); ++X) {
      // Pixels are 32-bit and stored row by row, Client.right pixels per row.
      const uint32_t P = Pixels[Y * Client.right + X];
      const int Light = static_cast<int>(((P >> 16) & 0xFF) + ((P >> 8) & 0xFF) + (P & 0xFF));
      // A pixel counts as ink when its R + G + B is below 384, an average channel value under 128.
      if (Light < 3 * 128) ++Ink;
    }
  return Ink;
}

TEST_F(NetTreeFmTest, RowsDrawEachDetailUnderTheColumnOfItsBit) {
  Module->HostInfoMask = 9;  // IP address and users
  OpenWindow();
  Module->StartRun();
  TNetNode* Both = Module->Add(nullptr, 2, "\\\\BOTH", "comment", skUnknown, 9, {{"10.1.1.1"}, {"ann; "}});
  TNetNode* UsersOnly = Module->Add(nullptr, 2, "\\\\USERS", nullptr, skUnknown, 8, {{"bob; "}});
  TNetNode* IPOnly = Module->Add(nullptr, 2, "\\\\IPONLY", nullptr, skUnknown, 1, {{"10.1.1.2"}});
  TNetNode* NilIP = Module->Add(nullptr, 2, "\\\\NILIP", nullptr, skUnknown, 1, {TScriptedNetTree::NilInfo});
  Module->AnnounceAll();
  Module->EndRun();
  W.Pump();
  // With nothing selected, no row is drawn highlighted, so only text leaves dark pixels.
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, 0);  // no highlighted row

  const auto S = W.Sections();
  ASSERT_EQ(S.size(), 4u);
  // Each column's left edge is the sum of the widths before it.
  const int CommentLeft = S[0].Width, IPLeft = CommentLeft + S[1].Width, UsersLeft = IPLeft + S[2].Width,
            UsersRight = UsersLeft + S[3].Width;
  struct TRowCase {
    TNetNode* Host;
    bool Comment, IP, Users;
  };
  // UsersOnly's single entry belongs to bit 8, so it must appear under Logged users and not under
  // IP address. NilIP's entry has no text, so nothing is drawn.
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
    // The node's own text lies between the row's left edge and the Comment column.
    EXPECT_GT(InkBetween(W.Tree, R, R.left, CommentLeft), 0);  // the node text
    EXPECT_EQ(InkBetween(W.Tree, R, CommentLeft, IPLeft) > 0, Row.Comment);
    EXPECT_EQ(InkBetween(W.Tree, R, IPLeft, UsersLeft) > 0, Row.IP);
    EXPECT_EQ(InkBetween(W.Tree, R, UsersLeft, UsersRight) > 0, Row.Users);
  }
}

}  // namespace
