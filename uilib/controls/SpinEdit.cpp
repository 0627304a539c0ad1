// TSpinEdit: a number box with arrows, a range and a step.
#include "uilib/controls/SpinEdit.h"

#include <commctrl.h>

#include <algorithm>

#include "common/VelStrUtils.h"
#include "common/TextCodes.h"
#include "uilib/frame/CustomControl.h"
#include "uilib/frame/FormBase.h"

namespace {

constexpr UINT_PTR BalloonTimer = 1;
constexpr UINT BalloonMs = 6000;
constexpr UINT_PTR BalloonToolId = 1;
constexpr int MinArrowsWidth = 16;  // pixels at 96 DPI

bool IsDigit(wchar_t C) {
  return C >= L'0' && C <= L'9';
}

// Digits only, blanks around them allowed; the number saturates far above any range.
bool ParseNumber(const std::string& Text, int64_t& Value) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string::npos) return false;
  const std::string S = Text.substr(First, Text.find_last_not_of(" \t") - First + 1);
  int64_t N = 0;
  for (const char C : S) {
    if (!IsDigit(static_cast<unsigned char>(C))) return false;
    N = std::min<int64_t>(N * 10 + (C - '0'), INT64_C(1) << 40);
  }
  Value = N;
  return true;
}

// True when the clipboard holds text that is digits only (blanks around them allowed).
bool ClipboardIsNumber() {
  if (!OpenClipboard(nullptr)) return false;
  bool Ok = false;
  if (HANDLE Data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* Text = static_cast<const wchar_t*>(GlobalLock(Data))) {
      std::wstring_view W(Text);
      const size_t First = W.find_first_not_of(L" \t\r\n");
      const size_t Last = W.find_last_not_of(L" \t\r\n");
      if (First != std::wstring_view::npos) {
        W = W.substr(First, Last - First + 1);
        Ok = std::all_of(W.begin(), W.end(), IsDigit);
      }
      GlobalUnlock(Data);
    }
  }
  CloseClipboard();
  return Ok;
}

RECT RectInParent(HWND Wnd) {
  RECT Rect{};
  GetWindowRect(Wnd, &Rect);
  MapWindowPoints(nullptr, GetParent(Wnd), reinterpret_cast<POINT*>(&Rect), 2);
  return Rect;
}

std::string WindowText(HWND Wnd) {
  const int Length = GetWindowTextLengthA(Wnd);
  std::string S(static_cast<size_t>(Length) + 1, '\0');
  S.resize(static_cast<size_t>(GetWindowTextA(Wnd, S.data(), Length + 1)));
  return S;
}

}  // namespace

TSpinEdit::~TSpinEdit() {
  if (FBalloon && IsWindow(FBalloon)) DestroyWindow(FBalloon);
  TSubclass::Detach(Handle());
}

bool TSpinEdit::Create(HWND Parent, int EditId, int UpDownId, const RECT& Bounds, int32_t Min, int32_t Max,
                       int32_t Step) {
  FMin = Min;
  FMax = Max;
  FStep = Step;
  FValue = Min;
  const HINSTANCE Instance = ControlModule();
  const HWND Edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "",
                                    WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER, Bounds.left,
                                    Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top, Parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(EditId)), Instance, nullptr);
  if (!Edit) return false;
  SendMessageA(Edit, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(FormDpi(Parent))), FALSE);
  TSubclass::Attach(Edit, this);
  BindControl(Edit);
  // The arrows take their room from the box's right end; the steps are ours, so the
  // arrows never set the box's text themselves.
  const HWND Arrows = CreateWindowExA(0, UPDOWN_CLASSA, "",
                                      WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, 0,
                                      0, 0, 0, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(UpDownId)),
                                      Instance, nullptr);
  if (!Arrows) return false;
  FArrows.Bind(Arrows);
  SendMessageA(Arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Edit), 0);
  SendMessageA(Arrows, UDM_SETRANGE32, static_cast<WPARAM>(Min), static_cast<LPARAM>(Max));
  SetBounds(Bounds);
  SetValue(Min);
  return true;
}

void TSpinEdit::SetBounds(const RECT& Bounds) {
  const HWND Edit = Handle();
  const HWND Arrows = UpDown();
  if (!Edit || !Arrows) return;
  SetWindowPos(Edit, nullptr, Bounds.left, Bounds.top, Bounds.right - Bounds.left, Bounds.bottom - Bounds.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  // The arrows align themselves to the box again, overlapping its border as the system
  // draws them, at the width the system gives them for its own DPI ...
  SendMessageA(Arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(Edit), 0);
  // ... then take their width at the form's DPI at the right end of Bounds, the box
  // keeping the system's overlap.
  const RECT Box = RectInParent(Edit);
  const RECT Aligned = RectInParent(Arrows);
  // Some systems give the arrows one width at any DPI: never narrower than designed.
  const int Dpi = FormDpi(Edit);
  const int Width =
      std::max(RescaleForDpi(Aligned.right - Aligned.left, SystemDpi(), Dpi), ScaleForDpi(MinArrowsWidth, Dpi));
  const int Overlap = Box.right - Aligned.left;
  const int ArrowsLeft = Bounds.right - Width;
  if (ArrowsLeft + Overlap <= Box.left) return;  // too narrow for its arrows: as the system put them
  SetWindowPos(Edit, nullptr, 0, 0, ArrowsLeft + Overlap - Box.left, Box.bottom - Box.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  SetWindowPos(Arrows, nullptr, ArrowsLeft, Aligned.top, Width, Aligned.bottom - Aligned.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TSpinEdit::Bounds() const {
  RECT Box = Handle() ? RectInParent(Handle()) : RECT{};
  if (UpDown()) {
    const RECT Arrows = RectInParent(UpDown());
    UnionRect(&Box, &Box, &Arrows);
  }
  return Box;
}

void TSpinEdit::DpiChanged(int OldDpi, int NewDpi) {
  // The same place in the new pixels; a form that lays out its controls places it again.
  const RECT Now = Bounds();
  const auto Rescale = [&](LONG Pixels) { return static_cast<LONG>(RescaleForDpi(Pixels, OldDpi, NewDpi)); };
  SetBounds({Rescale(Now.left), Rescale(Now.top), Rescale(Now.right), Rescale(Now.bottom)});
}

void TSpinEdit::SetValue(int32_t Value) {
  FValue = std::clamp(Value, FMin, FMax);
  if (!Handle()) return;
  const std::string Text = NumToStr(FValue);
  if (WindowText(Handle()) != Text) SetWindowTextA(Handle(), Text.c_str());
  if (UpDown()) SendMessageA(UpDown(), UDM_SETPOS32, 0, FValue);
}

void TSpinEdit::Commit(bool Balloon) {
  if (!Handle()) return;
  int64_t Typed = 0;
  if (!ParseNumber(WindowText(Handle()), Typed)) {
    SetValue(FValue);  // no number: the last one stands
    return;
  }
  const int64_t Limited = std::clamp<int64_t>(Typed, FMin, FMax);
  SetValue(static_cast<int32_t>(Limited));
  if (Limited != Typed && Balloon) ShowBalloon();
}

void TSpinEdit::StepBy(int Delta) {
  int64_t Base = FValue;
  if (!ParseNumber(WindowText(Handle()), Base)) Base = FValue;
  const int64_t Next = std::clamp<int64_t>(Base + static_cast<int64_t>(Delta) * FStep, FMin, FMax);
  SetValue(static_cast<int32_t>(Next));
}

void TSpinEdit::ShowBalloon() {
  std::string Title;
  std::string Text = NumToStr(FMin) + " - " + NumToStr(FMax);
  if (OnRangeHint) OnRangeHint(FMin, FMax, Title, Text);
  HideBalloon();
  if (!FBalloon) {
    // Owned by the form, so that it stays above it and goes with it.
    FBalloon = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                               WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, GetAncestor(Handle(), GA_ROOT), nullptr,
                               ControlModule(), nullptr);
    if (!FBalloon) return;
    TOOLINFOW Tool{};
    Tool.cbSize = sizeof(Tool);
    Tool.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    Tool.hwnd = Handle();
    Tool.uId = BalloonToolId;
    Tool.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(FBalloon, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&Tool));
  }
  // Wide, so that a text in any script shows whatever the code page.
  const std::wstring WText = AnsiToWide(Text);
  TOOLINFOW Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.hwnd = Handle();
  Tool.uId = BalloonToolId;
  Tool.lpszText = const_cast<wchar_t*>(WText.c_str());
  SendMessageW(FBalloon, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&Tool));
  const std::wstring WTitle = AnsiToWide(Title);
  SendMessageW(FBalloon, TTM_SETTITLEW, WTitle.empty() ? TTI_NONE : TTI_WARNING,
               reinterpret_cast<LPARAM>(WTitle.c_str()));
  RECT Box{};
  GetWindowRect(Handle(), &Box);
  SendMessageW(FBalloon, TTM_TRACKPOSITION, 0, MAKELPARAM((Box.left + Box.right) / 2, Box.bottom));
  SendMessageW(FBalloon, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&Tool));
  SetTimer(Handle(), BalloonTimer, BalloonMs, nullptr);
}

void TSpinEdit::HideBalloon() {
  if (!FBalloon || !IsWindow(FBalloon)) return;
  TOOLINFOW Tool{};
  Tool.cbSize = sizeof(Tool);
  Tool.hwnd = Handle();
  Tool.uId = BalloonToolId;
  SendMessageW(FBalloon, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&Tool));
  if (Handle()) KillTimer(Handle(), BalloonTimer);
}

bool TSpinEdit::Reflected(UINT Msg, WPARAM WParam, LPARAM, LRESULT& Result) {
  if (Msg != WM_COMMAND) return false;
  switch (HIWORD(WParam)) {
    case EN_CHANGE:
      if (OnChange) OnChange();
      break;
    case EN_KILLFOCUS:
      Commit(true);
      break;
    default:
      return false;
  }
  Result = 0;
  return true;
}

bool TSpinEdit::TArrows::Reflected(UINT Msg, WPARAM, LPARAM LParam, LRESULT& Result) {
  if (Msg == WM_NOTIFY && reinterpret_cast<const NMHDR*>(LParam)->code == UDN_DELTAPOS) {
    FOwner.StepBy(reinterpret_cast<const NMUPDOWN*>(LParam)->iDelta);
    Result = 1;  // the box has its new value; the arrows keep theirs
    return true;
  }
  // The arrows' scroll message would only repeat the step.
  if (Msg == WM_VSCROLL || Msg == WM_HSCROLL) {
    Result = 0;
    return true;
  }
  return false;
}

LRESULT TSpinEdit::OnMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_CHAR:
      // Control characters (Backspace, Ctrl+V, ...) go on; of the rest only digits.
      if (WParam >= 0x20 && !IsDigit(static_cast<wchar_t>(WParam))) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_PASTE:
      if (!ClipboardIsNumber()) {
        MessageBeep(MB_OK);
        return 0;
      }
      break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_SETFOCUS:
      HideBalloon();
      break;
    case WM_TIMER:
      if (WParam == BalloonTimer) {
        HideBalloon();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(Wnd, Msg, WParam, LParam);
}
