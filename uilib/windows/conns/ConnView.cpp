// The connections window's rows as shown: filter and sort.
#include "uilib/windows/conns/ConnView.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "uilib/frame/ListCommands.h"

// Keeps the indexes of the rows whose folded text holds Filter, in the monitor's order, and sorts
// them only when Column names a real column. Any other column, -1 included, leaves the monitor's
// order.
void TConnView::Build(const TConnRows& Rows, const std::wstring& Filter, int Column, TSortKind Kind,
                      bool Descending) {
  FEntries.clear();
  FEntries.reserve(static_cast<size_t>(Rows.Count()));
  for (int i = 0; i < Rows.Count(); ++i)
    if (FilterMatches(Rows[i].Folded, Filter)) FEntries.push_back(i);
  if (Column >= 0 && Column < ConnColumnCount) Sort(Rows, Column, Kind, Descending);
}

void TConnView::Sort(const TConnRows& Rows, int Column, TSortKind Kind, bool Descending) {
  // Number cells are compared directly with a stable sort. Descending goes into CompareCells
  // rather than reversing afterwards, so rows that compare equal keep the monitor's order either
  // way.
  if (Kind == TSortKind::Number) {
    std::stable_sort(FEntries.begin(), FEntries.end(), [&](int A, int B) {
      return CompareCells(Rows[A].Cells[Column], Rows[B].Cells[Column], Kind, Descending) < 0;
    });
    return;
  }
  // Addresses and texts repeat (one remote host, a few states): each distinct cell is
  // compared once and the rows sorted by its rank.
  std::unordered_map<std::string_view, int> GroupOf;
  GroupOf.reserve(64);
  std::vector<std::string_view> Distinct;
  std::vector<int> Group(FEntries.size());
  // Group[i] is the position in Distinct of row i's cell. The string_views point into the entries'
  // Cells, which live as long as Rows.
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const std::string_view Cell = Rows[FEntries[i]].Cells[Column];
    const auto [It, Added] = GroupOf.try_emplace(Cell, static_cast<int>(Distinct.size()));
    if (Added) Distinct.push_back(Cell);
    Group[i] = It->second;
  }
  std::vector<int> ByValue(Distinct.size());
  for (size_t i = 0; i < ByValue.size(); ++i) ByValue[i] = static_cast<int>(i);
  std::sort(ByValue.begin(), ByValue.end(), [&](int A, int B) {
    return CompareCells(Distinct[static_cast<size_t>(A)], Distinct[static_cast<size_t>(B)], Kind, Descending) < 0;
  });
  // Cells that compare equal share a rank.
  std::vector<int> Rank(Distinct.size());
  // Example: if ByValue orders the cells X, Y, Z and CompareCells(X, Y) is 0, their ranks are 0,
  // 0, 2. Rows holding X or Y then stay in the monitor's order.
  for (size_t i = 0; i < ByValue.size(); ++i) {
    const bool Tie = i > 0 && CompareCells(Distinct[static_cast<size_t>(ByValue[i - 1])],
                                           Distinct[static_cast<size_t>(ByValue[i])], Kind, Descending) == 0;
    Rank[static_cast<size_t>(ByValue[i])] = Tie ? Rank[static_cast<size_t>(ByValue[i - 1])] : static_cast<int>(i);
  }
  std::vector<std::pair<int, int>> Keyed(FEntries.size());  // rank, entry
  for (size_t i = 0; i < FEntries.size(); ++i) Keyed[i] = {Rank[static_cast<size_t>(Group[i])], FEntries[i]};
  // Compares by rank only, so rows of equal rank keep their filtered order.
  std::stable_sort(Keyed.begin(), Keyed.end(),
                   [](const std::pair<int, int>& A, const std::pair<int, int>& B) { return A.first < B.first; });
  for (size_t i = 0; i < FEntries.size(); ++i) FEntries[i] = Keyed[i].second;
}
