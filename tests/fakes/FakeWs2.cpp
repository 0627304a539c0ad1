// Stand-in for the WS2_32 event functions the program binds at run time: real
// events (the selection is the system's), counted so tests can see loads and leaks.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "FakeApi.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {
using TSocket = UINT_PTR;
using TEventSelect = int(WINAPI*)(TSocket, HANDLE, long);
constexpr int kSocketError = -1;
constexpr int kNotInitialised = 10093;  // WSANOTINITIALISED

// Every call is counted, whether or not it succeeds. OpenEvents counts events created and not yet
// closed.
std::atomic<DWORD> Creates{0};
std::atomic<DWORD> Closes{0};
std::atomic<DWORD> Selects{0};
std::atomic<LONG> OpenEvents{0};
std::atomic<LONG> LastMask{0};

TEventSelect SystemEventSelect() {
  // GetModuleHandleA does not load the library, so the system's ws2_32.dll must already be in the
  // process. Without it, the select fails with WSANOTINITIALISED.
  const HMODULE Ws2 = GetModuleHandleA("ws2_32.dll");
  if (!Ws2) return nullptr;
  return reinterpret_cast<TEventSelect>(reinterpret_cast<void (*)()>(GetProcAddress(Ws2, "WSAEventSelect")));
}
}  // namespace

FAKE_EXPORT HANDLE WINAPI WSACreateEvent() {
  ++Creates;
  // A manual-reset event that starts unsignalled.
  const HANDLE E = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (E) ++OpenEvents;
  return E;
}

FAKE_EXPORT BOOL WINAPI WSACloseEvent(HANDLE Event) {
  // Closes counts every call, but OpenEvents drops only when the handle really closes.
  ++Closes;
  if (!CloseHandle(Event)) return FALSE;
  --OpenEvents;
  return TRUE;
}

FAKE_EXPORT int WINAPI WSAEventSelect(TSocket Socket, HANDLE Event, long NetworkEvents) {
  ++Selects;
  // The mask is recorded even when the system call later fails.
  LastMask = NetworkEvents;
  const TEventSelect Select = SystemEventSelect();
  if (!Select) {
    SetLastError(kNotInitialised);
    return kSocketError;
  }
  return Select(Socket, Event, NetworkEvents);
}

FAKE_EXPORT DWORD WINAPI FakeWsCallCount(const char* Function) {
  if (!Function) return 0;
  // An unknown name reports 0.
  if (std::strcmp(Function, "WSACreateEvent") == 0) return Creates;
  if (std::strcmp(Function, "WSACloseEvent") == 0) return Closes;
  if (std::strcmp(Function, "WSAEventSelect") == 0) return Selects;
  return 0;
}

FAKE_EXPORT LONG WINAPI FakeWsOpenEvents() { return OpenEvents; }

FAKE_EXPORT LONG WINAPI FakeWsLastEventMask() { return LastMask; }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID) {
  // Each load and unload of this library is reported through FakeBumpCounter.
  if (Reason == DLL_PROCESS_ATTACH) FakeBumpCounter(kFakeWinSock2Dll, true);
  if (Reason == DLL_PROCESS_DETACH) FakeBumpCounter(kFakeWinSock2Dll, false);
  return TRUE;
}
