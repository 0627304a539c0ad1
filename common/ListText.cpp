// A list's rows as text: sort order of cells and the clipboard, CSV and HTML forms.
#include "common/ListText.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

bool IsDigit(char C) {
  return C >= '0' && C <= '9';
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t';
}

unsigned char FoldAscii(char C) {
  const auto U = static_cast<unsigned char>(C);
  return U >= 'A' && U <= 'Z' ? static_cast<unsigned char>(U + ('a' - 'A')) : U;
}

int Sign(int V) {
  return (V > 0) - (V < 0);
}

// Plain byte order: the last word between texts that compare equal otherwise.
int CompareBytes(std::string_view A, std::string_view B) {
  return Sign(A.compare(B));
}

// Two runs of decimal digits by value, of any length.
int CompareDigitRuns(std::string_view A, std::string_view B) {
  while (A.size() > 1 && A.front() == '0') A.remove_prefix(1);
  while (B.size() > 1 && B.front() == '0') B.remove_prefix(1);
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  return CompareBytes(A, B);
}

// Case-insensitive, digit runs by value; 0 only for texts that differ at most in case
// or in leading zeros.
int CompareNatural(std::string_view A, std::string_view B) {
  size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    if (IsDigit(A[I]) && IsDigit(B[J])) {
      size_t EndA = I, EndB = J;
      while (EndA < A.size() && IsDigit(A[EndA])) ++EndA;
      while (EndB < B.size() && IsDigit(B[EndB])) ++EndB;
      if (const int R = CompareDigitRuns(A.substr(I, EndA - I), B.substr(J, EndB - J))) return R;
      I = EndA;
      J = EndB;
      continue;
    }
    const unsigned char CA = FoldAscii(A[I]), CB = FoldAscii(B[J]);
    if (CA != CB) return CA < CB ? -1 : 1;
    ++I;
    ++J;
  }
  if (I < A.size()) return 1;
  if (J < B.size()) return -1;
  return 0;
}

int CompareText(std::string_view A, std::string_view B) {
  if (const int R = CompareNatural(A, B)) return R;
  return CompareBytes(A, B);
}

std::string_view TrimBlanks(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

// A whole number of any length: its sign and digits without leading zeros.
struct TNumber {
  bool Negative = false;
  std::string_view Digits;
};

bool ParseNumber(std::string_view S, TNumber& N) {
  S = TrimBlanks(S);
  bool Negative = false;
  if (!S.empty() && (S.front() == '+' || S.front() == '-')) {
    Negative = S.front() == '-';
    S.remove_prefix(1);
  }
  if (S.empty()) return false;
  for (char C : S)
    if (!IsDigit(C)) return false;
  while (S.size() > 1 && S.front() == '0') S.remove_prefix(1);
  N.Negative = Negative && S != "0";  // no negative zero
  N.Digits = S;
  return true;
}

int CompareNumbers(const TNumber& A, const TNumber& B) {
  if (A.Negative != B.Negative) return A.Negative ? -1 : 1;
  const int R = CompareDigitRuns(A.Digits, B.Digits);
  return A.Negative ? -R : R;
}

// An address cell: its family, its value in network order and the scope text.
struct TAddress {
  int Family = 0;  // 0 IPv4, 1 IPv6
  std::array<uint8_t, 16> Bytes{};
  std::string_view Scope;
};

// Four dotted decimal parts of 1 to 3 digits, each 0 to 255, and nothing else. One pass:
// a sort parses every cell it compares.
bool ParseIPv4(std::string_view S, uint8_t* Out) {
  int Part = 0, Digits = 0;
  unsigned Value = 0;
  for (const char C : S) {
    if (IsDigit(C)) {
      if (++Digits > 3) return false;
      Value = Value * 10 + static_cast<unsigned>(C - '0');
      continue;
    }
    if (C != '.' || Digits == 0 || Part == 3 || Value > 255) return false;
    Out[Part++] = static_cast<uint8_t>(Value);
    Value = 0;
    Digits = 0;
  }
  if (Part != 3 || Digits == 0 || Value > 255) return false;
  Out[3] = static_cast<uint8_t>(Value);
  return true;
}

// Hex digit values by byte, -1 for every other byte: a table, as every compared cell
// goes through here.
constexpr std::array<int8_t, 256> HexTable = [] {
  std::array<int8_t, 256> T{};
  for (int i = 0; i < 256; ++i) T[static_cast<size_t>(i)] = -1;
  for (int i = 0; i < 10; ++i) T[static_cast<size_t>('0' + i)] = static_cast<int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    T[static_cast<size_t>('a' + i)] = static_cast<int8_t>(10 + i);
    T[static_cast<size_t>('A' + i)] = static_cast<int8_t>(10 + i);
  }
  return T;
}();

int HexValue(char C) {
  return HexTable[static_cast<unsigned char>(C)];
}

// The text forms of RFC 4291: eight groups of 1 to 4 hex digits, "::" once for one or
// more zero groups, a dotted IPv4 tail for the last two groups.
bool ParseIPv6(std::string_view S, uint8_t* Out) {
  uint16_t Words[8] = {};
  int Count = 0, Gap = -1;
  size_t i = 0;
  const size_t N = S.size();
  if (N >= 2 && S[0] == ':' && S[1] == ':') {
    Gap = 0;
    i = 2;
  }
  while (i < N) {
    const size_t Start = i;
    unsigned Value = 0;
    int Digits = 0;
    for (int H; i < N && (H = HexValue(S[i])) >= 0; ++i, ++Digits)
      Value = (Value << 4 | static_cast<unsigned>(H)) & 0xFFFFF;
    if (i < N && S[i] == '.') {
      uint8_t V4[4];
      if (Count > 6 || !ParseIPv4(S.substr(Start), V4)) return false;
      Words[Count++] = static_cast<uint16_t>(V4[0] << 8 | V4[1]);
      Words[Count++] = static_cast<uint16_t>(V4[2] << 8 | V4[3]);
      i = N;
      break;
    }
    if (Digits == 0 || Digits > 4 || Count == 8) return false;
    Words[Count++] = static_cast<uint16_t>(Value);
    if (i == N) break;
    if (S[i] != ':') return false;
    ++i;
    if (i < N && S[i] == ':') {
      if (Gap >= 0) return false;
      Gap = Count;
      ++i;
    } else if (i == N) {
      return false;  // a single colon at the end
    }
  }
  if (Gap < 0) {
    if (Count != 8) return false;
  } else {
    // "::" stands for one group at least.
    if (Count > 7) return false;
    const int Tail = Count - Gap;
    for (int k = 0; k < Tail; ++k) Words[7 - k] = Words[Count - 1 - k];
    for (int k = Gap; k < 8 - Tail; ++k) Words[k] = 0;
  }
  for (int k = 0; k < 8; ++k) {
    Out[2 * k] = static_cast<uint8_t>(Words[k] >> 8);
    Out[2 * k + 1] = static_cast<uint8_t>(Words[k]);
  }
  return true;
}

bool ParseAddress(std::string_view S, TAddress& A) {
  if (S.size() >= 2 && S.front() == '[' && S.back() == ']') S = S.substr(1, S.size() - 2);
  if (ParseIPv4(S, A.Bytes.data())) {
    A.Family = 0;
    return true;
  }
  const size_t Percent = S.find('%');
  if (Percent != std::string_view::npos) {
    A.Scope = S.substr(Percent + 1);
    if (A.Scope.empty()) return false;
    S = S.substr(0, Percent);
  }
  A.Family = 1;
  return ParseIPv6(S, A.Bytes.data());
}

int CompareAddresses(const TAddress& A, const TAddress& B) {
  if (A.Family != B.Family) return A.Family < B.Family ? -1 : 1;
  const size_t Size = A.Family == 0 ? 4 : 16;
  if (const int R = std::memcmp(A.Bytes.data(), B.Bytes.data(), Size)) return Sign(R);
  // No scope before a scope; scope numbers by value.
  if (A.Scope.empty() != B.Scope.empty()) return A.Scope.empty() ? -1 : 1;
  return CompareNatural(A.Scope, B.Scope);
}

// A run of up to 12 decimal digits at the start of S (a duration of any sensible
// length), taken off S.
bool TakeCount(std::string_view& S, uint64_t& Value) {
  size_t i = 0;
  Value = 0;
  for (; i < S.size() && IsDigit(S[i]); ++i) {
    if (i == 12) return false;
    Value = Value * 10 + static_cast<uint64_t>(S[i] - '0');
  }
  if (i == 0) return false;
  S.remove_prefix(i);
  return true;
}

// Two digits of a minute or second, 00 to 59.
bool TakeSexagesimal(std::string_view& S, uint64_t& Value) {
  if (S.size() < 2 || !IsDigit(S[0]) || !IsDigit(S[1]) || S[0] > '5') return false;
  Value = static_cast<uint64_t>((S[0] - '0') * 10 + (S[1] - '0'));
  S.remove_prefix(2);
  return true;
}

// "[N d. ]hh:mm:ss" as the session lists write it: its length in seconds.
bool ParseDuration(std::string_view S, uint64_t& Seconds) {
  uint64_t Days = 0, Hours = 0, Minutes = 0, Secs = 0;
  if (!TakeCount(S, Hours)) return false;
  if (S.substr(0, 4) == " d. ") {
    Days = Hours;
    S.remove_prefix(4);
    if (!TakeCount(S, Hours)) return false;
  }
  if (S.empty() || S[0] != ':') return false;
  S.remove_prefix(1);
  if (!TakeSexagesimal(S, Minutes) || S.empty() || S[0] != ':') return false;
  S.remove_prefix(1);
  if (!TakeSexagesimal(S, Secs) || !S.empty()) return false;
  Seconds = ((Days * 24 + Hours) * 60 + Minutes) * 60 + Secs;
  return true;
}

// Cells of one kind first (by value), every other text after them (as text).
int CompareNonEmpty(std::string_view A, std::string_view B, TSortKind Kind) {
  bool OkA = false, OkB = false;
  int R = 0;
  switch (Kind) {
    case TSortKind::Text:
      return CompareText(A, B);
    case TSortKind::Number: {
      TNumber NA, NB;
      OkA = ParseNumber(A, NA);
      OkB = ParseNumber(B, NB);
      if (OkA && OkB) R = CompareNumbers(NA, NB);
      break;
    }
    case TSortKind::Address: {
      TAddress AA, AB;
      OkA = ParseAddress(A, AA);
      OkB = ParseAddress(B, AB);
      if (OkA && OkB) R = CompareAddresses(AA, AB);
      break;
    }
    case TSortKind::Duration: {
      uint64_t DA = 0, DB = 0;
      OkA = ParseDuration(A, DA);
      OkB = ParseDuration(B, DB);
      if (OkA && OkB && DA != DB) R = DA < DB ? -1 : 1;
      break;
    }
  }
  if (OkA != OkB) return OkA ? -1 : 1;
  if (R != 0) return R;
  return CompareText(A, B);
}

void AppendLineFree(std::string& Out, std::string_view Cell) {
  for (size_t i = 0; i < Cell.size(); ++i) {
    const char C = Cell[i];
    if (C == '\r' && i + 1 < Cell.size() && Cell[i + 1] == '\n') continue;  // CR LF: one blank
    Out += C == '\t' || C == '\r' || C == '\n' ? ' ' : C;
  }
}

bool RunsAsFormula(std::string_view Cell) {
  return !Cell.empty() && (Cell.front() == '=' || Cell.front() == '+' || Cell.front() == '-' || Cell.front() == '@' ||
                           Cell.front() == '\t' || Cell.front() == '\r');
}

// A spreadsheet pastes the clipboard's cells as it opens a CSV file: the same guard.
void AppendTabLine(std::string& Out, const TTextRow& Row) {
  for (size_t i = 0; i < Row.size(); ++i) {
    if (i > 0) Out += '\t';
    if (RunsAsFormula(Row[i])) Out += '\'';
    AppendLineFree(Out, Row[i]);
  }
  Out += "\r\n";
}

void AppendCsvField(std::string& Out, std::string_view Cell) {
  const std::string Value = CsvCellText(Cell);
  const bool Quote = Value.find_first_of(",\"\r\n") != std::string::npos ||
                     (!Value.empty() && (IsBlank(Value.front()) || IsBlank(Value.back())));
  if (!Quote) {
    Out += Value;
    return;
  }
  Out += '"';
  for (char C : Value) {
    if (C == '"') Out += '"';
    Out += C;
  }
  Out += '"';
}

void AppendCsvLine(std::string& Out, const TTextRow& Row) {
  for (size_t i = 0; i < Row.size(); ++i) {
    if (i > 0) Out += ',';
    AppendCsvField(Out, Row[i]);
  }
  Out += "\r\n";
}

// Escaped for HTML text and attribute values alike; line breaks become <br>.
void AppendHtml(std::string& Out, std::string_view Text, bool Breaks) {
  for (size_t i = 0; i < Text.size(); ++i) {
    const char C = Text[i];
    switch (C) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      case '\'':
        Out += "&#39;";
        break;
      case '\r':
      case '\n':
        if (C == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        Out += Breaks ? "<br>" : " ";
        break;
      default:
        Out += C;
        break;
    }
  }
}

void AppendHtmlRow(std::string& Out, const TTextRow& Row, const char* Cell) {
  Out += "<tr>";
  for (const std::string& Text : Row) {
    Out += '<';
    Out += Cell;
    Out += '>';
    AppendHtml(Out, Text, true);
    Out += "</";
    Out += Cell;
    Out += '>';
  }
  Out += "</tr>\r\n";
}

constexpr char Bom[] = "\xEF\xBB\xBF";

}  // namespace

int CompareCells(std::string_view A, std::string_view B, TSortKind Kind, bool Descending) {
  if (A.empty() || B.empty()) return A.empty() == B.empty() ? 0 : (A.empty() ? 1 : -1);
  const int R = CompareNonEmpty(A, B, Kind);
  return Descending ? -R : R;
}

std::string TabSeparatedText(const TTextRow& Header, const TTextRows& Rows) {
  std::string Out;
  AppendTabLine(Out, Header);
  for (const TTextRow& Row : Rows) AppendTabLine(Out, Row);
  return Out;
}

std::string CsvCellText(std::string_view Cell) {
  std::string Value;
  if (RunsAsFormula(Cell)) Value += '\'';
  Value += Cell;
  return Value;
}

std::string CsvText(const TTextRow& Header, const TTextRows& Rows) {
  std::string Out = Bom;
  AppendCsvLine(Out, Header);
  for (const TTextRow& Row : Rows) AppendCsvLine(Out, Row);
  return Out;
}

std::string HtmlText(std::string_view Title, const TTextRow& Header, const TTextRows& Rows) {
  std::string Out =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta "
      "charset=\"utf-8\">\r\n<title>";
  AppendHtml(Out, Title, false);
  Out +=
      "</title>\r\n<style>table{border-collapse:collapse}th,td{border:1px "
      "solid #999;padding:2px 6px;"
      "text-align:left;vertical-align:top}</style>\r\n</"
      "head>\r\n<body>\r\n<table>\r\n<caption>";
  AppendHtml(Out, Title, false);
  Out += "</caption>\r\n<thead>\r\n";
  AppendHtmlRow(Out, Header, "th");
  Out += "</thead>\r\n<tbody>\r\n";
  for (const TTextRow& Row : Rows) AppendHtmlRow(Out, Row, "td");
  Out += "</tbody>\r\n</table>\r\n</body>\r\n</html>\r\n";
  return Out;
}

bool ParseCsv(std::string_view Text, TTextRows& Records) {
  Records.clear();
  if (Text.substr(0, 3) == Bom) Text.remove_prefix(3);
  size_t i = 0;
  const size_t N = Text.size();
  while (i < N) {
    TTextRow Record;
    // One record: fields up to a line end or the end of the text.
    while (true) {
      std::string Field;
      if (i < N && Text[i] == '"') {
        ++i;
        while (true) {
          if (i >= N) return false;  // unterminated
          if (Text[i] == '"') {
            if (i + 1 < N && Text[i + 1] == '"') {
              Field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          Field += Text[i++];
        }
      } else {
        while (i < N && Text[i] != ',' && Text[i] != '\r' && Text[i] != '\n') {
          if (Text[i] == '"') return false;
          Field += Text[i++];
        }
      }
      Record.push_back(std::move(Field));
      if (i >= N) break;
      if (Text[i] == ',') {
        ++i;
        continue;
      }
      if (Text[i] == '\n') {
        ++i;
        break;
      }
      if (Text[i] == '\r' && i + 1 < N && Text[i + 1] == '\n') {
        i += 2;
        break;
      }
      return false;  // text after a closing quote, or a bare CR
    }
    Records.push_back(std::move(Record));
  }
  return true;
}
