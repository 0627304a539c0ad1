// The example language file translates every text the program has so far.
#include <gtest/gtest.h>

#include <vector>

#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"

namespace {

// Starts with a control character no real translation begins with, so an absent key is told apart
// from a key that is present but empty, which is checked on its own.
constexpr char Missing[] = "\x01missing";

// One section of the language file and the keys in it that must each be present and non-empty.
struct TKeys {
  const char* Section;
  std::vector<const char*> Keys;
};

// Menu, module log messages, window titles, the list commands.
const TKeys Required[] = {
    {"MainMenu", {"101", "102", "104", "105", "106", "107", "109", "2011", "2012", "2013", "2014", "202", "203"}},
    {"NetworkTree", {"1001", "1002", "1003", "1004", "1005", "1006", "1051"}},
    {"HostSessionsFiles", {"1101", "1102", "1103", "1104", "1105", "1106", "1107", "1108"}},
    {"HostSNMPConn", {"1201", "1202", "1203", "1204", "1205", "1206", "1207"}},
    {"HostIPPorts", {"1301", "1302", "1303", "1351", "1352", "1353", "1354", "1355", "1356"}},
    {"OptionsWnd", {"01100"}},
    {"NetworkTreeWnd", {"10100"}},
    {"HostSessionsFilesWnd", {"11100", "11205"}},
    {"HostSNMPConnWnd", {"12100", "12108"}},
    {"HostIPPortsWnd", {"13100"}},
    {"Lists", {"100", "101", "102", "103", "104", "105", "106", "107"}},
};

TEST(ExampleLanguageFile, TranslatesEveryKey) {
  TIniFile Lang;
  // Without the file every later check would be meaningless, so the test stops here.
  ASSERT_TRUE(Lang.Open(GetProgramDir() + "Deutsch.ini"));
  EXPECT_EQ(Lang.ReadString("Common", "Version", ""), "1.1");
  EXPECT_EQ(Lang.ReadString("Common", "LangName", ""), "Deutsch");
  for (const TKeys& Section : Required)
    for (const char* Key : Section.Keys) {
      const std::string Value = Lang.ReadString(Section.Section, Key, Missing);
      // The section and key are streamed so a failure names exactly which text is untranslated.
      EXPECT_NE(Value, Missing) << Section.Section << "/" << Key;
      EXPECT_FALSE(Value.empty()) << Section.Section << "/" << Key;
    }
  // The two host lines of the network tree keep their leading blank.
  EXPECT_EQ(Lang.ReadString("NetworkTree", "1005", "").rfind(" Host", 0), 0u);
  // rfind with position 0 is a prefix test: it yields 0 only when the value starts with " Host"; a
  // missing key reads as "" and gives npos, which fails.
  EXPECT_EQ(Lang.ReadString("NetworkTree", "1006", "").rfind(" Host", 0), 0u);
}

}  // namespace
