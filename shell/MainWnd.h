// TWndMain: the hidden main window with the tray icon, the popup menu's commands,
// the engines, and the window library's windows.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "shell/MenusLib.h"
#include "uilib/LumUiLib.h"

class TIniFile;
class TLumidexTask;

constexpr char ProgramVersion[] = "1.1";
constexpr int ProgramBuild = 3432;
constexpr char MainWindowClass[] = "Lumidex_Main";
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;  // the tray icon's callback
constexpr UINT TrayIconId = 1;
constexpr WORD ProgramIconId = 1;             // icon group 1 of the program

// How the main window makes one module's engine and loads that module's log texts.
// Either may be nil: a module without an engine keeps its menu items and does nothing.
struct TModuleKind {
  TLumidexTask* (*Create)();
  bool (*LoadMessages)(TIniFile& Lang);
};
using TModuleKinds = std::array<TModuleKind, ModuleCount>;
// The engines this program carries, by module index.
extern const TModuleKinds ProgramModuleKinds;

// One window opened through the library; Wnd 0 marks a free entry.
struct TWindowEntry {
  int Kind;
  HWND Wnd;
  TLumidexTask* Module;
};

class TWndMain {
 public:
  // Registers the class and creates the hidden window; on failure shows the error
  // and posts the quit message with its code (Handle stays 0).
  TWndMain(HINSTANCE Instance, const std::string& IniFileName, const TModuleKinds& Kinds = ProgramModuleKinds);
  // Closes the library's windows, stops and frees the engines, unregisters the class.
  ~TWndMain();
  TWndMain(const TWndMain&) = delete;
  TWndMain& operator=(const TWndMain&) = delete;

  bool LoadUiLibrary();
  bool UnloadUiLibrary(bool DestroyWindows);
  void RegisterWindow(HWND Wnd, int Kind, TLumidexTask* Module);
  void ShowModuleWindow(TLumidexTask* Module, int Kind);
  bool LoadLanguage(bool ReReadSetting);

  // Builds the popup menu with the engines' current states (shown at the cursor by
  // the tray callback; tests look at it directly). The menu lives until the next call
  // or ReleasePopupMenu.
  TTrayMenu& BuildPopupMenu();
  TTrayMenu* PopupMenu() { return FMenu.get(); }
  void ReleasePopupMenu() { FMenu.reset(); }

  // Where the library is loaded from (tests point it at a stand-in).
  void SetUiLibraryName(const std::string& Name) { FUiLibraryName = Name; }
  const std::string& LogFilesPath() const { return FLogFilesPath; }
  const std::string& LanguageFile() const { return FLanguageFile; }
  bool TrayIconShown() const { return FTrayIconShown; }
  int OpenWindowCount() const;

  ATOM Atom = 0;
  HINSTANCE HInstance = nullptr;
  HWND Handle = nullptr;
  HMODULE LibHandle = nullptr;
  HWND OptionsWnd = nullptr;
  TCreateLumidexWindowFn CreateWindowFn = nullptr;
  TDestroyLumidexWindowFn DestroyWindowFn = nullptr;
  std::array<TLumidexTask*, ModuleCount> Modules{};
  std::vector<TWindowEntry> Windows;  // WindowCount is its size

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam);

  // Message handlers.
  void WMCreate();
  void WMDestroy();
  LRESULT WMEndSession(LPARAM LParam);
  void WMCommand(WPARAM Id);
  void WMTrayNotify(LPARAM Event);
  LRESULT WMWindowNotify(WPARAM WParam, LPARAM LParam);
  void WMTaskbarCreated();

  // Commands.
  void ShowAbout();
  void ModuleCommand(int Index, int Action);
  void ViewLog(TLumidexTask* Module);
  void ShowPopupMenu();

  TLumidexTask* ModuleOf(int Index);  // creates the engine on first use
  bool AddTrayIcon();
  void DeleteTrayIcon();
  void ShowError(DWORD Code);

  std::string FIniFileName;
  std::string FUiLibraryName = UiLibraryFileName;
  std::string FLogFilesPath;
  std::string FLanguageFile;
  bool FTrayIcon = true;
  bool FTrayIconShown = false;
  UINT FTaskbarCreatedMsg = 0;
  TModuleKinds FKinds;
  std::unique_ptr<TTrayMenu> FMenu;
};

// The one main window of the program (nil outside its lifetime).
extern TWndMain* WndMain;
