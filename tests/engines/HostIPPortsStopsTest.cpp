// The port scanner interrupted: suspension, stop, deletion during a scan, clearing, and
// hosts left with ports unprobed.
#include "HostIPPortsFixture.h"

#include "support/ScriptedProbeNet.h"

namespace {

using namespace IPPortsTests;

// ---- Suspension ----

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

}  // namespace
