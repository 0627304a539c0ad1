// What TRowTree's units share and nobody else sees: an item's record and the
// layout measures at 96 DPI.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "uilib/controls/RowTree.h"

namespace {

// At 96 DPI.
constexpr int ImageGap = 3;       // between the image and the text
constexpr int TextPadding = 2;    // on either side of the text
constexpr int LeftMargin = 2;
constexpr int TextRowExtra = 3;   // a row's height beyond its text's
constexpr int ImageRowExtra = 2;  // and beyond its image's
constexpr int WheelRows = 3;

inline HTREEITEM ItemHandle(const void* Item) {
  return reinterpret_cast<HTREEITEM>(const_cast<void*>(Item));
}

}  // namespace

struct TRowTree::TItem {
  TItem* Parent = nullptr;
  TItem* First = nullptr;
  TItem* Last = nullptr;
  TItem* Prev = nullptr;
  TItem* Next = nullptr;
  std::string Text;
  int Image = 0;
  int SelectedImage = 0;
  LPARAM Data = 0;
  bool Expanded = false;
  bool Hidden = false;
  int Level = 0;
  int Row = -1;             // its row while RowGeneration is the tree's
  uint32_t RowGeneration = 0;
};

template <class TLess>
void TRowTree::SortChildren(TItem* Parent, const TLess& Less, bool Recurse) {
  std::vector<TItem*> Children;
  for (TItem* Child = Parent->First; Child; Child = Child->Next) {
    Children.push_back(Child);
    if (Recurse && Child->First) SortChildren(Child, Less, true);
  }
  // A refresh mostly finds the rows in order with a few new ones after them: the part
  // already in order is only merged with the rest, sorted on its own.
  const auto Sorted = std::is_sorted_until(Children.begin(), Children.end(), Less);
  if (Sorted == Children.end()) return;
  std::stable_sort(Sorted, Children.end(), Less);
  std::inplace_merge(Children.begin(), Sorted, Children.end(), Less);
  TItem* Prev = nullptr;
  for (TItem* Child : Children) {
    Child->Prev = Prev;
    (Prev ? Prev->Next : Parent->First) = Child;
    Prev = Child;
  }
  Prev->Next = nullptr;
  Parent->Last = Prev;
  Changed();
}
