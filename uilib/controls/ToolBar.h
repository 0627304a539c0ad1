// TToolBar: a system tool bar as a control wrapper: buttons with run-time images and
// hints, clicks reported by command id, room for other controls on the bar. A button's
// image, hint and enabled state are sent to the bar only when they change. Sizes are
// pixels at the form's DPI; at a new DPI the bar rescales them and draws its images
// again at the new size.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "uilib/frame/ControlWrapper.h"
#include "uilib/images/ToolBarImages.h"

class TToolBar : public TControlWrapper {
 public:
  // Draws the bar's images at Size x Size pixels; Disabled gives the greyed set.
  using TImageFactory = std::function<HIMAGELIST(int Size, bool Disabled)>;

  // A flat bar at the top of Parent with buttons ButtonWidth x ButtonHeight and images
  // ImageSize x ImageSize from Images; it owns the lists it gets from it.
  bool Create(HWND Parent, int Id, int ButtonWidth, int ButtonHeight, int ImageSize, TImageFactory Images);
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

  // Something placed on the bar (a box in a separator's room) that must be placed again
  // after the bar changed its sizes for a new DPI.
  void AddDpiFollower(std::function<void()> Place) { FFollowers.push_back(std::move(Place)); }
  void DpiChanged(int OldDpi, int NewDpi) override;

  int ImageSize() const { return FImageSize; }
  SIZE ButtonSize() const { return {FButtonWidth, FButtonHeight}; }

  // A button was clicked.
  std::function<void(int Id)> OnClick;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  HWND FToolTips = nullptr;  // the bar's own
  void SetImages();

  TImageFactory FImageFactory;
  int FButtonWidth = 0;
  int FButtonHeight = 0;
  int FImageSize = 0;
  std::vector<std::function<void()>> FFollowers;
  std::vector<std::pair<int, int>> FSeparators;  // index and width of each separator
  TImageList FImages;
  TImageList FDisabledImages;
  // What the bar shows now, so that an unchanged state is not sent again.
  std::map<int, int> FButtonImages;
  std::map<int, bool> FButtonEnabled;
  std::map<UINT_PTR, std::string> FHints;
};
