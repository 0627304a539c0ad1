// The selected row's place on screen across a change that may move, add or hide rows
// (a refresh, a new sort, a filter): taken before the change, given back after it,
// where the selected row was on screen. The view tells its selected row's screen row
// (SelectedScreenRow, -1 when none is on screen) and scrolls it back (ShowSelectedAt);
// the window finds its selection again by what it stands for.
#pragma once

#include <utility>

template <class TView>
class TKeptScreenRow {
 public:
  explicit TKeptScreenRow(TView& View) : FView(View), FRow(View.SelectedScreenRow()) {}
  ~TKeptScreenRow() {
    if (FRow >= 0) FView.ShowSelectedAt(FRow);
  }
  TKeptScreenRow(const TKeptScreenRow&) = delete;
  TKeptScreenRow& operator=(const TKeptScreenRow&) = delete;

 private:
  TView& FView;
  int FRow;
};

// Runs Change, then Reselect (the window selects again what it had selected, where
// that is still shown), keeping the selected row at its screen row.
template <class TView, class TChange, class TReselect>
void KeepSelection(TView& View, TChange&& Change, TReselect&& Reselect) {
  const TKeptScreenRow<TView> Kept(View);
  std::forward<TChange>(Change)();
  std::forward<TReselect>(Reselect)();
}
