// TCustomControl: the base of the library's own child controls.
#include "uilib/frame/CustomControl.h"

#include <map>
#include <string>

#include "common/WindowObject.h"
#include "uilib/frame/ControlWrapper.h"

namespace {

// Live users of each class: the class is dropped with its last control, so that a
// library loaded again never finds a class whose procedure pointed into old code.
std::map<std::string, int>& ClassUsers() {
  static std::map<std::string, int> Users;
  return Users;
}

}  // namespace

HINSTANCE ControlModule() {
  HMODULE Module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ControlModule), &Module);
  return Module;
}

TCustomControl::~TCustomControl() {
  if (FWnd) DestroyWindow(FWnd);
  if (!FClassName) return;
  auto& Users = ClassUsers();
  const auto It = Users.find(FClassName);
  if (It != Users.end() && --It->second <= 0) {
    UnregisterClassA(FClassName, ControlModule());
    Users.erase(It);
  }
}

bool TCustomControl::CreateHandle(const char* ClassName, DWORD Style, DWORD ExStyle, HWND Parent, int Id) {
  if (FWnd) return true;
  const HINSTANCE Instance = ControlModule();
  if (!FClassName) {
    auto& Users = ClassUsers();
    if (Users[ClassName] == 0) {
      WNDCLASSEXA Class{};
      Class.cbSize = sizeof(Class);
      Class.style = CS_DBLCLKS;
      Class.lpfnWndProc = &WindowProc;
      Class.hInstance = Instance;
      Class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
      Class.lpszClassName = ClassName;
      if (!RegisterClassExA(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        Users.erase(ClassName);
        return false;
      }
    }
    ++Users[ClassName];
    FClassName = ClassName;
  }
  CreateWindowExA(ExStyle, ClassName, "", Style | WS_CHILD, 0, 0, 0, 0, Parent,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, this);
  return FWnd != nullptr;
}

void TCustomControl::SetBounds(int X, int Y, int Width, int Height) {
  if (FWnd) MoveWindow(FWnd, X, Y, Width > 0 ? Width : 0, Height > 0 ? Height : 0, TRUE);
}

LRESULT TCustomControl::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  return DefaultProc(Msg, WParam, LParam);
}

LRESULT TCustomControl::DefaultProc(UINT Msg, WPARAM WParam, LPARAM LParam) {
  return DefWindowProcA(FWnd, Msg, WParam, LParam);
}

LRESULT CALLBACK TCustomControl::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Self = WindowObject(Wnd, Msg, LParam, &TCustomControl::FWnd);
  if (!Self) return DefWindowProcA(Wnd, Msg, WParam, LParam);
  if (Msg == WM_NCDESTROY) {
    // The window goes before its object (with its parent): forget it.
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    Self->FWnd = nullptr;
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  try {
    if (Msg == WM_GETDLGCODE) return Self->DialogCode(reinterpret_cast<const MSG*>(LParam));
    LRESULT Reflected = 0;
    if (ReflectToControl(Wnd, Msg, WParam, LParam, Reflected)) return Reflected;
    return Self->OnMessage(Msg, WParam, LParam);
  } catch (...) {
    // Nothing may unwind into the main program's message loop.
    return 0;
  }
}
