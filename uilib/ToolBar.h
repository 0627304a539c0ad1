// TToolBar: a system tool bar as a control wrapper: buttons with run-time images and
// hints, clicks reported by command id, room for other controls on the bar. A button's
// image, hint and enabled state are sent to the bar only when they change.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>

#include "uilib/ControlWrapper.h"
#include "uilib/ToolBarImages.h"

class TToolBar : public TControlWrapper {
 public:
  // A flat bar at the top of Parent with buttons ButtonWidth x ButtonHeight; it owns
  // both image lists (the second greyed for disabled buttons).
  bool Create(HWND Parent, int Id, int ButtonWidth, int ButtonHeight, int ImageSize, HIMAGELIST Images,
              HIMAGELIST DisabledImages);
  // Buttons and separators; a separator's iBitmap is its width.
  void AddButtons(const TBBUTTON* Buttons, UINT Count);
  template <UINT N>
  void AddButtons(const TBBUTTON (&Buttons)[N]) {
    AddButtons(Buttons, N);
  }
  // Lays the bar out along its parent's top edge again.
  void AutoSize();
  // Where the item Id (a button or a separator that keeps room) is, in bar coordinates.
  RECT ItemRect(int Id) const;

  void SetButtonImage(int Id, int Image);
  void EnableButton(int Id, bool Enabled);
  // Lets a window placed on the bar show a hint (SetHint with its handle).
  void AddWindowTool(HWND Wnd);
  // The hint of a button (by command id) or of a window added with AddWindowTool.
  void SetHint(UINT_PTR Tool, const std::string& Text);

  // A button was clicked.
  std::function<void(int Id)> OnClick;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  HWND FToolTips = nullptr;  // the bar's own
  TImageList FImages;
  TImageList FDisabledImages;
  // What the bar shows now, so that an unchanged state is not sent again.
  std::map<int, int> FButtonImages;
  std::map<int, bool> FButtonEnabled;
  std::map<UINT_PTR, std::string> FHints;
};
