// The connections monitor against the fake SNMP agent (scripted tables, misbehaving
// answers): log lines, walks that end, no false "Closed" line, memory, failed reads,
// the wait between polls and the start without an agent.
#include "HostSNMPConnFixture.h"

#include "support/Listeners.h"

LUMIDEX_WINSOCK_ENVIRONMENT;

namespace {

using namespace SNMPConnTests;

// ---- Against the fake agent ----

TEST(ConnEventTest, LinesNameTheProtocolBothEndsAndTheStateOrItsNumber) {
  TConnRow Other = Tcp(1, 2, 3, 4, 5);
  Other.Kind = 9;
  const struct {
    TConnRow Conn;
    int Key;
    const char* Line;
  } Cases[] = {
      {Tcp(Addr(10, 0, 0, 5), 2000, Addr(192, 168, 1, 9), 80, 5), MsgConnOpened,
       "Opened: TCP, local-10.0.0.5:2000  remote-192.168.1.9:80, established"},
      {Tcp(Addr(10, 0, 0, 5), 2000, Addr(192, 168, 1, 9), 80, 12), MsgConnStateChanged,
       "Status changed: TCP, local-10.0.0.5:2000  remote-192.168.1.9:80, deleteTCB"},
      {Tcp(Addr(0, 0, 0, 0), 135, 0, 0, 1), MsgConnOpened, "Opened: TCP, local-0.0.0.0:135  remote-0.0.0.0:0, closed"},
      {Tcp(Addr(0, 0, 0, 0), 135, 0, 0, 0), MsgConnOpened, "Opened: TCP, local-0.0.0.0:135  remote-0.0.0.0:0, 0"},
      {Tcp(Addr(0, 0, 0, 0), 135, 0, 0, -3), MsgConnOpened, "Opened: TCP, local-0.0.0.0:135  remote-0.0.0.0:0, -3"},
      {Udp(Addr(127, 0, 0, 1), 53), MsgConnClosed, "Closed: UDP, local-127.0.0.1:53  remote- _ "},
      {Row6(ckTcp, "::1", 0, 5000, "::1", 49152, 5), MsgConnOpened,
       "Opened: TCP, local-[::1]:5000  remote-[::1]:49152, established"},
      {Row6(ckTcp, "fe80::1", 3, 80, "::", 0, 2), MsgConnStateChanged,
       "Status changed: TCP, local-[fe80::1%3]:80  remote-[::]:0, listen"},
      {Row6(ckUdp, "2001:db8::5", 0, 53, "::", 0, 0), MsgConnClosed, "Closed: UDP, local-[2001:db8::5]:53  remote- _ "},
      {Other, MsgConnOpened, "Opened: , local-  remote-, "},
  };
  for (const auto& C : Cases) EXPECT_EQ(FormatConnEvent(C.Key, Info(C.Conn)), C.Line);
}

TEST_F(FakeAgentTest, LogsEachConnectionOpenedChangedAndClosedOnce) {
  SetTables({Listener, Client}, {AnyUdp, LocalUdp});
  const FakeTcpRow Established{5, {127, 0, 0, 1}, 50000, {127, 0, 0, 1}, 1000};
  const FakeTcpRow Odd{13, {10, 0, 0, 5}, 2000, {10, 0, 0, 9}, 80};
  TMonitor M(SystemAgentOnly);
  M.Script = {
      nullptr,  // the second poll finds the same
      [&] { SetTables({Listener, Established}, {AnyUdp, LocalUdp}); },
      [&] { SetTables({Odd, Listener, Established}, {AnyUdp}); },
  };
  ASSERT_TRUE(M.Run(5));
  M.Stop();
  EXPECT_EQ(M.LogLines(), (std::vector<std::string>{
                              "Monitoring started.",
                              "Opened: TCP, local-127.0.0.1:1000  remote-0.0.0.0:0, listen",
                              "Opened: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, synSent",
                              "Opened: UDP, local-0.0.0.0:137  remote- _ ,  _ ",
                              "Opened: UDP, local-127.0.0.1:5000  remote- _ ,  _ ",
                              "Status changed: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, established",
                              "Opened: TCP, local-10.0.0.5:2000  remote-10.0.0.9:80, 13",
                              "Closed: UDP, local-127.0.0.1:5000  remote- _ ",
                              "Monitoring stopped.",
                          }));
  EXPECT_TRUE(ListIs(M.Lists[0], {Conn(Listener), Conn(Client), Conn(AnyUdp), Conn(LocalUdp)}));
  // A changed state keeps the record's place; a new one comes last whatever its index.
  EXPECT_TRUE(ListIs(M.Lists[2], {Conn(Listener), Conn(Established), Conn(AnyUdp), Conn(LocalUdp)}));
  EXPECT_TRUE(ListIs(M.Lists[4], {Conn(Listener), Conn(Established), Conn(AnyUdp), Conn(Odd)}));
  EXPECT_EQ(M.Sink.Count(0, MN_RUN_STARTED), 1);
}

// Every misbehaviour ends each walk; a walk cut short closes nothing, and nothing the
// agent hands out outlives the poll, over a hundred polls.
TEST_F(FakeAgentTest, MisbehavingAgentsEndEveryWalkWithoutFalseClosesOrLeaks) {
  const struct {
    const char* Name;
    std::function<void()> Misbehave;
    bool Fails;  // every poll after the first fails
  } Cases[] = {
      {"error status 2 past the view's end, bindings unchanged", [] {}, false},
      {"stuck at a table's end", [&] { Fake<TFakeSnmpSetStuckAtTableEnd>("FakeSnmpSetStuckAtTableEnd")(TRUE); },
       true},
      {"failure mid-walk", [&] { Fake<TFakeSnmpSetFailAfter>("FakeSnmpSetFailAfter")(2); }, true},
      {"every query fails", [&] { Fake<TFakeSnmpSetQueryResult>("FakeSnmpSetQueryResult")(FALSE); }, true},
      {"wrong value types", [&] { Fake<TFakeSnmpSetFault>("FakeSnmpSetFault")(kFakeSnmpWrongTypes, 1); }, true},
      {"3-byte address", [&] { Fake<TFakeSnmpSetFault>("FakeSnmpSetFault")(kFakeSnmpShortAddress, 1); }, true},
      {"values overwritten without being freed",
       [&] { Fake<TFakeSnmpSetFault>("FakeSnmpSetFault")(kFakeSnmpLeakValues, 0); }, false},
  };
  constexpr int Polls = 100;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Fake<TFakeSnmpReset>("FakeSnmpReset")();
    SetTables({Listener, Client, Server}, {AnyUdp, LocalUdp, OtherUdp});
    std::vector<LONG> Held;
    {
      TMonitor M(SystemAgentOnly);
      M.Script = {Case.Misbehave};
      M.OnSend = [&] { Held.push_back(Outstanding()); };
      ASSERT_TRUE(M.Run(Polls));
      M.Stop();
      EXPECT_EQ(M.Count("Closed:"), 0u);
      // A failed read is one failure however long it lasts, and the run goes on.
      EXPECT_EQ(M.Failures.size(), Case.Fails ? Polls - 1u : 0u);
      EXPECT_EQ(M.Count("Polling failed: "), Case.Fails ? 1u : 0u);
      EXPECT_EQ(M.Sink.Count(0, MN_RUN_ENDED), 0);
      // In index order: the server's row (local port 1000) before the client's.
      EXPECT_TRUE(ListIs(M.Lists.back(), {Conn(Listener), Conn(Server), Conn(Client), Conn(AnyUdp),
                                          Conn(LocalUdp), Conn(OtherUdp)}));
    }
    ASSERT_GE(Held.size(), static_cast<size_t>(Polls));
    EXPECT_EQ(*std::max_element(Held.begin() + 1, Held.end()), Held[1]);
    EXPECT_EQ(Outstanding(), 0);
  }
}

// Reads that fail, as while the agent is unavailable: the list stays as the last good
// poll left it (nothing is logged as closed), the window is told each failure with its
// code, the polls back off (the interval doubling) and the log has one line for the
// failure and one for the recovery, before the changes the first good poll finds.
TEST_F(FakeAgentTest, FailedReadsKeepTheListAndTheRunAndPollAgainLessOften) {
  SetTables({Listener, Client}, {AnyUdp});
  const FakeTcpRow Established{5, {127, 0, 0, 1}, 50000, {127, 0, 0, 1}, 1000};
  TMonitor M(SystemAgentOnly);
  std::vector<std::vector<TConnRow>> Kept;
  M.OnSend = [&] { Kept.push_back(CopyList(M.Engine->GetConnectionList())); };
  M.Script = {[&] { Fake<TFakeSnmpSetQueryResult>("FakeSnmpSetQueryResult")(FALSE); },
              nullptr,
              nullptr,
              [&] {
                Fake<TFakeSnmpSetQueryResult>("FakeSnmpSetQueryResult")(TRUE);
                SetTables({Listener, Established}, {LocalUdp});
              }};
  ASSERT_TRUE(M.Run(6));
  M.Stop();
  ASSERT_EQ(M.Failures.size(), 3u);
  EXPECT_NE(M.Failures[0], 0u);
  EXPECT_EQ(M.Failures, std::vector<DWORD>(3, M.Failures[0]));
  for (size_t Poll = 1; Poll <= 3; ++Poll) EXPECT_TRUE(ListIs(Kept[Poll], M.Lists[0])) << Poll;
  // Four steps (400 ms), then 8, 16 and 32 after the failures, then 4 again.
  const std::vector<int>& At = M.StepsAtSend;
  EXPECT_EQ((std::vector<int>{At[1] - At[0], At[2] - At[1], At[3] - At[2], At[4] - At[3], At[5] - At[4]}),
            (std::vector<int>{4, 8, 16, 32, 4}));
  EXPECT_TRUE(ListIs(M.Lists[1], {Conn(Listener), Conn(Established), Conn(LocalUdp)}));
  EXPECT_EQ(M.Sink.Count(0, MN_RUN_ENDED), 0);
  EXPECT_EQ(M.LogLines(), (std::vector<std::string>{
                              "Monitoring started.",
                              "Opened: TCP, local-127.0.0.1:1000  remote-0.0.0.0:0, listen",
                              "Opened: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, synSent",
                              "Opened: UDP, local-0.0.0.0:137  remote- _ ,  _ ",
                              "Polling failed: " + ErrorLogText(M.Failures[0]),
                              "Polling resumed.",
                              "Status changed: TCP, local-127.0.0.1:50000  remote-127.0.0.1:1000, established",
                              "Opened: UDP, local-127.0.0.1:5000  remote- _ ,  _ ",
                              "Closed: UDP, local-0.0.0.0:137  remote- _ ",
                              "Monitoring stopped.",
                          }));
}

// Without a settings file the default interval holds.
TEST_F(FakeAgentTest, WithoutASettingsFileTheDefaultIntervalHolds) {
  TEngine Engine(new TSNMPConns(SystemAgentOnly));
  TTempDir Dir;
  Engine->SetIniFileName(Dir.File("none.ini").c_str());
  EXPECT_FALSE(Engine->LoadSettings());
  EXPECT_EQ(Engine->UpdateInterval.load(), SNMPConnsDefaultInterval);
}

TEST_F(FakeAgentTest, EmptyTablesAreSentAsAnEmptyList) {
  TMonitor M(SystemAgentOnly);
  ASSERT_TRUE(M.Run(3));
  M.Stop();
  EXPECT_EQ(M.Sink.Count(0, 0), 3);
  EXPECT_EQ(M.Sink.Count(0, MN_RUN_STARTED), 1);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sink.Count(0, MN_RUN_ENDED) == 1; }, WaitMs));
}

// The wait between polls in 100 ms steps: the interval taken up to the next step.
TEST_F(FakeAgentTest, WaitsTheIntervalInWholeSteps) {
  SetTables({Listener}, {AnyUdp});
  const struct {
    int32_t Interval;
    int Steps;
  } Cases[] = {{400, 4}, {50, 1}, {250, 3}, {100, 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Interval);
    TMonitor M(SystemAgentOnly, Case.Interval);
    ASSERT_TRUE(M.Run(3));
    M.Stop();
    EXPECT_EQ(M.StepsAtSend[1] - M.StepsAtSend[0], Case.Steps);
    EXPECT_EQ(M.StepsAtSend[2] - M.StepsAtSend[1], Case.Steps);
  }
}

TEST_F(FakeAgentTest, AnIntervalOfZeroInTheSettingsEndsTheRun) {
  SetTables({Listener}, {AnyUdp});
  TMonitor M(SystemAgentOnly, 400);
  ASSERT_TRUE(M.Run(1));
  M.Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + M.Dir.Path() +
                                 "\r\n[HostSNMPConn]\r\nLogEnabled=1\r\nLogFileName=conns2.log\r\n"
                                 "UpdateTimeInterval=0\r\n");
  EXPECT_TRUE(M.Engine->LoadSettings());
  EXPECT_EQ(M.Engine->GetState(), tsStopped);
  EXPECT_EQ(M.Engine->UpdateInterval.load(), 400);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sink.Count(0, MN_RUN_ENDED) == 1; }, WaitMs));
  EXPECT_EQ(M.Count("Monitoring stopped."), 1u);
}

TEST_F(FakeAgentTest, WithoutAnAgentEveryStartEndsAtOnceAndSaysWhy) {
  Fake<TFakeSnmpSetInit>("FakeSnmpSetInit")(FALSE, ERROR_ACCESS_DENIED);
  SetTables({Listener}, {AnyUdp});
  TMonitor M(SystemAgentOnly);
  for (int Start = 1; Start <= 2; ++Start) {
    SCOPED_TRACE(Start);
    M.Engine->SetState(tsRunning);
    ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sink.Count(0, MN_RUN_ENDED) == Start; }, WaitMs));
    ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Engine->GetState() == tsStopped; }, WaitMs));
    EXPECT_EQ(M.Engine->GetLastErrorCode(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(M.Sink.Count(0, MN_RUN_STARTED), 0);
  EXPECT_TRUE(M.Lists.empty());
  EXPECT_EQ(Queries(), 0u);
  // Each run that ended by itself says so as it said that it started.
  EXPECT_EQ(M.Count("Monitoring started."), 2u);
  EXPECT_EQ(M.Count("Monitoring stopped."), 2u);
}

TEST_F(FakeAgentTest, ARunStoppedWhileSuspendedLogsItsEndOnce) {
  SetTables({Listener}, {AnyUdp});
  TMonitor M(SystemAgentOnly);
  ASSERT_TRUE(M.Run(1));
  M.Engine->SetState(tsSuspended);
  M.Engine->SetState(tsStopped);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sink.Count(0, MN_RUN_ENDED) == 1; }, WaitMs));
  M.Engine->SetState(tsStopped);
  EXPECT_EQ(M.Count("Monitoring started."), 1u);
  EXPECT_EQ(M.Count("Monitoring stopped."), 1u);
  EXPECT_EQ(M.LogLines().back(), "Monitoring stopped.");
}

}  // namespace
