// TRowTree: the library's own tree control for trees of tens of thousands of rows. It
// answers the tree view messages the library uses (insert, delete, item data and state,
// next item, select, expand, item rectangle, hit test, count, sort) and sends its parent the
// tree view's notifications (custom draw of each row, selection changed), so that the
// tree view wrapper (TreeView) drives it unchanged; unlike the system's, inserting or
// deleting a row costs the same whatever the tree's size. Rows without buttons or lines,
// the whole row selected, the selection shown without the focus too. Its row height
// follows its font and images, its margins the form's DPI.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "uilib/frame/CustomControl.h"

constexpr char RowTreeClassName[] = "LumRowTree";

// Beyond the tree view's messages: a row hidden with its descendants (a filter), kept in
// the tree but not shown; a hidden selected row loses the selection.
constexpr UINT RTM_SETHIDDEN = WM_USER + 1;  // wParam: nonzero hides, 0 shows; lParam: the item
constexpr UINT RTM_GETHIDDEN = WM_USER + 2;  // lParam: the item; nonzero when it is hidden itself

class TRowTree : public TCustomControl {
 public:
  TRowTree();
  ~TRowTree() override;

  // A child of Parent with a sunken edge, a stop of the keyboard navigation.
  bool Create(HWND Parent, int Id);

 protected:
  LRESULT OnMessage(UINT Msg, WPARAM WParam, LPARAM LParam) override;
  UINT DialogCode(const MSG*) const override { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

 private:
  struct TItem;

  TItem* ItemOf(LPARAM Handle) const;
  LRESULT InsertItem(const TVINSERTSTRUCTA& Insert);
  void DeleteItem(TItem* Item);
  void FreeChildren(TItem* Item);
  LRESULT GetItem(TVITEMA& Query) const;
  LRESULT SetItem(const TVITEMA& Change);
  LRESULT NextItem(UINT Code, TItem* Item);
  bool Expand(TItem* Item, UINT Code);
  void Select(TItem* Item, UINT Action);
  bool ItemRect(TItem* Item, bool TextOnly, RECT& Rect);
  LRESULT HitTest(TVHITTESTINFO& Hit);
  void EnsureVisible(TItem* Item);
  void SetHidden(TItem* Item, bool Hidden);
  // Orders the children of Parent by Less, keeping the order of equal ones; with Recurse
  // the children of every item below them too.
  template <class TLess>
  void SortChildren(TItem* Parent, const TLess& Less, bool Recurse);

  // The rows shown when expanded parents are followed, rebuilt after a change.
  void Flatten();
  int RowOf(TItem* Item);
  void Changed();
  void ScrollTo(int Top);
  void UpdateScrollBar();
  int PageRows() const;
  int RowHeight() const;
  // Pixels designed at 96 DPI at the tree's DPI.
  int Scaled(int Pixels) const;
  int TextLeft(const TItem& Item) const;
  int TextWidth(HDC DC, const TItem& Item) const;

  void Paint(HDC DC, const RECT& Area);
  LRESULT CustomDraw(DWORD Stage, HDC DC, const RECT& Rect, TItem* Item, UINT State, COLORREF Text, COLORREF Back);
  void KeyDown(WPARAM Key);
  void Click(LPARAM Pos, bool Double);

  TItem* FRoot;
  TItem* FSelected = nullptr;
  TItem* FTopItem = nullptr;   // the first row shown stays first while rows change
  std::vector<TItem*> FRows;   // valid while !FDirty
  bool FDirty = true;
  int FTop = 0;
  int FCount = 0;
  int FIndent = 19;
  HIMAGELIST FImages = nullptr;
  HFONT FFont = nullptr;
  int FDpi = 96;               // its form's, followed through LM_DPICHANGED
  mutable int FRowHeight = 0;  // measured once per font, images and DPI; 0: to measure
  bool FRedraw = true;
  uint32_t FGeneration = 0;
};
