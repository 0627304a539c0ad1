// The port scanner against listeners the test opens on 127.0.0.1: exact results across
// many probe windows, progress and notifications seen by a real window, stop, suspension,
// deletion during a scan, clearing, the host list's rules and the log.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "netlib/VelNetLib.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD ScanMs = 60000;  // bound of any one run in these tests
constexpr DWORD ShortMs = 10000;
constexpr uint32_t BlockLow = 20000;  // listeners below the system's source-port range
constexpr uint32_t BlockHigh = 32000;

class TWinSockEnv : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA Data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &Data), 0);
  }
  void TearDown() override { WSACleanup(); }
};
[[maybe_unused]] ::testing::Environment* const WinSockEnv = ::testing::AddGlobalTestEnvironment(new TWinSockEnv);

std::string Show(const char* S) {
  return S ? "\"" + std::string(S) + "\"" : std::string("nil");
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t Pos = Text.find(Part); Pos != std::string::npos; Pos = Text.find(Part, Pos + 1)) ++N;
  return N;
}

// TCP listeners on 127.0.0.1 that never accept: the kernel completes the connects.
class TListeners {
 public:
  TListeners() = default;
  ~TListeners() { Close(); }
  TListeners(const TListeners&) = delete;
  TListeners& operator=(const TListeners&) = delete;

  bool Listen(uint32_t Port, int Backlog = SOMAXCONN) {
    SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (S == INVALID_SOCKET) return false;
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = inet_addr("127.0.0.1");
    A.sin_port = htons(static_cast<u_short>(Port));
    if (bind(S, reinterpret_cast<sockaddr*>(&A), sizeof(A)) != 0 || listen(S, Backlog) != 0) {
      closesocket(S);
      return false;
    }
    FSockets.push_back(S);
    FPorts.push_back(Port);
    return true;
  }

  // Listeners at Base + each offset, for a Base of this process's choosing whose block
  // of Span ports is free; 0 when none was found.
  uint32_t ListenBlock(const std::vector<uint32_t>& Offsets, uint32_t Span) {
    const uint32_t Slots = (BlockHigh - BlockLow) / Span;
    uint32_t Slot = (GetCurrentProcessId() * 7919u + GetTickCount()) % Slots;
    for (int Attempt = 0; Attempt < 50; ++Attempt, Slot = (Slot + 1) % Slots) {
      const uint32_t Base = BlockLow + Slot * Span;
      bool All = true;
      for (uint32_t Offset : Offsets) All = All && Listen(Base + Offset);
      if (All) return Base;
      Close();
    }
    return 0;
  }

  SOCKET Socket(size_t i) const { return FSockets.at(i); }

  std::vector<uint32_t> Ports() const {
    std::vector<uint32_t> P = FPorts;
    std::sort(P.begin(), P.end());
    return P;
  }

  void Close() {
    for (SOCKET S : FSockets) closesocket(S);
    FSockets.clear();
    FPorts.clear();
  }

 private:
  std::vector<SOCKET> FSockets;
  std::vector<uint32_t> FPorts;
};

// Engines are freed through the base, never deleted.
class TEngine {
 public:
  TEngine() : FEngine(new TIPPorts) {}
  ~TEngine() { TLumidexTask::Free(FEngine); }
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;
  TIPPorts* operator->() const { return FEngine; }
  TIPPorts* Get() const { return FEngine; }

 private:
  TIPPorts* FEngine;
};

std::string RangeKeys(int64_t First, int64_t Last) {
  return "PortNumStart=" + std::to_string(First) + "\r\nPortNumEnd=" + std::to_string(Last) + "\r\n";
}

// Writes the settings file into Dir (logging into Dir as scan.log) and loads it.
bool Configure(TIPPorts* Engine, const TTempDir& Dir, const std::string& Keys) {
  std::string Folder = Dir.Path();
  Folder.pop_back();  // the engine adds the backslash
  Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Folder + "\r\n[HostIPPorts]\r\nLogEnabled=1\r\n" +
                               "LogFileName=scan.log\r\n" + Keys);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  return Engine->LoadSettings() != 0;
}

std::vector<uint32_t> PortsOf(const TScanHost* Host) {
  return Host->PortCount ? std::vector<uint32_t>(Host->Ports, Host->Ports + Host->PortCount)
                         : std::vector<uint32_t>();
}

std::vector<const TScanHost*> Hosts(TIPPorts* Engine) {
  std::vector<const TScanHost*> List;
  for (const TScanHost* H = Engine->GetHostList(); H; H = H->Next) List.push_back(H);
  return List;
}

const char* ServiceName(uint32_t Port) {
  const servent* S = getservbyport(htons(static_cast<u_short>(Port)), nullptr);
  return S ? S->s_name : nullptr;
}

// A real window that records each notification with what the host record showed
// when the window handled it.
class TRecorder {
 public:
  struct TNote {
    WPARAM WParam;
    LPARAM LParam;
    int32_t Progress;
    uint32_t PortCount;
  };

  TRecorder() {
    FSink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      TNote N{WParam, LParam, 0, 0};
      if (WParam && ReadRecords) {
        const auto* Host = reinterpret_cast<const TScanHost*>(WParam);
        N.PortCount = Host->PortCount;  // the count first, as the window reads it
        N.Progress = Host->Progress;
      }
      Notes.push_back(N);
    };
  }
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  HWND Wnd() const { return FSink.Wnd(); }
  int Count(LPARAM LParam) const {
    return static_cast<int>(
        std::count_if(Notes.begin(), Notes.end(), [&](const TNote& N) { return N.WParam == 0 && N.LParam == LParam; }));
  }
  std::vector<TNote> Of(const TScanHost* Host) const {
    std::vector<TNote> R;
    for (const TNote& N : Notes)
      if (N.WParam == reinterpret_cast<WPARAM>(Host)) R.push_back(N);
    return R;
  }
  bool PumpUntil(const std::function<bool()>& Done, DWORD Ms) { return ::PumpUntil(Done, Ms); }

  std::vector<TNote> Notes;
  bool ReadRecords = true;  // off where a test deletes hosts that a late note may name

 private:
  TNotifySink FSink;
};

// Starts a run and pumps until the window has heard that it ended.
bool RunToEnd(TIPPorts* Engine, TRecorder& Window, DWORD Ms = ScanMs) {
  Engine->NotifyWnd = Window.Wnd();
  const int Ended = Window.Count(MN_RUN_ENDED);
  Engine->SetState(tsRunning);
  return Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) > Ended && Engine->GetState() == tsStopped; },
                          Ms);
}

// ---- Results ----

struct TRangeCase {
  const char* Name;
  uint32_t Span;
  std::vector<uint32_t> Open;  // offsets from the range's first port
  int Parallel;
};

TEST(IPPortsScan, FindsExactlyTheListeningPorts) {
  const TRangeCase Cases[] = {
      {"a range across many probe windows", 1600, {0, 1, 63, 64, 65, 127, 500, 777, 1023, 1024, 1598, 1599}, 64},
      {"only the last port open", 200, {199}, 64},
      {"one probe at a time", 40, {3, 39}, 1},
      {"a window wider than the range", 300, {0, 150, 299}, 1024},
  };
  for (const TRangeCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TListeners Listeners;
    const uint32_t Base = Listeners.ListenBlock(C.Open, C.Span);
    ASSERT_NE(Base, 0u);
    TTempDir Dir;
    TEngine Engine;
    TRecorder Window;
    ASSERT_TRUE(Configure(Engine.Get(), Dir,
                          "DefaultHostName=127.0.0.1\r\nParallelConnects=" + std::to_string(C.Parallel) + "\r\n" +
                              RangeKeys(Base, Base + C.Span - 1)));
    const ULONGLONG Before = GetTickCount64();
    ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
    // A refused connect is decided when it is refused, not at the end of its second.
    const uint32_t Windows = (C.Span + C.Parallel - 1) / C.Parallel;
    EXPECT_LT(GetTickCount64() - Before, std::max(Windows * 500u, 2000u)) << "ms";
    const TScanHost* Host = Engine->GetHostList();
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->Progress, psScanned);
    EXPECT_EQ(PortsOf(Host), Listeners.Ports());
    for (uint32_t i = 0; i < Host->PortCount; ++i)
      EXPECT_EQ(Show(Host->Services[i]), Show(ServiceName(Host->Ports[i]))) << Host->Ports[i];
  }
}

TEST(IPPortsScan, RangeIsClippedToValidPorts) {
  TListeners Listeners;
  ASSERT_TRUE(Listeners.Listen(65535)) << "port 65535 is taken on this machine";
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(65500, 70000)));
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
  const TScanHost* Host = Engine->GetHostList();
  EXPECT_EQ(PortsOf(Host), std::vector<uint32_t>{65535});
  for (const auto& N : Window.Of(Host)) EXPECT_TRUE(N.Progress <= 65536 || N.Progress == psScanned) << N.Progress;
}

TEST(IPPortsScan, EmptyRangeProbesNothingAndStillReports) {
  for (auto [First, Last] : {std::pair<int64_t, int64_t>{-3, 0}, {30010, 30000}}) {
    SCOPED_TRACE(First);
    TTempDir Dir;
    TEngine Engine;
    TRecorder Window;
    ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(First, Last)));
    ASSERT_TRUE(RunToEnd(Engine.Get(), Window, ShortMs));
    const TScanHost* Host = Engine->GetHostList();
    EXPECT_EQ(Host->Progress, psScanned);
    EXPECT_EQ(Host->PortCount, 0u);
    EXPECT_EQ(Window.Of(Host).size(), 1u);
    const std::string Log = Dir.Read("scan.log");
    EXPECT_EQ(Occurrences(Log, "Port scan started \"127.0.0.1\" (127.0.0.1)."), 1u) << Log;
    EXPECT_EQ(Occurrences(Log, "Port scan stopped \"127.0.0.1\" (127.0.0.1)."), 1u) << Log;
  }
}

TEST(IPPortsScan, SilentPortIsTriedAgainAtTheEnd) {
  constexpr uint32_t Span = 3000;
  TListeners Listeners;
  // With no room left in its queue the listener's system drops new connects unanswered.
  uint32_t Base = 0;
  for (int Attempt = 0; Attempt < 50 && !Base; ++Attempt) {
    const uint32_t Port = BlockLow + (GetTickCount() + Attempt * 7919u) % (BlockHigh - BlockLow - Span);
    if (Listeners.Listen(Port, 0)) Base = Port;
  }
  ASSERT_NE(Base, 0u);
  SOCKET Filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in Target{};
  Target.sin_family = AF_INET;
  Target.sin_addr.s_addr = inet_addr("127.0.0.1");
  Target.sin_port = htons(static_cast<u_short>(Base));
  ASSERT_EQ(connect(Filler, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0);

  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  // One probe at a time: the listener's probe has had its second before the next starts.
  ASSERT_TRUE(Configure(Engine.Get(), Dir,
                        "DefaultHostName=127.0.0.1\r\nParallelConnects=1\r\n" + RangeKeys(Base, Base + Span - 1)));
  Engine->NotifyWnd = Window.Wnd();
  const ULONGLONG Start = GetTickCount64();
  Engine->SetState(tsRunning);
  const TScanHost* Host = Engine->GetHostList();
  ASSERT_TRUE(Window.PumpUntil([&] { return !Window.Of(Host).empty(); }, ShortMs));
  EXPECT_GE(GetTickCount64() - Start, 900u) << "the first probe was answered";
  ASSERT_LT(Host->Progress, psScanned) << "the range ended before the queue was emptied";
  // Room in the queue again: the second try finds the port.
  closesocket(accept(Listeners.Socket(0), nullptr, nullptr));
  closesocket(Filler);
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ScanMs));
  EXPECT_EQ(PortsOf(Host), std::vector<uint32_t>{Base});
}

// ---- What the window sees ----

TEST(IPPortsScan, WindowSeesProgressAndResultsInOrder) {
  constexpr uint32_t Span = 300;
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({10, 100, 290}, Span);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  // The second address has no listener: every port is refused there.
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1;127.0.0.2\r\n" + RangeKeys(Base, Base + Span - 1)));
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));

  ASSERT_GE(Window.Notes.size(), 2u);
  EXPECT_EQ(Window.Notes.front().WParam, 0u);
  EXPECT_EQ(Window.Notes.front().LParam, MN_RUN_STARTED);
  EXPECT_EQ(Window.Notes.back().WParam, 0u);
  EXPECT_EQ(Window.Notes.back().LParam, MN_RUN_ENDED);
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 1);
  EXPECT_EQ(Window.Count(MN_RUN_ENDED), 1);

  const auto List = Hosts(Engine.Get());
  ASSERT_EQ(List.size(), 2u);
  const std::vector<uint32_t> Expected[] = {Listeners.Ports(), {}};
  for (size_t h = 0; h < List.size(); ++h) {
    SCOPED_TRACE(List[h]->IP);
    const auto Seen = Window.Of(List[h]);
    // After every 64 ports (some may be decided together) and once at the end.
    ASSERT_GE(Seen.size(), 3u);
    for (size_t i = 0; i < Seen.size(); ++i) {
      const int32_t P = Seen[i].Progress;
      EXPECT_TRUE(P == psStarted || P == psScanned || (P > static_cast<int32_t>(Base) && P <= static_cast<int32_t>(Base + Span)))
          << P;
      if (i > 0) {
        EXPECT_GE(P, Seen[i - 1].Progress);
        EXPECT_GE(Seen[i].PortCount, Seen[i - 1].PortCount);
      }
    }
    EXPECT_EQ(Seen.back().Progress, psScanned);
    EXPECT_EQ(Seen.back().PortCount, Expected[h].size());
    EXPECT_EQ(PortsOf(List[h]), Expected[h]);
  }
}

TEST(IPPortsScan, SuspensionHoldsTheScanAndLosesNoPort) {
  constexpr uint32_t Span = 4000;
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({5, 700, 2100, 3999}, Span);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(Base, Base + Span - 1)));
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  const TScanHost* Host = Engine->GetHostList();
  ASSERT_TRUE(Window.PumpUntil([&] { return !Window.Of(Host).empty(); }, ShortMs));
  Engine->SetState(tsSuspended);
  const int32_t Progress = Host->Progress;
  const uint32_t Count = Host->PortCount;
  ASSERT_LT(Progress, psScanned) << "the scan ended before it could be suspended";
  Window.PumpUntil([] { return false; }, 1500);  // longer than a probe's limit
  EXPECT_EQ(Host->Progress, Progress);
  EXPECT_EQ(Host->PortCount, Count);
  EXPECT_EQ(Engine->GetState(), tsSuspended);
  Engine->SetState(tsRunning);
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ScanMs));
  EXPECT_EQ(PortsOf(Host), Listeners.Ports());
}

// ---- Stop, deletion, clearing ----

TEST(IPPortsScan, StopInTheMiddleEndsEveryHostWithWhatWasFound) {
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({5}, 10);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1;127.0.0.2\r\n" + RangeKeys(Base, 65535)));
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  const auto List = Hosts(Engine.Get());
  ASSERT_EQ(List.size(), 2u);
  ASSERT_TRUE(Window.PumpUntil(
      [&] {
        return std::all_of(List.begin(), List.end(), [&](const TScanHost* H) {
          return H->Progress > static_cast<int32_t>(Base + 64) && H->Progress < psScanned;
        });
      },
      ShortMs));

  EXPECT_FALSE(Engine->ClearResults());
  EXPECT_EQ(PortsOf(List[0]), std::vector<uint32_t>{Base + 5});

  const ULONGLONG Before = GetTickCount64();
  Engine->SetState(tsStopped);
  EXPECT_LT(GetTickCount64() - Before, IPPortsStopTimeout);
  EXPECT_FALSE(Engine->ThreadHandle) << "the stop gave up on the run";
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ShortMs));
  for (const TScanHost* H : List) EXPECT_EQ(H->Progress, psScanned) << H->IP;
  EXPECT_EQ(PortsOf(List[0]), std::vector<uint32_t>{Base + 5});
  EXPECT_EQ(PortsOf(List[1]), std::vector<uint32_t>{});
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"127.0.0.1\""), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"127.0.0.2\""), 1u) << Log;

  // Every host scanned: the next run ends at once.
  Window.Notes.clear();
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window, ShortMs));
  ASSERT_EQ(Window.Notes.size(), 2u);
  EXPECT_EQ(Window.Notes[0].LParam, MN_RUN_STARTED);
  EXPECT_EQ(Window.Notes[1].LParam, MN_RUN_ENDED);
}

TEST(IPPortsScan, DeleteHostWhileItIsScanned) {
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  Window.ReadRecords = false;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, RangeKeys(BlockLow, 65535)));
  ASSERT_TRUE(Engine->AddHost("localhost"));
  EXPECT_FALSE(Engine->AddHost("LocalHost")) << "the same address in other letter case";
  EXPECT_FALSE(Engine->AddHost("127.0.0.1"));
  ASSERT_TRUE(Engine->AddHost("127.0.0.2"));
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  const TScanHost* Second = Hosts(Engine.Get()).at(1);
  ASSERT_TRUE(Window.PumpUntil([&] { return Second->Progress > static_cast<int32_t>(BlockLow + 64); }, ShortMs));

  EXPECT_FALSE(Engine->DeleteHost("127.0.0.3"));
  EXPECT_FALSE(Engine->DeleteHost("  "));
  const ULONGLONG Before = GetTickCount64();
  EXPECT_TRUE(Engine->DeleteHost("127.0.0.2"));
  EXPECT_LT(GetTickCount64() - Before, 250u) << "deleting waited for the scan";
  ASSERT_EQ(Hosts(Engine.Get()).size(), 1u);
  EXPECT_EQ(Engine->GetState(), tsRunning);

  // Listed again while the deleted record's prober may still be on its way out.
  ASSERT_TRUE(Engine->AddHost("127.0.0.2"));
  const TScanHost* Again = Hosts(Engine.Get()).at(1);
  ASSERT_TRUE(Window.PumpUntil([&] { return Again->Progress != psReady; }, ShortMs));

  EXPECT_TRUE(Engine->DeleteHost(" LOCALHOST "));
  EXPECT_TRUE(Engine->DeleteHost("127.0.0.2"));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
  // Nothing left in progress: the run ends by itself.
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ShortMs));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "Port scan started \"127.0.0.2\""), 2u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"127.0.0.2\""), 2u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"localhost\" (127.0.0.1)."), 1u) << Log;
}

TEST(IPPortsScan, ClearResultsLetsTheNextRunScanAgain) {
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({1, 90}, 100);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(Base, Base + 99)));
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
  const TScanHost* Host = Engine->GetHostList();
  ASSERT_EQ(PortsOf(Host), Listeners.Ports());

  ASSERT_TRUE(Engine->ClearResults());
  EXPECT_EQ(Host->Progress, psReady);
  EXPECT_EQ(Host->PortCount, 0u);
  EXPECT_EQ(Host->Ports, nullptr);
  EXPECT_EQ(Host->Services, nullptr);

  Window.Notes.clear();
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
  EXPECT_EQ(PortsOf(Host), Listeners.Ports());
  EXPECT_FALSE(Window.Of(Host).empty());
}

// ---- The host list ----

// Scripted name resolution.
std::map<std::string, u_long> ResolvedNames;
int ScriptedError = 0;

hostent* WSAAPI ScriptedGetHostByName(const char* Name) {
  static u_long Address;
  static char* AddressList[2] = {reinterpret_cast<char*>(&Address), nullptr};
  static hostent Entry{};
  auto It = ResolvedNames.find(Name ? Name : "");
  if (It == ResolvedNames.end()) {
    ScriptedError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  Address = It->second;
  Entry.h_addrtype = AF_INET;
  Entry.h_length = 4;
  Entry.h_addr_list = AddressList;
  return &Entry;
}

int WSAAPI ScriptedLastError() {
  return ScriptedError;
}

class IPPortsHostList : public ::testing::Test {
 protected:
  void SetUp() override {
    ResolvedNames = {{"alpha", inet_addr("10.1.1.1")},
                     {"ALPHA", inet_addr("10.1.1.1")},
                     {"beta", inet_addr("10.1.1.2")},
                     {"gamma", inet_addr("10.1.1.3")},
                     {"", inet_addr("10.1.1.9")}};
    ScriptedError = 0;
    FApi = WinSockApi();
    FApi.gethostbyname = &ScriptedGetHostByName;
    FApi.WSAGetLastError = &ScriptedLastError;
    SetWinSockApi(&FApi);
  }
  void TearDown() override { SetWinSockApi(nullptr); }

  TWinSockApi FApi{};  // the binding keeps a pointer to it
};

TEST_F(IPPortsHostList, AddHostTrimsResolvesAndRefusesUnknownAndDuplicates) {
  TEngine Engine;
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  ASSERT_TRUE(Engine->AddHost("  alpha \r\n"));
  EXPECT_FALSE(Engine->AddHost("nowhere"));
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAHOST_NOT_FOUND) << "the resolution's code is kept";
  EXPECT_FALSE(Engine->AddHost("ALPHA")) << "same address";
  EXPECT_EQ(Engine->GetLastErrorCode(), 0) << "a duplicate leaves the code alone";
  const auto List = Hosts(Engine.Get());
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(Show(List[0]->Name), "\"alpha\"");
  EXPECT_EQ(Show(List[0]->IP), "\"10.1.1.1\"");
  EXPECT_EQ(List[0]->Progress, psReady);
  EXPECT_EQ(List[0]->PortCount, 0u);
  EXPECT_TRUE(Engine->DeleteHost(" Alpha"));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
}

TEST_F(IPPortsHostList, DefaultHostNamesAreAddedOnceInOrder) {
  TTempDir Dir;
  TEngine Engine;
  // Two ";" in a row pass an empty name (resolved like any other); a trailing one adds nothing.
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=beta;;gamma;\r\n"));
  ASSERT_TRUE(Engine->LoadSettings());
  const auto List = Hosts(Engine.Get());
  ASSERT_EQ(List.size(), 3u);
  EXPECT_EQ(Show(List[0]->Name), "\"beta\"");
  EXPECT_EQ(Show(List[1]->Name), "nil");
  EXPECT_EQ(Show(List[1]->IP), "\"10.1.1.9\"");
  EXPECT_EQ(Show(List[2]->Name), "\"gamma\"");
  EXPECT_EQ(Engine->GetPortNumStart(), IPPortsDefaultPortNumStart);
  EXPECT_EQ(Engine->GetPortNumEnd(), IPPortsDefaultPortNumEnd);
  EXPECT_FALSE(Engine->DeleteHost("")) << "an empty name matches nothing";
}

TEST(IPPortsSettings, ParallelConnectsIsKeptWithinItsLimits) {
  const std::pair<const char*, int32_t> Cases[] = {{"", 64}, {"ParallelConnects=0\r\n", 1},
                                                   {"ParallelConnects=512\r\n", 512},
                                                   {"ParallelConnects=5000\r\n", 1024}};
  for (const auto& [Keys, Expected] : Cases) {
    TTempDir Dir;
    TEngine Engine;
    ASSERT_TRUE(Configure(Engine.Get(), Dir, Keys));
    EXPECT_EQ(Engine->ParallelConnects.load(), Expected) << Keys;
  }
  TEngine Engine;
  EXPECT_FALSE(Engine->LoadSettings()) << "no settings file named";
  Engine->SetIniFileName("C:\\no\\such\\Lumidex.ini");
  EXPECT_FALSE(Engine->LoadSettings());
}

int WSAAPI FailingStartup(WORD, LPWSADATA) {
  return WSASYSNOTREADY;
}

TEST(IPPortsSocketLibrary, FailedStartIsLoggedAndRetriedByAddHost) {
  ASSERT_EQ(WinSockCtrl(wsQuery), 0) << "another user holds the socket library";
  TWinSockApi Failing = WinSockApi();
  Failing.WSAStartup = &FailingStartup;
  SetWinSockApi(&Failing);
  TTempDir Dir;
  {
    TEngine Engine;
    EXPECT_EQ(Engine->GetLastErrorCode(), WSASYSNOTREADY);
    ASSERT_TRUE(Configure(Engine.Get(), Dir, ""));
    EXPECT_FALSE(Engine->AddHost("127.0.0.1"));
    EXPECT_EQ(Engine->GetLastErrorCode(), WSASYSNOTREADY);
    EXPECT_NE(Dir.Read("scan.log").find("ERROR: Can't initialize WinSock 2. Code: 10091. Description: " +
                                        GetSysErrorText(WSASYSNOTREADY) + "\r\n"),
              std::string::npos)
        << Dir.Read("scan.log");
    SetWinSockApi(nullptr);
    EXPECT_TRUE(Engine->AddHost("127.0.0.1"));
    EXPECT_EQ(WinSockCtrl(wsQuery), 1);
  }
  SetWinSockApi(nullptr);
  EXPECT_EQ(WinSockCtrl(wsQuery), 0) << "the engine's one reference is given back";
}

// ---- Log ----

TEST(IPPortsLog, FoundPortLinePadsToThreeDigits) {
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 7, "echo"), "Found port 10.0.0.1: 007, service \"echo\".");
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 8080, nullptr), "Found port 10.0.0.1: 8080, service \"\".");
}

TEST(IPPortsLog, ScanWritesStartFoundAndStopLinesInTheLanguageLoaded) {
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({2, 3}, 10);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine;
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.Get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(Base, Base + 9)));
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
  std::string Log = Dir.Read("scan.log");
  const std::string Lines[] = {"  Port scan started \"127.0.0.1\" (127.0.0.1).\r\n",
                               "  " + FormatFoundPort("127.0.0.1", Base + 2, ServiceName(Base + 2)) + "\r\n",
                               "  " + FormatFoundPort("127.0.0.1", Base + 3, ServiceName(Base + 3)) + "\r\n",
                               "  Port scan stopped \"127.0.0.1\" (127.0.0.1).\r\n"};
  size_t Pos = 0;
  for (const std::string& Line : Lines) {
    const size_t At = Log.find(Line, Pos);
    ASSERT_NE(At, std::string::npos) << Line << " in order in\n" << Log;
    Pos = At + Line.size();
  }

  // Messages from a language file; keys it lacks keep their text.
  Dir.Write("lang.ini", "[HostIPPorts]\r\n1301=Suche \"%s\" (%s)\r\n1303=Offen %s:%.3d\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
  EXPECT_TRUE(LoadIPPortsMessages(Lang));
  EXPECT_EQ(IPPortsMessage(MsgScanStopped), DefaultMsgScanStopped);
  ASSERT_TRUE(Engine->ClearResults());
  Engine->SetLogEnabled(true);  // a new log
  ASSERT_TRUE(RunToEnd(Engine.Get(), Window));
  Log = Dir.Read("scan.log");
  EXPECT_NE(Log.find("  Suche \"127.0.0.1\" (127.0.0.1)\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Offen 127.0.0.1:" + std::to_string(Base + 2) + "\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Port scan stopped"), std::string::npos) << Log;

  Dir.Write("default.ini", std::string("[HostIPPorts]\r\n1301=") + DefaultMsgScanStarted + "\r\n1303=" +
                               DefaultMsgPortFound + "\r\n");
  ASSERT_TRUE(Lang.Open(Dir.File("default.ini")));
  LoadIPPortsMessages(Lang);
  EXPECT_EQ(IPPortsMessage(MsgPortFound), DefaultMsgPortFound);
}

// ---- Connections to itself ----

TEST(IPPortsProbe, ConnectionToItselfIsRecognised) {
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({0}, 2);
  ASSERT_NE(Base, 0u);
  sockaddr_in Target{};
  Target.sin_family = AF_INET;
  Target.sin_addr.s_addr = inet_addr("127.0.0.1");

  SOCKET ToListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Target.sin_port = htons(static_cast<u_short>(Base));
  ASSERT_EQ(connect(ToListener, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0);
  EXPECT_FALSE(ConnectedToItself(ToListener));
  closesocket(ToListener);

  // Bound to the port it connects to: TCP's simultaneous open joins it to itself.
  SOCKET Self = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  Target.sin_port = htons(static_cast<u_short>(Base + 1));
  ASSERT_EQ(bind(Self, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0);
  ASSERT_EQ(connect(Self, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)), 0) << WSAGetLastError();
  EXPECT_TRUE(ConnectedToItself(Self));
  closesocket(Self);
}

}  // namespace
