// TIPPorts: the engine, its settings and messages, and the host list the window edits.
#include "engines/HostIPPorts.h"

#include <algorithm>
#include <utility>

#include "common/ModuleMessages.h"
#include "common/Published.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPortsEntry.h"
#include "netlib/VelNetLib.h"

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

namespace {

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

// ---- Engine ----

TIPPorts::TIPPorts() {
  ThreadProc = &Coordinator;
  StopTimeout = IPPortsStopTimeout;
  SettingsSection = SectionIPPorts;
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

void TIPPorts::ReadSettings(const TIniFile& Ini) {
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
}

// Names are listed unresolved: their scan resolves them, not the window's thread.
void TIPPorts::ReadLoggedSettings(const TIniFile& Ini) {
  const std::vector<TScanTarget> Targets = ParseScanTargets(Ini.ReadString(SectionIPPorts, KeyDefaultHostName, ""));
  uint32_t Added = 0;
  if (!Targets.empty() && HoldWinSock()) ListTargets(Targets, true, Added);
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
