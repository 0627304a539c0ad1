// TLumidexTask: the engines' base, owning the worker thread, run state, log and settings path.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/Handles.h"
#include "common/Interfaces.h"
#include "common/Settings.h"
#include "common/VelStrUtils.h"

class TIniFile;
class TLogFile;

// Threads: suspension is cooperative (the worker parks at its checkpoints and makes
// every change the window reads inside a TDataChange), and an overdue worker is
// abandoned rather than killed: it leaves at its next checkpoint, and the object
// is freed only when both the owner and the worker have let go of it. A start never
// waits for such a worker: its run begins on a new thread once the old one returned
// (GetState already says running; the window hears (0, -1) then). Every wait of
// the window's thread for a worker keeps taking sent messages, and a worker never
// sends while it holds the data lock, so a synchronous notification cannot deadlock.
class TLumidexTask : public ILumidexTask {
 public:
  using TThreadProc = DWORD (*)(TLumidexTask* Task);

  static constexpr DWORD DefaultStopTimeout = 500;

  TLumidexTask();
  TLumidexTask(const TLumidexTask&) = delete;
  TLumidexTask& operator=(const TLumidexTask&) = delete;

  // Stops the engine (through the virtual SetState) and frees it; when an abandoned
  // worker still runs, the worker frees it as it ends. Engines are never deleted directly.
  static void Free(TLumidexTask* Task);

  // Worker threads of every engine that a stop gave up on and that still run, and
  // starts still waiting for such a worker when their engine was freed. While it is
  // above 0 the process must end without running static destructors.
  static int AbandonedWorkers();

  // IUnknown: module interfaces do no reference counting.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Obj) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // ILumidexTask. LoadSettings is every engine's frame: it opens IniFileName, hands it
  // to ReadSettings, reads the log settings of SettingsSection, then hands it to
  // ReadLoggedSettings, whose lines reach the new log. 0 when no file opens, or (with
  // LastError ERROR_NOT_ENOUGH_MEMORY) when memory ran out on the way.
  TLumBool STDMETHODCALLTYPE LoadSettings() override;
  int STDMETHODCALLTYPE GetState() override { return State.load(); }
  void STDMETHODCALLTYPE SetState(int NewState) override;
  // Lets a suspended run go on; false, changing nothing, when the run is not suspended
  // (it may have ended meanwhile: unlike SetState(1), this never starts a new one).
  bool Resume();
  int STDMETHODCALLTYPE GetLastErrorCode() override { return LastError.exchange(0); }

  // The object's base interface, handed to the window library.
  IUnknown* BaseInterface() { return static_cast<ILumidexTask*>(this); }

  void SetIniFileName(const char* Name);
  void SetLogFileName(const char* Name);
  void SetLogEnabled(bool Enable);
  // Writes one line to the log when logging is on; false otherwise or when the write fails.
  bool WriteLog(const std::string& Text);
  // The log settings every engine has: LogEnabled (low eight bits) and LogFileName of
  // Section, in the folder "Common" / "LogFilesPath", bounded by "Common" / "LogMaxSize";
  // opens or closes the log.
  void LoadLogSettings(const TIniFile& Ini, const char* Section);

  // Fields shared by the user-interface thread and the worker.
  std::atomic<int> State{tsStopped};
  DWORD ThreadId = 0;
  DWORD StopTimeout = DefaultStopTimeout;
  std::atomic<int> LastError{0};
  THandle ThreadHandle;
  std::atomic<HWND> NotifyWnd{nullptr};
  TThreadProc ThreadProc = nullptr;
  // Read by workers without the log lock.
  std::atomic<bool> LogEnabled{false};
  // Kilobytes the log may reach before it rolls over (0: no bound); taken when it opens.
  int32_t LogMaxSize = DefaultLogMaxSize;
  PChar IniFileName = nullptr;
  PChar LogFileName = nullptr;

 protected:
  virtual ~TLumidexTask();

  // The engine's section of the settings file; nil reads no log settings.
  const char* SettingsSection = nullptr;
  // The engine's own values, read before the log settings and after them.
  virtual void ReadSettings(const TIniFile&) {}
  virtual void ReadLoggedSettings(const TIniFile&) {}

  // The module interface answering Iid, or nil; TLumidexModule supplies it.
  virtual void* ModuleInterface(REFIID Iid);

  // Worker side. True while the run should go on; parks while the engine is suspended.
  bool Checkpoint();
  // True once a stop gave up waiting for this run's worker: it must leave without
  // touching the engine's data or posting anything.
  bool Abandoned() const { return FAbandoned.load(); }
  // Posts WM_MODULE_NOTIFY to the notification window, unless the run was abandoned.
  bool PostNotify(WPARAM WParam, LPARAM LParam);
  // Runs on the worker as a run begins, under the data lock, and posts (0, -1): an
  // engine that overrides it changes its data in the same step as the announcement.
  virtual void AnnounceRunStart() { PostNotify(0, MN_RUN_STARTED); }
  // The log lines of a run's begin and end, each written once: the begin by the worker
  // before AnnounceRunStart, the end where the run ends (its worker, or the stop that
  // gave up on it). Under the data lock; empty writes nothing.
  virtual std::string RunStartedLogLine() { return {}; }
  virtual std::string RunEndedLogLine() { return {}; }
  // Threads a run starts beside its worker hold the engine as the worker does, so that
  // a stop need not wait for them: the engine is freed after the last one let go.
  void HoldForHelper() { FHolders.fetch_add(1); }
  void ReleaseFromHelper() { ReleaseHolder(); }
  // A helper still running after its run ended counts among AbandonedWorkers (+1 when
  // its run leaves it behind, -1 once it has released the engine).
  static void CountOverdueHelper(int Delta);
  // Sends WM_MODULE_NOTIFY (the worker waits while the window reads), unless abandoned.
  // Never under the data lock: the window's thread may be waiting for that lock in
  // SetState(2), and could not take the message. Such a send is a fault (an assertion
  // in debug builds); it is refused with 0 and LastError ERROR_POSSIBLE_DEADLOCK.
  LRESULT SendNotify(WPARAM WParam, LPARAM LParam);
  // True when the calling thread holds this engine's data lock.
  bool HoldsDataLock() const { return FLockOwner.load() == GetCurrentThreadId(); }

  // A change to data the window reads. Waits while the engine is suspended and holds
  // the data lock for its lifetime; false (change nothing) when the run was abandoned.
  class TDataChange {
   public:
    explicit TDataChange(TLumidexTask& Task);
    ~TDataChange();
    TDataChange(const TDataChange&) = delete;
    TDataChange& operator=(const TDataChange&) = delete;
    explicit operator bool() const { return FOk; }

   private:
    TLumidexTask& FTask;
    bool FOk;
  };

  // The data lock alone, for the user-interface thread's own changes to shared lists.
  class TDataLock {
   public:
    explicit TDataLock(TLumidexTask& Task) : FTask(Task) { FTask.LockData(); }
    ~TDataLock() { FTask.UnlockData(); }
    TDataLock(const TDataLock&) = delete;
    TDataLock& operator=(const TDataLock&) = delete;

   private:
    TLumidexTask& FTask;
  };

 private:
  // A run's worker: running, given up on by a stop, or past its last use of the engine.
  enum TWorkerPhase { wpRunning, wpAbandoned, wpEnded };

  // A start made while the previous worker still ran: its thread waits for that worker
  // to return, then begins the run unless a stop cancelled it meanwhile.
  enum TPendingStart { psNone, psWaiting, psGivenUp };

  static unsigned __stdcall ThreadEntry(void* Param);
  void StartRun();
  void StopRun();
  // Worker side: waits for the previous worker, if any; false when the run must not begin.
  bool BeginRun(bool& GivenUp);
  void EndRun();
  void WriteRunLogLine(bool Start);
  // Waits for the worker within StopTimeout; false, with the worker abandoned, when it
  // did not end.
  bool WaitWorkerOrAbandon();
  void Abandon();
  void CloseWorker();
  void PostRunEnded();
  void ReleaseHolder();
  void WakeWorker();
  // The data lock with its owner kept, so that a send under it can be caught.
  void LockData();
  void UnlockData();
  // Parks on FResumed; the data lock is held once and is let go meanwhile.
  void WaitResumed();

  CRITICAL_SECTION FDataLock;
  std::atomic<DWORD> FLockOwner{0};
  int FLockDepth = 0;  // only touched by the lock's owner
  CONDITION_VARIABLE FResumed;
  CRITICAL_SECTION FLogLock;
  std::unique_ptr<TLogFile> Log;
  bool FLogFailing = false;  // under the log lock: the last write failed, and was reported
  std::atomic<bool> FAbandoned{false};
  std::atomic<int> FWorkerPhase{wpEnded};
  std::atomic<bool> FEndPosted{true};
  std::atomic<int> FPendingStart{psNone};
  // The previous worker's thread, handed to the waiting start's thread.
  HANDLE FPredecessor = nullptr;
  std::atomic<int> FHolders{1};
};

// Binds a module interface to the task base (TLumidexTask or a class derived from it):
// the slots of ILumidexTask that the module interface repeats are answered by the base.
template <class IModule, class TBase = TLumidexTask>
class TLumidexModule : public TBase, public IModule {
 public:
  using TBase::TBase;

  TLumBool STDMETHODCALLTYPE LoadSettings() override { return TLumidexTask::LoadSettings(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Obj) override {
    return TLumidexTask::QueryInterface(Iid, Obj);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  int STDMETHODCALLTYPE GetState() override { return TLumidexTask::GetState(); }
  void STDMETHODCALLTYPE SetState(int NewState) override { TLumidexTask::SetState(NewState); }
  int STDMETHODCALLTYPE GetLastErrorCode() override { return TLumidexTask::GetLastErrorCode(); }

  IModule* Module() { return this; }

 protected:
  void* ModuleInterface(REFIID Iid) override {
    return IsEqualGUID(Iid, TModuleIID<IModule>::Get()) ? static_cast<IModule*>(this) : nullptr;
  }
};
