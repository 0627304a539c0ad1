// Program entry of Lumidex.exe: settings file, single instance, main window, message loop.
#include <windows.h>

#include <memory>
#include <string>

#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "shell/MainWnd.h"

namespace {

constexpr char InstanceMutexName[] = "Lumidex_Mul_Run";

// The single-instance mutex, owned by this instance until the end.
class TInstanceMutex {
 public:
  // False when another running instance holds the mutex.
  bool Acquire() {
    FHandle = CreateMutexA(nullptr, TRUE, InstanceMutexName);
    if (!FHandle) return true;  // no mutex to be had: run unguarded rather than not at all
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    // It exists: either another instance holds it, or one ended without releasing it.
    if (WaitForSingleObject(FHandle, 0) == WAIT_TIMEOUT) {
      CloseHandle(FHandle);
      FHandle = nullptr;
      return false;
    }
    return true;
  }
  ~TInstanceMutex() {
    if (!FHandle) return;
    ReleaseMutex(FHandle);
    CloseHandle(FHandle);
  }

 private:
  HANDLE FHandle = nullptr;
};

int RunMessageLoop() {
  MSG Msg;
  BOOL Got;
  while ((Got = GetMessageA(&Msg, nullptr, 0, 0)) != 0) {
    if (Got == -1) return static_cast<int>(GetLastError());
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  return static_cast<int>(Msg.wParam);
}

int RunLumidex(HINSTANCE Instance) {
  const std::string IniFileName = GetProgramDir() + SettingsFileName;
  auto Ini = std::make_unique<TIniFile>();
  const bool HaveIni = Ini->Open(IniFileName.c_str());

  TInstanceMutex Mutex;
  const int AllowMultipleRun = HaveIni ? Ini->ReadInteger(SectionStartup, KeyAllowMultipleRun, 0) : 0;
  if (AllowMultipleRun <= 0 && !Mutex.Acquire()) return 0;  // another instance runs: end silently

  auto Main = std::make_unique<TWndMain>(Instance, IniFileName);
  if (Main->Handle) {
    if (Ini->ReadInteger(SectionSessionsFiles, KeyRunAuto, 0) > 0)
      PostMessageA(Main->Handle, WM_COMMAND, ModuleCommand(miSessionsFiles, maStartStop), 0);
    if (Ini->ReadInteger(SectionSNMPConn, KeyRunAuto, 0) > 0)
      PostMessageA(Main->Handle, WM_COMMAND, ModuleCommand(miSNMPConns, maStartStop), 0);
  }
  Ini.reset();

  const int ExitCode = RunMessageLoop();
  Main.reset();  // windows, engines and the window class, in that order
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
