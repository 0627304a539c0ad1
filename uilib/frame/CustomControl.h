// TCustomControl: the base of the library's own child controls (grid, splitter, panel):
// one C++ object per control window and a class registered while any of them lives. As
// a parent it reflects its children's notifications to their wrappers (ControlWrapper).
#pragma once

#include <windows.h>

class TCustomControl {
 public:
  virtual ~TCustomControl();
  TCustomControl(const TCustomControl&) = delete;
  TCustomControl& operator=(const TCustomControl&) = delete;

  HWND Handle() const { return FWnd; }
  void SetBounds(int X, int Y, int Width, int Height);

 protected:
  TCustomControl() = default;

  // Creates the child window of ClassName (registered on first use, with the arrow
  // cursor and no background brush). False when the system refused it.
  bool CreateHandle(const char* ClassName, DWORD Style, DWORD ExStyle, HWND Parent, int Id);
  // Every message of the window; the default passes it on to DefWindowProc.
  virtual LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT DefaultProc(UINT Msg, WPARAM WParam, LPARAM LParam);
  // WM_GETDLGCODE: which keys the control keeps from the form's keyboard navigation
  // (Msg is the key message in question, or nil). None by default.
  virtual UINT DialogCode(const MSG* Msg) const {
    (void)Msg;
    return 0;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

  HWND FWnd = nullptr;
  const char* FClassName = nullptr;  // set once this object holds a use of its class
};

// The module this code lives in: the library, or a test program that links it.
HINSTANCE ControlModule();
