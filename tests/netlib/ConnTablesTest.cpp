// IP Helper's extended tables: IPv6 rows as connection values, read errors and a system
// without the tables, owners found by key, process names, and the system's real tables
// with sockets the test opens on ::1 and 127.0.0.1.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "netlib/ConnTables.h"
#include "support/ScriptedConnTables.h"

namespace {

// ProcessImageName must return exactly this name for the running test, with no directory, so the
// test binary has to keep this file name.
constexpr char TestExe[] = "netlib_agent_tests.exe";

// The bytes are stored in the given order, which is network byte order whatever the host's order.
// So NetAddr(127, 0, 0, 1) equals the address the tables hold for 127.0.0.1.
uint32_t NetAddr(BYTE A, BYTE B, BYTE C, BYTE D) {
  const BYTE Bytes[4] = {A, B, C, D};
  uint32_t Addr;
  std::memcpy(&Addr, Bytes, sizeof Addr);
  return Addr;
}

// Builds the row ReadConns6 should produce. Row{} zeroes every field not set here, such as the
// IPv4 addresses. The state comes after the ports here, while ScriptedTcp6 takes it first.
TConnRow Row6(int32_t Kind, const char* Local, uint32_t LocalScope, int32_t LocalPort, const char* Remote,
              uint32_t RemoteScope, int32_t RemotePort, int32_t State, uint32_t Pid) {
  TConnRow Row{};
  Row.Kind = Kind;
  Row.Family = cfIPv6;
  // A is reused for both addresses; each one is copied out before the next parse overwrites it.
  UCHAR A[16];
  ScriptedAddr6(Local, A);
  std::memcpy(Row.LocalAddr6, A, 16);
  ScriptedAddr6(Remote, A);
  std::memcpy(Row.RemoteAddr6, A, 16);
  Row.LocalScope = LocalScope;
  Row.RemoteScope = RemoteScope;
  Row.LocalPort = LocalPort;
  Row.RemotePort = RemotePort;
  Row.ConnState = State;
  Row.ProcessId = Pid;
  return Row;
}

// Formats one row per line for failure messages, with both ends as ConnEndText gives them.
std::string Show(const std::vector<TConnRow>& Rows) {
  std::string S;
  for (const TConnRow& R : Rows)
    S += "\n  " + std::to_string(R.Kind) + " " + ConnEndText(R, true) + " " + ConnEndText(R, false) + " state " +
         std::to_string(R.ConnState) + " pid " + std::to_string(R.ProcessId);
  return S;
}

TEST(ConnTablesTest, IPv6RowsBecomeConnectionValues) {
  TScriptedConnTables Tables;
  // The expected row has remote "::", scope 0 and port 0. A row in state 2 (listen) comes out with
  // its whole remote end cleared, not only the port.
  MIB_TCP6ROW_OWNER_PID Listener = ScriptedTcp6(2, "::", 0, 445, "2001:db8::9", 4, 0, 4);
  Listener.dwRemotePort = 0xBEEF;  // a listener's remote end may hold anything
  // 50000 with garbage high bits must still read back as 50000.
  MIB_TCP6ROW_OWNER_PID HighBits = ScriptedTcp6(5, "fe80::1", 3, 50000, "fe80::2", 3, 443, 1200);
  HighBits.dwLocalPort |= 0xABCD0000;  // only the low 16 bits are the port
  // Scope ids are kept for link-local addresses only.
  Tables.Tcp6Rows = {Listener, HighBits, ScriptedTcp6(11, "2001:db8::1", 5, 80, "::ffff:10.0.0.1", 6, 1024, 0)};
  // The scope 4096 on ::1 must read back as 0, and the remote end as "::" port 0.
  MIB_UDP6ROW_OWNER_PID Udp = ScriptedUdp6("::1", 4096, 53, 88);
  Tables.Udp6Rows = {Udp};

  std::vector<TConnRow> WantTcp = {
      Row6(ckTcp, "::", 0, 445, "::", 0, 0, 2, 4),
      Row6(ckTcp, "fe80::1", 3, 50000, "fe80::2", 3, 443, 5, 1200),
      Row6(ckTcp, "2001:db8::1", 0, 80, "::ffff:10.0.0.1", 0, 1024, 11, 0),
  };
  std::vector<TConnRow> WantUdp = {Row6(ckUdp, "::1", 0, 53, "::", 0, 0, 0, 88)};
  // The extended tables give the owners; the plain ones the same rows without them.
  for (const bool WithOwners : {true, false}) {
    SCOPED_TRACE(WithOwners ? "extended tables" : "plain tables");
    std::vector<TConnRow> Tcp, Udps;
    ASSERT_EQ(ReadConns6(ckTcp, WithOwners, Tcp), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Tcp, WantTcp) << Show(Tcp);
    ASSERT_EQ(ReadConns6(ckUdp, WithOwners, Udps), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(Udps, WantUdp) << Show(Udps);
    // The plain tables have no owner column, so the second pass expects ProcessId 0 in every row.
    for (TConnRow& R : WantTcp) R.ProcessId = 0;
    for (TConnRow& R : WantUdp) R.ProcessId = 0;
  }
  // Each table is read exactly once over the two passes. The extended pass reads only Tcp6 and
  // Udp6, the plain pass only the plain ones, so there is no retry or fallback read.
  for (auto Table : {TScriptedConnTables::Tcp6, TScriptedConnTables::Udp6, TScriptedConnTables::Tcp6Plain,
                     TScriptedConnTables::Udp6Plain})
    EXPECT_EQ(Tables.ReadsOf(Table), 1) << Table;
}

TEST(ConnTablesTest, ReadsAnswerTheSystemsErrorAndNothingWithoutTheTables) {
  // Rows starts with one stale entry. The checks below then show that a failed read empties the
  // output instead of leaving it as it was.
  std::vector<TConnRow> Rows = {TConnRow{}};
  std::vector<DWORD> Buffer(8, 1);
  {
    // While None lives, ExtendedTablesAvailable is false and every read returns
    // ERROR_PROC_NOT_FOUND, even the plain IPv6 read. The block ends None before Tables is made.
    TNoConnTables None;
    EXPECT_FALSE(ExtendedTablesAvailable());
    EXPECT_EQ(ReadConns6(ckTcp, false, Rows), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(Rows.empty());
    EXPECT_EQ(ReadOwnedTcp4(Buffer), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(ReadOwnedUdp4(Buffer), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  }
  TScriptedConnTables Tables;
  EXPECT_TRUE(ExtendedTablesAvailable());
  Tables.Udp6Rows = {ScriptedUdp6("::1", 0, 53, 0)};
  // A scripted error on the extended Udp6 table is returned unchanged, and the scripted row is not
  // delivered.
  Tables.Error[TScriptedConnTables::Udp6] = ERROR_NOT_SUPPORTED;
  EXPECT_EQ(ReadConns6(ckUdp, true, Rows), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(Rows.empty());
  // No data is an empty table.
  Tables.Error[TScriptedConnTables::Udp6Plain] = ERROR_NO_DATA;
  // ERROR_NO_DATA from the plain table becomes NO_ERROR with no rows.
  EXPECT_EQ(ReadConns6(ckUdp, false, Rows), static_cast<DWORD>(NO_ERROR));
  EXPECT_TRUE(Rows.empty());
}

// Owners are found by kind and both ends, a listener's remote end cleared whichever side
// filled it; a row nobody owns gets 0, an IPv6 row keeps its own.
TEST(ConnTablesTest, OwnersAreFoundByTheRowsKey) {
  TScriptedConnTables Tables;
  const uint32_t Lo = NetAddr(127, 0, 0, 1), Any = 0;
  Tables.Tcp4Rows = {
      ScriptedTcp4(5, Lo, 50000, NetAddr(10, 0, 0, 1), 443, 40),
      ScriptedTcp4(2, Any, 445, NetAddr(9, 9, 9, 9), 0xBEEF, 4),
      ScriptedTcp4(5, Lo, 50000, NetAddr(10, 0, 0, 2), 443, 41),
  };
  Tables.Udp4Rows = {ScriptedUdp4(Lo, 50000, 12)};
  std::vector<DWORD> Tcp4, Udp4;
  ASSERT_EQ(ReadOwnedTcp4(Tcp4), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(ReadOwnedUdp4(Udp4), static_cast<DWORD>(NO_ERROR));
  // OwnersOf turns the raw buffers from ReadOwnedTcp4 and ReadOwnedUdp4 into the owner list that
  // AttachOwners searches.
  std::vector<TConnOwner> Owners = OwnersOf(Tcp4, Udp4);

  auto V4 = [](int32_t Kind, uint32_t L, int32_t LP, uint32_t R, int32_t RP, int32_t State, uint32_t Pid) {
    TConnRow Row{};
    Row.Kind = Kind;
    Row.LocalAddr = L;
    Row.LocalPort = LP;
    Row.RemoteAddr = R;
    Row.RemotePort = RP;
    Row.ConnState = State;
    Row.ProcessId = Pid;
    return Row;
  };
  std::vector<TConnRow> Rows = {
      V4(ckTcp, Lo, 50000, NetAddr(10, 0, 0, 2), 443, 5, 0),
      V4(ckTcp, Any, 445, NetAddr(1, 2, 3, 4), 77, 2, 0),  // a listener whose source filled its remote end
      V4(ckTcp, Lo, 50000, NetAddr(10, 0, 0, 1), 443, 5, 0),
      V4(ckTcp, Lo, 50000, NetAddr(10, 0, 0, 3), 443, 5, 99),  // nobody's (any more)
      V4(ckUdp, Lo, 50000, 0, 0, 0, 0),
      V4(ckUdp, Lo, 50001, 0, 0, 0, 0),
      Row6(ckTcp, "::1", 0, 50000, "::1", 0, 443, 5, 7),
  };
  AttachOwners(Rows, Owners);
  std::vector<uint32_t> Pids;
  for (const TConnRow& R : Rows) Pids.push_back(R.ProcessId);
  EXPECT_EQ(Pids, (std::vector<uint32_t>{41, 4, 40, 0, 12, 0, 7}));
}

TEST(ConnTablesTest, ProcessNamesAreTheImagesFileNames) {
  EXPECT_EQ(ProcessImageName(GetCurrentProcessId()), TestExe);
  // Pid 0 and a pid with no process both give an empty name rather than an error.
  EXPECT_EQ(ProcessImageName(0), "");
  EXPECT_EQ(ProcessImageName(0x7FFFFFF0), "") << "no such process";
  EXPECT_NE(ProcessImageName(4), "");
}

// ---- The system's own tables ----

class TWinSockScope {
 public:
  // WSACleanup runs only when WSAStartup succeeded, so the two calls stay paired.
  TWinSockScope() {
    WSADATA Data;
    FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }
  ~TWinSockScope() {
    if (FStarted) WSACleanup();
  }
  bool Started() const { return FStarted; }

 private:
  bool FStarted = false;
};

// A socket bound to Address (a numeric IPv4 or IPv6 address) on a port of the system's
// choosing; closed with the object.
class TBoundSocket {
 public:
  // Port "0" with AI_PASSIVE lets the system choose a free port, and AI_NUMERICHOST avoids any
  // name lookup. If a step fails, Port() stays 0, which the test asserts against.
  TBoundSocket(const char* Address, int Type) {
    addrinfo Hints{};
    Hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    Hints.ai_socktype = Type;
    addrinfo* Found = nullptr;
    if (getaddrinfo(Address, "0", &Hints, &Found) != 0) return;
    FSocket = socket(Found->ai_family, Type, 0);
    if (FSocket != INVALID_SOCKET && bind(FSocket, Found->ai_addr, static_cast<int>(Found->ai_addrlen)) == 0) {
      sockaddr_storage A{};
      int Length = sizeof A;
      // getsockname reads back the port the system chose. FEnd keeps the whole address so a client
      // can connect to it.
      getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Length);
      FEnd = A;
      FPort = ntohs(reinterpret_cast<sockaddr_in*>(&A)->sin_port);  // same place for both families
    }
    freeaddrinfo(Found);
  }
  ~TBoundSocket() {
    if (FSocket != INVALID_SOCKET) closesocket(FSocket);
  }
  TBoundSocket(const TBoundSocket&) = delete;
  TBoundSocket& operator=(const TBoundSocket&) = delete;
  SOCKET Get() const { return FSocket; }
  int32_t Port() const { return FPort; }
  const sockaddr_storage& End() const { return FEnd; }

 private:
  SOCKET FSocket = INVALID_SOCKET;
  sockaddr_storage FEnd{};
  int32_t FPort = 0;
};

TEST(ConnTablesSystemTest, TheSystemsTablesListTheTestsSocketsOnBothFamilies) {
  ConnTablesSetReaders(nullptr);
  TWinSockScope WinSock;
  ASSERT_TRUE(WinSock.Started());
  ASSERT_TRUE(ExtendedTablesAvailable());
  // Client6 is bound before connecting, so its port is known and the established row can be
  // matched on both ends. Udp6 is only bound, so its remote end reads as "::" port 0.
  TBoundSocket Listener6("::1", SOCK_STREAM), Client6("::1", SOCK_STREAM), Udp6("::1", SOCK_DGRAM);
  TBoundSocket Listener4("127.0.0.1", SOCK_STREAM);
  ASSERT_NE(Listener6.Port(), 0);
  ASSERT_NE(Listener4.Port(), 0);
  ASSERT_EQ(listen(Listener6.Get(), 1), 0);
  ASSERT_EQ(listen(Listener4.Get(), 1), 0);
  // The loopback connect completes into the listen backlog without an accept. That gives the
  // client side an established row, state 5.
  ASSERT_EQ(connect(Client6.Get(), reinterpret_cast<const sockaddr*>(&Listener6.End()), sizeof(sockaddr_in6)), 0);

  // The owner is this process, or 0 where the system does not tell.
  const uint32_t Self = GetCurrentProcessId();
  auto OwnedBySelf = [&](uint32_t Pid) { return Pid == Self || Pid == 0; };
  auto Has = [&](const std::vector<TConnRow>& Rows, const TConnRow& Want) {
    return std::any_of(Rows.begin(), Rows.end(), [&](const TConnRow& R) {
      // SameConnection compares the ends. State and owner are checked separately, which is why the
      // expected rows carry pid 0.
      return R.SameConnection(Want) && R.ConnState == Want.ConnState && OwnedBySelf(R.ProcessId);
    });
  };
  for (const bool WithOwners : {true, false}) {
    SCOPED_TRACE(WithOwners ? "extended tables" : "plain tables");
    std::vector<TConnRow> Tcp, Udp;
    ASSERT_EQ(ReadConns6(ckTcp, WithOwners, Tcp), static_cast<DWORD>(NO_ERROR));
    ASSERT_EQ(ReadConns6(ckUdp, WithOwners, Udp), static_cast<DWORD>(NO_ERROR));
    EXPECT_TRUE(Has(Tcp, Row6(ckTcp, "::1", 0, Listener6.Port(), "::", 0, 0, 2, 0))) << Show(Tcp);
    EXPECT_TRUE(Has(Tcp, Row6(ckTcp, "::1", 0, Client6.Port(), "::1", 0, Listener6.Port(), 5, 0))) << Show(Tcp);
    EXPECT_TRUE(Has(Udp, Row6(ckUdp, "::1", 0, Udp6.Port(), "::", 0, 0, 0, 0))) << Show(Udp);
  }

  std::vector<DWORD> Tcp4, Udp4;
  ASSERT_EQ(ReadOwnedTcp4(Tcp4), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(ReadOwnedUdp4(Udp4), static_cast<DWORD>(NO_ERROR));
  // Only the IPv4 listener is looked for among the owners, with a remote end of 0:0.
  const std::vector<TConnOwner> Owners = OwnersOf(Tcp4, Udp4);
  EXPECT_TRUE(std::any_of(Owners.begin(), Owners.end(), [&](const TConnOwner& O) {
    return O.Kind == ckTcp && O.LocalAddr == NetAddr(127, 0, 0, 1) && O.LocalPort == Listener4.Port() &&
           O.RemoteAddr == 0 && O.RemotePort == 0 && OwnedBySelf(O.ProcessId);
  }));
}

}  // namespace
