// TControlWrapper: the C++ side of one child control. The parent window hands back the
// notifications the control sends it (reflection), so a wrapper owns its clicks, custom
// draw and colours instead of every form decoding them for each of its controls.
#pragma once

#include <windows.h>
#include <commctrl.h>

class TControlWrapper {
 public:
  virtual ~TControlWrapper();
  TControlWrapper(const TControlWrapper&) = delete;
  TControlWrapper& operator=(const TControlWrapper&) = delete;

  HWND Handle() const { return FControl; }

  // The form moved from OldDpi to NewDpi and has sent the control its new font: the
  // wrapper rescales what it sized itself (images, button and panel sizes, rows).
  virtual void DpiChanged(int OldDpi, int NewDpi) { (void)OldDpi, (void)NewDpi; }

 protected:
  TControlWrapper() = default;

  // Routes the notifications of Control (a child of a form or of one of the library's
  // own controls) to this object; nil detaches. The binding lives on the window, so a
  // destroyed control leaves nothing behind, and a later window that gets its handle
  // value is not taken for it.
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
  friend TControlWrapper* WrapperOf(HWND Control);
  HWND FControl = nullptr;
  bool FInUserData = false;  // the control's GWLP_USERDATA names this wrapper
};

// For the window procedures of parents: offers a control notification to the wrapper of
// the control that sent it. True when the wrapper handled it.
bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result);

// The wrapper bound to Control, or nil.
TControlWrapper* WrapperOf(HWND Control);

// A control's own messages handed to a member of its wrapper before the control sees
// them (a common-controls subclass whose reference data is the wrapper): the member
// passes on what it does not take with DefSubclassProc.
template <class T, LRESULT (T::*Handler)(HWND, UINT, WPARAM, LPARAM)>
class TControlSubclass {
 public:
  static constexpr UINT_PTR Id = 1;

  static void Attach(HWND Wnd, T* Wrapper) { SetWindowSubclass(Wnd, &Proc, Id, reinterpret_cast<DWORD_PTR>(Wrapper)); }
  // For the wrapper's destructor: the control may outlive it.
  static void Detach(HWND Wnd) {
    if (Wnd && IsWindow(Wnd)) RemoveWindowSubclass(Wnd, &Proc, Id);
  }

 private:
  static LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR SubclassId,
                               DWORD_PTR Data) {
    if (Msg == WM_NCDESTROY) {
      RemoveWindowSubclass(Wnd, &Proc, SubclassId);
      return DefSubclassProc(Wnd, Msg, WParam, LParam);
    }
    try {
      return (reinterpret_cast<T*>(Data)->*Handler)(Wnd, Msg, WParam, LParam);
    } catch (...) {
      return 0;  // nothing may unwind into the main program's message loop
    }
  }
};
