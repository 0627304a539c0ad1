// What the stand-in window library and the shell's tests agree on: the window
// properties in which its forms record what reached them, and scripted behaviour.
#pragma once

#include <windows.h>

constexpr char FakeUiLibName[] = "FakeUiLib.dll";

// WM_WINDOW_NOTIFY messages a form received.
constexpr char PropNotifyCount[] = "LumNotifyCount";
// The module's GetState + 1 when the form was attached; absent: no module.
constexpr char PropStateAtAttach[] = "LumStateAtAttach";
// WM_MODULE_NOTIFY (0, run ended) messages a module form received.
constexpr char PropRunEnded[] = "LumRunEnded";
// Key messages the library's keyboard export was offered for a form, and how many of
// them reached the form's window procedure. The export takes FakeKeyTaken for itself
// and leaves FakeKeyPassed to the program's loop.
constexpr char PropKeysOffered[] = "LumKeysOffered";
constexpr char PropKeysDispatched[] = "LumKeysDispatched";
constexpr UINT FakeKeyTaken = WM_APP + 1;
constexpr UINT FakeKeyPassed = WM_APP + 2;

// A window type whose creation fails with FakeCreateError.
constexpr DWORD FakeFailingType = 99;
constexpr DWORD FakeCreateError = ERROR_NOT_ENOUGH_MEMORY;

inline INT_PTR FakeProp(HWND Wnd, const char* Name) {
  return reinterpret_cast<INT_PTR>(GetPropA(Wnd, Name));
}
inline void FakeCount(HWND Wnd, const char* Name) {
  SetPropA(Wnd, Name, reinterpret_cast<HANDLE>(FakeProp(Wnd, Name) + 1));
}
