// TUiLibBinding: the window library while it is loaded: its exports and the table of
// the windows opened through it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Handles.h"
#include "uilib/LumUiLib.h"

class TLumidexTask;

// One window opened through the library; Wnd 0 marks a free entry.
struct TWindowEntry {
  int Kind;
  HWND Wnd;
  TLumidexTask* Module;  // nil for the Options window
};

class TUiLibBinding {
 public:
  TUiLibBinding() = default;
  ~TUiLibBinding() { Unload(true); }
  TUiLibBinding(const TUiLibBinding&) = delete;
  TUiLibBinding& operator=(const TUiLibBinding&) = delete;

  // Where the library is loaded from (the system's search order for a plain name).
  void SetFileName(const std::string& Name) { FFileName = Name; }
  bool Loaded() const { return LibHandle.Valid(); }
  // Loads the library and binds its exports: 0, or the system's error code (then
  // nothing stays loaded). The keyboard export is optional.
  DWORD Load();
  // Destroys the open windows through the library when asked, frees it and empties the
  // table. False when it was not loaded.
  bool Unload(bool DestroyWindows);

  // A new window of Kind from the library (loaded); 0 when it made none, with the
  // system's code for why in Error (never 0 then).
  HWND MakeWindow(int Kind, IUnknown* Module, HWND Owner, DWORD& Error);
  // Records a window; one already listed with the same Kind is not listed twice.
  void RegisterWindow(HWND Wnd, int Kind, TLumidexTask* Module);
  // The user closed Wnd: its engine stops notifying it, the library destroys it, and
  // the library goes when no window is left.
  void WindowClosed(HWND Wnd);
  int OpenWindowCount() const;
  // Posts Msg to every open window.
  void PostToWindows(UINT Msg, WPARAM WParam, LPARAM LParam) const;

  // Offers a message of the program's loop to the library's keyboard handling; true
  // when the library took it (it must not be translated or dispatched again).
  bool PreTranslate(MSG& Msg) const { return TranslateMessageFn && TranslateMessageFn(&Msg) != FALSE; }

  TModuleHandle LibHandle;
  HWND OptionsWnd = nullptr;
  TCreateLumidexWindowFn CreateWindowFn = nullptr;
  TDestroyLumidexWindowFn DestroyWindowFn = nullptr;
  TTranslateLumidexMessageFn TranslateMessageFn = nullptr;
  std::vector<TWindowEntry> Windows;  // WindowCount is its size

 private:
  void Unbind();

  std::string FFileName = UiLibraryFileName;
};
