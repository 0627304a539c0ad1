// The port scanner's results against listeners the test opens on loopback addresses of
// its own: exact results across many probe windows, the retry pass, progress and
// notifications seen by a real window, and more hosts than one wait can watch.
#include "HostIPPortsFixture.h"

#include "support/ScriptedProbeNet.h"

namespace {

using namespace IPPortsTests;

LUMIDEX_WINSOCK_ENVIRONMENT;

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

}  // namespace
