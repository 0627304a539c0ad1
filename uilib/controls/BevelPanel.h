// TBevelPanel: a framed panel that hosts other controls (a tool bar's edit box) and
// tells its owner when the keyboard focus leaves it. The keyboard navigation goes
// through it to its controls.
#pragma once

#include <windows.h>

#include <functional>

#include "uilib/frame/CustomControl.h"

constexpr char BevelPanelClassName[] = "LumBevelPanel";

class TBevelPanel : public TCustomControl {
 public:
  bool Create(HWND Parent, int Id);

  // The focus went from a control of the panel to a window outside it.
  std::function<void()> OnExit;

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  UINT DialogCode(const MSG*) const override { return DLGC_STATIC; }
};
