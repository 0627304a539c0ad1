// TSpinEdit: a number box with up and down arrows: digits only (typed or pasted), a
// range and a step; on leaving, a number outside the range is limited to it with a
// balloon naming the range, and a text that is no number goes back to the last value.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "uilib/frame/ControlWrapper.h"

class TSpinEdit : public TControlWrapper {
 public:
  TSpinEdit() = default;
  ~TSpinEdit() override;

  // The edit box (EditId) with its arrows (UpDownId) inside Bounds.
  bool Create(HWND Parent, int EditId, int UpDownId, const RECT& Bounds, int32_t Min, int32_t Max,
              int32_t Step);

  // Places the box with its arrows in Bounds (pixels at the form's DPI, in the parent's
  // client area); the arrows take their width for that DPI from the box's right end.
  void SetBounds(const RECT& Bounds);
  // Where the box and its arrows lie together, in the parent's client area.
  RECT Bounds() const;
  void DpiChanged(int OldDpi, int NewDpi) override;

  HWND UpDown() const { return FArrows.Handle(); }
  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  // The last valid value (what the box shows once it was left).
  int32_t Value() const { return FValue; }
  // Shows Value limited to the range.
  void SetValue(int32_t Value);
  // Takes what the box shows as the value, as leaving it does; with Balloon a limited
  // number says so.
  void Commit(bool Balloon);
  void HideBalloon();

  // The text changed (typed, stepped or set).
  std::function<void()> OnChange;
  // The balloon's title and text for a number limited to Min..Max.
  std::function<void(int32_t Min, int32_t Max, std::string& Title, std::string& Text)> OnRangeHint;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  // The arrows report to the form; this part hands their steps to the box.
  class TArrows : public TControlWrapper {
   public:
    explicit TArrows(TSpinEdit& Owner) : FOwner(Owner) {}
    void Bind(HWND Wnd) { BindControl(Wnd); }

   protected:
    bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

   private:
    TSpinEdit& FOwner;
  };

  LRESULT OnMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  using TSubclass = TControlSubclass<TSpinEdit, &TSpinEdit::OnMessage>;
  void StepBy(int Delta);
  void ShowBalloon();

  TArrows FArrows{*this};
  HWND FBalloon = nullptr;
  int32_t FMin = 0;
  int32_t FMax = 0;
  int32_t FStep = 1;
  int32_t FValue = 0;
};
