// TIPPorts: the coordinator and one worker per host, resolving and probing it.
#include <process.h>

#include <algorithm>
#include <memory>

#include "common/ModuleMessages.h"
#include "common/Published.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPortsEntry.h"
#include "netlib/VelNetLib.h"

namespace {

constexpr uint32_t FirstPort = 1;
constexpr uint32_t LastPort = 65535;
constexpr DWORD CoordinatorPollMs = 100;

}  // namespace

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
