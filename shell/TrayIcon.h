// TTrayIcon: the main window's icon in the notification area, added again whenever the
// system shell restarts.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <string>

constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1;  // the icon's callback message
constexpr UINT TrayIconId = 1;
constexpr size_t TrayTipLength = 63;
// Broadcast by the system shell when it has (re)built the task bar.
constexpr char TaskbarCreatedName[] = "TaskbarCreated";

// The call that shows, changes and removes notification-area icons.
using TShellNotifyIconFn = BOOL(WINAPI*)(DWORD Message, PNOTIFYICONDATAA Data);
// Every tray icon goes through this function (Shell_NotifyIconA unless replaced);
// gives back the one it replaces.
TShellNotifyIconFn SetShellNotifyIcon(TShellNotifyIconFn Fn);

class TTrayIcon {
 public:
  TTrayIcon() = default;
  ~TTrayIcon();
  TTrayIcon(const TTrayIcon&) = delete;
  TTrayIcon& operator=(const TTrayIcon&) = delete;

  // Starts following the shell for Wnd (its restarts arrive as TaskbarCreated) and adds
  // the icon: group IconId of Instance, tip Tip (cut to 63 characters). False when the
  // shell refused it; the program then runs without its icon.
  bool Show(HWND Wnd, HINSTANCE Instance, WORD IconId, const std::string& Tip);
  void Delete();
  bool Shown() const { return FShown; }
  // True for the shell's restart message while the icon is wanted; the icon has been
  // deleted and added again then (the new shell knows nothing of it).
  bool HandleTaskbarCreated(UINT Msg);

 private:
  bool Add();

  HWND FWnd = nullptr;
  HINSTANCE FInstance = nullptr;
  WORD FIconId = 0;
  std::string FTip;
  UINT FTaskbarCreated = 0;
  bool FWanted = false;
  bool FShown = false;
};
