// TSplitter: a bevelled bar that the user drags to share a window's width between the
// controls on its two sides.
#pragma once

#include <windows.h>

#include <functional>

#include "uilib/frame/CustomControl.h"

constexpr char SplitterClassName[] = "LumSplitter";

class TSplitter : public TCustomControl {
 public:
  bool Create(HWND Parent, int Id);

  // While dragging: where the bar's left edge would go, in the parent's client
  // coordinates. The owner clamps it and lays the controls out again.
  std::function<void(int Left)> OnMoving;

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  // Mouse only: never a stop of the keyboard navigation.
  UINT DialogCode(const MSG*) const override { return DLGC_STATIC; }

 private:
  int FGrabX = -1;  // where in the bar the mouse took it; -1 when not dragging
};
