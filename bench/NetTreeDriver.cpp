// Bench driver of the network tree scanner, one run per call:
//   NetTreeDriver walk <threads> <transcript file>
//       40 hosts of an in-process neighbourhood whose host queries take the time
//       a LAN gives them (4 hosts down); prints ms=<walk time>; the transcript
//       holds the records, the notifications and the log lines (time stamps cut).
//   NetTreeDriver nbt <threads> <address>...
//       the hosts named by their addresses, MAC only, through the system's NetBIOS;
//       prints ms=<walk time> and one line "<address> <MAC or nil>" per host.
//   NetTreeDriver stop
//       every host query hangs 5 s; stops a pooled run 1 s in; prints ms=<stop time>.
// A run that cannot be made or does not end prints why on stderr (exit code 1).
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FakeNeighbourhood.h"
#include "common/LmTask.h"
#include "common/VelBinUtils.h"
#include "common/VelStrUtils.h"
#include "engines/NetTree.h"
#include "support/TestSupport.h"

namespace {

constexpr ULONGLONG RunLimitMs = 30 * 60 * 1000;
constexpr int WalkHosts = 40;
constexpr int StopHosts = 40;
constexpr DWORD StopAfterMs = 1000;
constexpr DWORD HangMs = 5000;
constexpr UINT NotifyMessage = WM_MODULE_NOTIFY;

// ---- Host queries with a LAN's delays ----

// Up hosts: lookup 50 ms, MAC 100, OS 250, users 250, shares 100. Down hosts answer
// the lookup, then each query fails after its time-out: MAC 1.5 s, OS 2 s, users 2 s,
// shares 1 s.
struct TDelays {
  DWORD Lookup, Mac, Os, Users, Shares;
};
constexpr TDelays UpDelays = {50, 100, 250, 250, 100};
constexpr TDelays DownDelays = {50, 1500, 2000, 2000, 1000};
constexpr int DownHosts[] = {5, 15, 25, 35};

int HostNumber(const char* Name) {
  const char* Digits = Name;
  while (*Digits && (*Digits < '0' || *Digits > '9')) ++Digits;
  return std::atoi(Digits);
}
int HostNumber(const wchar_t* Name) {
  const wchar_t* Digits = Name;
  while (*Digits && (*Digits < L'0' || *Digits > L'9')) ++Digits;
  return static_cast<int>(std::wcstol(Digits, nullptr, 10));
}

bool IsDown(int Host) {
  for (int D : DownHosts)
    if (D == Host) return true;
  return false;
}
const TDelays& DelaysOf(int Host) { return IsDown(Host) ? DownDelays : UpDelays; }

std::string Two(int N) { return (N < 10 ? "0" : "") + std::to_string(N); }

PChar LanResolve(const char* Name) {
  const int H = HostNumber(Name);
  Sleep(DelaysOf(H).Lookup);
  return StrDup("10.1.0." + std::to_string(H));
}
PChar LanMac(const char* Name) {
  const int H = HostNumber(Name);
  Sleep(DelaysOf(H).Mac);
  return IsDown(H) ? nullptr : StrDup("02 00 5E 00 00 " + Two(H));
}
int32_t LanServerInfo(const char* Name, PChar* OS, PChar* Type) {
  const int H = HostNumber(Name);
  Sleep(DelaysOf(H).Os);
  if (IsDown(H)) return ERROR_BAD_NETPATH;
  if (OS) *OS = FormatServerOS(500, 10, H % 3);
  if (Type) *Type = nullptr;
  return 0;
}
int32_t LanUsers(const wchar_t* Name, TLoggedUser*& Users, int32_t& Count) {
  const int H = HostNumber(Name);
  Users = nullptr;
  Count = 0;
  Sleep(DelaysOf(H).Users);
  if (IsDown(H)) return ERROR_BAD_NETPATH;
  Count = 1 + H % 2;
  Users = static_cast<TLoggedUser*>(std::calloc(Count, sizeof(TLoggedUser)));
  for (int32_t i = 0; i < Count; ++i) Users[i].UserName = StrDup("user" + Two(H) + char('a' + i));
  return 0;
}
int32_t LanShares(const char* Name, TShareInfo*& Shares, int32_t& Count) {
  const int H = HostNumber(Name);
  Shares = nullptr;
  Count = 0;
  Sleep(DelaysOf(H).Shares);
  if (IsDown(H)) return ERROR_BAD_NETPATH;
  Count = 2;
  Shares = static_cast<TShareInfo*>(std::calloc(Count, sizeof(TShareInfo)));
  Shares[0] = {skDisk, StrDup(std::string(Name) + "\\Public"), nullptr, StrDup("Files")};
  Shares[1] = {skPrint, StrDup(std::string(Name) + "\\Printer"), nullptr, nullptr};
  return 0;
}
const TNetTreeQueries LanQueries = {&LanResolve, &LanMac, &LanServerInfo, &LanUsers, &LanShares, &LanShares};

// Every query hangs, then finds nothing.
PChar HangText(const char*) {
  Sleep(HangMs);
  return nullptr;
}
int32_t HangServerInfo(const char*, PChar*, PChar*) {
  Sleep(HangMs);
  return ERROR_BAD_NETPATH;
}
int32_t HangUsers(const wchar_t*, TLoggedUser*& Users, int32_t& Count) {
  Users = nullptr;
  Count = 0;
  Sleep(HangMs);
  return ERROR_BAD_NETPATH;
}
int32_t HangShares(const char*, TShareInfo*& Shares, int32_t& Count) {
  Shares = nullptr;
  Count = 0;
  Sleep(HangMs);
  return ERROR_BAD_NETPATH;
}
const TNetTreeQueries HangingQueries = {&HangText, &HangText, &HangServerInfo, &HangUsers, &HangShares, &HangShares};

// ---- One run ----

struct TNotice {
  WPARAM Record;
  LPARAM Parent;
};

std::vector<TNotice>* Notices = nullptr;

LRESULT CALLBACK SinkProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == NotifyMessage && Notices) {
    Notices->push_back({WParam, LParam});
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

HWND MakeSink() {
  WNDCLASSA Class{};
  Class.lpfnWndProc = &SinkProc;
  Class.hInstance = GetModuleHandleA(nullptr);
  Class.lpszClassName = "NetTreeDriverSink";
  RegisterClassA(&Class);
  // Message-only: the driver runs without a display.
  return CreateWindowExA(0, Class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Class.hInstance, nullptr);
}

std::string TempFile(const char* Tag) {
  char Temp[MAX_PATH];
  GetTempPathA(MAX_PATH, Temp);
  return std::string(Temp) + "NetTreeDriver-" + std::to_string(GetCurrentProcessId()) + "-" + Tag;
}

bool WriteText(const std::string& Path, const std::string& Text) {
  FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F) return false;
  const bool Ok = std::fwrite(Text.data(), 1, Text.size(), F) == Text.size();
  return std::fclose(F) == 0 && Ok;
}

std::string ReadText(const std::string& Path) {
  std::string Text;
  if (FILE* F = std::fopen(Path.c_str(), "rb")) {
    char Buf[4096];
    for (size_t N; (N = std::fread(Buf, 1, sizeof(Buf), F)) > 0;) Text.append(Buf, N);
    std::fclose(F);
  }
  return Text;
}

std::string Shown(const char* S) { return S ? "\"" + std::string(S) + "\"" : "nil"; }

class TRunner {
 public:
  TRunner(int Threads, int Mask) {
    Ini = TempFile("settings.ini");
    LogFile = TempFile("scan.log");
    const size_t Slash = LogFile.rfind('\\');
    Settings = "[Common]\r\nLogFilesPath=" + LogFile.substr(0, Slash) +
               "\r\n[NetworkTree]\r\nLogEnabled=1\r\nLogFileName=" + LogFile.substr(Slash + 1) +
               "\r\nHostInfoThreads=" + std::to_string(Threads) + "\r\nGetHostIP=" + std::to_string(Mask & 1) +
               "\r\nGetHostMAC=" + std::to_string((Mask >> 1) & 1) + "\r\nGetHostOS=" + std::to_string((Mask >> 2) & 1) +
               "\r\nGetHostCurUsers=" + std::to_string((Mask >> 3) & 1) + "\r\n";
    Sink = MakeSink();
  }
  ~TRunner() {
    DeleteFileA(Ini.c_str());
    DeleteFileA(LogFile.c_str());
    if (Sink) DestroyWindow(Sink);
  }

  // Starts a run with these queries; false (and Error) when it cannot.
  bool Start(const TNetTreeQueries& Queries) {
    if (!Sink) return Fail("no window for the notifications");
    if (!WriteText(Ini, Settings)) return Fail("cannot write " + Ini);
    Engine = new TNetTree;
    Engine->SetIniFileName(Ini.c_str());
    if (!Engine->LoadSettings()) return Fail("the engine did not take " + Ini);
    Engine->Queries = Queries;
    Engine->NotifyWnd = Sink;
    Notices = &Seen;
    Started = GetTickCount64();
    Engine->SetState(tsRunning);
    return true;
  }
  // Pumps the notifications until the run has ended and said so.
  bool WaitEnd() {
    for (;;) {
      PumpFor(0);
      const bool Ended = !Seen.empty() && Seen.back().Record == 0 && Seen.back().Parent == -2;
      if (Engine->GetState() == tsStopped && Ended) break;
      if (GetTickCount64() - Started > RunLimitMs)
        return Fail("the walk did not end within " + std::to_string(RunLimitMs / 1000) + " s");
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    Ms = GetTickCount64() - Started;
    return true;
  }
  void Free() {
    if (!Engine) return;
    Engine->NotifyWnd = nullptr;
    TLumidexTask::Free(Engine);
    Engine = nullptr;
    Notices = nullptr;
  }
  bool Fail(const std::string& Why) {
    Error = Why;
    return false;
  }

  // Records, notifications and log lines, comparable between runs.
  std::string Transcript() const {
    std::map<WPARAM, size_t> Index;
    std::string Out = "records\n";
    size_t i = 0;
    for (const TNetNode* N = Engine->GetNodeList(); N; N = N->Next, ++i) Index[reinterpret_cast<WPARAM>(N)] = i + 1;
    for (const TNetNode* N = Engine->GetNodeList(); N; N = N->Next) {
      Out += Shown(N->RemoteName) + " parent=" + std::to_string(Index[reinterpret_cast<WPARAM>(N->Parent)]) +
             " kind=" + std::to_string(N->Kind) + " type=" + std::to_string(N->DisplayType) +
             " comment=" + Shown(N->Comment) + " mask=" + std::to_string(N->InfoMask);
      const int Texts = BitCount(static_cast<uint32_t>(N->InfoMask));
      for (int t = 0; t < Texts && N->InfoTexts; ++t) Out += " " + Shown(N->InfoTexts[t]);
      Out += "\n";
    }
    Out += "notifications\n";
    for (const TNotice& S : Seen) {
      const auto R = Index.find(S.Record);
      const auto P = Index.find(static_cast<WPARAM>(S.Parent));
      Out += (S.Record == 0 ? "0" : R == Index.end() ? "?" : std::to_string(R->second)) + " " +
             (S.Parent < 0 ? std::to_string(S.Parent) : P == Index.end() ? "?" : std::to_string(P->second)) + "\n";
    }
    Out += "log\n";
    const std::string Log = ReadText(LogFile);
    size_t From = 0;
    for (size_t End; (End = Log.find("\r\n", From)) != std::string::npos; From = End + 2)
      Out += Log.substr(From + 21, End - From - 21) + "\n";  // "DD.MM.YYYY HH:MM:SS  " cut
    return Out;
  }

  std::string Ini, LogFile, Settings, Error;
  HWND Sink = nullptr;
  TNetTree* Engine = nullptr;
  std::vector<TNotice> Seen;
  ULONGLONG Started = 0, Ms = 0;
};

void Neighbourhood(TFakeNeighbourhood& Net, const std::vector<std::string>& Hosts) {
  const auto Network = Net.AddNetwork("Bench Network");
  const auto Group = Net.AddDomain(Network, "BENCHNET");
  for (const std::string& H : Hosts) Net.AddServer(Group, H, "bench host");
}

int Walk(int Threads, const char* TranscriptFile) {
  TFakeNeighbourhood Net;
  std::vector<std::string> Hosts;
  for (int i = 1; i <= WalkHosts; ++i) Hosts.push_back("\\\\HOST" + Two(i));
  Neighbourhood(Net, Hosts);
  TRunner Run(Threads, 15);
  if (!Run.Start(LanQueries) || !Run.WaitEnd()) {
    std::fprintf(stderr, "walk: %s\n", Run.Error.c_str());
    return 1;
  }
  const bool Written = WriteText(TranscriptFile, Run.Transcript());
  Run.Free();
  if (!Written) {
    std::fprintf(stderr, "walk: cannot write %s\n", TranscriptFile);
    return 1;
  }
  std::printf("ms=%llu\n", Run.Ms);
  return 0;
}

int Nbt(int Threads, int Count, char** Addresses) {
  TFakeNeighbourhood Net;
  std::vector<std::string> Hosts;
  for (int i = 0; i < Count; ++i) Hosts.push_back(std::string("\\\\") + Addresses[i]);
  Neighbourhood(Net, Hosts);
  TRunner Run(Threads, 2);
  if (!Run.Start(NetLibQueries) || !Run.WaitEnd()) {
    std::fprintf(stderr, "nbt: %s\n", Run.Error.c_str());
    return 1;
  }
  std::printf("ms=%llu\n", Run.Ms);
  for (const TNetNode* N = Run.Engine->GetNodeList(); N; N = N->Next) {
    if (N->DisplayType != RESOURCEDISPLAYTYPE_SERVER) continue;
    const char* Mac = (N->InfoMask & 2) && N->InfoTexts ? N->InfoTexts[0] : nullptr;
    std::printf("%s %s\n", N->RemoteName + 2, Mac ? Mac : "nil");
  }
  Run.Free();
  return 0;
}

int Stop() {
  TFakeNeighbourhood Net;
  std::vector<std::string> Hosts;
  for (int i = 1; i <= StopHosts; ++i) Hosts.push_back("\\\\HOST" + Two(i));
  Neighbourhood(Net, Hosts);
  TRunner Run(NetTreeDefaultHostInfoThreads, 15);
  if (!Run.Start(HangingQueries)) {
    std::fprintf(stderr, "stop: %s\n", Run.Error.c_str());
    return 1;
  }
  const ULONGLONG Until = GetTickCount64() + StopAfterMs;
  while (GetTickCount64() < Until) {
    PumpFor(0);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  const ULONGLONG Before = GetTickCount64();
  Run.Engine->SetState(tsStopped);
  const ULONGLONG Took = GetTickCount64() - Before;
  PumpFor(0);
  std::printf("ms=%llu\n", Took);
  std::fflush(stdout);
  // Pool threads still sleep in their queries: the process ends without waiting.
  ExitProcess(0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Mode = argc > 1 ? argv[1] : "";
  if (Mode == "walk" && argc == 4) return Walk(std::atoi(argv[2]), argv[3]);
  if (Mode == "nbt" && argc >= 4) return Nbt(std::atoi(argv[2]), argc - 3, argv + 3);
  if (Mode == "stop" && argc == 2) return Stop();
  std::fprintf(stderr,
               "usage: NetTreeDriver walk <threads> <transcript> | nbt <threads> <address>... | stop\n");
  return 2;
}
