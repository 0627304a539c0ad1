// The connected users window with a scripted module: rows in the list's order with their
// columns, durations and permissions; the selection kept by what it stands for while the
// list changes; the window's own copy of the records; the question before each close,
// its answers and the close's arguments; the list changing under the question; a failed
// close; the monitoring button and the host name box; languages; sorting by a column,
// copying, saving and filtering the rows.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "DpiProbe.h"
#include "HostSsnFilesWindow.h"
#include "ScriptedSessions.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/frame/Dpi.h"
#include "uilib/windows/sessions/SessionRows.h"

namespace {

using TLines = std::vector<std::string>;
using TList = TScriptedSessions::TList;
using TUser = TScriptedSessions::TUser;
using TClose = TScriptedSessions::TClose;

// Two named users and one without a name: alice with two sessions and two files (one
// identifier above the signed range), bob with a session only, the nameless one with a
// file only.
TList Office() {
  return {
      {"alice",
       {{"\\\\PC1", 5, 1}, {"\\\\PC2", 3725, 90061}},
       {{7, "C:\\docs\\a.txt", 3, 0}, {3000000000u, "D:\\big.bin", 5, 2}}},
      {"bob", {{"PC3", 59, 60}}, {}},
      {"", {}, {{9, "E:\\x", 0, 1}}, true},
  };
}
const TLines OfficeOutline{
    "alice/0+",
    "  Sessions (2)/1+",
    "    \\\\PC1|00:00:05|00:00:01/2",
    "    \\\\PC2|01:02:05|1 d. 01:01:01/2",
    "  Files (2)/3+",
    "    C:\\docs\\a.txt|7|Read/Exec; Write|0/4",
    "    D:\\big.bin|3000000000|Read/Exec; Create/Write|2/4",
    "bob/0+",
    "  Sessions (1)/1+",
    "    PC3|00:00:59|00:01:00/2",
    "<Unnamed>/0+",
    "  Files (1)/3+",
    "    E:\\x|9||1/4",
};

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

class HostSsnFilesFmTest : public TScriptedWindowTest<TScriptedSessions, THostSsnFilesWindow> {
 protected:
  void OpenRunning(const TList& List) {
    Module->State = tsRunning;
    Module->SetHost("\\\\SERVER");
    OpenWindow();
    Module->Show(List);
  }
  // Clicks the close button and answers the question; FollowUp expects a message box after.
  void CloseAnswering(TQuestionAnswer& Answer) {
    W.ClickButton(IdSsnConnClose);
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
};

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

TEST_F(HostSsnFilesFmTest, EachKindAsksWhatEndsAndWhoseAndClosesThatAfterYes) {
  struct TCase {
    const char* Row;
    const char* Question;
    TClose Close;
  };
  const TCase Cases[] = {
      {"alice/0+", "Close every session of user \"alice\"? The files the user has open are closed with them.",
       {"user", "\\\\SERVER", "alice", "", 0}},
      {"Sessions (1)/1+", "Close every session of user \"bob\"? The files the user has open are closed with them.",
       {"user", "\\\\SERVER", "bob", "", 0}},
      {"Files (2)/3+", "Close every session of user \"alice\"? The files the user has open are closed with them.",
       {"user", "\\\\SERVER", "alice", "", 0}},
      {"\\\\PC2|01:02:05|1 d. 01:01:01/2", "Close the session of user \"alice\" from computer \\\\PC2?",
       {"session", "\\\\SERVER", "alice", "\\\\PC2", 0}},
      {"PC3|00:00:59|00:01:00/2", "Close the session of user \"bob\" from computer PC3?",
       {"session", "\\\\SERVER", "bob", "PC3", 0}},
      {"C:\\docs\\a.txt|7|Read/Exec; Write|0/4", "Close the file \"C:\\docs\\a.txt\" (ID 7) that user \"alice\" has open?",
       {"file", "\\\\SERVER", "", "", 7}},
      // A file of a user without a name is closed by its identifier alone.
      {"E:\\x|9||1/4", "Close the file \"E:\\x\" (ID 9) that user \"\" has open?", {"file", "\\\\SERVER", "", "", 9}},
  };
  OpenRunning(Office());
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Row);
    Module->Closes.clear();
    W.Select(Case.Row);
    TQuestionAnswer Answer(TQuestionAnswer::ByYes);
    CloseAnswering(Answer);
    EXPECT_EQ(Answer.Caption, "Lumidex");
    EXPECT_EQ(Answer.Text, Case.Question);
    EXPECT_TRUE(Answer.HasYes && Answer.HasNo);
    EXPECT_FALSE(Answer.HasCancel);
    EXPECT_EQ(Answer.DefaultId, IDNO);
    EXPECT_EQ(Module->Closes, (std::vector<TClose>{Case.Close}));
  }
  // The monitored host is whatever the module holds: the local computer is nil.
  Module->SetHost(nullptr);
  Module->Closes.clear();
  W.Select("bob/0+");
  TQuestionAnswer Answer(TQuestionAnswer::ByYes);
  CloseAnswering(Answer);
  EXPECT_EQ(Module->Closes, (std::vector<TClose>{{"user", "(nil)", "bob", "", 0}}));
}

TEST_F(HostSsnFilesFmTest, NoEscapeAndEnterCloseNothing) {
  OpenRunning(Office());
  W.Select("\\\\PC1|00:00:05|00:00:01/2");
  for (const auto Way : {TQuestionAnswer::ByNo, TQuestionAnswer::ByEscape, TQuestionAnswer::ByEnter}) {
    SCOPED_TRACE(static_cast<int>(Way));
    TQuestionAnswer Answer(Way);
    CloseAnswering(Answer);
    EXPECT_TRUE(Module->Closes.empty());
    EXPECT_EQ(W.SelectedLine(), "    \\\\PC1|00:00:05|00:00:01/2");
  }
}

TEST_F(HostSsnFilesFmTest, AUserWithoutANameIsNeverClosed) {
  OpenRunning(Office());
  for (const char* Row : {"<Unnamed>/0+", "Files (1)/3+"}) {
    SCOPED_TRACE(Row);
    W.Select(Row);
    EXPECT_FALSE(W.ButtonEnabled(IdSsnConnClose));
    SendMessageA(W.Form, WM_COMMAND, IdSsnConnClose, reinterpret_cast<LPARAM>(W.Bar));
    EXPECT_TRUE(Module->Closes.empty());
  }
}

// The list changes while the question is open: what was asked about is looked for in the
// latest list before anything is closed.
TEST_F(HostSsnFilesFmTest, ATargetGoneOrNowAnotherFileWhileAskingClosesNothing) {
  struct TCase {
    const char* Row;
    std::function<void(TList&)> Change;
    bool Closed;
  };
  const TCase Cases[] = {
      {"\\\\PC1|00:00:05|00:00:01/2", [](TList& L) { L[0].Sessions.erase(L[0].Sessions.begin()); }, false},
      {"bob/0+", [](TList& L) { L.erase(L.begin() + 1); }, false},
      // The identifier now stands for another file.
      {"C:\\docs\\a.txt|7|Read/Exec; Write|0/4", [](TList& L) { L[0].Files[0].Path = "C:\\docs\\b.txt"; }, false},
      // Only counts and times changed: the same session is closed.
      {"\\\\PC2|01:02:05|1 d. 01:01:01/2",
       [](TList& L) {
         L[0].Sessions.erase(L[0].Sessions.begin());
         L[0].Sessions[0].Time = 4000;
       },
       true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Row);
    OpenRunning(Office());
    W.Select(Case.Row);
    TList Changed = Office();
    Case.Change(Changed);
    TQuestionAnswer Answer(TQuestionAnswer::ByYes, [&] { Module->Show(Changed); }, !Case.Closed);
    CloseAnswering(Answer);
    EXPECT_EQ(Module->Closes.size(), Case.Closed ? 1u : 0u);
    if (!Case.Closed) {
      ASSERT_TRUE(Answer.Then && Answer.Then->Seen);
      EXPECT_EQ(Answer.Then->Caption, "Lumidex");
      EXPECT_EQ(Answer.Then->Text, "It is no longer open: nothing was closed.");
    }
    W.Close();
  }
}

TEST_F(HostSsnFilesFmTest, AFailedCloseShowsTheSystemsText) {
  OpenRunning(Office());
  Module->CloseError = ERROR_ACCESS_DENIED;
  W.Select("alice/0+");
  TQuestionAnswer Answer(TQuestionAnswer::ByYes, {}, true);
  CloseAnswering(Answer);
  ASSERT_EQ(Module->Closes.size(), 1u);
  ASSERT_TRUE(Answer.Then && Answer.Then->Seen);
  EXPECT_EQ(Answer.Then->Caption, "Lumidex");
  EXPECT_EQ(Answer.Then->Text, GetSysErrorText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Answer.Then->HasIcon);
  EXPECT_EQ(W.StatusText(SsnPanelState), GetSysErrorText(ERROR_ACCESS_DENIED));
}

TEST_F(HostSsnFilesFmTest, MonitoringButtonAndEnterStartAndStop) {
  OpenWindow();
  EXPECT_EQ(WindowText(W.Form), "Connected users - Lumidex");
  EXPECT_EQ(W.StatusText(SsnPanelHost), "Localhost");
  EXPECT_EQ(W.StatusText(SsnPanelState), "Monitoring stopped");
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStart);
  EXPECT_EQ(W.Hint(IdSsnMonitoring), "Start monitoring");
  EXPECT_EQ(W.Hint(W.Edit), "HostName");
  EXPECT_FALSE(W.ButtonEnabled(IdSsnConnClose));

  // Enter in the box starts monitoring of the host typed.
  W.EnterHostName("fileserver");
  EXPECT_EQ(Module->HostsSet, (std::vector<std::string>{"fileserver"}));
  EXPECT_EQ(Module->SettingsLoads, 1);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStop);
  EXPECT_EQ(W.Hint(IdSsnMonitoring), "Stop monitoring");
  EXPECT_EQ(W.StatusText(SsnPanelState), "Starting...");  // until the run begins
  EXPECT_EQ(W.StatusText(SsnPanelHost), "\\\\FILESERVER");
  Module->PostRunStarted();
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStop);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 0");
  Module->Show(Office());
  ASSERT_EQ(W.Outline().size(), OfficeOutline.size());

  // Running: the button stops and the tree empties at once; the end notice shows the stopped look.
  W.ClickButton(IdSsnMonitoring);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning, tsStopped}));
  EXPECT_TRUE(W.Outline().empty());
  Module->PostRunEnded();
  W.Pump();
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStart);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Monitoring stopped");

  // An empty box monitors the local computer.
  W.EnterHostName("");
  EXPECT_EQ(Module->HostsSet.back(), "(nil)");
  EXPECT_EQ(W.StatusText(SsnPanelHost), "Localhost");
  Module->PostRunStarted();
  Module->Show(Office());
  W.Pump();
  EXPECT_TRUE(W.Outline().empty());  // the run start came after the list

  // A start the module refuses shows why; a suspended module is not resumed.
  Module->State = tsStopped;
  Module->StartError = ERROR_NOT_ENOUGH_MEMORY;
  W.ClickButton(IdSsnMonitoring);
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStart);
  EXPECT_EQ(W.StatusText(SsnPanelState), GetSysErrorText(ERROR_NOT_ENOUGH_MEMORY));
  Module->State = tsSuspended;
  Module->StateRequests.clear();
  W.ClickButton(IdSsnMonitoring);
  EXPECT_TRUE(Module->StateRequests.empty());
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStart);
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 0");
}

TEST_F(HostSsnFilesFmTest, TheModulesErrorReplacesTheUserCount) {
  OpenRunning({});
  Module->LastError = ERROR_NOT_SUPPORTED;
  Module->Show(Office());
  EXPECT_EQ(W.StatusText(SsnPanelState), GetSysErrorText(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(W.Outline(), OfficeOutline);
  Module->Show(Office());
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 3");
}

// Polls that fail keep the last tree and its selection; the bar shows the error with the
// time the failures began, through later failures and a filter, until a list comes.
TEST_F(HostSsnFilesFmTest, FailedPollsKeepTheTreeAndShowTheErrorSinceTheyBegan) {
  OpenRunning(Office());
  W.Select("alice/0+");
  const auto Fail = [&] {
    Module->LastError = ERROR_BAD_NETPATH;
    SendMessageA(Module->NotifyWnd.load(), WM_MODULE_NOTIFY, ERROR_BAD_NETPATH, MN_POLL_FAILED);
  };
  const std::string Selected = W.SelectedLine();
  ASSERT_FALSE(Selected.empty());
  Fail();
  EXPECT_EQ(W.SelectedLine(), Selected);
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));
  const std::string Error = GetSysErrorText(ERROR_BAD_NETPATH);
  EXPECT_EQ(W.Outline(), OfficeOutline);
  const std::string Status = W.StatusText(SsnPanelState);
  ASSERT_EQ(Status.rfind(Error, 0), 0u) << Status;
  EXPECT_TRUE(std::regex_match(Status.substr(Error.size()), std::regex(R"( \(since \d\d:\d\d:\d\d\))"))) << Status;
  Fail();
  EXPECT_EQ(W.StatusText(SsnPanelState), Status);
  W.TypeFilter("alice");
  EXPECT_EQ(W.StatusText(SsnPanelState), Status);
  W.TypeFilter("");
  EXPECT_EQ(W.StatusText(SsnPanelHost), "\\\\SERVER");
  Module->Show(Office());
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 3");
}

TEST_F(HostSsnFilesFmTest, WithoutModuleTheButtonIsDisabledAndNothingHappens) {
  ASSERT_TRUE(W.Open(nullptr));
  EXPECT_FALSE(W.ButtonEnabled(IdSsnMonitoring));
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStop);  // the layout's image
  EXPECT_EQ(W.StatusText(SsnPanelState), "Module interface not initialized.");
  Module->Build(Office());
  SendMessageA(W.Form, WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(Module->First()), 0);
  W.EnterHostName("x");
  EXPECT_TRUE(W.Outline().empty());
  EXPECT_TRUE(Module->HostsSet.empty());
}

TEST_F(HostSsnFilesFmTest, LanguageFileTextsAndAMissingNounKeepsTheBuiltInOne) {
  Dir.Write("Test.ini",
            "[HostSessionsFilesWnd]\r\n11100=Benutzer\r\n11102=Angemeldet\r\n111061=(ohne)\r\n"
            "111062=Sitzungen\r\n111063=Dateien\r\n1110720=Rechner\r\n111080=Schließen\r\n"
            "111081=Sitzungen des Benutzers\r\n11202=Sitzung von %s an %s beenden?\r\n");
  ASSERT_TRUE(Settings.UseLanguage(Dir.File("Test.ini")));
  OpenRunning(Office());
  EXPECT_EQ(WindowText(W.Form), "Benutzer - Lumidex");
  EXPECT_EQ(W.StatusText(SsnPanelState), "Angemeldet: 3");
  EXPECT_EQ(W.Outline()[1], "  Sitzungen (2)/1+");
  EXPECT_EQ(W.Outline()[10], "(ohne)/0+");
  W.Select("PC3|00:00:59|00:01:00/2");
  EXPECT_EQ(W.Hint(IdSsnConnClose), "Schließen session");  // no 111083 in the file
  EXPECT_EQ(W.HeaderTitles(), "Rechner|Time|Idle time|");
  TQuestionAnswer Answer(TQuestionAnswer::ByNo);
  CloseAnswering(Answer);
  EXPECT_EQ(Answer.Text, "Sitzung von bob an PC3 beenden?");

  // Settings saved: the texts shown change at once, rows included.
  Dir.Write("Test.ini", "[HostSessionsFilesWnd]\r\n111061=(anonym)\r\n111062=Verbindungen\r\n");
  PostMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);
  W.Pump();
  EXPECT_EQ(W.Outline()[1], "  Verbindungen (2)/1+");
  EXPECT_EQ(W.Outline()[10], "(anonym)/0+");
  EXPECT_EQ(W.SelectedLine(), "    PC3|00:00:59|00:01:00/2");
}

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
