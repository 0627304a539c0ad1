// TLumidexTask: run states, the worker thread and its cooperative suspension and stop.
#include "common/LmTask.h"

#include <process.h>

#include <cassert>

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
  // A worker told to stop while suspended is still on its way out.
  if (Task->ThreadHandle && !Task->FAbandoned.load()) Task->WaitWorkerOrAbandon();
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

void TLumidexTask::StartRun() {
  {
    TDataLock Lock(*this);
    if (Resume() || State.load() != tsStopped) return;
  }
  if (ThreadHandle && !WaitOldWorker()) return;

  FAbandoned = false;
  FEndPosted = false;
  FWorkerPhase = wpRunning;
  FHolders.fetch_add(1);
  unsigned Id = 0;
  HANDLE H = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadEntry, this, CREATE_SUSPENDED, &Id));
  if (!H) {
    LastError = static_cast<int>(GetLastError());
    FWorkerPhase = wpEnded;
    FHolders.fetch_sub(1);
    FEndPosted = true;
    return;
  }
  ThreadHandle.Reset(H);
  ThreadId = Id;
  State = tsRunning;
  ResumeThread(H);  // a new thread created suspended, never one caught mid-work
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

// The previous worker must be gone before a new one starts: wait for it within
// the stop timeout, otherwise give it up and refuse the start.
bool TLumidexTask::WaitOldWorker() {
  if (!WaitWorkerOrAbandon()) {
    PostRunEnded();
    LastError = ErrorWorkerBusy;
    return false;
  }
  CloseWorker();
  return true;
}

void TLumidexTask::StopRun() {
  int Old;
  {
    TDataLock Lock(*this);
    Old = State.load();
    State = tsStopped;
    // A parked worker wakes, sees the stop and leaves by itself; nothing is waited for.
    if (Old == tsSuspended) WakeAllConditionVariable(&FResumed);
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
  if (HWND Wnd = NotifyWnd.load()) PostMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
}

void TLumidexTask::EndRun() {
  if (FAbandoned.load()) return;
  {
    TDataLock Lock(*this);
    State = tsStopped;
  }
  PostRunEnded();
}

unsigned __stdcall TLumidexTask::ThreadEntry(void* Param) {
  auto* Task = static_cast<TLumidexTask*>(Param);
  try {
    {
      TDataLock Lock(*Task);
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
  if (Enable && LogFileName) {
    if (!Log) Log = std::make_unique<TLogFile>();
    const DWORD Code = Log->Open(LogFileName);
    LastError = static_cast<int>(Code);
    LogEnabled = Code == 0;
  }
}

bool TLumidexTask::WriteLog(const std::string& Text) {
  TCritSecGuard Guard(FLogLock);
  return LogEnabled && Log && Log->WriteLine(Text);
}

void TLumidexTask::LoadLogSettings(const TIniFile& Ini, const char* Section) {
  if (!EngineFlagSet(Ini.ReadInteger(Section, KeyLogEnabled, 0))) {
    SetLogEnabled(false);
    return;
  }
  std::string Folder = Ini.ReadPath(SectionCommon, KeyLogFilesPath, "");
  if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
  SetLogFileName((Folder + Ini.ReadString(Section, KeyLogFileName, "")).c_str());
  SetLogEnabled(true);
}
