// The TCP/UDP connections window with the real connections monitor: a listener this
// test opens on 127.0.0.1 appears as a row, and its row goes once the test closes it.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostSNMPConnWindow.h"
#include "engines/HostSNMP_IP.h"
#include "support/Listeners.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD PollBoundMs = 30000;  // many polls of 100 ms on a loaded machine

class HostSNMPConnFmE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Data), 0);
    Dir.Write("Lumidex.ini", "[HostSNMPConn]\r\nUpdateTimeInterval=100\r\n");
    Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  }
  void TearDown() override {
    Engine->NotifyWnd = nullptr;
    W.Close();
    Engine.reset();
    WSACleanup();
  }
  bool Listed(const TConnWindow::TRow& Row) const {
    for (int i = 0; i < W.RowCount(); ++i)
      if (W.Row(i) == Row) return true;
    return false;
  }

  TTempDir Dir;
  TTaskPtr<TSNMPConns> Engine{new TSNMPConns()};
  TConnWindow W;
};

TEST_F(HostSNMPConnFmE2ETest, ShowsTheTestsListenerAndDropsItsRowOnceClosed) {
  TListeners Listeners;
  const uint32_t Port = Listeners.Listen(0);
  ASSERT_NE(Port, 0u);
  const TConnWindow::TRow Row{"TCP", "127.0.0.1", std::to_string(Port), "0.0.0.0", "0", "listen"};

  ASSERT_TRUE(W.Open(Engine->BaseInterface()));
  Engine->NotifyWnd = W.Form;
  EXPECT_EQ(W.StatusText(ConnPanelState), "Monitoring stopped");
  W.ClickMonitoring();
  EXPECT_EQ(Engine->GetState(), tsRunning);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Stop monitoring");
  ASSERT_TRUE(PumpUntil([&] { return Listed(Row); }, PollBoundMs)) << W.StatusText(ConnPanelState);
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: " + std::to_string(W.RowCount()));

  Listeners.Close();
  EXPECT_TRUE(PumpUntil([&] { return !Listed(Row) && W.RowCount() > 0; }, PollBoundMs));

  // The button stops the monitor and empties the list.
  W.ClickMonitoring();
  EXPECT_EQ(Engine->GetState(), tsStopped);
  EXPECT_EQ(W.RowCount(), 0);
  EXPECT_TRUE(PumpUntil([&] { return W.StatusText(ConnPanelState) == "Monitoring stopped"; }, PollBoundMs));
  EXPECT_EQ(W.RowCount(), 0);
}

}  // namespace
