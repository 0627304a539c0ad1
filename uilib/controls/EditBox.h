// TEditBox: a system edit box as a control wrapper: its text, the read-only state with
// its colours, a cue text, change notices, and the keys its owner takes (Enter, Escape)
// before the form's keyboard navigation would.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "uilib/frame/ControlWrapper.h"

class TEditBox : public TControlWrapper {
 public:
  TEditBox() = default;
  ~TEditBox() override;

  // A single-line box; Style adds to WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL.
  bool Create(HWND Parent, int Id, const RECT& Bounds, DWORD Style, DWORD ExStyle);

  std::string Text() const;
  void SetText(const std::string& NewText);
  bool ReadOnly() const;
  // Read-only shows the button face behind the text, editable the window colour.
  void SetReadOnly(bool ReadOnly);

  // Grey text the empty box shows (a filter box's "Filter"), a library text.
  void SetCueText(const std::string& Text);

  // The text changed (typed or set by the program).
  std::function<void()> OnChange;

  // A key pressed in the box; true when taken (the box then neither sees nor beeps at
  // it). While set, Enter and Escape come here instead of being the form's default
  // and cancel keys.
  std::function<bool(WPARAM Key)> OnKeyDown;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  LRESULT OnMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  using TSubclass = TControlSubclass<TEditBox, &TEditBox::OnMessage>;
};
