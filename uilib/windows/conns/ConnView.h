// Which of the connections window's entries the list shows, and in which order: the
// rows that hold the filter's text, sorted by a column (stable: rows that compare equal
// keep the monitor's order).
#pragma once

#include <string>
#include <vector>

#include "common/ListText.h"
#include "uilib/windows/conns/ConnRows.h"

class TConnView {
 public:
  // Filter: folded (FoldForFilter), empty for every row. Column -1: the monitor's order.
  void Build(const TConnRows& Rows, const std::wstring& Filter, int Column, TSortKind Kind, bool Descending);
  void Clear() { FEntries.clear(); }

  int Count() const { return static_cast<int>(FEntries.size()); }
  // The entry row Row shows, -1 for none.
  int EntryAt(int Row) const {
    return Row >= 0 && static_cast<size_t>(Row) < FEntries.size() ? FEntries[static_cast<size_t>(Row)] : -1;
  }
  const std::vector<int>& Entries() const { return FEntries; }

 private:
  void Sort(const TConnRows& Rows, int Column, TSortKind Kind, bool Descending);

  std::vector<int> FEntries;  // by row
};
