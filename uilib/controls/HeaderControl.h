// THeaderControl: a system header control as a control wrapper: sections with a width,
// a title and an image index (a tag the owner reads back), an optional minimum width per
// section, a notice whenever a section's width changed, and section clicks. Widths are
// pixels at the form's DPI; at a new DPI the sections keep their proportions.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uilib/frame/ControlWrapper.h"

class THeaderControl : public TControlWrapper {
 public:
  bool Create(HWND Parent, int Id);

  int SectionCount() const;
  // Appends a section; its image index is only kept, never drawn.
  void AddSection(const std::string& Text, int Width, int ImageIndex = -1);
  // Deletes the section at Index (the later ones move down).
  void DeleteSection(int Index);
  void SetSectionText(int Index, const std::string& Text);
  int SectionWidth(int Index) const;
  void SetSectionWidth(int Index, int Width);
  int SectionImageIndex(int Index) const;
  // A section is never narrower than its minimum; raising it widens the section.
  int SectionMinWidth(int Index) const;
  void SetSectionMinWidth(int Index, int MinWidth);

  void DpiChanged(int OldDpi, int NewDpi) override;

  // A section's width changed (by the user or by the program).
  std::function<void()> OnSectionResize;
  // The user clicked a section (its index), as a list sorts by its column.
  std::function<void(int Section)> OnSectionClick;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  std::vector<int> FMinWidths;  // per section
  bool FEnforcing = false;      // inside the width change that applies a minimum
};
