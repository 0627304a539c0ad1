// A list's rows as text: the sort order of each kind of column, and the clipboard, CSV
// and HTML forms with cells that hold whatever a name from the network may hold.
// Portable, so it also runs natively under the sanitizers.
#include "common/ListText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using TCells = std::vector<std::string>;

TCells Sorted(TCells Cells, TSortKind Kind, bool Descending) {
  std::sort(Cells.begin(), Cells.end(),
            [&](const std::string& A, const std::string& B) { return CompareCells(A, B, Kind, Descending) < 0; });
  return Cells;
}

const char* KindName(TSortKind Kind) {
  switch (Kind) {
    case TSortKind::Text:
      return "Text";
    case TSortKind::Number:
      return "Number";
    case TSortKind::Address:
      return "Address";
    case TSortKind::Duration:
      return "Duration";
  }
  return "?";
}

struct TOrderCase {
  TSortKind Kind;
  TCells Ascending;  // the expected order; every cell different
};

const TOrderCase OrderCases[] = {
    // Case-insensitive, digit runs by value, then byte order between texts that only
    // differ in case or leading zeros; bytes above ASCII after the letters.
    {TSortKind::Text,
     {"1", "2", "10", "Alpha", "alpha", "beta", "Host2", "host02", "host2", "host10", "host10a", "Zulu", "Ærø",
      "Émile", ""}},
    // Numbers by value (signs, blanks, leading zeros, longer than 64 bits), then text.
    {TSortKind::Number,
     {"-99999999999999999999", "-10", "-2", "-0", "0", " 1", "01", "1", "2", "9", "10", "+11", "80", "443",
      "65535", "123456789012345678901234567890", "-", "1.5", "abc", "n/a", ""}},
    // IPv4 by value, then IPv6 by value (then scope), then other texts.
    {TSortKind::Address,
     {"0.0.0.0", "9.255.255.255", "10.0.0.2", "10.0.0.10", "127.0.0.1", "192.168.1.1", "255.255.255.255", "::",
      "::1", "[::1]", "::ffff:10.0.0.1", "2001:db8::1", "[2001:db8::1]", "2001:db8::2", "2001:db8:0:0:0:0:1:0",
      "fe80::1", "fe80::1%2", "[fe80::1%3]", "fe80::1%10", "fe80::1%eth0", "fe80::2%1",
      "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "*", "1.2.3", "256.0.0.1", "gateway", ""}},
    // Length of time; a day beats any count of hours below it.
    {TSortKind::Duration,
     {"00:00:00", "00:00:59", "00:01:00", "01:00:00", "23:59:59", "1 d. 00:00:00", "24:00:01", "1 d. 00:00:02",
      "2 d. 03:04:05", "123:00:00", "10 d. 00:00:00", "00:60:00", "1:2:3", "never", ""}},
};

TEST(CompareCells, SortsEachKindOfColumnInBothDirections) {
  for (const TOrderCase& C : OrderCases) {
    SCOPED_TRACE(KindName(C.Kind));
    TCells Shuffled = C.Ascending;
    std::reverse(Shuffled.begin(), Shuffled.end());
    std::rotate(Shuffled.begin(), Shuffled.begin() + Shuffled.size() / 3, Shuffled.end());
    EXPECT_EQ(Sorted(Shuffled, C.Kind, false), C.Ascending);

    // Descending reverses the cells that hold something; empties stay at the end.
    TCells Descending(C.Ascending.begin(), C.Ascending.end() - 1);
    std::reverse(Descending.begin(), Descending.end());
    Descending.push_back("");
    EXPECT_EQ(Sorted(Shuffled, C.Kind, true), Descending);
  }
}

// A sort needs a strict order: opposite signs for swapped cells, 0 only for equal ones.
TEST(CompareCells, IsAStrictTotalOrderOnEveryKind) {
  for (const TOrderCase& C : OrderCases) {
    for (const bool Descending : {false, true}) {
      SCOPED_TRACE(std::string(KindName(C.Kind)) + (Descending ? " descending" : " ascending"));
      TCells Cells = C.Ascending;
      Cells.push_back("");  // two empties
      for (const std::string& A : Cells)
        for (const std::string& B : Cells) {
          const int AB = CompareCells(A, B, C.Kind, Descending), BA = CompareCells(B, A, C.Kind, Descending);
          EXPECT_EQ((AB > 0) - (AB < 0), -((BA > 0) - (BA < 0))) << '"' << A << "\" vs \"" << B << '"';
          EXPECT_EQ(AB == 0, A == B) << '"' << A << "\" vs \"" << B << '"';
        }
    }
  }
}

// Texts that look like addresses but are not: they sort with the other texts.
TEST(CompareCells, MalformedAddressesSortAfterEveryAddress) {
  const TCells NotAddresses = {"1.2.3.4.5", "1..2.3", "01234.1.1.1", "1:2:3:4:5:6:7:8:9", "1::2::3", "::1%",
                               "12345::", ":1", "1:", "[::1", "::1.2.3", "1.2.3.4::", "::g", "1:2:3:4:5:6:7::8:9",
                               "1:2:3:4:5:6:7:1.2.3.4"};
  for (const std::string& Text : NotAddresses) {
    EXPECT_GT(CompareCells(Text, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", TSortKind::Address, false), 0) << Text;
    EXPECT_GT(CompareCells(Text, "255.255.255.255", TSortKind::Address, false), 0) << Text;
  }
  // Forms that are addresses: a dotted tail after six groups, "::" for one group.
  for (const char* Text : {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:7::", "::2:3:4:5:6:7:8", "::0.0.0.1"})
    EXPECT_LT(CompareCells(Text, "a", TSortKind::Address, false), 0) << Text;
  // One value written two ways: told apart by its text, beside its other form.
  EXPECT_LT(CompareCells("::", "::0.0.0.1", TSortKind::Address, false), 0);
  EXPECT_LT(CompareCells("::0.0.0.1", "::1", TSortKind::Address, false), 0);
  EXPECT_LT(CompareCells("::1", "::2", TSortKind::Address, false), 0);
}

TEST(TabSeparatedText, HeaderThenRowsWithTabsAndLineBreaksInsideCellsAsBlanks) {
  EXPECT_EQ(TabSeparatedText({"Name", "Port"}, {{"a\tb", "80"}, {"line 1\r\nline 2\rx\ny", ""}, {"Müller", "9"}}),
            "Name\tPort\r\na b\t80\r\nline 1 line 2 x y\t\r\nMüller\t9\r\n");
  EXPECT_EQ(TabSeparatedText({"Only"}, {}), "Only\r\n");
}

// A spreadsheet runs a pasted cell as it runs a CSV field: the same apostrophe, before the
// tab or CR that starts a cell becomes a blank.
TEST(TabSeparatedText, CellsThatWouldRunAsFormulasGetTheCsvApostrophe) {
  const struct {
    const char* Cell;
    const char* Pasted;
  } Cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"}, {"+49 30 1234", "'+49 30 1234"}, {"-1", "'-1"},
      {"@SUM(A1)", "'@SUM(A1)"},  {"\tTab first", "' Tab first"},  {"\rCR first", "' CR first"},
      {"a=b", "a=b"},  {" =x", " =x"},  {"", ""},  {"'quoted", "'quoted"},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(TabSeparatedText({Case.Cell}, {{"x", Case.Cell}}),
              std::string(Case.Pasted) + "\r\nx\t" + Case.Pasted + "\r\n")
        << Case.Cell;
    EXPECT_EQ(CsvCellText(Case.Cell).rfind('\'', 0), std::string(Case.Pasted).rfind('\'', 0)) << Case.Cell;
  }
}

// Names as they may come from the network.
const TCells AwkwardCells = {
    "plain", "with, comma", "with \"quotes\"", "\"", "line\r\nbreak", "bare\nLF", "bare\rCR", " leading blank",
    "trailing blank ", "<script>alert('x')</script>", "Müller", "Ærø", "東京サーバー", "=1+2", "+49 30 1234",
    "-5", "@SUM(A1)", "\tTab first", "\rCR first", "it's", "a & b", "", ";semicolon", "'quoted already",
};

TEST(CsvText, ReadsBackAsTheRowsWithFormulasDisarmed) {
  const TTextRow Header = {"Name", "Value, with comma", "Note"};
  TTextRows Rows;
  for (size_t i = 0; i < AwkwardCells.size(); ++i)
    Rows.push_back({AwkwardCells[i], std::to_string(i), AwkwardCells[AwkwardCells.size() - 1 - i]});
  Rows.push_back({"", "", ""});  // a row of empty cells is still a row

  const std::string Text = CsvText(Header, Rows);
  ASSERT_EQ(Text.substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_EQ(Text.substr(Text.size() - 2), "\r\n");
  TTextRows Read;
  ASSERT_TRUE(ParseCsv(Text, Read));
  ASSERT_EQ(Read.size(), Rows.size() + 1);
  auto Stored = [](const TTextRow& Row) {
    TTextRow Out;
    for (const std::string& Cell : Row) Out.push_back(CsvCellText(Cell));
    return Out;
  };
  EXPECT_EQ(Read[0], Header);
  for (size_t i = 0; i < Rows.size(); ++i) EXPECT_EQ(Read[i + 1], Stored(Rows[i])) << "row " << i;

  // What a spreadsheet would run gets an apostrophe; everything else stays as it is.
  const struct {
    const char* Cell;
    const char* Stored;
  } Guards[] = {{"=1+2", "'=1+2"}, {"+49", "'+49"}, {"-5", "'-5"}, {"@A1", "'@A1"}, {"\tx", "'\tx"},
                {"\rx", "'\rx"}, {"a=b", "a=b"}, {"", ""}, {"'x", "'x"}, {" =x", " =x"}};
  for (const auto& G : Guards) EXPECT_EQ(CsvCellText(G.Cell), G.Stored) << G.Cell;
}

TEST(CsvText, QuotesOnlyTheFieldsThatNeedIt) {
  EXPECT_EQ(CsvText({"a", "b"}, {{"x y", "1"}, {"q\"q", "a,b"}, {" x", "x "}, {"l\nf", ""}}),
            "\xEF\xBB\xBF"
            "a,b\r\n"
            "x y,1\r\n"
            "\"q\"\"q\",\"a,b\"\r\n"
            "\" x\",\"x \"\r\n"
            "\"l\nf\",\r\n");
}

TEST(ParseCsv, ReadsWhatOtherWritersWriteAndRejectsMalformedText) {
  const struct {
    const char* Text;
    TTextRows Expected;
  } Good[] = {
      {"", {}},
      {"\xEF\xBB\xBF", {}},
      {"a,b", {{"a", "b"}}},                     // no line end at the end
      {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},  // LF only
      {"a,\r\n,b\r\n", {{"a", ""}, {"", "b"}}},  // empty fields
      {"\r\n\r\n", {{""}, {""}}},                // empty lines are records of one empty field
      {"\"a\"\"b\",\"c\r\nd\"\r\n", {{"a\"b", "c\r\nd"}}},
      {"\"\",\"\"", {{"", ""}}},
      {"x,", {{"x", ""}}},
  };
  for (const auto& C : Good) {
    TTextRows Read;
    EXPECT_TRUE(ParseCsv(C.Text, Read)) << C.Text;
    EXPECT_EQ(Read, C.Expected) << C.Text;
  }
  for (const char* Bad : {"a\"b,c", "\"open", "\"a\"b,c", "\"a\" ,b", "a,\"b\nc", "a\rb", "\"\"\""}) {
    TTextRows Read = {{"left over"}};
    EXPECT_FALSE(ParseCsv(Bad, Read)) << Bad;
  }
}

TEST(HtmlText, EscapesEveryTextSoThatNoCellBecomesMarkup) {
  const std::string Title = "Conn <b>\"list\"</b> & 'more'";
  TTextRows Rows;
  for (const std::string& Cell : AwkwardCells) Rows.push_back({Cell});
  const std::string Html = HtmlText(Title, {"<th>Name</th>"}, Rows);

  EXPECT_EQ(Html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(Html.find("<meta charset=\"utf-8\">"), std::string::npos);
  const std::string EscapedTitle = "Conn &lt;b&gt;&quot;list&quot;&lt;/b&gt; &amp; &#39;more&#39;";
  EXPECT_NE(Html.find("<title>" + EscapedTitle + "</title>"), std::string::npos);
  EXPECT_NE(Html.find("<caption>" + EscapedTitle + "</caption>"), std::string::npos);
  EXPECT_NE(Html.find("<th>&lt;th&gt;Name&lt;/th&gt;</th>"), std::string::npos);
  EXPECT_NE(Html.find("<td>&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_NE(Html.find("<td>line<br>break</td>"), std::string::npos);
  EXPECT_NE(Html.find("<td>bare<br>LF</td>"), std::string::npos);
  EXPECT_NE(Html.find("<td>東京サーバー</td>"), std::string::npos);
  EXPECT_NE(Html.find("<td>a &amp; b</td>"), std::string::npos);

  // Outside the tags this writer puts there, no < > " or ' is left: every cell and the
  // title are text.
  std::string Rest = Html;
  for (const char* Tag : {"<!DOCTYPE html>", "<html>", "</html>", "<head>", "</head>", "<meta charset=\"utf-8\">",
                          "<title>", "</title>", "<style>", "</style>", "<body>", "</body>", "<table>", "</table>",
                          "<caption>", "</caption>", "<thead>", "</thead>", "<tbody>", "</tbody>", "<tr>", "</tr>",
                          "<th>", "</th>", "<td>", "</td>", "<br>"})
    for (size_t At; (At = Rest.find(Tag)) != std::string::npos;) Rest.erase(At, std::string(Tag).size());
  EXPECT_EQ(Rest.find_first_of("<>\"'"), std::string::npos) << Rest;
}

}  // namespace
