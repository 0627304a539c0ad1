// The connected users window's rows: texts, columns, durations and permissions in the
// list's order; the tree after any sequence of lists; the selection kept by what it stands
// for; the popup menu, keys and clicks, folding; the window's own copy of the records.
#include "HostSsnFilesFmFixture.h"

namespace {

using namespace HostSsnFilesFmTests;

// The outline a list gives, straight from its entries.
TLines OutlineOf(const TList& List) {
  TLines Out;
  auto Row = [](std::vector<std::string> Columns, int Image) {
    while (Columns.size() > 1 && Columns.back().empty()) Columns.pop_back();
    std::string Line = "    ";
    for (size_t i = 0; i < Columns.size(); ++i) Line += (i ? "|" : "") + Columns[i];
    return Line + "/" + std::to_string(Image);
  };
  for (const TUser& U : List) {
    Out.push_back((U.Nil || U.Name.empty() ? std::string("<Unnamed>") : U.Name) + "/0+");
    if (!U.Sessions.empty()) {
      Out.push_back("  Sessions (" + std::to_string(U.Sessions.size()) + ")/1+");
      for (const auto& S : U.Sessions)
        Out.push_back(Row({S.Client, FormatDuration(S.Time), FormatDuration(S.IdleTime)}, 2));
    }
    if (!U.Files.empty()) {
      Out.push_back("  Files (" + std::to_string(U.Files.size()) + ")/3+");
      for (const auto& F : U.Files)
        Out.push_back(Row({F.Path, std::to_string(F.Id), PermissionText(F.Permissions), std::to_string(F.Locks)}, 4));
    }
  }
  return Out;
}

TEST(HostSsnFilesTexts, DurationsAndPermissions) {
  const std::pair<uint32_t, const char*> Durations[] = {
      {0, "00:00:00"},       {5, "00:00:05"},         {59, "00:00:59"},         {60, "00:01:00"},
      {3599, "00:59:59"},    {3600, "01:00:00"},      {3725, "01:02:05"},       {86399, "23:59:59"},
      {86400, "1 d. 00:00:00"}, {90061, "1 d. 01:01:01"}, {4294967295u, "49710 d. 06:28:15"},
  };
  for (const auto& [Seconds, Text] : Durations) EXPECT_EQ(FormatDuration(Seconds), Text) << Seconds;
  const std::pair<uint32_t, const char*> Permissions[] = {
      {0, ""}, {1, "Read/Exec"}, {2, "Write"}, {3, "Read/Exec; Write"}, {4, "Create/Write"},
      {5, "Read/Exec; Create/Write"}, {7, "Read/Exec; Write; Create/Write"}, {8, ""}, {0xFFFFFFF8u, ""},
  };
  for (const auto& [Bits, Text] : Permissions) EXPECT_EQ(PermissionText(Bits), Text) << Bits;
}

TEST_F(HostSsnFilesFmTest, RowsFollowTheListExpandedWithCountsAndTheUserCount) {
  OpenRunning(Office());
  EXPECT_EQ(W.Outline(), OfficeOutline);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 3");
  EXPECT_EQ(W.StatusText(SsnPanelHost), "\\\\SERVER");
  EXPECT_EQ(W.SectionWidths(), (std::vector<int>{230, 60, 85, 45}));
  EXPECT_EQ(W.HeaderTitles(), "|||");  // nothing selected

  // A user without sessions or files has no group nodes.
  Module->Show({{"carol", {}, {}}});
  EXPECT_EQ(W.Outline(), (TLines{"carol/0+"}));
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 1");
  Module->Show({});
  EXPECT_TRUE(W.Outline().empty());
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 0");
}

// The tree after any sequence of lists equals the tree of the last list alone: users,
// sessions and files come, go, change and change places, names repeat.
// Lists of a few users whose names, clients and files repeat.
class TRandomLists {
 public:
  explicit TRandomLists(uint32_t Seed) : FRandom(Seed) {}
  int Pick(int N) { return static_cast<int>(FRandom() % static_cast<unsigned>(N)); }
  TScriptedSessions::TSession Session() { return {"PC" + std::to_string(Pick(5)), 1u + Pick(3), 0}; }
  TScriptedSessions::TFile File() {
    return {static_cast<uint32_t>(Pick(4)), "F" + std::to_string(Pick(3)), static_cast<uint32_t>(Pick(8)),
            static_cast<uint32_t>(Pick(2))};
  }
  TUser User() {
    TUser U{"user" + std::to_string(Pick(8)), {}, {}, Pick(10) == 0};
    for (int s = Pick(4); s > 0; --s) U.Sessions.push_back(Session());
    for (int f = Pick(4); f > 0; --f) U.Files.push_back(File());
    return U;
  }
  TList List() {
    TList Out;
    for (int u = Pick(6); u > 0; --u) Out.push_back(User());
    return Out;
  }
  // A few changes, as one poll finds them: rows come, go and change.
  void Change(TList& List) {
    for (int n = 1 + Pick(3); n > 0; --n) {
      if (List.empty() || Pick(8) == 0) {
        List.insert(List.begin() + Pick(static_cast<int>(List.size()) + 1), User());
        continue;
      }
      TUser& U = List[static_cast<size_t>(Pick(static_cast<int>(List.size())))];
      switch (Pick(7)) {
        case 0: U.Sessions.push_back(Session()); break;
        case 1:
          if (!U.Sessions.empty()) U.Sessions.erase(U.Sessions.begin() + Pick(static_cast<int>(U.Sessions.size())));
          break;
        case 2:
          if (!U.Sessions.empty()) U.Sessions[static_cast<size_t>(Pick(static_cast<int>(U.Sessions.size())))].Time++;
          break;
        case 3: U.Files.push_back(File()); break;
        case 4:
          if (!U.Files.empty()) U.Files.erase(U.Files.begin() + Pick(static_cast<int>(U.Files.size())));
          break;
        case 5:
          if (!U.Files.empty()) U.Files[static_cast<size_t>(Pick(static_cast<int>(U.Files.size())))].Locks ^= 1;
          break;
        default: List.erase(List.begin() + Pick(static_cast<int>(List.size()))); break;
      }
    }
  }

 private:
  std::mt19937 FRandom;
};

TEST_F(HostSsnFilesFmTest, TreeAfterAnySequenceOfListsIsTheTreeOfTheLast) {
  OpenRunning({});
  TRandomLists Random(20240611);
  for (int Round = 0; Round < 80; ++Round) {
    SCOPED_TRACE(Round);
    const TList List = Random.List();
    Module->Show(List);
    ASSERT_EQ(W.Outline(), OutlineOf(List));
    EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: " + std::to_string(List.size()));
  }
}

// The outline of a list sorted within each parent by Column (equal rows in the list's
// order) and filtered by Needle (lower case), straight from its entries.
TLines SortedFilteredOutline(const TList& List, int Column, bool Descending, const std::string& Needle) {
  using TCells = std::vector<std::string>;
  auto Holds = [&](const TCells& Cells) {
    for (std::string Cell : Cells) {
      for (char& C : Cell) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
      if (Cell.find(Needle) != std::string::npos) return true;
    }
    return Needle.empty();
  };
  auto Sort = [&](std::vector<TCells>& Rows, TSortKind Kind1, TSortKind Kind2, TSortKind Kind3) {
    if (Column < 0) return;
    const TSortKind Kinds[] = {TSortKind::Text, Kind1, Kind2, Kind3};
    std::stable_sort(Rows.begin(), Rows.end(), [&](const TCells& A, const TCells& B) {
      return CompareCells(A[static_cast<size_t>(Column)], B[static_cast<size_t>(Column)],
                          Kinds[static_cast<size_t>(Column)], Descending) < 0;
    });
  };
  auto Line = [](const TCells& Cells, const std::string& Indent, int Image, bool Expanded) {
    size_t Last = Cells.size();
    while (Last > 1 && Cells[Last - 1].empty()) --Last;
    std::string Out = Indent;
    for (size_t i = 0; i < Last; ++i) Out += (i ? "|" : "") + Cells[i];
    return Out + "/" + std::to_string(Image) + (Expanded ? "+" : "");
  };
  struct TUserLines {
    TCells Cells;
    TLines Lines;
  };
  std::vector<TUserLines> Users;
  for (const TUser& U : List) {
    const TCells Name{U.Nil || U.Name.empty() ? std::string("<Unnamed>") : U.Name, "", "", ""};
    const bool Whole = Holds(Name);
    TUserLines Out{Name, {}};
    auto Group = [&](const std::string& Text, int Image, std::vector<TCells> Rows, TSortKind K1, TSortKind K2,
                     TSortKind K3) {
      if (Rows.empty()) return;
      const TCells Head{Text + " (" + std::to_string(Rows.size()) + ")", "", "", ""};
      Sort(Rows, K1, K2, K3);
      TLines Shown;
      for (const TCells& Row : Rows)
        if (Whole || Holds(Row)) Shown.push_back(Line(Row, "    ", Image + 1, false));
      if (!Whole && Shown.empty() && !Holds(Head)) return;
      Out.Lines.push_back(Line(Head, "  ", Image, true));
      Out.Lines.insert(Out.Lines.end(), Shown.begin(), Shown.end());
    };
    std::vector<TCells> Sessions, Files;
    for (const auto& S : U.Sessions) Sessions.push_back({S.Client, FormatDuration(S.Time), FormatDuration(S.IdleTime), ""});
    for (const auto& F : U.Files)
      Files.push_back({F.Path, std::to_string(F.Id), PermissionText(F.Permissions), std::to_string(F.Locks)});
    Group("Sessions", nkSessions, Sessions, TSortKind::Duration, TSortKind::Duration, TSortKind::Text);
    Group("Files", nkFiles, Files, TSortKind::Number, TSortKind::Text, TSortKind::Number);
    if (Whole || !Out.Lines.empty()) Users.push_back(std::move(Out));
  }
  if (Column >= 0)
    std::stable_sort(Users.begin(), Users.end(), [&](const TUserLines& A, const TUserLines& B) {
      return CompareCells(A.Cells[static_cast<size_t>(Column)], B.Cells[static_cast<size_t>(Column)], TSortKind::Text,
                          Descending) < 0;
    });
  TLines Out;
  for (const TUserLines& U : Users) {
    Out.push_back(Line(U.Cells, "", nkUser, true));
    Out.insert(Out.end(), U.Lines.begin(), U.Lines.end());
  }
  return Out;
}

// Sorted and filtered, the tree after any sequence of small changes is still the last
// list sorted and filtered, whatever sort and filter were chosen on the way.
TEST_F(HostSsnFilesFmTest, SortedAndFilteredTreeAfterAnySequenceOfChangesIsTheLastList) {
  struct TView {
    int Column;
    bool Descending;
    const char* Needle;
  };
  const TView Views[] = {{0, false, ""}, {0, true, "1"}, {1, false, "pc"}, {1, true, "00:00:02"},
                         {3, false, "f"}, {2, true, "user3"}, {0, false, "read/exec"}};
  OpenRunning({});
  TRandomLists Random(20240612);
  TList List = Random.List();
  int Column = -1;
  bool Descending = false;
  for (const TView& View : Views) {
    SCOPED_TRACE(testing::Message() << View.Column << (View.Descending ? " descending, " : ", ") << View.Needle);
    // The header as a user clicks it.
    if (Column != View.Column) W.ClickSection(View.Column);
    if (Column != View.Column ? View.Descending : Descending != View.Descending) W.ClickSection(View.Column);
    Column = View.Column;
    Descending = View.Descending;
    W.TypeFilter(View.Needle);
    for (int Round = 0; Round < 15; ++Round) {
      SCOPED_TRACE(Round);
      Random.Change(List);
      Module->Show(List);
      ASSERT_EQ(W.Outline(), SortedFilteredOutline(List, Column, Descending, View.Needle));
    }
  }
}

TEST_F(HostSsnFilesFmTest, SelectionStaysWithWhatItStandsForWhileCountsChange) {
  OpenRunning(Office());
  W.Select("\\\\PC2|01:02:05|1 d. 01:01:01/2");
  EXPECT_EQ(W.HeaderTitles(), "Computer|Time|Idle time|");
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));
  EXPECT_EQ(W.Hint(IdSsnConnClose), "Close session");

  // PC1 goes, PC4 comes, PC2's times change: the group's count changes, the row stays.
  TList List = Office();
  List[0].Sessions = {{"\\\\PC4", 1, 1}, {"\\\\PC2", 3726, 0}, {"\\\\PC5", 1, 1}};
  Module->Show(List);
  EXPECT_EQ(W.SelectedLine(), "    \\\\PC2|01:02:06|00:00:00/2");
  EXPECT_EQ(W.HeaderTitles(), "Computer|Time|Idle time|");
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));

  // A group node and a file are found again by what they stand for as well.
  W.Select("Files (2)/3+");
  List[0].Files.push_back({11, "C:\\new.txt", 1, 0});
  Module->Show(List);
  EXPECT_EQ(W.SelectedLine(), "  Files (3)/3+");
  EXPECT_EQ(W.HeaderTitles(), "Pathname|ID|Permissions|Locks");
  EXPECT_EQ(W.Hint(IdSsnConnClose), "Close user's files");
  W.Select("D:\\big.bin|3000000000|Read/Exec; Create/Write|2/4");
  // Another handle of the same path and the old identifier on another path: neither is it.
  List[0].Files = {{12, "D:\\big.bin", 5, 2}, {3000000000u, "D:\\other.bin", 1, 0}};
  Module->Show(List);
  EXPECT_EQ(W.SelectedLine(), "");
  EXPECT_FALSE(W.ButtonEnabled(IdSsnConnClose));
  EXPECT_EQ(W.HeaderTitles(), "|||");

  // A user selected stays selected while users before it come and go.
  W.Select("bob/0+");
  List.insert(List.begin(), TUser{"aaron", {{"PC9", 1, 1}}, {}});
  List.erase(List.begin() + 1);  // alice
  Module->Show(List);
  EXPECT_EQ(W.SelectedLine(), "bob/0+");
  EXPECT_EQ(W.HeaderTitles(), "Username|||");
  Module->Show({});
  EXPECT_EQ(W.SelectedLine(), "");
  EXPECT_FALSE(W.ButtonEnabled(IdSsnConnClose));
}

TEST_F(HostSsnFilesFmTest, RightClickSelectsTheRowUnderTheMouseAndOffersTheListCommands) {
  OpenRunning(Office());
  {
    TPopupMenuWatch Menu;
    W.RightClick(W.ItemOf("PC3|00:00:59|00:01:00/2"));
    Menu.Stop();
    ASSERT_TRUE(Menu.Seen);
    EXPECT_EQ(Menu.Items, (std::vector<std::string>{"Copy\tCtrl+C", "-", "Save list...\tCtrl+S"}));
    EXPECT_EQ(Menu.Enabled, (std::vector<bool>{true, false, true}));
  }
  EXPECT_EQ(W.SelectedLine(), "    PC3|00:00:59|00:01:00/2");
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));

  // Below the last row: nothing to copy.
  SendMessageA(W.Tree, TVM_SELECTITEM, TVGN_CARET, 0);
  RECT Client{};
  GetClientRect(W.Tree, &Client);
  POINT Empty{Client.right / 2, Client.bottom - 2};
  ClientToScreen(W.Tree, &Empty);
  TPopupMenuWatch Menu;
  SendMessageA(W.Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(W.Tree), MAKELPARAM(Empty.x, Empty.y));
  Menu.Stop();
  ASSERT_TRUE(Menu.Seen);
  EXPECT_EQ(Menu.Enabled, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(W.SelectedLine(), "");
}

// The window's tree is the library's own control: it answers the keyboard and the mouse
// as the system's tree view does, and what the user folded stays folded through lists.
TEST_F(HostSsnFilesFmTest, TheTreeTakesKeysAndClicksAndKeepsWhatWasFolded) {
  OpenRunning(Office());
  auto Key = [&](WPARAM Code) { SendMessageA(W.Tree, WM_KEYDOWN, Code, 1); };
  auto RowPoint = [&](const std::string& Line) {
    HTREEITEM Item = W.ItemOf(Line);
    RECT R{};
    std::memcpy(&R, &Item, sizeof(Item));
    SendMessageA(W.Tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&R));
    return POINT{(R.left + R.right) / 2, (R.top + R.bottom) / 2};
  };
  const POINT Alice = RowPoint("alice/0+");
  ClickAt(W.Tree, Alice.x, Alice.y);
  EXPECT_EQ(W.SelectedLine(), "alice/0+");
  EXPECT_EQ(GetFocus(), W.Tree);
  Key(VK_DOWN);
  EXPECT_EQ(W.SelectedLine(), "  Sessions (2)/1+");
  EXPECT_EQ(W.HeaderTitles(), "Computer|Time|Idle time|");
  Key(VK_END);
  EXPECT_EQ(W.SelectedLine(), "    E:\\x|9||1/4");
  Key(VK_HOME);
  Key(VK_RIGHT);
  EXPECT_EQ(W.SelectedLine(), "  Sessions (2)/1+");
  Key(VK_LEFT);  // folds the group
  EXPECT_EQ(W.SelectedLine(), "  Sessions (2)/1");
  Key(VK_DOWN);  // its rows are hidden: the files group is next
  EXPECT_EQ(W.SelectedLine(), "  Files (2)/3+");

  // Folded stays folded while the list changes; a double click unfolds.
  TList List = Office();
  List[0].Sessions.push_back({"\\\\PC9", 1, 1});
  Module->Show(List);
  EXPECT_EQ(W.Outline()[1], "  Sessions (3)/1");
  const POINT Group = RowPoint("Sessions (3)/1");
  SendMessageA(W.Tree, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(Group.x, Group.y));
  EXPECT_EQ(W.Outline()[1], "  Sessions (3)/1+");

  // Folding a user over the selected row selects the user.
  W.Select("C:\\docs\\a.txt|7|Read/Exec; Write|0/4");
  SendMessageA(W.Tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(W.ItemOf("alice/0+")));
  EXPECT_EQ(W.SelectedLine(), "alice/0");
  EXPECT_EQ(W.HeaderTitles(), "Username|||");
}

// The monitor sends from its own thread and reuses its records as soon as the send
// returns: nothing the window shows or closes may come from them afterwards.
TEST_F(HostSsnFilesFmTest, RecordsOverwrittenAfterEachSendChangeNothingShownOrClosed) {
  OpenRunning({});
  TList Grown = Office();
  Grown[0].Files.push_back({15, "C:\\late.txt", 1, 0});
  std::atomic<bool> Done{false};
  std::thread Monitor([&] {
    for (const TList& List : {Office(), Grown, Office()}) {
      Module->Build(List);
      Module->Send();
      Module->Poison();
    }
    Done = true;
  });
  const bool Finished = PumpUntil([&] { return Done.load(); }, 30000);
  Monitor.join();
  ASSERT_TRUE(Finished);
  EXPECT_EQ(W.Outline(), OfficeOutline);

  W.Select("D:\\big.bin|3000000000|Read/Exec; Create/Write|2/4");
  TQuestionAnswer Answer(TQuestionAnswer::ByYes);
  CloseAnswering(Answer);
  EXPECT_EQ(Answer.Text, "Close the file \"D:\\big.bin\" (ID 3000000000) that user \"alice\" has open?");
  ASSERT_EQ(Module->Closes.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(Module->Closes[0].FileId), 3000000000u);
}

}  // namespace
