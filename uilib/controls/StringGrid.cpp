// TStringGrid: a grid of text cells with fixed header rows and whole-row selection.
#include "uilib/controls/StringGrid.h"

#include <windowsx.h>
#include <vssym32.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "common/Handles.h"
#include "common/TextCodes.h"
#include "uilib/frame/FormBase.h"
#include "uilib/frame/ThemeApi.h"

namespace {

const std::string EmptyText;

// The sort arrow: its size, and its distance from the cell's right edge (at 96 DPI).
constexpr int SortMarkWidth = 9;
constexpr int SortMarkHeight = 5;
constexpr int SortMarkMargin = 4;

}  // namespace

int DrawAnsiText(HDC DC, const std::string& Text, RECT& Rect, UINT Flags) {
  const std::wstring Wide = AnsiToWide(Text);
  return DrawTextW(DC, Wide.data(), static_cast<int>(Wide.size()), &Rect, Flags);
}

// Negative fixed rows become 0, and there is always at least one column of width 64 (96-DPI units,
// scaled in Create). There is also always one data row, and the current, top and anchor rows start
// at the first data row.
TStringGrid::TStringGrid(int ColCount, int FixedRows, int DefaultRowHeight)
    : FFixedRows(std::max(FixedRows, 0)),
      FRowHeight(std::max(DefaultRowHeight, 1)),
      FColWidths(static_cast<size_t>(std::max(ColCount, 1)), 64),
      FCells(static_cast<size_t>(FFixedRows + 1), std::vector<std::string>(FColWidths.size())),
      FRow(FFixedRows),
      FTopRow(FFixedRows),
      FAnchor(FFixedRows) {}

bool TStringGrid::Create(HWND Parent, int Id) {
  if (!CreateHandle(StringGridClassName, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_CLIPSIBLINGS, WS_EX_CLIENTEDGE,
                    Parent, Id))
    return false;
  FDpi = FormDpi(Parent);
  // Sizes given at 96 DPI become the form's pixels here, once; later DPI changes rescale them in
  // DpiChanged.
  FRowHeight = std::max(Px(FRowHeight), 1);
  for (int& Width : FColWidths) Width = Px(Width);
  FFont = UiFont(FDpi);
  // MeasureFont needs a DC of the window, so it can only run after CreateHandle.
  MeasureFont();
  UpdateScrollBar();
  return true;
}

int TStringGrid::DefaultRowHeight() const {
  // A row is the set height, or tall enough for FTextLines lines plus a margin above and below;
  // two lines of a 16-pixel font with a scaled margin of 2 need 36.
  return std::max(FRowHeight, FTextLines * FTextHeight + 2 * Px(TextMargin));
}

void TStringGrid::SetTextLines(int Lines) {
  FTextLines = std::max(Lines, 1);
  RowsResized();
}

void TStringGrid::MeasureFont() {
  if (!Handle()) return;
  const HDC DC = GetDC(Handle());
  if (!DC) return;
  TEXTMETRICA Metrics{};
  {
    TSelectObject Font(DC, FFont);
    // If the metrics fail, the text height is 0 and row height falls back to FRowHeight.
    FTextHeight = GetTextMetricsA(DC, &Metrics) ? static_cast<int>(Metrics.tmHeight) : 0;
  }
  ReleaseDC(Handle(), DC);
}

void TStringGrid::RowsResized() {
  if (!Handle()) return;
  UpdateScrollBar();
  // Shorter rows let more fit, so MaxTopRow drops and the top row is pulled back to leave no empty
  // space at the bottom.
  if (FTopRow > MaxTopRow()) SetTopRow(MaxTopRow());
  Invalidate();
}

void TStringGrid::DpiChanged(int OldDpi, int NewDpi) {
  // Zero or negative DPIs cannot be rescaled, and equal DPIs need no change.
  if (OldDpi <= 0 || NewDpi <= 0 || OldDpi == NewDpi) return;
  // The current sizes, so that a column the user sized keeps its share.
  FRowHeight = std::max(RescaleForDpi(FRowHeight, OldDpi, NewDpi), 1);
  for (int& Width : FColWidths) Width = RescaleForDpi(Width, OldDpi, NewDpi);
  FDpi = NewDpi;
  RowsResized();
}

void TStringGrid::SetRowCount(int Count) {
  // At least one data row always remains below the fixed rows.
  Count = std::max(Count, FFixedRows + 1);
  if (Count == RowCount()) return;
  // New rows get one empty text per column; rows cut off lose their texts.
  FCells.resize(static_cast<size_t>(Count), std::vector<std::string>(FColWidths.size()));
  if (FRow >= Count) FRow = Count - 1;
  if (FAnchor >= Count) FAnchor = Count - 1;
  if (FMultiSelect) {
    // FSelected holds one flag per row, fixed rows included, so its indexes match FCells.
    FSelected.resize(static_cast<size_t>(Count), 0);
    // Rows cut off took the whole selection with them: the current row is it now.
    if (std::find(FSelected.begin(), FSelected.end(), 1) == FSelected.end()) FSelected[static_cast<size_t>(FRow)] = 1;
  }
  // This assigns directly; the scroll bar and repaint follow just below anyway.
  if (FTopRow > MaxTopRow()) FTopRow = MaxTopRow();
  UpdateScrollBar();
  Invalidate();
}

bool TStringGrid::SetRow(int Row) {
  return MoveTo(Row, TMove::Single);
}

bool TStringGrid::MoveTo(int Row, TMove Move) {
  if (Row < FFixedRows || Row >= RowCount()) return false;
  // OnSelectCell may refuse the move; it is asked with column 0 because whole rows are selected.
  if (OnSelectCell && !OnSelectCell(0, Row)) return false;
  // The handler may have changed the grid.
  if (Row >= RowCount()) return false;
  // The old row is repainted first, so it loses its highlight and focus frame.
  InvalidateRow(FRow);
  FRow = Row;
  if (FMultiSelect) {
    switch (Move) {
      case TMove::Single:
        // Single clears every other selected row, selects Row and anchors there. Extend selects
        // anchor to Row and clears the rest. Toggle flips Row alone. FocusOnly leaves the
        // selection as it is.
        for (size_t i = 0; i < FSelected.size(); ++i)
          if (FSelected[i] && static_cast<int>(i) != Row) {
            FSelected[i] = 0;
            InvalidateRow(static_cast<int>(i));
          }
        FSelected[static_cast<size_t>(Row)] = 1;
        FAnchor = Row;
        break;
      case TMove::Extend:
        SelectRange(FAnchor, Row);
        break;
      case TMove::Toggle:
        FSelected[static_cast<size_t>(Row)] ^= 1;
        FAnchor = Row;
        break;
      case TMove::FocusOnly:
        break;
    }
  }
  ScrollIntoView(Row);
  InvalidateRow(FRow);
  return true;
}

void TStringGrid::SelectRange(int From, int To) {
  if (From > To) std::swap(From, To);
  // Rows outside From..To are cleared, and only rows whose flag changes are repainted.
  for (int i = FFixedRows; i < RowCount(); ++i) {
    const char Wanted = i >= From && i <= To ? 1 : 0;
    if (FSelected[static_cast<size_t>(i)] == Wanted) continue;
    FSelected[static_cast<size_t>(i)] = Wanted;
    InvalidateRow(i);
  }
}

void TStringGrid::SetMultiSelect(bool On) {
  FMultiSelect = On;
  // Turning it off drops the flags. Turning it on starts with the current row as the whole
  // selection.
  FSelected.assign(On ? FCells.size() : 0, 0);
  if (On) FSelected[static_cast<size_t>(FRow)] = 1;
  FAnchor = FRow;
  Invalidate();
}

bool TStringGrid::RowSelected(int Row) const {
  if (Row < FFixedRows || Row >= RowCount()) return false;
  // Without multi-select, the current row alone is selected.
  return FMultiSelect ? FSelected[static_cast<size_t>(Row)] != 0 : Row == FRow;
}

std::vector<int> TStringGrid::SelectedRows() const {
  if (!FMultiSelect) return {FRow};
  std::vector<int> Rows;
  for (int i = FFixedRows; i < RowCount(); ++i)
    if (FSelected[static_cast<size_t>(i)]) Rows.push_back(i);
  return Rows;
}

void TStringGrid::SelectRows(const std::vector<int>& Rows) {
  if (!FMultiSelect) return;
  std::fill(FSelected.begin(), FSelected.end(), 0);
  for (const int Row : Rows)
    if (Row >= FFixedRows && Row < RowCount()) FSelected[static_cast<size_t>(Row)] = 1;
  Invalidate();
}

void TStringGrid::SelectAll() {
  if (!FMultiSelect) return;
  // Fixed rows are never selected.
  std::fill(FSelected.begin() + FFixedRows, FSelected.end(), 1);
  Invalidate();
}

void TStringGrid::SetSortMark(int Col, int Part, bool Descending) {
  // A column out of range means no sort mark at all (-1).
  if (Col < 0 || Col >= ColCount()) Col = -1;
  if (Col == FSortCol && Part == FSortPart && Descending == FSortDescending) return;
  FSortCol = Col;
  FSortPart = std::max(Part, 0);
  FSortDescending = Descending;
  // Only the header changes.
  if (FUpdateCount > 0) {
    FDirty = true;
  } else if (Handle()) {
    // The header spans every column with its lines and all fixed rows, so only that area is
    // repainted.
    const RECT Header{0, 0, ColLeft(ColCount()), FixedHeight()};
    InvalidateRect(Handle(), &Header, FALSE);
  }
}

const std::string& TStringGrid::Cell(int Col, int Row) const {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return EmptyText;
  return FCells[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
}

void TStringGrid::SetCell(int Col, int Row, std::string Text) {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return;
  std::string& Target = FCells[static_cast<size_t>(Row)][static_cast<size_t>(Col)];
  // An unchanged text causes no repaint.
  if (Target == Text) return;
  Target = std::move(Text);
  InvalidateRow(Row);
}

void TStringGrid::ClearRow(int Row) {
  for (int Col = 0; Col < ColCount(); ++Col) SetCell(Col, Row, std::string());
}

void TStringGrid::MoveRow(int From, int To) {
  if (From == To || From < FFixedRows || To < FFixedRows || From >= RowCount() || To >= RowCount()) return;
  // The row at From lands at To and the rows between shift by one. With From 2 and To 5, rows 3..5
  // become 2..4 and the old row 2 becomes 5.
  auto Move = [From, To](auto& Rows) {
    const auto First = Rows.begin() + From;
    const auto Last = Rows.begin() + To;
    if (From < To) {
      // Rotating [From, To+1) by one sends the row at From to the end of that span.
      std::rotate(First, First + 1, Last + 1);
    } else {
      // Rotating [To, From+1) so that From comes first puts it at To and pushes the rest down.
      std::rotate(Last, First, First + 1);
    }
  };
  Move(FCells);
  // The selection flags move with their rows, since both share row indexes.
  if (FMultiSelect) Move(FSelected);
  // This maps an old row index to its new one, so the current row and the anchor stay on the same
  // content.
  auto Follow = [From, To](int Row) {
    if (Row == From) return To;
    if (From < To && Row > From && Row <= To) return Row - 1;
    if (To < From && Row >= To && Row < From) return Row + 1;
    return Row;
  };
  FRow = Follow(FRow);
  FAnchor = Follow(FAnchor);
  Invalidate();
}

int TStringGrid::ColWidth(int Col) const {
  return Col >= 0 && Col < ColCount() ? FColWidths[static_cast<size_t>(Col)] : 0;
}

void TStringGrid::SetColWidth(int Col, int Width) {
  if (Col < 0 || Col >= ColCount()) return;
  // A negative width becomes 0. Paint then skips the column's cells but still draws its grid line.
  FColWidths[static_cast<size_t>(Col)] = std::max(Width, 0);
  Invalidate();
}

void TStringGrid::BeginUpdate() {
  ++FUpdateCount;
}

void TStringGrid::EndUpdate() {
  // Only the outermost EndUpdate applies the pending work; an unmatched call returns.
  if (FUpdateCount == 0 || --FUpdateCount > 0) return;
  if (FScrollDirty) {
    FScrollDirty = false;
    UpdateScrollBar();
  }
  if (FDirty) {
    FDirty = false;
    Invalidate();
  }
}

void TStringGrid::Invalidate() {
  if (FUpdateCount > 0) {
    // Inside an update this only notes the need; EndUpdate repaints the whole grid once.
    FDirty = true;
    return;
  }
  if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TStringGrid::InvalidateRow(int Row) {
  if (FUpdateCount > 0) {
    FDirty = true;
    return;
  }
  RECT First{};
  RECT Last{};
  if (!Handle() || !CellRect(0, Row, First) || !CellRect(ColCount() - 1, Row, Last)) return;
  // The rect is widened by LineWidth, so the grid lines right of and below the row are repainted
  // too.
  RECT Whole{First.left, First.top, Last.right + LineWidth, Last.bottom + LineWidth};
  InvalidateRect(Handle(), &Whole, FALSE);
}

int TStringGrid::ColLeft(int Col) const {
  int X = 0;
  // Each column takes its width plus one grid line; widths 64 and 80 with a line width of 1 give
  // ColLeft(2) = 146.
  for (int i = 0; i < Col && i < ColCount(); ++i) X += FColWidths[static_cast<size_t>(i)] + LineWidth;
  return X;
}

int TStringGrid::VisibleRows() const {
  RECT Client{};
  if (Handle()) GetClientRect(Handle(), &Client);
  // At least one row counts as visible, even when the client is no taller than the header, so
  // scroll pages stay positive.
  return std::max((static_cast<int>(Client.bottom) - FixedHeight()) / RowPitch(), 1);
}

int TStringGrid::TextLines(int Col, int Row) const {
  const std::string& S = Cell(Col, Row);
  // A text with n line breaks has n + 1 lines.
  return static_cast<int>(std::count(S.begin(), S.end(), '\n')) + 1;
}

int TStringGrid::MaxTopRow() const {
  // This is the top row that fills the last page, never above the first data row.
  return std::max(RowCount() - VisibleRows(), FFixedRows);
}

bool TStringGrid::CellRect(int Col, int Row, RECT& Rect) const {
  if (Col < 0 || Col >= ColCount() || Row < 0 || Row >= RowCount()) return false;
  int Top;
  if (Row < FFixedRows) {
    Top = Row * RowPitch();
  } else {
    // Rows scrolled off above have no rect, and neither do rows starting below the client's
    // bottom.
    if (Row < FTopRow) return false;
    Top = FixedHeight() + (Row - FTopRow) * RowPitch();
  }
  RECT Client{};
  if (Handle()) GetClientRect(Handle(), &Client);
  if (Top >= Client.bottom) return false;
  const int Left = ColLeft(Col);
  // The rect leaves out the grid lines, which lie in RowPitch beyond DefaultRowHeight.
  Rect = {Left, Top, Left + FColWidths[static_cast<size_t>(Col)], Top + DefaultRowHeight()};
  return true;
}

bool TStringGrid::CellAt(int X, int Y, int& Col, int& Row) const {
  if (X < 0 || Y < 0) return false;
  // Header rows map directly. Below the header, rows count from FTopRow; a Y in the header's line
  // gap still maps to a fixed row.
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
    // The sizing zone reaches Px(SizingZone) on both sides of a column's right edge.
    if (X >= Edge - Px(SizingZone) && X <= Edge + Px(SizingZone)) return Col;
  }
  return -1;
}

void TStringGrid::UpdateScrollBar() {
  if (!Handle()) return;
  // A change of texts alone leaves the bar: setting it costs a redraw of the bar.
  if (FUpdateCount > 0) {
    FScrollDirty = true;
    return;
  }
  // The last sent row count, page and position are kept, and the bar is set again only when one of
  // them changes.
  const int Shown[] = {RowCount(), VisibleRows(), FTopRow};
  if (std::equal(std::begin(Shown), std::end(Shown), std::begin(FScrollShown))) return;
  std::copy(std::begin(Shown), std::end(Shown), std::begin(FScrollShown));
  SCROLLINFO Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // The range covers the data rows only, with a page of the rows that fit.
  Info.nMin = FFixedRows;
  Info.nMax = RowCount() - 1;
  Info.nPage = static_cast<UINT>(VisibleRows());
  Info.nPos = FTopRow;
  // Hidden while every row fits; showing it changes the client size (WM_SIZE comes back here).
  SetScrollInfo(Handle(), SB_VERT, &Info, TRUE);
}

void TStringGrid::SetTopRow(int Top) {
  // Both clamp ends are data rows, since MaxTopRow is never below FFixedRows.
  Top = std::clamp(Top, FFixedRows, MaxTopRow());
  if (Top == FTopRow) return;
  FTopRow = Top;
  UpdateScrollBar();
  Invalidate();
}

void TStringGrid::ScrollIntoView(int Row) {
  if (Row < FFixedRows) return;
  // Scrolls the least needed: the row becomes the top one from above, or the bottom one from
  // below.
  if (Row < FTopRow) {
    SetTopRow(Row);
  } else if (Row >= FTopRow + VisibleRows()) {
    SetTopRow(Row - VisibleRows() + 1);
  }
}

bool TStringGrid::SortMarkRect(int Col, int Row, const RECT& Cell, RECT& Mark) const {
  // The mark goes only in the last fixed row, in the sort column.
  if (Col != FSortCol || Row != FFixedRows - 1) return false;
  const int Width = Px(SortMarkWidth);
  const int MarkHeight = Px(SortMarkHeight);
  // A cell too narrow for the mark and its margins on both sides gets none.
  if (Cell.right - Cell.left < Width + 2 * Px(SortMarkMargin)) return false;
  // Beside the line of the header text the order goes by.
  const int Lines = TextLines(Col, Row);
  // FSortPart is limited to the text's last line.
  const int Part = std::min(FSortPart, Lines - 1);
  const int Height = Cell.bottom - Cell.top;
  // The cell is split into equal bands, one per text line; a 40-pixel cell with 2 lines and part 1
  // has the band 20..40.
  const int BandTop = Cell.top + Height * Part / Lines;
  const int BandBottom = Cell.top + Height * (Part + 1) / Lines;
  Mark.right = Cell.right - Px(SortMarkMargin);
  Mark.left = Mark.right - Width;
  // The mark is centred vertically in its band.
  Mark.top = (BandTop + BandBottom - MarkHeight) / 2;
  Mark.bottom = Mark.top + MarkHeight;
  return true;
}

void TStringGrid::DrawSortMark(HDC DC, const RECT& Mark) const {
  // The theme's arrow has the size of the DPI it was opened for: the system's unless the
  // system can open it for the grid's. Elsewhere the grid draws its own, at its DPI.
  const TThemeApi& Api = ThemeApi();
  HTHEME Theme = nullptr;
  if (Api.OpenForDpi) {
    Theme = Api.OpenForDpi(Handle(), L"HEADER", static_cast<UINT>(FDpi));
  } else if (Api.Open && FDpi == SystemDpi()) {
    Theme = Api.Open(Handle(), L"HEADER");
  }
  if (Theme) {
    const HRESULT Drawn =
        Api.Draw(Theme, DC, HP_HEADERSORTARROW, FSortDescending ? HSAS_SORTEDDOWN : HSAS_SORTEDUP, &Mark, nullptr);
    Api.Close(Theme);
    // If the theme fails to draw, the grid draws its own triangle below.
    if (SUCCEEDED(Drawn)) return;
  }
  // A triangle one line at a time: its point up for an ascending order.
  const HBRUSH Brush = GetSysColorBrush(COLOR_BTNTEXT);
  const int Height = Mark.bottom - Mark.top;
  const int HalfWidth = (Mark.right - Mark.left - 1) / 2;
  const int Middle = Mark.left + HalfWidth;
  for (int i = 0; i < Height; ++i) {
    const int Step = FSortDescending ? Height - 1 - i : i;
    const int Half = Height > 1 ? Step * HalfWidth / (Height - 1) : HalfWidth;
    const RECT Line{Middle - Half, Mark.top + i, Middle + Half + 1, Mark.top + i + 1};
    FillRect(DC, &Line, Brush);
  }
}

void TStringGrid::DrawCell(HDC DC, int Col, int Row, const RECT& Rect) {
  const bool Fixed = Row < FFixedRows;
  const bool Selected = !Fixed && RowSelected(Row);
  UINT State = 0;
  if (Fixed) State |= gdFixed;
  if (Selected) State |= gdSelected;
  // gdFocused is set only for selected rows while the grid has the keyboard focus.
  if (Selected && GetFocus() == Handle()) State |= gdFocused;
  RECT Mark{};
  const bool Marked = Fixed && SortMarkRect(Col, Row, Rect, Mark);
  const int BackColor = Fixed ? COLOR_BTNFACE : Selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  const int TextColor = Fixed ? COLOR_BTNTEXT : Selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT;
  TSelectObject Brush(DC, GetSysColorBrush(BackColor));
  SetTextColor(DC, GetSysColor(TextColor));
  SetBkMode(DC, TRANSPARENT);
  // The handler gets the DC with the colours and brush already set, and TSaveDC restores the DC's
  // state after it.
  if (OnDrawCell) {
    TSaveDC Saved(DC);
    OnDrawCell({DC, Col, Row, Rect, State});
  } else {
    FillRect(DC, &Rect, GetSysColorBrush(BackColor));
    RECT Text = Rect;
    InflateRect(&Text, -Px(TextMargin), 0);
    // The header text stops one margin before the sort mark.
    if (Marked) Text.right = Mark.left - Px(TextMargin);
    const std::string& S = Cell(Col, Row);
    DrawAnsiText(DC, S, Text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  if (Fixed) {
    RECT Edge = Rect;
    DrawEdge(DC, &Edge, BDR_RAISEDINNER, BF_RECT);
  }
  if (Marked) DrawSortMark(DC, Mark);
}

void TStringGrid::Paint(HDC DC, const RECT& Client) {
  FillRect(DC, &Client, GetSysColorBrush(COLOR_WINDOW));
  TSelectObject Font(DC, FFont);
  const HBRUSH FixedLine = GetSysColorBrush(COLOR_BTNSHADOW);
  const HBRUSH CellLine = GetSysColorBrush(COLOR_BTNFACE);
  const int Right = ColLeft(ColCount());
  const int RowHeight = DefaultRowHeight();
  auto PaintRow = [&](int Row, int Top) {
    const HBRUSH Line = Row < FFixedRows ? FixedLine : CellLine;
    for (int Col = 0; Col < ColCount(); ++Col) {
      const int Left = ColLeft(Col);
      if (Left >= Client.right) break;
      const RECT Rect{Left, Top, Left + FColWidths[static_cast<size_t>(Col)], Top + RowHeight};
      // Zero-width columns draw no cell, but their grid line is still drawn.
      if (Rect.right > Rect.left) DrawCell(DC, Col, Row, Rect);
      const RECT VLine{Rect.right, Top, Rect.right + LineWidth, Top + RowPitch()};
      FillRect(DC, &VLine, Line);
    }
    const RECT HLine{0, Top + RowHeight, Right, Top + RowPitch()};
    FillRect(DC, &HLine, Line);
  };
  for (int Row = 0; Row < FFixedRows; ++Row) PaintRow(Row, Row * RowPitch());
  int Top = FixedHeight();
  // Painting stops at the client's bottom; a row cut off there is still painted in part.
  for (int Row = FTopRow; Row < RowCount() && Top < Client.bottom; ++Row, Top += RowPitch()) {
    PaintRow(Row, Top);
    // The focus frame goes over the row just painted. The colours are set because DrawFocusRect's
    // result depends on the DC's text and background colours.
    if (Row == FRow && GetFocus() == Handle()) {
      RECT Focus{0, Top, Right - LineWidth, Top + RowHeight};
      SetTextColor(DC, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(DC, GetSysColor(COLOR_WINDOW));
      DrawFocusRect(DC, &Focus);
    }
  }
}
