// The connected users window sorted and filtered: header clicks by the columns' kinds,
// the sort and filter across refreshes, copying and saving the rows, DPI changes.
#include "HostSsnFilesFmFixture.h"

namespace {

using namespace HostSsnFilesFmTests;

// Rows whose columns sort by kind: durations by length, identifiers and locks as numbers,
// user names and paths as text without regard to case, empty cells last.
TList Mixed() {
  return {
      {"bob",
       {{"PC-B1", 86401, 5}, {"PC-B2", 86399, 600}, {"pc-b10", 5, 0}},
       {{10, "b.txt", 0, 10}, {7, "A.txt", 1, 2}, {3000000000u, "c.txt", 3, 0}}},
      {"Alice", {{"PC9", 1, 1}}, {}},
      {"", {}, {{9, "z", 0, 1}}, true},
  };
}

// Each click sorts the rows within their parents, a second on the same section reverses
// them; a user's groups stay sessions first.
TEST_F(HostSsnFilesFmTest, HeaderClicksSortEachLevelByTheColumnsKind) {
  struct TCase {
    int Section;
    const char* Arrows;
    const char* Rows;
  };
  const TCase Cases[] = {
      {0, "^|||",
       "<Unnamed>,Files (1),z,Alice,Sessions (1),PC9,bob,Sessions (3),PC-B1,PC-B2,pc-b10,Files (3),A.txt,b.txt,c.txt"},
      {0, "v|||",
       "bob,Sessions (3),pc-b10,PC-B2,PC-B1,Files (3),c.txt,b.txt,A.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
      // Users have no time: they keep the list's order.
      {1, "|^||",
       "bob,Sessions (3),pc-b10,PC-B2,PC-B1,Files (3),A.txt,b.txt,c.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
      {1, "|v||",
       "bob,Sessions (3),PC-B1,PC-B2,pc-b10,Files (3),c.txt,b.txt,A.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
      // b.txt has no permissions: last either way.
      {2, "||^|",
       "bob,Sessions (3),pc-b10,PC-B1,PC-B2,Files (3),A.txt,c.txt,b.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
      {2, "||v|",
       "bob,Sessions (3),PC-B2,PC-B1,pc-b10,Files (3),c.txt,A.txt,b.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
      {3, "|||^",
       "bob,Sessions (3),PC-B1,PC-B2,pc-b10,Files (3),c.txt,A.txt,b.txt,Alice,Sessions (1),PC9,<Unnamed>,Files (1),z"},
  };
  OpenRunning(Mixed());
  EXPECT_EQ(TreeLists::SortArrows(W.Header), "|||");
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Section << " " << Case.Arrows);
    W.ClickSection(Case.Section);
    EXPECT_EQ(W.FirstCells(), Case.Rows);
    EXPECT_EQ(TreeLists::SortArrows(W.Header), Case.Arrows);
  }
  // The same list again, and one whose rows come in another order: the sort holds.
  TList List = Mixed();
  Module->Show(List);
  std::reverse(List[0].Files.begin(), List[0].Files.end());
  Module->Show(List);
  EXPECT_EQ(W.FirstCells(), Cases[6].Rows);
}

// Rows that come, go and change while sorted go to their places; the selected row stays
// selected and on its screen row.
TEST_F(HostSsnFilesFmTest, SortHoldsAcrossRefreshesWithTheSelectedRowInPlace) {
  TList List{{"ann", {}, {}}};
  for (int i = 0; i < 120; ++i) {
    char Name[16];
    std::snprintf(Name, sizeof(Name), "PC%03d", i);
    List[0].Sessions.push_back({Name, static_cast<uint32_t>(i), 0});
  }
  OpenRunning(List);
  W.ClickSection(0);
  W.ClickSection(0);  // descending
  W.Select("PC060|00:01:00|00:00:00/2");
  // PC060 on the fourth row of the screen.
  HTREEITEM Top = W.ItemOf("PC063|00:01:03|00:00:00/2");
  TreeLists::ScrollToTop(W.Tree, Top);
  ASSERT_EQ(W.SelectedScreenRow(), 3);

  // Rows come above and below it, rows above it go, its own times change.
  List[0].Sessions.push_back({"PC999", 1, 1});
  List[0].Sessions.push_back({"PC0605", 1, 1});  // 605 after 60 as numbers
  List[0].Sessions.push_back({"PC000a", 1, 1});
  List[0].Sessions.push_back({"PC061a", 1, 1});  // between the top row and it
  List[0].Sessions.push_back({"PC062b", 1, 1});
  List[0].Sessions.erase(List[0].Sessions.begin() + 100, List[0].Sessions.begin() + 110);
  List[0].Sessions[60].IdleTime = 4000;
  Module->Show(List);
  std::vector<std::string> Names;
  for (const auto& S : List[0].Sessions) Names.push_back(S.Client);
  std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
    return CompareCells(A, B, TSortKind::Text, true) < 0;
  });
  std::string Expected = "ann,Sessions (" + std::to_string(Names.size()) + ")";
  for (const std::string& Name : Names) Expected += "," + Name;
  EXPECT_EQ(W.FirstCells(), Expected);
  EXPECT_EQ(W.SelectedLine(), "    PC060|00:01:00|01:06:40/2");
  EXPECT_EQ(W.SelectedScreenRow(), 3);
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));

  // A click on another section keeps it too.
  W.ClickSection(1);
  EXPECT_EQ(W.SelectedLine(), "    PC060|00:01:00|01:06:40/2");
  EXPECT_EQ(W.SelectedScreenRow(), 3);
}

// Ctrl+C and the popup's Copy put the selected row and the rows below it on the
// clipboard as shown, with the titles of the kinds among them.
TEST_F(HostSsnFilesFmTest, CopyTakesTheSelectedRowWithItsRowsAsShown) {
  OpenRunning(Mixed());
  W.ClickSection(1);  // times ascending
  SetFocus(W.Tree);
  MarkClipboard();
  W.PressKey('C', true);
  EXPECT_EQ(ClipboardText(), "marker");  // nothing selected

  W.Select("Sessions (3)/1+");
  W.PressKey('C', true);
  EXPECT_EQ(ClipboardText(),
            "Computer\tTime\tIdle time\t\r\n"
            "Sessions (3)\t\t\t\r\n"
            "  pc-b10\t00:00:05\t00:00:00\t\r\n"
            "  PC-B2\t23:59:59\t00:10:00\t\r\n"
            "  PC-B1\t1 d. 00:00:01\t00:00:05\t\r\n");

  // A single selection: Ctrl+A selects nothing more and copies nothing.
  MarkClipboard();
  W.PressKey('A', true);
  EXPECT_EQ(W.SelectedLine(), "  Sessions (3)/1+");
  EXPECT_EQ(ClipboardText(), "marker");

  W.Select("<Unnamed>/0+");
  SendMessageA(W.Form, WM_COMMAND, MAKEWPARAM(IdListCopy, 0), 0);
  EXPECT_EQ(ClipboardText(),
            "Username / Pathname\tID\tPermissions\tLocks\r\n"
            "<Unnamed>\t\t\t\r\n"
            "  Files (1)\t\t\t\r\n"
            "    z\t9\t\t1\r\n");
}

// The rows shown as a saved list holds them, read from the tree itself: the header, then
// each row's cells as the file stores them.
TTextRows ShownRows(const THostSsnFilesWindow& W, const TTextRow& Header) {
  TTextRows Rows{Header};
  for (TTextRow Row : W.ShownCells()) {
    for (std::string& Cell : Row) Cell = CsvCellText(Cell);
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

// Names from the network may hold anything: the saved file keeps its structure and the
// page runs nothing of them.
TEST_F(HostSsnFilesFmTest, SaveListWritesTheRowsShownAsCsvOrHtml) {
  const TList Hostile{
      {"O'Brien, \"Jr\"",
       {{"<script>alert(1)</script>", 5, 5}, {"PC\r\nzwei", 7, 7}},
       {{1, "C:\\\xC3\x9C" "berl\xC3\xA4nge\\Stra\xC3\x9F" "e.txt", 1, 0}, {2, "=cmd|' /C calc'!A0", 0, 0}}},
      {"M\xC3\xBCller", {}, {{3, "\xE6\x97\xA5\xE6\x9C\xAC.txt", 2, 1}}},
      {"zed", {{"PC1", 1, 1}}, {}},
  };
  OpenRunning(Hostile);
  W.ClickSection(0);
  W.ClickSection(0);  // descending
  W.TypeFilter("r");  // zed and its rows go
  const TTextRow Header{"Username / Computer / Pathname", "Time / ID", "Idle time / Permissions", "Locks"};
  ASSERT_EQ(W.FirstCells().find("zed"), std::string::npos);

  struct TCase {
    const char* File;
    int Type;
  };
  for (const TCase& Case : {TCase{"users.csv", 0}, TCase{"users.html", 1}}) {
    SCOPED_TRACE(Case.File);
    TSaveDialogAnswer Answer(W.Form, Dir.File(Case.File), Case.Type);
    W.PressKey('S', true);
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
    std::string Content;
    ASSERT_TRUE(ReadWholeFile(Dir.File(Case.File), Content));
    if (Case.Type == 0) {
      TTextRows Records;
      ASSERT_TRUE(ParseCsv(Content, Records));
      EXPECT_EQ(Records, ShownRows(W, Header));
    } else {
      EXPECT_EQ(Content.find("<script>"), std::string::npos);
      EXPECT_NE(Content.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
      EXPECT_NE(Content.find("M\xC3\xBCller"), std::string::npos);
      EXPECT_NE(Content.find("\xE6\x97\xA5\xE6\x9C\xAC.txt"), std::string::npos);
    }
  }
}

// The filter keeps the rows whose texts hold the typed text without regard to case, the
// rows above them, and all rows of a user whose name holds it.
TEST_F(HostSsnFilesFmTest, FilterShowsMatchesWithTheirParentsAndCountsUsersShown) {
  struct TCase {
    const char* Typed;
    const char* Rows;
    const char* Count;
  };
  const TCase Cases[] = {
      {"pc-b", "bob,Sessions (3),PC-B1,PC-B2,pc-b10", "1 of 4"},
      {"ALICE", "Alice,Sessions (1),PC9", "1 of 4"},
      {".TXT", "bob,Files (3),b.txt,A.txt,c.txt", "1 of 4"},
      {"sessions", "bob,Sessions (3),Alice,Sessions (1)", "2 of 4"},
      {"00:00:01", "bob,Sessions (3),PC-B1,Alice,Sessions (1),PC9", "2 of 4"},
      {"unnamed", "<Unnamed>,Files (1),z", "1 of 4"},
      {"3000000000", "bob,Files (3),c.txt", "1 of 4"},
      {"M\xC3\x9CLL", "M\xC3\xBCller,Files (1),\xC3\x84rger.doc", "1 of 4"},
      {"\xC3\xA4RGER", "M\xC3\xBCller,Files (1),\xC3\x84rger.doc", "1 of 4"},
      {"nobody", "", "0 of 4"},
  };
  TList List = Mixed();
  List.push_back({"M\xC3\xBCller", {}, {{4, "\xC3\x84rger.doc", 1, 0}}});
  OpenRunning(List);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Typed);
    W.TypeFilter(Case.Typed);
    EXPECT_EQ(W.FirstCells(), Case.Rows);
    EXPECT_EQ(W.StatusText(SsnPanelState), std::string("Users connected: ") + Case.Count);
  }
  W.TypeFilter("");
  EXPECT_EQ(W.Outline().size(), 18u);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 4");
}

TEST_F(HostSsnFilesFmTest, FilterHoldsAcrossRefreshesKeepsTheSelectionAndEscapeClearsIt) {
  OpenRunning(Mixed());
  EXPECT_EQ(W.Hint(W.Filter), "Filter");
  W.Select("PC-B2|23:59:59|00:10:00/2");
  W.TypeFilter("pc-b");
  EXPECT_EQ(W.SelectedLine(), "    PC-B2|23:59:59|00:10:00/2");

  // New rows are filtered as they come; the selected row stays.
  TList List = Mixed();
  List[0].Sessions.push_back({"PC-B3", 1, 1});
  List[0].Sessions.push_back({"PC-X", 1, 1});
  List.push_back({"carl", {{"pc-b7", 1, 1}}, {}});
  List.push_back({"dora", {{"PC-D", 1, 1}}, {}});
  Module->Show(List);
  EXPECT_EQ(W.FirstCells(), "bob,Sessions (5),PC-B1,PC-B2,pc-b10,PC-B3,carl,Sessions (1),pc-b7");
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 2 of 5");
  EXPECT_EQ(W.SelectedLine(), "    PC-B2|23:59:59|00:10:00/2");
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));

  // A row changed to match shows; the selected row filtered away loses the selection.
  List[4].Sessions[0].Client = "PC-B9";
  Module->Show(List);
  EXPECT_EQ(W.FirstCells(),
            "bob,Sessions (5),PC-B1,PC-B2,pc-b10,PC-B3,carl,Sessions (1),pc-b7,dora,Sessions (1),PC-B9");
  W.TypeFilter("pc-b1");
  EXPECT_EQ(W.SelectedLine(), "");
  EXPECT_FALSE(W.ButtonEnabled(IdSsnConnClose));
  EXPECT_EQ(W.HeaderTitles(), "|||");

  // Escape in the box clears it; in the tree, it clears it as well.
  W.PressKey(VK_ESCAPE, false, W.Filter);
  EXPECT_EQ(WindowText(W.Filter), "");
  EXPECT_EQ(W.Outline().size(), 23u);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 5");
  W.TypeFilter("carl");
  SetFocus(W.Tree);
  W.PressKey(VK_ESCAPE);
  EXPECT_EQ(WindowText(W.Filter), "");
  EXPECT_EQ(W.Outline().size(), 23u);
  EXPECT_TRUE(IsWindow(W.Form));
}

// At each DPI every size is the one designed at 96 scaled: fonts, bar, boxes in their
// rooms, header, the tree's images drawn at their new size, its indent, rows and margins,
// status bar; back at 96 all is exactly as it was. Rows, expansion, selection, sort and
// filter stay.
TEST_F(HostSsnFilesFmTest, SizesFollowTheDpiAndTheRowsStayAsTheyWere) {
  struct TCase {
    int Dpi;
    LONG Font;
    SIZE Button;
    int BarImage, HeaderHeight;
    std::vector<int> Sections;
    int TreeImage, Indent, HostPanel;
    int FileTextLeft;  // where a file row's text starts: margin, two indents, image, gap
  };
  const TCase Cases[] = {
      {96, -11, {27, 26}, 20, 17, {230, 60, 85, 45}, 16, 19, 120, 2 + 2 * 19 + 16 + 3},
      {120, -14, {34, 33}, 25, 21, {288, 75, 106, 56}, 20, 24, 150, 3 + 2 * 24 + 20 + 4},
      {144, -17, {41, 39}, 30, 26, {345, 90, 128, 68}, 24, 29, 180, 3 + 2 * 29 + 24 + 5},
  };
  OpenRunning(Mixed());
  W.ClickSection(0);
  W.ClickSection(0);  // descending
  W.TypeFilter("b");
  W.Select("b.txt|10||10/4");
  // Collapsed: expansion must survive too.
  SendMessageA(W.Tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(W.ItemOf("Sessions (3)/1+")));
  const TLines Outline = W.Outline();
  ASSERT_NE(std::find(Outline.begin(), Outline.end(), "  Sessions (3)/1"), Outline.end());
  const std::string Selected = W.SelectedLine();
  ASSERT_EQ(Selected, "    b.txt|10||10/4");
  const std::string Count = W.StatusText(SsnPanelState);
  const TreeLists::TDpiMetrics Before = TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status);
  const HTREEITEM File = W.ItemOf("b.txt|10||10/4");

  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Dpi);
    SendDpiChanged(W.Form, Case.Dpi, DesignDpi);
    const TreeLists::TDpiMetrics Now = TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status);
    EXPECT_EQ(Now.TreeFont, Case.Font);
    EXPECT_EQ(Now.HeaderFont, Case.Font);
    EXPECT_EQ(Now.StatusFont, Case.Font);
    EXPECT_EQ(FontHeight(W.Edit), Case.Font);
    EXPECT_EQ(FontHeight(W.Filter), Case.Font);
    EXPECT_EQ(Now.Button.cx, Case.Button.cx);
    EXPECT_EQ(Now.Button.cy, Case.Button.cy);
    EXPECT_EQ(Now.BarImage, Case.BarImage);
    EXPECT_EQ(Now.HeaderHeight, Case.HeaderHeight);
    EXPECT_EQ(Now.Sections, Case.Sections);
    EXPECT_EQ(Now.TreeImage, Case.TreeImage);
    EXPECT_EQ(Now.Indent, Case.Indent);
    EXPECT_EQ(Now.Parts, (std::vector<int>{Case.HostPanel, -1}));
    TreeLists::ExpectTreeLayout(W.Form, Now, W.Header, W.Tree);
    // The tree's own rows: as high as their text and image with the margins at the DPI.
    EXPECT_GE(Now.ItemHeight, TextLineHeight(W.Tree) + ScaleForDpi(3, Case.Dpi));
    EXPECT_GE(Now.ItemHeight, Case.TreeImage + ScaleForDpi(2, Case.Dpi));
    const RECT Row = TreeItemRect(W.Tree, File, false), Text = TreeItemRect(W.Tree, File, true);
    EXPECT_EQ(RectHeight(Row), Now.ItemHeight);
    EXPECT_EQ(Text.left, Case.FileTextLeft);
    // The two boxes and the two buttons side by side within the bar.
    RECT BarClient{};
    GetClientRect(W.Bar, &BarClient);
    std::vector<RECT> Items{RectInParent(GetParent(W.Edit)), RectInParent(GetParent(W.Filter))};
    for (const int Id : {IdSsnMonitoring, IdSsnConnClose}) {
      RECT Button{};
      SendMessageA(W.Bar, TB_GETRECT, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(&Button));
      Items.push_back(Button);
    }
    for (size_t i = 0; i < Items.size(); ++i) {
      EXPECT_TRUE(RectInside(Items[i], BarClient)) << i;
      for (size_t j = i + 1; j < Items.size(); ++j) EXPECT_FALSE(RectsOverlap(Items[i], Items[j])) << i << " " << j;
    }
    EXPECT_TRUE(RectInside(RectInParent(W.Edit), {0, 0, RectWidth(Items[0]), RectHeight(Items[0])}));
    EXPECT_EQ(W.Outline(), Outline);
    EXPECT_EQ(W.SelectedLine(), Selected);
    EXPECT_EQ(TreeLists::SortArrows(W.Header), "v|||");
    EXPECT_EQ(W.StatusText(SsnPanelState), Count);

    SendDpiChanged(W.Form, DesignDpi, Case.Dpi);
    EXPECT_EQ(TreeLists::ReadDpiMetrics(W.Bar, W.Header, W.Tree, W.Status).Text(), Before.Text());
  }
  // A refresh at another DPI: sorted and filtered as before, the selection kept.
  SendDpiChanged(W.Form, 144, DesignDpi);
  Module->Show(Mixed());
  EXPECT_EQ(W.Outline(), Outline);
  EXPECT_EQ(W.SelectedLine(), Selected);
}

}  // namespace
