// The connections window's copy of the monitor's list and its changes.
#include "uilib/windows/conns/ConnRows.h"

#include <algorithm>
#include <utility>

#include "common/TextCodes.h"
#include "common/VelStrUtils.h"
#include "uilib/frame/ListCommands.h"

namespace {

// What separates the cells in a row's folded text: nothing typed in a one-line box
// holds it, so a filter never matches across two cells.
constexpr wchar_t FoldedCellSeparator = L'\n';

// The filter's fold of a cell: plain ASCII (nearly every cell) lowered here, anything
// else by the system's rule.
void AppendFolded(const std::string& Cell, std::wstring& Out) {
  if (std::all_of(Cell.begin(), Cell.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; })) {
    for (const char C : Cell) Out += static_cast<wchar_t>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
    return;
  }
  Out += FoldForFilter(Utf8ToWide(Cell));  // the cells are UTF-8
}

// The row before of each new row (-1: a new connection), by identity; a connection held
// twice (one port shared by processes) pairs with the same owner first. Rows shown only
// for their going pair with none.
std::vector<int> MatchRows(const std::vector<TConnRow>& Rows, const std::vector<std::unique_ptr<TConnEntry>>& Old) {
  // An open-addressing table of the old rows' indexes.
  size_t Slots = 16;
  while (Slots < Old.size() * 2) Slots *= 2;
  const size_t Mask = Slots - 1;
  std::vector<int> Known(Slots, -1);
  for (size_t i = 0; i < Old.size(); ++i) {
    if (Old[i]->Change == TConnChange::Vanished) continue;
    size_t Slot = ConnKeyHash(Old[i]->Row) & Mask;
    while (Known[Slot] >= 0) Slot = (Slot + 1) & Mask;
    Known[Slot] = static_cast<int>(i);
  }
  std::vector<int> Match(Rows.size(), -1);
  std::vector<char> Taken(Old.size(), 0);
  for (size_t i = 0; i < Rows.size(); ++i) {
    int Found = -1;
    for (size_t Slot = ConnKeyHash(Rows[i]) & Mask; Known[Slot] >= 0; Slot = (Slot + 1) & Mask) {
      const int Candidate = Known[Slot];
      const TConnRow& Was = Old[static_cast<size_t>(Candidate)]->Row;
      if (Taken[static_cast<size_t>(Candidate)] || !Was.SameConnection(Rows[i])) continue;
      if (Found < 0) Found = Candidate;
      if (Was.ProcessId == Rows[i].ProcessId) {
        Found = Candidate;
        break;
      }
    }
    if (Found >= 0) Taken[static_cast<size_t>(Found)] = 1;
    Match[i] = Found;
  }
  return Match;
}

}  // namespace

std::string ConnCellText(const TConnRow& Row, int Column) {
  const bool Tcp = Row.Kind == ckTcp;
  if (!Tcp && Row.Kind != ckUdp) return Column == ConnColProto ? "Unknown" : std::string();
  const bool V6 = Row.Family == cfIPv6;
  switch (Column) {
    case ConnColProto: return Tcp ? (V6 ? "TCPv6" : "TCP") : (V6 ? "UDPv6" : "UDP");
    case ConnColLocalAddr: return ConnAddrText(Row, true);
    case ConnColLocalPort: return NumToStr(Row.LocalPort);
    case ConnColRemoteAddr: return Tcp ? ConnAddrText(Row, false) : std::string();
    case ConnColRemotePort: return Tcp ? NumToStr(Row.RemotePort) : std::string();
    case ConnColStatus:
      // A state without a label shows its number.
      return Tcp ? ConnStateText(Row.ConnState) : std::string();
    // A source that does not tell the owner (the SNMP agent) leaves both empty.
    case ConnColPid: return Row.ProcessId ? std::to_string(Row.ProcessId) : std::string();
    case ConnColProcess: return Row.ProcessName;
    default: return std::string();
  }
}

void TConnEntry::SetRow(TConnRow&& NewRow) {
  Row = std::move(NewRow);
  Folded.clear();
  for (int Column = 0; Column < ConnColumnCount; ++Column) {
    Cells[Column] = ConnCellText(Row, Column);
    if (Column) Folded += FoldedCellSeparator;
    AppendFolded(Cells[Column], Folded);
  }
}

int32_t TConnRows::LiveCount() const {
  int32_t Total = 0;
  for (const auto& Each : FEntries) Total += Each->Change != TConnChange::Vanished;
  return Total;
}

std::vector<int> TConnRows::Take(const TConnInfo* First, bool Mark) {
  // The values only: the records may be freed as soon as the notification returns.
  std::vector<TConnRow> Rows;
  Rows.reserve(FEntries.size());
  for (const TConnInfo* Rec = First; Rec; Rec = Rec->Next) Rows.push_back(ConnRowOf(*Rec));

  std::vector<std::unique_ptr<TConnEntry>> OldEntries;
  OldEntries.swap(FEntries);
  const std::vector<int> Match = MatchRows(Rows, OldEntries);

  // A row gone since the last poll stays for this one, after the row it followed.
  std::vector<std::vector<int>> GoneBefore;  // by the row they come before (one past the end: last)
  if (Mark) {
    GoneBefore.resize(Rows.size() + 1);
    std::vector<int> NewOf(OldEntries.size(), -1);
    for (size_t i = 0; i < Rows.size(); ++i)
      if (Match[i] >= 0) NewOf[static_cast<size_t>(Match[i])] = static_cast<int>(i);
    int Before = 0;
    for (size_t Old = 0; Old < OldEntries.size(); ++Old) {
      if (NewOf[Old] >= 0) {
        Before = NewOf[Old] + 1;
      } else if (OldEntries[Old]->Change != TConnChange::Vanished) {
        GoneBefore[static_cast<size_t>(Before)].push_back(static_cast<int>(Old));
      }
    }
  }

  std::vector<int> OldIndex(OldEntries.size(), -1);
  FEntries.reserve(Rows.size() + (Mark ? OldEntries.size() : 0));
  auto KeepGone = [&](size_t Before) {
    if (!Mark) return;
    for (const int Old : GoneBefore[Before]) {
      OldIndex[static_cast<size_t>(Old)] = static_cast<int>(FEntries.size());
      FEntries.push_back(std::move(OldEntries[static_cast<size_t>(Old)]));
      FEntries.back()->Change = TConnChange::Vanished;
    }
  };
  for (size_t i = 0; i < Rows.size(); ++i) {
    KeepGone(i);
    const int Old = Match[i];
    TConnChange Change = TConnChange::None;
    if (Mark && Old < 0) Change = TConnChange::New;
    if (Mark && Old >= 0 && OldEntries[static_cast<size_t>(Old)]->Row.ConnState != Rows[i].ConnState)
      Change = TConnChange::Changed;
    if (Old >= 0) OldIndex[static_cast<size_t>(Old)] = static_cast<int>(FEntries.size());
    if (Old >= 0 && OldEntries[static_cast<size_t>(Old)]->Row == Rows[i]) {
      // Unchanged values: the texts made for them before serve again.
      FEntries.push_back(std::move(OldEntries[static_cast<size_t>(Old)]));
    } else {
      FEntries.push_back(std::make_unique<TConnEntry>());
      FEntries.back()->SetRow(std::move(Rows[i]));
    }
    FEntries.back()->Change = Change;
  }
  KeepGone(Rows.size());
  return OldIndex;
}

std::vector<int> TConnRows::DropMarks() {
  std::vector<int> OldIndex(FEntries.size(), -1);
  std::vector<std::unique_ptr<TConnEntry>> Kept;
  Kept.reserve(FEntries.size());
  for (size_t i = 0; i < FEntries.size(); ++i) {
    if (FEntries[i]->Change == TConnChange::Vanished) continue;
    OldIndex[i] = static_cast<int>(Kept.size());
    Kept.push_back(std::move(FEntries[i]));
    Kept.back()->Change = TConnChange::None;
  }
  FEntries.swap(Kept);
  return OldIndex;
}
