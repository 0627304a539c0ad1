// The connected users window's commands: the question before each close, its answers and
// the close's arguments; the list changing under the question; a failed close; the
// monitoring button, the host name box and errors; languages.
#include "HostSsnFilesFmFixture.h"

namespace {

using namespace HostSsnFilesFmTests;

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

}  // namespace
