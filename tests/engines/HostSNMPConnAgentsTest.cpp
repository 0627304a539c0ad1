// The connections monitor's agents: the move to the own agent over scripted IP Helper
// tables, and the system's agent with the own agent reading the machine's real tables.
#include "HostSNMPConnFixture.h"

#include "netlib/ConnTables.h"
#include "netlib/IpHelperAgent.h"
#include "support/Listeners.h"

namespace {

using namespace SNMPConnTests;

// ---- The own agent over scripted IP Helper tables ----

std::vector<MIB_TCPROW> HelperTcp;
std::vector<MIB_UDPROW> HelperUdp;

template <class TTable, class TRow>
DWORD ReadScripted(TTable* Table, PULONG Size, const std::vector<TRow>& Rows) {
  const ULONG Need = static_cast<ULONG>(sizeof(TTable) + Rows.size() * sizeof(TRow));
  if (!Size) return ERROR_INVALID_PARAMETER;
  if (!Table || *Size < Need) {
    *Size = Need;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  Table->dwNumEntries = static_cast<DWORD>(Rows.size());
  std::copy(Rows.begin(), Rows.end(), Table->table);
  return NO_ERROR;
}

DWORD WINAPI ScriptedTcp(PMIB_TCPTABLE Table, PULONG Size, BOOL) { return ReadScripted(Table, Size, HelperTcp); }
DWORD WINAPI ScriptedUdp(PMIB_UDPTABLE Table, PULONG Size, BOOL) { return ReadScripted(Table, Size, HelperUdp); }

MIB_TCPROW HelperRow(const FakeTcpRow& R) {
  MIB_TCPROW Row{};
  Row.dwState = R.State;
  Row.dwLocalAddr = Addr(R.LocalAddr[0], R.LocalAddr[1], R.LocalAddr[2], R.LocalAddr[3]);
  Row.dwLocalPort = htons(static_cast<u_short>(R.LocalPort));
  Row.dwRemoteAddr = Addr(R.RemoteAddr[0], R.RemoteAddr[1], R.RemoteAddr[2], R.RemoteAddr[3]);
  Row.dwRemotePort = htons(static_cast<u_short>(R.RemotePort));
  return Row;
}

MIB_UDPROW HelperRow(const FakeUdpRow& R) {
  MIB_UDPROW Row{};
  Row.dwLocalAddr = Addr(R.LocalAddr[0], R.LocalAddr[1], R.LocalAddr[2], R.LocalAddr[3]);
  Row.dwLocalPort = htons(static_cast<u_short>(R.LocalPort));
  return Row;
}

class OwnAgentTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    HelperTcp = {HelperRow(Listener), HelperRow(Client)};
    HelperUdp = {HelperRow(LocalUdp)};
    IpHelperAgentSetTableReaders(&ScriptedTcp, &ScriptedUdp);
  }
  void TearDown() override {
    EXPECT_EQ(IpHelperAgentOutstandingBlocks(), 0);
    IpHelperAgentSetTableReaders(nullptr, nullptr);
    FakeAgentTest::TearDown();
  }
};

TEST_F(OwnAgentTest, AnAgentThatIsNotReadyGivesWayToTheOwnOne) {
  Fake<TFakeSnmpSetInit>("FakeSnmpSetInit")(FALSE, ERROR_ACCESS_DENIED);
  TMonitor M(ProgramConnsAgents());
  EXPECT_EQ(M.Engine->GetLastErrorCode(), 0);
  ASSERT_TRUE(M.Run(2));
  M.Stop();
  EXPECT_TRUE(M.Engine->UsingOwnAgent());
  EXPECT_TRUE(ListIs(M.Lists[1], {Conn(Listener), Conn(Client), Conn(LocalUdp)}));
  EXPECT_EQ(M.Engine->GetLastErrorCode(), 0);
  EXPECT_EQ(M.Sink.Count(0, MN_RUN_STARTED), 1);
}

// The system's agent walks to the end of a TCP table without rows while IP Helper lists
// some: the own agent takes over for both tables, from that very poll on.
TEST_F(OwnAgentTest, AnEmptyTcpWalkWhileIpHelperListsRowsMovesToTheOwnAgent) {
  SetTables({}, {AnyUdp});
  TMonitor M(ProgramConnsAgents());
  std::vector<DWORD> QueriesAtSend;
  M.OnSend = [&] { QueriesAtSend.push_back(Queries()); };
  ASSERT_TRUE(M.Run(3));
  M.Stop();
  EXPECT_TRUE(M.Engine->UsingOwnAgent());
  EXPECT_TRUE(ListIs(M.Lists[0], {Conn(Listener), Conn(Client), Conn(LocalUdp)}));
  EXPECT_EQ(QueriesAtSend[2], QueriesAtSend[0]);
  EXPECT_EQ(M.Count("Opened: UDP, local-0.0.0.0:137"), 0u);
  EXPECT_EQ(M.Count("Closed:"), 0u);
}

TEST_F(OwnAgentTest, StaysWithTheSystemsAgentWhileIpHelperListsNoTcpRowsEither) {
  HelperTcp.clear();
  SetTables({}, {AnyUdp});
  TMonitor M(ProgramConnsAgents());
  ASSERT_TRUE(M.Run(2));
  M.Stop();
  EXPECT_FALSE(M.Engine->UsingOwnAgent());
  EXPECT_TRUE(ListIs(M.Lists[1], {Conn(AnyUdp)}));
}

// ---- Against the system's agent ----

// The local ports (network order) of the test's own sockets: the own agent reads the
// machine's real tables and keeps only their rows, so that other programs' sockets (a
// hundred thousand in TIME_WAIT, say) do not make its walks long.
std::vector<u_short> OwnPorts;

template <class TTable, class TRow, class TRead>
DWORD ReadOwnRows(TTable* Table, PULONG Size, TRead Read) {
  std::vector<DWORD> Buffer;
  const DWORD Result = ReadSizedTable([&](void* T, ULONG* S) { return Read(static_cast<TTable*>(T), S, FALSE); },
                                      sizeof(TRow), Buffer);
  if (Result != NO_ERROR) return Result;
  std::vector<TRow> Rows;
  for (const TRow& R : SizedTableRows<TTable>(Buffer))
    if (std::count(OwnPorts.begin(), OwnPorts.end(), static_cast<u_short>(R.dwLocalPort))) Rows.push_back(R);
  return ReadScripted(Table, Size, Rows);
}

DWORD WINAPI OwnTcp(PMIB_TCPTABLE Table, PULONG Size, BOOL) {
  return ReadOwnRows<MIB_TCPTABLE, MIB_TCPROW>(Table, Size, &GetTcpTable);
}
DWORD WINAPI OwnUdp(PMIB_UDPTABLE Table, PULONG Size, BOOL) {
  return ReadOwnRows<MIB_UDPTABLE, MIB_UDPROW>(Table, Size, &GetUdpTable);
}

class SystemAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SnmpSetLibraryNames(nullptr, nullptr);
    IpHelperAgentSetTableReaders(&OwnTcp, &OwnUdp);
  }
  void TearDown() override {
    IpHelperAgentSetTableReaders(nullptr, nullptr);
    OwnPorts.clear();
  }
  // The extended tables would list every socket of the machine.
  TNoConnTables NoExtended;
};

bool Lists(const std::vector<TConnRow>& Have, const TConnRow& Want) {
  return std::any_of(Have.begin(), Have.end(), [&](const TConnRow& C) {
    return C.SameConnection(Want) && C.ConnState == Want.ConnState;
  });
}

// Rows of the system's agent's walks beyond which a walk is cut short (a failed poll):
// what the machine holds besides the test's sockets bounds nothing here.
constexpr size_t SystemWalkRows = 5000;

// Walks of the system's agent end; where its TCP table lists nothing while the test's
// listener exists, the program's monitor moves to the own agent, which reads the real
// tables, and lists the test's sockets. The agent may have no SnmpExtensionClose.
TEST_F(SystemAgentTest, WalksEndAndTheTestsSocketsAreListed) {
  TListeners Listeners;
  const uint32_t Port = Listeners.Listen(0);
  ASSERT_NE(Port, 0u);
  SOCKET UdpSocket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = inet_addr("127.0.0.1");
  int Len = sizeof(A);
  ASSERT_EQ(bind(UdpSocket, reinterpret_cast<sockaddr*>(&A), sizeof(A)), 0);
  ASSERT_EQ(getsockname(UdpSocket, reinterpret_cast<sockaddr*>(&A), &Len), 0);
  const TConnRow ListenerRow = Tcp(Addr(127, 0, 0, 1), static_cast<int32_t>(Port), 0, 0, 2);
  const TConnRow UdpRow = Udp(Addr(127, 0, 0, 1), ntohs(A.sin_port));
  OwnPorts = {htons(static_cast<u_short>(Port)), A.sin_port};

  bool SystemListsListener = false;
  {
    TMonitor M(SystemAgentOnly);
    M.Engine->MaxWalkRows = SystemWalkRows;
    ASSERT_TRUE(M.Run(2));
    M.Stop();
    // The port as that agent gives it (one was seen to give it in network order).
    if (!M.Lists.empty()) {
      EXPECT_TRUE(std::any_of(M.Lists.back().begin(), M.Lists.back().end(), [&](const TConnRow& C) {
        return C.Kind == ckUdp && C.LocalAddr == UdpRow.LocalAddr;
      })) << ListIs(M.Lists.back(), {UdpRow}).message();
      SystemListsListener = Lists(M.Lists.back(), ListenerRow);
    }
  }
  TMonitor M(ProgramConnsAgents());
  M.Engine->MaxWalkRows = SystemWalkRows;
  ASSERT_TRUE(M.Run(2));
  M.Stop();
  ASSERT_FALSE(M.Lists.empty());
  EXPECT_TRUE(Lists(M.Lists.back(), ListenerRow));
  EXPECT_TRUE(Lists(M.Lists.back(), UdpRow));
  if (!SystemListsListener) {
    EXPECT_TRUE(M.Engine->UsingOwnAgent());
  }
  M.Engine.reset();
  closesocket(UdpSocket);
}

}  // namespace
