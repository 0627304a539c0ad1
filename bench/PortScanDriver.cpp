// Bench driver of the port scanner: scans one host with the engine (or with a bare
// connect loop, the floor that the socket layer itself sets) and prints the time.
//   PortScanDriver scan|bare <address> <first port> <last port> <connects in flight> <limit s>
// Connects in flight 0: the engine's own default (no ParallelConnects key in its settings).
// A scan still going after <limit> seconds is stopped there and reported with what it
// found by then (cut=1), so that one slow scan bounds the bench instead of ending it.
// Output, one line: ms=<scan time> found=<n> cut=<0|1> ports=<p1>,<p2>,...
// When the scan cannot be made, a line on stderr says why (exit code 1).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Published.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "engines/PortProber.h"

namespace {

constexpr DWORD PollMs = 2;
// What a stop may take beyond the engine's own stop timeout before the driver gives up.
constexpr ULONGLONG StopGraceMs = 30 * 1000;
constexpr ULONGLONG BareProbeMs = 1000;

struct TResult {
  bool Ok = false;
  bool Cut = false;  // stopped at the limit
  ULONGLONG Ms = 0;
  std::vector<uint32_t> Ports;
  std::string Error;  // why Ok is false
};

bool WriteText(const std::string& Path, const std::string& Text) {
  HANDLE F = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (F == INVALID_HANDLE_VALUE) return false;
  DWORD Written = 0;
  const bool Ok = WriteFile(F, Text.data(), static_cast<DWORD>(Text.size()), &Written, nullptr) && Written == Text.size();
  CloseHandle(F);
  return Ok;
}

TResult ScanWithEngine(const char* Address, uint32_t First, uint32_t Last, int Parallel, ULONGLONG LimitMs) {
  TResult R;
  char Temp[MAX_PATH];
  GetTempPathA(MAX_PATH, Temp);
  const std::string Ini = std::string(Temp) + "PortScanDriver-" + std::to_string(GetCurrentProcessId()) + ".ini";
  std::string Keys = "[HostIPPorts]\r\nDefaultHostName=" + std::string(Address) + "\r\nPortNumStart=" +
                     std::to_string(First) + "\r\nPortNumEnd=" + std::to_string(Last) + "\r\n";
  if (Parallel > 0) Keys += "ParallelConnects=" + std::to_string(Parallel) + "\r\n";
  if (!WriteText(Ini, Keys)) {
    R.Error = "cannot write the settings file " + Ini + ": " + GetSysErrorText(GetLastError());
    return R;
  }
  auto* Engine = new TIPPorts;
  Engine->SetIniFileName(Ini.c_str());
  if (!Engine->LoadSettings() || !Engine->GetHostList()) {
    const int Code = Engine->GetLastErrorCode();
    R.Error = "the engine took no host from " + Ini + " (code " + std::to_string(Code) + ")";
  } else {
    const ULONGLONG Start = GetTickCount64();
    Engine->SetState(tsRunning);
    while (Engine->GetState() != tsStopped && GetTickCount64() - Start < LimitMs) Sleep(PollMs);
    R.Ms = GetTickCount64() - Start;
    if (Engine->GetState() != tsStopped) {
      R.Cut = true;
      Engine->SetState(tsStopped);
      const ULONGLONG Stop = GetTickCount64();
      while (Engine->GetState() != tsStopped && GetTickCount64() - Stop < StopGraceMs) Sleep(PollMs);
    }
    const TScanHost* Host = Engine->GetHostList();
    const int32_t Progress = Observe(Host->Progress);
    const TScanPortsView View = ObserveScanPorts(*Host);
    R.Ports.assign(View.Ports, View.Ports + View.Count);
    if (Engine->GetState() != tsStopped) {
      R.Error = "the scan did not stop within " + std::to_string(StopGraceMs / 1000) + " s of its limit";
    } else if (R.Cut) {
      R.Ok = true;
    } else if (Progress != psScanned) {
      // Below 0: the host's scan ended on that error with ports left unprobed.
      const int Code = Progress < 0 ? -Progress : Engine->GetLastErrorCode();
      R.Error = "the host's scan ended at progress " + std::to_string(Progress) + ", error " + std::to_string(Code) +
                ": " + GetSysErrorText(static_cast<DWORD>(Code));
    } else {
      R.Ok = true;
    }
  }
  TLumidexTask::Free(Engine);
  DeleteFileA(Ini.c_str());
  return R;
}

// The least a scan of this shape costs here: the same connects in flight, nothing else
// (but a loopback connect that met itself, which no listener made, is not counted).
TResult ScanBare(const char* Address, uint32_t First, uint32_t Last, int Parallel, ULONGLONG LimitMs) {
  TResult R;
  WSADATA Data;
  if (const int Code = WSAStartup(MAKEWORD(2, 2), &Data); Code != 0) {
    R.Error = "the socket library did not start: " + GetSysErrorText(static_cast<DWORD>(Code));
    return R;
  }
  struct TSlot {
    SOCKET Socket;
    uint32_t Port;
    ULONGLONG Deadline;
  };
  struct TSet {
    u_int Count;
    SOCKET Sockets[MaxParallelConnects];
  };
  static TSet Write, Except;
  std::vector<TSlot> Slots;
  sockaddr_in Target{};
  Target.sin_family = AF_INET;
  Target.sin_addr.s_addr = inet_addr(Address);
  const int InFlight = Parallel > 0 ? Parallel : DefaultParallelConnects;
  const size_t Window = static_cast<size_t>(std::clamp(InFlight, 1, MaxParallelConnects));
  const ULONGLONG Start = GetTickCount64();
  uint32_t Next = First;
  while ((Next <= Last || !Slots.empty()) && GetTickCount64() - Start < LimitMs) {
    while (Slots.size() < Window && Next <= Last) {
      SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (S == INVALID_SOCKET) break;
      u_long NonBlocking = 1;
      ioctlsocket(S, FIONBIO, &NonBlocking);
      Target.sin_port = htons(static_cast<u_short>(Next));
      if (connect(S, reinterpret_cast<sockaddr*>(&Target), sizeof(Target)) == 0) {
        if (!ConnectedToItself(S)) R.Ports.push_back(Next);
        closesocket(S);
      } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
        Slots.push_back({S, Next, GetTickCount64() + BareProbeMs});
      } else {
        closesocket(S);
      }
      ++Next;
    }
    if (Slots.empty()) continue;
    Write.Count = Except.Count = 0;
    for (const TSlot& Slot : Slots) Write.Sockets[Write.Count++] = Except.Sockets[Except.Count++] = Slot.Socket;
    timeval Timeout{0, 100000};
    select(0, nullptr, reinterpret_cast<fd_set*>(&Write), reinterpret_cast<fd_set*>(&Except), &Timeout);
    const ULONGLONG Now = GetTickCount64();
    for (size_t i = 0; i < Slots.size();) {
      const SOCKET S = Slots[i].Socket;
      const bool Ready = std::find(Write.Sockets, Write.Sockets + Write.Count, S) != Write.Sockets + Write.Count ||
                         std::find(Except.Sockets, Except.Sockets + Except.Count, S) != Except.Sockets + Except.Count;
      if (!Ready && Slots[i].Deadline > Now) {
        ++i;
        continue;
      }
      int Error = 1;
      int Len = sizeof(Error);
      if (Ready && getsockopt(S, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Len) == 0 && Error == 0 &&
          !ConnectedToItself(S))
        R.Ports.push_back(Slots[i].Port);
      closesocket(S);
      Slots[i] = Slots.back();
      Slots.pop_back();
    }
  }
  R.Ms = GetTickCount64() - Start;
  R.Cut = Next <= Last || !Slots.empty();
  R.Ok = true;
  for (const TSlot& Slot : Slots) closesocket(Slot.Socket);
  std::sort(R.Ports.begin(), R.Ports.end());
  WSACleanup();
  return R;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: PortScanDriver scan|bare <address> <first> <last> <parallel> <limit s>\n");
    return 2;
  }
  const std::string Mode = argv[1];
  const auto First = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto Last = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const int Parallel = std::atoi(argv[5]);
  const ULONGLONG LimitMs = std::strtoull(argv[6], nullptr, 10) * 1000;
  TResult R;
  if (Mode == "scan") R = ScanWithEngine(argv[2], First, Last, Parallel, LimitMs);
  else if (Mode == "bare") R = ScanBare(argv[2], First, Last, Parallel, LimitMs);
  else {
    std::fprintf(stderr, "PortScanDriver: unknown mode %s (scan or bare)\n", Mode.c_str());
    return 2;
  }
  std::string Ports;
  for (uint32_t P : R.Ports) Ports += (Ports.empty() ? "" : ",") + std::to_string(P);
  std::printf("ms=%llu found=%zu cut=%d ports=%s\n", static_cast<unsigned long long>(R.Ms), R.Ports.size(), R.Cut ? 1 : 0,
              Ports.c_str());
  if (!R.Ok) std::fprintf(stderr, "PortScanDriver: %s\n", R.Error.c_str());
  return R.Ok ? 0 : 1;
}
