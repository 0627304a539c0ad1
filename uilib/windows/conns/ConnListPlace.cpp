// The connections list's place across a refresh, a sort and a filter.
#include "uilib/windows/conns/ConnListPlace.h"

#include <algorithm>
#include <iterator>

#include "uilib/controls/ListView.h"
#include "uilib/windows/conns/ConnView.h"

TConnListPlace TConnListPlace::Save(const TListView& List, const TConnView& View, const TConnRows& Rows) {
  TConnListPlace Place;
  const std::vector<int> Selected = List.SelectedRows();
  Place.FSelected.reserve(Selected.size());
  for (const int Row : Selected)
    if (const int Entry = View.EntryAt(Row); Entry >= 0) Place.FSelected.push_back(Entry);
  const int Focused = List.FocusedRow();
  Place.FFocused = View.EntryAt(Focused);
  Place.FTopRow = List.TopRow();
  Place.FTop = View.EntryAt(Place.FTopRow);
  // The row the user works with keeps its screen row while it stays on screen: the
  // focused one when selected there, else the first selected one there.
  const int PageEnd = Place.FTopRow + List.VisibleRowCount();
  auto OnScreen = [&](int Row) { return Row >= Place.FTopRow && Row < PageEnd; };
  int Anchor = -1;
  if (OnScreen(Focused) && std::binary_search(Selected.begin(), Selected.end(), Focused)) {
    Anchor = Focused;
  } else {
    const auto First = std::lower_bound(Selected.begin(), Selected.end(), Place.FTopRow);
    if (First != Selected.end() && OnScreen(*First)) Anchor = *First;
  }
  Place.FAnchor = View.EntryAt(Anchor);
  Place.FAnchorOffset = Anchor - Place.FTopRow;
  // As far as Show looks: the row partly on screen too.
  for (int Row = Place.FTopRow; Row <= PageEnd; ++Row) {
    const int Index = View.EntryAt(Row);
    if (Index < 0) break;
    const TConnEntry& Shown = Rows[Index];
    Place.FShown.push_back({});
    std::copy(std::begin(Shown.Cells), std::end(Shown.Cells), std::begin(Place.FShown.back().Cells));
    Place.FShown.back().Change = Shown.Change;
  }
  return Place;
}

void TConnListPlace::Show(TListView& List, const TConnView& View, const TConnRows& Rows,
                          const std::vector<int>* OldIndex) const {
  const std::vector<int>& Entries = View.Entries();
  std::vector<int> RowOf(static_cast<size_t>(Rows.Count()), -1);
  for (size_t Row = 0; Row < Entries.size(); ++Row) RowOf[static_cast<size_t>(Entries[Row])] = static_cast<int>(Row);
  // The row now showing an entry of the place (-1: gone or filtered out).
  auto NewRow = [&](int OldEntry) {
    if (OldEntry < 0) return -1;
    const int Entry = OldIndex ? (*OldIndex)[static_cast<size_t>(OldEntry)] : OldEntry;
    return Entry >= 0 ? RowOf[static_cast<size_t>(Entry)] : -1;
  };
  const int Count = View.Count();
  std::vector<int> Selected;
  Selected.reserve(FSelected.size());
  for (const int Entry : FSelected)
    if (const int Row = NewRow(Entry); Row >= 0) Selected.push_back(Row);
  std::sort(Selected.begin(), Selected.end());

  int Top = -1;
  if (const int Row = NewRow(FAnchor); Row >= 0) Top = std::max(Row - FAnchorOffset, 0);
  if (Top < 0) Top = NewRow(FTop);
  if (Top < 0) Top = std::min(FTopRow, std::max(Count - 1, 0));

  List.SetRowCount(Count);
  List.SetSelectedRows(Selected, NewRow(FFocused));
  List.SetTopRow(Top);
  // Only rows on screen whose texts or colour differ from what was painted there are
  // repainted (a scroll keeps each row's pixels with its row; what scrolled into view
  // the list paints anyway).
  const int First = List.TopRow();
  const int Last = std::min(First + List.VisibleRowCount(), Count - 1);
  auto Differs = [&](int Row) {
    const TConnEntry& Now = Rows[Entries[static_cast<size_t>(Row)]];
    const int Seen = Row - FTopRow;
    if (Seen < 0 || static_cast<size_t>(Seen) >= FShown.size()) return true;
    const TShown& Before = FShown[static_cast<size_t>(Seen)];
    return Before.Change != Now.Change ||
           !std::equal(std::begin(Now.Cells), std::end(Now.Cells), std::begin(Before.Cells));
  };
  // Each run of changed rows on its own: a change at the top and one at the bottom
  // leave the rows between alone.
  int RunStart = -1;
  for (int Row = First; Row <= Last + 1; ++Row) {
    const bool Changed = Row <= Last && Differs(Row);
    if (Changed && RunStart < 0) RunStart = Row;
    if (!Changed && RunStart >= 0) {
      List.RedrawRows(RunStart, Row - 1);
      RunStart = -1;
    }
  }
}
