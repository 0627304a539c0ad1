// TLumidexTask: run states, the worker thread and its cooperative suspension and stop.
#include "common/LmTask.h"

#include <process.h>

#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelLogFiles.h"

TLumidexTask::TLumidexTask() {
  InitializeCriticalSection(&FDataLock);
  InitializeConditionVariable(&FResumed);
  InitializeCriticalSection(&FLogLock);
}

TLumidexTask::~TLumidexTask() {
  if (ThreadHandle) CloseHandle(ThreadHandle);
  SetLogEnabled(false);
  Log.reset();
  StrFree(LogFileName);
  StrFree(IniFileName);
  DeleteCriticalSection(&FLogLock);
  DeleteCriticalSection(&FDataLock);
}

void TLumidexTask::Free(TLumidexTask* Task) {
  if (!Task) return;
  Task->NotifyWnd = nullptr;
  if (Task->State.load() != tsStopped) Task->SetState(tsStopped);
  // A worker told to stop while suspended is still on its way out.
  if (Task->ThreadHandle && !Task->FAbandoned.load() &&
      WaitForSingleObject(Task->ThreadHandle, Task->StopTimeout) == WAIT_TIMEOUT) {
    Task->FAbandoned = true;
    Task->WakeWorker();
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

void TLumidexTask::WakeWorker() {
  TDataLock Lock(*this);
  WakeAllConditionVariable(&FResumed);
}

void TLumidexTask::StartRun() {
  {
    TDataLock Lock(*this);
    if (State.load() == tsSuspended) {
      State = ThreadHandle ? tsRunning : tsStopped;
      WakeAllConditionVariable(&FResumed);
    }
    if (State.load() != tsStopped) return;
  }
  if (ThreadHandle && !WaitOldWorker()) return;

  FAbandoned = false;
  FEndPosted = false;
  FHolders.fetch_add(1);
  unsigned Id = 0;
  HANDLE H = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadEntry, this, CREATE_SUSPENDED, &Id));
  if (!H) {
    LastError = static_cast<int>(GetLastError());
    FHolders.fetch_sub(1);
    FEndPosted = true;
    return;
  }
  ThreadHandle = H;
  ThreadId = Id;
  State = tsRunning;
  ResumeThread(H);  // a new thread created suspended, never one caught mid-work
}

// The previous worker must be gone before a new one starts: wait for it within
// the stop timeout, otherwise give it up and refuse the start.
bool TLumidexTask::WaitOldWorker() {
  if (WaitForSingleObject(ThreadHandle, StopTimeout) == WAIT_TIMEOUT) {
    FAbandoned = true;
    WakeWorker();
    PostRunEnded();
    LastError = ErrorWorkerBusy;
    return false;
  }
  CloseHandle(ThreadHandle);
  ThreadHandle = nullptr;
  ThreadId = 0;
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
  if (WaitForSingleObject(ThreadHandle, StopTimeout) == WAIT_TIMEOUT) {
    FAbandoned = true;
    PostRunEnded();
    return;  // the handle stays held: the next start waits for this worker
  }
  CloseHandle(ThreadHandle);
  ThreadHandle = nullptr;
  ThreadId = 0;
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
    Task->PostNotify(0, MN_RUN_STARTED);
    if (Task->ThreadProc) Task->ThreadProc(Task);
  } catch (...) {
    // Nothing may leave the thread; the run simply ends.
    Task->LastError = ERROR_INTERNAL_ERROR;
  }
  Task->EndRun();
  Task->ReleaseHolder();
  return 0;
}

bool TLumidexTask::Checkpoint() {
  if (State.load() == tsSuspended) {
    TDataLock Lock(*this);
    while (State.load() == tsSuspended && !FAbandoned.load()) SleepConditionVariableCS(&FResumed, &FDataLock, INFINITE);
  }
  return State.load() == tsRunning && !FAbandoned.load();
}

bool TLumidexTask::PostNotify(WPARAM WParam, LPARAM LParam) {
  if (FAbandoned.load()) return false;
  HWND Wnd = NotifyWnd.load();
  return Wnd && PostMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam);
}

LRESULT TLumidexTask::SendNotify(WPARAM WParam, LPARAM LParam) {
  if (FAbandoned.load()) return 0;
  HWND Wnd = NotifyWnd.load();
  return Wnd ? SendMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam) : 0;
}

TLumidexTask::TDataChange::TDataChange(TLumidexTask& Task) : FTask(Task) {
  EnterCriticalSection(&FTask.FDataLock);
  while (FTask.State.load() == tsSuspended && !FTask.FAbandoned.load())
    SleepConditionVariableCS(&FTask.FResumed, &FTask.FDataLock, INFINITE);
  FOk = !FTask.FAbandoned.load();
}

TLumidexTask::TDataChange::~TDataChange() {
  LeaveCriticalSection(&FTask.FDataLock);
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
  EnterCriticalSection(&FLogLock);
  if (LogEnabled && Log) Log->Close();
  LogEnabled = false;
  if (Enable && LogFileName) {
    if (!Log) Log = std::make_unique<TLogFile>();
    const DWORD Code = Log->Open(LogFileName);
    LastError = static_cast<int>(Code);
    LogEnabled = Code == 0;
  }
  LeaveCriticalSection(&FLogLock);
}

bool TLumidexTask::WriteLog(const std::string& Text) {
  EnterCriticalSection(&FLogLock);
  const bool Written = LogEnabled && Log && Log->WriteLine(Text);
  LeaveCriticalSection(&FLogLock);
  return Written;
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
