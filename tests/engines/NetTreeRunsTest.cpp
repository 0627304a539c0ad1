// The network tree scanner's runs: the same results whatever the size of the detail
// pool, stops during details, the lifetime of a run's records, a window opened mid-run,
// and a start right after a stop that gave up on a blocked walk.
#include "NetTreeFixture.h"

namespace {

using namespace NetTreeTests;

// ---- The pool ----

std::wstring Wide(const std::string& S) {
  return std::wstring(S.begin(), S.end());
}

// A neighbourhood where hosts finish in another order than they were found: slow,
// refused and unknown hosts among quick ones, in two workgroups.
void ScriptMixedNet(TFakeNeighbourhood& Hood, NetTreeTest& T, std::vector<std::string>& Hosts) {
  const TNodeId Net = Hood.AddNetwork("Net");
  const FakeWkstaUser User[] = {{L"eve", L"D", L"", L""}};
  for (int G = 0; G < 2; ++G) {
    const TNodeId Group = Hood.AddDomain(Net, "WG" + std::to_string(G));
    for (int i = 0; i < 7; ++i) {
      const std::string Name = "H" + std::to_string(G) + std::to_string(i);
      const TNodeId Host = Hood.AddServer(Group, "\\\\" + Name);
      Hosts.push_back("\\\\" + Name);
      if (i % 3 != 2) {
        Hood.AddShare(Host, "s" + std::to_string(i));
        T.Resolves(Name, "127.0.1." + std::to_string(G * 10 + i));
        T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(Wide(Name).c_str(), User, 1);
      }
      if (i == 4) Hood.SetOpenError(Host, ERROR_BAD_NETPATH);
      // Early hosts slowest, so that later ones finish first.
      std::lock_guard<std::mutex> L(Watch.Lock);
      Watch.DelayMs["OS:\\\\" + Name] = static_cast<DWORD>((7 - i) * 4);
      Watch.DelayMs["Users:\\\\" + Name] = static_cast<DWORD>((i % 2) * 10);
    }
  }
}

TEST_F(NetTreeTest, OnePoolThreadOrManyGiveTheSameListNotificationsAndLog) {
  struct TResult {
    std::vector<TRow> List;
    std::vector<std::string> Trace;
    std::vector<std::string> Log;
    std::vector<std::string> MacOrder;
    int MaxMac = 0;
    int MaxOS = 0;
    bool OffTheWalk = false;
  };
  std::vector<std::string> Hosts;
  auto RunWith = [&](int Threads) {
    SetUp();
    TFakeNeighbourhood Local;
    Hosts.clear();
    ScriptMixedNet(Local, *this, Hosts);
    TNetTree* Engine =
        Make("GetHostIP=1\r\nGetHostMAC=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\nHostInfoThreads=" +
             std::to_string(Threads) + "\r\n");
    TRecorder Window;
    DWORD Walker = 0;
    Window.OnNote = [&](WPARAM, LPARAM L) {
      if (L == MN_RUN_STARTED) Walker = Engine->ThreadId;
    };
    TResult R;
    EXPECT_TRUE(RunToEnd(Engine, Window));
    R.List = Rows(Engine->GetNodeList());
    R.Trace = Window.Trace();
    R.Log = Log();
    std::lock_guard<std::mutex> G(Watch.Lock);
    R.MacOrder = Watch.MacOrder;
    R.MaxMac = Watch.MaxActive["MAC"];
    R.MaxOS = Watch.MaxActive["OS"];
    R.OffTheWalk = Walker != 0 && !Watch.Threads.empty() && Watch.Threads.count(Walker) == 0;
    return R;
  };
  const TResult Serial = RunWith(1);
  const TResult Pooled = RunWith(16);
  EXPECT_EQ(Serial.List.size(), 1u + 2u + 14u + 8u);
  EXPECT_EQ(Pooled.List, Serial.List);
  EXPECT_EQ(Pooled.Trace, Serial.Trace);
  EXPECT_EQ(Pooled.Log, Serial.Log);
  // Adapter queries one at a time and in walk order, the rest side by side.
  EXPECT_EQ(Pooled.MacOrder, Hosts);
  EXPECT_EQ(Pooled.MaxMac, 1);
  EXPECT_EQ(Serial.MaxOS, 1);
  EXPECT_GT(Pooled.MaxOS, 1);
  EXPECT_TRUE(Serial.OffTheWalk);
  EXPECT_TRUE(Pooled.OffTheWalk);
}

// A stop while a host's details are collected: that host is announced with the details
// done so far and without shares, nothing after it; the call in flight finishes later
// and its result is dropped.
TEST_F(NetTreeTest, StopDuringDetailsAnnouncesTheHostWaitedForAndNothingAfter) {
  for (int Threads : {1, 16}) {
    SCOPED_TRACE(Threads);
    SetUp();
    TFakeNeighbourhood Local;
    const TNodeId Group = Local.AddDomain(Local.AddNetwork("Net"), "WG");
    for (const char* Name : {"A", "B", "C", "D"}) {
      Local.AddShare(Local.AddServer(Group, std::string("\\\\") + Name), "share");
      Resolves(Name, "127.0.0.9");
    }
    {
      std::lock_guard<std::mutex> G(Watch.Lock);
      Watch.BlockAt = "OS:\\\\B";
    }
    TNetTree* Engine =
        Make("GetHostIP=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\nHostInfoThreads=" + std::to_string(Threads) + "\r\n");
    TRecorder Window;
    Engine->NotifyWnd = Window.Wnd();
    const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
    Engine->SetState(tsRunning);
    ASSERT_EQ(WaitForSingleObject(Watch.Entered.Get(), WaitMs), WAIT_OBJECT_0);
    // The host before it is done with, so the one waited for is B.
    ASSERT_TRUE(PumpUntil([&] { return Window.Notes.size() >= 5; }, WaitMs));
    const ULONGLONG Start = GetTickCount64();
    Engine->SetState(tsStopped);
    // Far below the engine's stop timeout: nobody waited for the call in flight.
    EXPECT_LT(GetTickCount64() - Start, NetTreeStopTimeout / 2);
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, WaitMs));

    const auto R = Rows(Engine->GetNodeList());
    ASSERT_EQ(Names(R), (std::vector<std::string>{"Net", "WG", "\\\\A", "\\\\A\\share", "\\\\B"}));
    EXPECT_EQ(R[4].InfoMask, hiIP);
    EXPECT_EQ(R[4].Texts, std::vector<std::string>{"\"127.0.0.9\""});
    EXPECT_EQ(Window.Trace().back(), "-2");
    EXPECT_EQ(Window.Trace()[Window.Trace().size() - 2], "\\\\B<WG");
    const auto Lines = Log();
    ASSERT_GE(Lines.size(), 3u);
    EXPECT_EQ(Lines[Lines.size() - 3], " Host: \"\\\\B\".");
    EXPECT_EQ(Lines[Lines.size() - 2], " Host \"\\\\B\" params: IP - \"127.0.0.9\", MAC - \"\", OS - \"\", Users - \"\".");
    EXPECT_EQ(Lines.back(), "Network scan stopped.");

    // The call in flight ends, its pool thread lets go and is no longer counted.
    SetEvent(Watch.Release.Get());
    EXPECT_TRUE(PumpUntil([&] { return TLumidexTask::AbandonedWorkers() == AbandonedBefore; }, WaitMs));
    EXPECT_EQ(Engine->HeldRecords(), R.size());
    FEngine.reset();
    EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
  }
}

// ---- Record lifetime ----

// Waits for the run's worker without taking any message (a window that does not pump).
bool WorkerEnded(TNetTree* Engine, DWORD Ms = RunMs) {
  return WaitForSingleObject(Engine->ThreadHandle.Get(), Ms) == WAIT_OBJECT_0;
}

// A window that has not pumped yet still holds notifications naming the old run's
// records when the next run starts: they stay readable until it handles that start.
TEST_F(NetTreeTest, RecordsOfTheLastRunLiveUntilTheWindowHandlesTheNextStart) {
  TSmallNet N(Hood);
  TNetTree* Engine = Make("");
  TRecorder Window;
  Engine->NotifyWnd = Window.Wnd();
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 12u);

  // Handled as the window does: at each start it empties its tree and looks again.
  std::vector<size_t> HeldAtStart;
  Window.OnNote = [&](WPARAM, LPARAM L) {
    if (L != MN_RUN_STARTED) return;
    HeldAtStart.push_back(Engine->HeldRecords());
    Engine->GetNodeList();
  };
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 2; }, WaitMs));
  EXPECT_EQ(HeldAtStart, (std::vector<size_t>{12, 12}));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
  // Every record was read as the window handled its notification, the old run's too.
  const auto Trace = Window.Trace();
  EXPECT_EQ(std::count(Trace.begin(), Trace.end(), "\\\\TWO\\printer<\\\\TWO"), 2);

  // With no window, nobody can hold them: the old list goes at once.
  Engine->NotifyWnd = nullptr;
  Engine->SetState(tsRunning);
  ASSERT_TRUE(WorkerEnded(Engine));
  EXPECT_EQ(Engine->HeldRecords(), 6u);
}

// The main window suspends the run, the new window reads the list, then hears of the
// rest: no host is both in the list it read and announced to it afterwards.
TEST_F(NetTreeTest, WindowOpenedMidRunSeesEveryRecordOnce) {
  for (int Threads : {1, 16}) {
    SCOPED_TRACE(Threads);
    SetUp();
    TFakeNeighbourhood Local;
    const TNodeId Group = Local.AddDomain(Local.AddNetwork("Net"), "WG");
    for (int i = 0; i < 8; ++i) Local.AddShare(Local.AddServer(Group, "\\\\H" + std::to_string(i)), "s");
    {
      std::lock_guard<std::mutex> G(Watch.Lock);
      Watch.BlockAt = "Users:\\\\H3";
    }
    TNetTree* Engine = Make("GetHostCurUsers=1\r\nHostInfoThreads=" + std::to_string(Threads) + "\r\n");
    Engine->SetState(tsRunning);
    ASSERT_EQ(WaitForSingleObject(Watch.Entered.Get(), WaitMs), WAIT_OBJECT_0);

    Engine->SetState(tsSuspended);
    const std::vector<std::string> Read = Names(Rows(Engine->GetNodeList()));
    TRecorder Window;
    Engine->NotifyWnd = Window.Wnd();
    Engine->SetState(tsRunning);
    SetEvent(Watch.Release.Get());
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, RunMs));

    std::vector<std::string> Seen = Read;
    for (const TNote& Note : Window.Notes)
      if (Note.LParam == 1) Seen.push_back(Note.Name);
    EXPECT_EQ(Seen, Names(Rows(Engine->GetNodeList())));
    EXPECT_EQ(Seen.size(), 2u + 16u);
  }
}

// ---- A start right after a stop that gave up on a blocked walk ----

// The router's enumeration behind a gate: while armed, an open waits until released.
struct TWNetGate {
  TWNetApi Inner{};
  TWNetApi Table{};
  std::atomic<bool> Armed{false};
  THandle Entered{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  THandle Release{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
} WNetGate;

DWORD WINAPI GatedOpenEnum(DWORD Scope, DWORD Type, DWORD Usage, LPNETRESOURCEA Resource, LPHANDLE Enum) {
  if (WNetGate.Armed.exchange(false)) {
    SetEvent(WNetGate.Entered.Get());
    WaitForSingleObject(WNetGate.Release.Get(), RunMs);
  }
  return WNetGate.Inner.WNetOpenEnumA(Scope, Type, Usage, Resource, Enum);
}

TEST_F(NetTreeTest, AStartRightAfterAStopThatGaveUpBeginsOnceTheBlockedEnumerationReturns) {
  struct TOpenAtEnd {
    ~TOpenAtEnd() { SetEvent(WNetGate.Release.Get()); }
  } OpenAtEnd;
  TSmallNet N(Hood);
  WNetGate.Inner = WNetApi();  // the scripted neighbourhood's
  WNetGate.Table = WNetGate.Inner;
  WNetGate.Table.WNetOpenEnumA = &GatedOpenEnum;
  ResetEvent(WNetGate.Entered.Get());
  ResetEvent(WNetGate.Release.Get());
  WNetGate.Armed = true;
  SetWNetApi(&WNetGate.Table);
  TNetTree* Engine = Make("");
  TRecorder Window;
  Engine->NotifyWnd = Window.Wnd();
  Engine->StopTimeout = 300;
  Engine->SetState(tsRunning);
  ASSERT_EQ(WaitForSingleObject(WNetGate.Entered.Get(), WaitMs), WAIT_OBJECT_0);
  Engine->SetState(tsStopped);  // gives up on the worker inside the enumeration
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 1; }, WaitMs));

  Engine->StopTimeout = WaitMs;  // what a start that waited for the old worker would wait
  const ULONGLONG Start = GetTickCount64();
  Engine->SetState(tsRunning);
  EXPECT_LT(GetTickCount64() - Start, WaitMs / 4);
  EXPECT_EQ(Engine->GetState(), tsRunning);
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 1);

  SetEvent(WNetGate.Release.Get());
  ASSERT_TRUE(PumpUntil([&] { return Window.Count(MN_RUN_ENDED) == 2; }, RunMs));
  EXPECT_EQ(Window.Count(MN_RUN_STARTED), 2);
  EXPECT_EQ(Names(Rows(Engine->GetNodeList())),
            (std::vector<std::string>{"Fake Network", "WORKGROUP", "\\\\ONE", "\\\\ONE\\docs", "\\\\TWO",
                                      "\\\\TWO\\printer"}));
  const std::vector<std::string> Trace = Window.Trace();
  ASSERT_GE(Trace.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(Trace.begin(), Trace.begin() + 3), (std::vector<std::string>{"-1", "-2", "-1"}));
  EXPECT_EQ(Trace.back(), "-2");
  SetWNetApi(nullptr);
}

}  // namespace
