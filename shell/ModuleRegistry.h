// The four modules: what each one is (window type, menu noun, settings section), which
// engine the program makes for it, and the engines once made.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "common/Interfaces.h"
#include "common/Settings.h"

class TIniFile;
class TLumidexTask;

// Module indexes: the order of the menu's module submenus and of the engines.
constexpr int ModuleCount = 4;
constexpr int miNetTree = 0;
constexpr int miSessionsFiles = 1;
constexpr int miSNMPConns = 2;
constexpr int miIPPorts = 3;

// What a module's start/stop item says it starts: "Start scanning", "Stop monitoring".
enum class TModuleNoun { Scanning, Monitoring };

struct TModuleInfo {
  DWORD WindowType;     // the window of "Show window..."
  TModuleNoun Noun;
  const char* Section;  // its section of Lumidex.ini
  bool RunAuto;         // RunAuto of that section can start it at program start
};

constexpr std::array<TModuleInfo, ModuleCount> ModuleInfos = {{
    {wtNetTree, TModuleNoun::Scanning, SectionNetworkTree, false},
    {wtHostSessionsFiles, TModuleNoun::Monitoring, SectionSessionsFiles, true},
    {wtHostSNMPConn, TModuleNoun::Monitoring, SectionSNMPConn, true},
    {wtIPPorts, TModuleNoun::Scanning, SectionIPPorts, false},
}};
static_assert(ModuleInfos[miNetTree].WindowType == 10 && ModuleInfos[miIPPorts].WindowType == 13);

// How the program makes one module's engine and loads that module's log texts.
// Either may be nil: a module without an engine keeps its menu items and does nothing.
struct TModuleKind {
  TLumidexTask* (*Create)();
  bool (*LoadMessages)(TIniFile& Lang);
  // Run by a start from the tray menu once the settings are read again, just before
  // the run begins; nil for a module whose start needs nothing more.
  void (*BeforeTrayStart)(TLumidexTask* Engine) = nullptr;
};
using TModuleKinds = std::array<TModuleKind, ModuleCount>;
// The engines this program carries, by module index.
extern const TModuleKinds ProgramModuleKinds;

// The engines by module index. Each is made on first use and lives until FreeAll.
class TModuleRegistry {
 public:
  TModuleRegistry(const TModuleKinds& Kinds, std::string IniFileName);
  ~TModuleRegistry();
  TModuleRegistry(const TModuleRegistry&) = delete;
  TModuleRegistry& operator=(const TModuleRegistry&) = delete;

  // The engine of module Index; nil until first used (or for an index out of range).
  TLumidexTask* operator[](int Index) const;
  // The engine of module Index, made on first use (given the settings file, with its
  // settings loaded); nil when the program has no engine for it.
  TLumidexTask* Use(int Index);
  // Module Index's preparation of a start from the tray, on its engine if made.
  void BeforeTrayStart(int Index) const;
  // Every kind's log texts from an open language file, engines made or not.
  void LoadMessages(TIniFile& Lang) const;
  // Each engine: no more notifications, stopped if it runs, freed.
  void FreeAll();

 private:
  TModuleKinds FKinds;
  std::string FIniFileName;
  std::array<TLumidexTask*, ModuleCount> FEngines{};
};
