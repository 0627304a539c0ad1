// TEditBox: a system edit box as a control wrapper.
#include "uilib/controls/EditBox.h"

#include <commctrl.h>

#include "common/TextCodes.h"
#include "uilib/frame/CustomControl.h"

namespace {

bool IsEnterOrEscape(UINT Msg, WPARAM Key) {
  if (Msg == WM_KEYDOWN) return Key == VK_RETURN || Key == VK_ESCAPE;
  if (Msg == WM_CHAR) return Key == '\r' || Key == 0x1B;
  return false;
}

}  // namespace

TEditBox::~TEditBox() {
  TSubclass::Detach(Handle());
}

bool TEditBox::Create(HWND Parent, int Id, const RECT& Bounds, DWORD Style, DWORD ExStyle) {
  const HINSTANCE Instance = ControlModule();
  const HWND Wnd = CreateWindowExA(ExStyle, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | Style, Bounds.left,
                                   Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
  if (!Wnd) return false;
  SendMessageA(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  TSubclass::Attach(Wnd, this);
  BindControl(Wnd);
  return true;
}

std::string TEditBox::Text() const {
  if (!Handle()) return {};
  const int Length = GetWindowTextLengthA(Handle());
  std::string S(static_cast<size_t>(Length) + 1, '\0');
  S.resize(static_cast<size_t>(GetWindowTextA(Handle(), S.data(), Length + 1)));
  return S;
}

void TEditBox::SetText(const std::string& NewText) {
  // The same text again would only redraw the box and move its caret.
  if (Handle() && Text() != NewText) SetWindowTextA(Handle(), NewText.c_str());
}

bool TEditBox::ReadOnly() const {
  return Handle() && (GetWindowLongPtrA(Handle(), GWL_STYLE) & ES_READONLY) != 0;
}

void TEditBox::SetReadOnly(bool ReadOnly) {
  if (!Handle()) return;
  SendMessageA(Handle(), EM_SETREADONLY, ReadOnly ? TRUE : FALSE, 0);
  InvalidateRect(Handle(), nullptr, TRUE);  // the other colour
}

void TEditBox::SetCueText(const std::string& Text) {
  if (!Handle()) return;
  const std::wstring Wide = AnsiToWide(Text);
  // Shown while the box has the focus too: a filter box is empty until typed into.
  SendMessageW(Handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(Wide.c_str()));
}

bool TEditBox::Reflected(UINT Msg, WPARAM WParam, LPARAM, LRESULT& Result) {
  if (Msg == WM_COMMAND) {
    if (HIWORD(WParam) != EN_CHANGE || !OnChange) return false;
    OnChange();
    Result = 0;
    return true;
  }
  if (Msg != WM_CTLCOLOREDIT && Msg != WM_CTLCOLORSTATIC) return false;
  // A read-only box asks as a static, an editable one as an edit; the state decides.
  const int Back = ReadOnly() ? COLOR_BTNFACE : COLOR_WINDOW;
  const auto DC = reinterpret_cast<HDC>(WParam);
  SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(DC, GetSysColor(Back));
  Result = reinterpret_cast<LRESULT>(GetSysColorBrush(Back));
  return true;
}

LRESULT TEditBox::OnMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_GETDLGCODE: {
      LRESULT Code = DefSubclassProc(Wnd, Msg, WParam, LParam);
      const auto* Key = reinterpret_cast<const MSG*>(LParam);
      if (OnKeyDown && Key && IsEnterOrEscape(Key->message, Key->wParam)) Code |= DLGC_WANTMESSAGE;
      return Code;
    }
    case WM_KEYDOWN:
      if (OnKeyDown && OnKeyDown(WParam)) return 0;
      break;
    case WM_CHAR:
      // Enter and Escape were the owner's on key down; the box would only beep.
      if (OnKeyDown && IsEnterOrEscape(Msg, WParam)) return 0;
      break;
    default:
      break;
  }
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}
