// The connections monitor's extended tables: owners and IPv6 rows, what each poll
// reads, owners read less often where they cost more, and failed extended reads.
#include "HostSNMPConnFixture.h"

namespace {

using namespace SNMPConnTests;

// ---- The extended tables: owners and IPv6 rows ----

// With the system's agent: one extended read per table and family each poll. The IPv4
// rows get their owners by key (a listener's remote end cleared on both sides), the IPv6
// rows come as records of their own, logged with bracketed ends; a new owner is no event.
TEST_F(ExtendedTablesTest, IPv6RowsAreListedAndLoggedAndIPv4RowsGetTheirOwnersSilently) {
  const DWORD Self = GetCurrentProcessId();
  const std::string Exe = TestExe;
  SetTables({Listener, Client}, {LocalUdp});
  Tables->Tcp4Rows = {ScriptedTcp4(3, Lo, 50000, Lo, 1000, 0),
                      ScriptedTcp4(2, Lo, 1000, Addr(9, 9, 9, 9), 0xBEEF, Self)};
  Tables->Udp4Rows = {ScriptedUdp4(Lo, 5000, Self)};
  Tables->Tcp6Rows = {ScriptedTcp6(2, "::1", 0, 5000, "2001:db8::9", 7, 0xBEEF, Self),
                      ScriptedTcp6(5, "::1", 0, 49152, "::1", 0, 5000, 0)};
  Tables->Udp6Rows = {ScriptedUdp6("fe80::1", 3, 5353, Self)};
  TMonitor M(SystemAgentOnly);
  std::vector<TReads> ReadsAt;
  M.OnSend = [&] { ReadsAt.push_back(Reads()); };
  M.Script = {[&] {
    Tables->Tcp4Rows[0].dwOwningPid = Self;
    Tables->Tcp4Rows[1].dwOwningPid = 0;
    Tables->Tcp6Rows[1].dwState = 11;
    Tables->Udp6Rows.clear();
  }};
  ASSERT_TRUE(M.Run(3));
  M.Stop();
  EXPECT_TRUE(ListIs(M.Lists[0], {
                                     Tcp(Lo, 1000, 0, 0, 2, Self, Exe),
                                     Tcp(Lo, 50000, Lo, 1000, 3),
                                     Row6(ckTcp, "::1", 0, 5000, "::", 0, 2, Self, Exe),
                                     Row6(ckTcp, "::1", 0, 49152, "::1", 5000, 5),
                                     Udp(Lo, 5000, Self, Exe),
                                     Row6(ckUdp, "fe80::1", 3, 5353, "::", 0, 0, Self, Exe),
                                 }));
  EXPECT_TRUE(ListIs(M.Lists[2], {
                                     Tcp(Lo, 1000, 0, 0, 2),
                                     Tcp(Lo, 50000, Lo, 1000, 3, Self, Exe),
                                     Row6(ckTcp, "::1", 0, 5000, "::", 0, 2, Self, Exe),
                                     Row6(ckTcp, "::1", 0, 49152, "::1", 5000, 11),
                                     Udp(Lo, 5000, Self, Exe),
                                 }));
  EXPECT_EQ(M.LogLines(), (std::vector<std::string>{
                              "Monitoring started.",
                              "Opened: TCP, local-127.0.0.1:1000  remote-0.0.0.0:0, listen",
                              "Opened: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, synSent",
                              "Opened: TCP, local-[::1]:5000  remote-[::]:0, listen",
                              "Opened: TCP, local-[::1]:49152  remote-[::1]:5000, established",
                              "Opened: UDP, local-127.0.0.1:5000  remote- _ ,  _ ",
                              "Opened: UDP, local-[fe80::1%3]:5353  remote- _ ,  _ ",
                              "Status changed: TCP, local-[::1]:49152  remote-[::1]:5000, timeWait",
                              "Closed: UDP, local-[fe80::1%3]:5353  remote- _ ",
                              "Monitoring stopped.",
                          }));
  EXPECT_TRUE(OneReadPerPoll(ReadsAt));
}

// With the own agent: its walks read the extended IPv4 tables and their owners come from
// those very reads; only the IPv6 tables are read besides.
TEST_F(ExtendedTablesTest, TheOwnAgentsReadsGiveTheOwnersAndNothingIsReadTwice) {
  Fake<TFakeSnmpSetInit>("FakeSnmpSetInit")(FALSE, ERROR_ACCESS_DENIED);
  const DWORD Self = GetCurrentProcessId();
  const std::string Exe = TestExe;
  Tables->Tcp4Rows = {ScriptedTcp4(5, Lo, 50000, Lo, 1000, Self), ScriptedTcp4(2, Lo, 1000, Lo, 0xBEEF, 0)};
  Tables->Udp4Rows = {ScriptedUdp4(Lo, 5000, Self)};
  Tables->Tcp6Rows = {ScriptedTcp6(2, "::", 0, 80, "::", 0, 0, 0)};
  TMonitor M(ProgramConnsAgents());
  std::vector<TReads> ReadsAt;
  M.OnSend = [&] { ReadsAt.push_back(Reads()); };
  M.Script = {nullptr, [&] {
                Tables->Tcp4Rows[0].dwOwningPid = 0;
                Tables->Tcp4Rows[1].dwOwningPid = Self;
              }};
  ASSERT_TRUE(M.Run(4));
  M.Stop();
  EXPECT_TRUE(M.Engine->UsingOwnAgent());
  EXPECT_TRUE(ListIs(M.Lists[1], {Tcp(Lo, 1000, 0, 0, 2), Tcp(Lo, 50000, Lo, 1000, 5, Self, Exe),
                                  Row6(ckTcp, "::", 0, 80, "::", 0, 2), Udp(Lo, 5000, Self, Exe)}));
  EXPECT_TRUE(ListIs(M.Lists[3], {Tcp(Lo, 1000, 0, 0, 2, Self, Exe), Tcp(Lo, 50000, Lo, 1000, 5),
                                  Row6(ckTcp, "::", 0, 80, "::", 0, 2), Udp(Lo, 5000, Self, Exe)}));
  EXPECT_EQ(M.LogLines().size(), 6u) << "started, four opened, stopped";
  // The first poll's TCP walk runs into the UDP table once; from then on one read each.
  ReadsAt.erase(ReadsAt.begin());
  EXPECT_TRUE(OneReadPerPoll(ReadsAt));
}

// Where the reads with the owners cost more than the rows alone, polls read the owners
// only while that extra stays within a tenth of the time since the last such poll; the
// polls between read the plain IPv6 tables and leave every owner as it was, and a record
// that comes meanwhile gets its owner, without a line, from the next poll that reads them.
TEST_F(ExtendedTablesTest, CostlyOwnersAreReadOnlyEveryTenTimesTheirCost) {
  const DWORD Self = GetCurrentProcessId();
  const std::string Exe = TestExe;
  SetTables({Listener}, {});
  Tables->Tcp4Rows = {ScriptedTcp4(2, Lo, 1000, 0, 0, Self)};
  Tables->Tcp6Rows = {ScriptedTcp6(2, "::1", 0, 5000, "::", 0, 0, Self)};
  TMonitor M(SystemAgentOnly);
  // Each read with owners takes 250 ms (1 s a poll), the plain ones 10 ms; 400 ms pass
  // between two polls.
  Tables->OnRead = [&](TScriptedConnTables::TTable Table) {
    M.Clock += Table < TScriptedConnTables::Tcp6Plain ? 250 : 10;
  };
  std::vector<bool> OwnerPolls;
  int OwnerReads = 0;
  M.OnSend = [&] {
    const int Reads = Tables->ReadsOf(TScriptedConnTables::Tcp6);
    OwnerPolls.push_back(Reads > OwnerReads);
    OwnerReads = Reads;
    M.Clock += 400;
  };
  M.Script.resize(30);
  M.Script[2] = [&] { Tables->Tcp6Rows.push_back(ScriptedTcp6(5, "::1", 0, 49152, "::1", 0, 5000, Self)); };
  ASSERT_TRUE(M.Run(30));
  M.Stop();
  // Poll 1 reads the owners (1 s), then 10 s must pass: poll 2 starts 400 ms after its
  // end and each next one 420 ms later, so poll 25 is the first 10 s after it; after that
  // the extra is 980 ms, and the next would be poll 49.
  std::vector<bool> Want(30, false);
  Want[0] = Want[24] = true;
  EXPECT_EQ(OwnerPolls, Want);
  const TConnRow Later = Row6(ckTcp, "::1", 0, 49152, "::1", 5000, 5);
  EXPECT_TRUE(ListIs(M.Lists[3], {Tcp(Lo, 1000, 0, 0, 2, Self, Exe), Row6(ckTcp, "::1", 0, 5000, "::", 0, 2, Self, Exe),
                                  Later}));
  TConnRow Owned = Later;
  Owned.ProcessId = Self;
  Owned.ProcessName = Exe;
  EXPECT_TRUE(ListIs(M.Lists[24], {Tcp(Lo, 1000, 0, 0, 2, Self, Exe),
                                   Row6(ckTcp, "::1", 0, 5000, "::", 0, 2, Self, Exe), Owned}));
  EXPECT_EQ(M.LogLines().size(), 5u) << "started, three opened, stopped";
}

// A failed extended read loses nothing: the IPv6 records stay unclosed (the IPv4 ones
// still close on complete walks) and the IPv4 owners stay as they were.
TEST_F(ExtendedTablesTest, AFailedExtendedReadClosesNoIPv6RecordAndKeepsTheOwners) {
  const DWORD Self = GetCurrentProcessId();
  const std::string Exe = TestExe;
  SetTables({Listener, Client}, {});
  Tables->Tcp4Rows = {ScriptedTcp4(2, Lo, 1000, 0, 0, Self)};
  Tables->Tcp6Rows = {ScriptedTcp6(2, "::1", 0, 5000, "::", 0, 0, Self)};
  TMonitor M(SystemAgentOnly);
  M.Script = {[&] {
                Tables->Error[TScriptedConnTables::Tcp6] = ERROR_NOT_SUPPORTED;
                Tables->Error[TScriptedConnTables::Udp4] = ERROR_NOT_ENOUGH_MEMORY;
                SetTables({Listener}, {});
              },
              [&] { Tables->Error[TScriptedConnTables::Tcp6] = Tables->Error[TScriptedConnTables::Udp4] = NO_ERROR; }};
  ASSERT_TRUE(M.Run(3));
  M.Stop();
  const std::vector<TConnRow> Kept = {Tcp(Lo, 1000, 0, 0, 2, Self, Exe),
                                      Row6(ckTcp, "::1", 0, 5000, "::", 0, 2, Self, Exe)};
  EXPECT_TRUE(ListIs(M.Lists[1], Kept));
  EXPECT_TRUE(ListIs(M.Lists[2], Kept));
  EXPECT_EQ(M.LogLines(), (std::vector<std::string>{
                              "Monitoring started.",
                              "Opened: TCP, local-127.0.0.1:1000  remote-0.0.0.0:0, listen",
                              "Opened: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, synSent",
                              "Opened: TCP, local-[::1]:5000  remote-[::]:0, listen",
                              "Closed: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000",
                              "Monitoring stopped.",
                          }));
}

}  // namespace
