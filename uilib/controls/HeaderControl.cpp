// THeaderControl: a system header control as a control wrapper.
#include "uilib/controls/HeaderControl.h"

#include <commctrl.h>

#include <algorithm>

#include "uilib/frame/CustomControl.h"
#include "uilib/frame/Dpi.h"

bool THeaderControl::Create(HWND Parent, int Id) {
  // Buttons: a click on a section sorts a list by its column.
  const DWORD Style = WS_CHILD | WS_VISIBLE | HDS_HORZ | HDS_FULLDRAG | HDS_BUTTONS;
  const HWND Header = CreateWindowExA(0, WC_HEADERA, nullptr, Style, 0, 0, 0, 0, Parent,
                                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), ControlModule(), nullptr);
  if (!Header) return false;
  BindControl(Header);
  SendMessageA(Header, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  // A new header has no sections, so minimums left from an earlier window are dropped; from here
  // FMinWidths holds one entry per section, by index.
  FMinWidths.clear();
  return true;
}

int THeaderControl::SectionCount() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void THeaderControl::AddSection(const std::string& Text, int Width, int ImageIndex) {
  if (!Handle()) return;
  HDITEMA Item{};
  Item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
  Item.pszText = const_cast<char*>(Text.c_str());
  Item.cxy = Width;
  Item.fmt = HDF_LEFT | HDF_STRING;
  Item.iImage = ImageIndex;
  const int Count = SectionCount();
  // Inserting at the current count appends. HDM_INSERTITEM gives the new index or -1, so the
  // minimums grow by one entry of 0 (no minimum) only when a section was really added.
  if (SendMessageA(Handle(), HDM_INSERTITEMA, static_cast<WPARAM>(Count), reinterpret_cast<LPARAM>(&Item)) >= 0)
    FMinWidths.resize(static_cast<size_t>(Count) + 1, 0);
}

void THeaderControl::DeleteSection(int Index) {
  // A failed delete, such as an index the header rejects, leaves the minimums alone; otherwise
  // that entry goes too, so later minimums move down with their sections.
  if (!Handle() || !SendMessageA(Handle(), HDM_DELETEITEM, static_cast<WPARAM>(Index), 0)) return;
  if (Index >= 0 && static_cast<size_t>(Index) < FMinWidths.size())
    FMinWidths.erase(FMinWidths.begin() + Index);
}

void THeaderControl::SetSectionText(int Index, const std::string& Text) {
  if (!Handle()) return;
  HDITEMA Item{};
  Item.mask = HDI_TEXT;
  Item.pszText = const_cast<char*>(Text.c_str());
  SendMessageA(Handle(), HDM_SETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
}

int THeaderControl::SectionWidth(int Index) const {
  HDITEMA Item{};
  Item.mask = HDI_WIDTH;
  if (!Handle() || !SendMessageA(Handle(), HDM_GETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item)))
    return 0;
  return Item.cxy;
}

void THeaderControl::SetSectionWidth(int Index, int Width) {
  if (!Handle()) return;
  HDITEMA Item{};
  Item.mask = HDI_WIDTH;
  // Width 20 with a minimum of 40 sets 40; an index without an entry has minimum 0 and takes Width
  // as given.
  Item.cxy = std::max(Width, SectionMinWidth(Index));
  SendMessageA(Handle(), HDM_SETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
}

int THeaderControl::SectionImageIndex(int Index) const {
  HDITEMA Item{};
  Item.mask = HDI_IMAGE;
  if (!Handle() || !SendMessageA(Handle(), HDM_GETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item)))
    return -1;
  return Item.iImage;
}

int THeaderControl::SectionMinWidth(int Index) const {
  // Outside the known sections the answer is 0, no minimum.
  return Index >= 0 && static_cast<size_t>(Index) < FMinWidths.size() ? FMinWidths[static_cast<size_t>(Index)] : 0;
}

void THeaderControl::SetSectionMinWidth(int Index, int MinWidth) {
  if (Index < 0 || static_cast<size_t>(Index) >= FMinWidths.size()) return;
  FMinWidths[static_cast<size_t>(Index)] = MinWidth;
  // Only raising takes effect at once; a lower minimum leaves the current width as it is.
  if (SectionWidth(Index) < MinWidth) SetSectionWidth(Index, MinWidth);
}

void THeaderControl::DpiChanged(int OldDpi, int NewDpi) {
  if (!Handle()) return;
  // The minimums first: a width is never set below its section's minimum.
  for (int& MinWidth : FMinWidths) MinWidth = RescaleForDpi(MinWidth, OldDpi, NewDpi);
  // The count is read again on each pass; each rescaled width is then clamped by the minimum
  // already rescaled above.
  for (int Index = 0; Index < SectionCount(); ++Index)
    SetSectionWidth(Index, RescaleForDpi(SectionWidth(Index), OldDpi, NewDpi));
}

bool THeaderControl::Reflected(UINT Msg, WPARAM, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_NOTIFY) return false;
  const auto* Notify = reinterpret_cast<const NMHEADERA*>(LParam);
  const UINT Code = Notify->hdr.code;
  // Both the ANSI and wide codes are handled, as the header may send either form.
  if (Code == HDN_ITEMCLICKA || Code == HDN_ITEMCLICKW) {
    Result = 0;
    if (OnSectionClick) OnSectionClick(Notify->iItem);
    return true;
  }
  if (Code != HDN_ITEMCHANGEDA && Code != HDN_ITEMCHANGEDW) return false;
  Result = 0;
  // The SetSectionWidth below changes the width again; if that change is reported back here,
  // FEnforcing keeps it from being enforced a second time.
  if (Notify->pitem && (Notify->pitem->mask & HDI_WIDTH) && !FEnforcing) {
    const int Index = Notify->iItem;
    // Dragged below the minimum: back to it (the header itself knows no minimum).
    if (SectionWidth(Index) < SectionMinWidth(Index)) {
      FEnforcing = true;
      // Example: minimum 50, dragged to 30, set back to 50.
      SetSectionWidth(Index, SectionMinWidth(Index));
      FEnforcing = false;
    }
  }
  // Reached for every item change, also one without a width, such as a new text.
  if (OnSectionResize) OnSectionResize();
  return true;
}
