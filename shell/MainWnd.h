// TWndMain: the hidden main window: its messages, the menu commands, module windows
// and the language of the program's own texts.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "common/Settings.h"
#include "shell/MenusLib.h"
#include "shell/ModuleRegistry.h"
#include "shell/TrayIcon.h"
#include "shell/UiLibBinding.h"

class TIniFile;
class TLumidexTask;

constexpr char ProgramVersion[] = "1.1";
constexpr int ProgramBuild = 3432;
constexpr char MainWindowClass[] = "Lumidex_Main";
constexpr WORD ProgramIconId = 1;  // icon group 1 of the program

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
  bool UnloadUiLibrary(bool DestroyWindows) { return UiLib.Unload(DestroyWindows); }
  void RegisterWindow(HWND Wnd, int Kind, TLumidexTask* Module) { UiLib.RegisterWindow(Wnd, Kind, Module); }
  void ShowModuleWindow(TLumidexTask* Module, int Kind);
  bool LoadLanguage(bool ReReadSetting);
  // Program start: posts the start command of every module whose RunAuto is above 0.
  void PostRunAutoCommands(const TIniFile& Ini);

  // Builds the popup menu with the engines' current states (shown at the cursor by
  // the tray callback; tests look at it directly). The menu lives until the next call
  // or ReleasePopupMenu.
  TTrayMenu& BuildPopupMenu();
  TTrayMenu* PopupMenu() { return FMenu.get(); }
  void ReleasePopupMenu() { FMenu.reset(); }

  // Where the library is loaded from (tests point it at a stand-in).
  void SetUiLibraryName(const std::string& Name) { UiLib.SetFileName(Name); }
  const std::string& LogFilesPath() const { return FLogFilesPath; }
  const std::string& LanguageFile() const { return FLanguageFile; }
  bool TrayIconShown() const { return FTray.Shown(); }
  int OpenWindowCount() const { return UiLib.OpenWindowCount(); }

  ATOM Atom = 0;
  HINSTANCE HInstance = nullptr;
  HWND Handle = nullptr;
  TUiLibBinding UiLib;      // the library, its exports and the open windows
  TModuleRegistry Modules;  // the engines by module index

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam);

  // Message handlers.
  void WMCreate();
  void WMDestroy();
  LRESULT WMEndSession(WPARAM WParam, LPARAM LParam);
  void WMCommand(WPARAM Id);
  void WMTrayNotify(LPARAM Event);
  LRESULT WMWindowNotify(WPARAM WParam, LPARAM LParam);

  // Commands.
  void ShowAbout();
  void ModuleCommand(int Index, int Action);
  void ViewLog(TLumidexTask* Module);
  void ShowPopupMenu();

  // A new window of Kind from the library (loaded), recorded in the window table and
  // as the engine's notification window. 0 when the library made none, with the
  // system's code for why in Error: nothing is recorded then, and the library goes
  // again when no window is left.
  HWND OpenWindow(int Kind, TLumidexTask* Module, DWORD& Error);
  void ShowError(DWORD Code);

  std::string FIniFileName;
  std::string FLogFilesPath;
  std::string FLanguageFile;
  bool FTrayIcon = true;
  TTrayIcon FTray;
  std::unique_ptr<TTrayMenu> FMenu;
};

// The one main window of the program (nil outside its lifetime).
extern TWndMain* WndMain;
