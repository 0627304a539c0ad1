// Helpers shared by the Wine-run tests: temporary folders and a message sink window.
#pragma once

#include <windows.h>

#include <string>

// A fresh folder under the system's temporary folder, removed with its files at the end.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }  // ends in a backslash
  std::string File(const std::string& Name) const { return FPath + Name; }
  void Write(const std::string& Name, const std::string& Content) const;
  std::string Read(const std::string& Name) const;

 private:
  std::string FPath;
};

// Bytes in use in every heap of the process (the system's private-bytes counter is not
// reliable everywhere).
size_t HeapBytesInUse();

bool WriteWholeFile(const std::string& Path, const std::string& Content);
bool ReadWholeFile(const std::string& Path, std::string& Content);

#include <functional>
#include <vector>

// Dispatches this thread's messages until Done() holds or TimeoutMs passes.
bool PumpUntil(const std::function<bool()>& Done, DWORD TimeoutMs = 5000);
void PumpFor(DWORD Ms);

// A real top-level (hidden) window that records every Msg it receives
// (WM_MODULE_NOTIFY unless told otherwise); OnReceive, when set, runs as each arrives.
class TNotifySink {
 public:
  struct TMsg {
    WPARAM WParam;
    LPARAM LParam;
  };
  explicit TNotifySink(UINT Msg = WM_USER + 0xF0);
  ~TNotifySink();
  TNotifySink(const TNotifySink&) = delete;
  TNotifySink& operator=(const TNotifySink&) = delete;

  HWND Wnd() const { return FWnd; }
  const std::vector<TMsg>& Messages() const { return FMessages; }
  void Clear() { FMessages.clear(); }
  int Count(WPARAM WParam, LPARAM LParam) const;
  bool PumpUntil(const std::function<bool()>& Done, DWORD TimeoutMs) { return ::PumpUntil(Done, TimeoutMs); }
  void PumpFor(DWORD Ms) { ::PumpFor(Ms); }

  std::function<void(WPARAM, LPARAM)> OnReceive;

 private:
  static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  UINT FMsg;
  HWND FWnd = nullptr;
  std::vector<TMsg> FMessages;
};
