// Number texts, heap strings (PChar) and the log message formatter.
#include "common/VelStrUtils.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>  // only for the locale's upper-casing
#endif

namespace {

constexpr int kMaxHexDigits = 32;
constexpr uint64_t kMaxInt32Magnitude = 2147483648ULL;  // |INT32_MIN|
constexpr uint64_t kMaxHexPattern = 0xFFFFFFFFULL;

// Characters StrTrimCopy drops at both ends; the tab is deliberately kept.
bool IsTrimChar(char C) { return C == ' ' || C == '\r' || C == '\n' || C == '\b'; }

int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

PChar AllocCopy(const char* Src, size_t Len) {
  auto* P = static_cast<char*>(std::malloc(Len + 1));
  if (!P) return nullptr;
  if (Len) std::memcpy(P, Src, Len);
  P[Len] = '\0';
  return P;
}

void UpperInPlace(char* S, size_t Len) {
#ifdef _WIN32
  // CharUpperBuffA takes a DWORD count; walk in chunks so huge strings stay correct.
  while (Len > 0) {
    const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Len, 0x40000000));
    CharUpperBuffA(S, Chunk);
    S += Chunk;
    Len -= Chunk;
  }
#else
  for (size_t i = 0; i < Len; ++i)
    S[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(S[i])));
#endif
}

}  // namespace

std::string NumToStr(int32_t Value) {
  // Work on the magnitude as unsigned so INT32_MIN needs no special case.
  uint32_t Mag = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  char Buf[12];
  char* P = Buf + sizeof(Buf);
  do {
    *--P = static_cast<char>('0' + Mag % 10);
    Mag /= 10;
  } while (Mag);
  if (Value < 0) *--P = '-';
  return std::string(P, Buf + sizeof(Buf));
}

std::string NumToHex(int64_t Value, int Digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (Digits < 0 || Digits > kMaxHexDigits) Digits = 0;
  uint64_t V = static_cast<uint64_t>(Value);
  char Buf[kMaxHexDigits];
  char* End = Buf + sizeof(Buf);
  char* P = End;
  do {
    *--P = kHex[V & 0xF];
    V >>= 4;
  } while (V);
  while (End - P < Digits) *--P = '0';
  return std::string(P, End);
}

bool TryStrToNum(std::string_view Text, int32_t& Value) {
  // A leading "0x"/"0X" of the whole text counts as "$"; the prefix test below
  // accepts "0x" after blanks and sign anyway, which covers that replacement.
  size_t i = 0;
  const size_t n = Text.size();
  while (i < n && Text[i] == ' ') ++i;
  bool Negative = false;
  if (i < n && (Text[i] == '-' || Text[i] == '+')) {
    Negative = Text[i] == '-';
    ++i;
  }
  bool Hex = false;
  if (i < n && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
    Hex = true;
    ++i;
  } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    Hex = true;
    i += 2;
  }
  if (i >= n) return false;  // no digits at all

  uint64_t Mag = 0;
  for (; i < n; ++i) {
    int D;
    if (Hex) {
      D = HexDigitValue(Text[i]);
      if (D < 0) return false;
      Mag = Mag * 16 + static_cast<unsigned>(D);
      if (Mag > kMaxHexPattern) return false;
    } else {
      if (Text[i] < '0' || Text[i] > '9') return false;
      Mag = Mag * 10 + static_cast<unsigned>(Text[i] - '0');
      if (Mag > kMaxInt32Magnitude) return false;
    }
  }
  if (!Hex && !Negative && Mag > static_cast<uint64_t>(INT32_MAX)) return false;

  // Hex digits give the 32-bit pattern ($FFFFFFFF is -1); unsigned negation wraps.
  uint32_t Bits = static_cast<uint32_t>(Mag);
  if (Negative) Bits = 0u - Bits;
  Value = static_cast<int32_t>(Bits);
  return true;
}

int32_t StrToNum(const char* Text) {
  int32_t V = 0;
  if (!Text || !TryStrToNum(Text, V)) return 0;
  return V;
}

size_t StrLength(const char* S) { return S ? std::strlen(S) : 0; }

PChar StrDupMin(const char* Src, size_t MinSize) {
  const size_t Len = StrLength(Src);
  if (Len == 0 && MinSize == 0) return nullptr;
  const size_t Size = std::max(Len, MinSize);
  if (Size == SIZE_MAX) return nullptr;
  auto* P = static_cast<char*>(std::malloc(Size + 1));
  if (!P) return nullptr;
  // Callers use the spare room as a zeroed buffer, so clear it all first.
  if (MinSize > Len) std::memset(P, 0, Size + 1);
  if (Len) std::memcpy(P, Src, Len);
  P[Len] = '\0';
  return P;
}

PChar StrDup(std::string_view Src) {
  if (Src.empty()) return nullptr;
  return AllocCopy(Src.data(), Src.size());
}

PChar StrJoin(PChar A, PChar B, int FreeMode) {
  const size_t La = StrLength(A);
  const size_t Lb = StrLength(B);
  PChar R = nullptr;
  if (La + Lb > 0 && La + Lb < SIZE_MAX) {
    R = static_cast<char*>(std::malloc(La + Lb + 1));
    if (R) {
      if (La) std::memcpy(R, A, La);
      if (Lb) std::memcpy(R + La, B, Lb);
      R[La + Lb] = '\0';
    }
  }
  // Ownership passed in is always released, even for a zero-length block.
  if (FreeMode >= 1) std::free(A);
  if (FreeMode >= 2 && B != A) std::free(B);
  return R;
}

PChar StrUpperCase(PChar S, bool InPlace) {
  const size_t Len = StrLength(S);
  if (Len == 0) return nullptr;
  PChar R = InPlace ? S : AllocCopy(S, Len);
  if (R) UpperInPlace(R, Len);
  return R;
}

int StrCompare(const char* A, const char* B) {
  const size_t La = StrLength(A);
  const size_t Lb = StrLength(B);
  const size_t Common = std::min(La, Lb);
  auto Pos = [](size_t I) { return static_cast<int>(std::min<size_t>(I + 1, INT_MAX)); };
  for (size_t i = 0; i < Common; ++i) {
    const auto Ca = static_cast<unsigned char>(A[i]);
    const auto Cb = static_cast<unsigned char>(B[i]);
    if (Ca != Cb) return Ca > Cb ? Pos(i) : -Pos(i);
  }
  if (La == Lb) return 0;
  return La > Lb ? Pos(Common) : -Pos(Common);
}

PChar StrTrimCopy(PChar* S, bool Replace) {
  if (!S) return nullptr;
  const char* Src = *S;
  size_t Begin = 0;
  size_t End = StrLength(Src);
  while (Begin < End && IsTrimChar(Src[Begin])) ++Begin;
  while (End > Begin && IsTrimChar(Src[End - 1])) --End;
  if (Begin == End) return nullptr;
  PChar R = AllocCopy(Src + Begin, End - Begin);
  if (R && Replace) {
    std::free(*S);
    *S = R;
  }
  return R;
}

void StrFree(PChar& S) {
  std::free(S);
  S = nullptr;
}

std::string FormatMsg(std::string_view Format, const TFmtArg* Args, size_t Count) {
  std::string Out;
  Out.reserve(Format.size());
  size_t Next = 0;  // next argument to consume
  const size_t n = Format.size();
  size_t i = 0;
  while (i < n) {
    const char C = Format[i];
    if (C != '%') {
      Out += C;
      ++i;
      continue;
    }
    size_t Width = 0;
    char Letter;
    if (i + 1 < n && Format[i + 1] == '.') {
      // "%.Nc": a cut-off "%." or "%.N" at the end writes nothing.
      if (i + 3 >= n) break;
      const char W = Format[i + 2];
      Width = (W >= '0' && W <= '9') ? static_cast<size_t>(W - '0') : 0;
      Letter = Format[i + 3];
      i += 4;
    } else {
      if (i + 1 >= n) break;  // a lone "%" at the end writes nothing
      Letter = Format[i + 1];
      i += 2;
    }
    // A conversion without an argument left writes nothing.
    if (!Args || Next >= Count) continue;
    const TFmtArg& A = Args[Next++];
    if (A.Kind == TFmtArg::fkText) {
      Out += A.Text;
      continue;
    }
    switch (Letter) {
      case 'd':
      case 'D':
      case 's':
      case 'S': {
        const std::string Num = NumToStr(A.Int);
        // The sign counts towards the width: -5 at width 3 is "0-5".
        if (Num.size() < Width) Out.append(Width - Num.size(), '0');
        Out += Num;
        break;
      }
      case 'x':
      case 'X':
        Out += NumToHex(A.Int, static_cast<int>(Width));
        break;
      default:
        break;  // an integer under any other letter writes nothing
    }
  }
  return Out;
}

std::string FormatMsg(std::string_view Format, std::initializer_list<TFmtArg> Args) {
  return FormatMsg(Format, Args.begin(), Args.size());
}

std::string PrintableText(std::string_view Text) {
  std::string Out(Text);
  for (char& C : Out)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
  return Out;
}
