// A list's rows as text: sort order of cells, and the tab-separated, CSV and HTML forms
// the lists copy and save. Portable: nothing here needs <windows.h>.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a column's cells compare when a list is sorted by it.
enum class TSortKind {
  Text,      // case-insensitive, digits inside compared as numbers ("host2" < "host10")
  Number,    // a whole number (ports, counts, process ids); a cell that is none sorts as text after them
  Address,   // IPv4 before IPv6, each by value ("%scope" and brackets allowed); other texts after them
  Duration,  // "[N d. ]hh:mm:ss" by length; other texts after them
};

// Order of two cells of one column: below 0 when A comes first. An empty cell comes
// after every other one whichever the direction, and equal cells give 0.
int CompareCells(std::string_view A, std::string_view B, TSortKind Kind, bool Descending);

using TTextRow = std::vector<std::string>;
using TTextRows = std::vector<TTextRow>;

// The clipboard's form: the header line, then one line per row, cells joined by tabs and
// lines ended by CR LF. Tabs and line breaks inside a cell become blanks; a cell that
// would run as a formula gets the apostrophe CsvText gives it.
std::string TabSeparatedText(const TTextRow& Header, const TTextRows& Rows);

// RFC 4180: UTF-8 with a byte order mark, fields joined by commas, lines ended by CR LF; a
// field holding a comma, quote, CR or LF, or starting with a blank, is quoted, its quotes
// doubled. A field that a spreadsheet program would run as a formula (starting with =,
// +, -, @, a tab or CR) gets a leading apostrophe, which those programs show as text:
// names come from the network and must never run. CsvCellText gives a field's value as
// the file stores it, for comparing a read-back file with the rows.
std::string CsvText(const TTextRow& Header, const TTextRows& Rows);
std::string CsvCellText(std::string_view Cell);

// A small UTF-8 HTML page: Title as the page title and caption, one table with the header
// as its head. Every text is escaped (& < > " '), so nothing a cell holds becomes markup.
std::string HtmlText(std::string_view Title, const TTextRow& Header, const TTextRows& Rows);

// Reads CSV text as CsvText writes it (a leading byte order mark skipped): the records
// and their fields. False on a malformed text (a quote inside an unquoted field, an
// unterminated quoted field). Used to read saved lists back.
bool ParseCsv(std::string_view Text, TTextRows& Records);
