// TTreeView: a system tree view as a control wrapper: items with an image and a data
// pointer, redraw batching, a context click that selects the item under the mouse, and
// the owner's drawing of each row after the tree painted it. Its images and indent are
// pixels at the form's DPI; at a new DPI it rescales them and draws its images again.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>

#include "uilib/frame/ControlWrapper.h"
#include "uilib/images/ToolBarImages.h"

class TTreeView : public TControlWrapper {
 public:
  // Draws the node images at Size x Size pixels (nil: no images).
  using TImageFactory = std::function<HIMAGELIST(int Size)>;

  // A tree without lines; FullRow selects the whole row. Its images ImageSize x
  // ImageSize come from Images; it owns the lists it gets from it.
  bool Create(HWND Parent, int Id, int ImageSize, TImageFactory Images, int Indent, bool FullRow);
  // Wraps a control made elsewhere that answers the tree view's messages (RowTree).
  bool Attach(HWND Tree, int ImageSize, TImageFactory Images, int Indent);

  // The node images now (owned by the tree wrapper) and their size.
  HIMAGELIST Images() const { return FImages.Get(); }
  int ImageSize() const { return FImageSize; }
  void DpiChanged(int OldDpi, int NewDpi) override;

  // Adds an item as the last child of Parent (nil: the top level); nil when refused.
  HTREEITEM AddChild(HTREEITEM Parent, const std::string& Text, int Image, LPARAM Data);
  // Adds a child of Parent right after the sibling After (nil: as the first child),
  // expanded from the start when Expanded is set; nil when refused.
  HTREEITEM Insert(HTREEITEM Parent, HTREEITEM After, const std::string& Text, int Image, LPARAM Data,
                   bool Expanded);
  // Deletes an item with its descendants.
  void Delete(HTREEITEM Item);
  void SetText(HTREEITEM Item, const std::string& Text);
  void Clear();
  void Expand(HTREEITEM Item);
  bool Expanded(HTREEITEM Item) const;
  void Select(HTREEITEM Item);
  HTREEITEM Selected() const;
  HTREEITEM Parent(HTREEITEM Item) const;
  // The first child of Item (nil: the first item of the top level), and the next sibling.
  HTREEITEM Child(HTREEITEM Item) const;
  HTREEITEM NextSibling(HTREEITEM Item) const;
  LPARAM Data(HTREEITEM Item) const;
  int Image(HTREEITEM Item) const;
  int Indent() const;
  int Count() const;
  // The item at a point of the tree's client area, or nil.
  HTREEITEM ItemAt(POINT Client) const;
  // WM_CONTEXTMENU from the tree (Pos in screen coordinates, -1 from the keyboard):
  // selects the item under the mouse and gives the point where a menu belongs. False
  // when the mouse was not over an item.
  bool ContextSelect(LPARAM Pos, POINT& Screen);
  // Order of two items by their data: below 0 when the first comes first.
  using TCompare = std::function<int(LPARAM A, LPARAM B)>;
  // Sorts the children of Parent (nil: the top level) by Compare, and with Recurse the
  // children of every item below them as well.
  void SortChildren(HTREEITEM Parent, const TCompare& Compare, bool Recurse);
  // The screen row of the selected item, counted from the first row shown; -1 when
  // nothing is selected or the selected item is not on screen.
  int SelectedScreenRow() const;
  // Scrolls the selected item to screen row Row, as far as the tree scrolls.
  void ShowSelectedAt(int Row);

  // Repainting suspended between the two calls (nested calls count).
  void BeginUpdate();
  void EndUpdate();

  // The row of an item was painted: the owner draws over it. Draw.nmcd.dwItemSpec is
  // the item; the colours are those the tree painted the row with.
  std::function<void(const NMTVCUSTOMDRAW& Draw)> OnDrawItem;
  // The selected item changed (to nil as well), by the user or by the program.
  std::function<void()> OnChange;

 protected:
  bool Reflected(UINT Msg, WPARAM WParam, LPARAM LParam, LRESULT& Result) override;

 private:
  LRESULT CustomDraw(NMTVCUSTOMDRAW& Draw);
  // Draws the images at FImageSize and gives them to the tree.
  void SetImages();

  int FUpdateCount = 0;
  TImageFactory FImageFactory;
  int FImageSize = 0;
  TImageList FImages;
};
