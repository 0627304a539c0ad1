// The library's exports: create and destroy a window by type, and the keyboard
// navigation the program's message loop offers every message to.
#include "uilib/LumUiLib.h"

#include <type_traits>

#include "common/Interfaces.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/FormSlots.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"
#include "uilib/windows/sessions/HostSsnFilesFm.h"
#include "uilib/windows/conns/HostSNMPConnFm.h"
#include "uilib/windows/nettree/NetTreeFm.h"
#include "uilib/windows/options/OptionsFm.h"

namespace {

// Window types; a nil factory marks a window that this library does not have yet.
TFormSlots& Slots() {
  static TFormSlots Instance({
      {wtOptions, OptionsFormName, &NewOptionsForm, false},
      {wtNetTree, NetTreeFormName, &NewNetTreeForm, true},
      {wtHostSessionsFiles, HostSsnFilesFormName, &NewHostSsnFilesForm, true},
      {wtHostSNMPConn, HostSNMPConnFormName, &NewHostSNMPConnForm, true},
      {wtIPPorts, HostIPPortsFormName, &NewHostIPPortsForm, true},
  });
  return Instance;
}

}  // namespace

extern "C" {

__declspec(dllexport) HWND WINAPI CreateLumidexWindow(DWORD Type, IUnknown* Module, HWND OwnerWnd) {
  try {
    return Slots().Create(Type, Module, OwnerWnd);
  } catch (...) {
    return nullptr;  // nothing may unwind into the main program
  }
}

__declspec(dllexport) BOOL WINAPI DestroyLumidexWindow(DWORD Type, HWND Wnd) {
  (void)Wnd;  // the slot knows its window
  try {
    Slots().Destroy(Type);
  } catch (...) {
  }
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI TranslateLumidexMessage(MSG* Msg) {
  try {
    return Msg && TranslateFormMessage(*Msg) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// Nothing under the loader lock: the window classes go with the last window (the
// program destroys every window before it unloads the library).
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&CreateLumidexWindow), TCreateLumidexWindowFn>);
static_assert(std::is_same_v<decltype(&DestroyLumidexWindow), TDestroyLumidexWindowFn>);
static_assert(std::is_same_v<decltype(&TranslateLumidexMessage), TTranslateLumidexMessageFn>);
