// The program's one text conversion between the ANSI code page, UTF-8 and wide strings.
#include "common/TextCodes.h"

#include <cstdint>

namespace {

// The system's conversions take int lengths; a longer text is not one the program has.
bool FitsInt(size_t Size) {
  return Size <= static_cast<size_t>(INT32_MAX);
}

// What the system's no-best-fit call answers for code pages that take no flags
// (UTF-7, the ISO-2022 family, the symbol page): they have no best fit to put in.
bool TakesNoFlags(DWORD Error) {
  return Error == ERROR_INVALID_FLAGS || Error == ERROR_INVALID_PARAMETER;
}

}  // namespace

UINT AnsiCodePage() {
  return GetACP();
}

std::wstring WideOf(std::string_view Text, UINT CodePage) {
  if (Text.empty() || !FitsInt(Text.size())) return {};
  const int Length = static_cast<int>(Text.size());
  const int Size = MultiByteToWideChar(CodePage, 0, Text.data(), Length, nullptr, 0);
  if (Size <= 0) return {};
  std::wstring Wide(static_cast<size_t>(Size), L'\0');
  const int Done = MultiByteToWideChar(CodePage, 0, Text.data(), Length, Wide.data(), Size);
  Wide.resize(static_cast<size_t>(Done > 0 ? Done : 0));
  return Wide;
}

bool NarrowExact(std::wstring_view Text, UINT CodePage, std::string& Out) {
  Out.clear();
  if (Text.empty()) return true;
  if (!FitsInt(Text.size())) return false;
  const int Length = static_cast<int>(Text.size());
  // UTF-8 holds every character and takes neither the flag nor the question.
  const bool Utf8 = CodePage == CP_UTF8;
  DWORD Flags = Utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL Lost = FALSE;
  BOOL* LostOut = Utf8 ? nullptr : &Lost;
  int Size = WideCharToMultiByte(CodePage, Flags, Text.data(), Length, nullptr, 0, nullptr, LostOut);
  if (Size <= 0 && Flags && TakesNoFlags(GetLastError())) {
    Flags = 0;
    LostOut = nullptr;
    Size = WideCharToMultiByte(CodePage, Flags, Text.data(), Length, nullptr, 0, nullptr, nullptr);
  }
  if (Size <= 0) return false;
  Out.assign(static_cast<size_t>(Size), '\0');
  const int Done = WideCharToMultiByte(CodePage, Flags, Text.data(), Length, Out.data(), Size, nullptr, LostOut);
  Out.resize(static_cast<size_t>(Done > 0 ? Done : 0));
  return Done > 0 && !Lost;
}

std::string NarrowOf(std::wstring_view Text, UINT CodePage) {
  std::string Out;
  NarrowExact(Text, CodePage, Out);
  return Out;
}

std::string Recode(std::string_view Text, UINT From, UINT To) {
  return From == To ? std::string(Text) : NarrowOf(WideOf(Text, From), To);
}
