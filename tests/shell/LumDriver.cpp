// Drives a running Lumidex.exe from outside.
#include "LumDriver.h"

namespace {

constexpr char MainClass[] = "Lumidex_Main";
constexpr DWORD PollMs = 20;
constexpr DWORD KillWaitMs = 5000;

// Carries the search in and the result out through the LPARAM of EnumWindows; Found stays null
// when no window matches.
struct TFind {
  DWORD ProcessId;
  const char* ClassName;
  bool Visible;
  HWND Found;
};

BOOL CALLBACK FindWindowOf(HWND Wnd, LPARAM Param) {
  auto& Find = *reinterpret_cast<TFind*>(Param);
  char Class[64] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  // The class is compared first; a ProcessId of 0 skips the process test, so the first window of
  // that class in any process is taken.
  if (lstrcmpA(Class, Find.ClassName) != 0) return TRUE;
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  if (Find.ProcessId != 0 && Pid != Find.ProcessId) return TRUE;
  if (Find.Visible && !IsWindowVisible(Wnd)) return TRUE;
  Find.Found = Wnd;
  // Returning FALSE stops the enumeration at the first match.
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD ProcessId, const char* ClassName, bool Visible) {
  TFind Find{ProcessId, ClassName, Visible, nullptr};
  // EnumWindows returns FALSE when the callback stops it, so its result is not a failure sign and
  // is ignored; Found holds the answer.
  EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&Find));
  return Find.Found;
}

HWND FindLumidexWindow(DWORD ProcessId) {
  return FindProcessWindow(ProcessId, MainClass);
}

HWND WaitLumidexWindow(DWORD ProcessId, DWORD TimeoutMs) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  for (;;) {
    // Looks once before checking the clock, so a TimeoutMs of 0 still finds a window that is
    // already there.
    if (HWND Wnd = FindLumidexWindow(ProcessId)) return Wnd;
    if (GetTickCount64() >= End) return nullptr;
    Sleep(PollMs);
  }
}

TLumidexProcess::~TLumidexProcess() {
  // A process never started has a null handle and nothing to end or close.
  if (!FInfo.hProcess) return;
  if (Running()) {
    // Ended with code 1 and waited for, up to KillWaitMs, so the process is gone before its
    // handles are closed.
    TerminateProcess(FInfo.hProcess, 1);
    WaitForSingleObject(FInfo.hProcess, KillWaitMs);
  }
  CloseHandle(FInfo.hThread);
  CloseHandle(FInfo.hProcess);
}

bool TLumidexProcess::Start(const std::string& ProgramFolder) {
  // ProgramFolder must end in a backslash, since the file name is appended directly; the folder is
  // also the working directory.
  std::string Exe = ProgramFolder + "Lumidex.exe";
  std::string CommandLine = "\"" + Exe + "\"";
  STARTUPINFOA Startup{};
  Startup.cb = sizeof(Startup);
  // CreateProcessA may write to the command line, hence the mutable buffer of a local string
  // rather than a literal.
  return CreateProcessA(Exe.c_str(), CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        ProgramFolder.c_str(), &Startup, &FInfo) != FALSE;
}

bool TLumidexProcess::WaitExit(DWORD TimeoutMs, DWORD& ExitCode) const {
  // On a timeout or a failed wait this returns false and ExitCode is left untouched.
  if (WaitForSingleObject(FInfo.hProcess, TimeoutMs) != WAIT_OBJECT_0) return false;
  return GetExitCodeProcess(FInfo.hProcess, &ExitCode) != FALSE;
}

bool TLumidexProcess::Running() const {
  // A zero-length wait that times out means the process handle is not yet signalled, that is,
  // still running.
  return FInfo.hProcess && WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT;
}
