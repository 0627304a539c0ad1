// The TCP/UDP connections window of the built library, opened through its export and
// read back through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "LibraryWindow.h"
#include "UiLibrary.h"
#include "common/Handles.h"
#include "uilib/HostSNMPConnFm.h"

class TConnWindow : public TLibraryWindow {
 public:
  TConnWindow() : TLibraryWindow(wtHostSNMPConn, IdConnBar, IdConnStatus) {}

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    const bool Opened = OpenForm(Module, Owner);
    List = GetDlgItem(Form, IdConnList);
    HostPanel = Bar ? GetDlgItem(Bar, IdConnHostPanel) : nullptr;
    HostEdit = HostPanel ? GetDlgItem(HostPanel, IdConnHostEdit) : nullptr;
    return Opened && List && HostEdit;
  }

  using TRow = std::vector<std::string>;
  int RowCount() const { return static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0)); }
  std::string Cell(int Row, int Column) const {
    char Buf[256] = "";
    LVITEMA Item{};
    Item.iSubItem = Column;
    Item.pszText = Buf;
    Item.cchTextMax = sizeof(Buf);
    SendMessageA(List, LVM_GETITEMTEXTA, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
    return Buf;
  }
  TRow Row(int Index) const {
    TRow Out;
    for (int Column = 0; Column < ConnColumnCount; ++Column) Out.push_back(Cell(Index, Column));
    return Out;
  }
  std::vector<TRow> Rows() const {
    std::vector<TRow> Out;
    for (int i = 0; i < RowCount(); ++i) Out.push_back(Row(i));
    return Out;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> Out;
    for (int Column = 0; Column < ConnColumnCount; ++Column) {
      char Buf[256] = "";
      LVCOLUMNA Info{};
      Info.mask = LVCF_TEXT;
      Info.pszText = Buf;
      Info.cchTextMax = sizeof(Buf);
      SendMessageA(List, LVM_GETCOLUMNA, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&Info));
      Out.push_back(Buf);
    }
    return Out;
  }
  int TopRow() const { return static_cast<int>(SendMessageA(List, LVM_GETTOPINDEX, 0, 0)); }
  int Selected() const {
    return static_cast<int>(SendMessageA(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }
  int SelectedCount() const { return static_cast<int>(SendMessageA(List, LVM_GETSELECTEDCOUNT, 0, 0)); }
  // Selects a row as a click does.
  void Select(int Row) const {
    LVITEMA Item{};
    Item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    Item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(List, LVM_SETITEMSTATE, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
  }
  // Scrolls as the scroll bar does, so that Row is the first on screen.
  void ScrollTo(int Row) const {
    RECT R{};
    R.left = LVIR_BOUNDS;
    SendMessageA(List, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&R));
    SendMessageA(List, LVM_SCROLL, 0, (Row - TopRow()) * (R.bottom - R.top));
  }
  // Paints the list into a memory bitmap, as a WM_PAINT does (every row on screen
  // asks for its texts).
  void Paint() const {
    RECT Client{};
    GetClientRect(List, &Client);
    const TWindowDC Screen(nullptr);
    const TMemoryDC DC(CreateCompatibleDC(Screen.Get()));
    const TGdiObject<HBITMAP> Bitmap(CreateCompatibleBitmap(Screen.Get(), Client.right, Client.bottom));
    if (!DC || !Bitmap) return;
    const TSelectObject Select(DC.Get(), Bitmap.Get());
    SendMessageA(List, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC.Get()), PRF_CLIENT | PRF_ERASEBKGND);
  }

  std::string HostHint() const { return Hint(HostEdit); }
  void ClickMonitoring() const { ClickButton(IdConnMonitoring); }

  HWND List = nullptr;
  HWND HostPanel = nullptr;
  HWND HostEdit = nullptr;
};
