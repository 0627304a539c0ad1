// TStringGrid: a grid of text cells with fixed header rows, one row height, sizable
// columns, whole-row selection, grid lines and a vertical scroll bar.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "uilib/CustomControl.h"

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

struct TSGCellText {
  int Col;
  int Row;
  char* Text;
  int Size;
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
  TStringGrid(int ColCount, int FixedRows, int DefaultRowHeight);

  bool Create(HWND Parent, int Id);

  int ColCount() const { return static_cast<int>(FColWidths.size()); }
  int FixedRows() const { return FFixedRows; }
  int RowCount() const { return static_cast<int>(FCells.size()); }
  // At least one row below the fixed ones; rows cut off lose their texts, and a
  // current row beyond the end moves to the last row (without asking OnSelectCell).
  void SetRowCount(int Count);
  int Row() const { return FRow; }
  // Asks OnSelectCell, then makes Row current and scrolls it into view. False when
  // Row is fixed or beyond the end, or the owner refused.
  bool SetRow(int Row);
  int TopRow() const { return FTopRow; }

  const std::string& Cell(int Col, int Row) const;
  void SetCell(int Col, int Row, std::string Text);
  void ClearRow(int Row);
  int ColWidth(int Col) const;
  void SetColWidth(int Col, int Width);
  int DefaultRowHeight() const { return FRowHeight; }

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

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  // The arrow keys move the current row rather than the focus.
  UINT DialogCode(const MSG*) const override { return DLGC_WANTARROWS; }

 private:
  static constexpr int LineWidth = 1;
  static constexpr int SizingZone = 3;   // pixels either side of a column's edge
  static constexpr int MinColWidth = 4;
  static constexpr int TextMargin = 2;

  int RowPitch() const { return FRowHeight + LineWidth; }
  int FixedHeight() const { return FFixedRows * RowPitch(); }
  int ColLeft(int Col) const;
  int VisibleRows() const;  // whole non-fixed rows that fit
  int MaxTopRow() const;
  // The cell under a client point; false outside the cells.
  bool CellAt(int X, int Y, int& Col, int& Row) const;
  // The column whose right edge is near X in the fixed rows, or -1.
  int SizingColAt(int X, int Y) const;

  void Invalidate();
  void UpdateScrollBar();
  void SetTopRow(int Top);
  void ScrollIntoView(int Row);
  void Paint(HDC DC, const RECT& Client);
  void DrawCell(HDC DC, int Col, int Row, const RECT& Rect);

  void WMLButtonDown(int X, int Y);
  void WMMouseMove(int X, int Y);
  void WMKeyDown(WPARAM Key);
  void WMVScroll(WORD Code);
  void WMMouseWheel(short Delta);

  int FFixedRows;
  int FRowHeight;
  std::vector<int> FColWidths;
  std::vector<std::vector<std::string>> FCells;  // [row][column]
  int FRow;
  int FTopRow;
  HFONT FFont = nullptr;  // not owned
  int FUpdateCount = 0;
  bool FDirty = false;
  int FSizingCol = -1;  // column being sized with the mouse
  int FSizingStartX = 0;
  int FSizingStartWidth = 0;
  bool FSelecting = false;  // left button held on the rows
  int FWheelDelta = 0;
};
