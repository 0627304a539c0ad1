// Language files: the caption and texts a window takes, the Options control rule,
// and the list of language files offered.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestForms.h"
#include "common/VelFileUtils.h"
#include "support/TestSupport.h"
#include "uilib/frame/FormSlots.h"

namespace {

// The windows read Lumidex.ini from the program folder: this test's folder.
class LanguageTest : public ::testing::Test {
 protected:
  // Each test starts from zeroed counters and the built-in texts, because loading a language file
  // writes into TestTexts and a later window would otherwise show the earlier test's texts.
  void SetUp() override {
    Counters = {};
    std::copy(std::begin(DefaultTestTexts), std::end(DefaultTestTexts), std::begin(TestTexts));
    IniPath = GetProgramDir() + "Lumidex.ini";
  }
  void TearDown() override {
    // Slot 1 is destroyed here as well because a test may leave its window open. Removing
    // Lumidex.ini and restoring the texts keeps one test's settings out of the next.
    Slots.Destroy(1);
    DeleteFileA(IniPath.c_str());
    std::copy(std::begin(DefaultTestTexts), std::end(DefaultTestTexts), std::begin(TestTexts));
  }
  // The language file goes into the temporary folder, and Lumidex.ini names it by its full path
  // under [Interface]. An ASSERT failing here returns only from this helper, not from the test.
  void UseLanguage(const std::string& Name, const std::string& Content) {
    Dir.Write(Name, Content);
    ASSERT_TRUE(WriteWholeFile(IniPath, "[Interface]\r\nLanguageFile=" + Dir.File(Name) + "\r\n"));
  }
  // The window is created and destroyed on each call, so every call reads the current settings and
  // language file again. Captions longer than 255 characters come back cut short.
  std::string OpenCaption() {
    HWND Wnd = Slots.Create(1, nullptr, nullptr);
    char Text[256] = "";
    GetWindowTextA(Wnd, Text, sizeof(Text));
    Slots.Destroy(1);
    return Text;
  }

  TTempDir Dir;
  std::string IniPath;
  // One slot, number 1, whose factory builds a TTestOptionsForm as a TLumForm.
  TFormSlots Slots{{{1, "fmTest", [] { return static_cast<TLumForm*>(new TTestOptionsForm()); }, false}}};
};

// Three ways of having no language (no settings file, an empty LanguageFile, a file that does not
// exist) all keep the built-in caption. The counters show that no language was loaded, yet each of
// the three windows still pushed its texts.
TEST_F(LanguageTest, WithoutSettingsOrLanguageTheBuiltInTextsAndCaptionStay) {
  DeleteFileA(IniPath.c_str());
  EXPECT_EQ(OpenCaption(), "Test window - Lumidex");
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Interface]\r\nLanguageFile=\r\n"));  // the program folder: no file
  EXPECT_EQ(OpenCaption(), "Test window - Lumidex");
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Interface]\r\nLanguageFile=" + Dir.File("none.ini") + "\r\n"));
  EXPECT_EQ(OpenCaption(), "Test window - Lumidex");
  EXPECT_EQ(Counters.Languages, 0);
  EXPECT_EQ(Counters.Pushes, 3);  // the controls get their texts all the same
}

// Key 99100 is the window's title and 99101 the second text. Because loaded texts stay in
// TestTexts, a file lacking a key leaves the previous file's text in place; a key that is present
// but empty does replace it.
TEST_F(LanguageTest, TextsComeFromTheFileAndMissingKeysKeepTheLastOnes) {
  UseLanguage("a.ini", "[TestWnd]\r\n99100=Testfenster\r\n99101=Erster Text\r\n");
  EXPECT_EQ(OpenCaption(), "Testfenster - Lumidex");
  EXPECT_EQ(TestTexts[1].Text, "Erster Text");

  UseLanguage("b.ini", "[TestWnd]\r\n99101=Premier texte\r\n");  // lacks the title
  EXPECT_EQ(OpenCaption(), "Testfenster - Lumidex");
  EXPECT_EQ(TestTexts[1].Text, "Premier texte");

  UseLanguage("c.ini", "[TestWnd]\r\n99100=\r\n");  // present and empty: the text is empty
  EXPECT_EQ(OpenCaption(), " - Lumidex");
}

// Keys are the prefix "01" followed by the control's id, so control 101 reads 01101. Control 100
// keeps its caption although 01100 exists, because only ids above one hundred are translated.
TEST_F(LanguageTest, TaggedControlsAboveOneHundredAreTranslated) {
  UseLanguage("a.ini", "[OptionsWnd]\r\n01100=Titel\r\n01101=Hundertundeins\r\n01250=Zweihundertfuenfzig\r\n");
  HWND Form = Slots.Create(1, nullptr, nullptr);
  ASSERT_NE(Form, nullptr);
  auto Make = [&](int Id, const char* Text) {
    // The control's id travels in the HMENU argument, as it does for any child window.
    return CreateWindowA("STATIC", Text, WS_CHILD, 0, 0, 10, 10, Form, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)),
                         nullptr, nullptr);
  };
  HWND Tag100 = Make(100, "hundred");
  HWND Tag101 = Make(101, "hundred and one");
  HWND Tag250 = Make(250, "two hundred fifty");
  HWND Tag300 = Make(300, "three hundred");  // no key: keeps its caption
  TIniFile Lang;
  // OpenLanguageFile opens the file that Lumidex.ini names, which UseLanguage just set.
  ASSERT_TRUE(OpenLanguageFile(Lang));
  TranslateTaggedControls(Form, Lang, "OptionsWnd", "01");
  auto Text = [](HWND Wnd) {
    char Buf[128] = "";
    GetWindowTextA(Wnd, Buf, sizeof(Buf));
    return std::string(Buf);
  };
  EXPECT_EQ(Text(Tag100), "hundred");
  EXPECT_EQ(Text(Tag101), "Hundertundeins");
  EXPECT_EQ(Text(Tag250), "Zweihundertfuenfzig");
  EXPECT_EQ(Text(Tag300), "three hundred");
}

// Six candidates. Only files with the .ini extension and exactly Version=1.1 count: "1.10" is
// compared as text and fails, as do a missing version and notes.txt. A missing LangName is listed
// as "?" and an empty one as "".
class LanguageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir.Write("de.ini", "[Common]\r\nVersion=1.1\r\nLangName=Deutsch\r\n");
    Dir.Write("old.ini", "[Common]\r\nVersion=1.10\r\nLangName=Old\r\n");
    Dir.Write("nover.ini", "[Common]\r\nLangName=NoVersion\r\n");
    Dir.Write("noname.ini", "[Common]\r\nVersion=1.1\r\n");
    Dir.Write("empty.ini", "[Common]\r\nVersion=1.1\r\nLangName=\r\n");
    Dir.Write("notes.txt", "[Common]\r\nVersion=1.1\r\nLangName=Text\r\n");
    // Folder has no trailing separator; listed paths are Folder + "\\" + file name, as checked
    // below.
    Folder = Dir.Path().substr(0, Dir.Path().size() - 1);
  }
  // The order of the entries is not part of the contract, so names are sorted before comparing.
  static std::vector<std::string> Names(const TLangFileList& List) {
    std::vector<std::string> Out;
    for (const TLangFileEntry& Entry : List.Entries) Out.push_back(Entry.Name);
    std::sort(Out.begin(), Out.end());
    return Out;
  }
  TTempDir Dir;
  std::string Folder;
};

TEST_F(LanguageListTest, OnlyVersionOneOneFilesAreListed) {
  // de.ini, noname.ini and empty.ini qualify, giving the names "Deutsch", "?" and "".
  const TLangFileList List = ListLanguageFiles(Folder, "Deutsch");
  EXPECT_EQ(Names(List), (std::vector<std::string>{"", "?", "Deutsch"}));
  ASSERT_GE(List.Selected, 0);
  EXPECT_EQ(List.Entries[static_cast<size_t>(List.Selected)].Name, "Deutsch");
  EXPECT_EQ(List.Entries[static_cast<size_t>(List.Selected)].Path, Folder + "\\de.ini");
}

TEST_F(LanguageListTest, SelectionFollowsTheCurrentName) {
  // No current language: the file whose LangName is empty matches the empty name.
  TLangFileList List = ListLanguageFiles(Folder, "");
  ASSERT_GE(List.Selected, 0);
  EXPECT_EQ(List.Entries[static_cast<size_t>(List.Selected)].Path, Folder + "\\empty.ini");
  // The name is compared case-sensitively, and a name no file has leaves Selected at -1.
  EXPECT_EQ(ListLanguageFiles(Folder, "deutsch").Selected, -1);  // case counts
  EXPECT_EQ(ListLanguageFiles(Folder, "Klingon").Selected, -1);

  // Several files of one name: the last one found wins.
  Dir.Write("de2.ini", "[Common]\r\nVersion=1.1\r\nLangName=Deutsch\r\n");
  // With de.ini and de2.ini both named Deutsch, Selected must be the index of the last matching
  // entry, which the loop works out.
  List = ListLanguageFiles(Folder, "Deutsch");
  int Last = -1;
  for (size_t i = 0; i < List.Entries.size(); ++i)
    if (List.Entries[i].Name == "Deutsch") Last = static_cast<int>(i);
  EXPECT_EQ(List.Selected, Last);
  DeleteFileA(Dir.File("de2.ini").c_str());
}

// The folder comes from LangFilesPath under [Common]. A path with a trailing separator works, and
// a folder that does not exist yields no entries and no selection. This fixture does not delete
// Lumidex.ini itself, so the test does.
TEST_F(LanguageListTest, FolderComesFromTheSettings) {
  const std::string IniPath = GetProgramDir() + "Lumidex.ini";
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Common]\r\nLangFilesPath=" + Dir.Path() + "\r\n"));
  EXPECT_EQ(GetLanguageList("Deutsch").Entries.size(), 3u);
  ASSERT_TRUE(WriteWholeFile(IniPath, "[Common]\r\nLangFilesPath=" + Dir.File("nowhere") + "\r\n"));
  const TLangFileList None = GetLanguageList("Deutsch");
  EXPECT_TRUE(None.Entries.empty());
  EXPECT_EQ(None.Selected, -1);
  DeleteFileA(IniPath.c_str());
}

}  // namespace
