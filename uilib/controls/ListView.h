// TListView: a system report list as a control wrapper. The list is virtual: the owner
// keeps the rows and gives each cell's text when the list paints it, so replacing many
// rows costs a count and a repaint of what is on screen, never an insert per row.
// Selection and scroll position are read and set by row index.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "uilib/frame/ControlWrapper.h"

struct TSortState;

class TListView : public TControlWrapper {
 public:
  // A report list whose rows are selected whole and stay shown selected while the list
  // has no focus; one selected row at most unless MultiSelect (Shift and Ctrl clicks).
  bool Create(HWND Parent, int Id, bool MultiSelect = false);
  // The list's own header control.
  HWND Header() const;

  // Width: pixels at the form's DPI.
  void AddColumn(const std::string& Text, int Width);
  int ColumnWidth(int Index) const;
  int ColumnCount() const;
  std::string ColumnText(int Index) const;
  void SetColumnText(int Index, const std::string& Text);
  // The header's sort arrow for Sort (ShowSortArrow); only the sections whose arrow
  // changed are painted again.
  void ShowSortArrow(const TSortState& Sort);

  int RowCount() const;
  // The scroll position stays where it is (as far as the new count allows) and the
  // selection of rows that still exist is kept; no row is repainted for its text.
  void SetRowCount(int Count);
  // Repaints the rows First to Last that are on screen (their texts changed).
  void RedrawRows(int First, int Last);

  // The first row on screen, and how many rows fit.
  int TopRow() const;
  int VisibleRowCount() const;
  // Scrolls so that Row is the first row on screen (as far as the list scrolls).
  void SetTopRow(int Row);

  // The selected row, -1 for none.
  int Selected() const;
  // Selects Row and gives it the focus rectangle, or with -1 selects none.
  void Select(int Row);
  // The row with the focus rectangle, -1 for none.
  int FocusedRow() const;
  int SelectedCount() const;
  // Every selected row, ascending.
  std::vector<int> SelectedRows() const;
  // Selects exactly Rows (ascending) and gives Focus (-1: no row) the focus rectangle;
  // unchanged states are not sent again.
  void SetSelectedRows(const std::vector<int>& Rows, int Focus);
  void SelectAll();

  // Column widths rescaled (a column the user dragged keeps its share); rows and header
  // follow the new font by themselves.
  void DpiChanged(int OldDpi, int NewDpi) override;

  // The text of a cell in UTF-8, written into Text (empty when called).
  std::function<void(int Row, int Column, std::string& Text)> OnGetText;
  // A click on a column's header section.
  std::function<void(int Column)> OnColumnClick;
  // A row's background when the list draws it (CLR_DEFAULT: the list's own); rows with
  // a colour of their own show their text in the window text colour.
  std::function<COLORREF(int Row)> OnRowBackground;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  LRESULT CustomDraw(NMLVCUSTOMDRAW& Draw);
  void GetDispInfo(LVITEMA& Item);
  void GetDispInfo(LVITEMW& Item);
  const std::string& CellText(int Row, int Column);

  std::string FCell;  // the last cell's text, reused for every cell
};
