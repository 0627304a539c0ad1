// The connected users window with a scripted module: rows in the list's order with their
// columns, durations and permissions; the selection kept by what it stands for while the
// list changes; the window's own copy of the records; the question before each close,
// its answers and the close's arguments; the list changing under the question; a failed
// close; the monitoring button and the host name box; languages.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HostSsnFilesWindow.h"
#include "ScriptedSessions.h"
#include "ScriptedWindowTest.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/SessionRows.h"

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
TEST_F(HostSsnFilesFmTest, TreeAfterAnySequenceOfListsIsTheTreeOfTheLast) {
  OpenRunning({});
  std::mt19937 Random(20240611);
  auto Pick = [&](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
  auto RandomList = [&] {
    TList List;
    const int Users = Pick(6);
    for (int u = 0; u < Users; ++u) {
      TUser U{"user" + std::to_string(Pick(8)), {}, {}, Pick(10) == 0};
      for (int s = Pick(4); s > 0; --s) U.Sessions.push_back({"PC" + std::to_string(Pick(5)), 1u + Pick(3), 0});
      for (int f = Pick(4); f > 0; --f)
        U.Files.push_back({static_cast<uint32_t>(Pick(4)), "F" + std::to_string(Pick(3)),
                           static_cast<uint32_t>(Pick(8)), static_cast<uint32_t>(Pick(2))});
      List.push_back(U);
    }
    return List;
  };
  for (int Round = 0; Round < 80; ++Round) {
    SCOPED_TRACE(Round);
    const TList List = RandomList();
    Module->Show(List);
    ASSERT_EQ(W.Outline(), OutlineOf(List));
    EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: " + std::to_string(List.size()));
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

TEST_F(HostSsnFilesFmTest, RightClickSelectsTheRowUnderTheMouse) {
  OpenRunning(Office());
  W.RightClick(W.ItemOf("PC3|00:00:59|00:01:00/2"));
  EXPECT_EQ(W.SelectedLine(), "    PC3|00:00:59|00:01:00/2");
  EXPECT_TRUE(W.ButtonEnabled(IdSsnConnClose));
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
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 0");
  EXPECT_EQ(W.StatusText(SsnPanelHost), "\\\\FILESERVER");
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

}  // namespace
