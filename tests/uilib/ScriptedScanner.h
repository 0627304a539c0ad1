// A port scanner module without threads or sockets: the test lists the hosts with their
// progress and ports, and the module records what the window asks of it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/DatShare.h"
#include "ScriptedModule.h"
#include "support/ScanHostStore.h"
#include "support/TaskPtr.h"

class TScriptedScanner : public TScriptedModule<IIPPorts> {
 public:
  static constexpr int HostNotFound = 11001;  // the socket library's WSAHOST_NOT_FOUND

  using TPort = TScanPort;

  // Lists a host at the tail, as the engine would after a scan up to Progress.
  TScanHost* Add(const std::string& Name, const std::string& IP, int32_t Progress = psReady,
                 const std::vector<TPort>& Ports = {}) {
    auto Store = std::make_unique<THostStore>(Name, IP, Progress, Ports);
    TScanHost* Rec = &Store->Rec;
    if (!FHosts.empty()) FHosts.back()->Rec.Next = Rec;
    FHosts.push_back(std::move(Store));
    return Rec;
  }
  void SetPorts(TScanHost* Host, const std::vector<TPort>& Ports) {
    if (THostStore* Store = StoreOf(Host)) Store->SetPorts(Ports);
  }
  TScanHost* Host(size_t Index) { return Index < FHosts.size() ? &FHosts[Index]->Rec : nullptr; }
  size_t HostCount() const { return FHosts.size(); }

  // Scripted answers.
  int PortStart = 1;
  int PortEnd = 8192;
  std::vector<std::string> Unresolvable;  // names AddHost refuses with WSAHOST_NOT_FOUND
  int DuplicateError = 0;  // the code a listed name is refused with (older engines: none)

  // What the window asked.
  std::vector<std::string> Added;
  std::vector<std::string> Deleted;
  int Clears = 0;

  TLumBool STDMETHODCALLTYPE LoadSettings() override { return 0; }
  int STDMETHODCALLTYPE GetPortNumStart() override { return PortStart; }
  int STDMETHODCALLTYPE GetPortNumEnd() override { return PortEnd; }
  TScanHost* STDMETHODCALLTYPE GetHostList() override { return FHosts.empty() ? nullptr : &FHosts.front()->Rec; }
  TLumBool STDMETHODCALLTYPE AddHost(const char* HostName) override {
    const std::string Name = HostName ? HostName : "";
    Added.push_back(Name);
    if (std::find(Unresolvable.begin(), Unresolvable.end(), Name) != Unresolvable.end()) {
      LastError = HostNotFound;
      return 0;
    }
    for (const auto& Store : FHosts)
      if (Upper(Store->Name) == Upper(Name)) {
        if (DuplicateError) LastError = DuplicateError;
        return 0;
      }
    Add(Name, "10.0.0." + std::to_string(FHosts.size() + 1));
    return 1;
  }
  TLumBool STDMETHODCALLTYPE DeleteHost(const char* HostName) override {
    const std::string Name = HostName ? HostName : "";
    Deleted.push_back(Name);
    for (size_t i = 0; i < FHosts.size(); ++i) {
      if (Upper(FHosts[i]->Name) != Upper(Name)) continue;
      FHosts[i]->Rec.Progress = psScanned;
      if (i > 0) FHosts[i - 1]->Rec.Next = FHosts[i]->Rec.Next;
      // Kept until the end, as a posted notice may still name it.
      FDeleted.push_back(std::move(FHosts[i]));
      FHosts.erase(FHosts.begin() + static_cast<std::ptrdiff_t>(i));
      return 1;
    }
    return 0;
  }
  TLumBool STDMETHODCALLTYPE ClearResults() override {
    ++Clears;
    if (State == tsRunning) return 0;
    for (auto& Store : FHosts) {
      Store->SetPorts({});
      Store->Rec.Progress = psReady;
    }
    return 1;
  }

 private:
  using THostStore = TScanHostStore;


  static std::string Upper(std::string S) {
    for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
  }
  THostStore* StoreOf(TScanHost* Host) {
    for (auto& Store : FHosts)
      if (&Store->Rec == Host) return Store.get();
    return nullptr;
  }

  std::vector<std::unique_ptr<THostStore>> FHosts;
  std::vector<std::unique_ptr<THostStore>> FDeleted;
};

