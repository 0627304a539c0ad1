// TControlWrapper: the C++ side of one child control. The parent window hands back the
// notifications the control sends it (reflection), so a wrapper owns its clicks, custom
// draw and colours instead of every form decoding them for each of its controls.
#pragma once

#include <windows.h>

class TControlWrapper {
 public:
  virtual ~TControlWrapper();
  TControlWrapper(const TControlWrapper&) = delete;
  TControlWrapper& operator=(const TControlWrapper&) = delete;

  HWND Handle() const { return FControl; }

 protected:
  TControlWrapper() = default;

  // Routes the notifications of Control (a child of a form or of one of the library's
  // own controls) to this object; nil detaches. The binding lives on the window, so a
  // destroyed control leaves nothing behind.
  void BindControl(HWND Control);
  // A notification the control sent its parent: WM_NOTIFY, WM_COMMAND, WM_DRAWITEM,
  // WM_MEASUREITEM, WM_DELETEITEM, WM_COMPAREITEM, WM_CTLCOLOR*, WM_HSCROLL, WM_VSCROLL.
  // True when handled, with Result the parent's answer; false lets the parent handle it.
  virtual bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
    (void)Msg, (void)WParam, (void)LParam, (void)Result;
    return false;
  }

 private:
  friend bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);
  HWND FControl = nullptr;
};

// For the window procedures of parents: offers a control notification to the wrapper of
// the control that sent it. True when the wrapper handled it.
bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);
