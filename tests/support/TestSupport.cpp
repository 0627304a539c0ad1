// Helpers shared by the Wine-run tests.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include "common/WindowObject.h"

// Returns the stream's state after writing, so a file that could not be opened or written gives
// false; an empty Content still gives true once the file is opened and truncated.
bool WriteWholeFile(const std::string& Path, const std::string& Content) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f << Content;
  return static_cast<bool>(f);
}

// False only when the file cannot be opened, and Content is then left untouched.
bool ReadWholeFile(const std::string& Path, std::string& Content) {
  std::ifstream f(Path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  Content = s.str();
  return true;
}

// Names combine the process id with a counter shared by every instance in the process. A name that
// already exists makes CreateDirectoryA fail, so the next counter value is tried. After 1000
// failures the test is marked failed, but FPath keeps the last name tried.
TTempDir::TTempDir() {
  static std::atomic<int> Counter{0};
  char Base[MAX_PATH];
  GetTempPathA(MAX_PATH, Base);
  for (int Try = 0; Try < 1000; ++Try) {
    FPath = std::string(Base) + "lumtest" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(Counter++) + "\\";
    if (CreateDirectoryA(FPath.c_str(), nullptr)) return;
  }
  ADD_FAILURE() << "cannot create a temporary folder under " << Base;
}

TTempDir::~TTempDir() {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((FPath + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      // Only files directly inside are deleted, so a subfolder makes RemoveDirectoryA below fail.
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((FPath + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(FPath.c_str());
}

void TTempDir::Write(const std::string& Name, const std::string& Content) const {
  WriteWholeFile(File(Name), Content);
}

// A missing file reads as an empty string, the same as an empty file.
std::string TTempDir::Read(const std::string& Name) const {
  std::string s;
  ReadWholeFile(File(Name), s);
  return s;
}

namespace {
constexpr char SinkClass[] = "LumidexTestNotifySink";
}  // namespace

TNotifySink::TNotifySink(UINT Msg) : FMsg(Msg) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &WndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = SinkClass;
  RegisterClassA(&wc);  // fails harmlessly when already registered
  // this goes in as the creation parameter, which WndProc passes to WindowObject together with the
  // FWnd member.
  CreateWindowA(SinkClass, "sink", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, this);
}

TNotifySink::~TNotifySink() {
  if (FWnd) DestroyWindow(FWnd);
}

LRESULT CALLBACK TNotifySink::WndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Self = WindowObject(Wnd, Msg, LParam, &TNotifySink::FWnd);
  // Messages arriving while Self is still null fall through to DefWindowProcA.
  if (Self && Msg == Self->FMsg) {
    Self->FMessages.push_back({WParam, LParam});
    if (Self->OnReceive) Self->OnReceive(WParam, LParam);
    return 0;
  }
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}

int TNotifySink::Count(WPARAM WParam, LPARAM LParam) const {
  int n = 0;
  for (const auto& m : FMessages) n += (m.WParam == WParam && m.LParam == LParam) ? 1 : 0;
  return n;
}

// The queue is drained before Done() is asked, so Done() sees what those messages did, and it is
// asked at least once even when TimeoutMs is 0.
bool PumpUntil(const std::function<bool()>& Done, DWORD TimeoutMs) {
  const ULONGLONG End = GetTickCount64() + TimeoutMs;
  for (;;) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (Done()) return true;
    const ULONGLONG Now = GetTickCount64();
    if (Now >= End) return false;
    // Waits at most 20 ms per round: with TimeoutMs 50 that is 20, 20, then 10.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(End - Now < 20 ? End - Now : 20), QS_ALLINPUT);
  }
}

void PumpFor(DWORD Ms) {
  PumpUntil([] { return false; }, Ms);
}

size_t HeapBytesInUse() {
  // The 16 extra slots leave room for heaps created between the two calls.
  std::vector<HANDLE> Heaps(GetProcessHeaps(0, nullptr) + 16);
  Heaps.resize(GetProcessHeaps(static_cast<DWORD>(Heaps.size()), Heaps.data()));
  size_t Busy = 0;
  for (HANDLE Heap : Heaps) {
    // A heap that cannot be locked is skipped.
    if (!HeapLock(Heap)) continue;
    PROCESS_HEAP_ENTRY E{};
    while (HeapWalk(Heap, &E))
      if (E.wFlags & PROCESS_HEAP_ENTRY_BUSY) Busy += E.cbData;
    HeapUnlock(Heap);
  }
  return Busy;
}
