// The connections monitor's threads: stops and suspensions while the worker walks,
// looks up a process name or waits in its send.
#include "HostSNMPConnFixture.h"

#include <thread>

#include "common/Handles.h"

namespace {

using namespace SNMPConnTests;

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

}  // namespace
