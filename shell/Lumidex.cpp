// Program entry of Lumidex.exe: settings file, single instance, main window, message loop.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/LmTask.h"
#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "shell/MainWnd.h"
#include "shell/MessageLoop.h"

namespace {

constexpr char InstanceMutexName[] = "Lumidex_Mul_Run";

// The single-instance mutex, owned by this instance until the end.
class TInstanceMutex {
 public:
  // False when another running instance holds the mutex.
  bool Acquire() {
    FHandle.Reset(CreateMutexA(nullptr, TRUE, InstanceMutexName));
    if (!FHandle) return true;  // no mutex to be had: run unguarded rather than not at all
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    // It exists: either another instance holds it, or one ended without releasing it.
    if (WaitForSingleObject(FHandle.Get(), 0) == WAIT_TIMEOUT) {
      FHandle.Reset();
      return false;
    }
    return true;
  }
  ~TInstanceMutex() { Release(); }
  void Release() {
    if (!FHandle) return;
    ReleaseMutex(FHandle.Get());
    FHandle.Reset();
  }

 private:
  THandle FHandle;
};

int RunLumidex(HINSTANCE Instance) {
  const std::string IniFileName = GetProgramDir() + SettingsFileName;
  auto Ini = std::make_unique<TIniFile>();
  const bool HaveIni = Ini->Open(IniFileName.c_str());

  TInstanceMutex Mutex;
  const int AllowMultipleRun = HaveIni ? Ini->ReadInteger(SectionStartup, KeyAllowMultipleRun, 0) : 0;
  if (AllowMultipleRun <= 0 && !Mutex.Acquire()) return 0;  // another instance runs: end silently

  auto Main = std::make_unique<TWndMain>(Instance, IniFileName);
  if (Main->Handle) Main->PostRunAutoCommands(*Ini);
  Ini.reset();

  const int ExitCode = RunMessageLoop(Main->UiLib);
  Main.reset();  // windows, engines and the window class, in that order
  // A worker that a stop gave up on may still be running and using this program's
  // statics: end without running their destructors under it.
  if (TLumidexTask::AbandonedWorkers() > 0) {
    Mutex.Release();
    _exit(ExitCode);
  }
  return ExitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
  try {
    return RunLumidex(Instance);
  } catch (...) {
    return static_cast<int>(ERROR_INTERNAL_ERROR);
  }
}
