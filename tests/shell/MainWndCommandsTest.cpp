// The main window's commands and its end: module commands with a scripted engine, the
// popup menu's texts, language and settings read at creation, the about box, the log
// viewer, the monitors started at once, and the orderly end.
#include "MainWndFixture.h"

#include <utility>

#include "support/MessageBoxAnswer.h"

namespace {

using namespace MainWndTests;

TEST_F(MainWndTest, StartStopCommandCreatesRunsAndStopsTheEngine) {
  WriteIni();
  StartMain();
  EXPECT_EQ(TStubScanner::Created, 0);  // engines come on first use

  // The first start/stop command of a module creates its engine; the checks that follow read that
  // engine through Main->Modules.
  Command(ModuleCommand(miIPPorts, maStartStop));
  TLumidexTask* Scanner = Main->Modules[miIPPorts];
  ASSERT_NE(Scanner, nullptr);
  EXPECT_EQ(TStubScanner::Created, 1);
  EXPECT_STREQ(Scanner->IniFileName, IniPath.c_str());
  EXPECT_EQ(TStubScanner::LoadSettingsCalls, 2);  // at creation, and again before the start
  EXPECT_EQ(Scanner->GetState(), tsRunning);
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  // Item 0 of each module's submenu follows its engine's state, so only the running scanner shows
  // the stop text; the menu is released before it is built again.
  TTrayMenu& Menu = Main->BuildPopupMenu();
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Stop scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miNetTree), 0), "Start scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miSessionsFiles), 0), "Start monitoring");
  Main->ReleasePopupMenu();

  // The second start/stop on the same engine stops it rather than creating another, so Created
  // stays 1.
  Command(ModuleCommand(miIPPorts, maStartStop));
  EXPECT_EQ(Scanner->GetState(), tsStopped);
  EXPECT_NE(Log().find(TStubScanner::StopLine), std::string::npos);
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().SubMenu(miIPPorts), 0), "Start scanning");
  EXPECT_EQ(TStubScanner::Created, 1);
}

TEST_F(MainWndTest, CommandsOutsideTheMenuChangeNothing) {
  WriteIni();
  StartMain();
  // Ids that are no menu command, one with a non-zero high word; none may create an engine.
  for (UINT_PTR Id : {UINT_PTR{76}, UINT_PTR{91}, UINT_PTR{0x1003D}, UINT_PTR{10}, UINT_PTR{15}, UINT_PTR{3}}) {
    Command(Id);
    EXPECT_EQ(TStubScanner::Created, 0) << Id;
  }
  // Modules without an engine keep their items, and their commands do nothing.
  Command(ModuleCommand(miSessionsFiles, maStartStop));
  // Showing the window of a module without an engine must not load the window library either.
  Command(ModuleCommand(miSNMPConns, maShowWindow));
  EXPECT_EQ(Main->Modules[miSessionsFiles], nullptr);
  EXPECT_FALSE(LibraryLoaded());
  EXPECT_TRUE(IsWindow(Main->Handle));
}

TEST_F(MainWndTest, LanguageFileGivesMenuAndEngineTexts) {
  // The file gives only some keys: 102 is missing, so item 1 keeps the built-in "Options...",
  // while 2013 and 2012 join, with a blank between them, into "Starte Suche".
  Dir.Write("de.ini",
            "[MainMenu]\r\n101=Info...\r\n2012=Suche\r\n2013=Starte\r\n"
            "[HostIPPorts]\r\n1301=Portsuche gestartet \"%s\" (%s).\r\n");
  WriteIni(Dir.File("de.ini"));
  StartMain();
  EXPECT_EQ(LoadMessagesCalls, 1);  // before any engine exists
  EXPECT_EQ(LoadedMessage, "Portsuche gestartet \"%s\" (%s).");
  TTrayMenu& Menu = Main->BuildPopupMenu();
  EXPECT_EQ(MenuText(Menu.Handle(), 0), "Info...");
  EXPECT_EQ(MenuText(Menu.Handle(), 1), "Options...");
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Starte Suche");
}

TEST_F(MainWndTest, NoLanguageFileKeepsTheBuiltInTexts) {
  WriteIni("");  // names the program folder, which is no file
  StartMain();
  EXPECT_EQ(LoadMessagesCalls, 0);
  // With no language file to read, LoadLanguage reports false and the built-in texts remain.
  EXPECT_FALSE(Main->LoadLanguage(true));
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().Handle(), 0), "About...");
}

TEST_F(MainWndTest, EndClosesWindowsThenStopsAndFreesEngines) {
  WriteIni();
  StartMain();
  Command(ModuleCommand(miIPPorts, maStartStop));
  Command(ModuleCommand(miIPPorts, maShowWindow));
  Command(cmOptions);
  // Both windows are taken before the reset, since the object holding them is gone afterwards.
  const HWND Scan = WindowOf(wtIPPorts);
  const HWND Options = Main->UiLib.OptionsWnd;
  ASSERT_TRUE(Scan && Options);
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  // Destroying the object ends everything: windows closed, library unloaded, engine stopped, its
  // stop line logged and it freed once, window class unregistered and WndMain cleared.
  Main.reset();
  EXPECT_FALSE(IsWindow(Scan));
  EXPECT_FALSE(IsWindow(Options));
  EXPECT_FALSE(LibraryLoaded());
  EXPECT_EQ(TStubScanner::Freed, 1);
  EXPECT_NE(Log().find(TStubScanner::StopLine), std::string::npos);
  WNDCLASSA Class;
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), MainWindowClass, &Class));
  EXPECT_EQ(WndMain, nullptr);
}

TEST_F(MainWndTest, AboutBoxNamesVersionAndBuild) {
  WriteIni();
  StartMain();
  // Created before the command so it is already watching when the box appears.
  TMessageBoxAnswer Watch;
  Command(cmAbout);
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Caption, "About Lumidex");
  // A prefix test on the box text: rfind at position 0 yields 0 only when the text starts with
  // that line.
  EXPECT_EQ(Watch.Text.rfind("\"Lumidex\" version 1.1 build 3432\r\n\r\n", 0), 0u) << Watch.Text;
}

TEST_F(MainWndTest, SettingsOfTheWindowAreReadAtCreation) {
  WriteIni("", "[Common]\r\nLogFilesPath=logs\r\n");
  StartMain();
  EXPECT_EQ(Main->LogFilesPath(), GetProgramDir() + "logs\\");  // the backslash is added
  EXPECT_FALSE(Main->TrayIconShown());                           // TrayIcon=0
  Main.reset();
  DeleteFileA(IniPath.c_str());  // no settings file: empty log folder, tray icon wanted
  StartMain();
  EXPECT_EQ(Main->LogFilesPath(), "");
}

TEST_F(MainWndTest, ExitDestroysTheWindowAndQuitsTheLoop) {
  WriteIni();
  StartMain();
  Command(cmExit);
  // Exit destroys the window, clears Handle, and posts a quit with code 0 to this thread's queue.
  EXPECT_EQ(Main->Handle, nullptr);
  MSG Msg;
  ASSERT_TRUE(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(Msg.wParam, 0u);
}

TEST_F(MainWndTest, EndOfSessionQuitsOnlyWhenTheSystemShutsDown) {
  struct TCase {
    WPARAM Ending;
    LPARAM Kind;
    bool Quits;
  };
  // Only an ending session without the logoff flag quits; a cancelled shutdown or a logoff leaves
  // the loop running.
  const TCase Cases[] = {
      {TRUE, 0, true},                                   // shutdown
      {FALSE, 0, false},                                 // a shutdown that was cancelled
      {TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF), false},
      {FALSE, static_cast<LPARAM>(ENDSESSION_LOGOFF), false},
  };
  WriteIni();
  StartMain();
  for (const TCase& Case : Cases) {
    SendMessageA(Main->Handle, WM_ENDSESSION, Case.Ending, Case.Kind);
    MSG Msg;
    // PM_REMOVE takes the quit message out, so it cannot count for the next case.
    EXPECT_EQ(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, Case.Quits)
        << "wParam " << Case.Ending << ", lParam " << Case.Kind;
    EXPECT_TRUE(IsWindow(Main->Handle));  // the window goes with the object
  }
}

TEST_F(MainWndTest, ViewLogOpensNothingWithoutALogName) {
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Startup]\r\nTrayIcon=0\r\n"));  // the scanner logs nothing
  StartMain();
  // Seen still false after Stop means no box appeared during the watch.
  TMessageBoxAnswer Watch(IDOK, 1000);
  Command(ModuleCommand(miIPPorts, maViewLog));
  Watch.Stop();
  EXPECT_FALSE(Watch.Seen);
  ASSERT_NE(Main->Modules[miIPPorts], nullptr);  // created on first use all the same
}

TEST_F(MainWndTest, ViewLogReportsALogThatCannotBeOpened) {
  // Set before WriteIni so the settings written for this test name a log in a folder that does not
  // exist.
  LogPath = Dir.File("missing\\scan.log");  // no such folder: the log never opens
  WriteIni();
  StartMain();
  TMessageBoxAnswer Watch;
  Command(ModuleCommand(miIPPorts, maViewLog));
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Caption, "Lumidex");
  EXPECT_NE(Watch.Text.find("Can't open log file:"), std::string::npos) << Watch.Text;
  EXPECT_NE(Watch.Text.find(LogPath), std::string::npos) << Watch.Text;
}

TEST_F(MainWndTest, RunAutoPostsTheMonitorsStartCommands) {
  struct TCase {
    const char* SessionsFiles;  // RunAuto of each monitor; nil: no key
    const char* SNMPConn;
    bool SessionsFilesRuns;
    bool SNMPConnRuns;
  };
  // "1" and "2" start a monitor; "0", "-1" and a missing key do not.
  const TCase Cases[] = {
      {"1", "1", true, true},
      {"0", "2", false, true},
      {"-1", nullptr, false, false},
      {nullptr, "0", false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.SessionsFiles ? Case.SessionsFiles : "-") + "/" +
                 (Case.SNMPConn ? Case.SNMPConn : "-"));
    // NetworkTree has no RunAuto handling, which the check on miNetTree below confirms.
    std::string Extra = "[NetworkTree]\r\nRunAuto=1\r\n";  // no RunAuto module: ignored
    if (Case.SessionsFiles) Extra += "[HostSessionsFiles]\r\nRunAuto=" + std::string(Case.SessionsFiles) + "\r\n";
    if (Case.SNMPConn) Extra += "[HostSNMPConn]\r\nRunAuto=" + std::string(Case.SNMPConn) + "\r\n";
    WriteIni("", Extra);
    // Every stub kind is registered so both monitors can get an engine.
    StartMain(AllStubKinds);
    TIniFile Ini;
    ASSERT_TRUE(Ini.Open(IniPath));
    // The start commands are only posted; the engines appear once PumpFor handles the queue.
    Main->PostRunAutoCommands(Ini);
    EXPECT_EQ(Main->Modules[miSessionsFiles], nullptr);  // posted, not yet handled
    PumpFor(0);
    for (const auto& [Index, Runs] : {std::pair{miSessionsFiles, Case.SessionsFilesRuns},
                                      std::pair{miSNMPConns, Case.SNMPConnRuns}}) {
      TLumidexTask* Engine = Main->Modules[Index];
      if (!Runs) {
        EXPECT_EQ(Engine, nullptr) << Index;
        continue;
      }
      ASSERT_NE(Engine, nullptr) << Index;
      EXPECT_EQ(Engine->GetState(), tsRunning) << Index;
    }
    EXPECT_EQ(Main->Modules[miNetTree], nullptr);
    EXPECT_EQ(Main->Modules[miIPPorts], nullptr);
    EXPECT_EQ(Main->OpenWindowCount(), 0);  // started without any window
    // Destroying the window at the end of each case gives the next one a fresh window read from
    // its own settings file.
    Main.reset();
  }
}

}  // namespace
