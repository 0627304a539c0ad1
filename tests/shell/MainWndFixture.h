// What the main window's test files share: the fixture that starts the window with a
// stand-in window library and a scripted engine, the engine kinds it gives the modules,
// and reading back captions and menu texts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "FakeUiLib.h"
#include "StubEngine.h"
#include "common/VelFileUtils.h"
#include "common/VelWinShell.h"
#include "shell/MainWnd.h"
#include "support/TestSupport.h"

// Named, not anonymous: the tests of one fixture, in several files, share its one class.
namespace MainWndTests {

inline bool LibraryLoaded() {
  return GetModuleHandleA(FakeUiLibName) != nullptr;
}

inline INT_PTR Prop(HWND Wnd, const char* Name) {
  return FakeProp(Wnd, Name);
}

inline std::string Caption(HWND Wnd) {
  char Text[256] = "";
  GetWindowTextA(Wnd, Text, sizeof(Text));
  return Text;
}

inline std::string MenuText(HMENU Menu, UINT Position) {
  char Text[256] = "";
  GetMenuStringA(Menu, Position, Text, sizeof(Text), MF_BYPOSITION);
  return Text;
}

inline int LoadMessagesCalls = 0;
inline std::string LoadedMessage;
inline bool LoadStubMessages(TIniFile& Lang) {
  ++LoadMessagesCalls;
  LoadedMessage = Lang.ReadString("HostIPPorts", "1301", LoadedMessage);
  return true;
}

// Network tree and port scanner get the stub engine; the two monitors have none.
inline const TModuleKinds StubKinds = {{
    {&TStubScanner::Create, nullptr},
    {nullptr, nullptr},
    {nullptr, nullptr},
    {&TStubScanner::Create, &LoadStubMessages},
}};
// Every module gets the stub engine.
inline const TModuleKinds AllStubKinds = {{
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
    {&TStubScanner::Create, nullptr},
}};

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FItems = MainMenuItems;
    FWords = MenuWords;
    FStops = MenuShowsStop;
    TStubScanner::Reset();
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
    ASSERT_TRUE(WriteWholeFile(IniPath, "[Startup]\r\nTrayIcon=" + TrayIcon + "\r\n[Interface]\r\nLanguageFile=" + LanguageFile +
                                            "\r\n[HostIPPorts]\r\nLogEnabled=1\r\nLogFileName=" + LogPath +
                                            "\r\n" + Extra));
  }
  void StartMain(const TModuleKinds& Kinds = StubKinds) {
    Main = std::make_unique<TWndMain>(GetModuleHandleA(nullptr), IniPath, Kinds);
    ASSERT_NE(Main->Handle, nullptr);
    Main->SetUiLibraryName(FakeUiLibName);
  }
  void Command(UINT_PTR Id) { SendMessageA(Main->Handle, WM_COMMAND, Id, 0); }
  HWND WindowOf(int Kind) {
    for (const TWindowEntry& Entry : Main->UiLib.Windows)
      if (Entry.Kind == Kind && Entry.Wnd) return Entry.Wnd;
    return nullptr;
  }
  std::string Log() { return Dir.Read("scan.log"); }

  TTempDir Dir;
  std::string IniPath;
  std::string LogPath;
  std::string TrayIcon = "0";
  std::unique_ptr<TWndMain> Main;

 private:
  std::array<TMnItemInfo, MainMenuCount> FItems;
  TMenuWords FWords;
  std::array<bool, ModuleCount> FStops;
};

}  // namespace MainWndTests
