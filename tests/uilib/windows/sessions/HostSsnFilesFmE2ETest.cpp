// The connected users window with the real sessions monitor: against the fake network
// library, a file row closed in the window is closed through the library and gone after
// the next poll; against Wine's own library on the local computer, polls go on with an
// empty list and the file read's "not supported" shows in the status bar (its session
// delete and file close are never called: they end the process under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeApi.h"
#include "HostSsnFilesWindow.h"
#include "ProgramSettings.h"
#include "common/VelWinShell.h"
#include "engines/HostSsnFiles.h"
#include "netlib/VelNetLib.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD WaitMs = 30000;  // bound of any one wait for the monitor

// Counts the list notifications the window takes (sent by the monitor's thread, they
// pass this thread's hook as they are handled).
class TListCounter {
 public:
  explicit TListCounter(HWND Form) {
    FForm = Form;
    FCount = 0;
    FHook = SetWindowsHookExA(WH_CALLWNDPROC, &Hook, nullptr, GetCurrentThreadId());
  }
  ~TListCounter() {
    if (FHook) UnhookWindowsHookEx(FHook);
  }
  TListCounter(const TListCounter&) = delete;
  TListCounter& operator=(const TListCounter&) = delete;
  int Count() const { return FCount; }

 private:
  static LRESULT CALLBACK Hook(int Code, WPARAM WParam, LPARAM LParam) {
    const auto* Msg = reinterpret_cast<const CWPSTRUCT*>(LParam);
    if (Code == HC_ACTION && Msg->hwnd == FForm && Msg->message == WM_MODULE_NOTIFY && Msg->lParam == 0) ++FCount;
    return CallNextHookEx(nullptr, Code, WParam, LParam);
  }
  static inline HWND FForm = nullptr;
  static inline int FCount = 0;
  HHOOK FHook = nullptr;
};

class HostSsnFilesFmE2ETest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (Engine) Engine->NotifyWnd = nullptr;
    W.Close();
    Engine.reset();
    NetApiSetLibraryName(nullptr);
  }
  // The monitor takes its library when it is made: the library is named before.
  void OpenWindow() {
    Dir.Write("Lumidex.ini", "[HostSessionsFiles]\r\nUpdateTimeInterval=100\r\n");
    Engine.reset(new TSessionsFiles());
    Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
    ASSERT_TRUE(W.Open(Engine->BaseInterface()));
    Engine->NotifyWnd = W.Form;
  }
  bool Shows(const std::string& Line) const {
    const auto Outline = W.Outline();
    return std::any_of(Outline.begin(), Outline.end(),
                       [&](const std::string& L) { return L.find(Line) != std::string::npos; });
  }

  TTempDir Dir;
  TProgramSettings Settings;
  THostSsnFilesWindow W;
  TTaskPtr<TSessionsFiles> Engine;
};

TEST_F(HostSsnFilesFmE2ETest, AFileClosedInTheWindowIsGoneAfterTheNextPoll) {
  NetApiSetLibraryName(kFakeNetApiDll);
  TFakeLib Fake(kFakeNetApiDll);
  ASSERT_TRUE(Fake.Loaded());
  Fake.Proc<TFakeNetReset>("FakeNetReset")();
  const FakeSession Sessions[] = {{L"\\\\PC1", L"alice", 30, 2, 2, 0}};
  const FakeOpenFile Files[] = {{7, 1, 0, L"C:\\docs\\a.txt", L"alice", L"\\\\PC1"},
                                {3000000000u, 3, 1, L"C:\\docs\\big.bin", L"alice", L"\\\\PC1"}};
  Fake.Proc<TFakeNetSetSessions>("FakeNetSetSessions")(L"", Sessions, 1);
  Fake.Proc<TFakeNetSetOpenFiles>("FakeNetSetOpenFiles")(L"", Files, 2);

  OpenWindow();
  W.EnterHostName("");
  ASSERT_TRUE(PumpUntil([&] { return Shows("C:\\docs\\big.bin|3000000000|Read/Exec; Write|1/4"); }, WaitMs));
  EXPECT_EQ(W.StatusText(SsnPanelHost), "Localhost");
  EXPECT_EQ(W.StatusText(SsnPanelState), "Users connected: 1");

  W.Select("C:\\docs\\big.bin|3000000000|Read/Exec; Write|1/4");
  TQuestionAnswer Answer(TQuestionAnswer::ByYes);
  W.ClickButton(IdSsnConnClose);
  Answer.Stop();
  ASSERT_TRUE(Answer.Seen);
  FakeNetCall Close{};
  Fake.Proc<TFakeNetGetCall>("FakeNetGetCall")("NetFileClose", &Close);
  EXPECT_EQ(Close.Count, 1u);
  EXPECT_EQ(Close.Number, 3000000000u);
  ASSERT_TRUE(PumpUntil([&] { return !Shows("big.bin"); }, WaitMs));
  EXPECT_TRUE(Shows("  Files (1)/3+"));
  EXPECT_TRUE(Shows("C:\\docs\\a.txt|7|Read/Exec|0/4"));
  EXPECT_EQ(W.SelectedLine(), "");
}

TEST_F(HostSsnFilesFmE2ETest, WinesOwnLibraryPollsOnWithAnEmptyListAndShowsTheFileReadsCode) {
  OpenWindow();
  TListCounter Lists(W.Form);
  W.ClickButton(IdSsnMonitoring);
  const std::string NotSupported = GetSysErrorText(ERROR_NOT_SUPPORTED);
  ASSERT_TRUE(PumpUntil([&] { return Lists.Count() >= 3 || Engine->GetState() == tsStopped; }, WaitMs));
  EXPECT_GE(Lists.Count(), 3);
  EXPECT_EQ(Engine->GetState(), tsRunning);
  EXPECT_TRUE(W.Outline().empty());
  EXPECT_EQ(W.StatusText(SsnPanelState), NotSupported);
  EXPECT_EQ(W.ButtonImage(IdSsnMonitoring), imgMonitorStop);
  W.ClickButton(IdSsnMonitoring);
  EXPECT_TRUE(PumpUntil([&] { return W.StatusText(SsnPanelState) == "Monitoring stopped"; }, WaitMs));
}

}  // namespace
