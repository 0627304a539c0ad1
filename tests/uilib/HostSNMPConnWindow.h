// The TCP/UDP connections window of the built library, opened through its export and
// read back through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "LibraryWindow.h"
#include "UiLibrary.h"
#include "support/Clipboard.h"
#include "common/Handles.h"
#include "uilib/windows/conns/HostSNMPConnFm.h"

class TConnWindow : public TLibraryWindow {
 public:
  TConnWindow() : TLibraryWindow(wtHostSNMPConn, IdConnBar, IdConnStatus) {}

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    const bool Opened = OpenForm(Module, Owner);
    List = GetDlgItem(Form, IdConnList);
    HostPanel = Bar ? GetDlgItem(Bar, IdConnHostPanel) : nullptr;
    HostEdit = HostPanel ? GetDlgItem(HostPanel, IdConnHostEdit) : nullptr;
    const HWND FilterPanel = Bar ? GetDlgItem(Bar, IdConnFilterPanel) : nullptr;
    FilterEdit = FilterPanel ? GetDlgItem(FilterPanel, IdConnFilterEdit) : nullptr;
    return Opened && List && HostEdit && FilterEdit;
  }

  using TRow = std::vector<std::string>;
  int RowCount() const { return static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0)); }
  // A cell as shown, in UTF-8.
  std::string Cell(int Row, int Column) const {
    wchar_t Buf[512] = L"";
    LVITEMW Item{};
    Item.iSubItem = Column;
    Item.pszText = Buf;
    Item.cchTextMax = static_cast<int>(std::size(Buf));
    SendMessageW(List, LVM_GETITEMTEXTW, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
    char Out[2048] = "";
    WideCharToMultiByte(CP_UTF8, 0, Buf, -1, Out, sizeof(Out), nullptr, nullptr);
    return Out;
  }
  // The connection's own cells: Proto to Status.
  TRow Row(int Index) const { return Cells(Index, ConnColStatus + 1); }
  // The first Count cells of a row (every column by default).
  TRow Cells(int Index, int Count = ConnColumnCount) const {
    TRow Out;
    for (int Column = 0; Column < Count; ++Column) Out.push_back(Cell(Index, Column));
    return Out;
  }
  std::vector<TRow> Rows() const {
    std::vector<TRow> Out;
    for (int i = 0; i < RowCount(); ++i) Out.push_back(Row(i));
    return Out;
  }
  // Every row with every column, as a copy or a saved list holds them.
  std::vector<TRow> AllCells() const {
    std::vector<TRow> Out;
    for (int i = 0; i < RowCount(); ++i) Out.push_back(Cells(i));
    return Out;
  }
  // One column's cells from the top row down.
  std::vector<std::string> Column(int Index) const {
    std::vector<std::string> Out;
    for (int i = 0; i < RowCount(); ++i) Out.push_back(Cell(i, Index));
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
  std::vector<int> SelectedRows() const {
    std::vector<int> Out;
    for (int Row = -1; (Row = static_cast<int>(SendMessageA(List, LVM_GETNEXTITEM, static_cast<WPARAM>(Row),
                                                             LVNI_SELECTED))) >= 0;)
      Out.push_back(Row);
    return Out;
  }
  int Focused() const {
    return static_cast<int>(SendMessageA(List, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }
  void SelectNone() const {
    LVITEMA Item{};
    Item.stateMask = LVIS_SELECTED;
    SendMessageA(List, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&Item));
  }
  // Selects a row as a click does (a Ctrl click where others are selected: they stay).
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

  // The background of a row as painted (a point of the Local port cell past its text).
  COLORREF RowColor(int Row) const {
    RECT Client{};
    GetClientRect(List, &Client);
    RECT Cell{};
    Cell.top = ConnColLocalPort;
    Cell.left = LVIR_BOUNDS;
    if (!SendMessageA(List, LVM_GETSUBITEMRECT, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Cell)))
      return CLR_INVALID;
    const TWindowDC Screen(nullptr);
    const TMemoryDC DC(CreateCompatibleDC(Screen.Get()));
    const TGdiObject<HBITMAP> Bitmap(CreateCompatibleBitmap(Screen.Get(), Client.right, Client.bottom));
    if (!DC || !Bitmap) return CLR_INVALID;
    const TSelectObject Select(DC.Get(), Bitmap.Get());
    SendMessageA(List, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(DC.Get()), PRF_CLIENT | PRF_ERASEBKGND);
    return GetPixel(DC.Get(), Cell.right - 4, (Cell.top + Cell.bottom) / 2);
  }

  int VisibleRows() const { return static_cast<int>(SendMessageA(List, LVM_GETCOUNTPERPAGE, 0, 0)); }
  // The rows the list will repaint (its update region's bounds, in whole rows), after
  // Validate() painted everything pending; {-1, -1} for none.
  void Validate() const { UpdateWindow(List); }
  std::pair<int, int> RowsToRepaint() const {
    RECT Update{};
    if (!GetUpdateRect(List, &Update, FALSE)) return {-1, -1};
    RECT Row{};
    Row.left = LVIR_BOUNDS;
    SendMessageA(List, LVM_GETITEMRECT, static_cast<WPARAM>(TopRow()), reinterpret_cast<LPARAM>(&Row));
    const int Height = Row.bottom - Row.top;
    if (Height <= 0) return {-1, -1};
    return {TopRow() + (Update.top - Row.top) / Height, TopRow() + (Update.bottom - 1 - Row.top) / Height};
  }

  // The rows on screen that the list's update region touches.
  std::vector<int> RepaintRegionRows() const {
    std::vector<int> Out;
    const HRGN Region = CreateRectRgn(0, 0, 0, 0);
    if (GetUpdateRgn(List, Region, FALSE) > NULLREGION) {
      for (int Row = TopRow(); Row <= TopRow() + VisibleRows(); ++Row) {
        RECT Bounds{};
        Bounds.left = LVIR_BOUNDS;
        if (SendMessageA(List, LVM_GETITEMRECT, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Bounds)) &&
            RectInRegion(Region, &Bounds))
          Out.push_back(Row);
      }
    }
    DeleteObject(Region);
    return Out;
  }

  // The list's header: a click on a section, and the sort arrow it shows (1 up, -1
  // down, 0 none).
  HWND Header() const { return reinterpret_cast<HWND>(SendMessageA(List, LVM_GETHEADER, 0, 0)); }
  void ClickColumn(int Column) const {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Header(), HDM_GETITEMRECT, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&R)));
    ClickAt(Header(), (R.left + R.right) / 2, (R.top + R.bottom) / 2);
  }
  std::vector<int> SortArrows() const {
    std::vector<int> Out;
    for (int Column = 0; Column < ConnColumnCount; ++Column) {
      HDITEMA Item{};
      Item.mask = HDI_FORMAT;
      SendMessageA(Header(), HDM_GETITEMA, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&Item));
      Out.push_back(Item.fmt & HDF_SORTUP ? 1 : Item.fmt & HDF_SORTDOWN ? -1 : 0);
    }
    return Out;
  }

  // The keyboard as the program's message loop serves it: keys arrive posted to the
  // focus window and every message is offered to the library before it is dispatched.
  void PumpThroughLibrary() const {
    MSG Msg;
    // Bounded: a key makes a handful of messages.
    for (int i = 0; i < 1000 && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (FLib.Translate && FLib.Translate(&Msg)) continue;
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
  }
  void PressKey(HWND Target, WPARAM Key) const {
    PostMessageA(Target, WM_KEYDOWN, Key, 1);
    PostMessageA(Target, WM_KEYUP, Key, 0xC0000001);
    PumpThroughLibrary();
  }
  // Ctrl+Key with the focus on Target, as the thread's key state shows it.
  void PressCtrlKey(HWND Target, WPARAM Key) const {
    BYTE Saved[256]{};
    GetKeyboardState(Saved);
    BYTE State[256];
    std::memcpy(State, Saved, sizeof(State));
    State[VK_CONTROL] = State[VK_LCONTROL] = 0x80;
    SetKeyboardState(State);
    PressKey(Target, Key);
    SetKeyboardState(Saved);
  }

  // The filter box: its text set as typing does (each change reaches the window).
  void SetFilter(const std::string& Text) const {
    SendMessageA(FilterEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Text.c_str()));
  }
  std::string Filter() const { return WindowText(FilterEdit); }
  std::string FilterCue() const {
    wchar_t Buf[256] = L"";
    SendMessageW(FilterEdit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(Buf), static_cast<LPARAM>(std::size(Buf)));
    char Out[512] = "";
    WideCharToMultiByte(CP_UTF8, 0, Buf, -1, Out, sizeof(Out), nullptr, nullptr);
    return Out;
  }

  std::string HostHint() const { return Hint(HostEdit); }
  void ClickMonitoring() const { ClickButton(IdConnMonitoring); }

  HWND List = nullptr;
  HWND HostPanel = nullptr;
  HWND HostEdit = nullptr;
  HWND FilterEdit = nullptr;
};

