// LumDriver.exe: sends a running Lumidex what the system or the tray menu would.
//   LumDriver wait <ms>          wait for the main window (exit 0 when it is there)
//   LumDriver command <id>       post the menu command <id>
//   LumDriver endsession <lp>    send the end-of-session message with lParam <lp>
//   LumDriver exit <ms>          post Exit (9) and wait for the process to end
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LumDriver.h"

namespace {

constexpr UINT CommandExit = 9;

int Usage() {
  std::fprintf(stderr, "usage: LumDriver wait <ms> | command <id> | endsession <lparam> | exit <ms>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const char* Verb = argv[1];
  const unsigned long Value = std::strtoul(argv[2], nullptr, 0);
  if (std::strcmp(Verb, "wait") == 0) return WaitLumidexWindow(0, Value) ? 0 : 1;
  HWND Wnd = FindLumidexWindow(0);
  if (!Wnd) {
    std::fprintf(stderr, "no Lumidex_Main window\n");
    return 1;
  }
  if (std::strcmp(Verb, "command") == 0) return PostMessageA(Wnd, WM_COMMAND, Value, 0) ? 0 : 1;
  if (std::strcmp(Verb, "endsession") == 0) {
    SendMessageA(Wnd, WM_ENDSESSION, TRUE, static_cast<LPARAM>(Value));
    return 0;
  }
  if (std::strcmp(Verb, "exit") == 0) {
    DWORD Pid = 0;
    GetWindowThreadProcessId(Wnd, &Pid);
    HANDLE Process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
    PostMessageA(Wnd, WM_COMMAND, CommandExit, 0);
    const bool Ended = Process && WaitForSingleObject(Process, Value) == WAIT_OBJECT_0;
    if (Process) CloseHandle(Process);
    return Ended ? 0 : 1;
  }
  return Usage();
}
