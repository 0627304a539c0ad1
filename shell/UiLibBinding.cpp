// TUiLibBinding: loading the window library, its exports and the open windows.
#include "shell/UiLibBinding.h"

#include "common/Interfaces.h"
#include "common/LmTask.h"

namespace {

// GetProcAddress gives a generic pointer, cast through void* to the typed one; nil when the export
// is missing.
template <class Fn>
Fn Export(HMODULE Library, const char* Name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(Library, Name)));
}

}  // namespace

DWORD TUiLibBinding::Load() {
  // Already bound: nothing to do. Otherwise Unbind first clears any leftover half state.
  if (LibHandle && CreateWindowFn) return 0;
  Unbind();
  LibHandle.Reset(LoadLibraryA(FFileName.c_str()));
  if (!LibHandle) return GetLastError();
  CreateWindowFn = Export<TCreateLumidexWindowFn>(LibHandle.Get(), CreateLumidexWindowName);
  DestroyWindowFn = Export<TDestroyLumidexWindowFn>(LibHandle.Get(), DestroyLumidexWindowName);
  if (!CreateWindowFn || !DestroyWindowFn) {
    // The code is taken before Unbind, since freeing the library can change the last error; the
    // fallback keeps a failure from returning 0.
    const DWORD Code = GetLastError();
    Unbind();
    return Code ? Code : static_cast<DWORD>(ERROR_PROC_NOT_FOUND);
  }
  // A library without keyboard handling still works; its windows just lack it.
  TranslateMessageFn = Export<TTranslateLumidexMessageFn>(LibHandle.Get(), TranslateLumidexMessageName);
  return 0;
}

// The pointers are cleared before the library is freed, since they point into it.
void TUiLibBinding::Unbind() {
  CreateWindowFn = nullptr;
  DestroyWindowFn = nullptr;
  TranslateMessageFn = nullptr;
  LibHandle.Reset();
}

// With DestroyWindows false, the table is still emptied: the windows are forgotten without being
// destroyed.
bool TUiLibBinding::Unload(bool DestroyWindows) {
  if (!LibHandle) return false;
  if (DestroyWindows && DestroyWindowFn) {
    for (TWindowEntry& Entry : Windows) {
      if (!Entry.Wnd) continue;
      // The engine stops notifying before its window goes.
      if (Entry.Module) Entry.Module->NotifyWnd = nullptr;
      DestroyWindowFn(static_cast<DWORD>(Entry.Kind), Entry.Wnd);
      Entry.Wnd = nullptr;
    }
  }
  Unbind();
  Windows.clear();
  OptionsWnd = nullptr;
  return true;
}

HWND TUiLibBinding::MakeWindow(int Kind, IUnknown* Module, HWND Owner, DWORD& Error) {
  Error = 0;
  if (!CreateWindowFn) {
    Error = ERROR_INVALID_FUNCTION;
    return nullptr;
  }
  // Only a code set by this call can say why it failed.
  SetLastError(ERROR_SUCCESS);
  const HWND Wnd = CreateWindowFn(static_cast<DWORD>(Kind), Module, Owner);
  if (!Wnd) {
    Error = GetLastError();
    // A type the library does not have fails without a code of its own.
    if (Error == ERROR_SUCCESS) Error = ERROR_NOT_SUPPORTED;
  }
  return Wnd;
}

// Free entries (Wnd 0) are reused before the table grows, so slots freed by WindowClosed fill up
// again.
void TUiLibBinding::RegisterWindow(HWND Wnd, int Kind, TLumidexTask* Module) {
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

void TUiLibBinding::WindowClosed(HWND Wnd) {
  // Every entry with this Wnd is handled; the loop does not stop at the first.
  if (!Wnd) return;
  for (TWindowEntry& Entry : Windows) {
    if (Entry.Wnd != Wnd) continue;
    if (Entry.Module)
      Entry.Module->NotifyWnd = nullptr;  // no notification may reach a window going away
    else if (Entry.Kind == static_cast<int>(wtOptions))
      OptionsWnd = nullptr;
    // The library can destroy the window only while it is still bound.
    if (LibHandle && DestroyWindowFn) DestroyWindowFn(static_cast<DWORD>(Entry.Kind), Entry.Wnd);
    Entry.Wnd = nullptr;
  }
  // Nothing is left to destroy, so Unload only frees the library.
  if (OpenWindowCount() == 0 && LibHandle) Unload(false);
}

int TUiLibBinding::OpenWindowCount() const {
  int Count = 0;
  for (const TWindowEntry& Entry : Windows) Count += Entry.Wnd ? 1 : 0;
  return Count;
}

// PostMessageA queues the message and does not wait for the windows.
void TUiLibBinding::PostToWindows(UINT Msg, WPARAM WParam, LPARAM LParam) const {
  for (const TWindowEntry& Entry : Windows)
    if (Entry.Wnd) PostMessageA(Entry.Wnd, Msg, WParam, LParam);
}
