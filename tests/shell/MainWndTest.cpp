// The main window in-process: module commands with a scripted engine, the popup menu,
// the tray icon, binding of a stand-in window library and of the real one, the
// message loop, language reloads and the orderly end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "FakeUiLib.h"
#include "StubEngine.h"
#include "common/VelFileUtils.h"
#include "common/VelWinShell.h"
#include "shell/MainWnd.h"
#include "shell/MessageLoop.h"
#include "support/MessageBoxAnswer.h"
#include "support/TestSupport.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"
#include "uilib/controls/StringGrid.h"

namespace {

bool LibraryLoaded() {
  return GetModuleHandleA(FakeUiLibName) != nullptr;
}

INT_PTR Prop(HWND Wnd, const char* Name) {
  return FakeProp(Wnd, Name);
}

// Reads into a 256-byte buffer that starts empty, so a failed read gives "" and a longer caption
// comes back cut short.
std::string Caption(HWND Wnd) {
  char Text[256] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

// Selects the item by its zero-based position, not by command id; with no item at that position
// the empty buffer gives "".
std::string MenuText(HMENU Menu, UINT Position) {
  char Text[256] = "";
  GetMenuStringA(Menu, Position, Text, sizeof(Text), MF_BYPOSITION);
  return Text;
}

// Used to check that a control in the real library's window belongs to the string grid class.
std::string ClassOf(HWND Wnd) {
  char Name[64] = "";
  GetClassNameA(Wnd, Name, sizeof(Name));
  return Name;
}

std::string GridCell(HWND Grid, int Col, int Row) {
  char Text[256] = "";
  TSGCellText Query{Col, Row, Text, sizeof(Text)};
  return SendMessageA(Grid, SGM_GETCELLTEXT, 0, reinterpret_cast<LPARAM>(&Query)) < 0 ? "<none>" : Text;
}

// The grid answers its row count as the message result.
int GridRows(HWND Grid) {
  return static_cast<int>(SendMessageA(Grid, SGM_GETROWCOUNT, 0, 0));
}

// Same check as LibraryLoaded, but for the real window library's file name.
bool RealLibraryLoaded() {
  return GetModuleHandleA(UiLibraryFileName) != nullptr;
}

// What the main window asked of the notification area.
struct TTrayCall {
  // The NIM_ request (add or delete) that the main window made.
  DWORD Message;
  HWND Wnd;
  UINT Id;
  UINT Flags;
  UINT Callback;
  // Records only whether an icon handle was given; the handle itself changes from run to run.
  bool HasIcon;
  // Copied out of szTip so it still exists after the main window's NOTIFYICONDATAA is gone.
  std::string Tip;
};
// Each request in the order made; TrayIconTest::SetUp clears it, and so do tests just before the
// step they check.
std::vector<TTrayCall> TrayCalls;
// What the recorder answers; FALSE makes the main window see the shell refuse the icon.
BOOL TrayAnswer = TRUE;
// Stands in for the notification-area call through SetShellNotifyIcon: it records each request and
// answers TrayAnswer, so no icon reaches the real taskbar. Data is read without a null check.
BOOL WINAPI RecordTrayCall(DWORD Message, PNOTIFYICONDATAA Data) {
  TrayCalls.push_back({Message, Data->hWnd, Data->uID, Data->uFlags, Data->uCallbackMessage, Data->hIcon != nullptr,
                       Data->szTip});
  return TrayAnswer;
}

// Counts calls of the port scanner's message loader; SetUp sets it back to zero.
int LoadMessagesCalls = 0;
std::string LoadedMessage;
// Message loader of the port scanner kind. It reads key 1301 of [HostIPPorts] and falls back to
// the text it already holds, so LoadedMessage keeps the last language that had the key. It always
// returns true.
bool LoadStubMessages(TIniFile& Lang) {
  ++LoadMessagesCalls;
  LoadedMessage = Lang.ReadString("HostIPPorts", "1301", LoadedMessage);
  return true;
}

// Network tree and port scanner get the stub engine; the two monitors have none.
const TModuleKinds StubKinds = {{
    {&TStubScanner::Create, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {&TStubScanner::Create, &LoadStubMessages},
}};
// Every module gets the stub engine.
const TModuleKinds AllStubKinds = {{
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
}};

class MainWndTest : public ::testing::Test {
 protected:
  // The copies are taken before anything can change the tables.
  void SetUp() override {
    FItems = MainMenuItems;
    FWords = MenuWords;
    FStops = MenuShowsStop;
    // The stub's counters and flags are static and shared by all tests, so each test starts them
    // from zero.
    TStubScanner::Reset();
    LoadMessagesCalls = 0;
    LoadedMessage.clear();
    // The library's windows read Lumidex.ini from the program folder, as in the product.
    IniPath = GetProgramDir() + SettingsFileName;
    LogPath = Dir.File("scan.log");
  }
  void TearDown() override {
    // Destroying the main window first closes its windows and stops its engines, and it may post a
    // quit message. Only then are quit messages drained and the settings file removed.
    Main.reset();
    // The window's end posts the quit message; it must not end the next test's message box.
    MSG Msg;
    // Drains every queued WM_QUIT, not just one.
    while (PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    DeleteFileA(IniPath.c_str());
    MainMenuItems = FItems;
    MenuWords = FWords;
    MenuShowsStop = FStops;
  }

  // Each call rewrites the whole file, so a second call replaces the language file name. Extra
  // goes after the [HostIPPorts] keys and must open its own section, or its keys land in
  // [HostIPPorts]; for example, "[Common]\r\nLogFilesPath=logs\r\n".
  void WriteIni(const std::string& LanguageFile = "", const std::string& Extra = "") {
    ASSERT_TRUE(WriteWholeFile(IniPath, "[Startup]\r\nTrayIcon=" + TrayIcon + "\r\n[Interface]\r\nLanguageFile=" + LanguageFile +
                                            "\r\n[HostIPPorts]\r\nLogEnabled=1\r\nLogFileName=" + LogPath +
                                            "\r\n" + Extra));
  }
  // An ASSERT in this void helper ends only the helper, not the test. The library name is set
  // after construction, and windows opened later load the library by that name.
  void StartMain(const TModuleKinds& Kinds = StubKinds) {
    Main = std::make_unique<TWndMain>(GetModuleHandleA(nullptr), IniPath, Kinds);
    ASSERT_NE(Main->Handle, nullptr);
    Main->SetUiLibraryName(FakeUiLibName);
  }
  // SendMessageA returns only after the command is handled, so checks on the next line see its
  // result.
  void Command(UINT_PTR Id) { SendMessageA(Main->Handle, WM_COMMAND, Id, 0); }
  // Returns the first listed entry of that kind that has a window, or nullptr when none is open.
  HWND WindowOf(int Kind) {
    for (const TWindowEntry& Entry : Main->UiLib.Windows)
      if (Entry.Kind == Kind && Entry.Wnd) return Entry.Wnd;
    return nullptr;
  }
  // Reads the whole scan log the engine writes to LogPath.
  std::string Log() { return Dir.Read("scan.log"); }

  TTempDir Dir;
  std::string IniPath;
  std::string LogPath;
  // "0" by default, so MainWndTest runs without a tray icon; TrayIconTest sets "1".
  std::string TrayIcon = "0";
  std::unique_ptr<TWndMain> Main;

 private:
  // Copies of the global tables, restored in TearDown.
  std::array<TMnItemInfo, MainMenuCount> FItems;
  TMenuWords FWords;
  std::array<bool, ModuleCount> FStops;
};

// Engines are created on first use, so the first start/stop command creates the scanner, loads its
// settings and starts it.
TEST_F(MainWndTest, StartStopCommandCreatesRunsAndStopsTheEngine) {
  WriteIni();
  StartMain();
  EXPECT_EQ(TStubScanner::Created, 0);  // engines come on first use

  Command(ModuleCommand(miIPPorts, maStartStop));
  TLumidexTask* Scanner = Main->Modules[miIPPorts];
  ASSERT_NE(Scanner, nullptr);
  EXPECT_EQ(TStubScanner::Created, 1);
  EXPECT_STREQ(Scanner->IniFileName, IniPath.c_str());
  EXPECT_EQ(TStubScanner::LoadSettingsCalls, 2);  // at creation, and again before the start
  EXPECT_EQ(Scanner->GetState(), tsRunning);
  // The run goes on a worker thread, so the test pumps messages until the stub writes its start
  // line to the log.
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  // The menu is built on request and released after its texts are read.
  TTrayMenu& Menu = Main->BuildPopupMenu();
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Stop scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miNetTree), 0), "Start scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miSessionsFiles), 0), "Start monitoring");
  Main->ReleasePopupMenu();

  // The same command toggles: a running engine is stopped, and no second engine is created.
  Command(ModuleCommand(miIPPorts, maStartStop));
  EXPECT_EQ(Scanner->GetState(), tsStopped);
  EXPECT_NE(Log().find(TStubScanner::StopLine), std::string::npos);
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().SubMenu(miIPPorts), 0), "Start scanning");
  EXPECT_EQ(TStubScanner::Created, 1);
}

// None of these ids belongs to the menu, so none may create an engine.
TEST_F(MainWndTest, CommandsOutsideTheMenuChangeNothing) {
  WriteIni();
  StartMain();
  for (UINT_PTR Id : {UINT_PTR{76}, UINT_PTR{91}, UINT_PTR{0x1003D}, UINT_PTR{10}, UINT_PTR{15}, UINT_PTR{3}}) {
    Command(Id);
    EXPECT_EQ(TStubScanner::Created, 0) << Id;
  }
  // Modules without an engine keep their items, and their commands do nothing.
  Command(ModuleCommand(miSessionsFiles, maStartStop));
  Command(ModuleCommand(miSNMPConns, maShowWindow));
  // A module whose kind has no create function never gets an engine, even when its command
  // arrives.
  EXPECT_EQ(Main->Modules[miSessionsFiles], nullptr);
  EXPECT_FALSE(LibraryLoaded());
  EXPECT_TRUE(IsWindow(Main->Handle));
}

// The language file gives two menu words and the scanner's start message; keys it lacks keep their
// built-in texts.
TEST_F(MainWndTest, LanguageFileGivesMenuAndEngineTexts) {
  Dir.Write("de.ini",
            "[MainMenu]\r\n101=Info...\r\n2012=Suche\r\n2013=Starte\r\n"
            "[HostIPPorts]\r\n1301=Portsuche gestartet \"%s\" (%s).\r\n");
  WriteIni(Dir.File("de.ini"));
  StartMain();
  EXPECT_EQ(LoadMessagesCalls, 1);  // before any engine exists
  EXPECT_EQ(LoadedMessage, "Portsuche gestartet \"%s\" (%s).");
  TTrayMenu& Menu = Main->BuildPopupMenu();
  EXPECT_EQ(MenuText(Menu.Handle(), 0), "Info...");
  // The file has no text for this item, so the built-in one stays.
  EXPECT_EQ(MenuText(Menu.Handle(), 1), "Options...");
  // The start item is made from two words of the file, "Starte" first.
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Starte Suche");
}

// With an empty file name no language is read: the loader is never called and the built-in menu
// texts stay.
TEST_F(MainWndTest, NoLanguageFileKeepsTheBuiltInTexts) {
  WriteIni("");  // names the program folder, which is no file
  StartMain();
  EXPECT_EQ(LoadMessagesCalls, 0);
  // Asking for a reload without a file reports failure.
  EXPECT_FALSE(Main->LoadLanguage(true));
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().Handle(), 0), "About...");
}

// A module window loads the library when it opens and lets it go when it closes, and the engine's
// notify window follows the window.
TEST_F(MainWndTest, ModuleWindowBindsTheLibraryForItsLifetime) {
  WriteIni();
  StartMain();
  Command(ModuleCommand(miIPPorts, maStartStop));
  TLumidexTask* Scanner = Main->Modules[miIPPorts];
  ASSERT_NE(Scanner, nullptr);
  EXPECT_FALSE(LibraryLoaded());

  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_TRUE(LibraryLoaded());
  HWND Wnd = WindowOf(wtIPPorts);
  ASSERT_NE(Wnd, nullptr);
  EXPECT_EQ(Scanner->NotifyWnd.load(), Wnd);
  EXPECT_TRUE(IsWindowVisible(Wnd));
  EXPECT_EQ(Caption(Wnd), "IP ports scanner - Lumidex");
  EXPECT_EQ(Prop(Wnd, PropStateAtAttach), tsSuspended + 1);  // held still while the window read it
  EXPECT_EQ(Scanner->GetState(), tsRunning);                 // and running again afterwards

  // Asked again: the open window comes forward, no second one.
  ShowWindow(Wnd, SW_MINIMIZE);
  Command(ModuleCommand(miIPPorts, maShowWindow));
  EXPECT_EQ(WindowOf(wtIPPorts), Wnd);
  EXPECT_EQ(Main->OpenWindowCount(), 1);
  EXPECT_FALSE(IsIconic(Wnd));

  // Closed by the user: hidden, reported, destroyed, and the library goes with it.
  PostMessageA(Wnd, WM_CLOSE, 0, 0);
  // Closing goes through posted messages, so the library is released only once they are pumped.
  ASSERT_TRUE(PumpUntil([] { return !LibraryLoaded(); }));
  EXPECT_FALSE(IsWindow(Wnd));
  EXPECT_EQ(Scanner->NotifyWnd.load(), nullptr);
  EXPECT_EQ(Main->OpenWindowCount(), 0);
  EXPECT_EQ(Scanner->GetState(), tsRunning);  // the engine runs on without its window

  // Opening any window afterwards loads the library again.
  Command(ModuleCommand(miIPPorts, maShowWindow));
  EXPECT_TRUE(LibraryLoaded());
  EXPECT_NE(WindowOf(wtIPPorts), nullptr);
  EXPECT_EQ(Scanner->NotifyWnd.load(), WindowOf(wtIPPorts));
}

// Opening the window does not start a stopped engine.
TEST_F(MainWndTest, StoppedModuleStaysStoppedWhenItsWindowOpens) {
  WriteIni();
  StartMain();
  Command(ModuleCommand(miNetTree, maShowWindow));
  TLumidexTask* Tree = Main->Modules[miNetTree];
  ASSERT_NE(Tree, nullptr);
  HWND Wnd = WindowOf(wtNetTree);
  ASSERT_NE(Wnd, nullptr);
  // The stub answers no INetTree, so the form holds no module; the shell still binds it.
  EXPECT_EQ(Tree->NotifyWnd.load(), Wnd);
  EXPECT_EQ(Tree->GetState(), tsStopped);
  EXPECT_EQ(TStubScanner::Created, 1);
}

// One language notice from the Options window must reach each of the three open windows exactly
// once, the sending window included.
TEST_F(MainWndTest, SavedSettingsReachEveryOpenWindowOnce) {
  Dir.Write("a.ini", "[MainMenu]\r\n101=Info A\r\n");
  Dir.Write("b.ini", "[MainMenu]\r\n101=Info B\r\n[HostIPPorts]\r\n1301=B\r\n");
  WriteIni(Dir.File("a.ini"));
  StartMain();
  Command(cmOptions);
  Command(ModuleCommand(miNetTree, maShowWindow));
  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_EQ(Main->OpenWindowCount(), 3);
  ASSERT_NE(Main->UiLib.OptionsWnd, nullptr);
  Command(cmOptions);  // the open Options window comes forward
  EXPECT_EQ(Main->OpenWindowCount(), 3);

  // The Options window saved a new language.
  WriteIni(Dir.File("b.ini"));
  // WN_LANGUAGE names the Options window as the sender in wParam.
  SendMessageA(Main->Handle, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Main->UiLib.OptionsWnd), WN_LANGUAGE);
  const HWND Wnds[] = {Main->UiLib.OptionsWnd, WindowOf(wtNetTree), WindowOf(wtIPPorts)};
  ASSERT_TRUE(PumpUntil([&] {
    for (HWND Wnd : Wnds)
      if (Prop(Wnd, PropNotifyCount) < 1) return false;
    return true;
  }));
  // Pumping a while longer gives a second, late notice the chance to show before the counts are
  // checked.
  PumpFor(200);
  for (HWND Wnd : Wnds) EXPECT_EQ(Prop(Wnd, PropNotifyCount), 1) << Caption(Wnd);
  // The main menu reloads from the new file as well.
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().Handle(), 0), "Info B");
  // The scanner's messages come from the new file.
  EXPECT_EQ(LoadedMessage, "B");
}

// A library loaded again shows its built-in texts where the new language lacks a key, and does not
// keep the old language's title.
TEST_F(MainWndTest, ReloadedLibraryStartsFromTheBuiltInTexts) {
  Dir.Write("a.ini", "[HostIPPortsWnd]\r\n13100=Portsuche\r\n");
  Dir.Write("b.ini", "[Common]\r\nVersion=1.1\r\n");
  WriteIni(Dir.File("a.ini"));
  StartMain();
  Command(ModuleCommand(miIPPorts, maShowWindow));
  HWND Wnd = WindowOf(wtIPPorts);
  ASSERT_NE(Wnd, nullptr);
  EXPECT_EQ(Caption(Wnd), "Portsuche - Lumidex");
  PostMessageA(Wnd, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return !LibraryLoaded(); }));

  WriteIni(Dir.File("b.ini"));  // lacks the title key
  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_NE(WindowOf(wtIPPorts), nullptr);
  EXPECT_EQ(Caption(WindowOf(wtIPPorts)), "IP ports scanner - Lumidex");
}

// Ending closes every library window first, then stops and frees the engines, unregisters the
// window class and clears the global pointer.
TEST_F(MainWndTest, EndClosesWindowsThenStopsAndFreesEngines) {
  WriteIni();
  StartMain();
  Command(ModuleCommand(miIPPorts, maStartStop));
  Command(ModuleCommand(miIPPorts, maShowWindow));
  Command(cmOptions);
  const HWND Scan = WindowOf(wtIPPorts);
  const HWND Options = Main->UiLib.OptionsWnd;
  ASSERT_TRUE(Scan && Options);
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  Main.reset();
  EXPECT_FALSE(IsWindow(Scan));
  EXPECT_FALSE(IsWindow(Options));
  EXPECT_FALSE(LibraryLoaded());
  EXPECT_EQ(TStubScanner::Freed, 1);
  EXPECT_NE(Log().find(TStubScanner::StopLine), std::string::npos);
  WNDCLASSA Class;
  // The class is gone only when the end has run in full.
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), MainWindowClass, &Class));
  EXPECT_EQ(WndMain, nullptr);
}

TEST_F(MainWndTest, AboutBoxNamesVersionAndBuild) {
  WriteIni();
  StartMain();
  TMessageBoxAnswer Watch;
  Command(cmAbout);
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Caption, "About Lumidex");
  // rfind at position 0 tests only that the text starts with this line.
  EXPECT_EQ(Watch.Text.rfind("\"Lumidex\" version 1.1 build 3432\r\n\r\n", 0), 0u) << Watch.Text;
}

// Settings are read when the window is created: a relative log folder is put under the program
// folder with a trailing backslash.
TEST_F(MainWndTest, SettingsOfTheWindowAreReadAtCreation) {
  WriteIni("", "[Common]\r\nLogFilesPath=logs\r\n");
  StartMain();
  EXPECT_EQ(Main->LogFilesPath(), GetProgramDir() + "logs\\");  // the backslash is added
  EXPECT_FALSE(Main->TrayIconShown());                           // TrayIcon=0
  Main.reset();
  // Without the file the log folder stays empty.
  DeleteFileA(IniPath.c_str());  // no settings file: empty log folder, tray icon wanted
  StartMain();
  EXPECT_EQ(Main->LogFilesPath(), "");
}

// Exit destroys the window at once, clears Handle, and leaves a quit message with code 0 in the
// queue.
TEST_F(MainWndTest, ExitDestroysTheWindowAndQuitsTheLoop) {
  WriteIni();
  StartMain();
  Command(cmExit);
  EXPECT_EQ(Main->Handle, nullptr);
  MSG Msg;
  ASSERT_TRUE(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(Msg.wParam, 0u);
}

// Only a real end of the session with lParam 0 posts a quit; a cancelled end or a logoff does not.
TEST_F(MainWndTest, EndOfSessionQuitsOnlyWhenTheSystemShutsDown) {
  struct TCase {
    WPARAM Ending;
    LPARAM Kind;
    bool Quits;
  };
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
    EXPECT_EQ(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, Case.Quits)
        << "wParam " << Case.Ending << ", lParam " << Case.Kind;
    // The window stays until the object is destroyed, so each case can follow the one before.
    EXPECT_TRUE(IsWindow(Main->Handle));  // the window goes with the object
  }
}

// With no log name the view-log command shows no box, but it still creates the engine.
TEST_F(MainWndTest, ViewLogOpensNothingWithoutALogName) {
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Startup]\r\nTrayIcon=0\r\n"));  // the scanner logs nothing
  StartMain();
  TMessageBoxAnswer Watch(IDOK, 1000);
  Command(ModuleCommand(miIPPorts, maViewLog));
  Watch.Stop();
  EXPECT_FALSE(Watch.Seen);
  ASSERT_NE(Main->Modules[miIPPorts], nullptr);  // created on first use all the same
}

TEST_F(MainWndTest, ViewLogReportsALogThatCannotBeOpened) {
  // A folder that does not exist makes the log fail to open, which the command reports with the
  // path.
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

// Each failed load is shown in a box with the system's text for its error code; nothing opens, and
// the library is not kept.
TEST_F(MainWndTest, MissingLibraryOrExportIsReportedAndOpensNothing) {
  struct TCase {
    const char* Library;
    DWORD Code;
  };
  const TCase Cases[] = {
      {"NoSuchLumUiLib.dll", ERROR_MOD_NOT_FOUND},
      {"msimg32.dll", ERROR_PROC_NOT_FOUND},  // a library without the window exports
  };
  WriteIni();
  StartMain();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Library);
    Main->SetUiLibraryName(Case.Library);
    TMessageBoxAnswer Watch;
    Command(cmOptions);
    Watch.Stop();
    EXPECT_TRUE(Watch.Seen);
    EXPECT_EQ(Watch.Caption, "Lumidex");
    EXPECT_EQ(Watch.Text, GetSysErrorText(Case.Code));
    EXPECT_FALSE(Main->UiLib.Loaded());
    EXPECT_EQ(Main->UiLib.OptionsWnd, nullptr);
    EXPECT_EQ(Main->OpenWindowCount(), 0);
  }

  // A failure is not remembered, so the next command tries to load again.
  Main->SetUiLibraryName(FakeUiLibName);  // the next attempt tries again
  Command(cmOptions);
  EXPECT_NE(Main->UiLib.OptionsWnd, nullptr);
}

// The stub's single long call returns while the window is reading the held engine, and the run
// ends there. When the engine is let go it stays stopped and is not started a second time.
TEST_F(MainWndTest, RunThatEndsWhileItsWindowOpensIsNotStartedAgain) {
  WriteIni();
  StartMain();
  TStubScanner::OneLongCall = true;
  Command(ModuleCommand(miIPPorts, maStartStop));
  TLumidexTask* Scanner = Main->Modules[miIPPorts];
  ASSERT_NE(Scanner, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  // The worker's call returns while the new window reads the held engine, and the run ends.
  TStubScanner::EndRunWhenSeenSuspended = true;
  // The window opens while the engine is suspended; the stub sees that and ends its run.
  Command(ModuleCommand(miIPPorts, maShowWindow));
  const HWND Wnd = WindowOf(wtIPPorts);
  ASSERT_NE(Wnd, nullptr);
  EXPECT_FALSE(TStubScanner::EndRunWhenSeenSuspended);
  EXPECT_EQ(Prop(Wnd, PropStateAtAttach), tsSuspended + 1);
  EXPECT_EQ(Scanner->GetState(), tsStopped);
  EXPECT_EQ(TStubScanner::Runs.load(), 1);
  EXPECT_EQ(Scanner->NotifyWnd.load(), Wnd);
  // The run's own notice found no window yet; the window hears of the end all the same.
  PumpFor(0);
  EXPECT_EQ(Prop(Wnd, PropRunEnded), 1);
}

// A window the library cannot create is reported with its error code. Nothing stays listed, the
// engine keeps running without a notify window, and the library is freed when no other window
// holds it.
TEST_F(MainWndTest, WindowThatFailsToOpenIsReportedAndLeavesNothingBehind) {
  struct TCase {
    int Kind;
    DWORD Code;
  };
  const TCase Cases[] = {
      {static_cast<int>(FakeFailingType), FakeCreateError},
      {77, ERROR_NOT_SUPPORTED},  // a type the library does not know sets no code
  };
  WriteIni();
  StartMain();
  Command(ModuleCommand(miIPPorts, maStartStop));
  TLumidexTask* Scanner = Main->Modules[miIPPorts];
  ASSERT_NE(Scanner, nullptr);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Kind);
    TMessageBoxAnswer Watch;
    // Called directly so that a kind no menu command produces can be asked for.
    Main->ShowModuleWindow(Scanner, Case.Kind);
    Watch.Stop();
    ASSERT_TRUE(Watch.Seen);
    EXPECT_EQ(Watch.Caption, "Lumidex");
    EXPECT_EQ(Watch.Text, GetSysErrorText(Case.Code));
    EXPECT_TRUE(Main->UiLib.Windows.empty());
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(Scanner->NotifyWnd.load(), nullptr);
    EXPECT_EQ(Scanner->GetState(), tsRunning);
  }

  // With another window open the library stays, and only that window is listed.
  Command(cmOptions);
  const HWND Options = Main->UiLib.OptionsWnd;
  ASSERT_NE(Options, nullptr);
  {
    TMessageBoxAnswer Watch;
    Main->ShowModuleWindow(Scanner, static_cast<int>(FakeFailingType));
    Watch.Stop();
    EXPECT_TRUE(Watch.Seen);
  }
  // The open Options window keeps the library loaded after the failure.
  EXPECT_TRUE(LibraryLoaded());
  ASSERT_EQ(Main->UiLib.Windows.size(), 1u);
  EXPECT_EQ(Main->UiLib.Windows[0].Wnd, Options);

  // The next attempt opens the module's window as usual.
  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_NE(WindowOf(wtIPPorts), nullptr);
  EXPECT_EQ(Scanner->NotifyWnd.load(), WindowOf(wtIPPorts));
}

// RunMessageLoop returns the quit message's wParam, 7 here. Once the library is loaded, each
// message is offered to it first, and only those it turns down are dispatched.
TEST_F(MainWndTest, MessageLoopLetsTheLibraryTakeMessagesFirst) {
  WriteIni();
  StartMain();
  // No library yet: everything is dispatched (the command opens the Options window).
  PostMessageA(Main->Handle, WM_COMMAND, cmOptions, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 7, 0);
  EXPECT_EQ(RunMessageLoop(Main->UiLib), 7);
  const HWND Options = Main->UiLib.OptionsWnd;
  ASSERT_NE(Options, nullptr);
  ASSERT_NE(Main->UiLib.TranslateMessageFn, nullptr);

  PostMessageA(Options, FakeKeyTaken, 0, 0);
  PostMessageA(Options, FakeKeyPassed, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
  // Two messages were offered and one was dispatched, because the library took the other.
  EXPECT_EQ(RunMessageLoop(Main->UiLib), 0);
  EXPECT_EQ(Prop(Options, PropKeysOffered), 2);
  EXPECT_EQ(Prop(Options, PropKeysDispatched), 1);  // the one the library took went no further

  // Closed: the library and its keyboard handling go together.
  PostMessageA(Options, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return !LibraryLoaded(); }));
  // Freeing the library also clears its message hook.
  EXPECT_EQ(Main->UiLib.TranslateMessageFn, nullptr);
}

// Values 1 and 2 start a monitor, while 0, -1 and a missing key do not. A RunAuto key of a module
// that has no auto start is ignored.
TEST_F(MainWndTest, RunAutoPostsTheMonitorsStartCommands) {
  struct TCase {
    const char* SessionsFiles;  // RunAuto of each monitor; nil: no key
    const char* SNMPConn;
    bool SessionsFilesRuns;
    bool SNMPConnRuns;
  };
  const TCase Cases[] = {
      {"1", "1", true, true},
      {"0", "2", false, true},
      {"-1", nullptr, false, false},
      {nullptr, "0", false, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.SessionsFiles ? Case.SessionsFiles : "-") + "/" +
                 (Case.SNMPConn ? Case.SNMPConn : "-"));
    std::string Extra = "[NetworkTree]\r\nRunAuto=1\r\n";  // no RunAuto module: ignored
    if (Case.SessionsFiles) Extra += "[HostSessionsFiles]\r\nRunAuto=" + std::string(Case.SessionsFiles) + "\r\n";
    if (Case.SNMPConn) Extra += "[HostSNMPConn]\r\nRunAuto=" + std::string(Case.SNMPConn) + "\r\n";
    WriteIni("", Extra);
    StartMain(AllStubKinds);
    TIniFile Ini;
    ASSERT_TRUE(Ini.Open(IniPath));
    // The start commands are only posted; they are handled when messages are pumped.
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
    // Each case destroys its window, so the next case starts with new engines.
    Main.reset();
  }
}

// The real library is loaded and freed twice. Its second load must work again, grids and painting
// included, with the data the stub lists.
TEST_F(MainWndTest, RealLibraryWorksAgainOnceLoadedAnew) {
  WriteIni();
  StartMain();
  Main->SetUiLibraryName(UiLibraryFileName);
  // Use creates the engine without starting it, so the hosts can be listed before any window
  // opens.
  auto* Scanner = static_cast<TStubScanner*>(Main->Modules.Use(miIPPorts));
  ASSERT_NE(Scanner, nullptr);
  Scanner->ListHost("alpha", "127.0.0.1", {80, 443}, {"http", "https"});
  Scanner->ListHost("beta", "127.0.0.2", {22}, {"ssh"});
  for (int Round = 1; Round <= 2; ++Round) {
    SCOPED_TRACE(Round);
    Command(ModuleCommand(miIPPorts, maShowWindow));
    ASSERT_TRUE(RealLibraryLoaded());
    const HWND Wnd = WindowOf(wtIPPorts);
    ASSERT_NE(Wnd, nullptr);
    EXPECT_EQ(Scanner->NotifyWnd.load(), Wnd);
    const HWND Hosts = GetDlgItem(Wnd, IdHostsGrid);
    const HWND Ports = GetDlgItem(Wnd, IdPortsGrid);
    ASSERT_TRUE(Hosts && Ports);
    EXPECT_EQ(ClassOf(Hosts), StringGridClassName);
    EXPECT_EQ(GridRows(Hosts), 3);
    EXPECT_EQ(GridCell(Hosts, 0, 1), "alpha\r\n127.0.0.1");
    EXPECT_EQ(GridCell(Hosts, 0, 2), "beta\r\n127.0.0.2");
    // Choosing the second host row makes the ports grid show that host's port and service.
    EXPECT_TRUE(SendMessageA(Hosts, SGM_SETROW, 2, 0));
    EXPECT_EQ(GridCell(Ports, 0, 1), "22");
    EXPECT_EQ(GridCell(Ports, 1, 1), "ssh");
    // Painting runs every control's window procedure in the library loaded now.
    RedrawWindow(Wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    PostMessageA(Wnd, WM_CLOSE, 0, 0);
    // The test waits until the real library is no longer mapped before the next round loads it
    // again.
    ASSERT_TRUE(PumpUntil([] { return !RealLibraryLoaded(); }));
    EXPECT_FALSE(IsWindow(Wnd));
    EXPECT_EQ(Scanner->NotifyWnd.load(), nullptr);
  }
}

// The main window with the notification area replaced by a recorder.
class TrayIconTest : public MainWndTest {
 protected:
  // The base SetUp runs first. The recorder is installed before any main window exists, so the
  // first add request is recorded.
  void SetUp() override {
    MainWndTest::SetUp();
    TrayCalls.clear();
    TrayAnswer = TRUE;
    FOld = SetShellNotifyIcon(&RecordTrayCall);
    TrayIcon = "1";
  }
  // The base TearDown runs first, so any last request the main window makes while it is destroyed
  // still goes to the recorder. The old function is put back after that.
  void TearDown() override {
    MainWndTest::TearDown();
    SetShellNotifyIcon(FOld);
  }
  // The shell broadcasts this registered message when it restarts; sending it straight to the
  // window acts out a restart.
  void TaskbarCreated() { SendMessageA(Main->Handle, RegisterWindowMessageA("TaskbarCreated"), 0, 0); }

 private:
  TShellNotifyIconFn FOld = nullptr;
};

// A shell restart makes the window delete its icon and add it again with the same tip; exit
// deletes it for good.
TEST_F(TrayIconTest, IconIsAddedAgainWhenTheShellRestarts) {
  WriteIni();
  StartMain();
  ASSERT_EQ(TrayCalls.size(), 1u);
  const TTrayCall Add = TrayCalls[0];
  EXPECT_EQ(Add.Message, DWORD{NIM_ADD});
  EXPECT_EQ(Add.Wnd, Main->Handle);
  EXPECT_EQ(Add.Id, 1u);
  EXPECT_EQ(Add.Flags, UINT{NIF_MESSAGE | NIF_ICON | NIF_TIP});
  EXPECT_EQ(Add.Callback, 0x401u);
  EXPECT_TRUE(Add.HasIcon);
  EXPECT_EQ(Add.Tip, "Lumidex 1.1 3432");
  EXPECT_TRUE(Main->TrayIconShown());

  TrayCalls.clear();
  TaskbarCreated();
  ASSERT_EQ(TrayCalls.size(), 2u);
  EXPECT_EQ(TrayCalls[0].Message, DWORD{NIM_DELETE});
  EXPECT_EQ(TrayCalls[0].Id, 1u);
  EXPECT_EQ(TrayCalls[1].Message, DWORD{NIM_ADD});
  EXPECT_EQ(TrayCalls[1].Wnd, Main->Handle);
  EXPECT_EQ(TrayCalls[1].Tip, Add.Tip);
  EXPECT_TRUE(Main->TrayIconShown());

  TrayCalls.clear();
  Command(cmExit);
  ASSERT_EQ(TrayCalls.size(), 1u);
  EXPECT_EQ(TrayCalls[0].Message, DWORD{NIM_DELETE});
  EXPECT_FALSE(Main->TrayIconShown());
}

// When the shell refuses the icon, the next shell restart adds it.
TEST_F(TrayIconTest, IconTheShellRefusedComesWithTheNextShell) {
  TrayAnswer = FALSE;
  WriteIni();
  StartMain();  // nothing reported: the program runs without its icon
  EXPECT_FALSE(Main->TrayIconShown());
  TrayAnswer = TRUE;
  TaskbarCreated();
  EXPECT_TRUE(Main->TrayIconShown());
  ASSERT_FALSE(TrayCalls.empty());
  EXPECT_EQ(TrayCalls.back().Message, DWORD{NIM_ADD});
}

TEST_F(TrayIconTest, TrayIconSettingDecidesWhetherThereIsAnIcon) {
  struct TCase {
    const char* Value;
    bool Shown;
  };
  // Any value but 0 counts.
  const TCase Cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"256", true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value);
    TrayIcon = Case.Value;
    WriteIni();
    TrayCalls.clear();
    StartMain();
    EXPECT_EQ(Main->TrayIconShown(), Case.Shown);
    TaskbarCreated();
    Command(cmExit);
    // Without the icon the shell is never asked anything, not even after its restart.
    EXPECT_EQ(TrayCalls.empty(), !Case.Shown);
    Main.reset();
  }
}

}  // namespace
