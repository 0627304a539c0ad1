// The network tree window sorted by a column: the sort as nodes come, across runs and
// DPI changes; copying and saving the nodes.
#include "NetTreeFmFixture.h"

namespace {

using namespace NetTreeFmTests;

TEST_F(NetTreeSortTest, HeaderClicksSortChildrenWithinTheirParentsByTheColumnsKind) {
  struct TCase {
    int Section;
    const char* Arrows;
    const char* Names;
  };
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
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "||");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Arrows);
    W.ClickSection(Case.Section);
    EXPECT_EQ(W.Names(), Case.Names);
    EXPECT_EQ(TreeLists::SortArrows(W.Header), Case.Arrows);
  }

  // Nodes that come later go to their places; a new group keeps the order groups came in.
  W.ClickSection(2);  // addresses ascending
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
  Module->HostInfoMask = 9;  // IP address, logged users
  OpenWindow();
  W.ClickSection(3);
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "|||^");
  Module->HostInfoMask = 15;
  Module->StartRun();
  TNetNode* Group = Module->Add(nullptr, 5, "WG");
  Module->Add(Group, 2, "\\\\a", nullptr, skUnknown, 8, {{"zoe; "}});
  Module->Add(Group, 2, "\\\\b", nullptr, skUnknown, 8, {{"ann; "}});
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "|||||^");
  EXPECT_EQ(W.Names(), "WG,b,a");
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
  TreeLists::ScrollToTop(W.Tree, Top);
  ASSERT_EQ(W.SelectedScreenRow(), 3);
  // Before it on screen, far above it, and below it.
  for (const char* Name : {"\\\\H041a", "\\\\H042b", "\\\\H099", "\\\\H000a"}) Module->Add(Group, 2, Name);
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(W.Tree, TVM_GETNEXTITEM, TVGN_CARET, 0)), Selected);
  EXPECT_EQ(W.SelectedScreenRow(), 3);
  EXPECT_EQ(W.Names().substr(0, 30), "WG,H099,H079,H078,H077,H076,H0");
}

TEST_F(NetTreeSortTest, CopyTakesTheSelectedNodeWithTheNodesBelowIt) {
  OpenSortable();
  W.ClickSection(0);
  for (const auto& N : W.Nodes())
    if (N.Text == "beta-group") SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(N.Item));
  SetFocus(W.Tree);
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
  W.PressKey('A', true);
  EXPECT_EQ(ClipboardText(), "marker");
}

// Names from the network may hold anything: the saved file keeps its structure and the
// page runs nothing of them.
TEST_F(NetTreeSortTest, SaveListWritesEveryNodeAsShownAsCsvOrHtml) {
  Module->HostInfoMask = 9;
  OpenWindow();
  Module->StartRun();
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
  for (const auto& N : W.Nodes()) {
    const auto& Rec = *reinterpret_cast<const TNetNode*>(N.Data);
    auto Text = [](const char* S) { return std::string(S ? S : ""); };
    Shown.push_back({std::string(static_cast<size_t>(N.Level) * 2, ' ') + NetNodeText(Rec.RemoteName),
                     Text(Rec.Comment), Text(NetNodeInfoText(Rec, 1)), Text(NetNodeInfoText(Rec, 8))});
  }
  ASSERT_EQ(Shown.size(), 5u);
  for (TTextRow& Row : Shown)
    for (std::string& Cell : Row) Cell = CsvCellText(Cell);

  for (const int Type : {0, 1}) {
    SCOPED_TRACE(Type);
    const std::string File = Dir.File(Type == 0 ? "tree.csv" : "tree.html");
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
  const TreeLists::TDpiMetrics Before = TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status);

  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Dpi);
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
    EXPECT_EQ(W.Sections()[0].Width, Case.FirstColumnMin);
    W.SetSectionWidth(0, Case.Sections[0]);

    SendDpiChanged(W.Form, DesignDpi, Case.Dpi);
    EXPECT_EQ(TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status).Text(), Before.Text());
  }
  // The sort still places nodes that come later.
  SendDpiChanged(W.Form, 144, DesignDpi);
  Module->Add(Beta, 2, "\\\\host11", nullptr, skUnknown, 1, {{"10.0.0.11"}});
  Module->AnnounceAll();
  W.Pump();
  EXPECT_EQ(W.Names(), "Network,beta-group,host11,host10,Host9,host2,h-v6,Alpha,zeta,DOCS,alpha");
  EXPECT_EQ(SelectedText(), "host2");
}

}  // namespace
