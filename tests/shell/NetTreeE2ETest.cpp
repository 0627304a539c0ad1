// End to end: the real Lumidex.exe walks the neighbourhood that the system's router
// serves from the test network provider (run by with-test-provider.sh in the
// provider's own prefix), logs it, shows it, and stops promptly while hosts hang.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEnd.h"
#include "FakeApi.h"
#include "common/Handles.h"
#include "support/LogText.h"
#include "support/ScopedEnv.h"
#include "uilib/windows/nettree/NetTreeFm.h"

namespace {

constexpr DWORD WalkMs = 60000;  // two hosts on loopback, on a busy machine
constexpr UINT CommandNetTreeStartStop = 16;
constexpr UINT CommandNetTreeShow = 17;
constexpr char LogName[] = "logs\\NetTree.log";

bool HasLine(const std::string& Log, const std::string& Line) {
  for (const std::string& L : LogMessages(Log))
    if (L == Line) return true;
  return false;
}

// A program folder that logs the network tree.
class TNetTreeProgram : public TProgramFolder {
 public:
  explicit TNetTreeProgram(const std::string& NetworkTree)
      : TProgramFolder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n[NetworkTree]\r\n"
                       "LogEnabled=1\r\nLogFileName=NetTree.log\r\n" + NetworkTree) {
    MakeLogFolder();
  }
  // The fake network library in place of the system's (with the DLL override).
  bool UseFakeNetApi() const {
    return CopyFileA((GetProgramDir() + kFakeNetApiDll).c_str(), File("netapi32.dll").c_str(), FALSE) != 0;
  }

  std::vector<std::string> LogLines() const { return LogMessages(Read(LogName)); }
  bool LogHas(const std::string& Line) const { return HasLine(Read(LogName), Line); }
  ::testing::AssertionResult WaitForLine(const std::string& Line, DWORD TimeoutMs) const {
    return WaitForText(
        LogName, [&](const std::string& Log) { return HasLine(Log, Line); }, TimeoutMs, "the line \"" + Line + "\"");
  }
};

// A status bar panel's text in another process: the text is written to memory
// allocated there, since the message carries a pointer.
std::string RemoteStatusText(DWORD ProcessId, HWND Bar, int Panel) {
  THandle Process(OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, ProcessId));
  if (!Process.Valid()) return "(process not opened)";
  constexpr SIZE_T Size = 512;
  void* Remote = VirtualAllocEx(Process.Get(), nullptr, Size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!Remote) return "(no memory in the process)";
  char Text[Size] = {};
  DWORD_PTR Result = 0;
  if (SendMessageTimeoutA(Bar, SB_GETTEXTA, Panel, reinterpret_cast<LPARAM>(Remote), SMTO_ABORTIFHUNG, 5000,
                          &Result))
    ReadProcessMemory(Process.Get(), Remote, Text, Size - 1, nullptr);
  VirtualFreeEx(Process.Get(), Remote, 0, MEM_RELEASE);
  return Text;
}

std::string HostParams(const char* Host, const char* Ip) {
  return std::string(" Host \"") + Host + "\" params: IP - \"" + Ip + "\", MAC - \"\", OS - \"\", Users - \"\".";
}

TEST(NetTreeEndToEnd, WalkIsLoggedInOrderAndTheWindowCountsItsHosts) {
  TNetTreeProgram Program("GetHostIP=1\r\n");
  TLumidexProcess Process;
  const HWND Main = StartLumidex(Process, Program);
  ASSERT_NE(Main, nullptr);

  PostMessageA(Main, WM_COMMAND, CommandNetTreeStartStop, 0);
  ASSERT_TRUE(Program.WaitForLine("Network scan stopped.", WalkMs));
  std::vector<std::string> Lines = Program.LogLines();
  // The entry larger than any buffer ends its workgroup's listing where the router
  // cannot say how large it is; a router that can says it, and the entry is read.
  const std::string Oversized = "ERROR: Can't scan container \"LUMIDEXNET\". Code: 234.";
  if (Lines.size() >= 2 && Lines[Lines.size() - 2].rfind(Oversized, 0) == 0) Lines.erase(Lines.end() - 2);
  const std::string LoopError = "ERROR: Can't scan container \"Loop\". Code: 1059.";
  const std::vector<std::string> Expected = {
      "Network scan started.",
      "Net container: \"Lumidex Test Network\".",
      "Workgroup/domain: \"LUMIDEXNET\".",
      " Host: \"\\\\localhost\".",
      HostParams("\\\\localhost", "127.0.0.1"),
      " Host: \"\\\\127.0.0.2\".",
      HostParams("\\\\127.0.0.2", "127.0.0.2"),
      "Net container: \"Loop\".",
      "Net container: \"Loop\".",
      LoopError,
      "Network scan stopped.",
  };
  ASSERT_EQ(Lines.size(), Expected.size()) << Program.LogLines().size() << " lines";
  for (size_t i = 0; i < Lines.size(); ++i) {
    SCOPED_TRACE(i);
    if (Expected[i] == LoopError)
      EXPECT_EQ(Lines[i].rfind(LoopError, 0), 0u) << Lines[i];  // then the system's text
    else
      EXPECT_EQ(Lines[i], Expected[i]);
  }

  PostMessageA(Main, WM_COMMAND, CommandNetTreeShow, 0);
  HWND Form = nullptr;
  ASSERT_TRUE(PumpUntil(
      [&] { return (Form = FindProcessWindow(Process.Id(), NetTreeClassName, true)) != nullptr; }, WindowMs));
  const HWND Bar = GetDlgItem(Form, IdNetTreeStatus);
  ASSERT_NE(Bar, nullptr);
  std::string Shown;
  EXPECT_TRUE(PumpUntil(
      [&] { return (Shown = RemoteStatusText(Process.Id(), Bar, NetTreePanelHosts)) == "Hosts: 2"; }, WindowMs))
      << Shown;
  ExitNormally(Process);
}

// Exit while every host's details hang for 5 s: the program does not wait for them.
// The fake network library beside the program stands in for the system's: CTest runs
// this program with a native-only override for it (an override set here with
// SetEnvironmentVariable does not reach a child's loader under Wine).
TEST(NetTreeEndToEnd, ExitWhileHostDetailsHangEndsPromptly) {
  constexpr DWORD HangMs = 5000;
  constexpr DWORD PromptExitMs = 2000;
  TNetTreeProgram Program("GetHostIP=1\r\nGetHostOS=1\r\n");
  ASSERT_TRUE(Program.UseFakeNetApi());
  TScopedEnv Delay(kFakeNetApiDelayVariable, std::to_string(HangMs).c_str());
  TLumidexProcess Process;
  const HWND Main = StartLumidex(Process, Program);
  ASSERT_NE(Main, nullptr);

  PostMessageA(Main, WM_COMMAND, CommandNetTreeStartStop, 0);
  // The first host is logged as found when its details begin.
  ASSERT_TRUE(Program.WaitForLine(" Host: \"\\\\localhost\".", WalkMs));
  const ULONGLONG Posted = GetTickCount64();
  PostMessageA(Main, WM_COMMAND, CommandExit, 0);
  DWORD Code = 1;
  ASSERT_TRUE(Process.WaitExit(ExitMs, Code));
  const ULONGLONG Took = GetTickCount64() - Posted;
  EXPECT_EQ(Code, 0u);
  EXPECT_LT(Took, PromptExitMs) << "the stop waited for a hanging host";
  const std::vector<std::string> Lines = Program.LogLines();
  ASSERT_FALSE(Lines.empty());
  EXPECT_EQ(Lines.back(), "Network scan stopped.");
  std::string Log;
  for (const std::string& L : Lines) Log += L + "\n";
  EXPECT_FALSE(Program.LogHas(" Host: \"\\\\127.0.0.2\".")) << "nothing after the host waited for:\n" << Log;
}

}  // namespace
