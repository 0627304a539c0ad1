// The popup menu's tables: command ids, captions from language files, building.
#include <gtest/gtest.h>

#include "common/VelIniFiles.h"
#include "shell/MenusLib.h"
#include "support/TestSupport.h"

namespace {

std::string ItemText(HMENU Menu, UINT Position) {
  char Text[256] = "";
  // The buffer starts empty, so an item with no text, such as a separator, yields "".
  GetMenuStringA(Menu, Position, Text, sizeof(Text), MF_BYPOSITION);
  return Text;
}

UINT ItemId(HMENU Menu, UINT Position) {
  // Zero-initialised, so a failed lookup returns id 0 rather than leftover stack data.
  MENUITEMINFOA Info{};
  Info.cbSize = sizeof(Info);
  Info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_SUBMENU;
  GetMenuItemInfoA(Menu, Position, TRUE, &Info);
  return Info.wID;
}

// The menu texts are program-wide: every test leaves them as it found them.
class MenusLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FItems = MainMenuItems;
    FWords = MenuWords;
    FStops = MenuShowsStop;
  }
  void TearDown() override {
    MainMenuItems = FItems;
    MenuWords = FWords;
    MenuShowsStop = FStops;
  }
  void LoadLanguage(const std::string& Content) {
    // An ASSERT failure here returns only from this helper; the calling test keeps running with
    // the old captions.
    Dir.Write("lang.ini", Content);
    TIniFile Lang;
    ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
    LoadMenuLanguage(Lang);
  }
  TTempDir Dir;

 private:
  // Copies of the three program-wide tables, taken in SetUp and written back in TearDown so a
  // language load in one test does not leak into the next.
  std::array<TMnItemInfo, MainMenuCount> FItems;
  TMenuWords FWords;
  std::array<bool, ModuleCount> FStops;
};

TEST(MenuCommands, DecodeModuleCommand) {
  struct TCase {
    UINT_PTR Id;
    bool Valid;
    int Module;
    int Action;
  };
  // Ids 16 to 75 map to module (Id - 16) / 15 and action (Id - 16) % 15 + 1; for example, 62 gives
  // module 3, action 2. Ids 15 and 76 fall just outside this range. 0x1003D carries 61 in its low
  // word but is still rejected, so the whole value is checked.
  const TCase Cases[] = {
      {16, true, 0, 1},  {17, true, 0, 2},  {18, true, 0, 3},  {31, true, 1, 1},  {33, true, 1, 3},
      {46, true, 2, 1},  {48, true, 2, 3},  {61, true, 3, 1},  {62, true, 3, 2},  {63, true, 3, 3},
      {30, true, 0, 15}, {75, true, 3, 15}, {64, true, 3, 4},  {76, false, 0, 0}, {1000, false, 0, 0},
      {15, false, 0, 0}, {9, false, 0, 0},  {0, false, 0, 0},  {0x1003D, false, 0, 0},
  };
  for (const TCase& c : Cases) {
    // Starting at -1 means that an output the decoder never wrote cannot pass as module 0.
    int Module = -1;
    int Action = -1;
    EXPECT_EQ(DecodeModuleCommand(c.Id, Module, Action), c.Valid) << c.Id;
    if (!c.Valid) continue;
    EXPECT_EQ(Module, c.Module) << c.Id;
    EXPECT_EQ(Action, c.Action) << c.Id;
  }
}

TEST_F(MenusLibTest, BuiltMenuHasTheItemsAndIds) {
  TTrayMenu Menu;
  HMENU Main = Menu.Handle();
  ASSERT_EQ(GetMenuItemCount(Main), MainMenuCount);
  const char* const Expected[] = {"About...", "Options...", "", "Network tree", "Connected users",
                                  "TCP/UDP connections", "IP ports scanner", "", "Exit"};
  for (UINT i = 0; i < MainMenuCount; ++i) {
    EXPECT_EQ(ItemText(Main, i), Expected[i]) << i;
    // Top-level ids are the position plus one, giving 1 to 9.
    EXPECT_EQ(ItemId(Main, i), i + 1) << i;
    // Only positions 3 and 8 are separators; the text items must not be drawn as ones.
    const bool Separator = (GetMenuState(Main, i, MF_BYPOSITION) & MF_SEPARATOR) != 0;
    EXPECT_EQ(Separator, i == 2 || i == 7) << i;
  }

  // Modules 0 and 3 offer scanning and modules 1 and 2 offer monitoring; the noun depends on the
  // module.
  const char* const FirstCaption[] = {"Start scanning", "Start monitoring", "Start monitoring", "Start scanning"};
  for (int m = 0; m < ModuleCount; ++m) {
    // The first module's submenu is at zero-based position 3, "Network tree".
    HMENU Sub = GetSubMenu(Main, FirstModuleItem - 1 + m);
    ASSERT_EQ(Sub, Menu.SubMenu(m));
    ASSERT_EQ(GetMenuItemCount(Sub), ModuleMenuCount);
    EXPECT_EQ(ItemText(Sub, 0), FirstCaption[m]);
    EXPECT_EQ(ItemText(Sub, 1), "Show window...");
    EXPECT_EQ(ItemText(Sub, 2), "View log...");
    for (UINT p = 0; p < ModuleMenuCount; ++p) EXPECT_EQ(GetMenuState(Sub, p, MF_BYPOSITION) & MF_SEPARATOR, 0u);
    // Submenu ids follow 15 * (m + 1) + p + 1; for example, m = 1, p = 2 gives 33, which
    // DecodeModuleCommand reads as module 1, action 3.
    for (UINT p = 0; p < ModuleMenuCount; ++p) EXPECT_EQ(ItemId(Sub, p), 15u * (m + 1) + p + 1);
  }
}

TEST_F(MenusLibTest, CaptionsComeFromTheLanguageFile) {
  // Keys 101 to 109 are main items by position. 2011 and 2012 are the monitoring and scanning
  // nouns, 2013 and 2014 the start and stop verbs, and 202 and 203 the second and third submenu
  // items.
  LoadLanguage(
      "[MainMenu]\r\n101=Info...\r\n102=Optionen...\r\n104=Netz\r\n105=Benutzer\r\n106=Verbindungen\r\n"
      "107=Ports\r\n109=Beenden\r\n2011=Ueberwachung\r\n2012=Suche\r\n2013=Starte\r\n2014=Stoppe\r\n"
      "202=Fenster...\r\n203=Protokoll...\r\n"
      // Keys of separators are not read.
      "103=nein\r\n108=nein\r\n");
  TTrayMenu Menu;
  Menu.ShowModuleState(miIPPorts, true);
  const char* const Expected[] = {"Info...", "Optionen...", "", "Netz", "Benutzer", "Verbindungen", "Ports", "",
                                  "Beenden"};
  for (UINT i = 0; i < MainMenuCount; ++i) EXPECT_EQ(ItemText(Menu.Handle(), i), Expected[i]) << i;
  // A start or stop caption is the verb, a space, then the module's noun.
  EXPECT_EQ(ItemText(Menu.SubMenu(miNetTree), 0), "Starte Suche");
  EXPECT_EQ(ItemText(Menu.SubMenu(miSessionsFiles), 0), "Starte Ueberwachung");
  EXPECT_EQ(ItemText(Menu.SubMenu(miIPPorts), 0), "Stoppe Suche");
  EXPECT_EQ(ItemText(Menu.SubMenu(miSNMPConns), 1), "Fenster...");
  EXPECT_EQ(ItemText(Menu.SubMenu(miSNMPConns), 2), "Protokoll...");
}

TEST_F(MenusLibTest, MissingKeysKeepTheTextInUse) {
  LoadLanguage("[MainMenu]\r\n109=Beenden\r\n2014=Stoppe\r\n");
  LoadLanguage("[MainMenu]\r\n101=Info...\r\n");  // lacks 109 and 2014: the first file's texts stay
  LoadLanguage("[Other]\r\n101=x\r\n");           // no MainMenu section: nothing changes
  EXPECT_EQ(MainMenuItems[0].Caption, "Info...");
  EXPECT_EQ(MainMenuItems[1].Caption, "Options...");
  EXPECT_EQ(MainMenuItems[8].Caption, "Beenden");
  // The verb comes from the first file and the noun stays the built-in one, because no file set
  // 2012.
  EXPECT_EQ(StartStopCaption(miNetTree, true), "Stoppe scanning");
  EXPECT_EQ(StartStopCaption(miSNMPConns, false), "Start monitoring");
}

TEST_F(MenusLibTest, ShownMenuTakesNewCaptionsInPlace) {
  TTrayMenu Menu;
  Menu.ShowModuleState(miNetTree, true);
  EXPECT_TRUE(MenuShowsStop[miNetTree]);
  LoadLanguage("[MainMenu]\r\n101=Info...\r\n2012=Suche\r\n");
  // Loading only changes the tables; the built menu keeps its text until ApplyCaptions runs.
  EXPECT_EQ(ItemText(Menu.Handle(), 0), "About...");  // until the captions are applied
  Menu.ApplyCaptions();
  EXPECT_EQ(ItemText(Menu.Handle(), 0), "Info...");
  // The verb is still English because this file lacks 2014 and SetUp restored the default words.
  EXPECT_EQ(ItemText(Menu.SubMenu(miNetTree), 0), "Stop Suche");  // the remembered verb
}

}  // namespace
