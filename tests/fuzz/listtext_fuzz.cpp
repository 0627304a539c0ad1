// libFuzzer target: a list's texts with any cells. The CSV form reads back as the cells
// (formulas disarmed), the HTML form holds no markup of theirs, the CSV reader survives
// any text, and the sort order stays a strict order on any three cells.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ListText.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

int SignOf(int V) {
  return (V > 0) - (V < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider In(Data, Size);
  const auto Kind = static_cast<TSortKind>(In.ConsumeIntegralInRange<int>(0, 3));
  const bool Descending = In.ConsumeBool();
  const size_t Columns = In.ConsumeIntegralInRange<size_t>(1, 4);
  TTextRow Header;
  for (size_t c = 0; c < Columns; ++c) Header.push_back(In.ConsumeRandomLengthString(40));
  TTextRows Rows;
  while (In.remaining_bytes() > 0 && Rows.size() < 16) {
    TTextRow Row;
    for (size_t c = 0; c < Columns; ++c) Row.push_back(In.ConsumeRandomLengthString(60));
    Rows.push_back(std::move(Row));
  }

  // CSV: back as written, cell for cell.
  TTextRows Read;
  Check(ParseCsv(CsvText(Header, Rows), Read));
  Check(Read.size() == Rows.size() + 1);
  for (size_t r = 0; r < Read.size(); ++r) {
    const TTextRow& Row = r == 0 ? Header : Rows[r - 1];
    Check(Read[r].size() == Row.size());
    for (size_t c = 0; c < Row.size(); ++c) Check(Read[r][c] == CsvCellText(Row[c]));
  }
  // Any cell read as CSV text: no crash.
  if (!Rows.empty()) ParseCsv(Rows[0][0], Read);

  // HTML: no cell brings a < of its own (every < is one of the writer's tags).
  size_t Opened = 0;
  const std::string Html = HtmlText(Header[0], Header, Rows);
  for (char C : Html) Opened += C == '<';
  size_t Tags = 0;
  for (const char* Tag : {"<!DOCTYPE", "<html>", "</html>", "<head>", "</head>", "<meta ", "<title>", "</title>",
                          "<style>", "</style>", "<body>", "</body>", "<table>", "</table>", "<caption>",
                          "</caption>", "<thead>", "</thead>", "<tbody>", "</tbody>", "<tr>", "</tr>", "<th>", "</th>",
                          "<td>", "</td>", "<br>"})
    for (size_t At = Html.find(Tag); At != std::string::npos; At = Html.find(Tag, At + 1)) ++Tags;
  Check(Opened == Tags);

  // Order: antisymmetric, 0 only for equal cells, transitive on the first three cells.
  if (Rows.size() >= 3) {
    const std::string& A = Rows[0][0];
    const std::string& B = Rows[1][0];
    const std::string& C = Rows[2][0];
    const int AB = SignOf(CompareCells(A, B, Kind, Descending));
    const int BC = SignOf(CompareCells(B, C, Kind, Descending));
    const int AC = SignOf(CompareCells(A, C, Kind, Descending));
    Check(AB == -SignOf(CompareCells(B, A, Kind, Descending)));
    Check((AB == 0) == (A == B));
    if (AB < 0 && BC < 0) Check(AC < 0);
    if (AB > 0 && BC > 0) Check(AC > 0);
  }
  TabSeparatedText(Header, Rows);
  return 0;
}
