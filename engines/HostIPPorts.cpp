// TIPPorts: host list, coordinator, one prober thread per host, and the log messages.
#include "engines/HostIPPorts.h"

#include <process.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "common/ModuleMessages.h"
#include "common/Published.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetLib.h"

namespace {

constexpr uint32_t FirstPort = 1;
constexpr uint32_t LastPort = 65535;
constexpr DWORD CoordinatorPollMs = 100;
constexpr uint32_t MinResultCapacity = 16;

}  // namespace

// ---- Messages ----

LUMIDEX_MODULE_MESSAGES(IPPortsMessages, SectionIPPorts,
                        {{MsgScanStarted, DefaultMsgScanStarted},
                         {MsgScanStopped, DefaultMsgScanStopped},
                         {MsgPortFound, DefaultMsgPortFound},
                         {MsgWinSockError, DefaultMsgWinSockError},
                         {MsgEntryMalformed, DefaultMsgEntryMalformed},
                         {MsgEntryTooMany, DefaultMsgEntryTooMany},
                         {MsgSameAddress, DefaultMsgSameAddress},
                         {MsgNameNotFound, DefaultMsgNameNotFound},
                         {MsgLookupFailed, DefaultMsgLookupFailed}})

bool LoadIPPortsMessages(TIniFile& LanguageFile) {
  return IPPortsMessages().Load(LanguageFile);
}

std::string IPPortsMessage(int Key) {
  return IPPortsMessages().Text(Key);
}

std::string FormatFoundPort(const char* IP, uint32_t Port, const char* Service) {
  return IPPortsMessages().Format(MsgPortFound, {IP, Port, PrintableText(Service)});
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
  bool Busy;          // a worker holds the record (data lock)
  std::atomic<bool> Deleted;
  uint32_t Run;       // the run that last started a worker for it (coordinator)
  // Refused for good: its name resolved to a listed host's address, which its IP shows
  // but the address index does not hold (data lock).
  bool SameAddress;
  // New ports below the highest listed (a host scanned again after an error), kept in
  // port order for one merge at the end of the scan: merged one by one, each would
  // retire a whole copy of the arrays. The worker's own while Busy.
  std::vector<TFoundPort> Held;
};

namespace {

template <class TEntry>
TEntry* EntryOf(TScanHost* Rec) {
  static_assert(std::is_standard_layout_v<TEntry> && offsetof(TEntry, Rec) == 0);
  return reinterpret_cast<TEntry*>(Rec);
}

// Names match ignoring case; nil and empty are the same name.
PChar UpperName(const char* Name) {
  return StrUpperCase(const_cast<PChar>(Name), false);
}

// The key of a name in the engine's name index.
std::string NameKey(const char* Name) {
  PChar Upper = UpperName(Name);
  std::string Key = Upper ? Upper : "";
  StrFree(Upper);
  return Key;
}

}  // namespace

// The count goes to 0 before the arrays go, so a reader never indexes freed entries.
void TIPPorts::FreeResults(THostEntry& Host) {
  TScanHost& Rec = Host.Rec;
  const uint32_t Count = Rec.PortCount;
  uint32_t* Ports = Rec.Ports;
  char** Services = Rec.Services;
  Publish(Rec.PortCount, 0u);
  PublishScanArrays(Rec, nullptr, nullptr);
  for (uint32_t i = 0; i < Count; ++i) StrFree(Services[i]);
  std::free(Ports);
  std::free(Services);
  Host.Capacity = 0;
  for (TFoundPort& F : Host.Held) StrFree(F.Service);
  Host.Held.clear();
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
  FWorkerEnded.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  // WSAIoctl is not among the linked socket library's functions; the connect option
  // it is wanted for exists from Windows 8 on.
  FWs2Module.Reset(LoadLibraryA("WS2_32.DLL"));
  if (FWs2Module)
    FWSAIoctl = reinterpret_cast<TWSAIoctlFn>(reinterpret_cast<void*>(GetProcAddress(FWs2Module.Get(), "WSAIoctl")));
}

// Runs once the coordinator has ended, so no worker is left.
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
    PortNumStart = Ini.ReadInteger(SectionIPPorts, KeyPortNumStart, IPPortsDefaultPortNumStart);
    PortNumEnd = Ini.ReadInteger(SectionIPPorts, KeyPortNumEnd, IPPortsDefaultPortNumEnd);
    ParallelConnects = std::clamp(
        Ini.ReadInteger(SectionIPPorts, KeyParallelConnects, DefaultParallelConnects),
        MinParallelConnects, MaxParallelConnects);
    ProbeTimeout = std::clamp(Ini.ReadInteger(SectionIPPorts, KeyProbeTimeout, DefaultProbeTimeout),
                              MinProbeTimeout, MaxProbeTimeout);
    ProbeRetries = std::clamp(Ini.ReadInteger(SectionIPPorts, KeyProbeRetries, DefaultProbeRetries),
                              MinProbeRetries, MaxProbeRetries);
    AdaptiveTiming = EngineFlagSet(Ini.ReadInteger(SectionIPPorts, KeyAdaptiveTiming, DefaultAdaptiveTiming));
    LoadLogSettings(Ini, SectionIPPorts);
    // After the log settings, so that refused entries reach the new log. Names are
    // listed unresolved: their scan resolves them, not the window's thread.
    const std::vector<TScanTarget> Targets =
        ParseScanTargets(Ini.ReadString(SectionIPPorts, KeyDefaultHostName, ""));
    uint32_t Added = 0;
    if (!Targets.empty() && HoldWinSock()) ListTargets(Targets, true, Added);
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

// Only the engine's own reference counts: another user's may be gone by the next scan.
bool TIPPorts::HoldWinSock() {
  if (FWinSockHeld) return true;
  const int32_t Code = WinSockCtrl(wsStart);
  if (Code != 0) {
    LastError = Code;
    WriteLog(IPPortsMessages().Format(MsgWinSockError, {Code, GetSysErrorText(static_cast<DWORD>(Code))}));
    return false;
  }
  FWinSockHeld = true;
  return true;
}

bool TIPPorts::NameListed(const std::string& Upper) const {
  return FNames.count(Upper) != 0;
}

// Hosts not resolved yet have no address to clash with.
bool TIPPorts::AddressListed(const char* IP) const {
  return IP && *IP && FAddresses.count(IP) != 0;
}

bool TIPPorts::ListHost(PChar& Name, PChar& IP, bool ReportDuplicate) {
  THostEntry* Host = nullptr;
  try {
    const std::string Upper = NameKey(Name);
    Host = new THostEntry{{Name, IP, psReady, 0, nullptr, nullptr, nullptr}, this, 0, nullptr, false, {false}, 0, false, {}};
    Name = IP = nullptr;
    TDataLock Lock(*this);
    const char* Address = Host->Rec.IP;
    if (NameListed(Upper) || AddressListed(Address)) {
      if (ReportDuplicate) LastError = ERROR_ALREADY_EXISTS;
      FreeHost(Host);
      return false;
    }
    const auto Named = FNames.insert(Upper).first;
    try {
      if (Address && *Address) FAddresses.insert(Address);
    } catch (...) {
      FNames.erase(Named);
      throw;
    }
    *FTail = &Host->Rec;
    FTail = &Host->Rec.Next;
    // A run that has looked at every host picks this one up.
    if (!FNextHost) FNextHost = &Host->Rec;
    return true;
  } catch (...) {
    if (Host) FreeHost(Host);
    StrFree(Name);
    StrFree(IP);
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return false;
  }
}

int TIPPorts::ListTargets(const std::vector<TScanTarget>& Targets, bool Log, uint32_t& Added) {
  int Refusal = 0;
  for (const TScanTarget& Target : Targets) {
    if (Target.Refused()) {
      const bool TooMany = Target.Kind == TScanTargetKind::TooMany;
      if (Log)
        WriteLog(TooMany ? IPPortsMessages().Format(MsgEntryTooMany, {Target.Text, MaxScanTargetHosts})
                         : IPPortsMessages().Format(MsgEntryMalformed, {Target.Text}));
      if (Refusal == 0) Refusal = TooMany ? IPPortsErrorTooManyHosts : IPPortsErrorBadRange;
    } else if (Target.Kind == TScanTargetKind::Name) {
      PChar Name = StrDup(Target.Text);
      PChar IP = nullptr;
      Added += ListHost(Name, IP, false) ? 1 : 0;
    } else {
      // Expanded only here, one host at a time.
      for (uint64_t Address = Target.First; Address <= Target.Last; ++Address) {
        const std::string Dotted = DottedAddress(static_cast<uint32_t>(Address));
        PChar Name = StrDup(Dotted);
        PChar IP = StrDup(Dotted);
        Added += ListHost(Name, IP, false) ? 1 : 0;
      }
    }
  }
  return Refusal;
}

// The window's call. One name is resolved here, so that an unknown name is refused at
// once; addresses, ranges and lists are listed without a lookup, the names among them
// resolved by their scan (never several lookups on the window's thread).
TLumBool STDMETHODCALLTYPE TIPPorts::AddHost(const char* HostName) {
  try {
    if (!HoldWinSock()) return 0;
    const std::vector<TScanTarget> Targets = ParseScanTargets(HostName ? HostName : "");
    // Nothing but blanks and separators goes to the resolution as it is.
    if (Targets.empty()) return AddName(HostName);
    if (Targets.size() == 1 && Targets[0].Kind == TScanTargetKind::Name) return AddName(Targets[0].Text.c_str());
    uint32_t Added = 0;
    const int Refusal = ListTargets(Targets, false, Added);
    if (Refusal != 0) {
      LastError = Refusal;
      return 0;
    }
    if (Added == 0) {
      LastError = ERROR_ALREADY_EXISTS;
      return 0;
    }
    return 1;
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

TLumBool TIPPorts::AddName(const char* HostName) {
  PChar Name = nullptr;
  PChar IP = nullptr;
  try {
    PChar Source = const_cast<PChar>(HostName);
    Name = StrTrimCopy(&Source, false);
    {
      // A listed name costs no lookup.
      const std::string Upper = NameKey(Name);
      TDataLock Lock(*this);
      if (NameListed(Upper)) {
        LastError = ERROR_ALREADY_EXISTS;
        StrFree(Name);
        return 0;
      }
    }
    IP = ResolveHostIP(Name);
    if (!IP || !*IP) {
      // An empty address comes from a failed lookup, not from a host to scan.
      const int Code = WinSockApi().WSAGetLastError();
      LastError = Code != 0 ? Code : WSANO_RECOVERY;
      StrFree(Name);
      StrFree(IP);
      return 0;
    }
    return ListHost(Name, IP, true) ? 1 : 0;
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
    const std::string Key = Wanted;
    TDataLock Lock(*this);
    if (!NameListed(Key)) {
      StrFree(Wanted);
      return 0;
    }
    FGraveyard.reserve(FGraveyard.size() + 1);  // nothing to undo when this throws
    for (TScanHost** Link = &HostList; *Link; Link = &(*Link)->Next) {
      TScanHost* Rec = *Link;
      if (NameKey(Rec->Name) != Key) continue;
      // Its worker, if any, sees this at its next look and ends.
      Publish(Rec->Progress, psScanned);
      THostEntry* Host = EntryOf<THostEntry>(Rec);
      Host->Deleted = true;
      FGraveyard.push_back(Host);
      FNames.erase(Key);
      const char* IP = Observe(Rec->IP);
      if (IP && !Host->SameAddress) FAddresses.erase(IP);
      if (FNextHost == Rec) FNextHost = Rec->Next;
      *Link = Rec->Next;
      if (FTail == &Rec->Next) FTail = Link;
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
  // A worker still holding a host (a suspended run, or one given up at a stop) would
  // write into what is cleared here.
  for (TScanHost* Rec = HostList; Rec; Rec = Rec->Next)
    if (EntryOf<THostEntry>(Rec)->Busy) return 0;
  for (TScanHost* Rec = HostList; Rec; Rec = Rec->Next) {
    THostEntry* Host = EntryOf<THostEntry>(Rec);
    FreeResults(*Host);
    // Looked up again by the next run: the other host may be gone, or its name moved.
    if (Host->SameAddress) {
      PChar IP = Observe(Rec->IP);
      Publish<char*>(Rec->IP, nullptr);
      StrFree(IP);
      Host->SameAddress = false;
    }
    Publish(Rec->Progress, psReady);
  }
  // A suspended run looks at every host again.
  FNextHost = HostList;
  return 1;
}

// ---- Coordinator ----

DWORD TIPPorts::Coordinator(TLumidexTask* Task) {
  if (Task) static_cast<TIPPorts*>(Task)->RunCoordinator();
  return 0;
}

// Walks the list once, in its order, starting a worker for each host to scan while
// fewer than HostsAtOnce are in scan; the next starts as one ends.
void TIPPorts::RunCoordinator() {
  std::vector<THandle> Workers;
  const uint32_t Run = ++FRun;
  const size_t AtOnce = std::max<uint32_t>(HostsAtOnce, 1);
  {
    TDataLock Lock(*this);
    FNextHost = HostList;
  }
  try {
    while (Checkpoint()) {
      std::erase_if(Workers, [](const THandle& T) { return WaitForSingleObject(T.Get(), 0) == WAIT_OBJECT_0; });
      {
        TDataChange Change(*this);
        if (!Change) break;
        while (FNextHost && Workers.size() < AtOnce) {
          TScanHost* Rec = FNextHost;
          THostEntry* Host = EntryOf<THostEntry>(Rec);
          const int32_t Was = Rec->Progress;
          // A host whose scan ended on an error is tried again by the next run, not this one.
          if (Host->Busy || Host->SameAddress || !(Was == psReady || (Was < 0 && Host->Run != Run))) {
            FNextHost = Rec->Next;
            continue;
          }
          Workers.reserve(Workers.size() + 1);  // nothing to undo when this throws
          Host->Busy = true;
          Host->Run = Run;
          Publish(Rec->Progress, psStarted);
          unsigned Id = 0;
          HANDLE Thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &HostWorker, Host, 0, &Id));
          if (!Thread) {
            // The host stays next and is tried again in the next pass.
            LastError = static_cast<int>(GetLastError());
            Host->Busy = false;
            Publish(Rec->Progress, Was);
            break;
          }
          Workers.emplace_back(Thread);
          FNextHost = Rec->Next;
        }
      }
      if (Workers.size() > FPeakHosts.load()) FPeakHosts = static_cast<uint32_t>(Workers.size());
      if (Workers.empty()) break;
      // However many workers there are, any one ending wakes the coordinator.
      if (FWorkerEnded) WaitForSingleObject(FWorkerEnded.Get(), CoordinatorPollMs);
      else Sleep(CoordinatorPollMs);
    }
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Stopped, given up, or done: no worker outlives the run, so none outlives the engine.
  for (const THandle& Thread : Workers) WaitForSingleObject(Thread.Get(), INFINITE);
}

unsigned __stdcall TIPPorts::HostWorker(void* Param) {
  auto* Host = static_cast<THostEntry*>(Param);
  TIPPorts* Self = Host->Owner;
  bool Started = false;
  int Failure = 0;
  try {
    Failure = Self->ResolveHost(*Host);
    if (Failure == 0 && Observe(Host->Rec.IP)) {
      Started = true;
      Failure = Self->ScanHostPorts(*Host);
    }
  } catch (...) {
    Self->LastError = ERROR_INTERNAL_ERROR;
  }
  Self->FinishHost(*Host, Started, Failure);
  if (Self->FWorkerEnded) SetEvent(Self->FWorkerEnded.Get());
  return 0;
}

// A host listed by name alone gets its address here, on its own worker. 0 when it has
// one (or the scan is to end anyway), otherwise the error that leaves it unscanned,
// logged in words a user knows.
int TIPPorts::ResolveHost(THostEntry& Host) {
  if (Observe(Host.Rec.IP)) return 0;
  PChar IP = ResolveHostIP(Host.Rec.Name);
  int Code = 0;
  if (!IP || !*IP) {
    Code = WinSockApi().WSAGetLastError();
    if (Code == 0) Code = WSANO_RECOVERY;
    StrFree(IP);
    IP = nullptr;
  }
  {
    TDataChange Change(*this);
    // A host deleted meanwhile must not hold its address in the index: it ends unscanned.
    if (!Change || Host.Deleted.load()) {
      StrFree(IP);
      return 0;
    }
    if (Code == 0) {
      const bool Same = AddressListed(IP);
      try {
        if (!Same) FAddresses.insert(IP);
      } catch (...) {
        StrFree(IP);
        throw;
      }
      Host.SameAddress = Same;
      Publish(Host.Rec.IP, IP);
      if (!Same) return 0;
      Code = IPPortsErrorSameAddress;
    }
  }
  // The worker holds the record: its name and address stay while it logs.
  const char* Name = Host.Rec.Name;
  if (Code == IPPortsErrorSameAddress)
    WriteLog(IPPortsMessages().Format(MsgSameAddress, {Name, Host.Rec.IP}));
  else if (Code == WSAHOST_NOT_FOUND || Code == WSANO_DATA)
    WriteLog(IPPortsMessages().Format(MsgNameNotFound, {Name}));
  else
    WriteLog(IPPortsMessages().Format(MsgLookupFailed, {Name, Code, GetSysErrorText(static_cast<DWORD>(Code))}));
  return Code;
}

// ---- One host's prober and its engine ----

class TIPPorts::THostProbes final : public IProbeOwner {
 public:
  THostProbes(TIPPorts& Engine, THostEntry& Host) : FEngine(Engine), FHost(Host) {}

  bool GoOn() override {
    return FEngine.Checkpoint() && !FHost.Deleted.load() && Observe(FHost.Rec.Progress) < psScanned;
  }

  bool Publish(std::vector<TFoundPort>& Found, uint32_t NextPort, bool Notify) override {
    if (!FEngine.PublishPorts(FHost, Found, static_cast<int32_t>(NextPort))) return false;
    if (Notify) FEngine.PostNotify(reinterpret_cast<WPARAM>(&FHost.Rec), 0);
    return true;
  }

 private:
  TIPPorts& FEngine;
  THostEntry& FHost;
};

// 0 when every port was probed or the scan was ended from outside; otherwise the local
// error that left ports unprobed.
int TIPPorts::ScanHostPorts(THostEntry& Host) {
  WriteLog(IPPortsMessages().Format(MsgScanStarted, {PrintableText(Host.Rec.Name), Host.Rec.IP}));
  // Above 65535 a port would wrap around to another one.
  const int64_t First = std::max<int64_t>(PortNumStart.load(), FirstPort);
  const int64_t Last = std::min<int64_t>(PortNumEnd.load(), LastPort);
  TProbeSettings Settings = Probing;
  Settings.Window = static_cast<uint32_t>(
      std::clamp(ParallelConnects.load(), MinParallelConnects, MaxParallelConnects));
  Settings.ProbeTimeoutMs = static_cast<DWORD>(std::clamp(ProbeTimeout.load(), MinProbeTimeout, MaxProbeTimeout));
  Settings.ProbeRetries = static_cast<uint32_t>(std::clamp(ProbeRetries.load(), MinProbeRetries, MaxProbeRetries));
  Settings.Adaptive = AdaptiveTiming.load();
  if (!Settings.WSAIoctl) Settings.WSAIoctl = FWSAIoctl;
  THostProbes Owner(*this, Host);
  auto Prober = std::make_unique<TPortProber>(Owner, ConnectBudget, inet_addr(Host.Rec.IP), Settings);
  const TProbeResult Result =
      Prober->Scan(static_cast<uint32_t>(First), static_cast<uint32_t>(std::max(Last, First - 1)));
  MergeHeld(Host);
  return Result.Complete ? 0 : Result.Error;
}

// Also after the run was given up: the host must not stay "in progress", or every
// later run would wait for it. A host left with ports unprobed shows the error and is
// tried again by the next run.
void TIPPorts::FinishHost(THostEntry& Host, bool Started, int Failure) {
  {
    TDataChange Change(*this);
    if (Observe(Host.Rec.Progress) < psScanned) {
      // A refused duplicate is no failure of the run; its row says what happened.
      if (Failure != 0 && Failure != IPPortsErrorSameAddress) LastError = Failure;
      Publish(Host.Rec.Progress, Failure != 0 ? -Failure : psScanned);
    }
  }
  try {
    if (!Host.Deleted) PostNotify(reinterpret_cast<WPARAM>(&Host.Rec), 0);
    if (Started) WriteLog(IPPortsMessages().Format(MsgScanStopped, {PrintableText(Host.Rec.Name), Host.Rec.IP}));
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  TDataLock Lock(*this);
  Host.Busy = false;
}

// New arrays of Capacity with the listed ports and Add (ascending, none listed) merged
// in port order. The old arrays stay readable until the results are cleared or the host
// is freed. Under the data lock; Add's services are taken only on success.
void TIPPorts::ReplaceArrays(THostEntry& Host, uint32_t Capacity, const std::vector<TFoundPort>& Add) {
  TScanHost& Rec = Host.Rec;
  const uint32_t Count = Rec.PortCount;
  const uint32_t NewCount = Count + static_cast<uint32_t>(Add.size());
  auto* Ports = static_cast<uint32_t*>(std::malloc(Capacity * sizeof(uint32_t)));
  auto* Services = static_cast<PChar*>(std::malloc(Capacity * sizeof(PChar)));
  auto* OldPorts = new (std::nothrow) TRetired{Rec.Ports, nullptr};
  auto* OldServices = new (std::nothrow) TRetired{Rec.Services, OldPorts};
  if (!Ports || !Services || !OldPorts || !OldServices) {
    std::free(Ports);
    std::free(Services);
    delete OldServices;
    delete OldPorts;
    throw std::bad_alloc();
  }
  uint32_t i = 0;
  size_t j = 0;
  for (uint32_t k = 0; k < NewCount; ++k) {
    if (j < Add.size() && (i >= Count || Add[j].Port < Rec.Ports[i])) {
      Ports[k] = Add[j].Port;
      Services[k] = Add[j++].Service;
    } else {
      Ports[k] = Rec.Ports[i];
      Services[k] = Rec.Services[i++];
    }
  }
  PublishScanArrays(Rec, Ports, Services);
  OldPorts->Next = Host.Retired;
  Host.Retired = OldServices;
  Host.Capacity = Capacity;
  // The arrays first: a reader that sees the new count finds its entries.
  Publish(Rec.PortCount, NewCount);
}

// The worker is the only writer of its host's results, so it reads them without the lock.
void TIPPorts::SortOutFound(THostEntry& Host, std::vector<TFoundPort>& Found) {
  const TScanHost& Rec = Host.Rec;
  const uint32_t* Listed = Rec.Ports;
  const uint32_t Count = Rec.PortCount;
  auto Known = [&](uint32_t Port) {
    const auto Held = std::lower_bound(Host.Held.begin(), Host.Held.end(), Port,
                                       [](const TFoundPort& F, uint32_t P) { return F.Port < P; });
    return std::binary_search(Listed, Listed + Count, Port) || (Held != Host.Held.end() && Held->Port == Port);
  };
  size_t Kept = 0;
  for (TFoundPort& F : Found) {
    if (Known(F.Port)) {
      StrFree(F.Service);
    } else if (Count > 0 && F.Port < Listed[Count - 1]) {
      const auto At = std::lower_bound(Host.Held.begin(), Host.Held.end(), F.Port,
                                       [](const TFoundPort& H, uint32_t P) { return H.Port < P; });
      try {
        Host.Held.insert(At, F);
      } catch (...) {
        StrFree(F.Service);
      }
    } else {
      Found[Kept++] = F;
    }
  }
  Found.resize(Kept);
}

void TIPPorts::MergeHeld(THostEntry& Host) {
  if (Host.Held.empty()) return;
  TDataChange Change(*this);
  // Given up: FreeResults takes them with the host.
  if (!Change) return;
  const uint32_t NewCount = Host.Rec.PortCount + static_cast<uint32_t>(Host.Held.size());
  try {
    ReplaceArrays(Host, std::max(NewCount, Host.Capacity), Host.Held);
  } catch (...) {
    for (TFoundPort& F : Host.Held) StrFree(F.Service);
    Host.Held.clear();
    throw;
  }
  Host.Held.clear();
}

bool TIPPorts::PublishPorts(THostEntry& Host, std::vector<TFoundPort>& Found, int32_t Progress) {
  auto Drop = [&Found] {
    for (TFoundPort& F : Found) StrFree(F.Service);
    Found.clear();
  };
  std::vector<std::string> Lines;
  try {
    Lines.reserve(Found.size());
    for (const TFoundPort& F : Found) Lines.push_back(FormatFoundPort(Host.Rec.IP, F.Port, F.Service));
  } catch (...) {
    Drop();
    throw;
  }
  // A host scanned again finds the ports it listed before: each is listed once.
  SortOutFound(Host, Found);
  {
    TDataChange Change(*this);
    if (!Change) {
      Drop();
      return false;
    }
    TScanHost& Rec = Host.Rec;
    const uint32_t Count = Rec.PortCount;
    const uint32_t NewCount = Count + static_cast<uint32_t>(Found.size());
    if (!Found.empty()) {
      if (NewCount <= Host.Capacity) {
        // Beyond PortCount the window reads nothing, so the arrays fill in place.
        for (size_t i = 0; i < Found.size(); ++i) {
          Rec.Ports[Count + i] = Found[i].Port;
          Rec.Services[Count + i] = Found[i].Service;
        }
        Publish(Rec.PortCount, NewCount);
      } else {
        try {
          ReplaceArrays(Host, std::max({NewCount, Host.Capacity * 2, MinResultCapacity}), Found);
        } catch (...) {
          Drop();
          throw;
        }
      }
      Found.clear();
    }
    if (Progress > 0 && Observe(Rec.Progress) < psScanned) Publish(Rec.Progress, Progress);
  }
  for (const std::string& Line : Lines) WriteLog(Line);
  return true;
}
