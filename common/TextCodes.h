// The program's one text conversion: 8-bit texts in the process's ANSI code page (what
// crosses the program/library boundary), UTF-8 (files) and the system's wide strings.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The ANSI code page of the process: UTF-8 where the manifest's setting takes effect
// (Windows 10 1903 and later), a legacy one (1252, 1251, 932...) before.
UINT AnsiCodePage();

// Text in CodePage as wide characters; bytes not valid in it become what the system
// makes of them (U+FFFD for UTF-8).
std::wstring WideOf(std::string_view Text, UINT CodePage);
// Wide text in CodePage; a character without a form there becomes its default
// character ('?'), never a look-alike.
std::string NarrowOf(std::wstring_view Text, UINT CodePage);
// The same, telling whether every character had a form in CodePage.
bool NarrowExact(std::wstring_view Text, UINT CodePage, std::string& Out);
// Text from one code page in another (a copy when they are the same).
std::string Recode(std::string_view Text, UINT From, UINT To);

inline std::wstring AnsiToWide(std::string_view Text) {
  return WideOf(Text, AnsiCodePage());
}
inline std::string WideToAnsi(std::wstring_view Text) {
  return NarrowOf(Text, AnsiCodePage());
}
inline std::wstring Utf8ToWide(std::string_view Text) {
  return WideOf(Text, CP_UTF8);
}
inline std::string WideToUtf8(std::wstring_view Text) {
  return NarrowOf(Text, CP_UTF8);
}
inline std::string AnsiToUtf8(std::string_view Text) {
  return Recode(Text, AnsiCodePage(), CP_UTF8);
}
inline std::string Utf8ToAnsi(std::string_view Text) {
  return Recode(Text, CP_UTF8, AnsiCodePage());
}
