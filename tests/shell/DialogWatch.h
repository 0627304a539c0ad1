// Answers the next message box of this process from a helper thread, recording its
// caption and texts, so that a test can run code that shows one.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

class TDialogWatch {
 public:
  explicit TDialogWatch(DWORD TimeoutMs = 10000) {
    FThread = std::thread([this, TimeoutMs] { Watch(TimeoutMs); });
  }
  ~TDialogWatch() { Stop(); }
  TDialogWatch(const TDialogWatch&) = delete;
  TDialogWatch& operator=(const TDialogWatch&) = delete;

  // Waits for the watcher to end; afterwards Seen, Caption and Text are settled.
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  bool Seen() const { return FSeen; }
  const std::string& Caption() const { return FCaption; }
  const std::string& Text() const { return FText; }  // the static texts, joined by "|"

 private:
  static BOOL CALLBACK FindBox(HWND Wnd, LPARAM Param) {
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    DWORD Pid = 0;
    GetWindowThreadProcessId(Wnd, &Pid);
    if (Pid != GetCurrentProcessId() || lstrcmpA(Class, "#32770") != 0 || !IsWindowVisible(Wnd)) return TRUE;
    *reinterpret_cast<HWND*>(Param) = Wnd;
    return FALSE;
  }
  static BOOL CALLBACK CollectText(HWND Wnd, LPARAM Param) {
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    char Text[1024] = "";
    GetWindowTextA(Wnd, Text, sizeof(Text));
    auto& Out = *reinterpret_cast<std::string*>(Param);
    if (lstrcmpiA(Class, "Static") == 0 && Text[0]) Out += (Out.empty() ? "" : "|") + std::string(Text);
    return TRUE;
  }
  void Watch(DWORD TimeoutMs) {
    const ULONGLONG End = GetTickCount64() + TimeoutMs;
    while (!FStop && GetTickCount64() < End) {
      HWND Box = nullptr;
      EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&Box));
      if (Box) {
        char Caption[256] = "";
        GetWindowTextA(Box, Caption, sizeof(Caption));
        FCaption = Caption;
        EnumChildWindows(Box, &CollectText, reinterpret_cast<LPARAM>(&FText));
        FSeen = true;
        PostMessageA(Box, WM_COMMAND, IDOK, 0);
        return;
      }
      Sleep(20);
    }
  }

  std::thread FThread;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FSeen{false};
  std::string FCaption;
  std::string FText;
};
