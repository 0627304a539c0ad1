// End to end: the real Lumidex.exe started from a temporary program folder and
// driven from outside by messages to its "Lumidex_Main" window.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LumDriver.h"
#include "common/VelFileUtils.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD StartMs = 20000;  // a cold Wine process can take a while
constexpr DWORD ExitMs = 15000;
constexpr UINT CommandExit = 9;
constexpr UINT CommandScanner = 61;

// A program folder holding copies of both deliverables and a Lumidex.ini.
class TProgramFolder {
 public:
  explicit TProgramFolder(const std::string& Ini) {
    const std::string Built = GetProgramDir() + "program\\";
    for (const char* Name : {"Lumidex.exe", "LumUiLib.dll"})
      CopyFileA((Built + Name).c_str(), FDir.File(Name).c_str(), FALSE);
    FDir.Write("Lumidex.ini", Ini);
  }
  ~TProgramFolder() {
    // The log folder is the only subfolder the program writes to.
    DeleteFileA(FDir.File("logs\\HostIPPorts.log").c_str());
    RemoveDirectoryA(FDir.File("logs").c_str());
  }
  const std::string& Path() const { return FDir.Path(); }
  std::string Read(const std::string& Name) const { return FDir.Read(Name); }

 private:
  TTempDir FDir;
};

// Posts Exit and expects the process to end by itself with code 0.
void ExitNormally(TLumidexProcess& Process) {
  HWND Wnd = FindLumidexWindow(Process.Id());
  ASSERT_NE(Wnd, nullptr);
  PostMessageA(Wnd, WM_COMMAND, CommandExit, 0);
  DWORD Code = 1;
  ASSERT_TRUE(Process.WaitExit(ExitMs, Code));
  EXPECT_EQ(Code, 0u);
}

bool StaysRunning(const TLumidexProcess& Process, DWORD Ms) {
  DWORD Code = 0;
  return !Process.WaitExit(Ms, Code);
}

TEST(LumidexEndToEnd, SecondInstanceEndsSilentlyWhileTheFirstRuns) {
  TProgramFolder Folder("[Startup]\r\nAllowMultipleRun=0\r\n");
  TLumidexProcess First;
  ASSERT_TRUE(First.Start(Folder.Path()));
  ASSERT_NE(First.WaitWindow(StartMs), nullptr);

  TLumidexProcess Second;
  ASSERT_TRUE(Second.Start(Folder.Path()));
  DWORD Code = 1;
  ASSERT_TRUE(Second.WaitExit(ExitMs, Code));
  EXPECT_EQ(Code, 0u);
  EXPECT_NE(FindLumidexWindow(First.Id()), nullptr);
  ExitNormally(First);

  // With the first gone, a new instance starts normally.
  TLumidexProcess Third;
  ASSERT_TRUE(Third.Start(Folder.Path()));
  ASSERT_NE(Third.WaitWindow(StartMs), nullptr);
  ExitNormally(Third);
}

TEST(LumidexEndToEnd, AllowMultipleRunLetsInstancesRunSideBySide) {
  TProgramFolder Folder("[Startup]\r\nAllowMultipleRun=1\r\n");
  TLumidexProcess First;
  TLumidexProcess Second;
  ASSERT_TRUE(First.Start(Folder.Path()));
  ASSERT_NE(First.WaitWindow(StartMs), nullptr);
  ASSERT_TRUE(Second.Start(Folder.Path()));
  ASSERT_NE(Second.WaitWindow(StartMs), nullptr);
  EXPECT_TRUE(First.Running());
  ExitNormally(Second);
  ExitNormally(First);
}

TEST(LumidexEndToEnd, LogoffCancelledShutdownAndUnknownCommandsLeaveItRunning) {
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n");
  TLumidexProcess Process;
  ASSERT_TRUE(Process.Start(Folder.Path()));
  HWND Wnd = Process.WaitWindow(StartMs);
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

// Listening TCP sockets on 127.0.0.1, on ports next to each other.
class TListeners {
 public:
  explicit TListeners(int Count) {
    WSADATA Data;
    FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    // Well below the end of the port space, so that a scan up to 65535 takes a while.
    SOCKET First = INVALID_SOCKET;
    for (u_short Port = FirstTry; First == INVALID_SOCKET && Port < FirstTry + Tries; ++Port) First = Listen(Port);
    if (First == INVALID_SOCKET) First = Listen(0);
    if (First == INVALID_SOCKET) return;
    FPorts.push_back(BoundPort(First));
    for (u_short Port = FPorts[0] + 2; static_cast<int>(FPorts.size()) < Count && Port < FPorts[0] + 40; Port += 3) {
      SOCKET S = Listen(Port);
      if (S != INVALID_SOCKET) FPorts.push_back(Port);
    }
  }
  ~TListeners() {
    for (SOCKET S : FSockets) closesocket(S);
    if (FStarted) WSACleanup();
  }
  const std::vector<u_short>& Ports() const { return FPorts; }

 private:
  static constexpr u_short FirstTry = 21000;
  static constexpr u_short Tries = 500;

  SOCKET Listen(u_short Port) {
    SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Addr.sin_port = htons(Port);
    if (S == INVALID_SOCKET || bind(S, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 ||
        listen(S, SOMAXCONN) != 0) {
      if (S != INVALID_SOCKET) closesocket(S);
      return INVALID_SOCKET;
    }
    FSockets.push_back(S);
    return S;
  }
  static u_short BoundPort(SOCKET S) {
    sockaddr_in Addr{};
    int Len = sizeof(Addr);
    getsockname(S, reinterpret_cast<sockaddr*>(&Addr), &Len);
    return ntohs(Addr.sin_port);
  }

  bool FStarted = false;
  std::vector<SOCKET> FSockets;
  std::vector<u_short> FPorts;
};

// Listening TCP sockets on 127.0.0.1 that never answer a connect: the queue of
// connections waiting to be accepted holds one (the test's own) and is full, so the
// system here (Linux, under Wine) drops further connection requests, and a scanner's
// connect stays unanswered until the scanner gives up on it.
class TSilentPorts {
 public:
  TSilentPorts(u_short After, int Count) {
    WSADATA Data;
    FStarted = WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    for (u_short Port = After + 1; static_cast<int>(FPorts.size()) < Count && Port < After + 200; ++Port)
      if (Hold(Port)) FPorts.push_back(Port);
  }
  ~TSilentPorts() {
    for (SOCKET S : FSockets) closesocket(S);
    if (FStarted) WSACleanup();
  }
  const std::vector<u_short>& Ports() const { return FPorts; }

 private:
  bool Hold(u_short Port) {
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Addr.sin_port = htons(Port);
    SOCKET Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (Listener == INVALID_SOCKET) return false;
    FSockets.push_back(Listener);
    if (bind(Listener, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) != 0 || listen(Listener, 0) != 0)
      return false;
    SOCKET Filler = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (Filler == INVALID_SOCKET) return false;
    FSockets.push_back(Filler);
    return connect(Filler, reinterpret_cast<sockaddr*>(&Addr), sizeof(Addr)) == 0;
  }

  bool FStarted = false;
  std::vector<SOCKET> FSockets;
  std::vector<u_short> FPorts;
};

std::string FoundPortText(u_short Port) {
  std::string Digits = std::to_string(Port);
  if (Digits.size() < 3) Digits = std::string(3 - Digits.size(), '0') + Digits;
  return "Found port 127.0.0.1: " + Digits + ",";
}

TEST(LumidexEndToEnd, ScannerCommandScansAndExitStopsInOrder) {
  TListeners Listeners(2);
  ASSERT_EQ(Listeners.Ports().size(), 2u);
  const u_short Low = Listeners.Ports().front();
  const u_short High = Listeners.Ports().back();
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\r\n"
                        "[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\nPortNumStart=" + std::to_string(Low - 1) +
                        "\r\nPortNumEnd=" + std::to_string(High + 1) +
                        "\r\nLogEnabled=1\r\nLogFileName=HostIPPorts.log\r\n");
  CreateDirectoryA((Folder.Path() + "logs").c_str(), nullptr);
  TLumidexProcess Process;
  ASSERT_TRUE(Process.Start(Folder.Path()));
  HWND Wnd = Process.WaitWindow(StartMs);
  ASSERT_NE(Wnd, nullptr);

  PostMessageA(Wnd, WM_COMMAND, CommandScanner, 0);
  std::string Log;
  const ULONGLONG End = GetTickCount64() + 20000;
  while (GetTickCount64() < End) {
    Log = Folder.Read("logs\\HostIPPorts.log");
    if (Log.find("Port scan stopped") != std::string::npos) break;
    Sleep(100);
  }
  ExitNormally(Process);
  Log = Folder.Read("logs\\HostIPPorts.log");
  EXPECT_NE(Log.find("Port scan started \"127.0.0.1\" (127.0.0.1)."), std::string::npos) << Log;
  for (u_short Port : Listeners.Ports()) EXPECT_NE(Log.find(FoundPortText(Port)), std::string::npos) << Log;
  EXPECT_NE(Log.find("Port scan stopped \"127.0.0.1\" (127.0.0.1)."), std::string::npos) << Log;
}

TEST(LumidexEndToEnd, ExitStopsARunningScanAndWritesItsStopLine) {
  TListeners Listeners(1);
  ASSERT_EQ(Listeners.Ports().size(), 1u);
  // One connect at a time, each silent port held for the scanner's whole probe time
  // (a second): the scan cannot end within seconds of its first found port, however
  // fast the machine.
  const u_short Low = Listeners.Ports().front();
  TSilentPorts Silent(Low, 10);
  ASSERT_EQ(Silent.Ports().size(), 10u);
  TProgramFolder Folder("[Startup]\r\nTrayIcon=0\r\n[Common]\r\nLogFilesPath=logs\\\r\n"
                        "[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\nPortNumStart=" + std::to_string(Low) +
                        "\r\nPortNumEnd=" + std::to_string(Silent.Ports().back()) +
                        "\r\nParallelConnects=1\r\nLogEnabled=1\r\nLogFileName=HostIPPorts.log\r\n");
  CreateDirectoryA((Folder.Path() + "logs").c_str(), nullptr);
  TLumidexProcess Process;
  ASSERT_TRUE(Process.Start(Folder.Path()));
  HWND Wnd = Process.WaitWindow(StartMs);
  ASSERT_NE(Wnd, nullptr);

  PostMessageA(Wnd, WM_COMMAND, CommandScanner, 0);
  std::string Log;
  const ULONGLONG End = GetTickCount64() + 20000;
  while (GetTickCount64() < End && Log.find(FoundPortText(Low)) == std::string::npos) {
    Sleep(100);
    Log = Folder.Read("logs\\HostIPPorts.log");
  }
  ASSERT_NE(Log.find(FoundPortText(Low)), std::string::npos) << Log;
  ASSERT_EQ(Log.find("Port scan stopped"), std::string::npos) << "the scan ended before Exit: " << Log;
  ExitNormally(Process);
  Log = Folder.Read("logs\\HostIPPorts.log");
  const size_t Stopped = Log.find("Port scan stopped \"127.0.0.1\" (127.0.0.1).");
  ASSERT_NE(Stopped, std::string::npos) << Log;
  EXPECT_EQ(Log.find("Port scan stopped", Stopped + 1), std::string::npos) << Log;  // once
}

}  // namespace
