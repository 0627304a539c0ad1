// The connections window's own copy of the monitor's list: each connection's values, its
// cells as the list shows them and folded for the filter, and what changed since the
// poll before (new, changed, gone), with rows that went kept for one poll.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ConnValues.h"
#include "common/DatShare.h"

// Columns of the list.
constexpr int ConnColProto = 0;
constexpr int ConnColLocalAddr = 1;
constexpr int ConnColLocalPort = 2;
constexpr int ConnColRemoteAddr = 3;
constexpr int ConnColRemotePort = 4;
constexpr int ConnColStatus = 5;
constexpr int ConnColPid = 6;
constexpr int ConnColProcess = 7;
constexpr int ConnColumnCount = 8;

// The text of a row's cell as the list shows it.
std::string ConnCellText(const TConnRow& Row, int Column);

// What a row shows about the last poll (highlighting of changes).
enum class TConnChange : uint8_t {
  None,
  New,       // not in the poll before
  Changed,   // its state differs from the poll before
  Vanished,  // in the poll before only: shown for this poll, then dropped
};
// The background of a row with that change (CLR_DEFAULT for none): light tints that the
// window text colour stays readable on (the system has no colours for these).
constexpr COLORREF ConnChangeColor(TConnChange Change) {
  switch (Change) {
    case TConnChange::New: return RGB(200, 255, 200);
    case TConnChange::Changed: return RGB(255, 255, 180);
    case TConnChange::Vanished: return RGB(255, 200, 200);
    default: return CLR_DEFAULT;
  }
}

// One row as the window keeps it: the cells and the folded text are made once per
// change of the values.
struct TConnEntry {
  TConnRow Row;
  std::string Cells[ConnColumnCount];
  std::wstring Folded;
  TConnChange Change = TConnChange::None;
  void SetRow(TConnRow&& NewRow);
};

// The entries in the monitor's order, rows that went in the last poll at their former
// place. Values only, never pointers into the monitor's list.
class TConnRows {
 public:
  int Count() const { return static_cast<int>(FEntries.size()); }
  const TConnEntry& operator[](int Index) const { return *FEntries[static_cast<size_t>(Index)]; }
  // Connections, without the rows shown only for their going.
  int32_t LiveCount() const;

  // Takes the records from First along Next (nil: none). Mark: the changes against the
  // list before are shown (otherwise every row shows none). Returns where each entry
  // before went (-1: gone).
  std::vector<int> Take(const TConnInfo* First, bool Mark);
  // The marks go, and the rows shown only for their going. Returns as Take does.
  std::vector<int> DropMarks();
  void Clear() { FEntries.clear(); }

 private:
  // Held by pointer: a refresh moves 10,000 of them.
  std::vector<std::unique_ptr<TConnEntry>> FEntries;
};
