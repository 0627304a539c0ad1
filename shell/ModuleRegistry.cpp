// The four modules: their descriptions, the engines the program carries, the engines made.
#include "shell/ModuleRegistry.h"

#include <utility>

#include "common/LmTask.h"
#include "engines/HostIPPorts.h"
#include "engines/HostSsnFiles.h"
#include "engines/HostSNMP_IP.h"
#include "engines/NetTree.h"

// A module without an engine yet keeps its menu items, and its commands do nothing.
const TModuleKinds ProgramModuleKinds = {{
    {[]() -> TLumidexTask* { return new TNetTree(); }, &LoadNetTreeMessages},
    {[]() -> TLumidexTask* { return new TSessionsFiles(); }, &LoadHostSsnMessages},
    {[]() -> TLumidexTask* { return new TSNMPConns(); }, &LoadSNMPConnsMessages},
    {[]() -> TLumidexTask* { return new TIPPorts(); }, &LoadIPPortsMessages},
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
