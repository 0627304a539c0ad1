// Bench driver of the soak, run under Wine by bench/soak.sh in a network namespace:
//   SoakDriver <folder> <conns polls> <sessions polls> <tree runs> <scans> <minutes> <together|apart>
//              <first port> <last port>
// The program's own main window (no tray icon) makes the four engines and opens their
// windows from the real LumUiLib.dll beside the driver, and every start and stop goes
// through the tray's commands, as a user's clicks would. Each window is subclassed to
// count the notifications it is sent: a list for each poll of the two monitors, the
// end of each run of the network tree and of the scanner.
//   connections: the namespace's tables, which the script's helper keeps churning;
//   sessions:    the fake network library's local server, a tenth of its sessions and
//                files replaced after each poll;
//   network tree: the test network provider's neighbourhood through the system's
//                router, every host detail on (the fake network library answers them);
//   scanner:     127.0.0.1 and 127.0.0.2, ports <first>-<last>; every tenth scan is
//                stopped as soon as it has begun and started again at once.
// Both monitors poll at UpdateTimeInterval 1 with a wait step of StepMs instead of
// their 100 ms, through the monitors' WaitStep.
// A phase runs its modules to a target; then they are stopped, the windows' queues are
// emptied and the figures taken. Each group of modules (all four together, or each
// apart) has a warm-up phase of WarmPercent of its counts and the rest. Output, one
// name=value line each:
//   module name=<m> polls=<n> warm=<w> seconds=<s> interrupted=<i> cut=<0|1>
//   figures group=<g> when=<warm|end> heap=<bytes> handles=<h> gdi=<g> user=<u> windows=<w>
//   logs max_bytes=<largest file seen> total_bytes=<folder at the end> files=<n>
// The groups share the time limit <minutes> evenly; a group's phases end at its share
// whatever they have done (cut=1). A run that cannot
// be made prints why on stderr (exit code 1).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "FakeApi.h"
#include "common/Interfaces.h"
#include "common/LmTask.h"
#include "common/Settings.h"
#include "engines/HostSNMP_IP.h"
#include "engines/HostSsnFiles.h"
#include "netlib/VelNetLib.h"
#include "shell/MainWnd.h"
#include "support/TestSupport.h"

namespace {

// LUMIDEX_SOAK_STEP_MS and LUMIDEX_SOAK_NO_HOLD make the window's thread lag further.
const DWORD StepMs = [] {
  const char* S = std::getenv("LUMIDEX_SOAK_STEP_MS");
  return S ? static_cast<DWORD>(std::atoi(S)) : DWORD{5};
}();
const bool NoHold = std::getenv("LUMIDEX_SOAK_NO_HOLD") != nullptr;
constexpr int WarmPercent = 5;
constexpr int InterruptEvery = 10;  // scans
constexpr DWORD LogSampleMs = 1000;
constexpr double PumpMs = 20;
constexpr double EndGraceMs = 60000;  // past the time limit, for a run's end to be told
constexpr int SettleRounds = 20;
constexpr DWORD SettleMs = 100;
constexpr int Users = 60;     // names the sessions are spread over
constexpr int Sessions = 100;
constexpr int Files = 400;
constexpr int ReplacedShare = 10;  // of every hundred sessions and files, each poll

int Fail(const std::string& Why) {
  std::fprintf(stderr, "SoakDriver: %s\n", Why.c_str());
  return 1;
}

// ---- The monitors' wait ----

// The window's thread, named when a fault's stack is printed.
DWORD MainThreadId = 0;
// A monitor at its phase's target waits here for its stop: the window's thread, which
// its sends keep busy, must get round to the tray's command.
std::atomic<bool> Held[2];  // connections, sessions

void MonitorWait(TLumidexTask* Engine, std::atomic<bool>& Hold) {
  SleepEx(StepMs, FALSE);
  while (!NoHold && Hold.load() && Engine->GetState() == tsRunning) SleepEx(StepMs, FALSE);
}

// ---- The fake server ----

class TServer {
 public:
  explicit TServer(const TFakeLib& Fake)
      : FSetSessions(Fake.Proc<TFakeNetSetSessions>("FakeNetSetSessions")),
        FSetFiles(Fake.Proc<TFakeNetSetOpenFiles>("FakeNetSetOpenFiles")) {
    for (int u = 0; u < Users; ++u) FUsers.push_back(L"user" + std::to_wstring(u));
    for (int s = 0; s < Sessions; ++s) FSessions.push_back(NewSession());
    for (int f = 0; f < Files; ++f) FFiles.push_back(NewFile());
  }
  bool Ready() const { return FSetSessions && FSetFiles; }
  // A tenth of the sessions and of the files closed, as many opened.
  void Replace() {
    for (int i = 0; i < Sessions * ReplacedShare / 100; ++i) FSessions[Next() % FSessions.size()] = NewSession();
    for (int i = 0; i < Files * ReplacedShare / 100; ++i) FFiles[Next() % FFiles.size()] = NewFile();
    Publish();
  }
  void Publish() {
    std::vector<FakeSession> S;
    for (const TSession& R : FSessions) S.push_back({R.Client.c_str(), FUsers[R.User].c_str(), 600, 10, 1, 0});
    std::vector<FakeOpenFile> F;
    // A file belongs to the user of some open session, so that users come and go.
    for (const TFile& R : FFiles)
      F.push_back({R.Id, 1, 0, R.Path.c_str(), FUsers[FSessions[R.Id % FSessions.size()].User].c_str(), nullptr});
    FSetSessions(L"", S.data(), static_cast<DWORD>(S.size()));
    FSetFiles(L"", F.data(), static_cast<DWORD>(F.size()));
  }

 private:
  struct TSession {
    std::wstring Client;
    size_t User;
  };
  struct TFile {
    DWORD Id;
    std::wstring Path;
  };
  uint32_t Next() {
    FSeed = FSeed * 1664525u + 1013904223u;
    return FSeed >> 8;
  }
  TSession NewSession() { return {L"\\\\PC" + std::to_wstring(++FSerial), Next() % FUsers.size()}; }
  TFile NewFile() {
    ++FSerial;
    return {static_cast<DWORD>(FSerial), L"D:\\Shares\\dir" + std::to_wstring(FSerial % 13) + L"\\file" +
                                             std::to_wstring(FSerial) + L".dat"};
  }

  TFakeNetSetSessions FSetSessions;
  TFakeNetSetOpenFiles FSetFiles;
  std::vector<std::wstring> FUsers;
  std::vector<TSession> FSessions;
  std::vector<TFile> FFiles;
  uint32_t FSeed = 12345;
  uint32_t FSerial = 0;
};

// The hosts of the test network provider answer every detail.
bool ScriptHosts(const TFakeLib& Fake) {
  auto SetInfo = Fake.Proc<TFakeNetSetServerInfo>("FakeNetSetServerInfo");
  auto SetUsers = Fake.Proc<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers");
  auto SetAdapter = Fake.Proc<TFakeNetbiosSetAdapter>("FakeNetbiosSetAdapter");
  if (!SetInfo || !SetUsers || !SetAdapter) return false;
  const FakeServerInfo Info{500, 10, 0, 0x1003, L"soak host"};
  const FakeWkstaUser HostUsers[] = {{L"alice", L"LUMIDEXNET", L"", L"\\\\DC"}, {L"bob", L"LUMIDEXNET", L"", L"\\\\DC"}};
  const BYTE Mac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};
  for (const wchar_t* Host : {L"localhost", L"127.0.0.2"}) {
    SetInfo(Host, &Info);
    SetUsers(Host, HostUsers, 2);
  }
  for (const char* Name : {"*", "LOCALHOST", "localhost", "127.0.0.1", "127.0.0.2"}) SetAdapter(Name, Mac);
  return true;
}

// ---- The figures ----

struct TFigures {
  unsigned long long Heap = 0;
  DWORD Handles = 0, Gdi = 0, User = 0, Windows = 0;
};

BOOL CALLBACK CountChild(HWND, LPARAM Count) {
  ++*reinterpret_cast<DWORD*>(Count);
  return TRUE;
}

// The process's windows and their children, top-level ones by EnumWindows.
BOOL CALLBACK CountWindow(HWND Wnd, LPARAM Count) {
  DWORD Pid = 0;
  GetWindowThreadProcessId(Wnd, &Pid);
  if (Pid != GetCurrentProcessId()) return TRUE;
  ++*reinterpret_cast<DWORD*>(Count);
  EnumChildWindows(Wnd, &CountChild, Count);
  return TRUE;
}

// Where the system does not count the process's handles (Wine answers 0), the handle
// values that name an object: the table is filled from its low end.
DWORD HandleCount() {
  DWORD Count = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &Count) && Count > 0) return Count;
  constexpr uintptr_t Step = 4, Last = uintptr_t{1} << 20, Gap = 4096;
  uintptr_t LastValid = 0;
  for (uintptr_t H = Step; H < Last && H - LastValid <= Gap * Step; H += Step) {
    DWORD Flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(H), &Flags)) {
      ++Count;
      LastValid = H;
    }
  }
  return Count;
}

TFigures Measure() {
  TFigures F;
  F.Heap = HeapBytesInUse();
  F.Handles = HandleCount();
  F.Gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  F.User = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  EnumWindows(&CountWindow, reinterpret_cast<LPARAM>(&F.Windows));
  return F;
}

// ---- The log folder ----

struct TLogs {
  std::string Folder;  // ends in a backslash
  unsigned long long MaxBytes = 0, TotalBytes = 0;
  DWORD Files = 0;
  void Sample() {
    WIN32_FIND_DATAA Found;
    const HANDLE Find = FindFirstFileA((Folder + "*").c_str(), &Found);
    if (Find == INVALID_HANDLE_VALUE) return;
    TotalBytes = 0;
    Files = 0;
    do {
      if (Found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const unsigned long long Size = (static_cast<unsigned long long>(Found.nFileSizeHigh) << 32) | Found.nFileSizeLow;
      MaxBytes = std::max(MaxBytes, Size);
      TotalBytes += Size;
      ++Files;
    } while (FindNextFileA(Find, &Found));
    FindClose(Find);
  }
};

// ---- The modules ----

enum TKind { kMonitor, kRuns };

struct TModule {
  const char* Name;
  int Index;  // the program's module index
  TKind Kind;
  std::atomic<bool>* Hold = nullptr;  // a monitor's
  long Target = 0;
  long Count = 0;     // polls or ended runs so far
  long Warm = 0;      // of them in warm-up
  long PhaseEnd = 0;  // the current phase's target
  long Interrupted = 0;
  long Starts = 0;
  long CountAtStart = 0;  // Count when the last run was started
  bool InterruptPending = false;
  bool Begun = false;  // the run to interrupt has told of a host
  double Seconds = 0;
  double PhaseStarted = 0;
  bool Cut = false;
  HWND Wnd = nullptr;
};

TModule Modules[] = {
    {"conns", miSNMPConns, kMonitor, &Held[0]},
    {"sessions", miSessionsFiles, kMonitor, &Held[1]},
    {"nettree", miNetTree, kRuns},
    {"scanner", miIPPorts, kRuns},
};

TServer* Server = nullptr;

// Counts what the window is sent, then lets it handle it.
LRESULT CALLBACK CountingProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR Ref) {
  auto& M = *reinterpret_cast<TModule*>(Ref);
  const LRESULT Result = DefSubclassProc(Wnd, Msg, WParam, LParam);
  if (Msg != WM_MODULE_NOTIFY) return Result;
  if (M.Kind == kMonitor && LParam == 0) {
    if (++M.Count >= M.PhaseEnd) M.Hold->store(true);
    // The worker waits for this send: the server changes between two of its polls.
    if (M.Index == miSessionsFiles && Server) Server->Replace();
  } else if (M.Kind == kRuns && WParam == 0 && LParam == MN_RUN_ENDED) {
    ++M.Count;
  } else if (M.Kind == kRuns && WParam != 0) {
    M.Begun = true;
  }
  return Result;
}

class TSoak {
 public:
  TSoak(TWndMain& Main, TLogs& Logs) : FMain(Main), FLogs(Logs) {}
  // When the phases that follow end whatever they have done.
  void SetDeadline(double At) { FDeadline = At; }

  // The program's tray command: start or stop, as the engine's state says.
  void StartStop(TModule& M) {
    SendMessageA(FMain.Handle, WM_COMMAND, ModuleCommand(M.Index, maStartStop), 0);
  }
  TLumidexTask* Engine(const TModule& M) const { return FMain.Modules[M.Index]; }
  bool Stopped(const TModule& M) const { return Engine(M)->GetState() == tsStopped; }

  // Runs the group's modules to their phase ends (or the deadline), then stops them.
  void RunPhase(const std::vector<TModule*>& Group) {
    for (TModule* M : Group) M->PhaseStarted = NowMs();
    std::vector<TModule*> Going = Group;
    while (!Going.empty()) {
      Pump();
      const bool Late = NowMs() > FDeadline;
      for (auto It = Going.begin(); It != Going.end();) {
        TModule& M = **It;
        if (Late && !M.Cut && M.Count < M.PhaseEnd) M.Cut = true;
        if (Drive(M, Late || M.Count >= M.PhaseEnd)) {
          M.Seconds += (NowMs() - M.PhaseStarted) / 1000.0;
          It = Going.erase(It);
        } else {
          ++It;
        }
      }
      if (NowMs() - FLastSample > LogSampleMs) {
        FLogs.Sample();
        FLastSample = NowMs();
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
  }

  // Engines stopped, queues emptied: the figures once two looks agree on the handles.
  TFigures Quiet() {
    TFigures Last = Settled();
    for (int i = 0; i < SettleRounds; ++i) {
      const TFigures Now = Settled();
      if (Now.Handles == Last.Handles) return Now;
      Last = Now;
    }
    return Last;
  }

 private:
  TFigures Settled() {
    const double Until = NowMs() + SettleMs;
    while (NowMs() < Until) {
      Pump();
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    MSG Msg;
    while (PeekMessageA(&Msg, nullptr, 0, 0, PM_NOREMOVE) && NowMs() < Until + SettleMs) Pump();
    return Measure();
  }

  // The queue for a while at most: the monitors' sends keep it from ever being empty.
  void Pump() {
    const double Until = NowMs() + PumpMs;
    MSG Msg;
    while (NowMs() < Until && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      if (FMain.UiLib.PreTranslate(Msg)) continue;
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
  }

  // One look at a module; true once it has reached its end and is stopped.
  bool Drive(TModule& M, bool Enough) {
    if (M.Kind == kMonitor) {
      if (Enough) {
        if (!Stopped(M)) StartStop(M);
        return Stopped(M);
      }
      if (Stopped(M)) Start(M);
      return false;
    }
    if (Stopped(M)) {
      // The window has not been told of the end yet: it is no run's end until then.
      if (M.Count == M.CountAtStart && M.Starts > 0 && NowMs() < FDeadline + EndGraceMs) return false;
      if (Enough) return true;
      Start(M);
      M.InterruptPending = M.Index == miIPPorts && M.Starts % InterruptEvery == 0;
      M.Begun = false;
      return false;
    }
    if (Enough && M.Cut) StartStop(M);  // the time is up: no run is waited for
    if (M.InterruptPending && M.Begun) {
      // A stop as soon as the scan has begun, and at once the next start.
      M.InterruptPending = false;
      StartStop(M);
      if (Stopped(M)) {
        ++M.Interrupted;
        if (!Enough) {
          Start(M);
          M.CountAtStart = M.Count + 1;  // the stopped run's end is still to come
        }
      }
    }
    return false;
  }

  void Start(TModule& M) {
    if (M.Hold) M.Hold->store(false);
    ++M.Starts;
    M.CountAtStart = M.Count;
    StartStop(M);
  }

  TWndMain& FMain;
  TLogs& FLogs;
  double FDeadline = 0;
  double FLastSample = 0;
};

void PrintFigures(const char* Group, const char* When, const TFigures& F) {
  std::printf("figures group=%s when=%s heap=%llu handles=%lu gdi=%lu user=%lu windows=%lu\n", Group, When, F.Heap,
              F.Handles, F.Gdi, F.User, F.Windows);
  std::fflush(stdout);
}

TLumidexTask* MakeConns() {
  auto* Engine = new TSNMPConns();
  Engine->WaitStep = [Engine] { MonitorWait(Engine, Held[0]); };
  return Engine;
}

TLumidexTask* MakeSessions() {
  auto* Engine = new TSessionsFiles();
  Engine->WaitStep = [Engine] { MonitorWait(Engine, Held[1]); };
  return Engine;
}

std::string Settings(const std::string& Folder, int FirstPort, int LastPort) {
  auto Log = [](const char* Name) { return std::string("LogEnabled=1\r\nLogFileName=") + Name + "\r\n"; };
  return std::string("[") + SectionStartup + "]\r\nTrayIcon=0\r\n" +
         "[" + SectionCommon + "]\r\nLogFilesPath=" + Folder + "logs\r\nLogMaxSize=1024\r\n" +
         "[" + SectionSNMPConn + "]\r\nUpdateTimeInterval=1\r\n" + Log("Conns.log") +
         "[" + SectionSessionsFiles + "]\r\nUpdateTimeInterval=1\r\nDefaultHostName=\r\n" + Log("Sessions.log") +
         "[" + SectionNetworkTree + "]\r\nGetHostIP=1\r\nGetHostMAC=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\n" +
         Log("NetTree.log") +
         "[" + SectionIPPorts + "]\r\nDefaultHostName=127.0.0.1;127.0.0.2\r\nPortNumStart=" +
         std::to_string(FirstPort) + "\r\nPortNumEnd=" + std::to_string(LastPort) + "\r\n" + Log("Scanner.log");
}

}  // namespace

// A fault no handler took prints its stack as module offsets before the process goes:
// Wine's debugger may hang and leave nothing.
LONG WINAPI PrintFault(EXCEPTION_POINTERS* Info) {
  const DWORD Code = Info->ExceptionRecord->ExceptionCode;
  if (Code != EXCEPTION_ACCESS_VIOLATION && Code != EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
  std::fprintf(stderr, "fault %08lx at %p thread %lu (main %lu) reading %p\n", Code,
               Info->ExceptionRecord->ExceptionAddress, GetCurrentThreadId(), MainThreadId,
               reinterpret_cast<void*>(Info->ExceptionRecord->ExceptionInformation[1]));
  CONTEXT Context = *Info->ContextRecord;
  for (int Frame = 0; Frame < 64; ++Frame) {
    DWORD64 Base = 0;
    PRUNTIME_FUNCTION Function = RtlLookupFunctionEntry(Context.Rip, &Base, nullptr);
    HMODULE Module = nullptr;
    char Name[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(Context.Rip), &Module))
      GetModuleFileNameA(Module, Name, MAX_PATH);
    std::fprintf(stderr, "  #%d %p %s+0x%llx\n", Frame, reinterpret_cast<void*>(Context.Rip), Name,
                 static_cast<unsigned long long>(Context.Rip - reinterpret_cast<DWORD64>(Module)));
    if (!Function) {
      // A leaf: the return address is on top of the stack.
      Context.Rip = *reinterpret_cast<DWORD64*>(Context.Rsp);
      Context.Rsp += 8;
    } else {
      void* Handler = nullptr;
      DWORD64 Frame0 = 0;
      RtlVirtualUnwind(UNW_FLAG_NHANDLER, Base, Context.Rip, Function, &Context, &Handler, &Frame0, nullptr);
    }
    if (!Context.Rip) break;
  }
  std::fflush(stderr);
  // Wine's crash debugger may hang: the process ends here, with the stack printed.
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_CONTINUE_SEARCH;
}

int main(int Argc, char** Argv) {
  MainThreadId = GetCurrentThreadId();
  SetUnhandledExceptionFilter(&PrintFault);
  if (Argc != 10)
    return Fail("usage: SoakDriver <folder> <conns polls> <sessions polls> <tree runs> <scans> <minutes> "
                "<together|apart> <first port> <last port>");
  std::string Folder = Argv[1];
  if (Folder.back() != '\\') Folder += '\\';
  // A count of 0 leaves the module out (its window opens all the same).
  for (int i = 0; i < 4; ++i) Modules[i].Target = std::max(0L, std::atol(Argv[2 + i]));
  const double Minutes = std::atof(Argv[6]);
  const bool Together = std::string(Argv[7]) == "together";
  const int FirstPort = std::atoi(Argv[8]), LastPort = std::atoi(Argv[9]);

  NetApiSetLibraryName(kFakeNetApiDll);
  TFakeLib Fake(kFakeNetApiDll);
  if (!Fake.Loaded()) return Fail("the fake network library is not beside the driver");
  TServer Scripted(Fake);
  if (!Scripted.Ready() || !ScriptHosts(Fake)) return Fail("the fake network library lacks its script exports");
  Scripted.Publish();
  Server = &Scripted;

  TLogs Logs{Folder + "logs\\"};
  CreateDirectoryA(Logs.Folder.c_str(), nullptr);
  const std::string Ini = Folder + "Lumidex.ini";
  if (!WriteWholeFile(Ini, Settings(Folder, FirstPort, LastPort))) return Fail("cannot write " + Ini);

  TModuleKinds Kinds = ProgramModuleKinds;
  Kinds[miSNMPConns].Create = &MakeConns;
  Kinds[miSessionsFiles].Create = &MakeSessions;
  int Code = 0;
  {
    TWndMain Main(GetModuleHandleA(nullptr), Ini, Kinds);
    if (!Main.Handle) return Fail("no main window");
    for (TModule& M : Modules) {
      SendMessageA(Main.Handle, WM_COMMAND, ModuleCommand(M.Index, maShowWindow), 0);
      TLumidexTask* Engine = Main.Modules[M.Index];
      M.Wnd = Engine ? Engine->NotifyWnd.load() : nullptr;
      if (!M.Wnd || !SetWindowSubclass(M.Wnd, &CountingProc, 1, reinterpret_cast<DWORD_PTR>(&M))) {
        Code = Fail(std::string("the ") + M.Name + " window did not open");
        break;
      }
    }
    if (Code == 0) {
      TSoak Soak(Main, Logs);
      std::vector<std::vector<TModule*>> Groups;
      for (TModule& M : Modules) {
        if (M.Target == 0) continue;
        if (Groups.empty() || !Together) Groups.emplace_back();
        Groups.back().push_back(&M);
      }
      for (const auto& Group : Groups) {
        const std::string Name = Together ? "all" : Group[0]->Name;
        Soak.SetDeadline(NowMs() + Minutes * 60000.0 / static_cast<double>(Groups.size()));
        for (TModule* M : Group) M->PhaseEnd = std::max(1L, M->Target * WarmPercent / 100);
        Soak.RunPhase(Group);
        for (TModule* M : Group) M->Warm = M->Count;
        PrintFigures(Name.c_str(), "warm", Soak.Quiet());
        for (TModule* M : Group) M->PhaseEnd = M->Target;
        Soak.RunPhase(Group);
        PrintFigures(Name.c_str(), "end", Soak.Quiet());
      }
      for (const TModule& M : Modules)
        std::printf("module name=%s polls=%ld warm=%ld seconds=%.1f interrupted=%ld cut=%d\n", M.Name, M.Count,
                    M.Warm, M.Seconds, M.Interrupted, M.Cut ? 1 : 0);
    }
    for (TModule& M : Modules)
      if (M.Wnd && IsWindow(M.Wnd)) RemoveWindowSubclass(M.Wnd, &CountingProc, 1);
  }
  Server = nullptr;
  Logs.Sample();
  std::printf("logs max_bytes=%llu total_bytes=%llu files=%lu\n", Logs.MaxBytes, Logs.TotalBytes, Logs.Files);
  std::fflush(stdout);
  return Code;
}
