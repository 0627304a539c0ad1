// TControlWrapper: reflection of control notifications to the control's C++ object.
#include "uilib/ControlWrapper.h"

#include <mutex>
#include <unordered_map>

namespace {

// The window property that points at a control's wrapper.
constexpr char WrapperProp[] = "LumControlWrapper";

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

// The wrappers by control, in front of the property: reading a window property can cost a
// round trip to the window server, and a list's custom draw reflects once per cell. An
// entry goes with its control (WM_NCDESTROY) or its wrapper; a control bound from a
// thread that cannot subclass it is found through the property alone.
std::mutex WrappersLock;
std::unordered_map<HWND, TControlWrapper*>& Wrappers() {
  static auto* Map = new std::unordered_map<HWND, TControlWrapper*>();  // outlives every control
  return *Map;
}

constexpr UINT_PTR ForgetSubclassId = 0x4C57;

void Forget(HWND Control, const TControlWrapper* Wrapper) {
  std::lock_guard<std::mutex> Lock(WrappersLock);
  const auto Found = Wrappers().find(Control);
  if (Found != Wrappers().end() && (!Wrapper || Found->second == Wrapper)) Wrappers().erase(Found);
}

LRESULT CALLBACK ForgetOnDestroy(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR Id, DWORD_PTR) {
  if (Msg == WM_NCDESTROY) {
    Forget(Wnd, nullptr);
    RemoveWindowSubclass(Wnd, &ForgetOnDestroy, Id);
  }
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}

TControlWrapper* CachedWrapper(HWND Control) {
  std::lock_guard<std::mutex> Lock(WrappersLock);
  const auto Found = Wrappers().find(Control);
  return Found != Wrappers().end() ? Found->second : nullptr;
}

}  // namespace

TControlWrapper::~TControlWrapper() {
  BindControl(nullptr);
}

void TControlWrapper::BindControl(HWND Control) {
  if (FControl) {
    Forget(FControl, this);
    if (IsWindow(FControl) && GetPropA(FControl, WrapperProp) == this) RemovePropA(FControl, WrapperProp);
  }
  FControl = Control;
  if (!FControl) return;
  SetPropA(FControl, WrapperProp, this);
  if (SetWindowSubclass(FControl, &ForgetOnDestroy, ForgetSubclassId, 0)) {
    std::lock_guard<std::mutex> Lock(WrappersLock);
    Wrappers()[FControl] = this;
  }
}

bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  const HWND Source = SourceOf(Parent, Msg, WParam, LParam);
  // Only the parent's own children: a message forged with another window is not ours.
  if (!Source || GetParent(Source) != Parent) return false;
  TControlWrapper* Wrapper = CachedWrapper(Source);
  if (!Wrapper) Wrapper = static_cast<TControlWrapper*>(GetPropA(Source, WrapperProp));
  if (!Wrapper || Wrapper->FControl != Source) return false;
  Result = 0;
  return Wrapper->Reflected(Msg, WParam, LParam, Result);
}
