// TStringGrid: a grid of text cells with fixed header rows, one row height, sizable
// columns, whole-row selection (optionally of several rows), grid lines, a vertical
// scroll bar, and header clicks with the system's sort arrow for owners that sort.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uilib/frame/CustomControl.h"
#include "uilib/frame/Dpi.h"

constexpr char StringGridClassName[] = "LumStringGrid";

// The grid's own messages, so that any tool (and the tests) can read it back.
constexpr UINT SGM_GETROWCOUNT = WM_USER + 1;
constexpr UINT SGM_GETCOLCOUNT = WM_USER + 2;
constexpr UINT SGM_GETFIXEDROWS = WM_USER + 3;
// The current (selected) row.
constexpr UINT SGM_GETROW = WM_USER + 4;
// wParam = row: selects it as a click would (the owner may refuse); TRUE when selected.
constexpr UINT SGM_SETROW = WM_USER + 5;
// lParam = TSGCellText*: copies the cell's text (cut to Size - 1 characters);
// returns its full length, or -1 for a cell outside the grid.
constexpr UINT SGM_GETCELLTEXT = WM_USER + 6;
// wParam = column.
constexpr UINT SGM_GETCOLWIDTH = WM_USER + 7;
// wParam = column, lParam = width in pixels.
constexpr UINT SGM_SETCOLWIDTH = WM_USER + 8;
// wParam = row.
constexpr UINT SGM_GETROWHEIGHT = WM_USER + 9;
// The first non-fixed row in view.
constexpr UINT SGM_GETTOPROW = WM_USER + 10;
// wParam = MAKEWPARAM(column, row), lParam = RECT*: the cell in client coordinates;
// FALSE when it is out of view.
constexpr UINT SGM_GETCELLRECT = WM_USER + 11;
// lParam = TSGSortMark* (may be nil): the sort arrow shown; returns its column or -1.
constexpr UINT SGM_GETSORTMARK = WM_USER + 12;
// wParam = row: TRUE when it is selected (the current row, or one of several).
constexpr UINT SGM_ISROWSELECTED = WM_USER + 13;
// The number of selected rows.
constexpr UINT SGM_GETSELCOUNT = WM_USER + 14;

struct TSGCellText {
  int Col;
  int Row;
  char* Text;
  int Size;
};

struct TSGSortMark {
  int Col;         // -1: no arrow
  int Part;        // the line of the header text it stands beside
  BOOL Descending;
};

// DrawTextA for texts in the system's ANSI code page (UTF-8 under the program's
// manifest): converted here and drawn through the wide function, because the A
// function converts with the code page of the font's character set instead.
int DrawAnsiText(HDC DC, const std::string& Text, RECT& Rect, UINT Flags);

// States of a cell being drawn.
constexpr UINT gdSelected = 0x1;
constexpr UINT gdFocused = 0x2;
constexpr UINT gdFixed = 0x4;

// A cell to draw: the DC holds the grid's font, the brush of the cell's colour and the
// matching text colour, with a transparent text background.
struct TGridDrawCell {
  HDC DC;
  int Col;
  int Row;
  RECT Rect;
  UINT State;
};

class TStringGrid : public TCustomControl {
 public:
  // DefaultRowHeight, like the column widths set before Create, is designed at 96 DPI:
  // Create scales them to the DPI of the form. Sizes set later are pixels at that DPI;
  // the grid rescales its sizes itself when the form's DPI changes (LM_DPICHANGED).
  TStringGrid(int ColCount, int FixedRows, int DefaultRowHeight);

  bool Create(HWND Parent, int Id);

  int ColCount() const { return static_cast<int>(FColWidths.size()); }
  int FixedRows() const { return FFixedRows; }
  int RowCount() const { return static_cast<int>(FCells.size()); }
  // At least one row below the fixed ones; rows cut off lose their texts, and a
  // current row beyond the end moves to the last row (without asking OnSelectCell).
  void SetRowCount(int Count);
  int Row() const { return FRow; }
  // Asks OnSelectCell, then makes Row current (the only selected row) and scrolls it
  // into view. False when Row is fixed or beyond the end, or the owner refused.
  bool SetRow(int Row);
  int TopRow() const { return FTopRow; }
  // Scrolls so that Top is the first non-fixed row in view (as far as the rows allow).
  void SetTopRow(int Top);
  int VisibleRows() const;  // whole non-fixed rows that fit

  // Several selected rows: Shift with a click or the arrows selects a range, Ctrl with
  // a click (or Space) adds or takes one row. Off by default: the current row is the
  // selection.
  void SetMultiSelect(bool On);
  bool MultiSelect() const { return FMultiSelect; }
  bool RowSelected(int Row) const;
  std::vector<int> SelectedRows() const;  // ascending
  // Replaces the selection (multi-selection only); the current row stays.
  void SelectRows(const std::vector<int>& Rows);
  void SelectAll();

  // The sort arrow in the last fixed row: beside line Part of column Col's header text,
  // pointing up for an ascending order; Col -1 takes it away.
  void SetSortMark(int Col, int Part, bool Descending);

  const std::string& Cell(int Col, int Row) const;
  void SetCell(int Col, int Row, std::string Text);
  void ClearRow(int Row);
  // Moves row From's texts and selection to row To, the rows between one place towards
  // From; the current row follows its texts (without asking OnSelectCell).
  void MoveRow(int From, int To);
  int ColWidth(int Col) const;
  void SetColWidth(int Col, int Width);
  // The height of every row: the one given, or more where the font needs it.
  int DefaultRowHeight() const;
  // Rows are at least high enough for Lines lines of the grid's font and their margins,
  // whatever font and DPI the grid gets.
  void SetTextLines(int Lines);

  // Changes between the two calls are drawn once, at the end.
  void BeginUpdate();
  void EndUpdate();
  void InvalidateRow(int Row);
  // The cell's rectangle in client coordinates; false when it is out of view.
  bool CellRect(int Col, int Row, RECT& Rect) const;

  // Draws a cell instead of the default drawing (the fixed cells' edge comes after it).
  std::function<void(const TGridDrawCell& Cell)> OnDrawCell;
  // Whether the cell may become current; nil allows every cell.
  std::function<bool(int Col, int Row)> OnSelectCell;
  // A click on a fixed cell (not one that ends a column's sizing): its column and the
  // line of its text that was clicked (a header of two lines has parts 0 and 1).
  std::function<void(int Col, int Part)> OnHeaderClick;

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  // The arrow keys move the current row rather than the focus.
  UINT DialogCode(const MSG*) const override { return DLGC_WANTARROWS; }

 private:
  static constexpr int LineWidth = 1;
  static constexpr int SizingZone = 3;   // pixels either side of a column's edge
  static constexpr int MinColWidth = 4;
  static constexpr int TextMargin = 2;

  // The grid's own sizes, designed at 96 DPI, at its DPI.
  int Px(int Pixels) const { return ScaleForDpi(Pixels, FDpi); }
  int RowPitch() const { return DefaultRowHeight() + LineWidth; }
  int FixedHeight() const { return FFixedRows * RowPitch(); }
  int ColLeft(int Col) const;
  int MaxTopRow() const;
  // The lines of a cell's text, at least one.
  int TextLines(int Col, int Row) const;
  // The cell under a client point; false outside the cells.
  bool CellAt(int X, int Y, int& Col, int& Row) const;
  // The column whose right edge is near X in the fixed rows, or -1.
  int SizingColAt(int X, int Y) const;

  // The text height of the current font.
  void MeasureFont();
  // WM_SETFONT and LM_DPICHANGED: the rows may have changed height.
  void RowsResized();
  void DpiChanged(int OldDpi, int NewDpi);

  void Invalidate();
  void UpdateScrollBar();
  void ScrollIntoView(int Row);
  void Paint(HDC DC, const RECT& Client);
  void DrawCell(HDC DC, int Col, int Row, const RECT& Rect);
  // Where the sort arrow goes in a header cell; false when the cell shows none.
  bool SortMarkRect(int Col, int Row, const RECT& Cell, RECT& Mark) const;
  void DrawSortMark(HDC DC, const RECT& Mark) const;

  // How a move of the current row changes a multi-selection.
  enum class TMove { Single, Extend, Toggle, FocusOnly };
  // Makes Row current (asking OnSelectCell) and changes the selection as Move says.
  bool MoveTo(int Row, TMove Move);
  void SelectRange(int From, int To);

  void WMLButtonDown(int X, int Y, WPARAM Keys);
  void WMLButtonUp(int X, int Y);
  void WMRButtonDown(int X, int Y);
  void WMMouseMove(int X, int Y);
  void WMKeyDown(WPARAM Key);
  void WMVScroll(WORD Code);
  void WMMouseWheel(short Delta);

  int FFixedRows;
  int FRowHeight;        // as given (rescaled with the DPI); the font may need more
  int FTextLines = 1;    // lines of text a row has room for at least
  int FTextHeight = 0;   // one line of the font
  int FDpi = DesignDpi;
  std::vector<int> FColWidths;
  std::vector<std::vector<std::string>> FCells;  // [row][column]
  int FRow;
  int FTopRow;
  HFONT FFont = nullptr;  // not owned
  int FUpdateCount = 0;
  bool FDirty = false;        // to be drawn at the end of the update
  bool FScrollDirty = false;  // the scroll bar to be set then
  int FScrollShown[3] = {-1, -1, -1};  // the row count, page and top the bar shows
  int FSizingCol = -1;  // column being sized with the mouse
  int FSizingStartX = 0;
  int FSizingStartWidth = 0;
  bool FSelecting = false;  // left button held on the rows
  bool FSelectingExtends = false;  // ... and dragging selects a range (multi-selection)
  int FPressedCol = -1;     // fixed cell under the left button, until it comes up
  int FPressedPart = 0;
  int FWheelDelta = 0;
  bool FMultiSelect = false;
  std::vector<char> FSelected;  // [row], multi-selection only
  int FAnchor;                  // where a Shift range starts
  int FSortCol = -1;
  int FSortPart = 0;
  bool FSortDescending = false;
};
