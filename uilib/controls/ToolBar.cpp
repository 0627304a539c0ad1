// TToolBar: a system tool bar as a control wrapper.
#include "uilib/controls/ToolBar.h"

#include "uilib/frame/CustomControl.h"

#include "uilib/frame/Dpi.h"

// The sizes are stored before the bar exists because SetImages, called once it does, reads them;
// DpiChanged rescales them later.
bool TToolBar::Create(HWND Parent, int Id, int ButtonWidth, int ButtonHeight, int ImageSize, TImageFactory Images) {
  FImageFactory = std::move(Images);
  FButtonWidth = ButtonWidth;
  FButtonHeight = ButtonHeight;
  FImageSize = ImageSize;
  const HINSTANCE Instance = ControlModule();
  // A control parent: the keyboard navigation reaches the controls placed on the bar.
  const HWND Bar = CreateWindowExA(WS_EX_CONTROLPARENT, TOOLBARCLASSNAMEA, nullptr,
                                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | TBSTYLE_FLAT |
                                       TBSTYLE_TOOLTIPS | CCS_TOP | CCS_NODIVIDER,
                                   0, 0, 0, 0, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance,
                                   nullptr);
  if (!Bar) return false;
  BindControl(Bar);
  // The bar must know the TBBUTTON size before any buttons are added.
  SendMessageA(Bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SetImages();
  // TBSTYLE_TOOLTIPS gives the bar its own tooltip window; AddWindowTool and SetHint use it and do
  // nothing when there is none.
  FToolTips = reinterpret_cast<HWND>(SendMessageA(Bar, TB_GETTOOLTIPS, 0, 0));
  return true;
}

void TToolBar::SetImages() {
  // The new lists go to the bar before the old ones are destroyed.
  TImageList Images, Disabled;
  // With no factory both lists stay empty, and the bar is left without images.
  if (FImageFactory) {
    Images.Reset(FImageFactory(FImageSize, false));
    Disabled.Reset(FImageFactory(FImageSize, true));
  }
  SendMessageA(Handle(), TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(Images.Get()));
  SendMessageA(Handle(), TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(Disabled.Get()));
  FImages.Reset(Images.Release());
  FDisabledImages.Reset(Disabled.Release());
  // The sizes follow the lists, and the button size follows the image size, so the buttons are
  // laid out for the new images.
  SendMessageA(Handle(), TB_SETBITMAPSIZE, 0, MAKELPARAM(FImageSize, FImageSize));
  SendMessageA(Handle(), TB_SETBUTTONSIZE, 0, MAKELPARAM(FButtonWidth, FButtonHeight));
}

void TToolBar::DpiChanged(int OldDpi, int NewDpi) {
  if (!Handle()) return;
  FButtonWidth = RescaleForDpi(FButtonWidth, OldDpi, NewDpi);
  FButtonHeight = RescaleForDpi(FButtonHeight, OldDpi, NewDpi);
  FImageSize = RescaleForDpi(FImageSize, OldDpi, NewDpi);
  SetImages();
  // A separator's width is the room it keeps (set both ways: systems differ in which
  // one a separator's layout reads).
  for (auto& [Index, Width] : FSeparators) {
    Width = RescaleForDpi(Width, OldDpi, NewDpi);
    TBBUTTONINFOA Info{};
    Info.cbSize = sizeof(Info);
    Info.dwMask = TBIF_BYINDEX | TBIF_SIZE | TBIF_IMAGE;
    Info.cx = static_cast<WORD>(Width);
    Info.iImage = Width;
    SendMessageA(Handle(), TB_SETBUTTONINFOA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Info));
  }
  // The bar's height follows its buttons, so each follower places itself again against the new
  // height.
  AutoSize();
  for (const auto& Place : FFollowers) Place();
}

void TToolBar::AddButtons(const TBBUTTON* Buttons, UINT Count) {
  if (!Handle()) return;
  // The count before adding is the index of the first new button, which the separators' entries
  // need for TBIF_BYINDEX later.
  const int First = static_cast<int>(SendMessageA(Handle(), TB_BUTTONCOUNT, 0, 0));
  SendMessageA(Handle(), TB_ADDBUTTONSA, Count, reinterpret_cast<LPARAM>(Buttons));
  for (UINT i = 0; i < Count; ++i) {
    if (Buttons[i].fsStyle & BTNS_SEP) {
      // For a separator iBitmap is its width, not an image.
      FSeparators.emplace_back(First + static_cast<int>(i), Buttons[i].iBitmap);
      continue;
    }
    // Each button's starting image and enabled state let SetButtonImage and EnableButton skip
    // unchanged values; a repeated id keeps the last button's.
    FButtonImages[Buttons[i].idCommand] = Buttons[i].iBitmap;
    FButtonEnabled[Buttons[i].idCommand] = (Buttons[i].fsState & TBSTATE_ENABLED) != 0;
  }
  AutoSize();
}

void TToolBar::AutoSize() {
  if (Handle()) SendMessageA(Handle(), TB_AUTOSIZE, 0, 0);
}

RECT TToolBar::ItemRect(int Id) const {
  RECT Rect{};
  if (Handle()) SendMessageA(Handle(), TB_GETRECT, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(&Rect));
  return Rect;
}

void TToolBar::SetButtonImage(int Id, int Image) {
  const auto Shown = FButtonImages.find(Id);
  // An unchanged image sends nothing; an id never added is still sent, and recorded only when the
  // bar accepts it.
  if (!Handle() || (Shown != FButtonImages.end() && Shown->second == Image)) return;
  if (SendMessageA(Handle(), TB_CHANGEBITMAP, static_cast<WPARAM>(Id), MAKELPARAM(Image, 0)))
    FButtonImages[Id] = Image;
}

void TToolBar::EnableButton(int Id, bool Enabled) {
  const auto Shown = FButtonEnabled.find(Id);
  // As with the images: nothing is sent for an unchanged state, and the state is recorded only
  // when the bar accepts it.
  if (!Handle() || (Shown != FButtonEnabled.end() && Shown->second == Enabled)) return;
  if (SendMessageA(Handle(), TB_ENABLEBUTTON, static_cast<WPARAM>(Id), MAKELPARAM(Enabled ? TRUE : FALSE, 0)))
    FButtonEnabled[Id] = Enabled;
}

void TToolBar::AddWindowTool(HWND Wnd) {
  if (!FToolTips) return;
  TTTOOLINFOA Info{};
  Info.cbSize = TTTOOLINFOA_V2_SIZE;
  // The tool's id is the window itself, and the tooltip watches that window's mouse messages on
  // its own, so nothing needs relaying; the empty text stands until SetHint gives one.
  Info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  Info.hwnd = Handle();
  Info.uId = reinterpret_cast<UINT_PTR>(Wnd);
  Info.lpszText = const_cast<char*>("");
  SendMessageA(FToolTips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&Info));
}

void TToolBar::SetHint(UINT_PTR Tool, const std::string& Text) {
  if (!FToolTips) return;
  const auto Shown = FHints.find(Tool);
  // Setting the same text again sends nothing, so it can be called on every update.
  if (Shown != FHints.end() && Shown->second == Text) return;
  TTTOOLINFOA Info{};
  Info.cbSize = TTTOOLINFOA_V2_SIZE;
  Info.hwnd = Handle();
  Info.uId = Tool;
  Info.lpszText = const_cast<char*>(Text.c_str());
  SendMessageA(FToolTips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&Info));
  FHints[Tool] = Text;
}

bool TToolBar::Reflected(UINT Msg, WPARAM WParam, LPARAM, LRESULT& Result) {
  if (Msg != WM_COMMAND) return false;
  // A button's WM_COMMAND carries its command id in the low word; the message counts as handled
  // whether or not OnClick is set.
  if (OnClick) OnClick(LOWORD(WParam));
  Result = 0;
  return true;
}
