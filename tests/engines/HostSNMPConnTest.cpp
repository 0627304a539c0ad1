// The connections monitor against the fake SNMP agent (scripted tables, misbehaving
// answers), against the own agent over scripted IP Helper tables, and against the
// system's agent: log lines, walks that end, no false "Closed" line, memory, the wait
// between polls, the start without an agent, the move to the own agent, and stops and
// suspensions while the worker walks or waits in its send.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <snmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeApi.h"
#include "engines/HostSNMP_IP.h"
#include "netlib/IpHelperAgent.h"
#include "netlib/VelNetLib.h"
#include "support/Listeners.h"
#include "support/LogText.h"
#include "support/ScriptedConnTables.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

LUMIDEX_WINSOCK_ENVIRONMENT;

namespace {

constexpr DWORD WaitMs = 30000;
// Agents for a monitor that reads the system's agent (here: the fake) and nothing else.
constexpr TSNMPConnsAgents SystemAgentOnly{nullptr, nullptr, nullptr, nullptr};

using TEngine = TTaskPtr<TSNMPConns>;

// A list's values, process names included (the records go when the engine frees them).
std::vector<TConnRow> CopyList(const TConnInfo* Conn) {
  std::vector<TConnRow> Copy;
  for (; Conn; Conn = Conn->Next) Copy.push_back(ConnRowOf(*Conn));
  return Copy;
}

uint32_t Addr(BYTE A, BYTE B, BYTE C, BYTE D) {
  const BYTE Bytes[4] = {A, B, C, D};
  uint32_t V;
  memcpy(&V, Bytes, 4);
  return V;
}

TConnRow Tcp(uint32_t Local, int32_t LocalPort, uint32_t Remote, int32_t RemotePort, int32_t State,
             uint32_t Pid = 0, const std::string& Name = "") {
  TConnRow Row{};
  Row.Kind = ckTcp;
  Row.LocalAddr = Local;
  Row.LocalPort = LocalPort;
  Row.RemoteAddr = Remote;
  Row.RemotePort = RemotePort;
  Row.ConnState = State;
  Row.ProcessId = Pid;
  Row.ProcessName = Name;
  return Row;
}

TConnRow Udp(uint32_t Local, int32_t LocalPort, uint32_t Pid = 0, const std::string& Name = "") {
  TConnRow Row = Tcp(Local, LocalPort, 0, 0, 0, Pid, Name);
  Row.Kind = ckUdp;
  return Row;
}

// An IPv6 row as the records hold it.
TConnRow Row6(int32_t Kind, const char* Local, uint32_t LocalScope, int32_t LocalPort, const char* Remote,
              int32_t RemotePort, int32_t State, uint32_t Pid = 0, const std::string& Name = "") {
  TConnRow Row = Tcp(0, LocalPort, 0, RemotePort, State, Pid, Name);
  Row.Kind = Kind;
  Row.Family = cfIPv6;
  UCHAR A[16];
  ScriptedAddr6(Local, A);
  memcpy(Row.LocalAddr6, A, 16);
  ScriptedAddr6(Remote, A);
  memcpy(Row.RemoteAddr6, A, 16);
  Row.LocalScope = LocalScope;
  return Row;
}

// The record of a row's values, for the log line formatter.
TConnInfo Info(const TConnRow& Row) {
  TConnInfo C{};
  C.Kind = Row.Kind;
  C.LocalAddr = Row.LocalAddr;
  C.LocalPort = Row.LocalPort;
  C.RemoteAddr = Row.RemoteAddr;
  C.RemotePort = Row.RemotePort;
  C.ConnState = Row.ConnState;
  C.Family = Row.Family;
  memcpy(C.LocalAddr6, Row.LocalAddr6, 16);
  memcpy(C.RemoteAddr6, Row.RemoteAddr6, 16);
  C.LocalScope = Row.LocalScope;
  C.RemoteScope = Row.RemoteScope;
  C.ProcessId = Row.ProcessId;
  return C;
}

// Each record of Want, in this order, with every value (family, owner and name too), and
// nothing else.
::testing::AssertionResult ListIs(const std::vector<TConnRow>& Have, const std::vector<TConnRow>& Want) {
  auto Show = [](const std::vector<TConnRow>& L) {
    std::string S;
    for (const TConnRow& R : L)
      S += "\n  " + FormatConnEvent(MsgConnOpened, Info(R)) + " family " + std::to_string(R.Family) + " pid " +
           std::to_string(R.ProcessId) + " \"" + R.ProcessName + "\"";
    return S;
  };
  if (Have == Want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "list:" << Show(Have) << "\nwanted:" << Show(Want);
}

bool Lists(const std::vector<TConnRow>& Have, const TConnRow& Want) {
  return std::any_of(Have.begin(), Have.end(), [&](const TConnRow& C) {
    return C.SameConnection(Want) && C.ConnState == Want.ConnState;
  });
}

// A monitor as the program makes it (settings file, log on), with wait steps that take
// no time. Its sink copies each sent list as the window does and, while the worker
// waits in that send, runs the script's step for it; once Wanted lists came, the
// worker is held in its wait until the stop.
class TMonitor {
 public:
  explicit TMonitor(const TSNMPConnsAgents& Agents, int32_t Interval = 400) {
    Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Dir.Path() +
                                 "\r\n[HostSNMPConn]\r\nLogEnabled=1\r\nLogFileName=conns.log\r\n"
                                 "UpdateTimeInterval=" + std::to_string(Interval) + "\r\n");
    Engine.reset(new TSNMPConns(Agents));
    // Reads take no time on this clock unless a test moves it: every poll reads the owners.
    Engine->Clock = [this] { return Clock.load(); };
    Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
    EXPECT_TRUE(Engine->LoadSettings());
    // Held, looking at the run state, until the run is stopped or suspended: no poll
    // follows the stop.
    Engine->WaitStep = [this] {
      ++Steps;
      while (Sends.load() >= Wanted.load() && Engine->GetState() == tsRunning) Sleep(5);
    };
    Engine->NotifyWnd = Sink.Wnd();
    // A failed poll's notice counts as a send: Script and Run go by polls.
    Sink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      if (LParam == MN_POLL_FAILED) {
        Failures.push_back(static_cast<DWORD>(WParam));
      } else if (LParam == 0) {
        Lists.push_back(CopyList(reinterpret_cast<const TConnInfo*>(WParam)));
      } else {
        return;
      }
      StepsAtSend.push_back(Steps.load());
      if (OnSend) OnSend();
      const size_t Step = static_cast<size_t>(Sends.load());
      if (Step < Script.size() && Script[Step]) Script[Step]();
      ++Sends;
    };
  }
  ~TMonitor() { Stop(); }

  // Starts the run and waits for Count lists.
  bool Run(int Count) {
    Wanted = Count;
    Engine->SetState(tsRunning);
    return Sink.PumpUntil([&] { return Sends.load() >= Count; }, WaitMs * 2);
  }
  void Stop() {
    if (Engine) Engine->SetState(tsStopped);
  }
  // The log's messages, without their time stamps.
  std::vector<std::string> LogLines() const { return LogMessages(Dir.Read("conns.log")); }
  size_t Count(const std::string& Prefix) const {
    const std::vector<std::string> Lines = LogLines();
    return std::count_if(Lines.begin(), Lines.end(), [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
  }

  TTempDir Dir;
  TNotifySink Sink;
  TEngine Engine;
  std::vector<std::vector<TConnRow>> Lists;
  std::vector<DWORD> Failures;  // the codes of failed polls' notices
  std::vector<int> StepsAtSend;
  std::vector<std::function<void()>> Script;
  std::function<void()> OnSend;
  std::atomic<int> Sends{0};
  std::atomic<int> Wanted{1};
  std::atomic<int> Steps{0};
  std::atomic<uint64_t> Clock{0};
};

// ---- Against the fake agent ----

const FakeTcpRow Listener{2, {127, 0, 0, 1}, 1000, {0, 0, 0, 0}, 0};
const FakeTcpRow Client{3, {127, 0, 0, 1}, 50000, {127, 0, 0, 1}, 1000};
const FakeTcpRow Server{5, {127, 0, 0, 1}, 1000, {127, 0, 0, 1}, 50000};
const FakeUdpRow AnyUdp{{0, 0, 0, 0}, 137};
const FakeUdpRow LocalUdp{{127, 0, 0, 1}, 5000};
const FakeUdpRow OtherUdp{{127, 0, 0, 1}, 5001};

TConnRow Conn(const FakeTcpRow& R) {
  return Tcp(Addr(R.LocalAddr[0], R.LocalAddr[1], R.LocalAddr[2], R.LocalAddr[3]), static_cast<int32_t>(R.LocalPort),
             Addr(R.RemoteAddr[0], R.RemoteAddr[1], R.RemoteAddr[2], R.RemoteAddr[3]),
             static_cast<int32_t>(R.RemotePort), static_cast<int32_t>(R.State));
}

TConnRow Conn(const FakeUdpRow& R) {
  return Udp(Addr(R.LocalAddr[0], R.LocalAddr[1], R.LocalAddr[2], R.LocalAddr[3]), static_cast<int32_t>(R.LocalPort));
}

class FakeAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SnmpSetLibraryNames(kFakeSnmpAgentDll, kFakeSnmpUtilDll);
    Agent = std::make_unique<TFakeLib>(kFakeSnmpAgentDll);
    Util = std::make_unique<TFakeLib>(kFakeSnmpUtilDll);
    ASSERT_TRUE(Agent->Loaded() && Util->Loaded());
    Fake<TFakeSnmpReset>("FakeSnmpReset")();
    LiveBlocks = SNMPConnsLiveBlocks();
  }
  void TearDown() override {
    // Whatever the agent handed out went back, once the engine is gone, and so did every
    // record and process name of the engine's.
    EXPECT_EQ(Outstanding(), 0);
    EXPECT_EQ(SNMPConnsLiveBlocks(), LiveBlocks);
    SnmpSetLibraryNames(nullptr, nullptr);
  }

  template <class F>
  F Fake(const char* Name) const {
    F Proc = Agent->Proc<F>(Name);
    EXPECT_NE(Proc, nullptr) << Name;
    return Proc;
  }
  LONG Outstanding() const { return Util->Proc<TFakeSnmpUtilOutstanding>("FakeSnmpUtilOutstanding")(); }
  DWORD Queries() const { return Fake<TFakeSnmpCallCount>("FakeSnmpCallCount")("SnmpExtensionQuery"); }
  void SetTables(const std::vector<FakeTcpRow>& TcpRows, const std::vector<FakeUdpRow>& UdpRows) const {
    Fake<TFakeSnmpSetTcpTable>("FakeSnmpSetTcpTable")(TcpRows.data(), static_cast<DWORD>(TcpRows.size()));
    Fake<TFakeSnmpSetUdpTable>("FakeSnmpSetUdpTable")(UdpRows.data(), static_cast<DWORD>(UdpRows.size()));
  }

  std::unique_ptr<TFakeLib> Agent;
  std::unique_ptr<TFakeLib> Util;
  int64_t LiveBlocks = 0;
  // Without the extended tables each poll lists exactly what the walks read.
  std::unique_ptr<TNoConnTables> NoExtended = std::make_unique<TNoConnTables>();
};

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

// ---- The extended tables: owners and IPv6 rows ----

constexpr char TestExe[] = "snmpconn_tests.exe";
const uint32_t Lo = Addr(127, 0, 0, 1);

class ExtendedTablesTest : public FakeAgentTest {
 protected:
  void SetUp() override {
    FakeAgentTest::SetUp();
    NoExtended.reset();
    Tables = std::make_unique<TScriptedConnTables>();
  }
  void TearDown() override {
    Tables.reset();
    FakeAgentTest::TearDown();
  }
  using TReads = std::array<int, TScriptedConnTables::TableCount>;
  TReads Reads() const {
    TReads R{};
    for (int t = 0; t < TScriptedConnTables::TableCount; ++t) R[t] = Tables->ReadsOf(TScriptedConnTables::TTable(t));
    return R;
  }
  // Between each two sends from the first on, each extended table read once (with the
  // owners) and the plain IPv6 tables not at all.
  static ::testing::AssertionResult OneReadPerPoll(const std::vector<TReads>& At) {
    for (size_t k = 1; k < At.size(); ++k)
      for (int t = 0; t < TScriptedConnTables::TableCount; ++t) {
        const int Want = t < TScriptedConnTables::Tcp6Plain ? 1 : 0;
        if (At[k][t] - At[k - 1][t] != Want)
          return ::testing::AssertionFailure() << "table " << t << ": " << At[k][t] - At[k - 1][t] << " reads in poll "
                                               << k + 1;
      }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<TScriptedConnTables> Tables;
};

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

// ---- Threads ----

// A process name is looked up without the data lock: the window's thread, which takes
// that lock to suspend the monitor, never waits for the lookup.
TEST_F(ExtendedTablesTest, ProcessNamesAreLookedUpOutsideTheDataLock) {
  SetTables({Listener}, {});
  Tables->Tcp4Rows = {ScriptedTcp4(2, Lo, 1000, 0, 0, 4242)};
  THandle Entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  THandle Release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<bool> Released{false};
  TMonitor M(SystemAgentOnly);
  M.Engine->NameOf = [&](uint32_t Pid) {
    SetEvent(Entered.Get());
    // Bounded: with the lock held here the suspension below would wait this long.
    Released = WaitForSingleObject(Release.Get(), 10000) == WAIT_OBJECT_0;
    return Pid == 4242 ? std::string("held.exe") : std::string();
  };
  M.Engine->SetState(tsRunning);
  ASSERT_EQ(WaitForSingleObject(Entered.Get(), WaitMs), WAIT_OBJECT_0);
  M.Engine->SetState(tsSuspended);
  SetEvent(Release.Get());
  M.Engine->SetState(tsRunning);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sends.load() >= 1; }, WaitMs));
  M.Stop();
  EXPECT_TRUE(Released.load()) << "the suspension waited for the lookup";
  EXPECT_TRUE(ListIs(M.Lists[0], {Tcp(Lo, 1000, 0, 0, 2, 4242, "held.exe")}));
}

// The window's thread is busy (not taking messages) while the worker sends: a stop
// gives up after the stop timeout, says once that the run ended, and the list the
// worker is sending stays whole until the window has read it.
TEST_F(FakeAgentTest, AStopWhileTheWorkerWaitsInTheSendGivesUpInTimeAndFreesNothingItHolds) {
  SetTables({Listener, Client}, {AnyUdp});
  THandle Ready(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  THandle SendPending(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  THandle Go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  HWND Wnd = nullptr;
  std::vector<TConnRow> Copy;
  int Ended = 0;
  int Sent = 0;
  std::thread WindowThread([&] {
    TNotifySink Sink;
    Sink.OnReceive = [&](WPARAM WParam, LPARAM LParam) {
      if (LParam == 0) {
        ++Sent;
        Copy = CopyList(reinterpret_cast<const TConnInfo*>(WParam));
      }
      if (LParam == MN_RUN_ENDED) ++Ended;
    };
    Wnd = Sink.Wnd();
    SetEvent(Ready.Get());
    // Wakes for the worker's send without taking it.
    MsgWaitForMultipleObjectsEx(0, nullptr, WaitMs, QS_SENDMESSAGE, 0);
    SetEvent(SendPending.Get());
    WaitForSingleObject(Go.Get(), WaitMs);
    PumpUntil([&] { return Sent > 0 && Ended > 0 && TLumidexTask::AbandonedWorkers() == 0; }, WaitMs);
    PumpFor(200);  // a second end notice would be here by now
  });
  ASSERT_EQ(WaitForSingleObject(Ready.Get(), WaitMs), WAIT_OBJECT_0);
  auto* Engine = new TSNMPConns(SystemAgentOnly);
  Engine->NotifyWnd = Wnd;
  Engine->SetState(tsRunning);
  ASSERT_EQ(WaitForSingleObject(SendPending.Get(), WaitMs), WAIT_OBJECT_0);
  const ULONGLONG Start = GetTickCount64();
  Engine->SetState(tsStopped);
  const ULONGLONG Took = GetTickCount64() - Start;
  EXPECT_LT(Took, Engine->StopTimeout * 20ull);
  EXPECT_EQ(Engine->GetState(), tsStopped);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), 1);
  TLumidexTask::Free(Engine);  // the worker still holds it
  SetEvent(Go.Get());
  WindowThread.join();
  EXPECT_EQ(Sent, 1);
  EXPECT_TRUE(ListIs(Copy, {Conn(Listener), Conn(Client), Conn(AnyUdp)}));
  EXPECT_EQ(Ended, 1);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), 0);
}

// Suspended mid-walk, the worker finishes nothing: list, log and window stay as they
// were until it is resumed, and then the poll's changes arrive.
TEST_F(FakeAgentTest, ASuspensionDuringAPollChangesNothingUntilResumed) {
  SetTables({Listener, Client}, {AnyUdp, LocalUdp});
  const FakeTcpRow Established{5, {127, 0, 0, 1}, 50000, {127, 0, 0, 1}, 1000};
  THandle Entered(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  THandle Release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  TMonitor M(SystemAgentOnly);
  M.Script = {[&] {
    SetTables({Listener, Established}, {AnyUdp});
    Fake<TFakeSnmpHoldQuery>("FakeSnmpHoldQuery")(2, Entered.Get(), Release.Get());
  }};
  M.Wanted = 2;
  M.Engine->SetState(tsRunning);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return WaitForSingleObject(Entered.Get(), 0) == WAIT_OBJECT_0; }, WaitMs));
  ASSERT_EQ(M.Sends.load(), 1);
  M.Engine->SetState(tsSuspended);
  const std::vector<TConnRow> Before = CopyList(M.Engine->GetConnectionList());
  const std::vector<std::string> LogBefore = M.LogLines();
  SetEvent(Release.Get());
  M.Sink.PumpFor(500);  // what the worker could change meanwhile, it would have
  EXPECT_EQ(M.Sends.load(), 1);
  EXPECT_TRUE(ListIs(CopyList(M.Engine->GetConnectionList()), Before));
  EXPECT_EQ(M.LogLines(), LogBefore);
  M.Engine->SetState(tsRunning);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sends.load() >= 2; }, WaitMs));
  EXPECT_TRUE(ListIs(M.Lists[1], {Conn(Listener), Conn(Established), Conn(AnyUdp)}));
  EXPECT_EQ(M.Count("Status changed:"), 1u);
  EXPECT_EQ(M.Count("Closed:"), 1u);
}

TEST_F(FakeAgentTest, AStopInsideALongWalkEndsTheWorkerWithinTheStopTimeout) {
  std::vector<FakeTcpRow> Rows;
  for (DWORD i = 0; i < 1000; ++i) Rows.push_back(FakeTcpRow{5, {127, 0, 0, 1}, 1024 + i, {127, 0, 0, 2}, 80});
  SetTables(Rows, {});
  Fake<TFakeSnmpSetQueryDelay>("FakeSnmpSetQueryDelay")(5);
  TMonitor M(SystemAgentOnly);
  M.Engine->SetState(tsRunning);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return Queries() >= 20; }, WaitMs));
  M.Engine->SetState(tsStopped);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), 0);
  ASSERT_TRUE(M.Sink.PumpUntil([&] { return M.Sink.Count(0, MN_RUN_ENDED) == 1; }, WaitMs));
  EXPECT_TRUE(M.Lists.empty());
  EXPECT_EQ(M.Count("Closed:"), 0u);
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
