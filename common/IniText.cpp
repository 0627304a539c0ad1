// Ini text in memory: system-compatible lookups and line-preserving edits.
#include "common/IniText.h"

#include <vector>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kDefaultEol = "\r\n";
constexpr size_t kNone = static_cast<size_t>(-1);

// The reader's blanks: ^Z counts too (old files end with it); NBSP does not.
bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\v' || C == '\f' || C == '\r' || C == '\n' || C == '\x1A';
}

bool IsQuote(char C) { return C == '"' || C == '\''; }

char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
  return true;
}

// The system hands names and values on as C strings.
std::string_view CutAtNul(std::string_view S) {
  const size_t Nul = S.find('\0');
  return Nul == std::string_view::npos ? S : S.substr(0, Nul);
}

std::string_view Trim(std::string_view S) {
  size_t B = 0, E = S.size();
  while (B < E && IsBlank(S[B])) ++B;
  while (E > B && IsBlank(S[E - 1])) --E;
  return S.substr(B, E - B);
}

// A name as the caller passes it: a C string, blanks around it ignored.
std::string_view QueryName(std::string_view S) { return Trim(CutAtNul(S)); }

enum class TLineKind { Blank, Header, Key };

// One physical line; offsets index the whole text.
struct TLine {
  size_t Begin = 0;       // first byte
  size_t End = 0;         // end of the content, before the line ending
  size_t Next = 0;        // after the line ending
  size_t TrimBegin = 0;   // content without the blanks around it
  size_t TrimEnd = 0;
  TLineKind Kind = TLineKind::Blank;
  std::string_view Name;  // section or key name
  bool HasValue = false;  // key line with "="
  size_t ValueBegin = 0;  // value without blanks around it
  size_t ValueEnd = 0;
};

struct TParsed {
  size_t BodyStart = 0;  // after a byte order mark
  std::vector<TLine> Lines;
};

void ParseLine(std::string_view Text, TLine& L) {
  size_t S = L.Begin, E = L.End;
  while (S < E && IsBlank(Text[S])) ++S;
  while (E > S && IsBlank(Text[E - 1])) --E;
  L.TrimBegin = S;
  L.TrimEnd = E;
  if (S == E) return;
  if (Text[S] == '[') {
    for (size_t J = E - 1; J > S; --J) {
      if (Text[J] == ']') {
        L.Kind = TLineKind::Header;
        L.Name = CutAtNul(Trim(Text.substr(S + 1, J - S - 1)));
        return;
      }
    }
  }
  L.Kind = TLineKind::Key;
  const size_t Eq = Text.substr(S, E - S).find('=');
  if (Eq == std::string_view::npos) {
    L.Name = CutAtNul(Text.substr(S, E - S));
    return;
  }
  size_t NameEnd = S + Eq;
  while (NameEnd > S && IsBlank(Text[NameEnd - 1])) --NameEnd;
  L.Name = CutAtNul(Text.substr(S, NameEnd - S));
  size_t V = S + Eq + 1;
  while (V < E && IsBlank(Text[V])) ++V;
  L.HasValue = true;
  L.ValueBegin = V;
  L.ValueEnd = E;
}

TParsed Parse(std::string_view Text) {
  TParsed P;
  if (Text.substr(0, kUtf8Bom.size()) == kUtf8Bom) P.BodyStart = kUtf8Bom.size();
  size_t Pos = P.BodyStart;
  while (Pos < Text.size()) {
    TLine L;
    L.Begin = Pos;
    const size_t Eol = Text.find_first_of("\r\n", Pos);
    L.End = Eol == std::string_view::npos ? Text.size() : Eol;
    L.Next = L.End;
    if (L.Next < Text.size()) {
      L.Next += (Text[L.Next] == '\r' && L.Next + 1 < Text.size() && Text[L.Next + 1] == '\n') ? 2 : 1;
    }
    ParseLine(Text, L);
    P.Lines.push_back(L);
    Pos = L.Next;
  }
  return P;
}

// Lines [First, Last) of a section; Header is kNone for the unnamed leading one.
struct TSection {
  bool Found = false;
  size_t Header = kNone;
  size_t First = 0;
  size_t Last = 0;
};

size_t NextHeader(const TParsed& P, size_t From) {
  for (size_t I = From; I < P.Lines.size(); ++I)
    if (P.Lines[I].Kind == TLineKind::Header) return I;
  return P.Lines.size();
}

// The first section of the name; the unnamed leading section always exists and comes first.
TSection FindSection(const TParsed& P, std::string_view Name) {
  TSection S;
  if (Name.empty()) {
    S.Found = true;
    S.Last = NextHeader(P, 0);
    return S;
  }
  for (size_t I = NextHeader(P, 0); I < P.Lines.size(); I = NextHeader(P, I + 1)) {
    if (SameName(P.Lines[I].Name, Name)) {
      S.Found = true;
      S.Header = I;
      S.First = I + 1;
      S.Last = NextHeader(P, I + 1);
      return S;
    }
  }
  return S;
}

size_t FindKey(const TParsed& P, const TSection& S, std::string_view Name) {
  for (size_t I = S.First; I < S.Last; ++I)
    if (P.Lines[I].Kind == TLineKind::Key && SameName(P.Lines[I].Name, Name)) return I;
  return kNone;
}

std::string_view Unquote(std::string_view V) {
  if (V.size() >= 2 && IsQuote(V.front()) && V.back() == V.front()) return V.substr(1, V.size() - 2);
  return V;
}

bool HasLineBreakOrNul(std::string_view S) {
  return S.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view FirstEol(std::string_view Text) {
  const size_t Eol = Text.find_first_of("\r\n");
  if (Eol == std::string_view::npos) return kDefaultEol;
  if (Text[Eol] == '\n') return "\n";
  return (Eol + 1 < Text.size() && Text[Eol + 1] == '\n') ? "\r\n" : "\r";
}

// Quotes protect what the reader would otherwise trim or unquote.
std::string EncodeValue(std::string_view V) {
  const bool NeedsQuotes =
      !V.empty() && (IsBlank(V.front()) || IsBlank(V.back()) || Unquote(V).size() != V.size());
  if (!NeedsQuotes) return std::string(V);
  std::string R;
  R.reserve(V.size() + 2);
  R += '"';
  R += V;
  R += '"';
  return R;
}

bool IsCommentLine(std::string_view Text, const TLine& L) {
  return L.TrimBegin < L.TrimEnd && (Text[L.TrimBegin] == ';' || Text[L.TrimBegin] == '#');
}

bool EndsWithLineBreak(std::string_view Text) {
  return !Text.empty() && (Text.back() == '\r' || Text.back() == '\n');
}

bool ReadsBackAs(std::string_view Text, std::string_view Section, std::string_view Key,
                 std::string_view Value) {
  std::string Found;
  return IniFindValue(Text, Section, Key, Found) && Unquote(Found) == Value;
}

}  // namespace

bool IniFindValue(std::string_view Text, std::string_view Section, std::string_view Key,
                  std::string& Value) {
  const TParsed P = Parse(Text);
  const TSection S = FindSection(P, QueryName(Section));
  if (!S.Found) return false;
  const size_t K = FindKey(P, S, QueryName(Key));
  if (K == kNone || !P.Lines[K].HasValue) return false;
  const TLine& L = P.Lines[K];
  Value.assign(CutAtNul(Text.substr(L.ValueBegin, L.ValueEnd - L.ValueBegin)));
  return true;
}

std::string IniBufferValue(std::string_view Value, size_t BufferSize) {
  if (BufferSize == 0) return std::string();
  const std::string_view V = Unquote(CutAtNul(Value));
  return std::string(V.substr(0, BufferSize - 1));
}

std::string IniPrepareDefault(std::string_view Default) {
  const std::string_view D = CutAtNul(Default);
  if (D.empty()) return std::string();
  size_t Last = D.size() - 1;
  while (Last > 0 && D[Last] == ' ') --Last;
  return std::string(D.substr(0, Last + 1));
}

std::string IniReadString(std::string_view Text, std::string_view Section, std::string_view Key,
                          std::string_view Default, size_t BufferSize) {
  std::string Value;
  if (IniFindValue(Text, Section, Key, Value)) return IniBufferValue(Value, BufferSize);
  return IniBufferValue(IniPrepareDefault(Default), BufferSize);
}

bool IniSetValue(std::string& Text, std::string_view Section, std::string_view Key,
                 std::string_view Value) {
  if (HasLineBreakOrNul(Section) || HasLineBreakOrNul(Key) || HasLineBreakOrNul(Value)) return false;
  const std::string_view SecName = Trim(Section);
  const std::string_view KeyName = Trim(Key);
  if (KeyName.find('=') != std::string_view::npos || (!KeyName.empty() && KeyName.front() == '[')) {
    return false;
  }
  const std::string Encoded = EncodeValue(Value);
  const std::string_view Eol = FirstEol(Text);
  const TParsed P = Parse(Text);
  const TSection S = FindSection(P, SecName);
  std::string Result;

  if (S.Found) {
    const size_t K = FindKey(P, S, KeyName);
    if (K != kNone) {
      // Keep the line's own spelling, spacing and ending; only the value changes.
      const TLine& L = P.Lines[K];
      Result.assign(Text, 0, L.Begin);
      if (L.HasValue) {
        Result.append(Text, L.Begin, L.ValueBegin - L.Begin);
        Result += Encoded;
        Result.append(Text, L.ValueEnd, std::string::npos);
      } else {
        Result.append(Text, L.Begin, L.TrimEnd - L.Begin);
        Result += '=';
        Result += Encoded;
        Result.append(Text, L.TrimEnd, std::string::npos);
      }
    } else {
      // After the section's last entry, so that blank lines and comments that lead
      // into the next section stay with it.
      size_t Anchor = S.Header;
      for (size_t I = S.First; I < S.Last; ++I)
        if (P.Lines[I].Kind == TLineKind::Key && !IsCommentLine(Text, P.Lines[I])) Anchor = I;
      size_t Pos = P.BodyStart;
      bool NeedsBreak = false;
      if (Anchor != kNone) {
        Pos = P.Lines[Anchor].Next;
        NeedsBreak = P.Lines[Anchor].Next == P.Lines[Anchor].End;  // last line, no ending
      }
      Result.assign(Text, 0, Pos);
      if (NeedsBreak) Result += Eol;
      Result.append(KeyName);
      Result += '=';
      Result += Encoded;
      Result += Eol;
      Result.append(Text, Pos, std::string::npos);
    }
  } else {
    Result = Text;
    if (Result.size() > P.BodyStart) {
      if (!EndsWithLineBreak(Result)) Result += Eol;
      if (P.Lines.back().Kind != TLineKind::Blank) Result += Eol;
    }
    Result += '[';
    Result.append(SecName);
    Result += ']';
    Result += Eol;
    Result.append(KeyName);
    Result += '=';
    Result += Encoded;
    Result += Eol;
  }

  if (!ReadsBackAs(Result, SecName, KeyName, Value)) return false;
  Text.swap(Result);
  return true;
}

bool IniDeleteKey(std::string& Text, std::string_view Section, std::string_view Key) {
  const TParsed P = Parse(Text);
  const TSection S = FindSection(P, QueryName(Section));
  if (!S.Found) return false;
  const std::string_view KeyName = QueryName(Key);
  std::string Result;
  bool Removed = false;
  size_t Kept = 0;
  for (size_t I = S.First; I < S.Last; ++I) {
    const TLine& L = P.Lines[I];
    if (L.Kind != TLineKind::Key || !SameName(L.Name, KeyName)) continue;
    Result.append(Text, Kept, L.Begin - Kept);
    Kept = L.Next;
    Removed = true;
  }
  if (!Removed) return false;
  Result.append(Text, Kept, std::string::npos);
  // A mark after the start is text: moved there by the removal it would turn into one,
  // and its line into another. A line ending before it keeps it where it was.
  if (P.BodyStart == 0 && Result.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) Result.insert(0, FirstEol(Text));
  Text.swap(Result);
  return true;
}

bool IsValidUtf8(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size()) {
    const unsigned char Lead = static_cast<unsigned char>(Text[I]);
    if (Lead < 0x80) {
      ++I;
      continue;
    }
    // Lengths and the allowed range of the second byte, which rules out overlong
    // forms, surrogates (ED A0..BF) and code points beyond U+10FFFF (F4 90..).
    size_t Length;
    unsigned char Low = 0x80, High = 0xBF;
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Length = 2;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Length = 3;
      if (Lead == 0xE0) Low = 0xA0;
      if (Lead == 0xED) High = 0x9F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Length = 4;
      if (Lead == 0xF0) Low = 0x90;
      if (Lead == 0xF4) High = 0x8F;
    } else {
      return false;
    }
    if (Text.size() - I < Length) return false;
    const unsigned char Second = static_cast<unsigned char>(Text[I + 1]);
    if (Second < Low || Second > High) return false;
    for (size_t K = 2; K < Length; ++K)
      if ((static_cast<unsigned char>(Text[I + K]) & 0xC0) != 0x80) return false;
    I += Length;
  }
  return true;
}

std::string_view Utf8WithoutCutTail(std::string_view Text) {
  size_t Start = Text.size();
  size_t Continuations = 0;
  while (Start > 0 && Continuations < 3 && (static_cast<unsigned char>(Text[Start - 1]) & 0xC0) == 0x80) {
    --Start;
    ++Continuations;
  }
  if (Start == 0) return Text;
  const unsigned char Lead = static_cast<unsigned char>(Text[Start - 1]);
  const size_t Length = Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : Lead >= 0xC0 ? 2 : 1;
  return Length > Continuations + 1 ? Text.substr(0, Start - 1) : Text;
}
