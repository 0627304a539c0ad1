// The task base: run states, cooperative suspension, stop timeout and abandonment,
// starts that wait for a worker on its way out, notifications seen by a real window
// (posted and sent), the runs' log lines, and the log's switches, bound and failures.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "common/LmTask.h"
#include "common/VelIniFiles.h"
#include "common/VelLogFiles.h"
#include "support/FullDisk.h"
#include "support/LogText.h"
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
  THandle Unblock{CreateEventA(nullptr, TRUE, FALSE, nullptr)};  // lets a stuck worker go on
  std::atomic<bool> HoldExit{false};  // the worker waits for Unblock before it ends
  std::atomic<bool> LogTicks{false};  // each change writes a log line too
  std::atomic<int> Counter{0};     // the "data the window reads"
  std::atomic<int> ChangesAfterUnblock{0};
  std::atomic<int> SendsDone{0};     // sends that came back
  std::atomic<LRESULT> LockedSendResult{-1};
  THandle Sending{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // set before each send

  TScriptTask() { ThreadProc = &Work; }
  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  void Unstick() { SetEvent(Unblock.Get()); }
  void Stick() { ResetEvent(Unblock.Get()); }

 protected:
  ~TScriptTask() override { Destroyed++; }
  std::string RunStartedLogLine() override { return "started"; }
  std::string RunEndedLogLine() override { return "stopped"; }

 private:
  bool Change() {
    TDataChange C(*this);
    if (!C) return false;
    Counter++;
    return true;
  }

  void WaitForUnblock() {
    // Stuck in something that does not look at the state (bounded all the same).
    WaitForSingleObject(Unblock.Get(), 60000);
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
      if (T->LogTicks) T->WriteLog("tick " + std::to_string(i));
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
    Task->Unstick();
    TLumidexTask::Free(Task);
  }
  bool WaitFor(const std::function<bool()>& Done, DWORD Ms = 3000) { return Sink.PumpUntil(Done, Ms); }
  int Started() const { return Sink.Count(0, MN_RUN_STARTED); }
  int Ended() const { return Sink.Count(0, MN_RUN_ENDED); }
  // The run starts and ends the window saw, in their order.
  std::vector<LPARAM> RunNotices() const {
    std::vector<LPARAM> Notices;
    for (const auto& M : Sink.Messages())
      if (M.WParam == 0 && (M.LParam == MN_RUN_STARTED || M.LParam == MN_RUN_ENDED)) Notices.push_back(M.LParam);
    return Notices;
  }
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

  // Nor does a start: the new run begins once the old worker has returned, after its end.
  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsRunning);
  EXPECT_LT(Elapsed(T0), kPatientMs / 4);
  EXPECT_EQ(Task->GetState(), tsRunning);
  Sink.PumpFor(100);
  EXPECT_EQ(Started(), 1);
  Task->Unstick();
  ASSERT_TRUE(WaitFor([&] { return Started() == 2; }, kPatientMs));
  EXPECT_EQ(RunNotices(), (std::vector<LPARAM>{MN_RUN_STARTED, MN_RUN_ENDED, MN_RUN_STARTED}));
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

  // Once it gets going again it leaves without changing data or posting.
  Task->Unstick();
  ASSERT_EQ(WaitForSingleObject(Task->ThreadHandle.Get(), kPatientMs), WAIT_OBJECT_0);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
  Sink.PumpFor(100);
  EXPECT_EQ(Task->ChangesAfterUnblock.load(), 0);
  EXPECT_EQ(Ended(), 1);
  EXPECT_EQ(Started(), 1);
}

// Start right after a stop that gave up on its worker: the window's thread never waits
// for that worker, and the new run begins as soon as the old worker has returned.
TEST_F(TaskFixture, AStartAfterAnOverdueStopBeginsOnceTheOldWorkerReturns) {
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 300;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 1; }));
  const int AbandonedBefore = TLumidexTask::AbandonedWorkers();
  Task->SetState(tsStopped);
  ASSERT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore + 1);

  Task->Mode = TScriptTask::mLoop;  // the old worker has read its mode long ago
  Task->StopTimeout = kPatientMs;   // a start that waited would wait this long
  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsRunning);
  EXPECT_LT(Elapsed(T0), kPatientMs / 4);
  EXPECT_EQ(Task->GetState(), tsRunning);  // the window shows the start as accepted
  EXPECT_EQ(Task->GetLastErrorCode(), 0);
  Task->SetState(tsRunning);  // accepted already: nothing more happens
  Sink.PumpFor(100);
  EXPECT_EQ(Started(), 1);  // nothing begins while the old worker may still touch the data
  EXPECT_EQ(Task->Counter.load(), 0);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore + 1);

  Task->Unstick();
  ASSERT_TRUE(WaitFor([&] { return Started() == 2 && Task->Counter.load() > 2; }, kPatientMs));
  EXPECT_EQ(Task->ChangesAfterUnblock.load(), 0);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
  Task->SetState(tsStopped);
  EXPECT_FALSE(Task->ThreadHandle) << "the stop gave up on the new worker";
  ASSERT_TRUE(WaitFor([&] { return Ended() == 2; }));
  Sink.PumpFor(50);
  // The old run's end, posted when it was given up, comes before the new run's start.
  EXPECT_EQ(RunNotices(), (std::vector<LPARAM>{MN_RUN_STARTED, MN_RUN_ENDED, MN_RUN_STARTED, MN_RUN_ENDED}));
}

// A stop while the start waits cancels it without waiting; a start after that stop,
// still before the old worker returned, makes it go ahead after all.
TEST_F(TaskFixture, AStopCancelsAStartThatWaitsAndAnotherStartRevivesIt) {
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 300;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 1; }));
  Task->SetState(tsStopped);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));
  Task->Mode = TScriptTask::mLoop;
  Task->StopTimeout = kPatientMs;

  for (const bool Revive : {false, true}) {
    SCOPED_TRACE(Revive ? "revived" : "cancelled");
    const int StartedBefore = Started();
    const int EndedBefore = Ended();
    Task->SetState(tsRunning);
    ULONGLONG T0 = GetTickCount64();
    Task->SetState(tsStopped);
    EXPECT_LT(Elapsed(T0), kPatientMs / 4);
    EXPECT_EQ(Task->GetState(), tsStopped);
    // The window saw the start accepted: it hears that the run is over.
    ASSERT_TRUE(WaitFor([&] { return Ended() == EndedBefore + 1; }));
    // The start's thread, waiting for the old worker.
    HANDLE Dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), Task->ThreadHandle.Get(), GetCurrentProcess(), &Dup,
                                SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0));
    const THandle Thread(Dup);
    if (Revive) {
      T0 = GetTickCount64();
      Task->SetState(tsRunning);
      EXPECT_LT(Elapsed(T0), kPatientMs / 4);
      EXPECT_EQ(Task->GetState(), tsRunning);
    }
    Task->Unstick();
    if (!Revive) {
      ASSERT_EQ(WaitForSingleObject(Thread.Get(), kPatientMs), WAIT_OBJECT_0);
      Sink.PumpFor(100);
      EXPECT_EQ(Started(), StartedBefore);
      EXPECT_EQ(Task->Counter.load(), 0);
      EXPECT_EQ(Task->GetState(), tsStopped);
      // Back to the first case: the old worker has gone, a new one is needed for the next.
      Task->Stick();
      Task->Mode = TScriptTask::mIgnoreStop;
      Task->StopTimeout = 300;
      Task->SetState(tsRunning);
      ASSERT_TRUE(WaitFor([&] { return Started() == StartedBefore + 1; }, kPatientMs));
      Task->SetState(tsStopped);
      ASSERT_TRUE(WaitFor([&] { return Ended() == EndedBefore + 2; }));
      Task->Mode = TScriptTask::mLoop;
      Task->StopTimeout = kPatientMs;
    } else {
      ASSERT_TRUE(WaitFor([&] { return Started() == StartedBefore + 1 && Task->Counter.load() > 2; }, kPatientMs));
      EXPECT_EQ(Task->ThreadId, GetThreadId(Thread.Get())) << "the waiting thread runs it, no other";
    }
  }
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
  Task->Unstick();
  ASSERT_EQ(WaitForSingleObject(Thread.Get(), kPatientMs), WAIT_OBJECT_0);
  EXPECT_EQ(Destroyed.load(), Before + 1);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), AbandonedBefore);
}

// The engine freed while a start waits for a worker given up on: the free does not
// wait either, and the engine goes once both threads have let go of it.
TEST(TaskLifetime, FreeWhileAStartWaitsLeavesTheEngineToItsThreads) {
  auto* Task = new TScriptTask;
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 200;
  const int Base = TLumidexTask::AbandonedWorkers();
  auto Dup = [](HANDLE H) {
    HANDLE Copy = nullptr;
    EXPECT_TRUE(DuplicateHandle(GetCurrentProcess(), H, GetCurrentProcess(), &Copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    return THandle(Copy);
  };
  const THandle Unblock = Dup(Task->Unblock.Get());  // the engine may be gone when it is set
  Task->SetState(tsRunning);
  const THandle Old = Dup(Task->ThreadHandle.Get());
  Task->SetState(tsStopped);
  ASSERT_EQ(TLumidexTask::AbandonedWorkers(), Base + 1);
  Task->Mode = TScriptTask::mLoop;
  Task->StopTimeout = kPatientMs;
  Task->SetState(tsRunning);
  const THandle Waiting = Dup(Task->ThreadHandle.Get());

  const int Before = Destroyed.load();
  const ULONGLONG T0 = GetTickCount64();
  TLumidexTask::Free(Task);
  EXPECT_LT(Elapsed(T0), kPatientMs / 4);
  EXPECT_EQ(Destroyed.load(), Before);
  // The waiting start's thread will still touch the engine: it counts until it has gone.
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), Base + 2);
  SetEvent(Unblock.Get());
  const HANDLE Both[2] = {Old.Get(), Waiting.Get()};
  ASSERT_EQ(WaitForMultipleObjects(2, Both, TRUE, kPatientMs), WAIT_OBJECT_0);
  EXPECT_EQ(Destroyed.load(), Before + 1);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), Base);
}

// Every run that began logs its start once and its end once, however it ends; a start
// that never began logs nothing.
TEST(TaskRunLog, EachRunLogsItsStartAndItsEndOnceHoweverItEnds) {
  enum TEnd { eStop, eStopSuspended, eByItself, eGivenUp, eFree, eCancelled };
  const struct {
    const char* Name;
    TEnd End;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"stopped", eStop, {"started", "stopped"}},
      {"stopped while suspended", eStopSuspended, {"started", "stopped"}},
      {"ended by itself", eByItself, {"started", "stopped"}},
      {"given up by the stop", eGivenUp, {"started", "stopped"}},
      {"freed while running", eFree, {"started", "stopped"}},
      {"a start cancelled while it waited", eCancelled, {"started", "stopped"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TTempDir Dir;
    TNotifySink Sink;
    auto* Task = new TScriptTask;
    Task->NotifyWnd = Sink.Wnd();
    Task->StopTimeout = kPatientMs;
    Task->SetLogFileName(Dir.File("run.log").c_str());
    Task->SetLogEnabled(true);
    if (Case.End == eByItself) Task->Mode = TScriptTask::mFinishAfter;
    if (Case.End == eGivenUp || Case.End == eCancelled) {
      Task->Mode = TScriptTask::mIgnoreStop;
      Task->StopTimeout = 200;
    }
    Task->SetState(tsRunning);
    ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Count(0, MN_RUN_STARTED) == 1; }, kPatientMs));
    switch (Case.End) {
      case eStopSuspended:
        Task->SetState(tsSuspended);
        Task->SetState(tsStopped);
        break;
      case eCancelled:
        Task->SetState(tsStopped);
        Task->SetState(tsRunning);  // waits for the worker given up on
        Task->SetState(tsStopped);
        break;
      case eByItself:
      case eFree:
        break;
      default:
        Task->SetState(tsStopped);
        break;
    }
    if (Case.End != eFree) {
      ASSERT_TRUE(Sink.PumpUntil([&] { return Sink.Count(0, MN_RUN_ENDED) >= 1; }, kPatientMs));
      Task->Unstick();
      // The worker (or the waiting start's thread) has gone once the engine's threads are done.
      if (Task->ThreadHandle) {
        ASSERT_EQ(WaitForSingleObject(Task->ThreadHandle.Get(), kPatientMs), WAIT_OBJECT_0);
      }
    }
    Task->StopTimeout = kPatientMs;
    TLumidexTask::Free(Task);
    EXPECT_EQ(LogMessages(Dir.Read("run.log")), Case.Lines);
  }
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
  // Opening a log clears no error still to be reported.
  Task->LastError = ERROR_NO_NETWORK;
  Task->SetLogFileName(Dir.File("fine.log").c_str());
  Task->SetLogEnabled(true);
  EXPECT_TRUE(Task->LogEnabled);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_NO_NETWORK);
  Task->SetLogEnabled(false);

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

namespace {

// A full disk is reported once for each stretch of failing lines, and the run goes on.
TEST_F(TaskFixture, AFailingLogIsReportedOnceAndTheRunGoesOn) {
  TTempDir Dir;
  Task->SetLogFileName(Dir.File("full.log").c_str());
  Task->SetLogEnabled(true);
  Task->LogTicks = true;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 2; }));
  for (int Stretch = 0; Stretch < 2; ++Stretch) {
    SCOPED_TRACE(Stretch);
    SetLogWriteApi(&FullDiskWrite);
    int From = Task->Counter.load();
    ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > From + 5; }, kPatientMs));
    EXPECT_EQ(Task->GetLastErrorCode(), ERROR_DISK_FULL);
    From = Task->Counter.load();
    ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > From + 5; }, kPatientMs));
    EXPECT_EQ(Task->GetLastErrorCode(), 0) << "reported again while the disk stayed full";
    EXPECT_EQ(Task->GetState(), tsRunning);
    SetLogWriteApi(nullptr);
    const size_t Written = Dir.Read("full.log").size();
    ASSERT_TRUE(WaitFor([&] { return Dir.Read("full.log").size() > Written; }, kPatientMs));
  }
  Task->SetState(tsStopped);
  EXPECT_EQ(Task->GetLastErrorCode(), 0);
}

// The log settings: the last log kept as .old at each reading, the log bounded by
// LogMaxSize (kilobytes), 0 for no bound.
TEST(TaskLogSettings, TheLogIsBoundedAndTheLastOneKept) {
  TTempDir Dir;
  auto* Task = new TScriptTask;
  const std::string Line(100, 'x');
  auto Load = [&](const std::string& MaxSizeKey) {
    Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Dir.Path() + "\r\n" + MaxSizeKey +
                                 "[Sec]\r\nLogEnabled=1\r\nLogFileName=t.log\r\n");
    TIniFile Ini;
    ASSERT_TRUE(Ini.Open(Dir.File("Lumidex.ini")));
    Task->LoadLogSettings(Ini, "Sec");
    ASSERT_TRUE(Task->LogEnabled);
  };
  Load("LogMaxSize=1\r\n");
  for (int I = 0; I < 40; ++I) ASSERT_TRUE(Task->WriteLog(Line));
  const std::string Last = Dir.Read("t.log");
  EXPECT_LE(Last.size(), 1024u);
  EXPECT_GT(Last.size(), 0u);
  EXPECT_LE(Dir.Read("t.log.old").size(), 1024u);
  EXPECT_GT(Dir.Read("t.log.old").size(), 1024u - 2 * (Line.size() + 23));

  Load("LogMaxSize=0\r\n");
  EXPECT_EQ(Dir.Read("t.log.old"), Last);  // read once: the last log kept, not an empty one
  for (int I = 0; I < 40; ++I) ASSERT_TRUE(Task->WriteLog(Line));
  EXPECT_EQ(Dir.Read("t.log").size(), 40 * (Line.size() + 23));

  Load("");  // the default bound is far above this
  EXPECT_EQ(Task->LogMaxSize, DefaultLogMaxSize);
  TLumidexTask::Free(Task);
}

// The settings frame every engine shares: the engine's values before the log settings,
// what it must log after them (so that it reaches the new log), and the same refusals.
class TSettingsTask : public TLumidexTask {
 public:
  TSettingsTask() { SettingsSection = "Sec"; }
  std::vector<std::string> Calls;
  bool Throw = false;

 protected:
  void ReadSettings(const TIniFile& Ini) override {
    Calls.push_back("values " + Ini.ReadString("Sec", "Value", "") + (LogEnabled ? " log on" : " log off"));
    if (Throw) throw std::bad_alloc();
  }
  void ReadLoggedSettings(const TIniFile& Ini) override {
    Calls.push_back("logged");
    WriteLog("logged " + Ini.ReadString("Sec", "Value", ""));
  }
};

TEST(TaskSettingsFrame, ValuesThenLogSettingsThenWhatIsLogged) {
  TTempDir Dir;
  auto* Task = new TSettingsTask;
  EXPECT_EQ(Task->LoadSettings(), 0) << "no settings file named";
  Task->SetIniFileName(Dir.File("none.ini").c_str());
  EXPECT_EQ(Task->LoadSettings(), 0) << "a settings file that is not there";
  EXPECT_TRUE(Task->Calls.empty());

  Dir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Dir.Path() +
                               "\r\n[Sec]\r\nLogEnabled=1\r\nLogFileName=s.log\r\nValue=7\r\n");
  Task->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  EXPECT_EQ(Task->LoadSettings(), 1);
  EXPECT_EQ(Task->Calls, (std::vector<std::string>{"values 7 log off", "logged"}));
  EXPECT_EQ(LogMessages(Dir.Read("s.log")), std::vector<std::string>{"logged 7"});

  Task->Calls.clear();
  Task->Throw = true;
  EXPECT_EQ(Task->LoadSettings(), 0);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(Task->Calls, std::vector<std::string>{"values 7 log on"}) << "nothing after the failed read";
  TLumidexTask::Free(Task);
}

}  // namespace
