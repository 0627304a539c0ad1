// The main window's tray icon, with the notification area replaced by a recorder.
#include "MainWndFixture.h"

#include <vector>

namespace {

using namespace MainWndTests;

// What the main window asked of the notification area.
struct TTrayCall {
  DWORD Message;
  HWND Wnd;
  UINT Id;
  UINT Flags;
  UINT Callback;
  bool HasIcon;
  std::string Tip;
};
std::vector<TTrayCall> TrayCalls;
BOOL TrayAnswer = TRUE;
BOOL WINAPI RecordTrayCall(DWORD Message, PNOTIFYICONDATAA Data) {
  TrayCalls.push_back({Message, Data->hWnd, Data->uID, Data->uFlags, Data->uCallbackMessage, Data->hIcon != nullptr,
                       Data->szTip});
  return TrayAnswer;
}

// The main window with the notification area replaced by a recorder.
class TrayIconTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    TrayCalls.clear();
    TrayAnswer = TRUE;
    FOld = SetShellNotifyIcon(&RecordTrayCall);
    TrayIcon = "1";
  }
  void TearDown() override {
    MainWndTest::TearDown();
    SetShellNotifyIcon(FOld);
  }
  void TaskbarCreated() { SendMessageA(Main->Handle, RegisterWindowMessageA("TaskbarCreated"), 0, 0); }

 private:
  TShellNotifyIconFn FOld = nullptr;
};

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
