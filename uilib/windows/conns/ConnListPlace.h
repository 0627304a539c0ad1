// What the user looks at in the connections list, kept across a refresh, a sort and a
// filter: the selected and focused rows, the row that keeps its screen row, the top row;
// and what the rows on screen showed, so that only rows whose texts or colour changed
// are repainted.
#pragma once

#include <string>
#include <vector>

#include "uilib/windows/conns/ConnRows.h"

class TListView;
class TConnView;

class TConnListPlace {
 public:
  // The place as List shows View now.
  static TConnListPlace Save(const TListView& List, const TConnView& View, const TConnRows& Rows);

  // Shows View in List with this place: OldIndex maps the entries of the place to those
  // of Rows (-1: gone; nil: the same entries).
  void Show(TListView& List, const TConnView& View, const TConnRows& Rows, const std::vector<int>* OldIndex) const;

  // A new order is shown from its start unless a selected row is on screen.
  void StartAtTopUnlessAnchored() {
    if (FAnchor >= 0) return;
    FTop = -1;
    FTopRow = 0;
  }

 private:
  std::vector<int> FSelected;  // entries
  int FFocused = -1;           // entry
  int FAnchor = -1;            // entry that keeps its screen row
  int FAnchorOffset = 0;       // its screen row
  int FTop = -1;               // entry on the first screen row
  int FTopRow = 0;
  // What the rows on screen showed, from row FTopRow on.
  struct TShown {
    std::string Cells[ConnColumnCount];
    TConnChange Change;
  };
  std::vector<TShown> FShown;
};
