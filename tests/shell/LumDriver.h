// Drives a running Lumidex.exe from outside, as the system would: finds its main
// window and sends it menu commands and session messages; starts and watches the process.
#pragma once

#include <windows.h>

#include <string>

// A top-level window of class ClassName of process ProcessId (0: of any process), or 0;
// with Visible, only a visible one.
HWND FindProcessWindow(DWORD ProcessId, const char* ClassName, bool Visible = false);
// The "Lumidex_Main" window of process ProcessId (0: of any process), or 0.
HWND FindLumidexWindow(DWORD ProcessId);
// Waits up to TimeoutMs for that window; 0 when it did not appear.
HWND WaitLumidexWindow(DWORD ProcessId, DWORD TimeoutMs);

// One Lumidex.exe started from a program folder.
class TLumidexProcess {
 public:
  TLumidexProcess() = default;
  ~TLumidexProcess();  // a process still running is ended (tests must not leak it)
  TLumidexProcess(const TLumidexProcess&) = delete;
  TLumidexProcess& operator=(const TLumidexProcess&) = delete;

  bool Start(const std::string& ProgramFolder);
  DWORD Id() const { return FInfo.dwProcessId; }
  HWND WaitWindow(DWORD TimeoutMs) const { return WaitLumidexWindow(Id(), TimeoutMs); }
  // True when the process ended within TimeoutMs; its exit code in ExitCode.
  bool WaitExit(DWORD TimeoutMs, DWORD& ExitCode) const;
  bool Running() const;

 private:
  PROCESS_INFORMATION FInfo{};
};
