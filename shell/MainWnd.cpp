// TWndMain: the hidden main window with the tray icon, the popup menu's commands,
// the engines, and the window library's windows.
#include "shell/MainWnd.h"

#include <shellapi.h>

#include <cstring>

#include "common/Interfaces.h"
#include "common/LmTask.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "common/WindowObject.h"
#include "engines/HostIPPorts.h"

TWndMain* WndMain = nullptr;

// A module without an engine yet keeps its menu items, and its commands do nothing.
const TModuleKinds ProgramModuleKinds = {{
    {nullptr, nullptr},  // network tree
    {nullptr, nullptr},  // sessions and open files
    {nullptr, nullptr},  // TCP/UDP connections
    {[]() -> TLumidexTask* { return new TIPPorts(); }, &LoadIPPortsMessages},
}};

namespace {

constexpr char TaskbarCreatedName[] = "TaskbarCreated";
constexpr size_t TrayTipLength = 63;
constexpr int FirstModuleWindowKind = 10;  // module i shows window type i + 10
constexpr INT_PTR ShellExecuteFailedLimit = 32;

constexpr char AboutCaption[] = "About Lumidex";
constexpr char AboutMakerLines[] =
    "Network administration utility for the notification area:\r\n"
    "network tree, connected users, TCP/UDP connections and IP ports scanner.\r\n"
    "Copyright (c) The Lumidex developers";
constexpr char CantOpenLog[] = "Can't open log file:\r\n";

std::string VersionLine() {
  return std::string(ProgramVersion) + " " + std::to_string(ProgramBuild);
}

}  // namespace

TWndMain::TWndMain(HINSTANCE Instance, const std::string& IniFileName, const TModuleKinds& Kinds)
    : HInstance(Instance), FIniFileName(IniFileName), FKinds(Kinds) {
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

TWndMain::~TWndMain() {
  FMenu.reset();
  UnloadUiLibrary(true);
  for (TLumidexTask*& Module : Modules) {
    if (!Module) continue;
    Module->NotifyWnd = nullptr;
    if (Module->GetState() != tsStopped) Module->SetState(tsStopped);
    TLumidexTask::Free(Module);
    Module = nullptr;
  }
  // The loop may have ended without the window (end of session): take it down here.
  if (Handle) DestroyWindow(Handle);
  if (Atom) UnregisterClassA(MainWindowClass, HInstance);
  if (WndMain == this) WndMain = nullptr;
}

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

LRESULT TWndMain::Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_CREATE:
      WMCreate();
      return 0;
    case WM_DESTROY:
      WMDestroy();
      return 0;
    case WM_ENDSESSION:
      return WMEndSession(LParam);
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
  if (FTaskbarCreatedMsg != 0 && Msg == FTaskbarCreatedMsg) WMTaskbarCreated();
  return DefWindowProcA(Handle, Msg, WParam, LParam);
}

void TWndMain::WMCreate() {
  TIniFile Ini;
  const bool HaveIni = Ini.Open(FIniFileName.c_str());
  FTrayIcon = !HaveIni || Ini.ReadInteger(SectionStartup, KeyTrayIcon, 1) != 0;
  FLogFilesPath = HaveIni ? Ini.ReadPath(SectionCommon, KeyLogFilesPath, "") : std::string();
  if (!FLogFilesPath.empty() && FLogFilesPath.back() != '\\') FLogFilesPath += '\\';
  FLanguageFile = Ini.ReadPath(SectionInterface, KeyLanguageFile, "");
  LoadLanguage(false);
  if (FTrayIcon) {
    FTaskbarCreatedMsg = RegisterWindowMessageA(TaskbarCreatedName);
    AddTrayIcon();
  }
  SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)));  // IDC_ARROW
}

void TWndMain::WMDestroy() {
  if (FTrayIcon) DeleteTrayIcon();
  PostQuitMessage(0);
}

LRESULT TWndMain::WMEndSession(LPARAM LParam) {
  // A logoff (lParam not 0) leaves the program running; a shutdown ends it.
  if (LParam == 0) PostQuitMessage(0);
  return 0;
}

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

void TWndMain::WMTrayNotify(LPARAM Event) {
  if (Event == WM_RBUTTONDOWN) ShowPopupMenu();
}

void TWndMain::WMTaskbarCreated() {
  // The system shell was restarted and has forgotten the icon.
  if (!FTrayIcon) return;
  DeleteTrayIcon();
  AddTrayIcon();
}

LRESULT TWndMain::WMWindowNotify(WPARAM WParam, LPARAM LParam) {
  if (LParam == WN_CLOSED) {
    const HWND Closed = reinterpret_cast<HWND>(WParam);
    for (TWindowEntry& Entry : Windows) {
      if (Entry.Wnd != Closed || !Closed) continue;
      if (Entry.Module)
        Entry.Module->NotifyWnd = nullptr;  // no notification may reach a window going away
      else if (Entry.Kind == static_cast<int>(wtOptions))
        OptionsWnd = nullptr;
      if (LibHandle && DestroyWindowFn) DestroyWindowFn(static_cast<DWORD>(Entry.Kind), Entry.Wnd);
      Entry.Wnd = nullptr;
    }
    if (OpenWindowCount() == 0 && LibHandle) UnloadUiLibrary(false);
  } else if (LParam == WN_LANGUAGE) {
    LoadLanguage(true);
    for (const TWindowEntry& Entry : Windows)
      if (Entry.Wnd) PostMessageA(Entry.Wnd, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(Handle), WN_LANGUAGE);
  }
  return 0;
}

int TWndMain::OpenWindowCount() const {
  int Count = 0;
  for (const TWindowEntry& Entry : Windows) Count += Entry.Wnd ? 1 : 0;
  return Count;
}

TTrayMenu& TWndMain::BuildPopupMenu() {
  FMenu.reset();
  FMenu = std::make_unique<TTrayMenu>();
  for (int i = 0; i < ModuleCount; ++i)
    if (TLumidexTask* Module = Modules[static_cast<size_t>(i)]) FMenu->ShowModuleState(i, Module->GetState() == tsRunning);
  return *FMenu;
}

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

TLumidexTask* TWndMain::ModuleOf(int Index) {
  TLumidexTask*& Module = Modules[static_cast<size_t>(Index)];
  if (!Module) {
    const TModuleKind& Kind = FKinds[static_cast<size_t>(Index)];
    if (!Kind.Create) return nullptr;
    Module = Kind.Create();
    if (!Module) return nullptr;
    Module->SetIniFileName(FIniFileName.c_str());
    Module->LoadSettings();
  }
  return Module;
}

void TWndMain::ModuleCommand(int Index, int Action) {
  TLumidexTask* Module = ModuleOf(Index);
  if (!Module) return;
  switch (Action) {
    case maStartStop:
      if (Module->GetState() != tsStopped) {
        Module->SetState(tsStopped);
      } else {
        Module->LoadSettings();
        Module->SetState(tsRunning);
      }
      break;
    case maShowWindow:
      ShowModuleWindow(Module, Index + FirstModuleWindowKind);
      break;
    case maViewLog:
      ViewLog(Module);
      break;
    default:
      break;
  }
}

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

bool TWndMain::AddTrayIcon() {
  NOTIFYICONDATAA Data{};
  Data.cbSize = sizeof(Data);
  Data.hWnd = Handle;
  Data.uID = TrayIconId;
  Data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  Data.uCallbackMessage = WM_TRAY_NOTIFY;
  Data.hIcon = static_cast<HICON>(LoadImageA(HInstance, MAKEINTRESOURCEA(ProgramIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_SHARED));
  const std::string Tip = (std::string(ProgramTitle) + " " + VersionLine()).substr(0, TrayTipLength);
  std::memcpy(Data.szTip, Tip.c_str(), Tip.size() + 1);
  // Without a notification area the program simply runs without its icon.
  FTrayIconShown = Shell_NotifyIconA(NIM_ADD, &Data) != FALSE;
  return FTrayIconShown;
}

void TWndMain::DeleteTrayIcon() {
  NOTIFYICONDATAA Data{};
  Data.cbSize = sizeof(Data);
  Data.hWnd = Handle;
  Data.uID = TrayIconId;
  Shell_NotifyIconA(NIM_DELETE, &Data);
  FTrayIconShown = false;
}

void TWndMain::ShowError(DWORD Code) {
  MessageBoxA(Handle, GetSysErrorText(Code).c_str(), ProgramTitle, MB_OK | MB_ICONERROR);
}

bool TWndMain::LoadUiLibrary() {
  if (LibHandle && CreateWindowFn) return true;
  DWORD Code = 0;
  LibHandle = LoadLibraryA(FUiLibraryName.c_str());
  if (!LibHandle) {
    Code = GetLastError();
  } else {
    CreateWindowFn = reinterpret_cast<TCreateLumidexWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(LibHandle, CreateLumidexWindowName)));
    DestroyWindowFn = reinterpret_cast<TDestroyLumidexWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(LibHandle, DestroyLumidexWindowName)));
    if (!CreateWindowFn || !DestroyWindowFn) {
      Code = GetLastError();
      FreeLibrary(LibHandle);
      LibHandle = nullptr;
      CreateWindowFn = nullptr;
      DestroyWindowFn = nullptr;
    }
  }
  if (Code != 0 || !LibHandle) {
    ShowError(Code);
    return false;
  }
  return true;
}

bool TWndMain::UnloadUiLibrary(bool DestroyWindows) {
  if (!LibHandle) return false;
  if (DestroyWindows && DestroyWindowFn) {
    for (TWindowEntry& Entry : Windows) {
      if (!Entry.Wnd) continue;
      if (Entry.Module) Entry.Module->NotifyWnd = nullptr;
      DestroyWindowFn(static_cast<DWORD>(Entry.Kind), Entry.Wnd);
    }
  }
  FreeLibrary(LibHandle);
  LibHandle = nullptr;
  CreateWindowFn = nullptr;
  DestroyWindowFn = nullptr;
  Windows.clear();
  OptionsWnd = nullptr;
  return true;
}

void TWndMain::RegisterWindow(HWND Wnd, int Kind, TLumidexTask* Module) {
  for (const TWindowEntry& Entry : Windows)
    if (Entry.Wnd == Wnd && Entry.Kind == Kind) return;
  for (TWindowEntry& Entry : Windows) {
    if (!Entry.Wnd) {
      Entry = {Kind, Wnd, Module};
      return;
    }
  }
  Windows.push_back({Kind, Wnd, Module});
}

void TWndMain::ShowModuleWindow(TLumidexTask* Module, int Kind) {
  auto BringForward = [](HWND Wnd) {
    ShowWindow(Wnd, SW_RESTORE);
    SetForegroundWindow(Wnd);
  };
  if (Module) {
    if (HWND Open = Module->NotifyWnd.load()) {
      BringForward(Open);
      return;
    }
    if (!LoadUiLibrary()) return;
    const int Saved = Module->GetState();
    // The new window reads the engine's lists while the worker holds still.
    if (Saved == tsRunning) Module->SetState(tsSuspended);
    const HWND Wnd = CreateWindowFn(static_cast<DWORD>(Kind), Module->BaseInterface(), Handle);
    Module->NotifyWnd = Wnd;
    RegisterWindow(Wnd, Kind, Module);
    Module->SetState(Saved);
    return;
  }
  if (Kind != static_cast<int>(wtOptions)) return;
  if (OptionsWnd) {
    BringForward(OptionsWnd);
    return;
  }
  if (!LoadUiLibrary()) return;
  OptionsWnd = CreateWindowFn(wtOptions, nullptr, Handle);
  RegisterWindow(OptionsWnd, static_cast<int>(wtOptions), nullptr);
}

bool TWndMain::LoadLanguage(bool ReReadSetting) {
  if (ReReadSetting) {
    TIniFile Ini;
    if (Ini.Open(FIniFileName.c_str())) FLanguageFile = Ini.ReadPath(SectionInterface, KeyLanguageFile, "");
  }
  TIniFile Lang;
  if (FLanguageFile.empty() || !Lang.Open(FLanguageFile.c_str())) return false;
  LoadMenuLanguage(Lang);
  if (ReReadSetting && FMenu) FMenu->ApplyCaptions();
  for (const TModuleKind& Kind : FKinds)
    if (Kind.LoadMessages) Kind.LoadMessages(Lang);
  return true;
}
