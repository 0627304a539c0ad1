// TTrayIcon: the main window's icon in the notification area.
#include "shell/TrayIcon.h"

#include <cstring>

namespace {

// Every Add and Delete goes through this pointer.
TShellNotifyIconFn NotifyIconFn = &Shell_NotifyIconA;
// The 63 characters plus the terminating NUL always fit szTip, so the copy in Add cannot overrun
// it.
static_assert(TrayTipLength < sizeof(NOTIFYICONDATAA{}.szTip));

}  // namespace

// Passing nil restores Shell_NotifyIconA.
TShellNotifyIconFn SetShellNotifyIcon(TShellNotifyIconFn Fn) {
  const TShellNotifyIconFn Old = NotifyIconFn;
  NotifyIconFn = Fn ? Fn : &Shell_NotifyIconA;
  return Old;
}

TTrayIcon::~TTrayIcon() {
  if (FShown) Delete();
}

bool TTrayIcon::Show(HWND Wnd, HINSTANCE Instance, WORD IconId, const std::string& Tip) {
  FWnd = Wnd;
  FInstance = Instance;
  FIconId = IconId;
  FTip = Tip.substr(0, TrayTipLength);
  FWanted = true;
  // The same name gives the same message id throughout the session; 0 means it failed and restarts
  // are not followed.
  FTaskbarCreated = RegisterWindowMessageA(TaskbarCreatedName);
  // A program run as administrator would otherwise never hear that the shell restarted.
  if (FTaskbarCreated) ChangeWindowMessageFilterEx(Wnd, FTaskbarCreated, MSGFLT_ALLOW, nullptr);
  return Add();
}

bool TTrayIcon::Add() {
  NOTIFYICONDATAA Data{};
  Data.cbSize = sizeof(Data);
  Data.hWnd = FWnd;
  Data.uID = TrayIconId;
  Data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  Data.uCallbackMessage = WM_TRAY_NOTIFY;
  // A shared small icon, loaded again on each Add.
  Data.hIcon = static_cast<HICON>(LoadImageA(FInstance, MAKEINTRESOURCEA(FIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                             LR_SHARED));
  // The size + 1 copies the terminating NUL as well.
  std::memcpy(Data.szTip, FTip.c_str(), FTip.size() + 1);
  FShown = NotifyIconFn(NIM_ADD, &Data) != FALSE;
  return FShown;
}

void TTrayIcon::Delete() {
  FWanted = false;
  NOTIFYICONDATAA Data{};
  Data.cbSize = sizeof(Data);
  Data.hWnd = FWnd;
  Data.uID = TrayIconId;
  NotifyIconFn(NIM_DELETE, &Data);
  FShown = false;
}

// The check for 0 keeps an ordinary message 0 from counting as a restart. Delete clears FWanted,
// so it is set again before Add.
bool TTrayIcon::HandleTaskbarCreated(UINT Msg) {
  if (!FWanted || FTaskbarCreated == 0 || Msg != FTaskbarCreated) return false;
  Delete();
  FWanted = true;
  Add();
  return true;
}
