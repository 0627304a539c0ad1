// TfmHostIPPorts: the port grid: the open ports of the current host as they come, their
// order by the sort chosen, the current and selected ports kept across a refresh.
#include "uilib/windows/scanner/HostIPPortsFm.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "common/Published.h"
#include "common/VelStrUtils.h"
#include "uilib/windows/scanner/HostIPPortsTexts.h"

using namespace HostIPPortsTexts;

namespace {

// What the port list sorts by: its columns.
enum TPortKey : int { pkPort, pkService };

}  // namespace

void TfmHostIPPorts::ShowPorts(TScanHost* Host) {
  const TScanPortsView View = Host ? ObserveScanPorts(*Host) : TScanPortsView{};
  const size_t Count = View.Count;
  const size_t Shown = FPortRows.size();
  // A host's ports grow at the end while its scan goes on; a retry pass that merges
  // one in below the others, cleared results or another host show afresh.
  const bool SameHost = Host == FPortsHost;
  const bool Grown = SameHost && Count >= Shown &&
                     std::equal(FPortRows.begin(), FPortRows.end(), View.Ports,
                                [](const TPortEntry& Entry, uint32_t Port) { return Entry.Port == Port; });
  if (Grown && Count == Shown) return;
  // A sorted list keeps its current and selected ports (ports are unique in a host).
  const bool Sorted = FPortSort.Column >= 0;
  const int OldRow = sgPorts.Row();
  const int OldTop = sgPorts.TopRow();
  uint32_t CurrentPort = 0;
  bool HasCurrent = false;
  std::vector<uint32_t> SelectedPorts;
  if (Sorted && SameHost) {
    for (const int Row : sgPorts.SelectedRows()) {
      const size_t Pos = static_cast<size_t>(Row - 1);
      if (Pos >= FPortOrder.size()) continue;
      const uint32_t Port = FPortRows[FPortOrder[Pos]].Port;
      SelectedPorts.push_back(Port);
    }
    const size_t Pos = static_cast<size_t>(OldRow - 1);
    if (Pos < FPortOrder.size()) {
      CurrentPort = FPortRows[FPortOrder[Pos]].Port;
      HasCurrent = true;
    }
  }

  if (!Grown) FPortRows.clear();
  for (size_t i = FPortRows.size(); i < Count; ++i) {
    const char* Service = View.Services ? View.Services[i] : nullptr;
    FPortRows.push_back({View.Ports[i], Service ? Service : ""});
  }
  sgPorts.BeginUpdate();
  if (Count == 0) {
    // No ports, or a row without a host (the list became empty): never leave the
    // ports of a host that is no longer shown.
    FPortOrder.clear();
    sgPorts.SetRowCount(2);
    sgPorts.ClearRow(1);
  } else if (Grown && !Sorted) {
    // Only the rows below: the current row and the scroll position stay.
    SortPorts();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    WritePortRows(Shown, Count);
  } else {
    SortPorts();
    sgPorts.SetRowCount(static_cast<int>(Count) + 1);
    WritePortRows(0, Count);
    auto RowOfPort = [this](uint32_t Port) {
      for (size_t i = 0; i < FPortOrder.size(); ++i)
        if (FPortRows[FPortOrder[i]].Port == Port) return static_cast<int>(i) + 1;
      return -1;
    };
    const int Kept = HasCurrent ? RowOfPort(CurrentPort) : -1;
    if (Kept > 0) {
      KeepRowInPlace(sgPorts, Kept, OldRow, OldTop);
      std::vector<int> Rows;
      for (const uint32_t Port : SelectedPorts)
        if (const int Row = RowOfPort(Port); Row > 0) Rows.push_back(Row);
      sgPorts.SelectRows(Rows);
    } else {
      sgPorts.SetRow(OldRow < sgPorts.RowCount() ? OldRow : sgPorts.RowCount() - 1);
    }
  }
  sgPorts.EndUpdate();
  FPortsHost = Host;
}

bool TfmHostIPPorts::PortBefore(size_t A, size_t B) const {
  int Order = 0;
  if (FPortSort.Column == pkPort) {
    const uint32_t First = FPortRows[A].Port;
    const uint32_t Second = FPortRows[B].Port;
    Order = First < Second ? -1 : First > Second ? 1 : 0;
    if (FPortSort.Descending) Order = -Order;
  } else if (FPortSort.Column == pkService) {
    Order = CompareCells(FPortRows[A].Service, FPortRows[B].Service, TSortKind::Text, FPortSort.Descending);
  }
  return Order != 0 ? Order < 0 : A < B;
}

void TfmHostIPPorts::SortPorts() {
  FPortOrder.resize(FPortRows.size());
  std::iota(FPortOrder.begin(), FPortOrder.end(), size_t{0});
  if (FPortSort.Column >= 0)
    std::sort(FPortOrder.begin(), FPortOrder.end(), [this](size_t A, size_t B) { return PortBefore(A, B); });
}

void TfmHostIPPorts::WritePortRows(size_t From, size_t To) {
  for (size_t i = From; i < To; ++i) {
    const TPortEntry& Entry = FPortRows[FPortOrder[i]];
    const int Row = static_cast<int>(i) + 1;
    sgPorts.SetCell(0, Row, NumToStr(static_cast<int32_t>(Entry.Port)));
    sgPorts.SetCell(1, Row, Entry.Service);
  }
}

void TfmHostIPPorts::sgPortsHeaderClick(int Col, int) {
  FPortSort.Click(Col == 0 ? pkPort : pkService);
  sgPorts.SetSortMark(Col, 0, FPortSort.Descending);
  const int OldRow = sgPorts.Row();
  const int OldTop = sgPorts.TopRow();
  const size_t OldPos = static_cast<size_t>(OldRow - 1);
  const size_t Current = OldPos < FPortOrder.size() ? FPortOrder[OldPos] : SIZE_MAX;
  std::vector<size_t> Selected;
  for (const int Row : sgPorts.SelectedRows())
    if (static_cast<size_t>(Row - 1) < FPortOrder.size()) Selected.push_back(FPortOrder[static_cast<size_t>(Row - 1)]);
  sgPorts.BeginUpdate();
  SortPorts();
  WritePortRows(0, FPortOrder.size());
  if (Current != SIZE_MAX) {
    std::vector<int> RowOfEntry(FPortOrder.size());
    for (size_t i = 0; i < FPortOrder.size(); ++i) RowOfEntry[FPortOrder[i]] = static_cast<int>(i) + 1;
    KeepRowInPlace(sgPorts, RowOfEntry[Current], OldRow, OldTop);
    std::vector<int> Rows;
    for (const size_t Entry : Selected) Rows.push_back(RowOfEntry[Entry]);
    sgPorts.SelectRows(Rows);
  }
  sgPorts.EndUpdate();
}

TListContent TfmHostIPPorts::PortsContent(bool Selection) const {
  TListContent Content;
  Content.Title = Text(txTitle);
  if (const TScanHost* Host = HostOfRow(sgHosts.Row()); Host && Host == FPortsHost) {
    const auto Found = FIndexOfHost.find(Host);
    if (Found != FIndexOfHost.end()) Content.Title += CaptionSeparator + FHostRows[Found->second].Name;
  }
  Content.Header = {sgPorts.Cell(0, 0), sgPorts.Cell(1, 0)};
  auto Add = [&](int Row) {
    if (Row < 1 || static_cast<size_t>(Row) > FPortOrder.size()) return;
    Content.Rows.push_back({sgPorts.Cell(0, Row), sgPorts.Cell(1, Row)});
  };
  if (Selection) {
    for (const int Row : sgPorts.SelectedRows()) Add(Row);
  } else {
    for (int Row = 1; Row <= static_cast<int>(FPortOrder.size()); ++Row) Add(Row);
  }
  return Content;
}
