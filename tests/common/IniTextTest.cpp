// The ini text reader and editor; portable, so it also runs natively under the sanitizers.
#include "common/IniText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

using namespace std::string_literals;

namespace {

// Big enough for every value in the table except the long one; the "long value cut" row expects
// kBig - 1 characters, so one place of the buffer goes to the end mark: a value of 5000 x's and a
// y reads back as 2047 x's.
constexpr size_t kBig = 2048;

// One row of the reader's table: the text to read, the section and key asked for, the default
// given back when the key is missing, and the buffer size handed to the reader; Expected is what
// IniReadString must return. Name becomes part of the test's name.
struct TReadCase {
  const char* Name;
  std::string Text;
  const char* Section;
  const char* Key;
  const char* Default;
  // Buffer counts the end mark too, as the rows show: 4 gives "abc", while 1 and 0 both give "".
  size_t Buffer;
  std::string Expected;
};

// Each expectation was measured against the system's reader.
const TReadCase kReadCases[] = {
    {"plain", "[Sec]\r\nKey=Val\r\n", "Sec", "Key", "d", kBig, "Val"},
    {"names ignore case", "[Sec]\r\nKey=Val\r\n", "sEC", "KEY", "d", kBig, "Val"},
    {"blanks inside brackets", "[ Sec\t]\r\nKey=Val\r\n", "Sec", "Key", "d", kBig, "Val"},
    {"odd spacing", "  [Sec]  \r\n \t Key  =  Val  \r\n", " Sec\t", "\tKey ", "d", kBig, "Val"},
    {"VT FF and ^Z are blanks", "[Sec]\r\n\x1a Key=\v\fVal\x1a\r\n", "Sec\x1a", "Key\v", "d", kBig, "Val"},
    {"NBSP is not a blank", "[Sec]\nKey=Val\xa0\n", "Sec", "Key", "d", kBig, "Val\xa0"},
    {"missing section", "[Sec]\nKey=Val\n", "Other", "Key", "d", kBig, "d"},
    {"missing key", "[Sec]\nKey=Val\n", "Sec", "Other", "d", kBig, "d"},
    {"empty text", "", "Sec", "Key", "d", kBig, "d"},
    {"key of a later section", "[A]\nKey=1\n[B]\nKey=2\n", "b", "key", "d", kBig, "2"},
    {"repeated section is never read", "[Sec]\nKey=1\n[Other]\n[SEC]\nKey2=2\n", "Sec", "Key2", "d", kBig, "d"},
    {"first key wins", "[Sec]\nKey=1\nKEY=2\n", "Sec", "Key", "d", kBig, "1"},
    {"key without = hides a later one", "[Sec]\nKey\nKey=2\n", "Sec", "Key", "d", kBig, "d"},
    {"empty value is not missing", "[Sec]\nKey=\n", "Sec", "Key", "d", kBig, ""},
    {"value holds =", "[Sec]\na=b=c\n", "Sec", "a", "d", kBig, "b=c"},
    {"empty key name", "[Sec]\n=v\n", "Sec", "", "d", kBig, "v"},
    {"semicolon lines are keys", "[Sec]\n;Key=1\n", "Sec", ";Key", "d", kBig, "1"},
    {"comment lines do not disturb", "[Sec]\n; a comment\n# another\nKey=1\n", "Sec", "Key", "d", kBig, "1"},
    {"no inline comments", "[Sec]\nKey=v ; c\n", "Sec", "Key", "d", kBig, "v ; c"},
    {"text after the header", "[Sec] ; c\nKey=v\n", "Sec", "Key", "d", kBig, "v"},
    {"last bracket closes the name", "[a]b]\nKey=v\n", "a]b", "Key", "d", kBig, "v"},
    {"header without bracket is a key", "[Sec\nKey=v\n", "", "Key", "d", kBig, "v"},
    {"keys before any section", "Pre=1\n[Sec]\n", "", "Pre", "d", kBig, "1"},
    {"leading section hides []", "[]\nX=2\n", "", "X", "d", kBig, "d"},
    {"blank lines", "\r\n  \t\r\n[Sec]\r\n\r\n\r\n  Key=v\r\n\r\n", "Sec", "Key", "d", kBig, "v"},
    {"LF endings", "[Sec]\nKey=v\n", "Sec", "Key", "d", kBig, "v"},
    {"CR endings", "[Sec]\rKey=v\r", "Sec", "Key", "d", kBig, "v"},
    {"no final line end", "[Sec]\r\nKey=v", "Sec", "Key", "d", kBig, "v"},
    {"UTF-8 byte order mark", "\xEF\xBB\xBF[Sec]\r\nKey=Val\r\n", "Sec", "Key", "d", kBig, "Val"},
    {"byte order mark before a leading key", "\xEF\xBB\xBFKey=Val\r\n", "", "Key", "d", kBig, "Val"},
    {"non-ASCII letters keep their case", "[\xc9t]\nKey=v\n", "\xe9t", "Key", "d", kBig, "d"},
    {"double quotes removed", "[Sec]\nKey=\"quoted\"\n", "Sec", "Key", "d", kBig, "quoted"},
    {"blanks inside quotes kept", "[Sec]\nKey= \"  sp  \" \n", "Sec", "Key", "d", kBig, "  sp  "},
    {"single quotes removed", "[Sec]\nKey='sq'\n", "Sec", "Key", "d", kBig, "sq"},
    {"mismatched quotes kept", "[Sec]\nKey=\"mis'\n", "Sec", "Key", "d", kBig, "\"mis'"},
    {"lone quote kept", "[Sec]\nKey=\"\n", "Sec", "Key", "d", kBig, "\""},
    {"two quotes give empty", "[Sec]\nKey=\"\"\n", "Sec", "Key", "d", kBig, ""},
    {"only the outer quotes go", "[Sec]\nKey=\"a\"b\"\n", "Sec", "Key", "d", kBig, "a\"b"},
    {"NUL ends a value", "[Sec]\nKey=a\0b\n"s, "Sec", "Key", "d", kBig, "a"},
    {"NUL ends a key name", "[Sec]\nKey\0x=ab\n"s, "Sec", "Key", "d", kBig, "ab"},
    {"NUL ends a section name", "[Sec\0x]\nKey=ab\n"s, "Sec", "Key", "d", kBig, "ab"},
    {"long names", "[" + std::string(3000, 's') + "]\n" + std::string(3000, 'k') + "=v\n",
     nullptr, nullptr, "d", kBig, "v"},
    {"long value cut", "[Sec]\nKey=" + std::string(5000, 'x') + "y\n", "Sec", "Key", "d", kBig,
     std::string(kBig - 1, 'x')},
    {"buffer of 4", "[Sec]\nKey=abcdef\n", "Sec", "Key", "d", 4, "abc"},
    {"buffer of 1", "[Sec]\nKey=abcdef\n", "Sec", "Key", "d", 1, ""},
    {"buffer of 0", "[Sec]\nKey=abcdef\n", "Sec", "Key", "d", 0, ""},
    {"quoted value, room to spare", "[Sec]\nKey=\"abcdef\"\n", "Sec", "Key", "d", 8, "abcdef"},
    {"quoted value cut", "[Sec]\nKey=\"abcdef\"\n", "Sec", "Key", "d", 6, "abcde"},
    // One short of room: the buffer rule keeps six characters (Wine's reader keeps five).
    {"quoted value one short", "[Sec]\nKey=\"abcdef\"\n", "Sec", "Key", "d", 7, "abcdef"},
    {"default loses trailing blanks", "[Sec]\n", "Sec", "Key", "abc   ", kBig, "abc"},
    {"blank default keeps one blank", "[Sec]\n", "Sec", "Key", "   ", kBig, " "},
    {"default keeps inner blanks", "[Sec]\n", "Sec", "Key", "a  b  ", kBig, "a  b"},
    {"default keeps a trailing tab", "[Sec]\n", "Sec", "Key", "a\t", kBig, "a\t"},
    {"default loses quotes", "[Sec]\n", "Sec", "Key", "\" a \"  ", kBig, " a "},
    {"default cut", "[Sec]\n", "Sec", "Key", "abcdef", 4, "abc"},
};

// Runs each row of kReadCases as its own test, so one failing row names itself and does not hide
// the others.
class IniReadTest : public testing::TestWithParam<TReadCase> {};

TEST_P(IniReadTest, ReadsAsTheSystem) {
  const TReadCase& C = GetParam();
  // nullptr stands for the file's own long names.
  const std::string Section = C.Section ? C.Section : std::string(3000, 's');
  // Both long names are built here to match the 3000-character header and key that the "long
  // names" row writes into its text, since the table holds them as nullptr.
  const std::string Key = C.Key ? C.Key : std::string(3000, 'k');
  // The text goes in as a std::string, so the NUL bytes of the rows built with the s suffix reach
  // the reader instead of ending the literal early.
  EXPECT_EQ(IniReadString(C.Text, Section, Key, C.Default, C.Buffer), C.Expected);
}

// Test names may hold only letters, digits and underscores, so the generator maps every other byte
// to '_' and adds the row index to keep names unique; "buffer of 4", at index 43, becomes
// buffer_of_4_43.
INSTANTIATE_TEST_SUITE_P(Table, IniReadTest, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<TReadCase>& Info) {
                           std::string N;
                           for (const char* P = Info.param.Name; *P; ++P)
                             N += (std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_');
                           return N + "_" + std::to_string(Info.index);
                         });

// A marker default and a large buffer, so a missing key ("<missing>") is told apart from an empty
// value ("").
std::string Read(const std::string& Text, const char* Section, const char* Key) {
  return IniReadString(Text, Section, Key, "<missing>", kBig);
}

// IniFindValue returns false both for a key line without '=' and for a missing section; on true V
// holds the value with its outer blanks trimmed but its quotes kept, where IniReadString would
// strip them.
TEST(IniFindValue, TellsMissingFromEmptyAndKeepsQuotes) {
  // V starts non-empty, so the later check that it is "" shows the call wrote it.
  std::string V = "x";
  EXPECT_FALSE(IniFindValue("[S]\nK\n", "S", "K", V));
  EXPECT_FALSE(IniFindValue("[S]\nK=1\n", "T", "K", V));
  ASSERT_TRUE(IniFindValue("[S]\nK=\n", "S", "K", V));
  EXPECT_EQ(V, "");
  ASSERT_TRUE(IniFindValue("[S]\nK = \"q\" \n", "S", "K", V));
  EXPECT_EQ(V, "\"q\"");
}

TEST(IniSetValue, ReplacesAValueAndKeepsEveryOtherByte) {
  std::string Text =
      "; Lumidex settings\r\n"
      "\r\n"
      "[Startup]\r\n"
      "TrayIcon = 1   \r\n"
      "AllowMultipleRun=0\r\n"
      "\r\n"
      "[HostIPPorts]\r\n"
      "PortNumEnd=8192\r\n";
  // The section and key are asked for in another case than the file writes them; only the value's
  // bytes may change, while the blanks after it, the CRLF endings, the comment and the other
  // sections stay as they were.
  ASSERT_TRUE(IniSetValue(Text, "startup", "TRAYICON", "0"));
  EXPECT_EQ(Text,
            "; Lumidex settings\r\n"
            "\r\n"
            "[Startup]\r\n"
            "TrayIcon = 0   \r\n"
            "AllowMultipleRun=0\r\n"
            "\r\n"
            "[HostIPPorts]\r\n"
            "PortNumEnd=8192\r\n");
}

TEST(IniSetValue, GivesAValueToAKeyWithoutOne) {
  // The bare "Key" line is the one the reader finds first, and it hides "Key=old" (see the "key
  // without =" row); the writer therefore gives that line its value, between the name and its
  // trailing blanks, and leaves the later line alone.
  std::string Text = "[S]\n  Key  \nKey=old\n";
  ASSERT_TRUE(IniSetValue(Text, "S", "key", "new"));
  EXPECT_EQ(Text, "[S]\n  Key=new  \nKey=old\n");
}

TEST(IniSetValue, AddsAKeyAfterTheSectionsLastEntry) {
  std::string Text =
      "[A]\n"
      "x=1\n"
      "\n"
      "; about B\n"
      "[B]\n"
      "y=2\n";
  // The new key goes right after x=1, the last entry of [A], so the blank line and the comment
  // before [B] stay with [B].
  ASSERT_TRUE(IniSetValue(Text, "A", "z", "3"));
  EXPECT_EQ(Text,
            "[A]\n"
            "x=1\n"
            "z=3\n"
            "\n"
            "; about B\n"
            "[B]\n"
            "y=2\n");
}

TEST(IniSetValue, AddsAKeyToAnEmptySectionAndAfterAnUnendedLastLine) {
  // [A] has no entries and the last line has no line end; the new key in [A] goes straight after
  // its header, and before z=3 a CRLF ends "y=2", with every added line in the file's CRLF.
  std::string Text = "[A]\r\n[B]\r\ny=2";
  ASSERT_TRUE(IniSetValue(Text, "A", "x", "1"));
  ASSERT_TRUE(IniSetValue(Text, "B", "z", "3"));
  EXPECT_EQ(Text, "[A]\r\nx=1\r\n[B]\r\ny=2\r\nz=3\r\n");
}

TEST(IniSetValue, AppendsANewSectionInTheFilesLineEndings) {
  // Section and key are trimmed of blanks; a missing section is added after one blank line, in the
  // file's own line ending: LF here, CRLF for an empty text, and no second blank line when the
  // text already ends in one.
  std::string Text = "[A]\nx=1";
  ASSERT_TRUE(IniSetValue(Text, " New ", " Key ", "v"));
  EXPECT_EQ(Text, "[A]\nx=1\n\n[New]\nKey=v\n");
  std::string Empty;
  ASSERT_TRUE(IniSetValue(Empty, "S", "K", "v"));
  EXPECT_EQ(Empty, "[S]\r\nK=v\r\n");
  std::string EndsBlank = "[A]\r\nx=1\r\n\r\n";
  ASSERT_TRUE(IniSetValue(EndsBlank, "B", "K", "v"));
  EXPECT_EQ(EndsBlank, "[A]\r\nx=1\r\n\r\n[B]\r\nK=v\r\n");
}

TEST(IniSetValue, WritesIntoTheSectionTheReaderUses) {
  // Only the first [S] is ever read, so the write must land there and leave the second K=2 as it
  // was.
  std::string Text = "[S]\nK=1\n[S]\nK=2\n";
  ASSERT_TRUE(IniSetValue(Text, "S", "K", "x"));
  EXPECT_EQ(Text, "[S]\nK=x\n[S]\nK=2\n");
  std::string Leading = "\xEF\xBB\xBF; top\n[S]\n";
  // The "" section is the part before any header; its new key goes after the byte order mark but
  // before the comment, so the mark stays at the very start and the key reads back.
  ASSERT_TRUE(IniSetValue(Leading, "", "K", "v"));
  EXPECT_EQ(Leading, "\xEF\xBB\xBFK=v\n; top\n[S]\n");
  EXPECT_EQ(Read(Leading, "", "K"), "v");
}

// Each tuple would not read back as written: a CR, LF or NUL in the value or a name would end the
// line or the name, '=' in a key would split it, and a key written as [K] would read as a header;
// every refusal must return false and leave the text untouched.
TEST(IniSetValue, RefusesWhatCannotReadBack) {
  const std::string Original = "[S]\r\nK=1\r\n";
  for (const auto& [Section, Key, Value] : {
           std::tuple("S"s, "K"s, "a\rb"s), std::tuple("S"s, "K"s, "a\nb"s), std::tuple("S"s, "K"s, "a\0b"s),
           std::tuple("S\n"s, "K"s, "v"s), std::tuple("S"s, "K\0"s, "v"s), std::tuple("S"s, "a=b"s, "v"s),
           std::tuple("S"s, "[K]"s, "v"s)}) {
    std::string Text = Original;
    EXPECT_FALSE(IniSetValue(Text, Section, Key, Value)) << Key << "=" << Value;
    EXPECT_EQ(Text, Original);
  }
}

// Every short value made of the characters the reader treats specially reads back as written.
TEST(IniSetValue, AnyValueReadsBackAsWritten) {
  // Ten characters the reader treats specially: blank, tab, both quotes, '=', ';', both brackets
  // and the byte the table calls ^Z.
  const std::string Alphabet = " \t\"'a=;[]\x1a";
  std::string Value;
  int Count = 0;
  // Every string of length 0 to 3 over the alphabet: 1 + 10 + 100 + 1000 = 1111 values.
  for (size_t Len = 0; Len <= 3; ++Len) {
    size_t Total = 1;
    for (size_t I = 0; I < Len; ++I) Total *= Alphabet.size();
    for (size_t N = 0; N < Total; ++N) {
      Value.clear();
      // N is read as digits in base 10, lowest digit first; with Len 2, N = 13 gives Alphabet[3]
      // then Alphabet[1], a single quote followed by a tab.
      for (size_t I = 0, M = N; I < Len; ++I, M /= Alphabet.size()) Value += Alphabet[M % Alphabet.size()];
      // A second section with the same key shows that the write stays inside [S].
      std::string Text = "[S]\nK=old\n[T]\nK=other\n";
      ASSERT_TRUE(IniSetValue(Text, "S", "K", Value)) << "[" << Value << "]";
      ASSERT_EQ(IniReadString(Text, "S", "K", "<missing>", kBig), Value);
      ASSERT_EQ(Read(Text, "T", "K"), "other");
      ++Count;
    }
  }
  // 1111 values run; the bound fails if the loops ever stop short.
  EXPECT_GT(Count, 1000);
}

TEST(IniDeleteKey, RemovesTheKeyFromTheSectionTheReaderUses) {
  // Both K=1 and k=3 of the first [S] go, each with its whole line, because names match without
  // regard to case; the second [S] is never read, so its K=4 stays and K reads as missing.
  std::string Text = "[S]\r\nK=1\r\nL=2\r\nk=3\r\n[S]\r\nK=4\r\n";
  ASSERT_TRUE(IniDeleteKey(Text, "s", "K"));
  EXPECT_EQ(Text, "[S]\r\nL=2\r\n[S]\r\nK=4\r\n");
  EXPECT_EQ(Read(Text, "S", "K"), "<missing>");
  // A second delete finds nothing and returns false, as does a missing section, and the text stays
  // as it is.
  EXPECT_FALSE(IniDeleteKey(Text, "S", "K"));
  EXPECT_FALSE(IniDeleteKey(Text, "None", "L"));
  EXPECT_EQ(Text, "[S]\r\nL=2\r\n[S]\r\nK=4\r\n");
}

// Only a mark at the very start is one: a removal that brings a later one to the start
// leaves it text, and the lines after it read as they did.
TEST(IniDeleteKey, AMarkInsideTheTextNeverBecomesTheFilesMark) {
  const std::string Bom = "\xEF\xBB\xBF";
  const struct {
    // Section and Key name the key to delete; Missing is the key in Section that must then read as
    // missing; Other and OtherKey name a key whose value must read the same before and after.
    std::string Text, Section, Key, Missing, Other, OtherKey;
  } Cases[] = {
      {"=\n=\n" + Bom + "=", "", "", "", "", Bom},
      {"K=1\r\n" + Bom + "[S]\r\nL=2\r\n", "", "K", "K", "", "L"},
      {"K=1\n" + Bom + "K=2\n", "", "K", "K", "", Bom + "K"},
      {Bom + "K=1\n" + Bom + "=3\n", "", "K", "K", "", Bom},
  };
  for (const auto& C : Cases) {
    std::string Text = C.Text;
    // Before is read first, and the check below that it is not "<missing>" keeps the comparison
    // from passing on two misses.
    const std::string Before = Read(Text, C.Other.c_str(), C.OtherKey.c_str());
    ASSERT_TRUE(IniDeleteKey(Text, C.Section, C.Key)) << C.Text;
    EXPECT_EQ(Read(Text, C.Section.c_str(), C.Missing.c_str()), "<missing>") << C.Text;
    EXPECT_EQ(Read(Text, C.Other.c_str(), C.OtherKey.c_str()), Before) << C.Text;
    EXPECT_NE(Before, "<missing>") << C.Text;
  }
  // The second section stays a key line, not a section.
  std::string Text = "K=1\r\n" + Bom + "[S]\r\nL=2\r\n";
  // The deleted key's line end stays, so the mark after it sits at offset 2, not at the start.
  ASSERT_TRUE(IniDeleteKey(Text, "", "K"));
  EXPECT_EQ(Text, "\r\n" + Bom + "[S]\r\nL=2\r\n");
  // Because that mark is not at the start, the "[S]" line after it is not a header, and [S] has no
  // L.
  EXPECT_EQ(Read(Text, "S", "L"), "<missing>");
}

// Unmarked files are read as UTF-8 only when this says they are.
TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string Text;
    bool Valid;
  } Cases[] = {
      {"", true},
      {"plain ASCII [S]\r\nK=v", true},
      {"\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e", true},     // byte order mark, umlauts
      {"\xD0\x98\xCE\x9D\xE7\x94\xB0\xF0\x9F\x98\x80", true},  // Cyrillic, Greek, CJK, emoji
      {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF4\x8F\xBF\xBF", true},  // edges
      {"Gr\xFC\xDF" "e", false},         // the same word in a legacy code page
      {"caf\xE9", false},                // a lead byte at the end
      {"\x80", false},                   // a stray continuation byte
      {"\xC0\xAF", false},               // overlong "/"
      {"\xC1\xBF", false},               // overlong
      {"\xE0\x9F\xBF", false},           // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},       // overlong four-byte form
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xF4\x90\x80\x80", false},       // beyond U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE7\x94", false},               // cut short
      {"\xE7\x94x", false},              // a continuation missing
      {"\xF0\x9F\x98", false},
  };
  for (const auto& C : Cases) {
    std::string Shown;
    // Bytes of 0x80 and above are shown as "\x" followed by their decimal value, since
    // std::to_string writes decimal: 0xC3 appears as \x195.
    for (const unsigned char B : C.Text) Shown += B < 0x80 ? std::string(1, static_cast<char>(B)) : "\\x" + std::to_string(B);
    EXPECT_EQ(IsValidUtf8(C.Text), C.Valid) << Shown;
  }
}

TEST(Utf8WithoutCutTail, DropsOnlyACharacterCutShortAtTheEnd) {
  const std::string Kanji = "\xE7\x94\xB0";    // three bytes
  const std::string Emoji = "\xF0\x9F\x98\x80";  // four bytes
  const struct {
    std::string Text;
    std::string Expected;
  } Cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"ab" + Kanji, "ab" + Kanji},
      {"ab" + Kanji.substr(0, 1), "ab"},
      {"ab" + Kanji.substr(0, 2), "ab"},
      {"ab" + Emoji, "ab" + Emoji},
      {"ab" + Emoji.substr(0, 3), "ab"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xC3", ""},
      {"x\x80\x80\x80\x80", "x\x80\x80\x80\x80"},  // not UTF-8 at all: left alone
  };
  // On failure only the size is printed, since the text may end in a cut character.
  for (const auto& C : Cases) EXPECT_EQ(Utf8WithoutCutTail(C.Text), C.Expected) << C.Text.size();
}

}  // namespace
