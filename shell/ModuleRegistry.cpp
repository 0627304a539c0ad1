// The four modules: their descriptions, the engines the program carries, the engines made.
#include "shell/ModuleRegistry.h"

#include <utility>

#include "common/LmTask.h"
#include "common/Published.h"
#include "engines/HostIPPorts.h"
#include "engines/HostSsnFiles.h"
#include "engines/HostSNMP_IP.h"
#include "engines/NetTree.h"

namespace {

// The tray has no rescan question to ask: a start when every host is scanned would
// find nothing to do, so it scans them all again, as the window's "Yes" does. A host
// still ready, or whose scan ended early (below 0), keeps the others' results.
void RescanWhenAllScanned(TLumidexTask* Engine) {
  void* Found = nullptr;
  if (Engine->QueryInterface(IID_IIPPorts, &Found) != S_OK || !Found) return;
  auto* Scanner = static_cast<IIPPorts*>(Found);
  TScanHost* Hosts = Scanner->GetHostList();
  if (!Hosts) return;
  for (const TScanHost* Host = Hosts; Host; Host = Host->Next)
    if (Observe(Host->Progress) != psScanned) return;
  Scanner->ClearResults();
}

}  // namespace

// A module without an engine yet keeps its menu items, and its commands do nothing.
const TModuleKinds ProgramModuleKinds = {{
    {[]() -> TLumidexTask* { return new TNetTree(); }, &LoadNetTreeMessages, nullptr},
    {[]() -> TLumidexTask* { return new TSessionsFiles(); }, &LoadHostSsnMessages, nullptr},
    {[]() -> TLumidexTask* { return new TSNMPConns(); }, &LoadSNMPConnsMessages, nullptr},
    {[]() -> TLumidexTask* { return new TIPPorts(); }, &LoadIPPortsMessages, &RescanWhenAllScanned},
}};

TModuleRegistry::TModuleRegistry(const TModuleKinds& Kinds, std::string IniFileName)
    : FKinds(Kinds), FIniFileName(std::move(IniFileName)) {}

TModuleRegistry::~TModuleRegistry() {
  FreeAll();
}

TLumidexTask* TModuleRegistry::operator[](int Index) const {
  if (Index < 0 || Index >= ModuleCount) return nullptr;
  return FEngines[static_cast<size_t>(Index)];
}

TLumidexTask* TModuleRegistry::Use(int Index) {
  if (Index < 0 || Index >= ModuleCount) return nullptr;
  TLumidexTask*& Engine = FEngines[static_cast<size_t>(Index)];
  if (!Engine) {
    const TModuleKind& Kind = FKinds[static_cast<size_t>(Index)];
    if (!Kind.Create) return nullptr;
    Engine = Kind.Create();
    if (!Engine) return nullptr;
    Engine->SetIniFileName(FIniFileName.c_str());
    Engine->LoadSettings();
  }
  return Engine;
}

void TModuleRegistry::BeforeTrayStart(int Index) const {
  TLumidexTask* Engine = (*this)[Index];
  const auto Prepare = Engine ? FKinds[static_cast<size_t>(Index)].BeforeTrayStart : nullptr;
  if (Prepare) Prepare(Engine);
}

void TModuleRegistry::LoadMessages(TIniFile& Lang) const {
  for (const TModuleKind& Kind : FKinds)
    if (Kind.LoadMessages) Kind.LoadMessages(Lang);
}

void TModuleRegistry::FreeAll() {
  for (TLumidexTask*& Engine : FEngines) {
    if (!Engine) continue;
    TLumidexTask* Going = std::exchange(Engine, nullptr);
    Going->NotifyWnd = nullptr;
    if (Going->GetState() != tsStopped) Going->SetState(tsStopped);
    TLumidexTask::Free(Going);
  }
}
