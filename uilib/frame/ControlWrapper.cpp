// TControlWrapper: reflection of control notifications to the control's C++ object.
#include "uilib/frame/ControlWrapper.h"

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

}  // namespace

TControlWrapper::~TControlWrapper() {
  BindControl(nullptr);
}

void TControlWrapper::BindControl(HWND Control) {
  if (FControl && IsWindow(FControl) && GetPropA(FControl, WrapperProp) == this) RemovePropA(FControl, WrapperProp);
  FControl = Control;
  if (FControl) SetPropA(FControl, WrapperProp, this);
}

TControlWrapper* WrapperOf(HWND Control) {
  auto* Wrapper = Control ? static_cast<TControlWrapper*>(GetPropA(Control, WrapperProp)) : nullptr;
  return Wrapper && Wrapper->FControl == Control ? Wrapper : nullptr;
}

bool ReflectToControl(HWND Parent, UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) {
  const HWND Source = SourceOf(Parent, Msg, WParam, LParam);
  // Only the parent's own children: a message forged with another window is not ours.
  if (!Source || GetParent(Source) != Parent) return false;
  auto* Wrapper = static_cast<TControlWrapper*>(GetPropA(Source, WrapperProp));
  if (!Wrapper || Wrapper->FControl != Source) return false;
  Result = 0;
  return Wrapper->Reflected(Msg, WParam, LParam, Result);
}
