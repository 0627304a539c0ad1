// A Yes/No question whose default and Escape answer is No.
#include "uilib/frame/QuestionBox.h"

#include <commctrl.h>

#include "common/Settings.h"

namespace {

constexpr UINT_PTR SubclassId = 1;
constexpr char DialogClass[] = "#32770";

// The box's dialog manager turns Escape into IDCANCEL, which a box without a Cancel
// button does not take: here it becomes No.
LRESULT CALLBACK BoxProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR) {
  if (Msg == WM_COMMAND && LOWORD(WParam) == IDCANCEL) {
    EndDialog(Wnd, IDNO);
    return 0;
  }
  if (Msg == WM_NCDESTROY) RemoveWindowSubclass(Wnd, &BoxProc, SubclassId);
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}

// The hook of the question being asked on this thread (one at a time per thread).
thread_local HHOOK ActiveHook = nullptr;

LRESULT CALLBACK CreateHook(int Code, WPARAM WParam, LPARAM LParam) {
  if (Code == HCBT_CREATEWND) {
    const auto* Create = reinterpret_cast<const CBT_CREATEWNDA*>(LParam);
    const auto Wnd = reinterpret_cast<HWND>(WParam);
    const LPCSTR Class = Create->lpcs->lpszClass;
    // The first window of the thread with the dialog class is the box itself.
    const bool IsDialog = Class && (IS_INTRESOURCE(Class) ? reinterpret_cast<ULONG_PTR>(Class) == 0x8002
                                                          : lstrcmpA(Class, DialogClass) == 0);
    if (IsDialog) {
      SetWindowSubclass(Wnd, &BoxProc, SubclassId, 0);
      const HHOOK Hook = ActiveHook;
      ActiveHook = nullptr;
      UnhookWindowsHookEx(Hook);
      return CallNextHookEx(nullptr, Code, WParam, LParam);
    }
  }
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

}  // namespace

bool AskYesNo(HWND Owner, const std::string& Text) {
  const bool Hooked = !ActiveHook;
  if (Hooked) ActiveHook = SetWindowsHookExA(WH_CBT, &CreateHook, nullptr, GetCurrentThreadId());
  const int Answer =
      MessageBoxA(Owner, Text.c_str(), ProgramTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  // A box that was never created leaves the hook in place.
  if (Hooked && ActiveHook) {
    UnhookWindowsHookEx(ActiveHook);
    ActiveHook = nullptr;
  }
  return Answer == IDYES;
}
