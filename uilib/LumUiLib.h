// The window library's exports as the main program binds them by name.
#pragma once

#include <windows.h>
#include <unknwn.h>

constexpr char UiLibraryFileName[] = "LumUiLib.dll";
constexpr char CreateLumidexWindowName[] = "CreateLumidexWindow";
constexpr char DestroyLumidexWindowName[] = "DestroyLumidexWindow";

// Creates and shows the window of Type for Module (its base interface, nil for
// Options), reporting to OwnerWnd; 0 for a type the library does not know.
using TCreateLumidexWindowFn = HWND(WINAPI*)(DWORD Type, IUnknown* Module, HWND OwnerWnd);
// Frees the window of Type if there is one; Wnd is not used. Always TRUE.
using TDestroyLumidexWindowFn = BOOL(WINAPI*)(DWORD Type, HWND Wnd);

// Keyboard navigation of the library's windows (Tab, arrows, Enter, Escape, accelerators
// of the active window): the program's message loop offers each message here before
// translating it. TRUE when the message was handled and must not be dispatched again.
constexpr char TranslateLumidexMessageName[] = "TranslateLumidexMessage";
using TTranslateLumidexMessageFn = BOOL(WINAPI*)(MSG* Msg);
