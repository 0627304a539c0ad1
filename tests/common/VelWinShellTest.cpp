// System error texts and ANSI/wide conversion.
#include "common/VelWinShell.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <string>

namespace {

// The raw text the system itself gives for Code from Source, "" when it has none.
std::string RawText(DWORD Flags, HMODULE Source, DWORD Code) {
  char* Buf = nullptr;
  const DWORD Len = FormatMessageA(Flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, Source,
                                   Code, 0, reinterpret_cast<LPSTR>(&Buf), 0, nullptr);
  std::string Text = (Len && Buf) ? std::string(Buf, Len) : std::string();
  if (Buf) LocalFree(Buf);
  return Text;
}

bool EndsInLineBreak(const std::string& S) { return !S.empty() && (S.back() == '\r' || S.back() == '\n'); }

}  // namespace

TEST(GetSysErrorText, AccessDeniedWithoutLineBreak) {
  const std::string Raw = RawText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED);
  ASSERT_FALSE(Raw.empty());
  const std::string Text = GetSysErrorText(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Text.empty());
  EXPECT_FALSE(EndsInLineBreak(Text)) << Text;
  EXPECT_EQ(Raw.compare(0, Text.size(), Text), 0) << Raw << " / " << Text;  // same text, only the end cut
  EXPECT_EQ(Raw.find_first_not_of("\r\n", Text.size()), std::string::npos);
}

TEST(GetSysErrorText, SystemCodesGiveTheSystemText) {
  for (DWORD Code : {DWORD(ERROR_SUCCESS), DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_NOT_ENOUGH_MEMORY),
                     DWORD(WSAECONNREFUSED), DWORD(ERROR_BAD_NETPATH)}) {
    const std::string Raw = RawText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, Code);
    if (Raw.empty()) continue;  // the platform has no text; the fallback test covers that path
    std::string Expected = Raw;
    while (EndsInLineBreak(Expected)) Expected.pop_back();
    EXPECT_EQ(GetSysErrorText(Code), Expected) << Code;
  }
}

// Mended: network-management codes get their text from the network message module.
TEST(GetSysErrorText, NetworkManagementCodesUseTheNetworkMessageModule) {
  HMODULE NetMsg = LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!NetMsg) GTEST_SKIP() << "no netmsg.dll on this platform";
  int Checked = 0;
  // NERR_UserNotFound, NERR_GroupNotFound, NERR_NetNameNotFound, NERR_ServerNotStarted, NERR_DCNotFound.
  for (DWORD Code : {2221u, 2220u, 2310u, 2114u, 2453u}) {
    if (!RawText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, Code).empty()) continue;  // also a system code
    std::string Expected = RawText(FORMAT_MESSAGE_FROM_HMODULE, NetMsg, Code);
    if (Expected.empty()) continue;
    while (EndsInLineBreak(Expected)) Expected.pop_back();
    EXPECT_EQ(GetSysErrorText(Code), Expected) << Code;
    ++Checked;
  }
  FreeLibrary(NetMsg);
  if (Checked == 0) GTEST_SKIP() << "netmsg.dll has none of the texts";
}

// Mended: a code without any text gives a text that names the code.
TEST(GetSysErrorText, UnknownCodeNamesTheCode) {
  // Bit 29 marks application-defined codes, which no system table holds; 2998 is an
  // unassigned network-management code, so it also goes through the module lookup.
  for (DWORD Code : {0x20001234u, 0x2FFFFFFFu, 2998u}) {
    if (!RawText(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, Code).empty()) continue;
    HMODULE NetMsg = LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const bool InNetMsg = NetMsg && !RawText(FORMAT_MESSAGE_FROM_HMODULE, NetMsg, Code).empty();
    if (NetMsg) FreeLibrary(NetMsg);
    if (InNetMsg) continue;
    EXPECT_EQ(GetSysErrorText(Code), "Unknown error " + std::to_string(Code) + ".");
  }
}

TEST(StrToWide, ConvertsIntoAZeroFilledBufferOfTheRightSize) {
  EXPECT_EQ(StrToWide(nullptr), nullptr);

  const struct {
    const char* In;
    const wchar_t* Out;
  } Cases[] = {{"", L""}, {"a", L"a"}, {"\\\\HOST\\share$", L"\\\\HOST\\share$"}};
  for (const auto& C : Cases) {
    wchar_t* W = StrToWide(C.In);
    ASSERT_NE(W, nullptr) << C.In;
    EXPECT_STREQ(W, C.Out);
    EXPECT_EQ(_msize(W), strlen(C.In) * 2 + 2) << C.In;
    WideFree(W);
    EXPECT_EQ(W, nullptr);
  }
}

TEST(StrToWide, NonAsciiFollowsTheAnsiCodePage) {
  // 0xE9 is a single character in every single-byte ANSI code page; a double-byte
  // page would read it as a lead byte, so the test holds only for the former.
  CPINFO Info{};
  if (!GetCPInfo(CP_ACP, &Info) || Info.MaxCharSize != 1) GTEST_SKIP() << "double-byte ANSI code page";
  const char* In = "caf\xE9";
  wchar_t Expected[8] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, In, -1, Expected, 8), 5);
  wchar_t* W = StrToWide(In);
  ASSERT_NE(W, nullptr);
  EXPECT_STREQ(W, Expected);
  EXPECT_NE(W[3], L'\0');
  PChar Back = WideToStr(W);
  ASSERT_NE(Back, nullptr);
  EXPECT_STREQ(Back, In);  // round trip through the ANSI code page
  StrFree(Back);
  WideFree(W);
}

TEST(WideToStr, ConvertsAndGivesNilForEmpty) {
  EXPECT_EQ(WideToStr(nullptr), nullptr);
  EXPECT_EQ(WideToStr(L""), nullptr);
  PChar S = WideToStr(L"WORKGROUP\\pc-01");
  ASSERT_NE(S, nullptr);
  EXPECT_STREQ(S, "WORKGROUP\\pc-01");
  StrFree(S);

  // Round trip of every printable ASCII character.
  std::string Ascii;
  for (char C = 0x20; C < 0x7F; ++C) Ascii += C;
  wchar_t* W = StrToWide(Ascii.c_str());
  PChar Back = WideToStr(W);
  ASSERT_NE(Back, nullptr);
  EXPECT_EQ(std::string(Back), Ascii);
  StrFree(Back);
  WideFree(W);

  wchar_t* Nil = nullptr;
  WideFree(Nil);
  EXPECT_EQ(Nil, nullptr);
}
