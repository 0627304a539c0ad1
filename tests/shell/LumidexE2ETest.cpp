// End to end: the real Lumidex.exe started from a temporary program folder and
// driven from outside by messages to its "Lumidex_Main" window.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EndToEnd.h"
#include "support/Listeners.h"

namespace {

constexpr DWORD ScanMs = 20000;  // a few ports on loopback, on a busy machine
constexpr UINT CommandScanner = 61;
constexpr char ScanLog[] = "logs\\HostIPPorts.log";

bool StaysRunning(const TLumidexProcess& Process, DWORD Ms) {
  DWORD Code = 0;
  return !Process.WaitExit(Ms, Code);
}

TEST(LumidexEndToEnd, SecondInstanceEndsSilentlyWhileTheFirstRuns) {
  TProgramFolder Folder("[Startup]\r\nAllowMultipleRun=0\r\n");
  TLumidexProcess First;
  ASSERT_NE(StartLumidex(First, Folder), nullptr);

  TLumidexProcess Second;
  ASSERT_TRUE(Second.Start(Folder.Path()));
  DWORD Code = 1;
  ASSERT_TRUE(Second.WaitExit(ExitMs, Code));
  EXPECT_EQ(Code, 0u);
  EXPECT_NE(FindLumidexWindow(First.Id()), nullptr);
  ExitNormally(First);

  // With the first gone, a new instance starts normally.
  TLumidexProcess Third;
  ASSERT_NE(StartLumidex(Third, Folder), nullptr);
  ExitNormally(Third);
}

TEST(LumidexEndToEnd, AllowMultipleRunLetsInstancesRunSideBySide) {
  TProgramFolder Folder("[Startup]\r\nAllowMultipleRun=1\r\n");
  TLumidexProcess First;
  TLumidexProcess Second;
  ASSERT_NE(StartLumidex(First, Folder), nullptr);
  ASSERT_NE(StartLumidex(Second, Folder), nullptr);
  EXPECT_TRUE(First.Running());
  ExitNormally(Second);
  ExitNormally(First);
}

TEST(LumidexEndToEnd, LogoffCancelledShutdownAndUnknownCommandsLeaveItRunning) {
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n");
  TLumidexProcess Process;
  const HWND Wnd = StartLumidex(Process, Folder);
  ASSERT_NE(Wnd, nullptr);

  SendMessageA(Wnd, WM_ENDSESSION, TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF));
  SendMessageA(Wnd, WM_ENDSESSION, FALSE, 0);  // another program cancelled the shutdown
  PostMessageA(Wnd, WM_COMMAND, 76, 0);
  PostMessageA(Wnd, WM_COMMAND, 1000, 0);
  EXPECT_TRUE(StaysRunning(Process, 1500));
  EXPECT_EQ(FindLumidexWindow(Process.Id()), Wnd);

  // The end of session for a shutdown ends it, with code 0.
  SendMessageA(Wnd, WM_ENDSESSION, TRUE, 0);
  DWORD Code = 1;
  ASSERT_TRUE(Process.WaitExit(ExitMs, Code));
  EXPECT_EQ(Code, 0u);
}

// Winsock for the test's own sockets.
class TWinsock {
 public:
  TWinsock() {
    WSADATA Data;
    FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }
  ~TWinsock() {
    if (FStarted) WSACleanup();
  }
  TWinsock(const TWinsock&) = delete;
  TWinsock& operator=(const TWinsock&) = delete;
  bool Started() const { return FStarted; }

 private:
  bool FStarted = false;
};

// Listeners on ports that never answer a connect: each one's queue of connections
// waiting to be accepted holds one (the test's own) and is full, so the system here
// (Linux, under Wine) drops further connection requests, and a scanner's connect stays
// unanswered until the scanner gives up on it.
class TSilentPorts {
 public:
  // Up to Count of them between From and To, on the ports not taken already.
  TSilentPorts(TListeners& Listeners, uint32_t From, uint32_t To, size_t Count) {
    for (uint32_t Port = From; Port <= To && FPorts.size() < Count; ++Port)
      if (Hold(Listeners, Port)) FPorts.push_back(Port);
  }
  ~TSilentPorts() {
    for (SOCKET S : FFillers) closesocket(S);
  }
  TSilentPorts(const TSilentPorts&) = delete;
  TSilentPorts& operator=(const TSilentPorts&) = delete;
  const std::vector<uint32_t>& Ports() const { return FPorts; }

 private:
  bool Hold(TListeners& Listeners, uint32_t Port) {
    if (!Listeners.Listen(Port, 0)) return false;
    const SOCKET Filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (Filler == INVALID_SOCKET) return false;
    FFillers.push_back(Filler);
    sockaddr_in Target{};
    Target.sin_family = AF_INET;
    Target.sin_addr.s_addr = inet_addr(Listeners.Address().c_str());
    Target.sin_port = htons(static_cast<u_short>(Port));
    return connect(Filler, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) == 0;
  }

  std::vector<SOCKET> FFillers;
  std::vector<uint32_t> FPorts;
};

std::string FoundPortText(uint32_t Port) {
  std::string Digits = std::to_string(Port);
  if (Digits.size() < 3) Digits = std::string(3 - Digits.size(), '0') + Digits;
  return "Found port 127.0.0.1: " + Digits + ",";
}

// Waits for the log to hold Text; the log as last read.
std::string WaitForLogLine(const TProgramFolder& Folder, const std::string& Text, DWORD TimeoutMs) {
  std::string Log;
  Folder.WaitForText(
      ScanLog, [&](const std::string& Read) { return (Log = Read).find(Text) != std::string::npos; }, TimeoutMs);
  return Log;
}

TEST(LumidexEndToEnd, ScannerCommandScansAndExitStopsInOrder) {
  TWinsock Winsock;
  ASSERT_TRUE(Winsock.Started());
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({1, 4}, 6);
  ASSERT_NE(Base, 0u);
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n"
                        "[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\nPortNumStart=" + std::to_string(Base) +
                        "\r\nPortNumEnd=" + std::to_string(Base + 5) +
                        "\r\nLogEnabled=1\r\nLogFileName=HostIPPorts.log\r\n");
  Folder.MakeLogFolder();
  TLumidexProcess Process;
  const HWND Wnd = StartLumidex(Process, Folder);
  ASSERT_NE(Wnd, nullptr);

  PostMessageA(Wnd, WM_COMMAND, CommandScanner, 0);
  WaitForLogLine(Folder, "Port scan stopped", ScanMs);
  ExitNormally(Process);
  const std::string Log = Folder.Read(ScanLog);
  EXPECT_NE(Log.find("Port scan started \"127.0.0.1\" (127.0.0.1)."), std::string::npos) << Log;
  for (uint32_t Port : Listeners.Ports()) EXPECT_NE(Log.find(FoundPortText(Port)), std::string::npos) << Log;
  EXPECT_NE(Log.find("Port scan stopped \"127.0.0.1\" (127.0.0.1)."), std::string::npos) << Log;
}

TEST(LumidexEndToEnd, ExitStopsARunningScanAndWritesItsStopLine) {
  TWinsock Winsock;
  ASSERT_TRUE(Winsock.Started());
  TListeners Listeners;
  const uint32_t Base = Listeners.ListenBlock({0}, 40);
  ASSERT_NE(Base, 0u);
  // One connect at a time, and each silent port held for the scanner's whole probe
  // time (a second): the scan cannot end within seconds of its first find, however
  // fast the machine.
  TSilentPorts Silent(Listeners, Base + 1, Base + 39, 10);
  ASSERT_EQ(Silent.Ports().size(), 10u);
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\\\r\n"
                        "[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\nPortNumStart=" + std::to_string(Base) +
                        "\r\nPortNumEnd=" + std::to_string(Silent.Ports().back()) +
                        "\r\nParallelConnects=1\r\nLogEnabled=1\r\nLogFileName=HostIPPorts.log\r\n");
  Folder.MakeLogFolder();
  TLumidexProcess Process;
  const HWND Wnd = StartLumidex(Process, Folder);
  ASSERT_NE(Wnd, nullptr);

  PostMessageA(Wnd, WM_COMMAND, CommandScanner, 0);
  std::string Log = WaitForLogLine(Folder, FoundPortText(Base), ScanMs);
  ASSERT_NE(Log.find(FoundPortText(Base)), std::string::npos) << Log;
  ASSERT_EQ(Log.find("Port scan stopped"), std::string::npos) << "the scan ended before Exit: " << Log;
  ExitNormally(Process);
  Log = Folder.Read(ScanLog);
  const size_t Stopped = Log.find("Port scan stopped \"127.0.0.1\" (127.0.0.1).");
  ASSERT_NE(Stopped, std::string::npos) << Log;
  EXPECT_EQ(Log.find("Port scan stopped", Stopped + 1), std::string::npos) << Log;  // once
}

}  // namespace
