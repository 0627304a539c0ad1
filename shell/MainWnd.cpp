// TWndMain: the hidden main window: its messages, the menu commands, module windows
// and the language of the program's own texts.
#include "shell/MainWnd.h"

#include <shellapi.h>

#include "common/Interfaces.h"
#include "common/LmTask.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "common/WindowObject.h"

// Set by the constructor and cleared by the destructor only while it still points at that
// instance.
TWndMain* WndMain = nullptr;

namespace {

// ShellExecuteA returns a value above 32 on success; 32 or below is an error code.
constexpr INT_PTR ShellExecuteFailedLimit = 32;

constexpr char AboutCaption[] = "About Lumidex";
constexpr char AboutMakerLines[] =
    "Network administration utility for the notification area:\r\n"
    "network tree, connected users, TCP/UDP connections and IP ports scanner.\r\n"
    "Copyright (c) The Lumidex developers";
constexpr char CantOpenLog[] = "Can't open log file:\r\n";

// The version and build number joined by a blank; it follows the title in the tray icon's text.
std::string VersionLine() {
  return std::string(ProgramVersion) + " " + std::to_string(ProgramBuild);
}

// Restores first, so a minimised window is shown before it is brought to the foreground.
void BringForward(HWND Wnd) {
  ShowWindow(Wnd, SW_RESTORE);
  SetForegroundWindow(Wnd);
}

}  // namespace

// The return value of CreateWindowExA is not kept: Handle has to be filled in by the window
// procedure while the window is being created, from the this pointer passed as the creation
// parameter. When it stays nil, the error is shown and the quit message ends the message loop at
// once. The caller checks Handle before posting the automatic commands.
TWndMain::TWndMain(HINSTANCE Instance, const std::string& IniFileName, const TModuleKinds& Kinds)
    : HInstance(Instance), Modules(Kinds, IniFileName), FIniFileName(IniFileName) {
  WndMain = this;
  WNDCLASSEXA Class{};
  Class.cbSize = sizeof(Class);
  Class.lpfnWndProc = &WindowProc;
  Class.hInstance = Instance;
  Class.hIcon = LoadIconA(Instance, MAKEINTRESOURCEA(ProgramIconId));
  Class.lpszClassName = MainWindowClass;
  Atom = RegisterClassExA(&Class);
  if (Atom) {
    // Never shown: no style bits, no size, no parent.
    CreateWindowExA(0, MainWindowClass, ProgramTitle, 0, 0, 0, 0, 0, nullptr, nullptr, Instance, this);
  }
  if (!Handle) {
    const DWORD Code = GetLastError();
    ShowError(Code);
    PostQuitMessage(static_cast<int>(Code));
  }
}

// Teardown runs in this order: the popup menu, the window library, then the modules, then the
// window and its class. Destroying the window here still runs WMDestroy, whose quit message is
// harmless once the loop has ended.
TWndMain::~TWndMain() {
  FMenu.reset();
  UiLib.Unload(true);
  Modules.FreeAll();
  // The loop may have ended without the window (end of session): take it down here.
  if (Handle) DestroyWindow(Handle);
  if (Atom) UnregisterClassA(MainWindowClass, HInstance);
  if (WndMain == this) WndMain = nullptr;
}

// Messages that arrive before the object is attached, or after it is detached, get the default
// handling. Clearing the user data and Handle on WM_NCDESTROY keeps the destructor from destroying
// a window that is already gone.
LRESULT CALLBACK TWndMain::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Self = WindowObject(Wnd, Msg, LParam, &TWndMain::Handle);
  if (!Self) return DefWindowProcA(Wnd, Msg, WParam, LParam);
  LRESULT Result = 0;
  try {
    Result = Self->Dispatch(Msg, WParam, LParam);
  } catch (...) {
    // Nothing may unwind into the system's dispatcher.
    Result = 0;
  }
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    Self->Handle = nullptr;
  }
  return Result;
}

// Handled messages return without default processing. Every other message passes through the
// taskbar-restart check and then DefWindowProcA.
LRESULT TWndMain::Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_CREATE:
      WMCreate();
      return 0;
    case WM_DESTROY:
      WMDestroy();
      return 0;
    case WM_ENDSESSION:
      return WMEndSession(WParam, LParam);
    case WM_COMMAND:
      WMCommand(WParam);
      return 0;
    case WM_TRAY_NOTIFY:
      WMTrayNotify(LParam);
      return 0;
    case WM_WINDOW_NOTIFY:
      return WMWindowNotify(WParam, LParam);
    default:
      break;
  }
  // The system shell was restarted and has forgotten the icon; the default handling follows.
  FTray.HandleTaskbarCreated(Msg);
  return DefWindowProcA(Handle, Msg, WParam, LParam);
}

// Without a settings file the tray icon is shown. A log path gets a trailing backslash, so
// "C:\Logs" becomes "C:\Logs\", and file names can be appended to it directly.
void TWndMain::WMCreate() {
  TIniFile Ini;
  const bool HaveIni = Ini.Open(FIniFileName.c_str());
  FTrayIcon = !HaveIni || Ini.ReadInteger(SectionStartup, KeyTrayIcon, 1) != 0;
  FLogFilesPath = HaveIni ? Ini.ReadPath(SectionCommon, KeyLogFilesPath, "") : std::string();
  if (!FLogFilesPath.empty() && FLogFilesPath.back() != '\\') FLogFilesPath += '\\';
  FLanguageFile = Ini.ReadPath(SectionInterface, KeyLanguageFile, "");
  LoadLanguage(false);
  if (FTrayIcon) FTray.Show(Handle, HInstance, ProgramIconId, std::string(ProgramTitle) + " " + VersionLine());
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
}

// Removes the tray icon only if it was shown. The quit message makes RunMessageLoop return.
void TWndMain::WMDestroy() {
  if (FTrayIcon) FTray.Delete();
  PostQuitMessage(0);
}

LRESULT TWndMain::WMEndSession(WPARAM WParam, LPARAM LParam) {
  // Only a session that really ends (not a cancelled shutdown) and is no logoff
  // (lParam 0) ends the program.
  if (WParam && LParam == 0) PostQuitMessage(0);
  return 0;
}

// The fixed menu ids are checked first. Any other id is split into a module index and an action,
// and ids that do not decode are ignored. Exit destroys the window, which leads through WMDestroy
// to the quit message.
void TWndMain::WMCommand(WPARAM Id) {
  int Index = 0;
  int Action = 0;
  if (Id == cmAbout) {
    ShowAbout();
  } else if (Id == cmOptions) {
    ShowModuleWindow(nullptr, static_cast<int>(wtOptions));
  } else if (Id == cmExit) {
    DestroyWindow(Handle);
  } else if (DecodeModuleCommand(Id, Index, Action)) {
    ModuleCommand(Index, Action);
  }
}

// Only a right button press on the icon opens the menu.
void TWndMain::WMTrayNotify(LPARAM Event) {
  if (Event == WM_RBUTTONDOWN) ShowPopupMenu();
}

// WN_CLOSED carries the handle of the closing window in WParam. WN_LANGUAGE re-reads the language
// setting and passes the notice on to every open window, with the main window as WParam.
LRESULT TWndMain::WMWindowNotify(WPARAM WParam, LPARAM LParam) {
  if (LParam == WN_CLOSED) {
    UiLib.WindowClosed(reinterpret_cast<HWND>(WParam));
  } else if (LParam == WN_LANGUAGE) {
    LoadLanguage(true);
    UiLib.PostToWindows(WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Handle), WN_LANGUAGE);
  }
  return 0;
}

// The commands are posted rather than run, so they execute from the message loop once construction
// is over. A module starts only if it is marked RunAuto and its section's RunAuto value is above
// 0.
void TWndMain::PostRunAutoCommands(const TIniFile& Ini) {
  for (int i = 0; i < ModuleCount; ++i) {
    const TModuleInfo& Info = ModuleInfos[static_cast<size_t>(i)];
    if (Info.RunAuto && Ini.ReadInteger(Info.Section, KeyRunAuto, 0) > 0)
      PostMessageA(Handle, WM_COMMAND, ::ModuleCommand(i, maStartStop), 0);
  }
}

// A fresh menu is built on every call. Modules that have not been created are skipped. FMenu stays
// set while the menu is open, so a language change can relabel it.
TTrayMenu& TWndMain::BuildPopupMenu() {
  FMenu.reset();
  FMenu = std::make_unique<TTrayMenu>();
  for (int i = 0; i < ModuleCount; ++i)
    if (TLumidexTask* Module = Modules[i]) FMenu->ShowModuleState(i, Module->GetState() == tsRunning);
  return *FMenu;
}

// Posting WM_NULL after TrackPopupMenu lets the tray menu close properly. The menu is dropped once
// it has been tracked.
void TWndMain::ShowPopupMenu() {
  POINT At{};
  GetCursorPos(&At);
  TTrayMenu& Menu = BuildPopupMenu();
  // Foreground first, so that the menu closes when the user clicks elsewhere.
  SetForegroundWindow(Handle);
  TrackPopupMenu(Menu.Handle(), TPM_LEFTBUTTON, At.x, At.y, 0, Handle, nullptr);
  PostMessageA(Handle, WM_NULL, 0, 0);
  FMenu.reset();
}

// MB_USERICON takes the program icon from HInstance.
void TWndMain::ShowAbout() {
  const std::string Text = "\"Lumidex\" version " + std::string(ProgramVersion) + " build " +
                           std::to_string(ProgramBuild) + "\r\n\r\n" + AboutMakerLines;
  MSGBOXPARAMSA Params{};
  Params.cbSize = sizeof(Params);
  Params.hwndOwner = Handle;
  Params.hInstance = HInstance;
  Params.lpszText = Text.c_str();
  Params.lpszCaption = AboutCaption;
  Params.dwStyle = MB_OK | MB_USERICON;
  Params.lpszIcon = MAKEINTRESOURCEA(ProgramIconId);
  MessageBoxIndirectA(&Params);
}

// An index for which Use gives no module does nothing. Start/stop stops the module in any state
// other than stopped, suspended included. A start reloads the settings and runs BeforeTrayStart
// before the state becomes running.
void TWndMain::ModuleCommand(int Index, int Action) {
  TLumidexTask* Module = Modules.Use(Index);
  if (!Module) return;
  switch (Action) {
    case maStartStop:
      if (Module->GetState() != tsStopped) {
        Module->SetState(tsStopped);
      } else {
        Module->LoadSettings();
        Modules.BeforeTrayStart(Index);
        Module->SetState(tsRunning);
      }
      break;
    case maShowWindow:
      ShowModuleWindow(Module, static_cast<int>(ModuleInfos[static_cast<size_t>(Index)].WindowType));
      break;
    case maViewLog:
      ViewLog(Module);
      break;
    default:
      break;
  }
}

// A nil or empty log name does nothing. The file opens in its associated program without taking
// focus.
void TWndMain::ViewLog(TLumidexTask* Module) {
  const char* FileName = Module->LogFileName;
  if (!FileName || !*FileName) return;
  const auto Result = reinterpret_cast<INT_PTR>(
      ShellExecuteA(Handle, "open", FileName, nullptr, nullptr, SW_SHOWNOACTIVATE));
  if (Result <= ShellExecuteFailedLimit) {
    const std::string Text = std::string(CantOpenLog) + FileName;
    MessageBoxA(Handle, Text.c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
  }
}

// During a failed construction Handle is nil, so the message box has no owner.
void TWndMain::ShowError(DWORD Code) {
  MessageBoxA(Handle, GetSysErrorText(Code).c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
}

// True when the window library is loaded; a failure has already been shown to the user.
bool TWndMain::LoadUiLibrary() {
  const DWORD Code = UiLib.Load();
  if (Code != 0) ShowError(Code);
  return Code == 0;
}

// On success the module's NotifyWnd points at the new window and the window is registered. On
// failure with no window open, the library is unloaded so that the next request loads it again.
HWND TWndMain::OpenWindow(int Kind, TLumidexTask* Module, DWORD& Error) {
  const HWND Wnd = UiLib.MakeWindow(Kind, Module ? Module->BaseInterface() : nullptr, Handle, Error);
  if (Wnd) {
    if (Module) Module->NotifyWnd = Wnd;
    UiLib.RegisterWindow(Wnd, Kind, Module);
  } else if (UiLib.OpenWindowCount() == 0) {
    UiLib.Unload(false);  // loaded again when the next window is wanted
  }
  return Wnd;
}

// Each module, and the options window, has at most one window. An open one is brought forward
// instead of a second being made. A kind other than options without a module does nothing.
void TWndMain::ShowModuleWindow(TLumidexTask* Module, int Kind) {
  if (Module) {
    if (HWND Open = Module->NotifyWnd.load()) {
      BringForward(Open);
      return;
    }
    if (!LoadUiLibrary()) return;
    // The new window reads the engine's lists while the worker holds still.
    const bool WasRunning = Module->GetState() == tsRunning;
    if (WasRunning) Module->SetState(tsSuspended);
    DWORD Error = 0;
    const HWND Wnd = OpenWindow(Kind, Module, Error);
    if (WasRunning && !Module->Resume() && Wnd) {
      // The run ended while the window was being made (its worker was past its last
      // checkpoint), and its notice found no window yet: a new run must not start,
      // and the window must learn that this one is over.
      PostMessageA(Wnd, WM_MODULE_NOTIFY, 0, MN_RUN_ENDED);
    }
    if (!Wnd) ShowError(Error);
    return;
  }
  if (Kind != static_cast<int>(wtOptions)) return;
  if (UiLib.OptionsWnd) {
    BringForward(UiLib.OptionsWnd);
    return;
  }
  if (!LoadUiLibrary()) return;
  DWORD Error = 0;
  UiLib.OptionsWnd = OpenWindow(Kind, nullptr, Error);
  if (!UiLib.OptionsWnd) ShowError(Error);
}

// False when no language file is set or it cannot be opened; the current texts then stay as they
// are. Only a re-read relabels a menu that is open.
bool TWndMain::LoadLanguage(bool ReReadSetting) {
  if (ReReadSetting) {
    TIniFile Ini;
    if (Ini.Open(FIniFileName.c_str())) FLanguageFile = Ini.ReadPath(SectionInterface, KeyLanguageFile, "");
  }
  TIniFile Lang;
  if (FLanguageFile.empty() || !Lang.Open(FLanguageFile.c_str())) return false;
  LoadMenuLanguage(Lang);
  if (ReReadSetting && FMenu) FMenu->ApplyCaptions();
  Modules.LoadMessages(Lang);
  return true;
}
