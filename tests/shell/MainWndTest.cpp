// The main window in-process: module commands with a scripted engine, the popup menu,
// binding of a stand-in window library, language reloads and the orderly end.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "StubEngine.h"
#include "common/VelFileUtils.h"
#include "shell/MainWnd.h"
#include "support/MessageBoxAnswer.h"
#include "support/TestSupport.h"

namespace {

constexpr char FakeLibrary[] = "FakeUiLib.dll";
constexpr char PropNotifyCount[] = "LumNotifyCount";
constexpr char PropStateAtAttach[] = "LumStateAtAttach";

bool LibraryLoaded() {
  return GetModuleHandleA(FakeLibrary) != nullptr;
}

INT_PTR Prop(HWND Wnd, const char* Name) {
  return reinterpret_cast<INT_PTR>(GetPropA(Wnd, Name));
}

std::string Caption(HWND Wnd) {
  char Text[256] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

std::string MenuText(HMENU Menu, UINT Position) {
  char Text[256] = "";
  GetMenuStringA(Menu, Position, Text, sizeof(Text), MF_BYPOSITION);
  return Text;
}

int LoadMessagesCalls = 0;
std::string LoadedMessage;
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

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FItems = MainMenuItems;
    FWords = MenuWords;
    FStops = MenuShowsStop;
    TStubScanner::Created = TStubScanner::Freed = TStubScanner::LoadSettingsCalls = 0;
    LoadMessagesCalls = 0;
    LoadedMessage.clear();
    // The library's windows read Lumidex.ini from the program folder, as in the product.
    IniPath = GetProgramDir() + SettingsFileName;
    LogPath = Dir.File("scan.log");
  }
  void TearDown() override {
    Main.reset();
    // The window's end posts the quit message; it must not end the next test's message box.
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    DeleteFileA(IniPath.c_str());
    MainMenuItems = FItems;
    MenuWords = FWords;
    MenuShowsStop = FStops;
  }

  void WriteIni(const std::string& LanguageFile = "", const std::string& Extra = "") {
    ASSERT_TRUE(WriteWholeFile(IniPath, "[Startup]\r\nTrayIcon=0\r\n[Interface]\r\nLanguageFile=" + LanguageFile +
                                            "\r\n[HostIPPorts]\r\nLogEnabled=1\r\nLogFileName=" + LogPath +
                                            "\r\n" + Extra));
  }
  void StartMain() {
    Main = std::make_unique<TWndMain>(GetModuleHandleA(nullptr), IniPath, StubKinds);
    ASSERT_NE(Main->Handle, nullptr);
    Main->SetUiLibraryName(FakeLibrary);
  }
  void Command(UINT_PTR Id) { SendMessageA(Main->Handle, WM_COMMAND, Id, 0); }
  HWND WindowOf(int Kind) {
    for (const TWindowEntry& Entry : Main->Windows)
      if (Entry.Kind == Kind && Entry.Wnd) return Entry.Wnd;
    return nullptr;
  }
  std::string Log() { return Dir.Read("scan.log"); }

  TTempDir Dir;
  std::string IniPath;
  std::string LogPath;
  std::unique_ptr<TWndMain> Main;

 private:
  std::array<TMnItemInfo, MainMenuCount> FItems;
  TMenuWords FWords;
  std::array<bool, ModuleCount> FStops;
};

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
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

  TTrayMenu& Menu = Main->BuildPopupMenu();
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Stop scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miNetTree), 0), "Start scanning");
  EXPECT_EQ(MenuText(Menu.SubMenu(miSessionsFiles), 0), "Start monitoring");
  Main->ReleasePopupMenu();

  Command(ModuleCommand(miIPPorts, maStartStop));
  EXPECT_EQ(Scanner->GetState(), tsStopped);
  EXPECT_NE(Log().find(TStubScanner::StopLine), std::string::npos);
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().SubMenu(miIPPorts), 0), "Start scanning");
  EXPECT_EQ(TStubScanner::Created, 1);
}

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
  EXPECT_EQ(Main->Modules[miSessionsFiles], nullptr);
  EXPECT_FALSE(LibraryLoaded());
  EXPECT_TRUE(IsWindow(Main->Handle));
}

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
  EXPECT_EQ(MenuText(Menu.Handle(), 1), "Options...");
  EXPECT_EQ(MenuText(Menu.SubMenu(miIPPorts), 0), "Starte Suche");
}

TEST_F(MainWndTest, NoLanguageFileKeepsTheBuiltInTexts) {
  WriteIni("");  // names the program folder, which is no file
  StartMain();
  EXPECT_EQ(LoadMessagesCalls, 0);
  EXPECT_FALSE(Main->LoadLanguage(true));
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().Handle(), 0), "About...");
}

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

TEST_F(MainWndTest, SavedSettingsReachEveryOpenWindowOnce) {
  Dir.Write("a.ini", "[MainMenu]\r\n101=Info A\r\n");
  Dir.Write("b.ini", "[MainMenu]\r\n101=Info B\r\n[HostIPPorts]\r\n1301=B\r\n");
  WriteIni(Dir.File("a.ini"));
  StartMain();
  Command(cmOptions);
  Command(ModuleCommand(miNetTree, maShowWindow));
  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_EQ(Main->OpenWindowCount(), 3);
  ASSERT_NE(Main->OptionsWnd, nullptr);
  Command(cmOptions);  // the open Options window comes forward
  EXPECT_EQ(Main->OpenWindowCount(), 3);

  // The Options window saved a new language.
  WriteIni(Dir.File("b.ini"));
  SendMessageA(Main->Handle, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Main->OptionsWnd), WN_LANGUAGE);
  const HWND Wnds[] = {Main->OptionsWnd, WindowOf(wtNetTree), WindowOf(wtIPPorts)};
  ASSERT_TRUE(PumpUntil([&] {
    for (HWND Wnd : Wnds)
      if (Prop(Wnd, PropNotifyCount) < 1) return false;
    return true;
  }));
  PumpFor(200);
  for (HWND Wnd : Wnds) EXPECT_EQ(Prop(Wnd, PropNotifyCount), 1) << Caption(Wnd);
  EXPECT_EQ(MenuText(Main->BuildPopupMenu().Handle(), 0), "Info B");
  EXPECT_EQ(LoadedMessage, "B");
}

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

TEST_F(MainWndTest, EndClosesWindowsThenStopsAndFreesEngines) {
  WriteIni();
  StartMain();
  Command(ModuleCommand(miIPPorts, maStartStop));
  Command(ModuleCommand(miIPPorts, maShowWindow));
  Command(cmOptions);
  const HWND Scan = WindowOf(wtIPPorts);
  const HWND Options = Main->OptionsWnd;
  ASSERT_TRUE(Scan && Options);
  ASSERT_TRUE(PumpUntil([&] { return Log().find(TStubScanner::StartLine) != std::string::npos; }));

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
  TMessageBoxAnswer Watch;
  Command(cmAbout);
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Caption, "About Lumidex");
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
  EXPECT_EQ(Main->Handle, nullptr);
  MSG Msg;
  ASSERT_TRUE(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(Msg.wParam, 0u);
}

TEST_F(MainWndTest, EndOfSessionQuitsOnlyForShutdown) {
  WriteIni();
  StartMain();
  MSG Msg;
  SendMessageA(Main->Handle, WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
  EXPECT_FALSE(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  SendMessageA(Main->Handle, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(PeekMessageA(&Msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_TRUE(IsWindow(Main->Handle));  // the window goes with the object
}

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

TEST_F(MainWndTest, MissingLibraryIsReportedAndOpensNothing) {
  WriteIni();
  StartMain();
  Main->SetUiLibraryName("NoSuchLumUiLib.dll");
  TMessageBoxAnswer Watch;
  Command(cmOptions);
  Watch.Stop();
  EXPECT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Caption, "Lumidex");
  EXPECT_EQ(Main->LibHandle, nullptr);
  EXPECT_EQ(Main->OptionsWnd, nullptr);
  EXPECT_EQ(Main->OpenWindowCount(), 0);

  Main->SetUiLibraryName(FakeLibrary);  // the next attempt tries again
  Command(cmOptions);
  EXPECT_NE(Main->OptionsWnd, nullptr);
}

}  // namespace
