// TIPPorts: host list, coordinator, one prober thread per host, and the log messages.
#include "engines/HostIPPorts.h"

#include <mstcpip.h>
#include <process.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>

#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetLib.h"

namespace {

constexpr uint32_t FirstPort = 1;
constexpr uint32_t LastPort = 65535;
constexpr DWORD ProbeTimeoutMs = 1000;     // each connect's own limit
constexpr DWORD CheckpointMs = 100;        // longest wait between two looks at the run state
constexpr uint32_t PortsPerPost = 64;      // the window hears of a host after this many ports
constexpr DWORD SocketRetryMs = 20;
constexpr int SocketRetries = 50;          // about a second without any socket: the scan gives up
constexpr DWORD CoordinatorPollMs = 100;
constexpr DWORD PauseSlackMs = 20;         // a checkpoint longer than this was a suspension
constexpr uint32_t MinResultCapacity = 16;

// The messages belong to the engine kind: the UI thread may reload them while workers log.
struct TMessages {
  std::mutex Lock;
  std::string Started = DefaultMsgScanStarted;
  std::string Stopped = DefaultMsgScanStopped;
  std::string Found = DefaultMsgPortFound;
  std::string WinSockError = DefaultMsgWinSockError;

  std::string* Text(int Key) {
    switch (Key) {
      case MsgScanStarted: return &Started;
      case MsgScanStopped: return &Stopped;
      case MsgPortFound: return &Found;
      case MsgWinSockError: return &WinSockError;
      default: return nullptr;
    }
  }
};

TMessages& Messages() {
  static TMessages M;
  return M;
}

template <class T>
void Publish(T& Field, T Value) {
  std::atomic_ref<T>(Field).store(Value, std::memory_order_release);
}

template <class T>
T Observe(T& Field) {
  return std::atomic_ref<T>(Field).load(std::memory_order_acquire);
}

// A socket set as select takes it, sized for the largest window (the system's
// fd_set is a count and an array; its default size is only 64).
struct TSocketSet {
  u_int fd_count;
  SOCKET fd_array[IPPortsMaxParallelConnects];

  fd_set* Get() { return reinterpret_cast<fd_set*>(this); }
};
static_assert(offsetof(TSocketSet, fd_array) == offsetof(fd_set, fd_array));

// The ports of one pass: a range, or the list of ports to try again.
class TPortSource {
 public:
  TPortSource(uint32_t First, uint32_t Last) : FNext(First), FLast(Last) {}
  explicit TPortSource(const std::vector<uint32_t>& List) : FList(&List) {}

  bool Empty() const { return FList ? FIndex >= FList->size() : FNext > FLast; }
  uint32_t Peek() const { return FList ? (*FList)[FIndex] : FNext; }
  uint32_t Take() { return FList ? (*FList)[FIndex++] : FNext++; }
  uint32_t Next() const { return FNext; }

 private:
  uint32_t FNext = 0;
  uint32_t FLast = 0;
  const std::vector<uint32_t>* FList = nullptr;
  size_t FIndex = 0;
};

}  // namespace

// ---- Messages ----

bool LoadIPPortsMessages(TIniFile& LanguageFile) {
  TMessages& M = Messages();
  for (int Key : {MsgScanStarted, MsgScanStopped, MsgPortFound, MsgWinSockError}) {
    const std::string Current = IPPortsMessage(Key);
    std::string Text = LanguageFile.ReadString(IPPortsSection, std::to_string(Key), Current);
    std::lock_guard<std::mutex> Lock(M.Lock);
    *M.Text(Key) = std::move(Text);
  }
  return !LanguageFile.FileName.empty();
}

std::string IPPortsMessage(int Key) {
  TMessages& M = Messages();
  std::lock_guard<std::mutex> Lock(M.Lock);
  const std::string* Text = M.Text(Key);
  return Text ? *Text : std::string();
}

std::string FormatFoundPort(const char* IP, uint32_t Port, const char* Service) {
  return FormatMsg(IPPortsMessage(MsgPortFound), {IP, Port, Service});
}

bool ConnectedToItself(SOCKET Socket) {
  sockaddr_in Local{};
  sockaddr_in Remote{};
  int LocalLen = sizeof(Local);
  int RemoteLen = sizeof(Remote);
  if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Local), &LocalLen) != 0 ||
      getpeername(Socket, reinterpret_cast<sockaddr*>(&Remote), &RemoteLen) != 0)
    return false;
  return Local.sin_addr.s_addr == Remote.sin_addr.s_addr && Local.sin_port == Remote.sin_port;
}

// ---- Host records ----

// A retired result array: the window may still be reading it.
struct TRetired {
  void* Block;
  TRetired* Next;
};

// The record the window reads comes first, so the list's TScanHost pointers lead here.
struct TIPPorts::THostEntry {
  TScanHost Rec;
  TIPPorts* Owner;
  uint32_t Capacity;  // of Rec.Ports and Rec.Services
  TRetired* Retired;
  bool Busy;          // a prober holds the record (data lock)
  std::atomic<bool> Deleted;
};

namespace {
template <class TEntry>
TEntry* EntryOf(TScanHost* Rec) {
  static_assert(std::is_standard_layout_v<TEntry> && offsetof(TEntry, Rec) == 0);
  return reinterpret_cast<TEntry*>(Rec);
}
}  // namespace

void TIPPorts::FreeResults(THostEntry& Host) {
  TScanHost& Rec = Host.Rec;
  for (uint32_t i = 0; i < Rec.PortCount; ++i) StrFree(Rec.Services[i]);
  std::free(Rec.Ports);
  std::free(Rec.Services);
  Rec.Ports = nullptr;
  Rec.Services = nullptr;
  Rec.PortCount = 0;
  Host.Capacity = 0;
  while (TRetired* R = Host.Retired) {
    Host.Retired = R->Next;
    std::free(R->Block);
    delete R;
  }
}

void TIPPorts::FreeHost(THostEntry* Host) {
  FreeResults(*Host);
  StrFree(Host->Rec.Name);
  StrFree(Host->Rec.IP);
  delete Host;
}

// ---- Engine ----

TIPPorts::TIPPorts() {
  ThreadProc = &Coordinator;
  StopTimeout = IPPortsStopTimeout;
  const int32_t Code = WinSockCtrl(wsStart);
  FWinSockHeld = Code == 0;
  LastError = Code;
  // WSAIoctl is not among the linked socket library's functions; the connect option
  // it is wanted for exists from Windows 8 on.
  FWs2Module.reset(LoadLibraryA("WS2_32.DLL"));
  if (FWs2Module)
    FWSAIoctl = reinterpret_cast<TWSAIoctl>(reinterpret_cast<void*>(GetProcAddress(FWs2Module.get(), "WSAIoctl")));
}

// Runs once the coordinator has ended, so no prober is left.
TIPPorts::~TIPPorts() {
  while (HostList) {
    THostEntry* Host = EntryOf<THostEntry>(HostList);
    HostList = HostList->Next;
    FreeHost(Host);
  }
  for (THostEntry* Host : FGraveyard) FreeHost(Host);
  if (FWinSockHeld) WinSockCtrl(wsRelease);
}

TLumBool STDMETHODCALLTYPE TIPPorts::LoadSettings() {
  try {
    TIniFile Ini;
    if (!IniFileName || !Ini.Open(IniFileName)) return 0;
    std::string Hosts = Ini.ReadString(IPPortsSection, IPPortsKeyDefaultHostName, "");
    for (size_t Pos = Hosts.find(';'); Pos != std::string::npos; Pos = Hosts.find(';')) {
      AddHost(Hosts.substr(0, Pos).c_str());
      Hosts.erase(0, Pos + 1);
    }
    if (!Hosts.empty()) AddHost(Hosts.c_str());
    PortNumStart = Ini.ReadInteger(IPPortsSection, IPPortsKeyPortNumStart, IPPortsDefaultPortNumStart);
    PortNumEnd = Ini.ReadInteger(IPPortsSection, IPPortsKeyPortNumEnd, IPPortsDefaultPortNumEnd);
    ParallelConnects = std::clamp(
        Ini.ReadInteger(IPPortsSection, IPPortsKeyParallelConnects, IPPortsDefaultParallelConnects),
        IPPortsMinParallelConnects, IPPortsMaxParallelConnects);
    LoadLogSettings(Ini, IPPortsSection);
    return 1;
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

int STDMETHODCALLTYPE TIPPorts::GetPortNumStart() {
  return PortNumStart.load();
}

int STDMETHODCALLTYPE TIPPorts::GetPortNumEnd() {
  return PortNumEnd.load();
}

// Deleted records wait here for the window's next look at the list: by then it has
// dropped its own pointers to them, and a late notification naming one is not found.
TScanHost* STDMETHODCALLTYPE TIPPorts::GetHostList() {
  std::vector<THostEntry*> Dead;
  {
    TDataLock Lock(*this);
    auto Idle = std::stable_partition(FGraveyard.begin(), FGraveyard.end(), [](THostEntry* H) { return H->Busy; });
    Dead.assign(Idle, FGraveyard.end());
    FGraveyard.erase(Idle, FGraveyard.end());
  }
  for (THostEntry* Host : Dead) FreeHost(Host);
  return HostList;
}

TLumBool STDMETHODCALLTYPE TIPPorts::AddHost(const char* HostName) {
  PChar Name = nullptr;
  PChar IP = nullptr;
  try {
    // Only the engine's own reference: another user's may be gone by the next scan.
    if (!FWinSockHeld) {
      const int32_t Code = WinSockCtrl(wsStart);
      if (Code != 0) {
        LastError = Code;
        WriteLog(FormatMsg(IPPortsMessage(MsgWinSockError), {Code, GetSysErrorText(static_cast<DWORD>(Code))}));
        return 0;
      }
      FWinSockHeld = true;
    }
    PChar Source = const_cast<PChar>(HostName);
    Name = StrTrimCopy(&Source, false);
    IP = ResolveHostIP(Name);
    if (!IP || !*IP) {
      // An empty address comes from a failed lookup, not from a host to scan.
      const int Code = WinSockApi().WSAGetLastError();
      LastError = Code != 0 ? Code : WSANO_RECOVERY;
      StrFree(Name);
      StrFree(IP);
      return 0;
    }
    auto* Host = new THostEntry{{Name, IP, psReady, 0, nullptr, nullptr, nullptr}, this, 0, nullptr, false, {false}};
    Name = IP = nullptr;
    TDataLock Lock(*this);
    TScanHost** Link = &HostList;
    for (; *Link; Link = &(*Link)->Next) {
      if (StrCompare((*Link)->IP, Host->Rec.IP) == 0) {
        FreeHost(Host);
        return 0;
      }
    }
    *Link = &Host->Rec;
    return 1;
  } catch (...) {
    StrFree(Name);
    StrFree(IP);
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

TLumBool STDMETHODCALLTYPE TIPPorts::DeleteHost(const char* HostName) {
  PChar Source = const_cast<PChar>(HostName);
  PChar Wanted = StrTrimCopy(&Source, false);
  if (!Wanted) return 0;
  StrUpperCase(Wanted, true);
  bool Found = false;
  try {
    TDataLock Lock(*this);
    for (TScanHost** Link = &HostList; *Link; Link = &(*Link)->Next) {
      TScanHost* Rec = *Link;
      PChar Upper = StrUpperCase(Rec->Name, false);
      const bool Match = Upper && StrCompare(Upper, Wanted) == 0;
      StrFree(Upper);
      if (!Match) continue;
      // Its prober, if any, sees this at its next look and ends.
      Publish(Rec->Progress, psScanned);
      THostEntry* Host = EntryOf<THostEntry>(Rec);
      Host->Deleted = true;
      FGraveyard.push_back(Host);
      *Link = Rec->Next;
      Found = true;
      break;
    }
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  StrFree(Wanted);
  return Found ? 1 : 0;
}

TLumBool STDMETHODCALLTYPE TIPPorts::ClearResults() {
  if (State.load() == tsRunning) return 0;
  TDataLock Lock(*this);
  // A prober still holding a host (a suspended run, or one given up at a stop) would
  // write into what is cleared here.
  for (TScanHost* Rec = HostList; Rec; Rec = Rec->Next)
    if (EntryOf<THostEntry>(Rec)->Busy) return 0;
  for (TScanHost* Rec = HostList; Rec; Rec = Rec->Next) {
    FreeResults(*EntryOf<THostEntry>(Rec));
    Rec->Progress = psReady;
  }
  return 1;
}

// ---- Coordinator ----

DWORD TIPPorts::Coordinator(TLumidexTask* Task) {
  if (Task) static_cast<TIPPorts*>(Task)->RunCoordinator();
  return 0;
}

void TIPPorts::RunCoordinator() {
  std::vector<HANDLE> Workers;
  try {
    while (Checkpoint()) {
      {
        TDataChange Change(*this);
        if (!Change) break;
        for (TScanHost* Rec = HostList; Rec; Rec = Rec->Next) {
          THostEntry* Host = EntryOf<THostEntry>(Rec);
          if (Rec->Progress != psReady || Host->Busy) continue;
          Workers.reserve(Workers.size() + 1);  // nothing to undo when this throws
          Host->Busy = true;
          Publish(Rec->Progress, psStarted);
          unsigned Id = 0;
          HANDLE Thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &HostWorker, Host, 0, &Id));
          if (Thread) {
            Workers.push_back(Thread);
          } else {
            // Tried again in the next pass.
            LastError = static_cast<int>(GetLastError());
            Host->Busy = false;
            Publish(Rec->Progress, psReady);
          }
        }
      }
      auto Ended = std::remove_if(Workers.begin(), Workers.end(), [](HANDLE T) {
        if (WaitForSingleObject(T, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(T);
        return true;
      });
      Workers.erase(Ended, Workers.end());
      if (Workers.empty()) break;
      const DWORD Count = static_cast<DWORD>(std::min<size_t>(Workers.size(), MAXIMUM_WAIT_OBJECTS));
      WaitForMultipleObjects(Count, Workers.data(), FALSE, CoordinatorPollMs);
    }
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Stopped, given up, or done: no prober outlives the run, so none outlives the engine.
  for (HANDLE Thread : Workers) {
    WaitForSingleObject(Thread, INFINITE);
    CloseHandle(Thread);
  }
}

unsigned __stdcall TIPPorts::HostWorker(void* Param) {
  auto* Host = static_cast<THostEntry*>(Param);
  TIPPorts* Self = Host->Owner;
  try {
    Self->ScanHostPorts(*Host);
  } catch (...) {
    Self->LastError = ERROR_INTERNAL_ERROR;
  }
  Self->FinishHost(*Host);
  return 0;
}

// Also after the run was given up: the host must not stay "in progress", or every
// later run would wait for it.
void TIPPorts::FinishHost(THostEntry& Host) {
  {
    TDataChange Change(*this);
    Publish(Host.Rec.Progress, psScanned);
  }
  try {
    if (!Host.Deleted) PostNotify(reinterpret_cast<WPARAM>(&Host.Rec), 0);
    WriteLog(FormatMsg(IPPortsMessage(MsgScanStopped), {Host.Rec.Name, Host.Rec.IP}));
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  TDataLock Lock(*this);
  Host.Busy = false;
}

bool TIPPorts::PublishPorts(THostEntry& Host, std::vector<std::pair<uint32_t, PChar>>& Found, int32_t Progress) {
  std::vector<std::string> Lines;
  Lines.reserve(Found.size());
  for (const auto& F : Found) Lines.push_back(FormatFoundPort(Host.Rec.IP, F.first, F.second));
  {
    TDataChange Change(*this);
    if (!Change) {
      for (auto& F : Found) StrFree(F.second);
      Found.clear();
      return false;
    }
    TScanHost& Rec = Host.Rec;
    const uint32_t Count = Rec.PortCount;
    const uint32_t NewCount = Count + static_cast<uint32_t>(Found.size());
    if (!Found.empty()) {
      const bool Append = Count == 0 || Rec.Ports[Count - 1] < Found.front().first;
      if (Append && NewCount <= Host.Capacity) {
        // Beyond PortCount the window reads nothing, so the arrays fill in place.
        for (size_t i = 0; i < Found.size(); ++i) {
          Rec.Ports[Count + i] = Found[i].first;
          Rec.Services[Count + i] = Found[i].second;
        }
      } else {
        // New arrays, merged in port order; the old ones stay readable until the
        // results are cleared or the host is freed.
        const uint32_t Capacity = std::max({NewCount, Host.Capacity * 2, MinResultCapacity});
        auto* Ports = static_cast<uint32_t*>(std::malloc(Capacity * sizeof(uint32_t)));
        auto* Services = static_cast<PChar*>(std::malloc(Capacity * sizeof(PChar)));
        auto* OldPorts = new TRetired{Rec.Ports, nullptr};
        auto* OldServices = new TRetired{Rec.Services, OldPorts};
        if (!Ports || !Services) {
          std::free(Ports);
          std::free(Services);
          delete OldServices;
          delete OldPorts;
          throw std::bad_alloc();
        }
        uint32_t i = 0;
        size_t j = 0;
        for (uint32_t k = 0; k < NewCount; ++k) {
          if (j < Found.size() && (i >= Count || Found[j].first < Rec.Ports[i])) {
            Ports[k] = Found[j].first;
            Services[k] = Found[j++].second;
          } else {
            Ports[k] = Rec.Ports[i];
            Services[k] = Rec.Services[i++];
          }
        }
        Publish(Rec.Ports, Ports);
        Publish(Rec.Services, Services);
        OldPorts->Next = Host.Retired;
        Host.Retired = OldServices;
        Host.Capacity = Capacity;
      }
      // The arrays first: a reader that sees the new count finds its entries.
      Publish(Rec.PortCount, NewCount);
      Found.clear();
    }
    if (Progress > 0 && Observe(Rec.Progress) < psScanned) Publish(Rec.Progress, Progress);
  }
  for (const std::string& Line : Lines) WriteLog(Line);
  return true;
}

// ---- One host's probes ----

// Up to Window connects in flight, each given its own second; a new one starts as
// soon as one is decided. The outcome comes from the socket's pending error.
class TIPPorts::TProbes {
 public:
  TProbes(TIPPorts& Engine, THostEntry& Host, uint32_t Window)
      : FEngine(Engine), FHost(Host), FWindow(Window), FAskNoSynRetries(Engine.FWSAIoctl != nullptr) {
    FTarget.sin_family = AF_INET;
    FTarget.sin_addr.s_addr = inet_addr(Host.Rec.IP);
    FSlots.reserve(Window);
  }

  ~TProbes() {
    for (const TSlot& Slot : FSlots) closesocket(Slot.Socket);
    for (auto& F : FFound) StrFree(F.second);
  }

  TProbes(const TProbes&) = delete;
  TProbes& operator=(const TProbes&) = delete;

  // Probes every port of Source; false when the scan is to end (stop, deletion, a
  // run given up, or no socket to be had).
  bool Run(TPortSource& Source, bool FirstPass, uint32_t& ProgressPort) {
    FFirstPass = FirstPass;
    int SocketFailures = 0;
    for (;;) {
      if (!GoOn()) return false;
      Fill(Source);
      if (FSlots.empty() && FSocketError != 0) {
        if (++SocketFailures > SocketRetries) {
          FEngine.LastError = FSocketError;
          return false;
        }
        Sleep(SocketRetryMs);
        continue;
      }
      SocketFailures = 0;
      if (!FSlots.empty()) {
        Wait();
        Expire();
      }
      if (FirstPass) ProgressPort = Source.Next();
      if (FSlots.empty() && Source.Empty()) break;
      uint32_t Watermark = Source.Empty() ? UINT32_MAX : Source.Peek();
      for (const TSlot& Slot : FSlots) Watermark = std::min(Watermark, Slot.Port);
      const ULONGLONG Before = GetTickCount64();
      const bool Published = Report(Watermark, ProgressPort);
      Hold(GetTickCount64() - Before);  // publishing waits while the engine is suspended
      if (!Published) return false;
    }
    return Report(UINT32_MAX, ProgressPort);
  }

  // Publishes what is still held back (a pass that ended early).
  bool Flush() { return Report(UINT32_MAX, 0, true); }

  // Pass one's probes that got no answer, and whether most probes did answer.
  const std::vector<uint32_t>& Silent() const { return FSilent; }
  bool MostAnswered() const { return FSilent.size() * 2 <= FDecided; }

 private:
  struct TSlot {
    SOCKET Socket;
    uint32_t Port;
    ULONGLONG Deadline;
  };

  bool GoOn() {
    const ULONGLONG Before = GetTickCount64();
    const bool Go = FEngine.Checkpoint();
    Hold(GetTickCount64() - Before);
    return Go && !FHost.Deleted.load() && Observe(FHost.Rec.Progress) < psScanned;
  }

  // A suspension is no reason to give up on the connects in flight.
  void Hold(ULONGLONG PausedMs) {
    if (PausedMs <= PauseSlackMs) return;
    for (TSlot& Slot : FSlots) Slot.Deadline += PausedMs;
  }

  void Fill(TPortSource& Source) {
    FSocketError = 0;
    // Bounded even when every connect is decided at once, so the state is looked at.
    for (uint32_t Started = 0; Started < FWindow && FSlots.size() < FWindow && !Source.Empty(); ++Started) {
      SOCKET Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      if (Socket == INVALID_SOCKET) {
        FSocketError = WSAGetLastError();
        return;
      }
      u_long NonBlocking = 1;
      if (ioctlsocket(Socket, FIONBIO, &NonBlocking) != 0) {
        FSocketError = WSAGetLastError();
        closesocket(Socket);
        return;
      }
      AskNoSynRetries(Socket);
      const uint32_t Port = Source.Take();
      FTarget.sin_port = htons(static_cast<u_short>(Port));
      if (connect(Socket, reinterpret_cast<const sockaddr*>(&FTarget), sizeof(FTarget)) == 0) {
        Decide(Socket, Port);
        continue;
      }
      const int Code = WSAGetLastError();
      if (Code == WSAEWOULDBLOCK) {
        FSlots.push_back({Socket, Port, GetTickCount64() + ProbeTimeoutMs});
      } else {
        closesocket(Socket);
        if (Code == WSAECONNREFUSED) Answered();
        else NoAnswer(Port);  // no say about the port: treated like silence
      }
    }
  }

  // A refused connect is retried by the system for about a second unless the socket
  // asks otherwise (Windows 8 and later); without the option the scan goes on as is.
  void AskNoSynRetries(SOCKET Socket) {
    if (!FAskNoSynRetries) return;
    TCP_INITIAL_RTO_PARAMETERS Rto{TCP_INITIAL_RTO_UNSPECIFIED_RTT, TCP_INITIAL_RTO_NO_SYN_RETRANSMISSIONS};
    DWORD Returned = 0;
    if (FEngine.FWSAIoctl(Socket, SIO_TCP_INITIAL_RTO, &Rto, sizeof(Rto), nullptr, 0, &Returned, nullptr,
                          nullptr) != 0)
      FAskNoSynRetries = false;
  }

  void Wait() {
    const ULONGLONG Now = GetTickCount64();
    ULONGLONG Earliest = UINT64_MAX;
    FWrite.fd_count = 0;
    FExcept.fd_count = 0;
    for (const TSlot& Slot : FSlots) {
      Earliest = std::min(Earliest, Slot.Deadline);
      FWrite.fd_array[FWrite.fd_count++] = Slot.Socket;
      FExcept.fd_array[FExcept.fd_count++] = Slot.Socket;
    }
    const ULONGLONG WaitMs = Earliest > Now ? std::min<ULONGLONG>(Earliest - Now, CheckpointMs) : 0;
    timeval Timeout{0, static_cast<long>(WaitMs * 1000)};
    // Connected shows in the write set, refused in the exception set.
    const int Ready = select(0, nullptr, FWrite.Get(), FExcept.Get(), &Timeout);
    if (Ready == SOCKET_ERROR) {
      Sleep(static_cast<DWORD>(std::min<ULONGLONG>(WaitMs, SocketRetryMs)));
      return;
    }
    if (Ready == 0) return;
    FReady.assign(FWrite.fd_array, FWrite.fd_array + FWrite.fd_count);
    FReady.insert(FReady.end(), FExcept.fd_array, FExcept.fd_array + FExcept.fd_count);
    std::sort(FReady.begin(), FReady.end());
    for (size_t i = 0; i < FSlots.size();) {
      if (std::binary_search(FReady.begin(), FReady.end(), FSlots[i].Socket)) {
        Decide(FSlots[i].Socket, FSlots[i].Port);
        FSlots[i] = FSlots.back();
        FSlots.pop_back();
      } else {
        ++i;
      }
    }
  }

  void Expire() {
    const ULONGLONG Now = GetTickCount64();
    for (size_t i = 0; i < FSlots.size();) {
      if (FSlots[i].Deadline <= Now) {
        closesocket(FSlots[i].Socket);
        NoAnswer(FSlots[i].Port);
        FSlots[i] = FSlots.back();
        FSlots.pop_back();
      } else {
        ++i;
      }
    }
  }

  void Decide(SOCKET Socket, uint32_t Port) {
    int Error = 0;
    int Len = sizeof(Error);
    const bool Open = getsockopt(Socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Len) == 0 &&
                      Error == 0 && !ConnectedToItself(Socket);
    if (Open) {
      const servent* Service = getservbyport(htons(static_cast<u_short>(Port)), nullptr);
      FFound.emplace_back(Port, Service ? StrDupMin(Service->s_name) : nullptr);
      shutdown(Socket, SD_BOTH);
    }
    closesocket(Socket);
    Answered();
  }

  void Answered() {
    ++FFinished;
    if (FFirstPass) ++FDecided;
  }

  void NoAnswer(uint32_t Port) {
    ++FFinished;
    if (!FFirstPass) return;
    ++FDecided;
    FSilent.push_back(Port);
  }

  // Publishes the found ports below Watermark (no port below it is still open to
  // question, so the list only grows at its end) and, every PortsPerPost ports,
  // the progress, and tells the window.
  bool Report(uint32_t Watermark, uint32_t ProgressPort, bool Quiet = false) {
    std::sort(FFound.begin(), FFound.end());
    auto Below = std::partition_point(FFound.begin(), FFound.end(),
                                      [&](const std::pair<uint32_t, PChar>& F) { return F.first < Watermark; });
    const bool Post = !Quiet && FFinished >= FNextPost;
    if (Below == FFound.begin() && !Post) return true;
    std::vector<std::pair<uint32_t, PChar>> Ready(FFound.begin(), Below);
    FFound.erase(FFound.begin(), Below);
    if (!FEngine.PublishPorts(FHost, Ready, Post ? static_cast<int32_t>(ProgressPort) : 0)) return false;
    if (Post) {
      FNextPost = (FFinished / PortsPerPost + 1) * PortsPerPost;
      FEngine.PostNotify(reinterpret_cast<WPARAM>(&FHost.Rec), 0);
    }
    return true;
  }

  TIPPorts& FEngine;
  THostEntry& FHost;
  const uint32_t FWindow;
  bool FAskNoSynRetries;
  bool FFirstPass = true;
  sockaddr_in FTarget{};
  std::vector<TSlot> FSlots;
  std::vector<SOCKET> FReady;
  std::vector<std::pair<uint32_t, PChar>> FFound;  // open, not yet published
  std::vector<uint32_t> FSilent;
  size_t FDecided = 0;
  uint32_t FFinished = 0;
  uint32_t FNextPost = PortsPerPost;
  int FSocketError = 0;
  TSocketSet FWrite;
  TSocketSet FExcept;
};

void TIPPorts::ScanHostPorts(THostEntry& Host) {
  WriteLog(FormatMsg(IPPortsMessage(MsgScanStarted), {Host.Rec.Name, Host.Rec.IP}));
  // Above 65535 a port would wrap around to another one.
  const int64_t First = std::max<int64_t>(PortNumStart.load(), FirstPort);
  const int64_t Last = std::min<int64_t>(PortNumEnd.load(), LastPort);
  const auto Window = static_cast<uint32_t>(
      std::clamp(ParallelConnects.load(), IPPortsMinParallelConnects, IPPortsMaxParallelConnects));
  auto Probes = std::make_unique<TProbes>(*this, Host, Window);
  uint32_t ProgressPort = static_cast<uint32_t>(First);
  TPortSource Range(static_cast<uint32_t>(First), static_cast<uint32_t>(std::max(Last, First - 1)));
  bool Go = Probes->Run(Range, true, ProgressPort);
  // A second try for the silent ports, unless silence is the rule (a filtering
  // firewall, where it would only double the time).
  if (Go && !Probes->Silent().empty() && Probes->MostAnswered()) {
    const std::vector<uint32_t> Again = Probes->Silent();
    TPortSource Retry(Again);
    Go = Probes->Run(Retry, false, ProgressPort);
  }
  if (!Go) Probes->Flush();
}
