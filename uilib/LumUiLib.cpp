// The library's two exports: create and destroy a window by type.
#include <windows.h>
#include <unknwn.h>

extern "C" {

__declspec(dllexport) HWND WINAPI CreateLumidexWindow(DWORD Type, IUnknown* Module, HWND OwnerWnd) {
  (void)Type;
  (void)Module;
  (void)OwnerWnd;
  return nullptr;
}

__declspec(dllexport) BOOL WINAPI DestroyLumidexWindow(DWORD Type, HWND Wnd) {
  (void)Type;
  (void)Wnd;
  return TRUE;
}

}  // extern "C"
