// TIniFile and WriteIniString on real files, and our reader against the system's.
#include "common/VelIniFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "common/IniText.h"
#include "support/TestSupport.h"

using namespace std::string_literals;

namespace {

// Lists the plain files in Dir, skipping folders including "." and "..", so tests can show that no
// temporary or extra file stays behind. The list is empty when nothing can be found.
std::vector<std::string> FilesIn(const TTempDir& Dir) {
  std::vector<std::string> Names;
  WIN32_FIND_DATAA Fd;
  const HANDLE H = FindFirstFileA(Dir.File("*").c_str(), &Fd);
  if (H == INVALID_HANDLE_VALUE) return Names;
  do {
    if (!(Fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Names.push_back(Fd.cFileName);
  } while (FindNextFileA(H, &Fd));
  FindClose(H);
  return Names;
}

class IniFileTest : public testing::Test {
 protected:
  // Each test gets its own temporary folder, and Ini resolves relative names against it rather
  // than against the test program's folder.
  IniFileTest() { Ini.ProgramDir = Dir.Path(); }
  TTempDir Dir;
  TIniFile Ini;
};

TEST_F(IniFileTest, CreateTakesTheProgramFolder) {
  // Fresh is built without the fixture's override, so it shows the defaults. No file is chosen,
  // and ProgramDir is the module path up to and including its last backslash.
  const TIniFile Fresh;
  EXPECT_TRUE(Fresh.FileName.empty());
  char Module[MAX_PATH];
  const DWORD Len = GetModuleFileNameA(nullptr, Module, MAX_PATH);
  ASSERT_GT(Len, 0u);
  const std::string Path(Module, Len);
  EXPECT_EQ(Fresh.ProgramDir, Path.substr(0, Path.rfind('\\') + 1));
}

TEST_F(IniFileTest, OpenResolvesNamesAgainstTheProgramFolder) {
  Dir.Write("a.ini", "[S]\r\nK=v\r\n");
  // A bare name is joined to ProgramDir. A leading backslash is not taken as the drive root but is
  // joined too, giving ProgramDir followed by ".\a.ini". Full paths and "\\?\" paths stay as
  // given.
  const struct {
    std::string Name;
    std::string FileName;
  } Cases[] = {
      {"a.ini", Dir.File("a.ini")},
      {"\\a.ini", Dir.Path() + ".\\a.ini"},
      {Dir.File("a.ini"), Dir.File("a.ini")},
      {"\\\\?\\" + Dir.File("a.ini"), "\\\\?\\" + Dir.File("a.ini")},
  };
  for (const auto& C : Cases) {
    // The same object opens each name in turn, so each Open replaces the file chosen before.
    ASSERT_TRUE(Ini.Open(C.Name)) << C.Name;
    EXPECT_EQ(Ini.FileName, C.FileName);
    EXPECT_EQ(Ini.ReadString("S", "K", "d"), "v") << C.Name;
  }
}

TEST_F(IniFileTest, FailedOpenSelectsNothingAndReadsGiveDefaults) {
  Dir.Write("a.ini", "[S]\r\nK=v\r\nN=5\r\nP=sub\r\n");
  // A missing file, an empty name and a folder each fail to open. The good Open before each one
  // shows that a failure also drops the earlier choice rather than keeping it.
  for (const std::string& Name : {"missing.ini"s, ""s, Dir.Path()}) {
    ASSERT_TRUE(Ini.Open("a.ini"));
    EXPECT_FALSE(Ini.Open(Name)) << Name;
    EXPECT_TRUE(Ini.FileName.empty());
    // Defaults come back untouched: no trimming, no quote removal, no resolving.
    EXPECT_EQ(Ini.ReadString("S", "K", "\"d\"  "), "\"d\"  ");
    EXPECT_EQ(Ini.ReadInteger("S", "N", -7), -7);
    EXPECT_EQ(Ini.ReadPath("S", "P", "rel\\"), "rel\\");
    // With no file chosen, a write fails instead of going anywhere.
    EXPECT_FALSE(Ini.WriteString("S", "K", "x"));
  }
  EXPECT_EQ(Dir.Read("a.ini"), "[S]\r\nK=v\r\nN=5\r\nP=sub\r\n");
}

// Nothing is cached: each read sees the file as it is now, and once it is gone the default comes
// back.
TEST_F(IniFileTest, ReadsTheFileAnewEachTime) {
  Dir.Write("a.ini", "[S]\r\nK=first\r\n");
  ASSERT_TRUE(Ini.Open("a.ini"));
  EXPECT_EQ(Ini.ReadString("S", "K", "d"), "first");
  Dir.Write("a.ini", "[S]\r\nK=second value\r\n");
  EXPECT_EQ(Ini.ReadString("S", "K", "d"), "second value");
  ASSERT_TRUE(DeleteFileA(Dir.File("a.ini").c_str()));
  EXPECT_EQ(Ini.ReadString("S", "K", "gone"), "gone");
}

TEST_F(IniFileTest, ReadStringCutsAtItsBuffer) {
  Dir.Write("a.ini", "[S]\r\nK=" + std::string(3000, 'x') + "\r\n");
  ASSERT_TRUE(Ini.Open("a.ini"));
  // The value is cut to StringBufferSize - 1 characters, leaving one place in the buffer for the
  // terminator.
  EXPECT_EQ(Ini.ReadString("S", "K", ""), std::string(TIniFile::StringBufferSize - 1, 'x'));
}

// Accepted forms are hex after "0x", "0X" or "$", blanks around the number, a sign, the full int32
// range and a value in double quotes. Anything else, including 2147483648 one past the top, gives
// the default. The default is -1 here, so every -1 in the table is a refusal.
TEST_F(IniFileTest, ReadIntegerTakesTheSettingsSyntax) {
  const struct {
    const char* Value;
    int32_t Expected;
  } Cases[] = {
      {"0x1F", 31}, {"0X1f", 31},  {"$10", 16}, {" 12", 12},  {"12 ", 12}, {"-5", -5},
      {"+7", 7},    {"2147483647", INT_MAX},  {"-2147483648", INT_MIN},  {"12a", -1},
      {"", -1},     {"0x", -1},   {"2147483648", -1}, {"1 2", -1}, {"\"3\"", 3},
  };
  for (const auto& C : Cases) {
    // Each round writes a new file and opens it again, so no case sees another's value.
    Dir.Write("a.ini", "[S]\r\nN=" + std::string(C.Value) + "\r\n");
    ASSERT_TRUE(Ini.Open("a.ini"));
    EXPECT_EQ(Ini.ReadInteger("S", "N", -1), C.Expected) << "[" << C.Value << "]";
  }
  EXPECT_EQ(Ini.ReadInteger("S", "Missing", 42), 42);
}

TEST_F(IniFileTest, ReadPathResolvesRelativeValues) {
  const std::string Pd = Dir.Path();
  // Rel and Lead both end up under ProgramDir, as a leading backslash does not mean the drive
  // root. Drive and Unc stay as written.
  Dir.Write("a.ini",
            "[P]\r\nRel=logs\\\r\nLead=\\logs\\\r\nDrive=D:\\x\\logs\\\r\nUnc=\\\\srv\\share\\\r\n"
            "Empty=\r\nLong=" + std::string(300, 'p') + "\r\n");
  ASSERT_TRUE(Ini.Open("a.ini"));
  EXPECT_EQ(Ini.ReadPath("P", "Rel", ""), Pd + "logs\\");
  EXPECT_EQ(Ini.ReadPath("P", "Lead", ""), Pd + "logs\\");
  EXPECT_EQ(Ini.ReadPath("P", "Drive", ""), "D:\\x\\logs\\");
  EXPECT_EQ(Ini.ReadPath("P", "Unc", ""), "\\\\srv\\share\\");
  // An empty value that is present in the file wins over the default and resolves to ProgramDir
  // alone. The default is used only when the key is missing, and it is resolved the same way.
  EXPECT_EQ(Ini.ReadPath("P", "Empty", "ignored"), Pd);
  EXPECT_EQ(Ini.ReadPath("P", "Missing", ""), Pd);
  EXPECT_EQ(Ini.ReadPath("P", "Missing", "HSFConn.txt"), Pd + "HSFConn.txt");
  // The value is cut to PathBufferSize - 1 characters before it is joined to ProgramDir.
  EXPECT_EQ(Ini.ReadPath("P", "Long", ""), Pd + std::string(TIniFile::PathBufferSize - 1, 'p'));
}

TEST(IniPath, AbsoluteMeansADriveColonOrTwoBackslashes) {
  // A path counts as absolute when it has a colon in second place, with any text after it as in
  // "c:rel", or two leading backslashes. A single backslash and plain names are relative.
  EXPECT_TRUE(TIniFile::IsAbsolutePath("C:"));
  EXPECT_TRUE(TIniFile::IsAbsolutePath("c:rel"));
  EXPECT_TRUE(TIniFile::IsAbsolutePath("\\\\srv"));
  EXPECT_FALSE(TIniFile::IsAbsolutePath("\\"));
  EXPECT_FALSE(TIniFile::IsAbsolutePath("\\x\\y"));
  EXPECT_FALSE(TIniFile::IsAbsolutePath("logs"));
  EXPECT_FALSE(TIniFile::IsAbsolutePath(""));
}

TEST_F(IniFileTest, WritesReplaceValuesAndKeepEverythingElse) {
  const std::string Original =
      "; Lumidex settings\r\n"
      "\r\n"
      "[Startup]\r\n"
      "TrayIcon=1\r\n"
      "\r\n"
      "[HostIPPorts]\r\n"
      "; scanned range\r\n"
      "PortNumStart = 1\r\n"
      "PortNumEnd=8192\r\n";
  Dir.Write("Lumidex.ini", Original);
  ASSERT_TRUE(Ini.Open("Lumidex.ini"));
  // Section and key are given in other case, yet the existing line is found. It keeps its own
  // spelling and its spaces around "=", and only the value changes.
  ASSERT_TRUE(Ini.WriteInteger("hostipports", "PORTNUMSTART", -5));
  // A new key goes at the end of its section, before the blank line that ends it. A new section
  // goes at the end of the file, after a blank line of its own.
  ASSERT_TRUE(Ini.WriteInteger("Startup", "AllowMultipleRun", 1));
  ASSERT_TRUE(Ini.WriteString("Interface", "LanguageFile", "lang\\German.ini"));
  EXPECT_EQ(Dir.Read("Lumidex.ini"),
            "; Lumidex settings\r\n"
            "\r\n"
            "[Startup]\r\n"
            "TrayIcon=1\r\n"
            "AllowMultipleRun=1\r\n"
            "\r\n"
            "[HostIPPorts]\r\n"
            "; scanned range\r\n"
            "PortNumStart = -5\r\n"
            "PortNumEnd=8192\r\n"
            "\r\n"
            "[Interface]\r\n"
            "LanguageFile=lang\\German.ini\r\n");
  EXPECT_EQ(Ini.ReadInteger("HostIPPorts", "PortNumStart", 0), -5);
  // No temporary or backup file is left next to it.
  EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"Lumidex.ini"});
}

TEST_F(IniFileTest, WriteIniStringCreatesTheFileAndTakesThePathAsItIs) {
  const std::string Path = Dir.File("new.ini");
  // The path is used as given, not resolved against a program folder, and the file is created. A
  // value with blanks at either end is written in double quotes, so both readers give the blanks
  // back.
  ASSERT_TRUE(WriteIniString(Path, "HostSessionsFiles", "DefaultHostName", "  server  "));
  EXPECT_EQ(Dir.Read("new.ini"), "[HostSessionsFiles]\r\nDefaultHostName=\"  server  \"\r\n");
  ASSERT_TRUE(Ini.Open(Path));
  EXPECT_EQ(Ini.ReadString("HostSessionsFiles", "DefaultHostName", ""), "  server  ");
  char System[64];
  GetPrivateProfileStringA("HostSessionsFiles", "DefaultHostName", "", System, sizeof System, Path.c_str());
  EXPECT_STREQ(System, "  server  ");

  // An empty path, a missing folder and a value with a line break all fail.
  EXPECT_FALSE(WriteIniString("", "S", "K", "v"));
  EXPECT_FALSE(WriteIniString(Dir.File("nofolder\\x.ini"), "S", "K", "v"));
  EXPECT_FALSE(WriteIniString(Path, "S", "K", "two\r\nlines"));
  EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"new.ini"});
}

// The old file must survive every way the write can fail, and no temporary may stay behind.
TEST_F(IniFileTest, AFailedWriteLeavesTheOldFileIntact) {
  const std::string Original = "[S]\r\n; keep me\r\nK=old\r\n";
  Dir.Write("a.ini", Original);
  ASSERT_TRUE(Ini.Open("a.ini"));

  {  // Another program holds the file without allowing it to be replaced.
    // The holder shares reading and writing but not deletion, so the file cannot be replaced while
    // it is open. The write must fail with an error set and leave no temporary behind.
    const HANDLE Holder = CreateFileA(Dir.File("a.ini").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(Holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Ini.WriteString("S", "K", "new"));
    EXPECT_NE(GetLastError(), 0u);
    CloseHandle(Holder);
    EXPECT_EQ(Dir.Read("a.ini"), Original);
    EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"a.ini"});
  }

  {  // The disk fills up halfway through the new content.
    // The hook stands in for the writer's file write: it writes half the data, sets
    // ERROR_DISK_FULL and fails. The error is taken right after the write, before the hook is
    // reset to nullptr for the writes that follow.
    SetIniWriteFileFn([](void* Handle, const char* Data, size_t Size) {
      DWORD Written = 0;
      WriteFile(static_cast<HANDLE>(Handle), Data, static_cast<DWORD>(Size / 2), &Written, nullptr);
      SetLastError(ERROR_DISK_FULL);
      return false;
    });
    const bool Written = Ini.WriteString("S", "K", "new");
    const DWORD Error = GetLastError();
    SetIniWriteFileFn(nullptr);
    EXPECT_FALSE(Written);
    EXPECT_EQ(Error, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(Dir.Read("a.ini"), Original);
    EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"a.ini"});
  }

  {  // A read-only file is not written, as with the system's own writer.
    // The attribute is cleared afterwards so that the final write can go through.
    ASSERT_TRUE(SetFileAttributesA(Dir.File("a.ini").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(Ini.WriteString("S", "K", "new"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SetFileAttributesA(Dir.File("a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(Dir.Read("a.ini"), Original);
  }

  // With nothing in the way, the same write now succeeds and changes only the value line.
  ASSERT_TRUE(Ini.WriteString("S", "K", "new"));
  EXPECT_EQ(Dir.Read("a.ini"), "[S]\r\n; keep me\r\nK=new\r\n");
}

// Several keys reach the file in one replace, or none of them does.
TEST_F(IniFileTest, WriteIniStringsSetsEveryKeyOrNone) {
  const std::string Original = "; by hand\r\n[A]\r\nX = 1\r\n";
  Dir.Write("a.ini", Original);
  const std::string Path = Dir.File("a.ini");
  // The last change cannot be written (a key holding "="): the first two stay out too.
  EXPECT_FALSE(WriteIniStrings(Path, {{"A", "X", "2"}, {"B", "Y", "3"}, {"B", "bad=key", "4"}}));
  // The file is byte for byte as before, so the two good changes were not written either.
  EXPECT_EQ(Dir.Read("a.ini"), Original);

  // One call does all three: X in A keeps its spacing, Z is added at the end of A, and B is
  // appended as a new section after a blank line.
  ASSERT_TRUE(WriteIniStrings(Path, {{"A", "X", "2"}, {"B", "Y", "3"}, {"A", "Z", "4"}}));
  EXPECT_EQ(Dir.Read("a.ini"), "; by hand\r\n[A]\r\nX = 2\r\nZ=4\r\n\r\n[B]\r\nY=3\r\n");
  // Nothing to set creates no file.
  EXPECT_TRUE(WriteIniStrings(Dir.File("none.ini"), {}));
  // Only a.ini exists, so the empty call made no file.
  EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"a.ini"});
}

// ---- Text in any script ----
// The tests carry the program's manifest, so the callers' code page is UTF-8 here.

constexpr char kGruesse[] = "Gr\xC3\xBC\xC3\x9F" "e";  // "Grüße"
constexpr char kCyrillic[] = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // "Иван"
constexpr char kGreek[] = "\xCE\x9D\xCE\xAF\xCE\xBA\xCE\xBF\xCF\x82";  // "Νίκος"
constexpr char kCjk[] = "\xE7\x94\xB0\xE4\xB8\xAD";  // "田中"

// The code page the system names for files that are neither marked nor UTF-8.
UINT LegacyCodePage() {
  // With LOCALE_RETURN_NUMBER the call writes a DWORD into the buffer, so its size is passed in
  // wchar_t units, which is two. CodePage stays 0 if the call fails, and the test checks for that.
  DWORD CodePage = 0;
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                 reinterpret_cast<LPWSTR>(&CodePage), sizeof(CodePage) / sizeof(wchar_t));
  return CodePage;
}

// Converts through UTF-16 with fixed buffers of 256 wide and 512 narrow characters, enough for the
// short texts here. A failed step gives a length of 0 and so an empty result.
std::string Recode(const std::string& Text, UINT From, UINT To) {
  wchar_t Wide[256] = {};
  const int N = MultiByteToWideChar(From, 0, Text.data(), static_cast<int>(Text.size()), Wide, 256);
  char Out[512] = {};
  const int M = WideCharToMultiByte(To, 0, Wide, N, Out, sizeof Out, nullptr, nullptr);
  return std::string(Out, M);
}

TEST(IniCodePage, TheTestsRunUnderTheProgramsUtf8CodePage) {
  // The message names the usual cause. Later tests assert the same thing, so each one run alone
  // still reports it.
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the test program lacks the program's manifest";
}

TEST_F(IniFileTest, UnicodeFilesReadAndWriteInTheirOwnEncoding) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  // A UTF-8 file with a byte order mark is read as it is. A new key is written in UTF-8, with the
  // mark kept at the front.
  Dir.Write("u8.ini", "\xEF\xBB\xBF[Sec]\r\nKey=caf\xC3\xA9\r\n");
  ASSERT_TRUE(Ini.Open("u8.ini"));
  EXPECT_EQ(Ini.ReadString("Sec", "Key", ""), "caf\xC3\xA9");
  ASSERT_TRUE(Ini.WriteString("Sec", "New", "\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(Dir.Read("u8.ini"), "\xEF\xBB\xBF[Sec]\r\nKey=caf\xC3\xA9\r\nNew=\xC3\xA9t\xC3\xA9\r\n");

  // A UTF-16LE file with its mark is read back as UTF-8. A write stores the new value as UTF-16LE
  // again and replaces only that line's value, and reading it back gives the same UTF-8 text.
  const std::string Utf16 = "\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0\xE9\0\r\0\n\0"s;
  Dir.Write("u16.ini", Utf16);
  ASSERT_TRUE(Ini.Open("u16.ini"));
  EXPECT_EQ(Ini.ReadString("S", "K", ""), "\xC3\xA9");
  ASSERT_TRUE(Ini.WriteString("S", "K", std::string("a") + kCjk));
  EXPECT_EQ(Dir.Read("u16.ini"), "\xFF\xFE[\0S\0]\0\r\0\n\0K\0=\0a\0\x30\x75\x2D\x4E\r\0\n\0"s);
  EXPECT_EQ(Ini.ReadString("S", "K", ""), std::string("a") + kCjk);
}

TEST_F(IniFileTest, NamesAndValuesInAnyScriptReadBackExactly) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  const std::string Text = std::string("[") + kCyrillic + "]\r\n" + kGreek + "=" + kCjk + "\r\n" +
                           "Users=" + kCyrillic + ", " + kGreek + ", " + kCjk + "\r\n";
  // The same text is tried with and without a mark, so unmarked UTF-8 must also be taken as UTF-8.
  for (const std::string& Mark : {""s, "\xEF\xBB\xBF"s}) {
    Dir.Write("names.ini", Mark + Text);
    ASSERT_TRUE(Ini.Open("names.ini"));
    EXPECT_EQ(Ini.ReadString(kCyrillic, kGreek, ""), kCjk) << "mark: " << Mark.size();
    EXPECT_EQ(Ini.ReadString(kCyrillic, "Users", ""), std::string(kCyrillic) + ", " + kGreek + ", " + kCjk);
    // A section and key that are not in the file give the default back unchanged, non-ASCII bytes
    // included.
    EXPECT_EQ(Ini.ReadString(kGreek, kGreek, kCyrillic), kCyrillic);  // defaults pass unchanged

    ASSERT_TRUE(Ini.WriteString(kCjk, kCjk, kGreek));
    // The new section with a non-ASCII name is appended after a blank line, in the file's own
    // encoding, with no mark added.
    EXPECT_EQ(Dir.Read("names.ini"), Mark + Text + "\r\n[" + kCjk + "]\r\n" + kCjk + "=" + kGreek + "\r\n");
    EXPECT_EQ(Ini.ReadString(kCjk, kCjk, ""), kGreek);
  }
}

TEST_F(IniFileTest, ALegacyFileIsReadInTheSystemsLegacyCodePageAndStaysLegacy) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  // The user's legacy code page must exist, must differ from UTF-8 and must hold the test's
  // letters. Otherwise the test stops instead of proving nothing.
  const UINT Legacy = LegacyCodePage();
  ASSERT_NE(Legacy, 0u);
  ASSERT_NE(Legacy, static_cast<UINT>(CP_UTF8));
  const std::string Gruesse = Recode(kGruesse, CP_UTF8, Legacy);
  ASSERT_EQ(Recode(Gruesse, Legacy, CP_UTF8), kGruesse) << "the legacy code page has no umlauts";
  // The same letters must have different bytes in the two code pages, so a wrong reading of the
  // file would show.
  ASSERT_NE(Gruesse, kGruesse);
  const std::string Oel = Recode("\xC3\x96l", CP_UTF8, Legacy);  // "Öl"
  const std::string Old = "[Common]\r\n1=" + Gruesse + "\r\n";
  Dir.Write("German.ini", Old);
  ASSERT_TRUE(Ini.Open("German.ini"));
  EXPECT_EQ(Ini.ReadString("Common", "1", ""), kGruesse);

  // A value the legacy code page holds is written in it; the other lines keep their bytes.
  ASSERT_TRUE(Ini.WriteString("Common", "2", "\xC3\x96l"));
  // The old lines keep their legacy bytes and the new line is written in legacy bytes too, with no
  // mark added.
  EXPECT_EQ(Dir.Read("German.ini"), Old + "2=" + Oel + "\r\n");
  EXPECT_EQ(Ini.ReadString("Common", "2", ""), "\xC3\x96l");

  // One it cannot hold turns the whole file into UTF-8 rather than losing the text.
  ASSERT_TRUE(Ini.WriteString("Common", "3", kCyrillic));
  // The whole file is now UTF-8 without a mark, with the older lines converted too. Every value
  // still reads back as before.
  EXPECT_EQ(Dir.Read("German.ini"),
            std::string("[Common]\r\n1=") + kGruesse + "\r\n2=\xC3\x96l\r\n3=" + kCyrillic + "\r\n");
  EXPECT_EQ(Ini.ReadString("Common", "1", ""), kGruesse);
  EXPECT_EQ(Ini.ReadString("Common", "3", ""), kCyrillic);
}

TEST_F(IniFileTest, TextThatIsNotUtf8IsNotWrittenIntoAUtf8File) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  const std::string Original = std::string("[S]\r\nK=") + kGreek + "\r\n";
  Dir.Write("a.ini", Original);
  ASSERT_TRUE(Ini.Open("a.ini"));
  // A stray byte would make the whole file read as legacy text from then on.
  EXPECT_FALSE(Ini.WriteString("S", "New", "caf\xE9"));
  // The write fails with ERROR_NO_UNICODE_TRANSLATION as its last error and changes nothing.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(Dir.Read("a.ini"), Original);
}

TEST_F(IniFileTest, ACutValueLosesACharacterWholeNotHalf) {
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  // The Fill x's leave exactly one byte of the buffer's StringBufferSize - 1 for the first byte of
  // a multi-byte character. That character is then dropped whole rather than cut.
  const size_t Fill = TIniFile::StringBufferSize - 2;  // the character straddles the last byte
  Dir.Write("a.ini", "[S]\r\nK=" + std::string(Fill, 'x') + kCjk + "\r\nP=" + std::string(300, 'p') + "\r\n");
  ASSERT_TRUE(Ini.Open("a.ini"));
  EXPECT_EQ(Ini.ReadString("S", "K", ""), std::string(Fill, 'x'));
}

TEST_F(IniFileTest, AWriteKeepsTheFilesAttributes) {
  // Hidden, archive and both together must each survive a replace.
  for (const DWORD Attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_ARCHIVE},
                                 DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE}}) {
    Dir.Write("a.ini", "[S]\r\nK=old\r\n");
    ASSERT_TRUE(SetFileAttributesA(Dir.File("a.ini").c_str(), Attributes));
    ASSERT_TRUE(Ini.Open("a.ini"));
    ASSERT_TRUE(Ini.WriteString("S", "K", "new")) << GetLastError();
    EXPECT_EQ(Dir.Read("a.ini"), "[S]\r\nK=new\r\n");
    // Archive may come on by itself: the file was written.
    const DWORD After = GetFileAttributesA(Dir.File("a.ini").c_str());
    // After may carry more bits, such as archive, but every bit that was set before must still be
    // set.
    EXPECT_EQ(After & Attributes, Attributes) << std::hex << After;
    EXPECT_EQ(FilesIn(Dir), std::vector<std::string>{"a.ini"});
    // The attributes are reset to normal before the next round rewrites the file.
    SetFileAttributesA(Dir.File("a.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

// Our reader against the system's GetPrivateProfileStringA, file by file and probe by probe.
struct TSystemCase {
  const char* Name;
  std::optional<std::string> Content;  // nullopt: no file at all
  // Plain false marks a file whose bytes differ from the text the system reads, such as a marked
  // UTF-8 or a UTF-16 file. For those, only the full TIniFile read is compared.
  bool Plain = true;                   // the bytes are what the system reads (UTF-8 callers)
};

// Writes ASCII text as UTF-16 after the little-endian mark, each byte followed by a zero byte.
// Utf16Be puts the zero byte first.
std::string Utf16Le(std::string_view Ascii) {
  std::string R = "\xFF\xFE";
  for (const char C : Ascii) R += {C, '\0'};
  return R;
}

std::string Utf16Be(std::string_view Ascii) {
  std::string R = "\xFE\xFF";
  for (const char C : Ascii) R += {'\0', C};
  return R;
}

// Each case is one file. "no file" writes nothing, so its Open fails, and only the byte-level
// reads of an empty text are compared with the system's read of a missing file.
const TSystemCase kSystemCases[] = {
    {"plain", "[Sec]\r\nKey=Val\r\nK=2\r\n"},
    {"spacing", "  [ Sec ]  \r\n \t Key  =  Val  \r\n\tK\t=\t \r\n"},
    {"repeated section", "[Sec]\nKey=1\n[Other]\nX=o\n[SEC]\nKey=2\nK=3\n"},
    {"repeated key", "[Sec]\nKey=1\nKEY=2\nkey\n"},
    {"key without =", "[Sec]\nKey\nKey=2\nK=\n"},
    {"comments", "; top\n[Sec]\n;Key=1\n# x\nKey=v ; c\n"},
    {"before any section", "Pre=1\nKey=0\n[]\nX=2\n[Sec]\nKey=s\n"},
    {"byte order mark", "\xEF\xBB\xBF[Sec]\r\nKey=Val\r\n"},
    {"only a byte order mark", "\xEF\xBB\xBF"},
    {"CR endings", "[Sec]\rKey=v\rK=w"},
    {"blank lines", "\r\n\t\r\n[Sec]\r\n\r\n\r\n\tKey\t=\tv\t\r\n\r\n"},
    {"quotes", "[Sec]\nKey=\"quoted\"\nK='  sp  '\nX=\"mis'\n[Other]\nKey=\"\"\nK=\"\nX=\"a\"b\"\n"},
    {"brackets and =", "[a]b]\nKey=v\n[Sec] ; c\nK=a=b\n=e\n"},
    {"broken headers", "[Sec\nKey=v\n[Sec]\n[Sec\nK=w\n"},
    {"NUL bytes", "[Sec]\nKey=a\0b\nK\0x=ab\n[S2\0x]\nKey=n\n"s},
    {"other blanks", "[Sec]\x1a\r\n\x1aKey=\v\fVal\x1a\r\nK=v\xC2\xA0\r\n"},
    {"long values", "[Sec]\nKey=" + std::string(5000, 'x') + "\nK=" + std::string(2047, 'y') +
                        "\nX=" + std::string(2046, 'z') + "\n"},
    {"non-ASCII unmarked", "[Sec]\nKey=\xC3\xA9t\xC3\xA9\n[\xC3\x89t]\nKey=v\n[\xC3\xA9t]\nX=w\n"},
    {"empty file", ""},
    {"no file", std::nullopt},
    {"UTF-8 text", "\xEF\xBB\xBF[Sec]\r\nKey=caf\xC3\xA9\r\nK=\"\xC3\xA9\"\r\n", false},
    {"UTF-16LE", Utf16Le("[Sec]\r\nKey=Val\r\nK = 'q' \r\n"), false},
    {"UTF-16BE", Utf16Be("[Sec]\r\nKey=Val\r\n"), false},
};

// Probes vary case, blanks around names, empty names and a comment-like key, and use names that
// exist only in some files.
const char* const kSections[] = {"Sec", "sEC", " Sec\t", "", "Other", "a]b", "S2", "\xC3\xA9t", "Missing"};
const char* const kKeys[] = {"Key", "KEY", " key\t", "K", ";Key", "", "Pre", "X", "Missing"};
// Defaults with trailing blanks, a tab and quotes test how each reader prepares a default.
const char* const kDefaults[] = {"d", "", "abc   ", "  ", "a\t", "\"q\"", "'long default'"};
// Sizes 1, 2 and 5 cut values short, while 2048 lets most values through whole.
const size_t kBuffers[] = {1, 2, 5, 2048};

// At one size Wine's reader keeps a character less than the buffer rule says: a quoted
// value exactly one character too long. Our reader follows the rule; those probes are skipped.
bool AtWinesQuoteBoundary(std::string_view Content, const char* Section, const char* Key,
                          const char* Default, size_t Buffer) {
  std::string V;
  // V is the value found or the default as prepared. A probe is skipped when V is wrapped in
  // matching quotes and its inner length is Buffer - 1. For example, with Buffer 5, "'abcd'" has
  // six characters, four of them inside.
  if (!IniFindValue(Content, Section, Key, V)) V = IniPrepareDefault(Default);
  return V.size() >= 2 && (V[0] == '"' || V[0] == '\'') && V.back() == V[0] && V.size() - 2 == Buffer - 1;
}

std::string SystemRead(const char* Section, const char* Key, const char* Default, size_t Buffer,
                       const std::string& Path) {
  // The buffer gets one extra byte and a fill of 0x7F, but only the Len bytes the call reports are
  // compared.
  std::vector<char> Out(Buffer + 1, '\x7F');
  const DWORD Len = GetPrivateProfileStringA(Section, Key, Default, Out.data(), static_cast<DWORD>(Buffer),
                                             Path.c_str());
  return std::string(Out.data(), Len);
}

TEST(IniSystemComparison, OurReaderAgreesWithTheSystems) {
  TTempDir Dir;
  int Index = 0;
  int Compared = 0;
  for (const TSystemCase& C : kSystemCases) {
    // Each case gets its own file, so no read can see an earlier case's content.
    const std::string Path = Dir.File("cmp" + std::to_string(Index++) + ".ini");
    if (C.Content) {
      ASSERT_TRUE(WriteWholeFile(Path, *C.Content));
    }
    const std::string Content = C.Content.value_or("");
    TIniFile Ini;
    // Open succeeds exactly when a file was written.
    ASSERT_EQ(Ini.Open(Path), C.Content.has_value());
    for (const char* Section : kSections) {
      for (const char* Key : kKeys) {
        for (const char* Default : kDefaults) {
          SCOPED_TRACE(std::string(C.Name) + " [" + Section + "] " + Key + " default [" + Default + "]");
          if (C.Content) {
            // The full-size read through TIniFile runs for every case with a file, marked or not.
            EXPECT_EQ(Ini.ReadString(Section, Key, Default),
                      SystemRead(Section, Key, Default, TIniFile::StringBufferSize, Path));
            ++Compared;
          }
          if (!C.Plain) continue;
          // Byte-level reads at each buffer size compare the parser alone against the system.
          for (const size_t Buffer : kBuffers) {
            if (AtWinesQuoteBoundary(Content, Section, Key, Default, Buffer)) continue;
            const std::string Ours = IniReadString(Content, Section, Key, Default, Buffer);
            // A buffer that ends inside a character: the parser counts bytes, the system
            // leaves the buffer undefined; TIniFile drops the character (tested above).
            if (Utf8WithoutCutTail(Ours) != Ours) continue;
            EXPECT_EQ(Ours, SystemRead(Section, Key, Default, Buffer, Path)) << "buffer " << Buffer;
            ++Compared;
          }
        }
      }
    }
  }
  // Each case brings 9 × 9 × 7 = 567 probes, and this floor makes sure the skips above cannot
  // quietly empty the test.
  EXPECT_GT(Compared, 5000);
}

}  // namespace
