// Watches from a helper thread for a visible top-level window of this process of one
// system class (a message box, a popup menu), and hands the first one found to a
// callback that reads it and closes it, so that a test can run code that shows one.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "support/DialogGuard.h"

class TWindowWatch {
 public:
  // OnFound runs on the helper thread, once at most, within TimeoutMs.
  TWindowWatch(const char* ClassName, std::function<void(HWND)> OnFound, DWORD TimeoutMs)
      : FClassName(ClassName), FOnFound(std::move(OnFound)) {
    if (lstrcmpA(ClassName, "#32770") == 0) FExpected.emplace();
    FThread = std::thread([this, TimeoutMs] { Watch(TimeoutMs); });
  }
  ~TWindowWatch() { Stop(); }
  TWindowWatch(const TWindowWatch&) = delete;
  TWindowWatch& operator=(const TWindowWatch&) = delete;

  // Waits for the helper; afterwards what the callback recorded is settled.
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }

 private:
  struct TSearch {
    const char* ClassName;
    HWND Found;
  };
  static BOOL CALLBACK Find(HWND Wnd, LPARAM Param) {
    auto& Search = *reinterpret_cast<TSearch*>(Param);
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    DWORD Pid = 0;
    GetWindowThreadProcessId(Wnd, &Pid);
    if (Pid != GetCurrentProcessId() || lstrcmpA(Class, Search.ClassName) != 0 || !IsWindowVisible(Wnd)) return TRUE;
    Search.Found = Wnd;
    return FALSE;
  }
  void Watch(DWORD TimeoutMs) {
    const ULONGLONG End = GetTickCount64() + TimeoutMs;
    while (!FStop && GetTickCount64() < End) {
      TSearch Search{FClassName, nullptr};
      EnumWindows(&Find, reinterpret_cast<LPARAM>(&Search));
      if (Search.Found) {
        DialogGuard::Answered(Search.Found);
        FOnFound(Search.Found);
        break;
      }
      // Polled: the window belongs to a thread that is busy showing it.
      Sleep(20);
    }
    // One box at most: any box after it is not this one's.
    FExpected.reset();
  }

  const char* FClassName;
  std::function<void(HWND)> FOnFound;
  std::atomic<bool> FStop{false};
  std::optional<TDialogExpected> FExpected;  // a dialog box is what this one waits for
  std::thread FThread;
};
