// TStatusBar: a system status bar as a control wrapper: panels whose texts are sent
// to the bar only when they change.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uilib/frame/ControlWrapper.h"

class TStatusBar : public TControlWrapper {
 public:
  // A bar along Parent's bottom edge with a size grip; Widths gives each panel's width
  // (pixels at the form's DPI), -1 for one that takes the rest.
  bool Create(HWND Parent, int Id, const std::vector<int>& Widths);
  // Follows its parent's new size.
  void Realign();
  void SetText(int Panel, const std::string& Text);
  // The text Panel shows.
  const std::string& Text(int Panel) const;
  // Texts set between the two calls go to the bar once, at the end, and only those
  // that differ from what it shows (a state text that an error text replaces at once
  // never flickers).
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void DpiChanged(int OldDpi, int NewDpi) override;
  // The panel widths now.
  const std::vector<int>& PanelWidths() const { return FWidths; }

 private:
  void Flush(size_t Panel);
  void SetParts();

  std::vector<int> FWidths;
  std::vector<std::string> FShown;   // what the bar shows
  std::vector<std::string> FWanted;  // what it is to show
  int FUpdateCount = 0;
};

// Texts of a status bar set within the scope reach it once, at the end.
class TStatusBarUpdate {
 public:
  explicit TStatusBarUpdate(TStatusBar& Bar) : FBar(Bar) { FBar.BeginUpdate(); }
  ~TStatusBarUpdate() { FBar.EndUpdate(); }
  TStatusBarUpdate(const TStatusBarUpdate&) = delete;
  TStatusBarUpdate& operator=(const TStatusBarUpdate&) = delete;

 private:
  TStatusBar& FBar;
};
