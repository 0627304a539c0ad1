// TControlWrapper: reflection of control notifications to the control's C++ object.
#include "uilib/frame/ControlWrapper.h"

#include <mutex>
#include <unordered_set>

namespace {

// The window property that points at a control's wrapper: set on every bound control, it
// goes with the window, so a destroyed control leaves nothing behind.
constexpr char WrapperProp[] = "LumControlWrapper";

// Reading a property asks the window manager each time, and a list sends a notification
// for every cell it paints. Where the control's class leaves GWLP_USERDATA to the
// application (the system's controls do) the wrapper sits there as well, read from the
// window's own memory. A value found there counts only when it is one of these wrappers:
// the library's own controls keep their objects in it.
struct TUserDataWrappers {
  std::mutex Lock;
  std::unordered_set<const TControlWrapper*> Bound;
};
TUserDataWrappers& UserDataWrappers() {
  static TUserDataWrappers Wrappers;
  return Wrappers;
}

// The control a notification comes from, or nil (menus, accelerators, other messages).
HWND SourceOf(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_NOTIFY:
      return LParam ? reinterpret_cast<const NMHDR*>(LParam)->hwndFrom : nullptr;
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<HWND>(LParam);
    case WM_DRAWITEM: {
      const auto* Item = reinterpret_cast<const DRAWITEMSTRUCT*>(LParam);
      return Item && Item->CtlType != ODT_MENU ? Item->hwndItem : nullptr;
    }
    case WM_DELETEITEM: {
      const auto* Item = reinterpret_cast<const DELETEITEMSTRUCT*>(LParam);
      return Item ? Item->hwndItem : nullptr;
    }
    case WM_COMPAREITEM: {
      const auto* Item = reinterpret_cast<const COMPAREITEMSTRUCT*>(LParam);
      return Item ? Item->hwndItem : nullptr;
    }
    case WM_MEASUREITEM: {
      // Only the control's id comes with it.
      const auto* Item = reinterpret_cast<const MEASUREITEMSTRUCT*>(LParam);
      return Item && Item->CtlType != ODT_MENU ? GetDlgItem(Parent, static_cast<int>(WParam)) : nullptr;
    }
    default:
      return nullptr;
  }
}


}  // namespace

TControlWrapper::~TControlWrapper() {
  BindControl(nullptr);
}

void TControlWrapper::BindControl(HWND Control) {
  TUserDataWrappers& Wrappers = UserDataWrappers();
  if (FControl && IsWindow(FControl)) {
    if (GetPropA(FControl, WrapperProp) == this) RemovePropA(FControl, WrapperProp);
    if (FInUserData && GetWindowLongPtrA(FControl, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
      SetWindowLongPtrA(FControl, GWLP_USERDATA, 0);
  }
  if (FInUserData) {
    const std::lock_guard<std::mutex> Hold(Wrappers.Lock);
    Wrappers.Bound.erase(this);
  }
  FInUserData = false;
  FControl = Control;
  if (!FControl) return;
  SetPropA(FControl, WrapperProp, this);
  // Free, or another wrapper's (the last one bound wins); anything else is the class's.
  const auto Data = reinterpret_cast<const TControlWrapper*>(GetWindowLongPtrA(FControl, GWLP_USERDATA));
  const std::lock_guard<std::mutex> Hold(Wrappers.Lock);
  if (Data && !Wrappers.Bound.count(Data)) return;
  Wrappers.Bound.insert(this);
  SetWindowLongPtrA(FControl, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  FInUserData = true;
}

TControlWrapper* WrapperOf(HWND Control) {
  if (!Control) return nullptr;
  if (const auto Data = GetWindowLongPtrA(Control, GWLP_USERDATA)) {
    auto* Wrapper = reinterpret_cast<TControlWrapper*>(Data);
    TUserDataWrappers& Wrappers = UserDataWrappers();
    const std::lock_guard<std::mutex> Hold(Wrappers.Lock);
    // A control that went and left its handle to another window: the new one's
    // GWLP_USERDATA started empty, so it never names a wrapper it was not bound to.
    if (Wrappers.Bound.count(Wrapper)) return Wrapper->FControl == Control ? Wrapper : nullptr;
  }
  auto* Wrapper = static_cast<TControlWrapper*>(GetPropA(Control, WrapperProp));
  return Wrapper && Wrapper->FControl == Control ? Wrapper : nullptr;
}

bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  const HWND Source = SourceOf(Parent, Msg, WParam, LParam);
  // Only the parent's own children: a message forged with another window is not ours.
  if (!Source || GetParent(Source) != Parent) return false;
  TControlWrapper* Wrapper = WrapperOf(Source);
  if (!Wrapper) return false;
  Result = 0;
  return Wrapper->Reflected(Msg, WParam, LParam, Result);
}
