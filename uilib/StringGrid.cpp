// TStringGrid: a grid of text cells with fixed header rows and whole-row selection.
#include "uilib/StringGrid.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>

#include "common/Handles.h"

namespace {

// Returned by reference from Cell for any cell outside the grid, so it needs static storage that
// outlives every caller.
const std::string EmptyText;

}  // namespace

int DrawAnsiText(HDC DC, const std::string& Text, RECT& Rect, UINT Flags) {
  // Texts too long to keep the length in an int draw nothing and return 0.
  if (Text.size() > static_cast<size_t>(INT32_MAX / 2)) return 0;
  const int Length = static_cast<int>(Text.size());
  std::wstring Wide(Text.size(), L'\0');
  // The buffer has one wide unit per byte and the conversion is capped at Length. An empty text
  // skips the call and draws with a count of 0.
  const int WideLength = Length ? MultiByteToWideChar(CP_ACP, 0, Text.data(), Length, Wide.data(), Length) : 0;
  return DrawTextW(DC, Wide.data(), WideLength, &Rect, Flags);
}

// The member initialisers depend on declaration order: FCells reads FFixedRows and
// FColWidths.size(). There is always at least one column (64 pixels wide) and one row below the
// fixed ones, and both the current row and the top row start on that row. For example, (0, -1, 0)
// gives 1 column, 0 fixed rows, 1 row and a height of 1.
TStringGrid::TStringGrid(int ColCount, int FixedRows, int DefaultRowHeight)
    : FFixedRows(std::max(FixedRows, 0)),
      FRowHeight(std::max(DefaultRowHeight, 1)),
      FColWidths(static_cast<size_t>(std::max(ColCount, 1)), 64),
      FCells(static_cast<size_t>(FFixedRows + 1), std::vector<std::string>(FColWidths.size())),
      FRow(FFixedRows),
      FTopRow(FFixedRows) {}

bool TStringGrid::Create(HWND Parent, int Id) {
  // UpdateScrollBar needs the handle, so the scroll bar is only set up once the window exists.
  if (!CreateHandle(StringGridClassName, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE,
                    Parent, Id))
    return false;
  FFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  UpdateScrollBar();
  return true;
}

void TStringGrid::SetRowCount(int Count) {
  // For example, with 1 fixed row, a count of 0 still leaves 2 rows. New rows get one empty text
  // per column.
  Count = std::max(Count, FFixedRows + 1);
  if (Count == RowCount()) return;
  FCells.resize(static_cast<size_t>(Count), std::vector<std::string>(FColWidths.size()));
  if (FRow >= Count) FRow = Count - 1;
  // MaxTopRow is read after the resize, so a shrunk grid cannot stay scrolled past its last full
  // page.
  if (FTopRow > MaxTopRow()) FTopRow = MaxTopRow();
  UpdateScrollBar();
  Invalidate();
}

bool TStringGrid::SetRow(int Row) {
  if (Row < FFixedRows || Row >= RowCount()) return false;
  // The handler is asked even for the row that is already current.
  if (OnSelectCell && !OnSelectCell(0, Row)) return false;
  // The handler may have changed the grid.
  if (Row >= RowCount()) return false;
  // The old row is repainted before FRow changes and the new row after scrolling, because
  // InvalidateRow finds a row's place through FTopRow.
  InvalidateRow(FRow);
  FRow = Row;
  ScrollIntoView(Row);
  InvalidateRow(FRow);
  return true;
}

const std::string& TStringGrid::Cell(int Col, int Row) const {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return EmptyText;
  return FCells[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
}

void TStringGrid::SetCell(int Col, int Row, std::string Text) {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return;
  std::string& Target = FCells[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
  // Setting the same text repaints nothing.
  if (Target == Text) return;
  Target = std::move(Text);
  InvalidateRow(Row);
}

void TStringGrid::ClearRow(int Row) {
  // Each cell goes through SetCell, so a row outside the grid is ignored and only cells that had
  // text are repainted.
  for (int Col = 0; Col < ColCount(); ++Col) SetCell(Col, Row, std::string());
}

int TStringGrid::ColWidth(int Col) const {
  return Col >= 0 && Col < ColCount() ? FColWidths[static_cast<size_t>(Col)] : 0;
}

void TStringGrid::SetColWidth(int Col, int Width) {
  if (Col < 0 || Col >= ColCount()) return;
  // A negative width becomes 0. Paint then skips the cell but still draws its grid line.
  FColWidths[static_cast<size_t>(Col)] = std::max(Width, 0);
  Invalidate();
}

void TStringGrid::BeginUpdate() {
  ++FUpdateCount;
}

void TStringGrid::EndUpdate() {
  // Extra EndUpdate calls do nothing. Only the outermost call repaints, and only if something
  // changed. It also catches up on the scroll bar that UpdateScrollBar skipped during the update.
  if (FUpdateCount > 0 && --FUpdateCount == 0 && FDirty) {
    FDirty = false;
    UpdateScrollBar();
    Invalidate();
  }
}

void TStringGrid::Invalidate() {
  if (FUpdateCount > 0) {
    FDirty = true;
    return;
  }
  // FALSE asks for no erase; Paint fills the whole client area itself.
  if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TStringGrid::InvalidateRow(int Row) {
  if (FUpdateCount > 0) {
    FDirty = true;
    return;
  }
  RECT First{};
  RECT Last{};
  // A row that is scrolled out of view, or one with no window yet, needs no repaint.
  if (!Handle() || !CellRect(0, Row, First) || !CellRect(ColCount() - 1, Row, Last)) return;
  // The rectangle reaches the last column's grid lines to its right and below.
  RECT Whole{First.left, First.top, Last.right + LineWidth, Last.bottom + LineWidth};
  InvalidateRect(Handle(), &Whole, FALSE);
}

int TStringGrid::ColLeft(int Col) const {
  int X = 0;
  // Each column takes its width plus one grid line. With widths 64 and 64, ColLeft(2) is 130,
  // which Paint uses as the grid's right edge.
  for (int i = 0; i < Col && i < ColCount(); ++i) X += FColWidths[static_cast<size_t>(i)] + LineWidth;
  return X;
}

int TStringGrid::VisibleRows() const {
  RECT Client{};
  if (Handle()) GetClientRect(Handle(), &Client);
  // Example: client height 100, row height 17 (pitch 18), 1 fixed row gives (100 - 18) / 18 = 4
  // rows. The result is at least 1, even without a window.
  return std::max((static_cast<int>(Client.bottom) - FixedHeight()) / RowPitch(), 1);
}

int TStringGrid::MaxTopRow() const {
  // With 10 rows, 1 fixed row and 4 visible, the result is 6, so rows 6 to 9 fill the view. It is
  // never below FFixedRows, which keeps std::clamp's bounds in SetTopRow ordered.
  return std::max(RowCount() - VisibleRows(), FFixedRows);
}

bool TStringGrid::CellRect(int Col, int Row, RECT& Rect) const {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return false;
  int Top;
  if (Row < FFixedRows) {
    // Fixed rows stay at the top whatever the scroll position.
    Top = Row * RowPitch();
  } else {
    if (Row < FTopRow) return false;
    Top = FixedHeight() + (Row - FTopRow) * RowPitch();
  }
  RECT Client{};
  if (Handle()) GetClientRect(Handle(), &Client);
  // A row that starts below the client area is out of view, while a partly shown row still counts.
  // The width is not checked against the client area.
  if (Top >= Client.bottom) return false;
  const int Left = ColLeft(Col);
  Rect = {Left, Top, Left + FColWidths[static_cast<size_t>(Col)], Top + FRowHeight};
  return true;
}

bool TStringGrid::CellAt(int X, int Y, int& Col, int& Row) const {
  if (X < 0 || Y < 0) return false;
  // Y inside the header maps to a fixed row; below it, the row is counted from FTopRow.
  Row = Y < FixedHeight() ? Y / RowPitch() : FTopRow + (Y - FixedHeight()) / RowPitch();
  if (Row >= RowCount()) return false;
  for (Col = 0; Col < ColCount(); ++Col)
    if (X < ColLeft(Col) + FColWidths[static_cast<size_t>(Col)] + LineWidth) return true;
  return false;
}

int TStringGrid::SizingColAt(int X, int Y) const {
  if (Y < 0 || Y >= FixedHeight()) return -1;
  // From the right, so that a column sized down to nothing can be pulled out again.
  for (int Col = ColCount() - 1; Col >= 0; --Col) {
    const int Edge = ColLeft(Col) + FColWidths[static_cast<size_t>(Col)];
    // With an edge at 64, X from 61 to 67 starts sizing.
    if (X >= Edge - SizingZone && X <= Edge + SizingZone) return Col;
  }
  return -1;
}

void TStringGrid::UpdateScrollBar() {
  // During an update the bar is left alone; EndUpdate sets it once at the end.
  if (!Handle() || FUpdateCount > 0) return;
  SCROLLINFO Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  Info.nMin = FFixedRows;
  Info.nMax = RowCount() - 1;
  Info.nPage = static_cast<UINT>(VisibleRows());
  Info.nPos = FTopRow;
  // Hidden while every row fits; showing it changes the client size (WM_SIZE comes back here).
  SetScrollInfo(Handle(), SB_VERT, &Info, TRUE);
}

void TStringGrid::SetTopRow(int Top) {
  // Every scroll request passes through this clamp, so out-of-range targets from keys, the wheel
  // or the bar are cut short.
  Top = std::clamp(Top, FFixedRows, MaxTopRow());
  if (Top == FTopRow) return;
  FTopRow = Top;
  UpdateScrollBar();
  Invalidate();
}

void TStringGrid::ScrollIntoView(int Row) {
  if (Row < FFixedRows) return;
  if (Row < FTopRow) {
    SetTopRow(Row);
  } else if (Row >= FTopRow + VisibleRows()) {
    // The view scrolls as little as needed. With top 1 and 4 visible rows, row 7 makes row 4 the
    // top, showing rows 4 to 7.
    SetTopRow(Row - VisibleRows() + 1);
  }
}

void TStringGrid::DrawCell(HDC DC, int Col, int Row, const RECT& Rect) {
  const bool Fixed = Row < FFixedRows;
  const bool Selected = !Fixed && Row == FRow;
  UINT State = 0;
  if (Fixed) State |= gdFixed;
  if (Selected) State |= gdSelected;
  // gdFocused is set only while the grid itself has the keyboard focus.
  if (Selected && GetFocus() == Handle()) State |= gdFocused;
  const int BackColor = Fixed ? COLOR_BTNFACE : Selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  const int TextColor = Fixed ? COLOR_BTNTEXT : Selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
  // The background brush is selected into the DC for OnDrawCell, as TGridDrawCell describes.
  TSelectObject Brush(DC, GetSysColorBrush(BackColor));
  SetTextColor(DC, GetSysColor(TextColor));
  SetBkMode(DC, TRANSPARENT);
  if (OnDrawCell) {
    TSaveDC Saved(DC);
    OnDrawCell({DC, Col, Row, Rect, State});
  } else {
    FillRect(DC, &Rect, GetSysColorBrush(BackColor));
    RECT Text = Rect;
    InflateRect(&Text, -TextMargin, 0);
    const std::string& S = Cell(Col, Row);
    DrawAnsiText(DC, S, Text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  // The raised edge goes over the header cell after either kind of drawing.
  if (Fixed) {
    RECT Edge = Rect;
    DrawEdge(DC, &Edge, BDR_RAISEDINNER, BF_RECT);
  }
}

void TStringGrid::Paint(HDC DC, const RECT& Client) {
  FillRect(DC, &Client, GetSysColorBrush(COLOR_WINDOW));
  TSelectObject Font(DC, FFont);
  const HBRUSH FixedLine = GetSysColorBrush(COLOR_BTNSHADOW);
  const HBRUSH CellLine = GetSysColorBrush(COLOR_BTNFACE);
  const int Right = ColLeft(ColCount());
  auto PaintRow = [&](int Row, int Top) {
    const HBRUSH Line = Row < FFixedRows ? FixedLine : CellLine;
    for (int Col = 0; Col < ColCount(); ++Col) {
      const int Left = ColLeft(Col);
      // Columns that start right of the client area are not drawn.
      if (Left >= Client.right) break;
      const RECT Rect{Left, Top, Left + FColWidths[static_cast<size_t>(Col)], Top + FRowHeight};
      if (Rect.right > Rect.left) DrawCell(DC, Col, Row, Rect);
      // The vertical line spans the whole row pitch, so it meets the horizontal line below.
      const RECT VLine{Rect.right, Top, Rect.right + LineWidth, Top + RowPitch()};
      FillRect(DC, &VLine, Line);
    }
    const RECT HLine{0, Top + FRowHeight, Right, Top + RowPitch()};
    FillRect(DC, &HLine, Line);
  };
  // Fixed rows are painted first at their set positions. The scrolled rows then run from FTopRow
  // until the client bottom.
  for (int Row = 0; Row < FFixedRows; ++Row) PaintRow(Row, Row * RowPitch());
  int Top = FixedHeight();
  for (int Row = FTopRow; Row < RowCount() && Top < Client.bottom; ++Row, Top += RowPitch()) {
    PaintRow(Row, Top);
    if (Row == FRow && GetFocus() == Handle()) {
      RECT Focus{0, Top, Right - LineWidth, Top + FRowHeight};
      // The frame is drawn with the window colours, whatever text colour the highlighted cell left
      // set.
      SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(DC, GetSysColor(COLOR_WINDOW));
      DrawFocusRect(DC, &Focus);
    }
  }
}

void TStringGrid::WMLButtonDown(int X, int Y) {
  if (GetFocus() != Handle()) SetFocus(Handle());
  const int Sizing = SizingColAt(X, Y);
  // A press on a header column edge starts sizing. Capturing the mouse keeps moves arriving even
  // outside the window.
  if (Sizing >= 0) {
    FSizingCol = Sizing;
    FSizingStartX = X;
    FSizingStartWidth = FColWidths[static_cast<size_t>(Sizing)];
    SetCapture(Handle());
    return;
  }
  int Col = 0;
  int Row = 0;
  // Presses on the header or outside the cells select nothing.
  if (!CellAt(X, Y, Col, Row) || Row < FFixedRows) return;
  FSelecting = true;
  SetCapture(Handle());
  // A click selects even the current row again, so its owner can refresh what it shows.
  SetRow(Row);
}

void TStringGrid::WMMouseMove(int X, int Y) {
  if (FSizingCol >= 0) {
    // The width follows the mouse from where the drag began, but never goes below MinColWidth. For
    // example, start width 64 at X 64 with the mouse now at 30 gives 30. UpdateWindow paints at
    // once while dragging.
    SetColWidth(FSizingCol, std::max(FSizingStartWidth + X - FSizingStartX, MinColWidth));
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
  // Only a real change asks OnSelectCell, not every mouse move.
  if (Row != FRow) SetRow(Row);
}

void TStringGrid::WMKeyDown(WPARAM Key) {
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
  // With 10 rows, row 8 and 4 visible, Page Down gives 12 and is clamped to 9. Home on the first
  // row does not call SetRow.
  Target = std::clamp(Target, FFixedRows, RowCount() - 1);
  if (Target != FRow) SetRow(Target);
}

void TStringGrid::WMVScroll(WORD Code) {
  switch (Code) {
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
      // The track position is read from the bar as a full int, not the 16-bit value in WParam.
      if (GetScrollInfo(Handle(), SB_VERT, &Info)) SetTopRow(Info.nTrackPos);
      break;
    }
    default: break;
  }
}

void TStringGrid::WMMouseWheel(short Delta) {
  UINT Lines = 3;
  SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &Lines, 0);
  // The page setting scrolls by a screen of rows. A setting of 0 still moves one row.
  const int Step = Lines == WHEEL_PAGESCROLL ? VisibleRows() : std::max(static_cast<int>(Lines), 1);
  // Partial deltas from fine-grained wheels add up. Two deltas of 60 make one notch of 120, and
  // the rest is kept, sign included. A positive delta scrolls up.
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
    case WM_ERASEBKGND:
      // The background is never erased, because WM_PAINT covers the whole client area.
      return 1;
    case WM_SIZE:
      // A new height changes the page size, and the top row may now be past the new maximum.
      UpdateScrollBar();
      if (FTopRow > MaxTopRow()) SetTopRow(MaxTopRow());
      Invalidate();
      return 0;
    case WM_SETFONT:
      // The font is not owned. It changes only the text, not the row height, and is redrawn only
      // if LParam's low word asks for it.
      FFont = reinterpret_cast<HFONT>(WParam);
      if (LOWORD(LParam)) Invalidate();
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FFont);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The current row shows the focus frame and the gdFocused state only while focused.
      InvalidateRow(FRow);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      WMLButtonDown(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
      return 0;
    case WM_MOUSEMOVE:
      WMMouseMove(GET_X_LPARAM(LParam), GET_Y_LPARAM(LParam));
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      FSizingCol = -1;
      FSelecting = false;
      // Either message ends both kinds of drag. Capture is released only on button up, and only if
      // the grid still holds it.
      if (Msg == WM_LBUTTONUP && GetCapture() == Handle()) ReleaseCapture();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(LParam) == HTCLIENT) {
        POINT Pt{};
        GetCursorPos(&Pt);
        ScreenToClient(Handle(), &Pt);
        // The sizing cursor shows during a drag or over a header column edge. Otherwise default
        // handling sets the cursor.
        if (FSizingCol >= 0 || SizingColAt(Pt.x, Pt.y) >= 0) {
          SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32644)));  // IDC_SIZEWE
          return TRUE;
        }
      }
      break;
    case WM_KEYDOWN:
      WMKeyDown(WParam);
      return 0;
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
      // The request goes through SetRow, so the owner's OnSelectCell can refuse it.
      return SetRow(static_cast<int>(WParam)) ? TRUE : FALSE;
    case SGM_GETCELLTEXT: {
      auto* Query = reinterpret_cast<TSGCellText*>(LParam);
      if (!Query || Query->Col < 0 || Query->Col >= ColCount() || Query->Row < 0 || Query->Row >= RowCount())
        return -1;
      const std::string& S = Cell(Query->Col, Query->Row);
      if (Query->Text && Query->Size > 0) {
        // Size 4 with "hello" copies "hel" plus the terminator and returns 5. A null Text or a
        // Size of 0 only returns the length.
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
      return static_cast<int>(WParam) < RowCount() ? FRowHeight : 0;
    case SGM_GETTOPROW:
      return FTopRow;
    case SGM_GETCELLRECT: {
      auto* Rect = reinterpret_cast<RECT*>(LParam);
      // Column and row arrive as 16-bit words, so values up to 65535 can be reached.
      return Rect && CellRect(LOWORD(WParam), HIWORD(WParam), *Rect) ? TRUE : FALSE;
    }
    default:
      break;
  }
  return DefaultProc(Msg, WParam, LParam);
}
