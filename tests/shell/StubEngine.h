// A scripted port scanner engine for the shell's tests: its worker logs a start line,
// waits at its checkpoints until stopped (or, scripted, sits in one long call that no
// suspension holds), then logs a stop line. It can list scripted hosts.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "common/Handles.h"
#include "common/LmTask.h"
#include "common/VelIniFiles.h"
#include "support/ScanHostStore.h"

class TStubScanner : public TLumidexModule<IIPPorts> {
 public:
  static constexpr char StartLine[] = "stub scan started";
  static constexpr char StopLine[] = "stub scan stopped";
  static constexpr DWORD EndWaitMs = 30000;  // a worker told to end is gone long before

  // Counters and scripts across instances; reset by each test.
  static inline int Created = 0;
  static inline int Freed = 0;
  static inline int LoadSettingsCalls = 0;
  static inline std::atomic<int> Runs{0};  // counted by the workers
  static inline TStubScanner* Last = nullptr;
  // The worker sits in one call (a network call, say) instead of its checkpoints.
  static inline bool OneLongCall = false;
  // The first look at the engine while it is suspended (the new window's) ends the
  // run there: the call returns, the worker ends, and the look answers "suspended".
  static inline bool EndRunWhenSeenSuspended = false;

  static void Reset() {
    Created = Freed = LoadSettingsCalls = Runs = 0;
    OneLongCall = EndRunWhenSeenSuspended = false;
  }
  static TLumidexTask* Create() { return new TStubScanner(); }

  TStubScanner() {
    ThreadProc = &Run;
    ++Created;
    Last = this;
  }

  // Lists a host whose scan found Ports, with Services[i] for Ports[i].
  void ListHost(const std::string& Name, const std::string& IP, const std::vector<uint32_t>& Ports,
                const std::vector<std::string>& Services) {
    std::vector<TScanPort> Found;
    for (size_t i = 0; i < Ports.size(); ++i) Found.push_back({Ports[i], Services[i].c_str()});
    TScanHostStore& Host = FHosts.emplace_back(Name, IP, psScanned, Found);
    if (FHosts.size() > 1) FHosts[FHosts.size() - 2].Rec.Next = &Host.Rec;
  }

  // The section of the real scanner: logging keys only, the log folder taken as written.
  TLumBool STDMETHODCALLTYPE LoadSettings() override {
    ++LoadSettingsCalls;
    TIniFile Ini;
    if (!IniFileName || !Ini.Open(IniFileName)) return 0;
    if (Ini.ReadInteger("HostIPPorts", "LogEnabled", 0) != 0) {
      SetLogFileName(Ini.ReadPath("HostIPPorts", "LogFileName", "").c_str());
      SetLogEnabled(true);
    } else {
      SetLogEnabled(false);
    }
    return 1;
  }
  int STDMETHODCALLTYPE GetState() override {
    const int Seen = TLumidexModule::GetState();
    if (Seen == tsSuspended && EndRunWhenSeenSuspended) {
      EndRunWhenSeenSuspended = false;
      SetEvent(FCallDone.Get());
      WaitForSingleObject(ThreadHandle.Get(), EndWaitMs);
    }
    return Seen;
  }
  int STDMETHODCALLTYPE GetPortNumStart() override { return 1; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return 2; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { return FHosts.empty() ? nullptr : &FHosts.front().Rec; }
  TLumBool STDMETHODCALLTYPE AddHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char*) override { return 0; }
  TLumBool STDMETHODCALLTYPE ClearResults() override { return 1; }

 protected:
  ~TStubScanner() override {
    ++Freed;
    if (Last == this) Last = nullptr;
  }

 private:
  static DWORD Run(TLumidexTask* Task) {
    auto* Self = static_cast<TStubScanner*>(Task);
    ++Runs;
    Self->WriteLog(StartLine);
    if (OneLongCall)
      WaitForSingleObject(Self->FCallDone.Get(), EndWaitMs);
    else
      while (Self->Checkpoint()) Sleep(5);
    Self->WriteLog(StopLine);
    return 0;
  }

  std::deque<TScanHostStore> FHosts;  // records never move once listed
  THandle FCallDone{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
};
