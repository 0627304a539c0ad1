// The main window's binding of the window library: module windows opened and closed
// with the library loaded for their lifetime, language reloads reaching open windows,
// a library or window that fails, the message loop, and the real library loaded anew.
#include "MainWndFixture.h"

#include "shell/MessageLoop.h"
#include "support/MessageBoxAnswer.h"
#include "uilib/controls/StringGrid.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"

namespace {

using namespace MainWndTests;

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

int GridRows(HWND Grid) {
  return static_cast<int>(SendMessageA(Grid, SGM_GETROWCOUNT, 0, 0));
}

bool RealLibraryLoaded() {
  return GetModuleHandleA(UiLibraryFileName) != nullptr;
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
  ASSERT_NE(Main->UiLib.OptionsWnd, nullptr);
  Command(cmOptions);  // the open Options window comes forward
  EXPECT_EQ(Main->OpenWindowCount(), 3);

  // The Options window saved a new language.
  WriteIni(Dir.File("b.ini"));
  SendMessageA(Main->Handle, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Main->UiLib.OptionsWnd), WN_LANGUAGE);
  const HWND Wnds[] = {Main->UiLib.OptionsWnd, WindowOf(wtNetTree), WindowOf(wtIPPorts)};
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

  Main->SetUiLibraryName(FakeUiLibName);  // the next attempt tries again
  Command(cmOptions);
  EXPECT_NE(Main->UiLib.OptionsWnd, nullptr);
}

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
  EXPECT_TRUE(LibraryLoaded());
  ASSERT_EQ(Main->UiLib.Windows.size(), 1u);
  EXPECT_EQ(Main->UiLib.Windows[0].Wnd, Options);

  // The next attempt opens the module's window as usual.
  Command(ModuleCommand(miIPPorts, maShowWindow));
  ASSERT_NE(WindowOf(wtIPPorts), nullptr);
  EXPECT_EQ(Scanner->NotifyWnd.load(), WindowOf(wtIPPorts));
}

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
  EXPECT_EQ(RunMessageLoop(Main->UiLib), 0);
  EXPECT_EQ(Prop(Options, PropKeysOffered), 2);
  EXPECT_EQ(Prop(Options, PropKeysDispatched), 1);  // the one the library took went no further

  // Closed: the library and its keyboard handling go together.
  PostMessageA(Options, WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([] { return !LibraryLoaded(); }));
  EXPECT_EQ(Main->UiLib.TranslateMessageFn, nullptr);
}

TEST_F(MainWndTest, RealLibraryWorksAgainOnceLoadedAnew) {
  WriteIni();
  StartMain();
  Main->SetUiLibraryName(UiLibraryFileName);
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
    EXPECT_TRUE(SendMessageA(Hosts, SGM_SETROW, 2, 0));
    EXPECT_EQ(GridCell(Ports, 0, 1), "22");
    EXPECT_EQ(GridCell(Ports, 1, 1), "ssh");
    // Painting runs every control's window procedure in the library loaded now.
    RedrawWindow(Wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    PostMessageA(Wnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([] { return !RealLibraryLoaded(); }));
    EXPECT_FALSE(IsWindow(Wnd));
    EXPECT_EQ(Scanner->NotifyWnd.load(), nullptr);
  }
}

}  // namespace
