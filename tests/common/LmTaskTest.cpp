// The task base: run states, cooperative suspension, stop timeout and abandonment,
// notifications seen by a real window (posted and sent), and the log switches.
#include <gtest/gtest.h>

#include <atomic>

#include "common/LmTask.h"
#include "support/TestSupport.h"

namespace {

std::atomic<int> Destroyed{0};

// Bounds for what takes milliseconds: generous, the machine may be loaded.
constexpr DWORD kPatientMs = 20000;

// An engine whose worker is scripted by the test.
class TScriptTask : public TLumidexTask {
 public:
  enum TMode { mLoop, mFinishAfter, mIgnoreStop, mSend, mSendUnderLock };

  std::atomic<TMode> Mode{mLoop};
  std::atomic<int> Limit{5};                // mFinishAfter: changes before the run ends by itself
  std::atomic<bool> Unblock{false};  // mIgnoreStop and HoldExit: lets the stuck worker go on
  std::atomic<bool> HoldExit{false};  // the worker waits for Unblock before it ends
  std::atomic<int> Counter{0};     // the "data the window reads"
  std::atomic<int> ChangesAfterUnblock{0};
  std::atomic<int> SendsDone{0};     // sends that came back
  std::atomic<LRESULT> LockedSendResult{-1};
  THandle Sending{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // set before each send

  TScriptTask() { ThreadProc = &Work; }
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  void STDMETHODCALLTYPE SetState(int NewState) override {
    if (NewState == tsStopped && GetState() == tsRunning) WriteLog("stopped");
    TLumidexTask::SetState(NewState);
  }

 protected:
  ~TScriptTask() override { Destroyed++; }

 private:
  bool Change() {
    TDataChange C(*this);
    if (!C) return false;
    Counter++;
    return true;
  }

  void WaitForUnblock() {
    // Stuck in something that does not look at the state (bounded: 10 s).
    for (int i = 0; i < 1000 && !Unblock.load(); ++i) Sleep(10);
  }

  static DWORD Work(TLumidexTask* Task) {
    auto* T = static_cast<TScriptTask*>(Task);
    if (T->Mode == mIgnoreStop) {
      T->WaitForUnblock();
      if (T->Change()) T->ChangesAfterUnblock++;
      T->Checkpoint();
      return 0;
    }
    if (T->Mode == mSendUnderLock) {
      TDataChange C(*T);
      SetEvent(T->Sending.Get());
      T->LockedSendResult = T->SendNotify(2, 0);
      return 0;
    }
    for (int i = 0; i < 2000 && T->Checkpoint(); ++i) {
      if (!T->Change()) break;
      if (T->Mode == mFinishAfter && T->Counter.load() >= T->Limit) break;
      if (T->Mode == mSend) {
        SetEvent(T->Sending.Get());
        T->SendNotify(1, i);
        T->SendsDone++;
      } else {
        Sleep(5);
      }
    }
    if (T->HoldExit.load()) T->WaitForUnblock();
    return 0;
  }
};

struct TaskFixture : ::testing::Test {
  TNotifySink Sink;
  TScriptTask* Task = new TScriptTask;

  void SetUp() override { Task->NotifyWnd = Sink.Wnd(); }
  void TearDown() override {
    Task->Unblock = true;
    TLumidexTask::Free(Task);
  }
  bool WaitFor(const std::function<bool()>& Done, DWORD Ms = 3000) { return Sink.PumpUntil(Done, Ms); }
  int Started() const { return Sink.Count(0, MN_RUN_STARTED); }
  int Ended() const { return Sink.Count(0, MN_RUN_ENDED); }
};

ULONGLONG Elapsed(ULONGLONG Since) { return GetTickCount64() - Since; }

TEST_F(TaskFixture, StartRunsTheWorkerAndStopEndsItWithinTheTimeout) {
  Task->SetState(tsRunning);
  EXPECT_EQ(Task->GetState(), tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 3; }));
  const DWORD Id = Task->ThreadId;
  Task->SetState(tsRunning);  // already running: left alone
  EXPECT_EQ(Task->ThreadId, Id);

  // A timeout the worker cannot miss however loaded the machine: the stop must see it end.
  Task->StopTimeout = kPatientMs;
  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  EXPECT_LT(Elapsed(T0), Task->StopTimeout);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_FALSE(Task->ThreadHandle) << "the stop gave up on the worker";

  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  Sink.PumpFor(100);
  ASSERT_EQ(Sink.Messages().size(), 2u);
  EXPECT_EQ(Sink.Messages()[0].LParam, MN_RUN_STARTED);
  EXPECT_EQ(Sink.Messages()[1].LParam, MN_RUN_ENDED);
}

TEST_F(TaskFixture, SuspendFreezesTheDataAndResumeKeepsTheSameWorker) {
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 2; }));
  const DWORD Id = Task->ThreadId;

  Task->SetState(tsSuspended);
  EXPECT_EQ(Task->GetState(), tsSuspended);
  const int Frozen = Task->Counter.load();  // no change may follow SetState(2)
  Sink.PumpFor(250);
  EXPECT_EQ(Task->Counter.load(), Frozen);

  Task->SetState(tsRunning);
  EXPECT_EQ(Task->GetState(), tsRunning);
  EXPECT_EQ(Task->ThreadId, Id);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > Frozen + 2; }));
  Task->SetState(tsStopped);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  EXPECT_EQ(Started(), 1);  // resuming is not a new run
}

TEST_F(TaskFixture, AWorkerThatFinishesEndsTheRunAndANewRunCanStart) {
  Task->Mode = TScriptTask::mFinishAfter;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(Task->Counter.load(), 5);

  Task->Limit = 8;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 2; }));
  EXPECT_EQ(Started(), 2);
  EXPECT_EQ(Task->Counter.load(), 8);
}

// Resume lets a suspended run go on, but never starts one: a run that ended while a
// window was being opened must stay ended.
TEST_F(TaskFixture, ResumeGoesOnOnlyFromSuspendedAndNeverStartsARun) {
  EXPECT_FALSE(Task->Resume());
  EXPECT_EQ(Task->GetState(), tsStopped);

  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 2; }));
  EXPECT_FALSE(Task->Resume());  // running: nothing to do
  Task->SetState(tsSuspended);
  EXPECT_TRUE(Task->Resume());
  EXPECT_EQ(Task->GetState(), tsRunning);

  Task->Mode = TScriptTask::mFinishAfter;
  Task->Limit = Task->Counter.load() + 2;
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  EXPECT_FALSE(Task->Resume());
  Sink.PumpFor(100);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(Started(), 1);
}

TEST_F(TaskFixture, StopWhileSuspendedReturnsAtOnceAndTheWorkerLeavesByItself) {
  Task->HoldExit = true;  // the worker cannot end before the test lets it
  Task->StopTimeout = kPatientMs;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 0; }));
  Task->SetState(tsSuspended);
  Task->SetState(tsStopped);
  // Back while the worker is still held: the stop did not wait for it.
  EXPECT_EQ(WaitForSingleObject(Task->ThreadHandle.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(Task->GetState(), tsStopped);
  Task->Unblock = true;
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }, kPatientMs));

  Task->SetState(tsRunning);  // waits for the old worker, then starts anew
  EXPECT_EQ(Task->GetState(), tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 2; }));
}

TEST_F(TaskFixture, AWorkerThatIgnoresTheStopIsAbandonedNotKilled) {
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 300;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 1; }));

  const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
  ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  const ULONGLONG Took = Elapsed(T0);
  // The tick count may step up to one timer interval (16 ms) early.
  EXPECT_GE(Took, 250u);
  EXPECT_LT(Took, 20u * Task->StopTimeout);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore + 1);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));

  // A start while the abandoned worker still runs waits for it, then reports busy.
  T0 = GetTickCount64();
  Task->SetState(tsRunning);
  EXPECT_GE(Elapsed(T0), 250u);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_BUSY);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore + 1);  // the same worker

  // Once it gets going again it leaves without changing data or posting.
  Task->Unblock = true;
  ASSERT_EQ(WaitForSingleObject(Task->ThreadHandle.Get(), kPatientMs), WAIT_OBJECT_0);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
  Sink.PumpFor(100);
  EXPECT_EQ(Task->ChangesAfterUnblock.load(), 0);
  EXPECT_EQ(Ended(), 1);
  EXPECT_EQ(Started(), 1);

  Task->Unblock = false;
  Task->Mode = TScriptTask::mLoop;
  Task->SetState(tsRunning);
  EXPECT_EQ(Task->GetState(), tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 2; }));
}

TEST_F(TaskFixture, OtherStatesTouchNoThread) {
  Task->SetState(tsSuspended);
  EXPECT_EQ(Task->GetState(), tsStopped);
  Task->SetState(5);
  EXPECT_EQ(Task->GetState(), 5);
  EXPECT_FALSE(Task->ThreadHandle);
  Task->SetState(tsStopped);
  EXPECT_EQ(Task->GetState(), tsStopped);
  Sink.PumpFor(50);
  EXPECT_TRUE(Sink.Messages().empty());
}

TEST(TaskLifetime, FreeStopsARunningEngineWithItsOwnStopLine) {
  TTempDir Dir;
  auto* Task = new TScriptTask;
  Task->SetLogFileName(Dir.File("task.log").c_str());
  Task->SetLogEnabled(true);
  ASSERT_TRUE(Task->LogEnabled);
  Task->StopTimeout = kPatientMs;
  Task->SetState(tsRunning);
  const int Before = Destroyed.load();
  TLumidexTask::Free(Task);
  EXPECT_EQ(Destroyed.load(), Before + 1);
  const std::string Log = Dir.Read("task.log");
  EXPECT_NE(Log.find("  stopped\r\n"), std::string::npos) << Log;
}

TEST(TaskLifetime, AnAbandonedWorkerKeepsItsEngineUntilItEnds) {
  auto* Task = new TScriptTask;
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 200;
  Task->SetState(tsRunning);
  HANDLE Worker = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), Task->ThreadHandle.Get(), GetCurrentProcess(), &Worker, SYNCHRONIZE,
                              FALSE, 0));
  const THandle Thread(Worker);
  const int Before = Destroyed.load();
  const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
  TLumidexTask::Free(Task);
  EXPECT_EQ(Destroyed.load(), Before);  // the worker can still reach it
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore + 1);
  Task->Unblock = true;
  ASSERT_EQ(WaitForSingleObject(Thread.Get(), kPatientMs), WAIT_OBJECT_0);
  EXPECT_EQ(Destroyed.load(), Before + 1);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
}

// The worker sends to a window of the test thread and waits for it; the test thread
// does not pump until it stops the engine. The stop must take the send itself.
TEST_F(TaskFixture, AStopDuringASendDeliversItAndEndsTheWorker) {
  Task->Mode = TScriptTask::mSend;
  Task->StopTimeout = kPatientMs;
  const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
  Task->SetState(tsRunning);
  ASSERT_EQ(WaitForSingleObject(Task->Sending.Get(), kPatientMs), WAIT_OBJECT_0);

  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  EXPECT_LT(Elapsed(T0), Task->StopTimeout / 4);
  EXPECT_FALSE(Task->ThreadHandle) << "the stop gave up on the worker";
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
  EXPECT_GE(Task->SendsDone.load(), 1);
  // Only the sent notification was taken during the stop; posted ones wait in the queue.
  ASSERT_FALSE(Sink.Messages().empty());
  for (const auto& M : Sink.Messages()) EXPECT_EQ(M.WParam, 1u);

  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  EXPECT_EQ(Started(), 1);
}

TEST_F(TaskFixture, SendsGoOnWhileTheWindowSuspendsAndResumes) {
  Task->Mode = TScriptTask::mSend;
  Task->StopTimeout = kPatientMs;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->SendsDone.load() > 0; }, kPatientMs));
  for (int Round = 0; Round < 10; ++Round) {
    // The worker may be inside a send right now: the suspend must not wait for it.
    ASSERT_EQ(WaitForSingleObject(Task->Sending.Get(), kPatientMs), WAIT_OBJECT_0);
    Task->SetState(tsSuspended);
    ASSERT_EQ(Task->GetState(), tsSuspended);
    const int Frozen = Task->Counter.load();
    Sink.PumpFor(20);  // lets a send in flight finish; the next change parks
    EXPECT_EQ(Task->Counter.load(), Frozen);
    Task->SetState(tsRunning);
    const int Sent = Task->SendsDone.load();
    ASSERT_TRUE(WaitFor([&] { return Task->SendsDone.load() > Sent; }, kPatientMs)) << "round " << Round;
  }
  Task->SetState(tsStopped);
  EXPECT_FALSE(Task->ThreadHandle) << "the stop gave up on the worker";
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
}

TEST_F(TaskFixture, ASendUnderTheDataLockIsRefused) {
#ifndef NDEBUG
  GTEST_SKIP() << "an assertion in debug builds";
#endif
  Task->Mode = TScriptTask::mSendUnderLock;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }, kPatientMs));
  EXPECT_EQ(Task->LockedSendResult.load(), 0);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_POSSIBLE_DEADLOCK);
  EXPECT_EQ(Sink.Count(2, 0), 0);
}

TEST_F(TaskFixture, ErrorCodesAreReportedOnceAndLogSwitchesFollowTheirRules) {
  Task->LastError = 87;
  Task->SetLogEnabled(true);  // no file name: nothing happens, the code stays
  EXPECT_FALSE(Task->LogEnabled);
  EXPECT_EQ(Task->GetLastErrorCode(), 87);
  EXPECT_EQ(Task->GetLastErrorCode(), 0);

  TTempDir Dir;
  const std::string Missing = Dir.File("no-such-folder\\x.log");
  Task->SetLogFileName(Missing.c_str());
  Task->SetLogEnabled(true);
  EXPECT_FALSE(Task->LogEnabled);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(Task->WriteLog("lost"));

  Task->SetLogFileName(Dir.File("a.log").c_str());
  Task->SetLogEnabled(true);
  ASSERT_TRUE(Task->LogEnabled);
  EXPECT_TRUE(Task->WriteLog("first"));
  // Renaming an enabled log reopens it, which starts a fresh file.
  Task->SetLogFileName(Dir.File("a.log").c_str());
  EXPECT_TRUE(Task->LogEnabled);
  EXPECT_TRUE(Task->WriteLog("second"));
  const std::string Log = Dir.Read("a.log");
  EXPECT_EQ(Log.find("first"), std::string::npos);
  EXPECT_NE(Log.find("second"), std::string::npos);
}

}  // namespace
