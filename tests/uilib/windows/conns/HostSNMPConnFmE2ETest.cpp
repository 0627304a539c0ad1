// The TCP/UDP connections window with the real connections monitor: a listener this
// test opens on 127.0.0.1 or ::1 appears as a row, and its row goes once the test closes
// it; the owner the tables give shows in the PID and Process columns.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "HostSNMPConnWindow.h"
#include "engines/HostSNMP_IP.h"
#include "netlib/VelNetLib.h"
#include "support/Listeners.h"
#include "support/ScriptedConnTables.h"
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
  // A row whose first cells are Row.
  bool Listed(const TConnWindow::TRow& Row) const {
    for (int i = 0; i < W.RowCount(); ++i)
      if (W.Cells(i, static_cast<int>(Row.size())) == Row) return true;
    return false;
  }
  void StartMonitoring() {
    ASSERT_TRUE(W.Open(Engine->BaseInterface()));
    Engine->NotifyWnd = W.Form;
    EXPECT_EQ(W.StatusText(ConnPanelState), "Monitoring stopped");
    W.ClickMonitoring();
    EXPECT_EQ(Engine->GetState(), tsRunning);
  }

  TTempDir Dir;
  TTaskPtr<TSNMPConns> Engine{new TSNMPConns()};
  TConnWindow W;
};

struct TFamilyCase {
  const char* Name;
  const char* Address;
  const char* Proto;
  const char* AnyAddress;  // a listener's remote address
};

class HostSNMPConnFmFamilyTest : public HostSNMPConnFmE2ETest, public ::testing::WithParamInterface<TFamilyCase> {};

TEST_P(HostSNMPConnFmFamilyTest, ShowsTheTestsListenerAndDropsItsRowOnceClosed) {
  const TFamilyCase& Family = GetParam();
  TListeners Listeners(Family.Address);
  const uint32_t Port = Listeners.Listen(0);
  ASSERT_NE(Port, 0u);
  const TConnWindow::TRow Row{Family.Proto, Family.Address, std::to_string(Port), Family.AnyAddress, "0", "listen"};

  StartMonitoring();
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Stop monitoring");
  ASSERT_TRUE(PumpUntil([&] { return Listed(Row); }, PollBoundMs)) << W.StatusText(ConnPanelState);
  // The machine's other sockets come and go meanwhile: a row gone in the last poll is
  // still shown (in red) but no longer counted.
  const std::string Status = W.StatusText(ConnPanelState);
  const std::string Label = "Connections/listeners: ";
  ASSERT_EQ(Status.rfind(Label, 0), 0u) << Status;
  const int Counted = std::stoi(Status.substr(Label.size()));
  EXPECT_GT(Counted, 0) << Status;
  EXPECT_LE(Counted, W.RowCount()) << Status;

  Listeners.Close();
  EXPECT_TRUE(PumpUntil([&] { return !Listed(Row) && W.RowCount() > 0; }, PollBoundMs));

  // The button stops the monitor and empties the list.
  W.ClickMonitoring();
  EXPECT_EQ(Engine->GetState(), tsStopped);
  EXPECT_EQ(W.RowCount(), 0);
  EXPECT_TRUE(PumpUntil([&] { return W.StatusText(ConnPanelState) == "Monitoring stopped"; }, PollBoundMs));
  EXPECT_EQ(W.RowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, HostSNMPConnFmFamilyTest,
                         ::testing::Values(TFamilyCase{"IPv4", "127.0.0.1", "TCP", "0.0.0.0"},
                                           TFamilyCase{"IPv6", "::1", "TCPv6", "::"}),
                         [](const ::testing::TestParamInfo<TFamilyCase>& Info) { return Info.param.Name; });

// The owner comes from the extended tables (scripted here: some systems report no owners):
// the test's own process by id and image name, in the IPv4 and the IPv6 row alike; a row
// whose owner goes shows neither any more.
TEST_F(HostSNMPConnFmE2ETest, TheProcessColumnsShowTheOwnerTheTablesGive) {
  // No system agent: the monitor's own one reads the (scripted) tables.
  SnmpSetLibraryNames("lumidex-test-no-agent.dll", "lumidex-test-no-util.dll");
  Engine.reset(new TSNMPConns());
  // Reads take no time on a clock that stands still: every poll reads the owners.
  Engine->Clock = [] { return uint64_t{0}; };
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  Engine->LoadSettings();
  TScriptedConnTables Tables;
  const DWORD Self = GetCurrentProcessId();
  const uint32_t Lo = htonl(INADDR_LOOPBACK);
  Tables.Tcp4Rows = {ScriptedTcp4(MIB_TCP_STATE_LISTEN, Lo, 5000, 0, 0, Self),
                     ScriptedTcp4(MIB_TCP_STATE_ESTAB, Lo, 50000, Lo, 5000, 0)};
  Tables.Tcp6Rows = {ScriptedTcp6(MIB_TCP_STATE_LISTEN, "::1", 0, 5000, "::", 0, 0, Self)};
  const std::string Pid = std::to_string(Self), Exe = "hostsnmpconn_fm_tests.exe";
  const TConnWindow::TRow Owned4{"TCP", "127.0.0.1", "5000", "0.0.0.0", "0", "listen", Pid, Exe};
  const TConnWindow::TRow Owned6{"TCPv6", "::1", "5000", "::", "0", "listen", Pid, Exe};
  const TConnWindow::TRow Nobodys{"TCP", "127.0.0.1", "50000", "127.0.0.1", "5000", "established", "", ""};

  StartMonitoring();
  EXPECT_TRUE(PumpUntil([&] { return Listed(Owned4) && Listed(Owned6) && Listed(Nobodys); }, PollBoundMs))
      << W.StatusText(ConnPanelState);
  {
    std::lock_guard<std::mutex> Guard(Tables.Lock);
    Tables.Tcp4Rows[0].dwOwningPid = 0;
  }
  EXPECT_TRUE(PumpUntil([&] { return Listed({"TCP", "127.0.0.1", "5000", "0.0.0.0", "0", "listen", "", ""}); },
                        PollBoundMs));
  EXPECT_TRUE(Listed(Owned6));
  // Stopped before the scripted tables go.
  Engine->SetState(tsStopped);
  SnmpSetLibraryNames(nullptr, nullptr);
}

}  // namespace
