// TStringGrid's input: the mouse (selection, column sizing, header clicks), the
// keyboard, scrolling and the window messages that reach them.
#include "uilib/controls/StringGrid.h"

#include <windowsx.h>

#include <algorithm>

#include "common/Handles.h"

// A press in a column's sizing zone starts sizing, a press on a header cell only records which
// part of it was pressed, and a press on a non-fixed row selects it and starts a drag. The mouse
// is captured in each case, so the moves and the release reach the grid even outside it.
void TStringGrid::WMLButtonDown(int X, int Y, WPARAM Keys) {
  if (GetFocus() != Handle()) SetFocus(Handle());
  const int Sizing = SizingColAt(X, Y);
  if (Sizing >= 0) {
    FSizingCol = Sizing;
    FSizingStartX = X;
    FSizingStartWidth = FColWidths[static_cast<size_t>(Sizing)];
    SetCapture(Handle());
    return;
  }
  int Col = 0;
  int Row = 0;
  if (!CellAt(X, Y, Col, Row)) return;
  if (Row < FFixedRows) {
    // A header click counts when the button comes up over the same column.
    const int Lines = TextLines(Col, Row);
    FPressedCol = Col;
    // The part is the line of header text under the press, taken from the offset within the row:
    // with a row height of 20 and two lines, offset 13 gives 13 * 2 / 20 = 1. The clamp keeps the
    // grid line below the row (offset 20, giving 2) in part 1.
    FPressedPart = std::clamp((Y - Row * RowPitch()) * Lines / DefaultRowHeight(), 0, Lines - 1);
    SetCapture(Handle());
    return;
  }
  FSelecting = true;
  // With Ctrl the click toggles one row, so dragging afterwards moves the current row without
  // selecting a range; otherwise, in multi-selection, a drag extends from the anchor.
  FSelectingExtends = FMultiSelect && !(Keys & MK_CONTROL);
  SetCapture(Handle());
  // A click selects even the current row again, so its owner can refresh what it shows.
  TMove Move = TMove::Single;
  if (FMultiSelect && (Keys & MK_SHIFT)) {
    Move = TMove::Extend;
  } else if (FMultiSelect && (Keys & MK_CONTROL)) {
    Move = TMove::Toggle;
  }
  // MoveTo asks OnSelectCell, so the owner may refuse the row; the drag still goes on.
  MoveTo(Row, Move);
}

void TStringGrid::WMLButtonUp(int X, int Y) {
  // Copied first: ReleaseCapture below sends WM_CAPTURECHANGED, whose handler clears FPressedCol
  // before the test could read it.
  const int Pressed = FPressedCol;
  const int Part = FPressedPart;
  FPressedCol = -1;
  FSizingCol = -1;
  FSelecting = false;
  if (GetCapture() == Handle()) ReleaseCapture();
  int Col = 0;
  int Row = 0;
  // Only a header press released over a fixed cell of the same column counts; a sizing press
  // leaves FPressedCol at -1, so ending a column's sizing never clicks.
  if (Pressed >= 0 && CellAt(X, Y, Col, Row) && Row < FFixedRows && Col == Pressed && OnHeaderClick)
    OnHeaderClick(Col, Part);
}

void TStringGrid::WMRButtonDown(int X, int Y) {
  if (GetFocus() != Handle()) SetFocus(Handle());
  // The popup that follows is about the row under the mouse: a row outside the
  // selection becomes the selection.
  int Col = 0;
  int Row = 0;
  if (CellAt(X, Y, Col, Row) && Row >= FFixedRows && !RowSelected(Row)) MoveTo(Row, TMove::Single);
}

void TStringGrid::WMMouseMove(int X, int Y) {
  if (FSizingCol >= 0) {
    // The width follows the mouse's offset from the press: width 80 pressed at X 100 and moved to
    // X 130 becomes 110, but never less than MinColWidth at the grid's DPI. UpdateWindow draws it
    // at once, so the columns keep up with the mouse.
    SetColWidth(FSizingCol, std::max(FSizingStartWidth + X - FSizingStartX, Px(MinColWidth)));
    UpdateWindow(Handle());
    return;
  }
  if (!FSelecting) return;
  int Col = 0;
  int Row = 0;
  RECT Client{};
  GetClientRect(Handle(), &Client);
  // Dragging past the rows scrolls one row at a time.
  if (Y >= Client.bottom) {
    Row = std::min(FRow + 1, RowCount() - 1);
  } else if (Y < FixedHeight()) {
    Row = std::max(FRow - 1, FFixedRows);
  } else if (!CellAt(std::max(X, 0), Y, Col, Row)) {
    return;
  }
  // Moves within the same row ask OnSelectCell nothing again.
  if (Row != FRow) MoveTo(Row, FSelectingExtends ? TMove::Extend : TMove::Single);
}

void TStringGrid::WMKeyDown(WPARAM Key) {
  const bool Shift = GetKeyState(VK_SHIFT) < 0;
  const bool Ctrl = GetKeyState(VK_CONTROL) < 0;
  // Ctrl+Space flips the current row in or out of the selection and makes it the anchor of the
  // next Shift range, without asking OnSelectCell.
  if (FMultiSelect && Ctrl && Key == VK_SPACE) {
    FSelected[static_cast<size_t>(FRow)] ^= 1;
    FAnchor = FRow;
    InvalidateRow(FRow);
    return;
  }
  int Target = FRow;
  switch (Key) {
    case VK_UP: Target = FRow - 1; break;
    case VK_DOWN: Target = FRow + 1; break;
    case VK_PRIOR: Target = FRow - VisibleRows(); break;
    case VK_NEXT: Target = FRow + VisibleRows(); break;
    case VK_HOME: Target = FFixedRows; break;
    case VK_END: Target = RowCount() - 1; break;
    default: return;
  }
  // Held to the non-fixed rows, of which SetRowCount keeps at least one: with row 5 current, 10
  // visible rows and 12 rows, Page Down gives 15 and then 11.
  Target = std::clamp(Target, FFixedRows, RowCount() - 1);
  // Already there (say Up on the first row): nothing is asked or drawn.
  if (Target == FRow) return;
  TMove Move = TMove::Single;
  if (FMultiSelect && Shift) {
    Move = TMove::Extend;
  } else if (FMultiSelect && Ctrl) {
    // Ctrl with a key moves only the current row and leaves the selection, so that Ctrl+Space can
    // then add a row further off.
    Move = TMove::FocusOnly;
  }
  MoveTo(Target, Move);
}

void TStringGrid::WMVScroll(WORD Code) {
  switch (Code) {
    // SetTopRow holds every target to the rows there are, so these need no range check.
    case SB_LINEUP: SetTopRow(FTopRow - 1); break;
    case SB_LINEDOWN: SetTopRow(FTopRow + 1); break;
    case SB_PAGEUP: SetTopRow(FTopRow - VisibleRows()); break;
    case SB_PAGEDOWN: SetTopRow(FTopRow + VisibleRows()); break;
    case SB_TOP: SetTopRow(FFixedRows); break;
    case SB_BOTTOM: SetTopRow(MaxTopRow()); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO Info{};
      Info.cbSize = sizeof(Info);
      Info.fMask = SIF_TRACKPOS;
      // The bar's tracking position is taken as the top row itself.
      if (GetScrollInfo(Handle(), SB_VERT, &Info)) SetTopRow(Info.nTrackPos);
      break;
    }
    default: break;
  }
}

void TStringGrid::WMMouseWheel(short Delta) {
  UINT Lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &Lines, 0);
  // With the system set to a page per notch the step is the visible rows; a setting of 0 still
  // scrolls one row.
  const int Step = Lines == WHEEL_PAGESCROLL ? VisibleRows() : std::max(static_cast<int>(Lines), 1);
  // Deltas smaller than a notch add up until they make one: three of 40 scroll once, as one of 120
  // does. The remainder keeps its sign, since the division rounds towards zero. A positive delta
  // scrolls up: two notches at three lines move the top row back 6.
  FWheelDelta += Delta;
  const int Notches = FWheelDelta / WHEEL_DELTA;
  FWheelDelta %= WHEEL_DELTA;
  if (Notches) SetTopRow(FTopRow - Notches * Step);
}

LRESULT TStringGrid::OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_PAINT: {
      TPaintDC Target(Handle());
      // Drawn off screen first: no flicker while the scanner updates rows.
      TBufferDC Buffer(Target.DC(), Target.Client());
      Paint(Buffer.DC(), Target.Client());
      Buffer.Flush();
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT Client{};
      GetClientRect(Handle(), &Client);
      // The DC given in wParam is drawn into directly, over the whole client area.
      Paint(reinterpret_cast<HDC>(WParam), Client);
      return 0;
    }
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only flicker.
      return 1;
    case WM_SIZE:
      UpdateScrollBar();
      // A taller window shows more rows, so a top row that would now leave room below the last row
      // is pulled back.
      if (FTopRow > MaxTopRow()) SetTopRow(MaxTopRow());
      Invalidate();
      return 0;
    case WM_SETFONT:
      FFont = reinterpret_cast<HFONT>(WParam);
      // Measured before RowsResized, which sizes the rows from that text height.
      MeasureFont();
      RowsResized();
      return 0;
    case LM_DPICHANGED:
      // LParam carries the old DPI and WParam the new one.
      DpiChanged(static_cast<int>(LParam), static_cast<int>(WParam));
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FFont);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The current row is drawn differently with the focus, so it is redrawn on either change.
      InvalidateRow(FRow);
      return 0;
    case WM_LBUTTONDOWN:
    // A double click acts as another press, so quick clicks each select.
    case WM_LBUTTONDBLCLK:
      WMLButtonDown(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam), WParam);
      return 0;
    case WM_RBUTTONDOWN:
      WMRButtonDown(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
      return 0;
    case WM_MOUSEMOVE:
      WMMouseMove(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
      return 0;
    case WM_LBUTTONUP:
      WMLButtonUp(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends a sizing, a drag or a header press, without a
      // header click.
      FSizingCol = -1;
      FSelecting = false;
      FPressedCol = -1;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(LParam) == HTCLIENT) {
        POINT Pt{};
        GetCursorPos(&Pt);
        ScreenToClient(Handle(), &Pt);
        // The sizing cursor shows while a column is being sized and over any sizing zone;
        // otherwise the default handling sets the cursor.
        if (FSizingCol >= 0 || SizingColAt(Pt.x, Pt.y) >= 0) {
          SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32644)));  // IDC_SIZEWE
          return TRUE;
        }
      }
      break;
    case WM_KEYDOWN:
      WMKeyDown(WParam);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
      // The keyboard's ways to the popup, whether or not the system's default has them.
      if ((Msg == WM_KEYUP && WParam == VK_APPS) ||
          (Msg == WM_SYSKEYDOWN && WParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)) {
        // An lParam of -1 is what the system sends for a popup asked for from the keyboard, with
        // no mouse position.
        SendMessageA(Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Handle()), -1);
        return 0;
      }
      break;
    case WM_VSCROLL:
      WMVScroll(LOWORD(WParam));
      return 0;
    case WM_MOUSEWHEEL:
      WMMouseWheel(GET_WHEEL_DELTA_WPARAM(WParam));
      return 0;
    case SGM_GETROWCOUNT:
      return RowCount();
    case SGM_GETCOLCOUNT:
      return ColCount();
    case SGM_GETFIXEDROWS:
      return FFixedRows;
    case SGM_GETROW:
      return FRow;
    case SGM_SETROW:
      return SetRow(static_cast<int>(WParam)) ? TRUE : FALSE;
    case SGM_GETCELLTEXT: {
      auto* Query = reinterpret_cast<TSGCellText*>(LParam);
      if (!Query || Query->Col < 0 || Query->Col >= ColCount() || Query->Row < 0 || Query->Row >= RowCount())
        return -1;
      const std::string& S = Cell(Query->Col, Query->Row);
      // With no buffer, or a Size of 0, only the length comes back.
      if (Query->Text && Query->Size > 0) {
        // The copy is cut to Size - 1 characters and ends with a nul, while the full length is
        // returned so a caller can tell it was cut: Size 4 and text "abcdef" give "abc" and 6.
        const size_t N = std::min(S.size(), static_cast<size_t>(Query->Size - 1));
        S.copy(Query->Text, N);
        Query->Text[N] = '\0';
      }
      return static_cast<LRESULT>(S.size());
    }
    case SGM_GETCOLWIDTH:
      return ColWidth(static_cast<int>(WParam));
    case SGM_SETCOLWIDTH:
      SetColWidth(static_cast<int>(WParam), static_cast<int>(LParam));
      return 0;
    case SGM_GETROWHEIGHT:
      // Every row has the same height; a row past the end gives 0.
      return static_cast<int>(WParam) < RowCount() ? DefaultRowHeight() : 0;
    case SGM_GETTOPROW:
      return FTopRow;
    case SGM_GETCELLRECT: {
      auto* Rect = reinterpret_cast<RECT*>(LParam);
      // Column and row travel as the low and high 16 bits of wParam.
      return Rect && CellRect(LOWORD(WParam), HIWORD(WParam), *Rect) ? TRUE : FALSE;
    }
    case SGM_GETSORTMARK:
      // A nil lParam asks only for the column.
      if (auto* Mark = reinterpret_cast<TSGSortMark*>(LParam))
        *Mark = {FSortCol, FSortPart, FSortDescending ? TRUE : FALSE};
      return FSortCol;
    case SGM_ISROWSELECTED:
      return RowSelected(static_cast<int>(WParam)) ? TRUE : FALSE;
    case SGM_GETSELCOUNT:
      return static_cast<LRESULT>(SelectedRows().size());
    default:
      break;
  }
  return DefaultProc(Msg, WParam, LParam);
}
