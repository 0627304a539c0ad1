// The task base: run states, cooperative suspension, stop timeout and abandonment,
// notifications seen by a real window, and the log switches.
#include <gtest/gtest.h>

#include <atomic>

#include "common/LmTask.h"
#include "support/TestSupport.h"

namespace {

std::atomic<int> Destroyed{0};

// An engine whose worker is scripted by the test.
class TScriptTask : public TLumidexTask {
 public:
  enum TMode { mLoop, mFinishAfter, mIgnoreStop };

  TMode Mode = mLoop;
  int Limit = 5;                   // mFinishAfter: changes before the run ends by itself
  std::atomic<bool> Unblock{false};  // mIgnoreStop: lets the stuck worker go on
  std::atomic<int> Counter{0};     // the "data the window reads"
  std::atomic<int> ChangesAfterUnblock{0};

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

  static DWORD Work(TLumidexTask* Task) {
    auto* T = static_cast<TScriptTask*>(Task);
    if (T->Mode == mIgnoreStop) {
      // Stuck in something that does not look at the state (bounded: 10 s).
      for (int i = 0; i < 1000 && !T->Unblock.load(); ++i) Sleep(10);
      if (T->Change()) T->ChangesAfterUnblock++;
      T->Checkpoint();
      return 0;
    }
    for (int i = 0; i < 2000 && T->Checkpoint(); ++i) {
      if (!T->Change()) break;
      if (T->Mode == mFinishAfter && T->Counter.load() >= T->Limit) break;
      Sleep(5);
    }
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

  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  EXPECT_LT(Elapsed(T0), Task->StopTimeout);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(Task->ThreadHandle, nullptr);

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

TEST_F(TaskFixture, StopWhileSuspendedReturnsAtOnceAndTheWorkerLeavesByItself) {
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Task->Counter.load() > 0; }));
  Task->SetState(tsSuspended);
  const ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  EXPECT_LT(Elapsed(T0), 100u);
  EXPECT_EQ(Task->GetState(), tsStopped);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));

  Task->SetState(tsRunning);  // waits for the old worker, then starts anew
  EXPECT_EQ(Task->GetState(), tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 2; }));
}

TEST_F(TaskFixture, AWorkerThatIgnoresTheStopIsAbandonedNotKilled) {
  Task->Mode = TScriptTask::mIgnoreStop;
  Task->StopTimeout = 300;
  Task->SetState(tsRunning);
  ASSERT_TRUE(WaitFor([&] { return Started() == 1; }));

  ULONGLONG T0 = GetTickCount64();
  Task->SetState(tsStopped);
  const ULONGLONG Took = Elapsed(T0);
  EXPECT_GE(Took, 250u);
  EXPECT_LT(Took, 1500u);
  EXPECT_EQ(Task->GetState(), tsStopped);
  ASSERT_TRUE(WaitFor([&] { return Ended() == 1; }));

  // A start while the abandoned worker still runs waits for it, then reports busy.
  T0 = GetTickCount64();
  Task->SetState(tsRunning);
  EXPECT_GE(Elapsed(T0), 250u);
  EXPECT_EQ(Task->GetState(), tsStopped);
  EXPECT_EQ(Task->GetLastErrorCode(), ERROR_BUSY);

  // Once it gets going again it leaves without changing data or posting.
  Task->Unblock = true;
  ASSERT_EQ(WaitForSingleObject(Task->ThreadHandle, 3000), WAIT_OBJECT_0);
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
  EXPECT_EQ(Task->ThreadHandle, nullptr);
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
  Task->SetState(tsRunning);
  Sleep(50);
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
  Sleep(50);
  const int Before = Destroyed.load();
  TLumidexTask::Free(Task);
  EXPECT_EQ(Destroyed.load(), Before);  // the worker can still reach it
  Task->Unblock = true;
  for (int i = 0; i < 300 && Destroyed.load() == Before; ++i) Sleep(10);
  EXPECT_EQ(Destroyed.load(), Before + 1);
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
