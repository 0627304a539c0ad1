// The tray icon's popup menu: item tables, command ids, captions from the language file.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "common/Handles.h"
#include "shell/ModuleRegistry.h"

class TIniFile;

// One item of a menu table; Kind is the system's menu item type.
struct TMnItemInfo {
  UINT Kind;
  std::string Caption;
};
constexpr UINT mkText = MFT_STRING;
constexpr UINT mkSeparator = MFT_SEPARATOR;
static_assert(mkText == 0 && mkSeparator == 0x800);

constexpr int MainMenuCount = 9;
constexpr int ModuleMenuCount = 3;
constexpr int FirstModuleItem = 4;  // position of module 0's submenu in the main menu

// Command ids: main items carry their position; module items 15 * (module + 1) + position.
constexpr UINT cmAbout = 1;
constexpr UINT cmOptions = 2;
constexpr UINT cmExit = 9;
constexpr UINT ModuleCommandStep = 15;
constexpr int maStartStop = 1;
constexpr int maShowWindow = 2;
constexpr int maViewLog = 3;
constexpr UINT ModuleCommand(int Module, int Action) {
  return ModuleCommandStep * static_cast<UINT>(Module + 1) + static_cast<UINT>(Action);
}
static_assert(ModuleCommand(miNetTree, maStartStop) == 16 && ModuleCommand(miIPPorts, maViewLog) == 63);

// Module index and action of a command id above 15: subtract 15 until the rest is at
// most 15. False for ids of 15 or less and for ids that give a module index above 3.
bool DecodeModuleCommand(UINT_PTR Id, int& Module, int& Action);

// Texts in use (built-in English until a language file replaces them).
extern std::array<TMnItemInfo, MainMenuCount> MainMenuItems;
struct TMenuWords {
  std::string Monitoring;  // 2011
  std::string Scanning;    // 2012
  std::string Start;       // 2013
  std::string Stop;        // 2014
  std::string ShowWindow;  // 202
  std::string ViewLog;     // 203
};
extern TMenuWords MenuWords;
// Whether each module's first item showed "Stop" when the menu was last built.
extern std::array<bool, ModuleCount> MenuShowsStop;

// "Start scanning", "Stop monitoring", ... for module Module.
std::string StartStopCaption(int Module, bool Stop);

// Replaces the texts from section MainMenu of an open language file; missing keys
// keep the current text.
void LoadMenuLanguage(TIniFile& Lang);

// The popup menu while it exists: the main menu with the four module submenus.
class TTrayMenu {
 public:
  TTrayMenu();  // built from the current texts and MenuShowsStop
  TTrayMenu(const TTrayMenu&) = delete;
  TTrayMenu& operator=(const TTrayMenu&) = delete;

  HMENU Handle() const { return FMain.Get(); }
  HMENU SubMenu(int Module) const { return FSub[static_cast<size_t>(Module)]; }
  // Sets module Module's first caption to the Stop or Start verb and remembers it.
  void ShowModuleState(int Module, bool Running);
  // Puts the current texts into the menu (after a language change while it is shown).
  void ApplyCaptions();

 private:
  // Destroying the main menu destroys the submenus attached to it; a submenu that could
  // not be attached stays owned here until the end.
  TMenuHandle FMain;
  std::array<TMenuHandle, ModuleCount> FUnattached;
  std::array<HMENU, ModuleCount> FSub{};
};
