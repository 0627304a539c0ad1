// The program's one text conversion, with explicit code pages (the test program's own
// ANSI code page is UTF-8 from the manifest).
#include "common/TextCodes.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextCodes, ConvertsBetweenCodePagesUtf8AndWideWithoutLookAlikes) {
  const struct {
    std::wstring Wide;
    UINT CodePage;
    std::string Narrow;
    bool Exact;
  } Cases[] = {
      {L"", 1252, "", true},
      {L"M\u00FCller \u00C6r\u00F8", 1252, "M\xFCller \xC6r\xF8", true},
      {L"M\u00FCller", CP_UTF8, "M\xC3\xBCller", true},
      {L"\u0418\u0432\u0430\u043D\u043E\u0432", 1251, "\xC8\xE2\xE0\xED\xEE\xE2", true},
      {L"\u6771\u4EAC", 932, "\x93\x8C\x8B\x9E", true},
      {L"\u6771\u4EAC \U0001F600", CP_UTF8, "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80", true},
      // No best fit: a look-alike could name another user or file.
      {L"\u0101dmin", 1252, "?dmin", false},
      {L"\u0418", 1252, "?", false},
      {L"\u221Eroot", 1252, "?root", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Narrow + " in " + std::to_string(Case.CodePage));
    std::string Out = "stale";
    EXPECT_EQ(NarrowExact(Case.Wide, Case.CodePage, Out), Case.Exact);
    EXPECT_EQ(Out, Case.Narrow);
    EXPECT_EQ(NarrowOf(Case.Wide, Case.CodePage), Case.Narrow);
    if (Case.Exact) {
      EXPECT_TRUE(WideOf(Case.Narrow, Case.CodePage) == Case.Wide);
      EXPECT_EQ(Recode(Case.Narrow, Case.CodePage, CP_UTF8), NarrowOf(Case.Wide, CP_UTF8));
    }
  }
  // Bytes that are no UTF-8 become the replacement character, never nothing.
  EXPECT_TRUE(WideOf("a\xFF" "b", CP_UTF8) == L"a\uFFFDb");
  // The program's own code page, here UTF-8 from the manifest.
  EXPECT_EQ(AnsiCodePage(), static_cast<UINT>(CP_UTF8));
  EXPECT_EQ(AnsiToUtf8("M\xC3\xBCller"), "M\xC3\xBCller");
  EXPECT_TRUE(AnsiToWide("M\xC3\xBCller") == L"M\u00FCller");
}
