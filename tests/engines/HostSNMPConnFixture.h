// What the connections monitor's test files share: records built from rows, the list
// compared whole, a monitor as the program makes it with its sink and scripted polls,
// the fake agent's rows, and the fixtures over the fake agent and the extended tables.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <snmp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeApi.h"
#include "engines/HostSNMP_IP.h"
#include "netlib/VelNetLib.h"
#include "support/LogText.h"
#include "support/ScriptedConnTables.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

// Named, not anonymous: the tests of one fixture, in several files, share its one class.
namespace SNMPConnTests {

inline constexpr DWORD WaitMs = 30000;
// Agents for a monitor that reads the system's agent (here: the fake) and nothing else.
inline constexpr TSNMPConnsAgents SystemAgentOnly{nullptr, nullptr, nullptr, nullptr};

using TEngine = TTaskPtr<TSNMPConns>;

// A list's values, process names included (the records go when the engine frees them).
inline std::vector<TConnRow> CopyList(const TConnInfo* Conn) {
  std::vector<TConnRow> Copy;
  for (; Conn; Conn = Conn->Next) Copy.push_back(ConnRowOf(*Conn));
  return Copy;
}

inline uint32_t Addr(BYTE A, BYTE B, BYTE C, BYTE D) {
  const BYTE Bytes[4] = {A, B, C, D};
  uint32_t V;
  memcpy(&V, Bytes, 4);
  return V;
}

inline TConnRow Tcp(uint32_t Local, int32_t LocalPort, uint32_t Remote, int32_t RemotePort, int32_t State,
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

inline TConnRow Udp(uint32_t Local, int32_t LocalPort, uint32_t Pid = 0, const std::string& Name = "") {
  TConnRow Row = Tcp(Local, LocalPort, 0, 0, 0, Pid, Name);
  Row.Kind = ckUdp;
  return Row;
}

// An IPv6 row as the records hold it.
inline TConnRow Row6(int32_t Kind, const char* Local, uint32_t LocalScope, int32_t LocalPort, const char* Remote,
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
inline TConnInfo Info(const TConnRow& Row) {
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
inline ::testing::AssertionResult ListIs(const std::vector<TConnRow>& Have, const std::vector<TConnRow>& Want) {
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

// The fake agent's rows.
inline const FakeTcpRow Listener{2, {127, 0, 0, 1}, 1000, {0, 0, 0, 0}, 0};
inline const FakeTcpRow Client{3, {127, 0, 0, 1}, 50000, {127, 0, 0, 1}, 1000};
inline const FakeTcpRow Server{5, {127, 0, 0, 1}, 1000, {127, 0, 0, 1}, 50000};
inline const FakeUdpRow AnyUdp{{0, 0, 0, 0}, 137};
inline const FakeUdpRow LocalUdp{{127, 0, 0, 1}, 5000};
inline const FakeUdpRow OtherUdp{{127, 0, 0, 1}, 5001};

inline TConnRow Conn(const FakeTcpRow& R) {
  return Tcp(Addr(R.LocalAddr[0], R.LocalAddr[1], R.LocalAddr[2], R.LocalAddr[3]), static_cast<int32_t>(R.LocalPort),
             Addr(R.RemoteAddr[0], R.RemoteAddr[1], R.RemoteAddr[2], R.RemoteAddr[3]),
             static_cast<int32_t>(R.RemotePort), static_cast<int32_t>(R.State));
}

inline TConnRow Conn(const FakeUdpRow& R) {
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

inline constexpr char TestExe[] = "snmpconn_tests.exe";
inline const uint32_t Lo = Addr(127, 0, 0, 1);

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

}  // namespace SNMPConnTests
