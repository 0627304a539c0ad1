// TListView: a virtual report list as a control wrapper.
#include "uilib/controls/ListView.h"

#include <algorithm>
#include <cstring>

#include "common/Handles.h"
#include "common/TextCodes.h"
#include "uilib/frame/CustomControl.h"
#include "uilib/frame/Dpi.h"
#include "uilib/frame/ListCommands.h"

namespace {

// Room for a column title with its terminator; ColumnText cuts a longer title to fit.
constexpr size_t MaxColumnText = 260;

}  // namespace

bool TListView::Create(HWND Parent, int Id, bool MultiSelect) {
  // LVS_OWNERDATA makes the list virtual: it holds only a row count and the selection, and asks
  // for each cell's text through LVN_GETDISPINFO when it draws it.
  const DWORD Style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS |
                      (MultiSelect ? 0 : LVS_SINGLESEL);
  const HWND List = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "", Style, 0, 0, 0, 0, Parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), ControlModule(), nullptr);
  if (!List) return false;
  BindControl(List);
  SendMessageA(List, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  // Cells are UTF-8: asked for as wide texts whatever the window's code page.
  SendMessageA(List, CCM_SETUNICODEFORMAT, TRUE, 0);
  // Painted off screen where the platform can: a refresh never shows a blank row.
  const DWORD Extended = LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER;
  // Mask and value are both Extended, so only these two extended styles are switched on and any
  // others stay as they were.
  SendMessageA(List, LVM_SETEXTENDEDLISTVIEWSTYLE, Extended, Extended);
  return true;
}

HWND TListView::Header() const {
  return Handle() ? reinterpret_cast<HWND>(SendMessageA(Handle(), LVM_GETHEADER, 0, 0)) : nullptr;
}

void TListView::AddColumn(const std::string& Text, int Width) {
  if (!Handle()) return;
  LVCOLUMNA Column{};
  Column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  Column.pszText = const_cast<char*>(Text.c_str());
  Column.cx = Width;
  // The new column's index is the current count, so it goes to the end; ColumnCount counts the
  // header's sections.
  Column.iSubItem = ColumnCount();
  SendMessageA(Handle(), LVM_INSERTCOLUMNA, static_cast<WPARAM>(Column.iSubItem), reinterpret_cast<LPARAM>(&Column));
}

int TListView::ColumnWidth(int Index) const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(Index), 0)) : 0;
}

void TListView::DpiChanged(int OldDpi, int NewDpi) {
  // Each width is rescaled from its current value, so a column the user resized keeps its share;
  // without a handle ColumnCount is 0 and nothing is sent.
  for (int Index = 0, Count = ColumnCount(); Index < Count; ++Index)
    SendMessageA(Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(Index),
                 MAKELPARAM(RescaleForDpi(ColumnWidth(Index), OldDpi, NewDpi), 0));
}

int TListView::ColumnCount() const {
  if (!Handle()) return 0;
  const HWND Bar = Header();
  return Bar ? static_cast<int>(SendMessageA(Bar, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string TListView::ColumnText(int Index) const {
  char Buf[MaxColumnText] = "";
  LVCOLUMNA Column{};
  Column.mask = LVCF_TEXT;
  Column.pszText = Buf;
  Column.cchTextMax = sizeof(Buf);
  // On failure or without a handle the title is empty; cchTextMax includes the terminator, so a
  // longer title comes back cut.
  if (!Handle() || !SendMessageA(Handle(), LVM_GETCOLUMNA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Column)))
    return std::string();
  return Buf;
}

void TListView::SetColumnText(int Index, const std::string& Text) {
  if (!Handle()) return;
  LVCOLUMNA Column{};
  Column.mask = LVCF_TEXT;
  Column.pszText = const_cast<char*>(Text.c_str());
  SendMessageA(Handle(), LVM_SETCOLUMNA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Column));
}

void TListView::ShowSortArrow(const TSortState& Sort) {
  const HWND Bar = Header();
  if (!Bar) return;
  auto Formats = [Bar] {
    // HDM_GETITEMCOUNT gives -1 on failure, clamped to an empty vector; a section whose format
    // can't be read counts as 0.
    std::vector<int> Out(static_cast<size_t>(std::max<LRESULT>(SendMessageW(Bar, HDM_GETITEMCOUNT, 0, 0), 0)));
    for (size_t i = 0; i < Out.size(); ++i) {
      HDITEMW Item{};
      Item.mask = HDI_FORMAT;
      if (SendMessageW(Bar, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&Item))) Out[i] = Item.fmt;
    }
    return Out;
  };
  const std::vector<int> Before = Formats();
  // A section's new format repaints the whole header, and a themed section is slow to
  // draw: what waited for a paint already stays, and of the rest only the sections
  // whose arrow changed.
  const TGdiObject<HRGN> Waiting(CreateRectRgn(0, 0, 0, 0));
  // GetUpdateRgn copies the header's area still waiting for a paint into Waiting; a result above
  // NULLREGION means that area is not empty.
  const bool Pending = Waiting && GetUpdateRgn(Bar, Waiting.Get(), FALSE) > NULLREGION;
  ::ShowSortArrow(Bar, Sort);
  const std::vector<int> After = Formats();
  // Without the region, or with a changed section count, the header's own invalidation is left as
  // it is.
  if (!Waiting || After.size() != Before.size()) return;
  // Moving the arrow from section 1 to section 3 of five leaves only those two, plus any earlier
  // pending area, to repaint.
  ValidateRect(Bar, nullptr);
  if (Pending) InvalidateRgn(Bar, Waiting.Get(), FALSE);
  for (size_t i = 0; i < After.size(); ++i) {
    RECT Section{};
    if (After[i] != Before[i] && SendMessageW(Bar, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&Section)))
      InvalidateRect(Bar, &Section, FALSE);
  }
}

int TListView::RowCount() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LVM_GETITEMCOUNT, 0, 0)) : 0;
}

void TListView::SetRowCount(int Count) {
  // An unchanged count sends nothing. NOSCROLL keeps the scroll position, NOINVALIDATEALL repaints
  // only affected rows on screen; a negative count is sent as 0.
  if (!Handle() || Count == RowCount()) return;
  SendMessageA(Handle(), LVM_SETITEMCOUNT, static_cast<WPARAM>(std::max(Count, 0)),
               LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
}

void TListView::RedrawRows(int First, int Last) {
  const int Top = TopRow();
  First = std::max(First, Top);
  // Clipped to the rows on screen, the partial one included, and to the last row: Top 100, 21
  // visible, 110 rows, First 90 and Last 200 give 100 to 109. With no rows Last is -1 and nothing
  // is sent.
  Last = std::min({Last, Top + VisibleRowCount(), RowCount() - 1});
  if (First <= Last) SendMessageA(Handle(), LVM_REDRAWITEMS, static_cast<WPARAM>(First), static_cast<LPARAM>(Last));
}

int TListView::TopRow() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LVM_GETTOPINDEX, 0, 0)) : 0;
}

int TListView::VisibleRowCount() const {
  // The page counts whole rows only; one more is partly on screen.
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LVM_GETCOUNTPERPAGE, 0, 0)) + 1 : 0;
}

void TListView::SetTopRow(int Row) {
  const int Top = TopRow();
  if (!Handle() || Row < 0 || Row == Top || Row >= RowCount()) return;
  RECT Bounds{};
  // LVM_GETITEMRECT reads the kind of rectangle wanted from left.
  Bounds.left = LVIR_BOUNDS;
  if (!SendMessageA(Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(Top), reinterpret_cast<LPARAM>(&Bounds))) return;
  const int RowHeight = Bounds.bottom - Bounds.top;
  // A report list scrolls by whole rows, given in pixels.
  if (RowHeight > 0) SendMessageA(Handle(), LVM_SCROLL, 0, static_cast<LPARAM>((Row - Top) * RowHeight));
}

int TListView::Selected() const {
  if (!Handle()) return -1;
  // Searching from -1 finds the first selected row, -1 when there is none; with several selected
  // only the first is returned.
  return static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void TListView::Select(int Row) {
  if (!Handle()) return;
  const int Focused =
      static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  // Already selected and focused, or nothing selected and none wanted: nothing is sent.
  if (Row == Selected() && (Row < 0 || Row == Focused)) return;
  LVITEMA Item{};
  Item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  Item.state = 0;
  // Index -1 applies the state to all rows: selection and focus are cleared everywhere first.
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&Item));
  // A Row outside the list ends with no row selected.
  if (Row < 0 || Row >= RowCount()) return;
  Item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
  // The selection mark is the anchor a later Shift-click extends from.
  SendMessageA(Handle(), LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(Row));
}

int TListView::FocusedRow() const {
  if (!Handle()) return -1;
  return static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

int TListView::SelectedCount() const {
  return Handle() ? static_cast<int>(SendMessageA(Handle(), LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

std::vector<int> TListView::SelectedRows() const {
  std::vector<int> Rows;
  const int Count = SelectedCount();
  if (Count <= 0) return Rows;
  Rows.reserve(static_cast<size_t>(Count));
  // With all rows selected the indexes are known without asking the list.
  if (Count == RowCount()) {
    for (int Row = 0; Row < Count; ++Row) Rows.push_back(Row);
    return Rows;
  }
  // Each search starts after the last row found: one walk over the list's ranges.
  for (int Row = -1; static_cast<int>(Rows.size()) < Count;) {
    Row = static_cast<int>(SendMessageA(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(Row), LVNI_SELECTED));
    if (Row < 0) break;
    Rows.push_back(Row);
  }
  return Rows;
}

void TListView::SetSelectedRows(const std::vector<int>& Rows, int Focus) {
  if (!Handle()) return;
  const int Count = RowCount();
  LVITEMA Item{};
  // An equal selection sends no selection change; only the focus below may move.
  if (Rows != SelectedRows()) {
    Item.stateMask = LVIS_SELECTED;
    Item.state = 0;
    // Rows is taken as distinct indexes, so a size equal to Count means every row.
    const bool All = Count > 0 && static_cast<int>(Rows.size()) == Count;
    // Every row at once where it can; an owner-data list keeps its selection as ranges.
    if (All || SelectedCount() > 0) {
      // One -1 message either selects every row or clears all; clearing is skipped when nothing is
      // selected.
      Item.state = All ? LVIS_SELECTED : 0;
      SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&Item));
    }
    if (!All) {
      Item.state = LVIS_SELECTED;
      for (const int Row : Rows)
        if (Row >= 0 && Row < Count)
          SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(Row), reinterpret_cast<LPARAM>(&Item));
    }
  }
  const int OldFocus = FocusedRow();
  // The same focus, or one at or past the end, leaves the focus as it is.
  if (Focus == OldFocus || Focus >= Count) return;
  Item.stateMask = LVIS_FOCUSED;
  if (Focus < 0) {
    Item.state = 0;
    // A Focus below 0 only takes the focus off the row that had it.
    SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(OldFocus), reinterpret_cast<LPARAM>(&Item));
    return;
  }
  Item.state = LVIS_FOCUSED;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(Focus), reinterpret_cast<LPARAM>(&Item));
  SendMessageA(Handle(), LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(Focus));
}

void TListView::SelectAll() {
  if (!Handle() || RowCount() == 0) return;
  LVITEMA Item{};
  Item.stateMask = LVIS_SELECTED;
  Item.state = LVIS_SELECTED;
  SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&Item));
}

const std::string& TListView::CellText(int Row, int Column) {
  // Cleared first so OnGetText writes into an empty string; a row outside the list reads as empty.
  // The reference stays valid until the next call.
  FCell.clear();
  if (OnGetText && Row >= 0 && Row < RowCount()) OnGetText(Row, Column, FCell);
  return FCell;
}

namespace {

bool IsAscii(const std::string& Text) {
  // ASCII bytes read the same in UTF-8 and the ANSI code page, so such a text is copied without
  // conversion.
  return std::all_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// Whether the text starts with Prefix, ignoring case (the list's type-to-find).
bool StartsWithText(const std::wstring& Text, const std::wstring& Prefix) {
  const int Length = static_cast<int>(Prefix.size());
  // Only the first Prefix.size() characters of Text are compared, under the user's locale; a
  // shorter Text never matches.
  return Text.size() >= Prefix.size() &&
         CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, Text.data(), Length, Prefix.data(), Length) == CSTR_EQUAL;
}

}  // namespace

void TListView::GetDispInfo(LVITEMA& Item) {
  // Only a text request with a buffer is answered; other parts of the request are left alone.
  if (!(Item.mask & LVIF_TEXT) || !Item.pszText || Item.cchTextMax <= 0) return;
  const std::string& Text = CellText(Item.iItem, Item.iSubItem);
  if (IsAscii(Text)) {
    // One slot stays for the terminator: a 10-character cell with cchTextMax 8 gives 7 characters
    // and '\0'.
    const size_t Count = std::min(Text.size(), static_cast<size_t>(Item.cchTextMax - 1));
    std::memcpy(Item.pszText, Text.data(), Count);
    Item.pszText[Count] = '\0';
    return;
  }
  // Other texts are converted from UTF-8 to the ANSI code page before being cut to fit.
  const std::string Ansi = Utf8ToAnsi(Text);
  const size_t Count = std::min(Ansi.size(), static_cast<size_t>(Item.cchTextMax - 1));
  std::memcpy(Item.pszText, Ansi.data(), Count);
  Item.pszText[Count] = '\0';
}

void TListView::GetDispInfo(LVITEMW& Item) {
  if (!(Item.mask & LVIF_TEXT) || !Item.pszText || Item.cchTextMax <= 0) return;
  const std::string& Text = CellText(Item.iItem, Item.iSubItem);
  // A cell longer than the room: what fits of it.
  const std::wstring Wide = Utf8ToWide(Text);
  // Counted in UTF-16 units, one kept for the terminator.
  const size_t Count = std::min(Wide.size(), static_cast<size_t>(Item.cchTextMax - 1));
  std::memcpy(Item.pszText, Wide.data(), Count * sizeof(wchar_t));
  Item.pszText[Count] = L'\0';
}

LRESULT TListView::CustomDraw(NMLVCUSTOMDRAW& Draw) {
  switch (Draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: {
      // Without a coloured row on screen the rows need no word each.
      const int Top = TopRow();
      // The last row on screen, clamped to the last row; with no rows the loop does not run and
      // default drawing follows.
      const int Last = std::min(Top + VisibleRowCount(), RowCount() - 1);
      for (int Row = Top; Row <= Last; ++Row)
        if (OnRowBackground(Row) != CLR_DEFAULT) return CDRF_NOTIFYITEMDRAW;
      return CDRF_DODEFAULT;
    }
    case CDDS_ITEMPREPAINT: {
      // For an item stage dwItemSpec is the row index.
      const COLORREF Back = OnRowBackground(static_cast<int>(Draw.nmcd.dwItemSpec));
      if (Back != CLR_DEFAULT) {
        Draw.clrTextBk = Back;
        Draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
      }
      return CDRF_DODEFAULT;
    }
    default: return CDRF_DODEFAULT;
  }
}

bool TListView::Reflected(UINT Msg, WPARAM, LPARAM LParam, LRESULT& Result) {
  if (Msg != WM_NOTIFY) return false;
  const auto* Header = reinterpret_cast<const NMHDR*>(LParam);
  switch (Header->code) {
    case LVN_COLUMNCLICK:
      if (OnColumnClick) OnColumnClick(reinterpret_cast<const NMLISTVIEW*>(LParam)->iSubItem);
      Result = 0;
      return true;
    case NM_CUSTOMDRAW:
      // Without OnRowBackground the notice is left unhandled and the list draws itself.
      if (!OnRowBackground) return false;
      Result = CustomDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(LParam));
      return true;
    // The list may ask in either form, so both are answered.
    case LVN_GETDISPINFOA:
      GetDispInfo(reinterpret_cast<NMLVDISPINFOA*>(LParam)->item);
      Result = 0;
      return true;
    case LVN_GETDISPINFOW:
      GetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(LParam)->item);
      Result = 0;
      return true;
    case LVN_ODFINDITEMA:
    case LVN_ODFINDITEMW: {
      // Typing finds the next row whose first column starts with the typed text.
      std::wstring Wanted;
      int Start = 0;
      UINT Flags = 0;
      if (Header->code == LVN_ODFINDITEMA) {
        const auto& Find = *reinterpret_cast<const NMLVFINDITEMA*>(LParam);
        Flags = Find.lvfi.flags;
        Start = Find.iStart;
        if (Find.lvfi.psz) Wanted = AnsiToWide(Find.lvfi.psz);
      } else {
        const auto& Find = *reinterpret_cast<const NMLVFINDITEMW*>(LParam);
        Flags = Find.lvfi.flags;
        Start = Find.iStart;
        if (Find.lvfi.psz) Wanted = Find.lvfi.psz;
      }
      // -1 means no row matches; it is also the answer to searches other than by text.
      Result = -1;
      const int Count = RowCount();
      if (!(Flags & (LVFI_STRING | LVFI_PARTIAL)) || Wanted.empty() || Count <= 0) return true;
      // Start is clamped to 0..Count; a Start equal to Count wraps to row 0 through the modulo
      // below.
      Start = std::clamp(Start, 0, Count);
      // Without LVFI_WRAP the search stops at the end: Count 10 and Start 7 try rows 7 to 9, with
      // wrap 7 to 9 then 0 to 6.
      const int Steps = Flags & LVFI_WRAP ? Count : Count - Start;
      for (int i = 0; i < Steps; ++i) {
        const int Row = (Start + i) % Count;
        // Each row's first column is asked for and converted to wide text for the comparison.
        if (StartsWithText(Utf8ToWide(CellText(Row, 0)), Wanted)) {
          Result = Row;
          break;
        }
      }
      return true;
    }
    default:
      return false;
  }
}
