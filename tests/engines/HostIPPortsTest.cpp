// The port scanner against listeners the test opens on loopback addresses of its own:
// exact results across many probe windows, progress and notifications seen by a real
// window, the retry pass, stop, suspension, deletion during a scan, clearing, more
// hosts than one wait can watch, hosts left unprobed, the host list's rules and the log.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Published.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "netlib/VelNetLib.h"
#include "support/Listeners.h"
#include "support/ScriptedProbeNet.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD ScanMs = 120000;  // bound of any one run in these tests
constexpr DWORD ShortMs = 30000;
constexpr uint32_t BlockLow = TListeners::BlockLow;

using TEngine = TTaskPtr<TIPPorts>;

LUMIDEX_WINSOCK_ENVIRONMENT;

std::string Show(const char* S) {
  return S ? "\"" + std::string(S) + "\"" : std::string("nil");
}

size_t Occurrences(const std::string& Text, const std::string& Part) {
  size_t N = 0;
  for (size_t Pos = Text.find(Part); Pos != std::string::npos; Pos = Text.find(Part, Pos + 1)) ++N;
  return N;
}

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

// As the window reads them: the count first, then the matching arrays.
std::vector<uint32_t> PortsOf(const TScanHost* Host) {
  const TScanPortsView View = ObserveScanPorts(*Host);
  return std::vector<uint32_t>(View.Ports, View.Ports + View.Count);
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

// The found list is ascending and each port carries its own service.
void ExpectAscendingAndPaired(const TScanHost* Host) {
  const TScanPortsView View = ObserveScanPorts(*Host);
  for (uint32_t i = 0; i < View.Count; ++i) {
    if (i > 0) {
      EXPECT_LT(View.Ports[i - 1], View.Ports[i]);
    }
    EXPECT_EQ(Show(View.Services[i]), Show(ServiceName(View.Ports[i]))) << View.Ports[i];
  }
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
        N.PortCount = Observe(Host->PortCount);  // the count first, as the window reads it
        N.Progress = Observe(Host->Progress);
      }
      Notes.push_back(N);
      if (OnNote) OnNote(N);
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
  std::function<void(const TNote&)> OnNote;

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

TEST(IPPortsScan, FindsExactlyTheListeningPorts) {
  const struct {
    const char* Name;
    uint32_t Span;
    std::vector<uint32_t> Open;  // offsets from the range's first port
    int Parallel;
  } Cases[] = {
      {"a range across many probe windows", 1600, {0, 1, 63, 64, 65, 127, 500, 777, 1023, 1024, 1598, 1599}, 64},
      {"only the last port open", 200, {199}, 64},
      {"one probe at a time", 40, {3, 39}, 1},
      {"a window wider than the range", 300, {0, 150, 299}, 1024},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TListeners Listeners(PrivateLoopback());
    const uint32_t Base = Listeners.ListenBlock(C.Open, C.Span);
    ASSERT_NE(Base, 0u);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    TRecorder Window;
    // Loopback answers every connect: none may be given up on, however loaded the machine.
    ASSERT_TRUE(Configure(Engine.get(), Dir,
                          "DefaultHostName=" + PrivateLoopback() + "\r\nParallelConnects=" + std::to_string(C.Parallel) +
                              "\r\nProbeTimeout=10000\r\n" + RangeKeys(Base, Base + C.Span - 1)));
    ASSERT_TRUE(RunToEnd(Engine.get(), Window));
    const TScanHost* Host = Engine->GetHostList();
    ASSERT_NE(Host, nullptr);
    EXPECT_EQ(Host->Progress, psScanned);
    EXPECT_EQ(PortsOf(Host), Listeners.Ports());
    ExpectAscendingAndPaired(Host);
  }
}

TEST(IPPortsScan, RangeIsClippedToValidPorts) {
  TListeners Listeners(PrivateLoopback());
  ASSERT_TRUE(Listeners.Listen(65535)) << "port 65535 is taken on this machine";
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback() + "\r\n" + RangeKeys(65500, 70000)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const TScanHost* Host = Engine->GetHostList();
  EXPECT_EQ(PortsOf(Host), std::vector<uint32_t>{65535});
  for (const auto& N : Window.Of(Host)) EXPECT_TRUE(N.Progress <= 65536 || N.Progress == psScanned) << N.Progress;
}

TEST(IPPortsScan, EmptyRangeProbesNothingAndStillReports) {
  for (auto [First, Last] : {std::pair<int64_t, int64_t>{-3, 0}, {30010, 30000}}) {
    SCOPED_TRACE(First);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    TRecorder Window;
    ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(First, Last)));
    ASSERT_TRUE(RunToEnd(Engine.get(), Window, ShortMs));
    const TScanHost* Host = Engine->GetHostList();
    EXPECT_EQ(Host->Progress, psScanned);
    EXPECT_EQ(Host->PortCount, 0u);
    EXPECT_EQ(Window.Of(Host).size(), 1u);
    const std::string Log = Dir.Read("scan.log");
    EXPECT_EQ(Occurrences(Log, "Port scan started \"127.0.0.1\" (127.0.0.1)."), 1u) << Log;
    EXPECT_EQ(Occurrences(Log, "Port scan stopped \"127.0.0.1\" (127.0.0.1)."), 1u) << Log;
  }
}

// The silent port is tried again after the whole range, and its late find goes below a
// port published long before. Port 1524 is one above 1024 that the services database
// names, so that a port paired with another port's service shows.
TEST(IPPortsScan, ProbeSettingsReachTheHostsProber) {
  const struct {
    const char* Keys;
    uint32_t SilentTries;  // at a port that never answers
    uint64_t GapUs;        // between two of them; 0: not looked at
  } Cases[] = {
      {"", 2, 50 * UsPerMs},  // adapted to the 5 ms answers: one retry at the floor
      {"AdaptiveTiming=0\r\nProbeRetries=0\r\n", 1, 0},
      {"AdaptiveTiming=0\r\nProbeRetries=3\r\nProbeTimeout=150\r\n", 4, 150 * UsPerMs},
      {"AdaptiveTiming=0\r\nProbeRetries=9\r\nProbeTimeout=20\r\n", 6, 100 * UsPerMs},  // within their limits
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TScriptedNet Net;
    // Every 10th port listens; the others are filtered.
    Net.Script = [](uint32_t Port, uint32_t) {
      return Port % 10 == 0 ? TAnswer{TAnswer::Open, 5 * UsPerMs} : TAnswer{TAnswer::Silent};
    };
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    TRecorder Window;
    Engine->Probing.Net = &Net;
    ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(1, 100) + C.Keys));
    ASSERT_TRUE(RunToEnd(Engine.get(), Window));
    EXPECT_EQ(PortsOf(Engine->GetHostList()), (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(Net.Tries(55), C.SilentTries);
    if (C.GapUs != 0 && Net.Tries(55) > 1) {
      EXPECT_EQ(Net.Sent[55][1] - Net.Sent[55][0], C.GapUs);
    }
  }
}

// ---- What the window sees ----

TEST(IPPortsScan, WindowSeesProgressAndResultsInOrder) {
  constexpr uint32_t Span = 300;
  TListeners Listeners(PrivateLoopback(1));
  const uint32_t Base = Listeners.ListenBlock({10, 100, 290}, Span);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  // The second address has no listener: every port is refused there.
  ASSERT_TRUE(Configure(Engine.get(), Dir,
                        "DefaultHostName=" + PrivateLoopback(1) + ";" + PrivateLoopback(2) + "\r\n" + RangeKeys(Base, Base + Span - 1)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));

  ASSERT_GE(Window.Notes.size(), 2u);
  EXPECT_EQ(Window.Notes.front().WParam, 0u);
  EXPECT_EQ(Window.Notes.front().LParam, MN_RUN_STARTED);
  EXPECT_EQ(Window.Notes.back().WParam, 0u);
  EXPECT_EQ(Window.Notes.back().LParam, MN_RUN_ENDED);
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 1);
  EXPECT_EQ(Window.Count(MN_RUN_ENDED), 1);

  const auto List = Hosts(Engine.get());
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
  // A wider range when the scan ended before the test could suspend it.
  for (uint32_t Span : {4000u, 12000u}) {
    SCOPED_TRACE(Span);
    TListeners Listeners(PrivateLoopback());
    const uint32_t Base = Listeners.ListenBlock({5, 700, 2100, 3999}, Span);
    ASSERT_NE(Base, 0u);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    TRecorder Window;
    ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback() + "\r\n" + RangeKeys(Base, Base + Span - 1)));
    Engine->NotifyWnd = Window.Wnd();
    Engine->SetState(tsRunning);
    const TScanHost* Host = Engine->GetHostList();
    ASSERT_TRUE(Window.PumpUntil([&] { return !Window.Of(Host).empty(); }, ShortMs));
    Engine->SetState(tsSuspended);
    const int32_t Progress = Observe(Host->Progress);
    const uint32_t Count = Observe(Host->PortCount);
    if (Progress >= psScanned) {
      Engine->SetState(tsStopped);
      continue;
    }
    // Longer than a probe's limit: connects in flight are not given up meanwhile.
    Window.PumpUntil([] { return false; }, 1500);
    EXPECT_EQ(Observe(Host->Progress), Progress);
    EXPECT_EQ(Observe(Host->PortCount), Count);
    EXPECT_EQ(Engine->GetState(), tsSuspended);
    Engine->SetState(tsRunning);
    ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ScanMs));
    EXPECT_EQ(PortsOf(Host), Listeners.Ports());
    return;
  }
  FAIL() << "every range was scanned before the test could suspend the scan";
}

// ---- Stop, deletion, clearing ----

TEST(IPPortsScan, StopInTheMiddleEndsEveryHostWithWhatWasFound) {
  TListeners Listeners(PrivateLoopback(1));
  const uint32_t Base = Listeners.ListenBlock({5}, 10);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback(1) + ";" + PrivateLoopback(2) + "\r\n" + RangeKeys(Base, 65535)));
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 2u);
  ASSERT_TRUE(Window.PumpUntil(
      [&] {
        return std::all_of(List.begin(), List.end(), [&](const TScanHost* H) {
          const int32_t P = Observe(H->Progress);
          return P > static_cast<int32_t>(Base + 64) && P < psScanned;
        });
      },
      ShortMs));

  EXPECT_FALSE(Engine->ClearResults());
  EXPECT_EQ(PortsOf(List[0]), std::vector<uint32_t>{Base + 5});

  // A stop that gave up on the run would leave the hosts in progress and unlogged.
  Engine->SetState(tsStopped);
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ShortMs));
  for (const TScanHost* H : List) EXPECT_EQ(H->Progress, psScanned) << H->IP;
  EXPECT_EQ(PortsOf(List[0]), std::vector<uint32_t>{Base + 5});
  EXPECT_EQ(PortsOf(List[1]), std::vector<uint32_t>{});
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"" + PrivateLoopback(1) + "\""), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"" + PrivateLoopback(2) + "\""), 1u) << Log;

  // Every host scanned: the next run ends at once.
  Window.Notes.clear();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window, ShortMs));
  ASSERT_EQ(Window.Notes.size(), 2u);
  EXPECT_EQ(Window.Notes[0].LParam, MN_RUN_STARTED);
  EXPECT_EQ(Window.Notes[1].LParam, MN_RUN_ENDED);
}

TEST(IPPortsScan, DeleteHostWhileItIsScanned) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  Window.ReadRecords = false;
  ASSERT_TRUE(Configure(Engine.get(), Dir, RangeKeys(BlockLow, 65535)));
  ASSERT_TRUE(Engine->AddHost(PrivateLoopback(1).c_str()));
  ASSERT_TRUE(Engine->AddHost(PrivateLoopback(2).c_str()));
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  const TScanHost* Second = Hosts(Engine.get()).at(1);
  ASSERT_TRUE(Window.PumpUntil([&] { return Observe(Second->Progress) > static_cast<int32_t>(BlockLow + 64); }, ShortMs));

  EXPECT_FALSE(Engine->DeleteHost(PrivateLoopback(3).c_str()));
  EXPECT_FALSE(Engine->DeleteHost("  "));
  // Its worker is parked by the suspension: a deletion that waited for it would not return.
  Engine->SetState(tsSuspended);
  const ULONGLONG Before = GetTickCount64();
  EXPECT_TRUE(Engine->DeleteHost(PrivateLoopback(2).c_str()));
  EXPECT_LT(GetTickCount64() - Before, ShortMs) << "deleting waited for the scan";
  ASSERT_EQ(Hosts(Engine.get()).size(), 1u);
  // Listed again while the deleted record's worker is still on its way out.
  ASSERT_TRUE(Engine->AddHost(PrivateLoopback(2).c_str()));
  Engine->SetState(tsRunning);
  const TScanHost* Again = Hosts(Engine.get()).at(1);
  ASSERT_TRUE(Window.PumpUntil([&] { return Observe(Again->Progress) != psReady; }, ShortMs));

  EXPECT_TRUE(Engine->DeleteHost((" " + PrivateLoopback(1) + " ").c_str()));
  EXPECT_TRUE(Engine->DeleteHost(PrivateLoopback(2).c_str()));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
  // Nothing left in progress: the run ends by itself.
  ASSERT_TRUE(Window.PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, ShortMs));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "Port scan started \"" + PrivateLoopback(2) + "\""), 2u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"" + PrivateLoopback(2) + "\""), 2u) << Log;
  EXPECT_EQ(Occurrences(Log, "Port scan stopped \"" + PrivateLoopback(1) + "\" (" + PrivateLoopback(1) + ")."), 1u) << Log;
}

TEST(IPPortsScan, ClearResultsLetsTheNextRunScanAgain) {
  TListeners Listeners(PrivateLoopback());
  const uint32_t Base = Listeners.ListenBlock({1, 90}, 100);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback() + "\r\n" + RangeKeys(Base, Base + 99)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const TScanHost* Host = Engine->GetHostList();
  ASSERT_EQ(PortsOf(Host), Listeners.Ports());

  ASSERT_TRUE(Engine->ClearResults());
  EXPECT_EQ(Host->Progress, psReady);
  EXPECT_EQ(Host->PortCount, 0u);
  EXPECT_EQ(Host->Ports, nullptr);
  EXPECT_EQ(Host->Services, nullptr);

  Window.Notes.clear();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(PortsOf(Host), Listeners.Ports());
  EXPECT_FALSE(Window.Of(Host).empty());
}

// ---- Many hosts ----

// More workers than one wait of the system can watch (64): each is noticed as it ends.
TEST(IPPortsScan, MoreThan64HostsAreAllScannedAndTheRunEnds) {
  constexpr int HostCount = 70;
  TListeners Listeners(PrivateLoopback(1));
  const uint32_t Base = Listeners.ListenBlock({3, 17}, 30);
  ASSERT_NE(Base, 0u);
  std::string Names;
  for (int i = 1; i <= HostCount; ++i) Names += (i > 1 ? ";" : "") + PrivateLoopback(i);
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + Names + "\r\n" + RangeKeys(Base, Base + 29)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Window.Count(MN_RUN_ENDED), 1);
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), static_cast<size_t>(HostCount));
  for (int i = 0; i < HostCount; ++i) {
    SCOPED_TRACE(List[i]->Name);
    EXPECT_EQ(Show(List[i]->IP), Show(PrivateLoopback(i + 1).c_str()));
    EXPECT_EQ(List[i]->Progress, psScanned);
    EXPECT_EQ(PortsOf(List[i]), i == 0 ? Listeners.Ports() : std::vector<uint32_t>{});
    EXPECT_FALSE(Window.Of(List[i]).empty());
  }
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "Port scan started"), static_cast<size_t>(HostCount));
  EXPECT_EQ(Occurrences(Log, "Port scan stopped"), static_cast<size_t>(HostCount));
  EXPECT_LE(Engine->ConnectBudget.Peak(), IPPortsConnectBudget);
  EXPECT_EQ(Engine->ConnectBudget.InUse(), 0u);
  EXPECT_LE(Engine->PeakHostsAtOnce(), IPPortsHostsAtOnce);
}

// Fewer hosts in scan at once than listed: the next starts as one ends, in list order.
TEST(IPPortsScan, HostsBeyondTheLimitAtOnceAreScannedInListOrder) {
  const struct {
    uint32_t AtOnce;
    int HostCount;
  } Cases[] = {{1, 4}, {3, 10}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.AtOnce);
    TListeners Listeners(PrivateLoopback(2));
    const uint32_t Base = Listeners.ListenBlock({1, 6}, 8);
    ASSERT_NE(Base, 0u);
    std::string Names;
    for (int i = 1; i <= C.HostCount; ++i) Names += (i > 1 ? ";" : "") + PrivateLoopback(i);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    TRecorder Window;
    ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + Names + "\r\n" + RangeKeys(Base, Base + 7)));
    Engine->HostsAtOnce = C.AtOnce;
    ASSERT_TRUE(RunToEnd(Engine.get(), Window));
    EXPECT_LE(Engine->PeakHostsAtOnce(), C.AtOnce);
    const auto List = Hosts(Engine.get());
    ASSERT_EQ(List.size(), static_cast<size_t>(C.HostCount));
    for (int i = 0; i < C.HostCount; ++i) {
      EXPECT_EQ(List[i]->Progress, psScanned) << List[i]->Name;
      EXPECT_EQ(PortsOf(List[i]), i == 1 ? Listeners.Ports() : std::vector<uint32_t>{}) << List[i]->Name;
    }
    const std::string Log = Dir.Read("scan.log");
    EXPECT_EQ(Occurrences(Log, "Port scan started"), static_cast<size_t>(C.HostCount)) << Log;
    if (C.AtOnce == 1) {
      // One at a time: each host's scan starts after the one before it ended.
      size_t Pos = 0;
      for (int i = 1; i <= C.HostCount; ++i) {
        const std::string Host = "\"" + PrivateLoopback(i) + "\"";
        const size_t Started = Log.find("Port scan started " + Host, Pos);
        ASSERT_NE(Started, std::string::npos) << Host << " in order in\n" << Log;
        Pos = Log.find("Port scan stopped " + Host, Started);
        ASSERT_NE(Pos, std::string::npos) << Host << " in order in\n" << Log;
      }
    }
  }
}

// A range of this process's loopback addresses: every address is scanned, and each
// finds the listeners of its own address only.
TEST(IPPortsScan, AnAddressRangeIsScannedHostByHost) {
  TListeners Second(PrivateLoopback(2));
  const uint32_t Base = Second.ListenBlock({0, 5}, 12);
  ASSERT_NE(Base, 0u);
  TListeners Fourth(PrivateLoopback(4));
  ASSERT_TRUE(Fourth.Listen(Base + 11));
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, RangeKeys(Base, Base + 11)));
  const std::string First = PrivateLoopback(1);
  ASSERT_TRUE(Engine->AddHost((First + "-5").c_str()));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(Show(List[i]->IP), Show(PrivateLoopback(i + 1).c_str()));
    EXPECT_EQ(List[i]->Progress, psScanned);
    EXPECT_EQ(PortsOf(List[i]), i == 1 ? Second.Ports() : i == 3 ? Fourth.Ports() : std::vector<uint32_t>{});
  }
}

// ---- Hosts whose ports could not all be probed ----

SOCKET WSAAPI NoSocket(int, int, int) {
  WSASetLastError(WSAENOBUFS);
  return INVALID_SOCKET;
}

TEST(IPPortsScan, HostLeftWithPortsUnprobedShowsTheErrorAndTheNextRunScansIt) {
  TListeners Listeners(PrivateLoopback());
  const uint32_t Base = Listeners.ListenBlock({4}, 10);
  ASSERT_NE(Base, 0u);
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback() + "\r\n" + RangeKeys(Base, Base + 9)));
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  Engine->Probing.Socket = &NoSocket;
  Engine->Probing.LocalFailureLimitMs = 300;
  // The run ends by itself: the failed host is not started again within it.
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const TScanHost* Host = Engine->GetHostList();
  EXPECT_EQ(Host->Progress, -WSAENOBUFS);
  EXPECT_EQ(Host->PortCount, 0u);
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAENOBUFS);
  ASSERT_FALSE(Window.Of(Host).empty());
  EXPECT_EQ(Window.Of(Host).back().Progress, -WSAENOBUFS) << "the window hears of it";

  Engine->Probing.Socket = &::socket;
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Host->Progress, psScanned);
  EXPECT_EQ(PortsOf(Host), Listeners.Ports());
}

// Runs that end on a local error again and again, each after the ports listed before:
// every run finds those again, and a port that opened meanwhile below them joins them.
// Each port is listed once, and the repeated runs cost no memory beyond what was found.
TEST(IPPortsScan, HostScannedAgainAfterErrorsListsEachPortOnce) {
  int RunNo = 0;
  TScriptedNet Net;
  Net.Script = [&RunNo](uint32_t Port, uint32_t) {
    const bool Open = Port % 10 == 0 || (Port == 5 && RunNo > 1);
    return TAnswer{Open ? TAnswer::Open : TAnswer::Refused, 5 * UsPerMs};
  };
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  Engine->Probing.Net = &Net;
  Engine->Probing.LocalFailureLimitMs = 300;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=127.0.0.1\r\n" + RangeKeys(1, 2000)));
  const TScanHost* Host = Engine->GetHostList();
  size_t HeapAfterFirst = 0;
  for (RunNo = 1; RunNo <= 5; ++RunNo) {
    SCOPED_TRACE(RunNo);
    Net.OpensLeft = RunNo < 5 ? 1000 : UINT64_MAX;
    ASSERT_TRUE(RunToEnd(Engine.get(), Window));
    EXPECT_EQ(Host->Progress, RunNo < 5 ? -WSAENOBUFS : psScanned);
    const std::vector<uint32_t> Found = PortsOf(Host);
    EXPECT_TRUE(std::adjacent_find(Found.begin(), Found.end(), std::greater_equal<>()) == Found.end())
        << "ascending, each port once";
    ExpectAscendingAndPaired(Host);
    // The test's own records of the run go before the heap is looked at.
    Net.Sent.clear();
    Net.InFlightAtConnect.clear();
    Window.Notes.clear();
    if (RunNo == 1) HeapAfterFirst = HeapBytesInUse();
  }
  std::vector<uint32_t> Expected{5};
  for (uint32_t Port = 10; Port <= 2000; Port += 10) Expected.push_back(Port);
  EXPECT_EQ(PortsOf(Host), Expected);
  // 201 ports take a few kilobytes however often the runs went over them.
  const size_t Heap = HeapBytesInUse();
  EXPECT_LT(Heap, HeapAfterFirst + 256 * 1024) << HeapAfterFirst << " bytes after the first run";
}

// ---- The host list ----

// Scripted name resolution, per thread as the system's is: workers resolve at once.
std::map<std::string, std::string> ResolvedNames;
std::atomic<int> Lookups{0};
thread_local int ScriptedError = 0;

hostent* WSAAPI ScriptedGetHostByName(const char* Name) {
  thread_local u_long Address;
  thread_local char* AddressList[2];
  thread_local hostent Entry;
  ++Lookups;
  auto It = ResolvedNames.find(Name ? Name : "");
  Address = It != ResolvedNames.end() ? inet_addr(It->second.c_str()) : inet_addr(Name ? Name : "");
  if (Address == INADDR_NONE) {  // neither scripted nor a dotted address
    ScriptedError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  AddressList[0] = reinterpret_cast<char*>(&Address);
  AddressList[1] = nullptr;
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
    ResolvedNames = {{"alpha", PrivateLoopback(1)}, {"ALPHA", PrivateLoopback(1)}, {"beta", PrivateLoopback(2)},
                     {"gamma", PrivateLoopback(3)}, {"also-beta", PrivateLoopback(2)}, {"", PrivateLoopback(9)}};
    Lookups = 0;
    FApi = WinSockApi();
    FApi.gethostbyname = &ScriptedGetHostByName;
    FApi.WSAGetLastError = &ScriptedLastError;
    SetWinSockApi(&FApi);
  }
  void TearDown() override { SetWinSockApi(nullptr); }

  TWinSockApi FApi{};  // the binding keeps a pointer to it
};

TEST_F(IPPortsHostList, AddHostTrimsResolvesAndRefusesUnknownNamesAndDuplicates) {
  TEngine Engine(new TIPPorts);
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  ASSERT_TRUE(Engine->AddHost("  alpha \r\n"));
  EXPECT_FALSE(Engine->AddHost("nowhere"));
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAHOST_NOT_FOUND) << "the resolution's code is kept";
  const int Before = Lookups.load();
  EXPECT_FALSE(Engine->AddHost("ALPHA")) << "the same name in other letter case";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Lookups.load(), Before) << "a listed name is not looked up";
  EXPECT_FALSE(Engine->AddHost(PrivateLoopback(1).c_str())) << "the same address";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(Show(List[0]->Name), "\"alpha\"");
  EXPECT_EQ(Show(List[0]->IP), Show(PrivateLoopback(1).c_str()));
  EXPECT_EQ(List[0]->Progress, psReady);
  EXPECT_EQ(List[0]->PortCount, 0u);
  EXPECT_TRUE(Engine->DeleteHost(" Alpha"));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
}

TEST_F(IPPortsHostList, DefaultHostNamesAreListedByNameAndResolvedByTheirScan) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  // Empty entries add nothing; a name listed already is skipped. The range is empty:
  // nothing is probed.
  const std::string Keys = "DefaultHostName=beta;;gamma;nowhere;BETA;also-beta;\r\n" + RangeKeys(2, 1);
  ASSERT_TRUE(Configure(Engine.get(), Dir, Keys));
  ASSERT_TRUE(Engine->LoadSettings()) << "a second load adds nothing twice";
  EXPECT_EQ(Lookups.load(), 0) << "names are not looked up on the window's thread";
  EXPECT_EQ(Engine->GetLastErrorCode(), 0) << "skipped names are no error";
  auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 4u);
  const char* Names[] = {"\"beta\"", "\"gamma\"", "\"nowhere\"", "\"also-beta\""};
  for (size_t i = 0; i < List.size(); ++i) {
    EXPECT_EQ(Show(List[i]->Name), Names[i]);
    EXPECT_EQ(Show(List[i]->IP), "nil") << "not resolved yet";
    EXPECT_EQ(List[i]->Progress, psReady);
  }

  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Show(List[1]->IP), Show(PrivateLoopback(3).c_str()));
  EXPECT_EQ(List[1]->Progress, psScanned);
  EXPECT_EQ(List[2]->Progress, -WSAHOST_NOT_FOUND);
  EXPECT_EQ(Show(List[2]->IP), "nil");
  ASSERT_FALSE(Window.Of(List[2]).empty());
  EXPECT_EQ(Window.Of(List[2]).back().Progress, -WSAHOST_NOT_FOUND) << "the window hears of it";
  // Two names of one address are one host: whichever was resolved second is refused
  // for good, showing the address it shares.
  const bool BetaFirst = List[0]->Progress == psScanned;
  const TScanHost* First = List[BetaFirst ? 0 : 3];
  const TScanHost* Second = List[BetaFirst ? 3 : 0];
  EXPECT_EQ(First->Progress, psScanned);
  EXPECT_EQ(Show(First->IP), Show(PrivateLoopback(2).c_str()));
  EXPECT_EQ(Second->Progress, -IPPortsErrorSameAddress);
  EXPECT_EQ(Show(Second->IP), Show(PrivateLoopback(2).c_str()));
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAHOST_NOT_FOUND) << "a refused duplicate is no failure of the run";
  const std::string Refused =
      "Host list entry \"" + std::string(Second->Name) + "\" refused: same address as " + PrivateLoopback(2) + ".";
  const std::string NotFound = "Host \"nowhere\" not scanned: name not found.";
  std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, Refused), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, NotFound), 1u) << Log;

  // The next run tries the name not found again, and only that one.
  ResolvedNames["nowhere"] = PrivateLoopback(4);
  ResolvedNames[Second->Name] = PrivateLoopback(5);
  int Before = Lookups.load();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Lookups.load() - Before, 1);
  EXPECT_EQ(List[2]->Progress, psScanned);
  EXPECT_EQ(Show(List[2]->IP), Show(PrivateLoopback(4).c_str()));
  EXPECT_EQ(Second->Progress, -IPPortsErrorSameAddress);
  Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, Refused), 1u) << Log;

  // Cleared results look the refused name up again; deleting it keeps the other's address.
  ASSERT_TRUE(Engine->ClearResults());
  EXPECT_EQ(Show(Second->IP), "nil");
  Before = Lookups.load();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Lookups.load() - Before, 1);
  for (const TScanHost* H : Hosts(Engine.get())) EXPECT_EQ(H->Progress, psScanned) << Show(H->Name);
  EXPECT_EQ(Show(Second->IP), Show(PrivateLoopback(5).c_str()));
}

// A refused duplicate leaves the address index to the host that holds the address.
TEST_F(IPPortsHostList, DeletingARefusedDuplicateKeepsTheAddressListed) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback(2) + ";beta\r\n" + RangeKeys(2, 1)));
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 2u);
  EXPECT_EQ(List[1]->Progress, -IPPortsErrorSameAddress);
  ASSERT_TRUE(Engine->DeleteHost("beta"));
  EXPECT_FALSE(Engine->AddHost(PrivateLoopback(2).c_str())) << "still listed by the first";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
}

// ---- Address ranges and lists ----

std::vector<std::string> NamesOf(TIPPorts* Engine) {
  std::vector<std::string> Names;
  for (const TScanHost* H : Hosts(Engine)) Names.push_back(Show(H->Name) + "=" + Show(H->IP));
  return Names;
}

// Addresses named by themselves.
std::string Self(const std::string& IP) {
  return "\"" + IP + "\"=\"" + IP + "\"";
}

TEST_F(IPPortsHostList, RangesAndListsAreListedInOrderWithoutALookup) {
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Engine->AddHost(" 10.9.8.254-10.9.9.1 "));
  std::vector<std::string> Expected = {Self("10.9.8.254"), Self("10.9.8.255"), Self("10.9.9.0"), Self("10.9.9.1")};
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  for (const TScanHost* H : Hosts(Engine.get())) EXPECT_EQ(H->Progress, psReady);

  // Names in a list wait for their scan to be resolved; addresses listed already are
  // skipped without a word.
  ASSERT_TRUE(Engine->AddHost("alpha, 10.9.9.0/30; gamma,10.9.8.255"));
  Expected.insert(Expected.end(), {"\"alpha\"=nil", Self("10.9.9.2"), "\"gamma\"=nil"});
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  EXPECT_EQ(Lookups.load(), 0);

  // Nothing new: refused as a listed host is.
  for (const char* Text : {"10.9.9.1", "10.9.9.0-2", "ALPHA;10.9.8.254", "10.9.9.1/32"}) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(Engine->AddHost(Text));
    EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  }
  ASSERT_TRUE(Engine->AddHost("10.9.9.2-3"));
  Expected.push_back(Self("10.9.9.3"));
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  EXPECT_EQ(Lookups.load(), 0);

  // One name alone is still resolved at once; blanks alone resolve the empty name.
  ASSERT_TRUE(Engine->AddHost("beta;"));
  ASSERT_TRUE(Engine->AddHost("  "));
  EXPECT_EQ(Lookups.load(), 2);
  Expected.insert(Expected.end(),
                  {"\"beta\"=" + Show(PrivateLoopback(2).c_str()), "nil=" + Show(PrivateLoopback(9).c_str())});
  EXPECT_EQ(NamesOf(Engine.get()), Expected);

  // A deleted address comes back at the tail.
  ASSERT_TRUE(Engine->DeleteHost("10.9.8.255"));
  ASSERT_TRUE(Engine->AddHost("10.9.8.254-255"));
  Expected.erase(Expected.begin() + 1);
  Expected.push_back(Self("10.9.8.255"));
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
}

TEST_F(IPPortsHostList, RefusedEntriesListNothingOfThemselvesAndSayWhy) {
  ASSERT_NE(IPPortsErrorBadRange, IPPortsErrorTooManyHosts);
  const struct {
    const char* Text;
    int Code;
    std::vector<std::string> Listed;
  } Cases[] = {
      {"1.2.3.4-", IPPortsErrorBadRange, {}},
      {"1.2.3/24", IPPortsErrorBadRange, {}},
      {"10.0.0.0/15", IPPortsErrorBadRange, {}},
      {"10.0.0.0/33", IPPortsErrorBadRange, {}},
      {"10.0.0.9-10.0.0.8", IPPortsErrorBadRange, {}},
      {"10.0.0.0-10.1.0.0", IPPortsErrorTooManyHosts, {}},
      // The other entries of the list are still listed; the first refusal is the one told.
      {"10.3.0.1-2, 10.0.0.0-10.1.0.0 ,1.2.3.256-9", IPPortsErrorTooManyHosts, {Self("10.3.0.1"), Self("10.3.0.2")}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TEngine Engine(new TIPPorts);
    EXPECT_FALSE(Engine->AddHost(C.Text));
    EXPECT_EQ(Engine->GetLastErrorCode(), C.Code);
    EXPECT_EQ(NamesOf(Engine.get()), C.Listed);
  }
  EXPECT_EQ(Lookups.load(), 0);
}

TEST_F(IPPortsHostList, DefaultHostNameLogsARefusedEntryAndListsTheRest) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir,
                        "DefaultHostName=beta, 10.0.0.0-10.1.0.0 ;10.5.5.1-2; 1.2.3.4- ;10.5.5.2\r\n"));
  EXPECT_EQ(NamesOf(Engine.get()), (std::vector<std::string>{"\"beta\"=nil", Self("10.5.5.1"), Self("10.5.5.2")}));
  EXPECT_EQ(Lookups.load(), 0);
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "  Host list entry \"10.0.0.0-10.1.0.0\" refused: more than 65536 hosts.\r\n"), 1u)
      << Log;
  EXPECT_EQ(Occurrences(Log, "  Host list entry \"1.2.3.4-\" refused: not a valid address range.\r\n"), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, "refused"), 2u) << Log;
}

// Every address of a /16 listed once, with the duplicate check by hash rather than by a
// walk of the list per address (which took minutes). Timed for the report only.
TEST_F(IPPortsHostList, A16NetworkIsListedOnceWithEveryAddress) {
  TEngine Engine(new TIPPorts);
  const ULONGLONG Start = GetTickCount64();
  ASSERT_TRUE(Engine->AddHost("10.20.30.40/16"));
  const ULONGLONG Listed = GetTickCount64();
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 65534u);
  EXPECT_STREQ(List.front()->Name, "10.20.0.1");
  EXPECT_STREQ(List[255]->IP, "10.20.1.0");
  EXPECT_STREQ(List.back()->Name, "10.20.255.254");
  EXPECT_FALSE(Engine->AddHost("10.20.0.1-10.20.255.254;10.20.7.7"));
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(Engine->DeleteHost("10.20.128.1"));
  ASSERT_TRUE(Engine->AddHost("10.20.0.0-10.20.255.255"));
  const auto Again = Hosts(Engine.get());
  ASSERT_EQ(Again.size(), 65536u);
  EXPECT_STREQ(Again[Again.size() - 3]->Name, "10.20.0.0");
  EXPECT_STREQ(Again[Again.size() - 2]->Name, "10.20.128.1");
  EXPECT_STREQ(Again.back()->Name, "10.20.255.255");
  EXPECT_EQ(Lookups.load(), 0);
  std::printf("Listing 65,534 hosts took %llu ms; the whole test %llu ms.\n", Listed - Start,
              GetTickCount64() - Start);
}

TEST(IPPortsSettings, ProbeSettingsAreKeptWithinTheirLimits) {
  const struct {
    const char* Keys;
    int32_t Parallel, Timeout, Retries;
    bool Adaptive;
  } Cases[] = {
      {"", 256, 1000, 2, true},
      {"ParallelConnects=0\r\nProbeTimeout=0\r\nProbeRetries=-1\r\nAdaptiveTiming=0\r\n", 1, 100, 0, false},
      {"ParallelConnects=512\r\nProbeTimeout=2500\r\nProbeRetries=4\r\nAdaptiveTiming=1\r\n", 512, 2500, 4, true},
      {"ParallelConnects=5000\r\nProbeTimeout=60000\r\nProbeRetries=9\r\n", 1024, 10000, 5, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    ASSERT_TRUE(Configure(Engine.get(), Dir, C.Keys));
    EXPECT_EQ(Engine->ParallelConnects.load(), C.Parallel);
    EXPECT_EQ(Engine->ProbeTimeout.load(), C.Timeout);
    EXPECT_EQ(Engine->ProbeRetries.load(), C.Retries);
    EXPECT_EQ(Engine->AdaptiveTiming.load(), C.Adaptive);
    EXPECT_EQ(Engine->GetPortNumStart(), IPPortsDefaultPortNumStart);
    EXPECT_EQ(Engine->GetPortNumEnd(), IPPortsDefaultPortNumEnd);
  }
  TEngine Engine(new TIPPorts);
  EXPECT_FALSE(Engine->LoadSettings()) << "no settings file named";
  Engine->SetIniFileName("C:\\no\\such\\Lumidex.ini");
  EXPECT_FALSE(Engine->LoadSettings());
}

int WSAAPI FailingStartup(WORD, LPWSADATA) {
  return WSASYSNOTREADY;
}

class IPPortsSocketLibrary : public ::testing::Test {
 protected:
  void TearDown() override { SetWinSockApi(nullptr); }
};

TEST_F(IPPortsSocketLibrary, FailedStartIsLoggedAndRetriedByAddHost) {
  ASSERT_EQ(WinSockCtrl(wsQuery), 0) << "another user holds the socket library";
  TWinSockApi Failing = WinSockApi();
  Failing.WSAStartup = &FailingStartup;
  SetWinSockApi(&Failing);
  TTempDir Dir;
  {
    TEngine Engine(new TIPPorts);
    EXPECT_EQ(Engine->GetLastErrorCode(), WSASYSNOTREADY);
    ASSERT_TRUE(Configure(Engine.get(), Dir, ""));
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
  EXPECT_EQ(WinSockCtrl(wsQuery), 0) << "the engine's one reference is given back";
}

// ---- Log ----

// The message table is the process's: tests that load a language put the built-in
// texts back.
class IPPortsLog : public ::testing::Test {
 protected:
  void TearDown() override {
    TTempDir Dir;
    Dir.Write("builtin.ini", std::string("[HostIPPorts]\r\n1301=") + DefaultMsgScanStarted + "\r\n1302=" +
                                 DefaultMsgScanStopped + "\r\n1303=" + DefaultMsgPortFound + "\r\n1351=" +
                                 DefaultMsgWinSockError + "\r\n");
    TIniFile Lang;
    ASSERT_TRUE(Lang.Open(Dir.File("builtin.ini")));
    LoadIPPortsMessages(Lang);
    EXPECT_EQ(IPPortsMessage(MsgPortFound), DefaultMsgPortFound);
  }
};

TEST_F(IPPortsLog, FoundPortLinePadsToThreeDigits) {
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 7, "echo"), "Found port 10.0.0.1: 007, service \"echo\".");
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 8080, nullptr), "Found port 10.0.0.1: 8080, service \"\".");
}

TEST_F(IPPortsLog, ScanWritesStartFoundAndStopLinesInTheLanguageLoaded) {
  TListeners Listeners(PrivateLoopback());
  const uint32_t Base = Listeners.ListenBlock({2, 3}, 10);
  ASSERT_NE(Base, 0u);
  const std::string IP = PrivateLoopback();
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + IP + "\r\n" + RangeKeys(Base, Base + 9)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  std::string Log = Dir.Read("scan.log");
  const std::string Lines[] = {"  Port scan started \"" + IP + "\" (" + IP + ").\r\n",
                               "  " + FormatFoundPort(IP.c_str(), Base + 2, ServiceName(Base + 2)) + "\r\n",
                               "  " + FormatFoundPort(IP.c_str(), Base + 3, ServiceName(Base + 3)) + "\r\n",
                               "  Port scan stopped \"" + IP + "\" (" + IP + ").\r\n"};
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
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  Log = Dir.Read("scan.log");
  EXPECT_NE(Log.find("  Suche \"" + IP + "\" (" + IP + ")\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Offen " + IP + ":" + std::to_string(Base + 2) + "\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Port scan stopped"), std::string::npos) << Log;
}

// Under the program's UTF-8 code page a name in any script reaches the log byte for
// byte, here through a language file's message in Russian as well.
TEST_F(IPPortsLog, FoundPortLinesKeepNamesInAnyScriptAsUtf8) {
  ASSERT_EQ(GetACP(), 65001u) << "the test program's manifest asks for the UTF-8 code page";
  const struct {
    const char* Name;
    const char* Service;
  } Cases[] = {
      {"\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80-1", "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0"},  // сервер-1, почта
      {"\xCE\xB4\xCE\xB9\xCE\xB1\xCE\xBA\xCE\xBF\xCE\xBC\xCE\xB9\xCF\x83\xCF\x84\xCE\xAE\xCF\x82", nullptr},  // διακομιστής
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x90", "http"},  // 東京サーバ
  };
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir, ""));
  std::vector<std::string> Expected;
  for (const auto& C : Cases) {
    const std::string Line = FormatFoundPort(C.Name, 7, C.Service);
    ASSERT_TRUE(Engine->WriteLog(Line));
    Expected.push_back("Found port " + std::string(C.Name) + ": 007, service \"" + (C.Service ? C.Service : "") +
                       "\".");
  }
  // "Found port %s: %.3d" in Russian: Найден порт.
  Dir.Write("lang.ini",
            "[HostIPPorts]\r\n1303=\xD0\x9D\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 "
            "%s: %.3d\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
  ASSERT_TRUE(LoadIPPortsMessages(Lang));
  ASSERT_TRUE(Engine->WriteLog(FormatFoundPort(Cases[2].Name, 8080, nullptr)));
  Expected.push_back("\xD0\x9D\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 " +
                     std::string(Cases[2].Name) + ": 8080");

  // Each line: "DD.MM.YYYY HH:MM:SS", two blanks, the text, CR LF.
  const std::string Log = Dir.Read("scan.log");
  std::vector<std::string> Texts;
  for (size_t Pos = 0; Pos < Log.size();) {
    const size_t End = Log.find("\r\n", Pos);
    ASSERT_NE(End, std::string::npos) << Log;
    ASSERT_GE(End - Pos, 21u) << Log;
    EXPECT_EQ(Log.substr(Pos + 19, 2), "  ");
    Texts.push_back(Log.substr(Pos + 21, End - Pos - 21));
    Pos = End + 2;
  }
  EXPECT_EQ(Texts, Expected);
}

}  // namespace
