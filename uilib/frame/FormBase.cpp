// TLumForm: the system window, owner and icon, common closing, language frame,
// keyboard navigation and reflection of control notifications.
#include "uilib/frame/FormBase.h"

#include <algorithm>
#include <set>
#include <vector>

#include "common/VelIniFiles.h"
#include "common/WindowObject.h"
#include "uilib/frame/ControlWrapper.h"
#include "uilib/frame/LangFiles.h"
#include "uilib/frame/ListCommands.h"

namespace {

constexpr int DefaultWidth = 560;
constexpr int DefaultHeight = 400;

// Names of the classes this module has registered, to drop them before it unloads.
std::set<std::string>& RegisteredClasses() {
  static std::set<std::string> Names;
  return Names;
}

// The forms alive in this module, for the keyboard navigation of the program's loop.
std::vector<TLumForm*>& LiveForms() {
  static std::vector<TLumForm*> Forms;
  return Forms;
}

// The module this code lives in: the library, or a test program that links it.
HINSTANCE ThisModule() {
  HMODULE Module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &Module);
  return Module;
}

}  // namespace

void UnregisterFormClasses() {
  const HINSTANCE Instance = ThisModule();
  for (const std::string& Name : RegisteredClasses()) UnregisterClassA(Name.c_str(), Instance);
  RegisteredClasses().clear();
  FreeUiFonts();
}

int FormDpi(HWND Wnd) {
  const TLumForm* Form = TLumForm::FromWindow(Wnd);
  return Form ? Form->Dpi() : WindowDpi(Wnd);
}

RECT ClientBetweenBars(HWND Form, HWND TopBar, HWND BottomBar) {
  RECT Area{};
  GetClientRect(Form, &Area);
  RECT Bar{};
  if (TopBar && GetWindowRect(TopBar, &Bar)) Area.top = Bar.bottom - Bar.top;
  if (BottomBar && GetWindowRect(BottomBar, &Bar)) Area.bottom -= Bar.bottom - Bar.top;
  Area.bottom = std::max(Area.bottom, Area.top);
  return Area;
}

namespace {

bool KeyDown(int Key) {
  return GetKeyState(Key) < 0;
}

bool IsEditControl(HWND Wnd) {
  char Class[16] = "";
  GetClassNameA(Wnd, Class, sizeof(Class));
  return lstrcmpiA(Class, "Edit") == 0;
}

// The list command a key press stands for, 0 for none. Ctrl+C and Ctrl+A stay with an
// edit box (its own text); Escape stays with a control that wants it (a box that takes
// it, an open drop-down list).
int ListCommandOfKey(MSG& Msg) {
  if (Msg.message != WM_KEYDOWN) return 0;
  const bool Ctrl = KeyDown(VK_CONTROL), Alt = KeyDown(VK_MENU);
  if (Ctrl && !Alt) {
    switch (Msg.wParam) {
      case 'C':
        return IsEditControl(Msg.hwnd) ? 0 : IdListCopy;
      case 'A':
        return IsEditControl(Msg.hwnd) ? 0 : IdListSelectAll;
      case 'S':
        return IdListSave;
      default:
        return 0;
    }
  }
  if (Msg.wParam == VK_ESCAPE && !Ctrl && !Alt && !KeyDown(VK_SHIFT)) {
    const LRESULT Code = SendMessageA(Msg.hwnd, WM_GETDLGCODE, Msg.wParam, reinterpret_cast<LPARAM>(&Msg));
    return Code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS) ? 0 : IdListEscape;
  }
  return 0;
}

}  // namespace

bool TranslateFormMessage(MSG& Msg) {
  // Only keys: the dialog manager would dispatch any other message itself.
  if (Msg.message < WM_KEYFIRST || Msg.message > WM_KEYLAST || !Msg.hwnd) return false;
  TLumForm* Form = TLumForm::FromWindow(Msg.hwnd);
  if (!Form) return false;
  // Taken here, the key is never translated: no character follows it.
  if (const int Id = ListCommandOfKey(Msg); Id != 0 && Form->ListCommand(Id)) return true;
  return IsDialogMessageA(Form->Handle(), &Msg) != FALSE;
}

TLumForm::TLumForm() {
  ++FLiveCount;
  LiveForms().push_back(this);
}

TLumForm::~TLumForm() {
  DestroyHandle();
  if (FSmallIcon) DestroyIcon(FSmallIcon);
  auto& Forms = LiveForms();
  Forms.erase(std::remove(Forms.begin(), Forms.end(), this), Forms.end());
  --FLiveCount;
}

TLumForm* TLumForm::FromWindow(HWND Wnd) {
  const HWND Root = Wnd ? GetAncestor(Wnd, GA_ROOT) : nullptr;
  if (!Root) return nullptr;
  for (TLumForm* Form : LiveForms())
    if (Form->FHandle == Root) return Form;
  return nullptr;
}

void TLumForm::DestroyHandle() {
  if (!FHandle) return;
  FDestroying = true;
  DestroyWindow(FHandle);
  FHandle = nullptr;
}

void TLumForm::CreateParams(DWORD& Style, DWORD& ExStyle, RECT& Bounds) {
  Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  ExStyle = WS_EX_APPWINDOW | WS_EX_CONTROLPARENT;
  Bounds = DefaultPlaceBounds(DefaultWidth, DefaultHeight);
}

HWND TLumForm::Handle() {
  if (FHandle) return FHandle;
  const HINSTANCE Instance = ThisModule();
  const char* ClassName = FormClassName();
  if (!RegisteredClasses().count(ClassName)) {
    WNDCLASSEXA Class{};
    Class.cbSize = sizeof(Class);
    Class.style = CS_HREDRAW | CS_VREDRAW;
    Class.lpfnWndProc = &WindowProc;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconA(Instance, MainIconName);
    Class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    Class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    Class.lpszClassName = ClassName;
    if (!RegisterClassExA(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
    RegisteredClasses().insert(ClassName);
  }
  DWORD Style = 0;
  DWORD ExStyle = 0;
  RECT Bounds{};
  CreateParams(Style, ExStyle, Bounds);
  // Where the system will put the window is not known yet: sized for the system DPI,
  // then for its monitor's once it exists.
  const int BoundsDpi = SystemDpi();
  const auto Scale = [BoundsDpi](LONG Value) {
    return Value == static_cast<LONG>(CW_USEDEFAULT) ? Value : static_cast<LONG>(ScaleForDpi(Value, BoundsDpi));
  };
  FDpi = BoundsDpi;
  // Top-level and unowned: the main window never takes the forms down with it.
  FCreating = true;
  const HWND Wnd = CreateWindowExA(ExStyle, ClassName, TitleText().c_str(), Style, Scale(Bounds.left),
                                   Scale(Bounds.top), Scale(Bounds.right), Scale(Bounds.bottom), nullptr, nullptr,
                                   Instance, this);
  FCreating = false;
  // A refused window has already said WM_NCDESTROY (or never existed): no handle.
  if (!Wnd) {
    FHandle = nullptr;
    return nullptr;
  }
  if (FDpi != BoundsDpi) {
    RECT Outer{};
    GetWindowRect(FHandle, &Outer);
    SetWindowPos(FHandle, nullptr, 0, 0, RescaleForDpi(Outer.right - Outer.left, BoundsDpi, FDpi),
                 RescaleForDpi(Outer.bottom - Outer.top, BoundsDpi, FDpi), SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
  // An owner given before the window existed: its icons now, at the window's DPI.
  if (FOwnerWnd) LoadOwnerIcons();
  return FHandle;
}

void TLumForm::SetOwnerWindow(HWND Owner) {
  FOwnerWnd = Owner;
  LoadOwnerIcons();
}

void TLumForm::LoadOwnerIcons() {
  const HICON OldSmall = FSmallIcon;
  FSmallIcon = nullptr;
  if (FOwnerWnd) {
    const auto OwnerModule = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(FOwnerWnd, GWLP_HINSTANCE));
    const HICON Big = LoadIconA(OwnerModule, MainIconName);
    // The caption's icon drawn for the form's DPI, not a shared one of the system's size.
    FSmallIcon = static_cast<HICON>(LoadImageA(OwnerModule, MainIconName, IMAGE_ICON,
                                               SystemMetricForDpi(SM_CXSMICON, FDpi),
                                               SystemMetricForDpi(SM_CYSMICON, FDpi), 0));
    SetIcons(Big, FSmallIcon ? FSmallIcon : Big);
  } else {
    SetIcons(nullptr, nullptr);  // back to the class icon
  }
  if (OldSmall) DestroyIcon(OldSmall);
}

namespace {

struct TDpiStep {
  HFONT Font;
  int OldDpi;
  int NewDpi;
};

// Every control of a form (nested ones too) gets the font for the new DPI, then rescales.
BOOL CALLBACK SendDpiStep(HWND Control, LPARAM Data) {
  const auto& Step = *reinterpret_cast<const TDpiStep*>(Data);
  SendMessageA(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Step.Font), FALSE);
  if (Step.OldDpi != Step.NewDpi) {
    if (TControlWrapper* Wrapper = WrapperOf(Control)) Wrapper->DpiChanged(Step.OldDpi, Step.NewDpi);
    SendMessageA(Control, LM_DPICHANGED, static_cast<WPARAM>(Step.NewDpi), Step.OldDpi);
  }
  return TRUE;
}

}  // namespace

void TLumForm::ApplyDpi(int NewDpi, const RECT* Suggested) {
  if (!FHandle || NewDpi <= 0) return;
  const int OldDpi = FDpi;
  FDpi = NewDpi;
  TDpiStep Step{UiFont(NewDpi), OldDpi, NewDpi};
  EnumChildWindows(FHandle, &SendDpiStep, reinterpret_cast<LPARAM>(&Step));
  if (OldDpi != NewDpi) {
    DpiChanged(OldDpi);
    if (FSmallIcon) LoadOwnerIcons();
  }
  RECT Bounds{};
  GetWindowRect(FHandle, &Bounds);
  if (Suggested) {
    Bounds = *Suggested;
  } else {
    Bounds.right = Bounds.left + RescaleForDpi(Bounds.right - Bounds.left, OldDpi, NewDpi);
    Bounds.bottom = Bounds.top + RescaleForDpi(Bounds.bottom - Bounds.top, OldDpi, NewDpi);
  }
  SetWindowPos(FHandle, nullptr, Bounds.left, Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // Laid out again even when the bounds stayed: the controls' sizes changed.
  RECT Client{};
  GetClientRect(FHandle, &Client);
  SendMessageA(FHandle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(Client.right, Client.bottom));
  RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void TLumForm::SetIcons(HICON Big, HICON Small) {
  // Shared icons from LoadIcon belong to the system: nothing to free here.
  if (!FHandle) return;
  SendMessageA(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Big));
  SendMessageA(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Small));
}

void TLumForm::ApplyLanguage() {
  TIniFile Lang;
  if (OpenLanguageFile(Lang)) ReadLanguage(Lang);
  if (FHandle) {
    const std::string Caption = TitleText() + CaptionSeparator + ProgramTitle;
    SetWindowTextA(FHandle, Caption.c_str());
  }
  PushTexts();
}

void TLumForm::Show() {
  if (Handle()) ShowWindow(FHandle, SW_SHOWNORMAL);
}

void TLumForm::WMWindowNotify(WPARAM, LPARAM) {
  ApplyLanguage();
}

bool TLumForm::HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) {
  return false;
}

void TLumForm::WMClose() {
  FormClose();
  if (FOwnerWnd) {
    // The owner destroys the form through the library when it gets the notice.
    ShowWindow(FHandle, SW_HIDE);
    PostMessageA(FOwnerWnd, WM_WINDOW_NOTIFY, reinterpret_cast<WPARAM>(FHandle), WN_CLOSED);
    return;
  }
  // No owner: the form frees itself when its window is gone (WM_NCDESTROY);
  // nothing of this object may be touched after this call.
  DestroyWindow(FHandle);
  // Its window is gone now, so its class can go with the last form.
  if (LiveCount() == 0) UnregisterFormClasses();
}

void TLumForm::WMActivate(WPARAM WParam) {
  if (LOWORD(WParam) != WA_INACTIVE) return;
  const HWND Focus = GetFocus();
  if (Focus && IsChild(FHandle, Focus)) FLastFocus = Focus;
}

void TLumForm::WMSetFocus() {
  // Back to the control that had the focus, or the first stop of the navigation.
  HWND Target = FLastFocus;
  if (!Target || !IsWindow(Target) || !IsChild(FHandle, Target) || !IsWindowVisible(Target) ||
      !IsWindowEnabled(Target))
    Target = GetNextDlgTabItem(FHandle, nullptr, FALSE);
  if (Target && Target != FHandle) SetFocus(Target);
}

LRESULT CALLBACK TLumForm::WindowProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* Self = WindowObject(Wnd, Msg, LParam, &TLumForm::FHandle);
  if (!Self) return DefWindowProcA(Wnd, Msg, WParam, LParam);
  if (Msg == WM_NCDESTROY) {
    SetWindowLongPtrA(Wnd, GWLP_USERDATA, 0);
    Self->FHandle = nullptr;
    // A creation that failed hands the form back to its creator, who frees it once.
    if (!Self->FDestroying && !Self->FCreating) {
      // Closed without owner: free the form now that its window is gone.
      if (Self->OnSelfFreed) Self->OnSelfFreed(Self);
      delete Self;
    }
    return DefWindowProcA(Wnd, Msg, WParam, LParam);
  }
  try {
    return Self->Dispatch(Msg, WParam, LParam);
  } catch (...) {
    // Nothing may unwind into the main program's message loop; a form that could not
    // build its controls is refused.
    return Msg == WM_CREATE ? -1 : 0;
  }
}

LRESULT TLumForm::Dispatch(UINT Msg, WPARAM WParam, LPARAM LParam) {
  const HWND Wnd = FHandle;
  LRESULT Reflected = 0;
  if (ReflectToControl(Wnd, Msg, WParam, LParam, Reflected)) return Reflected;
  switch (Msg) {
    case WM_CREATE: {
      FDpi = WindowDpi(Wnd);
      FormCreate();
      // Every control in the form's font at its DPI, whatever it was made with.
      TDpiStep Step{Font(), FDpi, FDpi};
      EnumChildWindows(Wnd, &SendDpiStep, reinterpret_cast<LPARAM>(&Step));
      ApplyLanguage();
      return 0;
    }
    case WM_DPICHANGED:
      ApplyDpi(LOWORD(WParam), reinterpret_cast<const RECT*>(LParam));
      return 0;
    case WM_CLOSE:
      WMClose();
      return 0;
    case WM_WINDOW_NOTIFY:
      WMWindowNotify(WParam, LParam);
      return 0;
    case WM_MODULE_NOTIFY:
      WMModuleNotify(WParam, LParam);
      return 0;
    case WM_ACTIVATE:
      WMActivate(WParam);
      break;
    case WM_SETFOCUS:
      WMSetFocus();
      return 0;
    case WM_COMMAND:
      // A popup item or an accelerator (no control) of the list commands.
      if (LParam == 0 && LOWORD(WParam) >= IdListCopy && LOWORD(WParam) <= IdListEscape &&
          ListCommand(LOWORD(WParam)))
        return 0;
      break;
    default:
      break;
  }
  LRESULT Result = 0;
  if (HandleMessage(Msg, WParam, LParam, Result)) return Result;
  return DefWindowProcA(Wnd, Msg, WParam, LParam);
}
