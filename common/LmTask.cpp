// TLumidexTask: run states, the worker thread and its cooperative suspension and stop.
#include "common/LmTask.h"

#include <process.h>

#include <algorithm>
#include <cassert>
#include <utility>

#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelLogFiles.h"

namespace {

// Trivially destructible: it is read while the process ends, by then perhaps after
// the static destructors.
std::atomic<int> AbandonedCount{0};

// Waits for Thread for up to TimeoutMs in all, delivering meanwhile the messages other
// threads send to this thread's windows (never posted ones): a worker inside
// SendMessage to such a window finishes its send and can end within the timeout.
bool WaitDeliveringSends(HANDLE Thread, DWORD TimeoutMs) {
  const ULONGLONG Start = GetTickCount64();
  for (;;) {
    const ULONGLONG Spent = GetTickCount64() - Start;
    const DWORD Left = Spent >= TimeoutMs ? 0 : static_cast<DWORD>(TimeoutMs - Spent);
    const DWORD Result = MsgWaitForMultipleObjectsEx(1, &Thread, Left, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
    if (Result == WAIT_OBJECT_0) return true;
    if (Result == WAIT_OBJECT_0 + 1) {
      // Peeking for sent messages only calls their window procedures; it takes nothing off the queue.
      MSG Msg;
      PeekMessageA(&Msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
      if (Left > 0) continue;
    }
    return WaitForSingleObject(Thread, 0) == WAIT_OBJECT_0;
  }
}

}  // namespace

TLumidexTask::TLumidexTask() {
  InitializeCriticalSection(&FDataLock);
  InitializeConditionVariable(&FResumed);
  InitializeCriticalSection(&FLogLock);
}

TLumidexTask::~TLumidexTask() {
  SetLogEnabled(false);
  Log.reset();
  StrFree(LogFileName);
  StrFree(IniFileName);
  DeleteCriticalSection(&FLogLock);
  DeleteCriticalSection(&FDataLock);
}

int TLumidexTask::AbandonedWorkers() {
  return AbandonedCount.load();
}

void TLumidexTask::CountOverdueHelper(int Delta) {
  AbandonedCount.fetch_add(Delta);
}

void TLumidexTask::Free(TLumidexTask* Task) {
  if (!Task) return;
  Task->NotifyWnd = nullptr;
  if (Task->State.load() != tsStopped) Task->SetState(tsStopped);
  int Pending = psWaiting;
  if (Task->FPendingStart.compare_exchange_strong(Pending, psGivenUp)) {
    // The cancelled start's thread waits for a worker given up on: it is given up with it,
    // and leaves right after it.
    AbandonedCount.fetch_add(1);
  } else if (Task->ThreadHandle && !Task->FAbandoned.load()) {
    // A worker told to stop while suspended is still on its way out.
    Task->WaitWorkerOrAbandon();
  }
  Task->ReleaseHolder();
}

void TLumidexTask::ReleaseHolder() {
  if (FHolders.fetch_sub(1) == 1) delete this;
}

HRESULT STDMETHODCALLTYPE TLumidexTask::QueryInterface(REFIID Iid, void** Obj) {
  if (!Obj) return E_POINTER;
  void* Found = ModuleInterface(Iid);
  if (!Found && IsEqualGUID(Iid, IID_IUnknown)) Found = BaseInterface();
  *Obj = Found;
  return Found ? S_OK : E_NOINTERFACE;
}

void* TLumidexTask::ModuleInterface(REFIID) {
  return nullptr;
}

void STDMETHODCALLTYPE TLumidexTask::SetState(int NewState) {
  switch (NewState) {
    case tsRunning:
      StartRun();
      break;
    case tsStopped:
      StopRun();
      break;
    case tsSuspended: {
      // Taking the data lock waits for a change in progress; later ones park.
      TDataLock Lock(*this);
      if (State.load() == tsRunning) State = tsSuspended;
      break;
    }
    default:
      State = NewState;
      break;
  }
}

void TLumidexTask::LockData() {
  EnterCriticalSection(&FDataLock);
  if (FLockDepth++ == 0) FLockOwner = GetCurrentThreadId();
}

void TLumidexTask::UnlockData() {
  if (--FLockDepth == 0) FLockOwner = 0;
  LeaveCriticalSection(&FDataLock);
}

void TLumidexTask::WaitResumed() {
  // The sleep lets go of the lock, and others may take it meanwhile.
  const int Depth = FLockDepth;
  FLockDepth = 0;
  FLockOwner = 0;
  SleepConditionVariableCS(&FResumed, &FDataLock, INFINITE);
  FLockDepth = Depth;
  FLockOwner = GetCurrentThreadId();
}

void TLumidexTask::WakeWorker() {
  TDataLock Lock(*this);
  WakeAllConditionVariable(&FResumed);
}

bool TLumidexTask::Resume() {
  TDataLock Lock(*this);
  if (State.load() != tsSuspended) return false;
  State = ThreadHandle ? tsRunning : tsStopped;
  WakeAllConditionVariable(&FResumed);
  return true;
}

// Never waits: while the previous worker is still on its way out (given up by a stop,
// or leaving after a stop while suspended), the new worker's thread waits for it.
void TLumidexTask::StartRun() {
  TDataLock Lock(*this);
  if (Resume() || State.load() != tsStopped) return;
  // A start cancelled before it began goes ahead after all: its thread is still waiting.
  if (FPendingStart.load() == psWaiting) {
    State = tsRunning;
    return;
  }
  THandle Predecessor;
  if (ThreadHandle) {
    if (WaitForSingleObject(ThreadHandle.Get(), 0) == WAIT_OBJECT_0) {
      CloseWorker();
    } else {
      // Still on its way out: from now on the run state is the new run's, so the old
      // worker is given up on (its end told now, unless it was) and leaves untouched.
      if (!FAbandoned.load()) Abandon();
      PostRunEnded();
      Predecessor = std::move(ThreadHandle);
    }
  }

  FHolders.fetch_add(1);
  unsigned Id = 0;
  HANDLE H = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadEntry, this, CREATE_SUSPENDED, &Id));
  if (!H) {
    LastError = static_cast<int>(GetLastError());
    FHolders.fetch_sub(1);
    ThreadHandle = std::move(Predecessor);  // still to be waited for
    return;
  }
  FPredecessor = Predecessor.Release();
  if (FPredecessor) {
    FPendingStart = psWaiting;  // ThreadId stays the running worker's until the run begins
  } else {
    FAbandoned = false;
    FEndPosted = false;
    FWorkerPhase = wpRunning;
    ThreadId = Id;
  }
  ThreadHandle.Reset(H);
  State = tsRunning;
  ResumeThread(H);  // a new thread created suspended, never one caught mid-work
}

bool TLumidexTask::BeginRun(bool& GivenUp) {
  const HANDLE Predecessor = std::exchange(FPredecessor, nullptr);
  if (!Predecessor) return true;
  // Unbounded: an engine whose worker never returns never runs again (and is never freed).
  WaitForSingleObject(Predecessor, INFINITE);
  CloseHandle(Predecessor);
  TDataLock Lock(*this);
  while (State.load() == tsSuspended && FPendingStart.load() == psWaiting) WaitResumed();
  const int Pending = FPendingStart.exchange(psNone);
  GivenUp = Pending == psGivenUp;
  if (Pending != psWaiting || State.load() != tsRunning) return false;
  // Only now is nobody else left who could read these.
  FAbandoned = false;
  FEndPosted = false;
  FWorkerPhase = wpRunning;
  ThreadId = GetCurrentThreadId();
  return true;
}

bool TLumidexTask::WaitWorkerOrAbandon() {
  if (WaitDeliveringSends(ThreadHandle.Get(), StopTimeout)) return true;
  Abandon();
  return false;
}

void TLumidexTask::Abandon() {
  FAbandoned = true;
  // Counted once per run, and only while the worker has not passed its end.
  int Phase = wpRunning;
  if (FWorkerPhase.compare_exchange_strong(Phase, wpAbandoned)) AbandonedCount.fetch_add(1);
  WakeWorker();
}

void TLumidexTask::CloseWorker() {
  ThreadHandle.Reset();
  ThreadId = 0;
}

void TLumidexTask::StopRun() {
  int Old;
  bool Pending;
  {
    TDataLock Lock(*this);
    Old = State.load();
    State = tsStopped;
    // A parked worker wakes, sees the stop and leaves by itself; nothing is waited for.
    if (Old == tsSuspended) WakeAllConditionVariable(&FResumed);
    Pending = FPendingStart.load() == psWaiting;
  }
  if (Pending) {
    // The start had not begun: its thread leaves once it may, nothing is waited for. The
    // window saw the start accepted, so it hears of the end; the run logged nothing.
    if (Old != tsStopped)
      if (HWND Wnd = NotifyWnd.load()) PostMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
    return;
  }
  if (Old != tsRunning || !ThreadHandle) return;
  if (!WaitWorkerOrAbandon()) {
    PostRunEnded();
    return;  // the handle stays held: the next start waits for this worker
  }
  CloseWorker();
}

void TLumidexTask::PostRunEnded() {
  if (FEndPosted.exchange(true)) return;
  WriteRunLogLine(false);
  if (HWND Wnd = NotifyWnd.load()) PostMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
}

void TLumidexTask::EndRun() {
  {
    // Under the lock: a start that gives this worker up sets the next run's state.
    TDataLock Lock(*this);
    if (FAbandoned.load()) return;
    State = tsStopped;
  }
  PostRunEnded();
}

void TLumidexTask::WriteRunLogLine(bool Start) {
  try {
    TDataLock Lock(*this);
    const std::string Line = Start ? RunStartedLogLine() : RunEndedLogLine();
    if (!Line.empty()) WriteLog(Line);
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
}

unsigned __stdcall TLumidexTask::ThreadEntry(void* Param) {
  auto* Task = static_cast<TLumidexTask*>(Param);
  bool GivenUp = false;
  if (!Task->BeginRun(GivenUp)) {
    Task->ReleaseHolder();
    if (GivenUp) AbandonedCount.fetch_sub(1);
    return 0;
  }
  try {
    {
      TDataLock Lock(*Task);
      Task->WriteRunLogLine(true);
      Task->AnnounceRunStart();
    }
    if (Task->ThreadProc) Task->ThreadProc(Task);
  } catch (...) {
    // Nothing may leave the thread; the run simply ends.
    Task->LastError = ERROR_INTERNAL_ERROR;
  }
  Task->EndRun();
  const bool WasAbandoned = Task->FWorkerPhase.exchange(wpEnded) == wpAbandoned;
  Task->ReleaseHolder();
  // Only now is nothing of the engine in use any more.
  if (WasAbandoned) AbandonedCount.fetch_sub(1);
  return 0;
}

bool TLumidexTask::Checkpoint() {
  if (State.load() == tsSuspended) {
    TDataLock Lock(*this);
    while (State.load() == tsSuspended && !FAbandoned.load()) WaitResumed();
  }
  return State.load() == tsRunning && !FAbandoned.load();
}

bool TLumidexTask::PostNotify(WPARAM WParam, LPARAM LParam) {
  if (FAbandoned.load()) return false;
  HWND Wnd = NotifyWnd.load();
  return Wnd && PostMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam);
}

LRESULT TLumidexTask::SendNotify(WPARAM WParam, LPARAM LParam) {
  if (HoldsDataLock()) {
    assert(!"SendNotify under the data lock");
    LastError = ERROR_POSSIBLE_DEADLOCK;
    return 0;
  }
  if (FAbandoned.load()) return 0;
  HWND Wnd = NotifyWnd.load();
  return Wnd ? SendMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam) : 0;
}

TLumidexTask::TDataChange::TDataChange(TLumidexTask& Task) : FTask(Task) {
  FTask.LockData();
  while (FTask.State.load() == tsSuspended && !FTask.FAbandoned.load()) FTask.WaitResumed();
  FOk = !FTask.FAbandoned.load();
}

TLumidexTask::TDataChange::~TDataChange() {
  FTask.UnlockData();
}

void TLumidexTask::SetIniFileName(const char* Name) {
  StrFree(IniFileName);
  IniFileName = StrDupMin(Name, 0);
}

void TLumidexTask::SetLogFileName(const char* Name) {
  const bool WasEnabled = LogEnabled;
  if (WasEnabled) SetLogEnabled(false);
  StrFree(LogFileName);
  LogFileName = StrDupMin(Name, 0);
  if (WasEnabled) SetLogEnabled(true);
}

void TLumidexTask::SetLogEnabled(bool Enable) {
  TCritSecGuard Guard(FLogLock);
  if (LogEnabled && Log) Log->Close();
  LogEnabled = false;
  FLogFailing = false;
  if (Enable && LogFileName) {
    if (!Log) Log = std::make_unique<TLogFile>();
    Log->MaxSize = static_cast<uint64_t>(std::max(LogMaxSize, 0)) * 1024;
    const DWORD Code = Log->Open(LogFileName);
    // A pending error (a failed start, say) stays to be reported.
    if (Code != 0) LastError = static_cast<int>(Code);
    LogEnabled = Code == 0;
  }
}

bool TLumidexTask::WriteLog(const std::string& Text) {
  TCritSecGuard Guard(FLogLock);
  if (!LogEnabled || !Log) return false;
  const bool Written = Log->WriteLine(Text);
  // A full disk is told once for each stretch of failed lines; the engine runs on.
  if (!Written && !FLogFailing) LastError = static_cast<int>(Log->LastError() ? Log->LastError() : ERROR_WRITE_FAULT);
  FLogFailing = !Written;
  return Written;
}

TLumBool STDMETHODCALLTYPE TLumidexTask::LoadSettings() {
  try {
    TIniFile Ini;
    if (!IniFileName || !Ini.Open(IniFileName)) return 0;
    ReadSettings(Ini);
    if (SettingsSection) LoadLogSettings(Ini, SettingsSection);
    ReadLoggedSettings(Ini);
    return 1;
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

void TLumidexTask::LoadLogSettings(const TIniFile& Ini, const char* Section) {
  if (!EngineFlagSet(Ini.ReadInteger(Section, KeyLogEnabled, 0))) {
    SetLogEnabled(false);
    return;
  }
  const int32_t MaxSize = Ini.ReadInteger(SectionCommon, KeyLogMaxSize, DefaultLogMaxSize);
  LogMaxSize = MaxSize >= 0 ? MaxSize : DefaultLogMaxSize;
  std::string Folder = Ini.ReadPath(SectionCommon, KeyLogFilesPath, "");
  if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
  // One open, so that one reading of the settings moves the last log to .old only once.
  SetLogEnabled(false);
  SetLogFileName((Folder + Ini.ReadString(Section, KeyLogFileName, "")).c_str());
  SetLogEnabled(true);
}
