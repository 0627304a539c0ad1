// The Options window at other DPIs: where each control sits, what it shows whole, and
// what the controls hold across a change of DPI.
#include "OptionsFixture.h"

namespace {

// Where the window puts a control at 96 DPI (left, top, width, height in its page's or
// the form's client area), and what it must show whole at any DPI.
enum TFit { fitNone, fitCheck, fitLabel, fitButton };
struct TPlaceCase {
  int Id;
  RECT Design;
  TFit Fit;
};
constexpr TPlaceCase Places[] = {
    {IdPages, {1, 1, 430, 170}, fitNone},
    {TagLangLabel, {10, 13, 62, 14}, fitLabel},
    {IdLangCombo, {72, 9, 340, 0}, fitNone},  // its height is that of its field
    {TagStartupGroup, {8, 40, 404, 94}, fitNone},
    {TagRunSys, {20, 60, 380, 18}, fitCheck},
    {TagMultiRun, {20, 84, 380, 18}, fitCheck},
    {TagTrayIcon, {20, 108, 380, 18}, fitCheck},
    {TagNTGroup, {8, 6, 404, 128}, fitNone},
    {TagNTHidShar, {20, 26, 380, 18}, fitCheck},
    {TagNTIP, {20, 47, 380, 18}, fitCheck},
    {TagNTMAC, {20, 68, 380, 18}, fitCheck},
    {TagNTOS, {20, 89, 380, 18}, fitCheck},
    {TagNTUsers, {20, 110, 380, 18}, fitCheck},
    {TagHSFRunAuto, {12, 12, 390, 18}, fitCheck},
    {TagHSFInterval, {12, 46, 390, 14}, fitLabel},
    {IdHSFInterval, {12, 63, 100, 21}, fitNone},  // the box with its arrows
    {TagHSCRunAuto, {12, 12, 390, 18}, fitCheck},
    {TagHSCInterval, {12, 46, 390, 14}, fitLabel},
    {IdHSCInterval, {12, 63, 100, 21}, fitNone},
    {TagPortRange, {12, 12, 390, 14}, fitLabel},
    {IdPortStart, {12, 29, 90, 21}, fitNone},
    {TagParallel, {12, 63, 390, 14}, fitLabel},
    {IdPortEnd, {110, 29, 90, 21}, fitNone},
    {IdParallel, {12, 80, 90, 21}, fitNone},
    {TagOk, {193, 175, 75, 23}, fitButton},
    {TagApply, {273, 175, 75, 23}, fitButton},
    {TagCancel, {353, 175, 75, 23}, fitButton},
};

bool IsSpin(int Id) {
  return Id == IdHSFInterval || Id == IdHSCInterval || Id == IdPortStart || Id == IdPortEnd || Id == IdParallel;
}

SIZE TextExtent(HWND Control, const std::string& Text) {
  const auto Font = reinterpret_cast<HFONT>(SendMessageA(Control, WM_GETFONT, 0, 0));
  const HDC Dc = GetDC(Control);
  const HGDIOBJ Old = SelectObject(Dc, Font);
  SIZE Size{};
  GetTextExtentPoint32A(Dc, Text.data(), static_cast<int>(Text.size()), &Size);
  SelectObject(Dc, Old);
  ReleaseDC(Control, Dc);
  return Size;
}

class OptionsDpiTest : public OptionsFmTest {
 protected:
  // The place of a table entry: a number box together with its arrows.
  RECT PlaceOf(int Id) const {
    RECT Place = RectInParent(Item(Id));
    if (IsSpin(Id)) {
      const RECT Arrows = RectInParent(Item(Id + UpDownIdOffset));
      UnionRect(&Place, &Place, &Arrows);
    }
    return Place;
  }
  std::vector<RECT> AllPlaces() const {
    std::vector<RECT> All;
    for (const TPlaceCase& C : Places) All.push_back(PlaceOf(C.Id));
    for (HWND Child = GetWindow(Form, GW_CHILD); Child; Child = GetWindow(Child, GW_HWNDNEXT))
      All.push_back(RectInParent(Child));  // the pages too
    for (const TPlaceCase& C : Places)
      if (IsSpin(C.Id)) All.push_back(RectInParent(Item(C.Id)));
    return All;
  }

  // Everything the window shows sits where the layout puts it at Dpi, in the font of
  // Dpi. Returns the controls whose text does not show whole (the page control for a
  // row of tabs wider than itself).
  std::vector<int> ExpectLaidOutFor(int Dpi) const {
    std::vector<int> Cut;
    SCOPED_TRACE("at " + std::to_string(Dpi) + " DPI");
    RECT Client{};
    GetClientRect(Form, &Client);
    EXPECT_EQ(Client.right, ScaleForDpi(OptionsClientWidth, Dpi));
    EXPECT_EQ(Client.bottom, ScaleForDpi(OptionsClientHeight, Dpi));
    const RECT Tabs = RectInParent(Item(IdPages));
    RECT TabRow{};
    TabCtrl_GetItemRect(Item(IdPages), 0, &TabRow);
    RECT LastTab{};
    TabCtrl_GetItemRect(Item(IdPages), pgCount - 1, &LastTab);
    // Every tab shows: no scroll arrows.
    if (LastTab.right > RectWidth(Tabs)) Cut.push_back(IdPages);

    for (const TPlaceCase& C : Places) {
      const HWND Control = Item(C.Id);
      SCOPED_TRACE("control " + std::to_string(C.Id) + " \"" + Text(Control) + "\"");
      const RECT Place = PlaceOf(C.Id);
      const auto Near = [Dpi](LONG Actual, LONG Design) { return std::abs(Actual - ScaleForDpi(Design, Dpi)) <= 1; };
      EXPECT_TRUE(Near(Place.left, C.Design.left)) << Place.left;
      EXPECT_TRUE(Near(Place.top, C.Design.top)) << Place.top;
      EXPECT_TRUE(Near(Place.right, C.Design.left + C.Design.right)) << Place.right;
      if (C.Design.bottom > 0) {
        EXPECT_TRUE(Near(Place.bottom, C.Design.top + C.Design.bottom)) << Place.bottom;
      }
      EXPECT_EQ(FontHeight(Control), -ScaleForDpi(11, Dpi));

      const HWND Parent = GetParent(Control);
      if (Parent != Form) {
        // On a page, which covers the page control's display area below the tabs, and
        // nothing of the control cut off by the page's edge.
        const RECT Page = RectInParent(Parent);
        EXPECT_TRUE(RectInside(Page, Tabs));
        EXPECT_GE(Page.top, Tabs.top + TabRow.bottom);
        RECT PageClient{};
        GetClientRect(Parent, &PageClient);
        EXPECT_TRUE(RectInside(Place, PageClient));
      } else {
        EXPECT_TRUE(RectInside(Place, Client));
      }

      const int Line = TextLineHeight(Control);
      const SIZE Extent = TextExtent(Control, Text(Control));
      // A line of text high (a button with its edges), as wide as the text and what
      // goes beside it: a check box's box, a button's edges.
      int Beside = 0;
      switch (C.Fit) {
        case fitCheck:
          EXPECT_GE(RectHeight(Place), Line);
          Beside = SystemMetricForDpi(SM_CXMENUCHECK, Dpi) + ScaleForDpi(6, Dpi);
          break;
        case fitLabel:
          EXPECT_GE(RectHeight(Place), Line);
          break;
        case fitButton:
          EXPECT_GE(RectHeight(Place), Line + ScaleForDpi(4, Dpi));
          Beside = ScaleForDpi(8, Dpi);
          break;
        case fitNone:
          break;
      }
      if (C.Fit != fitNone && Extent.cx + Beside > RectWidth(Place)) Cut.push_back(C.Id);
      if (IsSpin(C.Id)) {
        // The digits fit the box above the arrows.
        EXPECT_GE(RectHeight(RectInParent(Control)), Line + ScaleForDpi(4, Dpi));
        EXPECT_GE(RectWidth(RectInParent(Item(C.Id + UpDownIdOffset))), ScaleForDpi(16, Dpi));
      }
    }
    // The language list: a field and items a line high, its open list as designed.
    const HWND Combo = Item(IdLangCombo);
    const int Line = TextLineHeight(Combo);
    EXPECT_GE(RectHeight(RectInParent(Combo)), Line + ScaleForDpi(4, Dpi));
    EXPECT_GE(SendMessageA(Combo, CB_GETITEMHEIGHT, 0, 0), Line);
    // Open, as high as designed less what does not make a whole item.
    RECT Dropped{};
    SendMessageA(Combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&Dropped));
    EXPECT_LE(RectHeight(Dropped), ScaleForDpi(200, Dpi) + 1);
    EXPECT_GE(RectHeight(Dropped),
              ScaleForDpi(200, Dpi) - RectHeight(RectInParent(Combo)) - SendMessageA(Combo, CB_GETITEMHEIGHT, 0, 0));
    return Cut;
  }
};

TEST_F(OptionsDpiTest, FollowsDpiChangesFromItsLayoutAndComesBackExactly) {
  Open();
  EXPECT_EQ(ExpectLaidOutFor(96), std::vector<int>{});
  const std::vector<RECT> At96 = AllPlaces();

  // 144 the common step up, 120 for odd halves, then back by another odd one.
  int Dpi = 96;
  for (const int Next : {144, 120, 96}) {
    SendDpiChanged(Form, Next, Dpi);
    Dpi = Next;
    EXPECT_EQ(ExpectLaidOutFor(Dpi), std::vector<int>{}) << "texts cut at " << Dpi << " DPI";
    // Each page's controls, not only the first page's.
    ShowPage(pgIPPorts);
    EXPECT_TRUE(IsWindowVisible(Item(IdParallel + UpDownIdOffset)));
    ShowPage(pgGeneral);
  }
  const std::vector<RECT> Back = AllPlaces();
  ASSERT_EQ(Back.size(), At96.size());
  for (size_t i = 0; i < Back.size(); ++i) {
    SCOPED_TRACE("window " + std::to_string(i));
    EXPECT_TRUE(EqualRect(&Back[i], &At96[i]));
  }
}

TEST_F(OptionsDpiTest, LongerTextsOfTheShippedLanguageAreCutAtNoDpiWhereTheyShowAt96) {
  std::string German;
  ASSERT_TRUE(ReadWholeFile(GetProgramDir() + "..\\Deutsch.ini", German));
  AddLanguage("Deutsch.ini", German);
  WriteSettings("[Interface]\r\nLanguageFile=Deutsch.ini\r\n");
  Open();
  ASSERT_EQ(Text(TagTrayIcon), "Symbol im Infobereich anzeigen");
  // What does not fit at 96 is the layout's matter, not the scaling's.
  const std::vector<int> CutAt96 = ExpectLaidOutFor(96);
  int Dpi = 96;
  for (const int Next : {144, 120}) {
    SendDpiChanged(Form, Next, Dpi);
    Dpi = Next;
    for (const int Id : ExpectLaidOutFor(Dpi))
      EXPECT_NE(std::find(CutAt96.begin(), CutAt96.end(), Id), CutAt96.end()) << Id << " cut at " << Dpi << " DPI";
  }

  // Built-in texts again for the tests after this one (the window's texts are library-wide).
  AddLanguage("lang_en.ini",
              "[Common]\r\nVersion=1.1\r\nLangName=English\r\n[OptionsWnd]\r\n01100=Options\r\n"
              "01801=The start port must not be greater than the end port.\r\n01802=Value out of range\r\n"
              "01803=Enter a number from %d to %d.\r\n");
  WriteSettings("[Interface]\r\nLanguageFile=lang_en.ini\r\n");
  Close();
  Open();
}

TEST_F(OptionsDpiTest, WhatTheControlsHoldSurvivesDpiChangesAndIsSaved) {
  AddLanguage("lang_de.ini", "[Common]\r\nVersion=1.1\r\nLangName=Deutsch\r\n");
  Open();
  Click(TagMultiRun);
  Click(TagNTMAC);
  Enter(IdParallel, "300");
  SetWindowTextA(Item(IdHSCInterval), "1500");  // typed, the box not left yet
  SelectLanguage(0);

  SendDpiChanged(Form, 144, 96);
  SendDpiChanged(Form, 96, 144);
  SendDpiChanged(Form, 144, 96);
  EXPECT_TRUE(Checked(TagMultiRun));
  EXPECT_TRUE(Checked(TagNTMAC));
  EXPECT_TRUE(Checked(TagTrayIcon));
  EXPECT_EQ(Number(IdParallel), 300);
  EXPECT_EQ(Text(IdHSCInterval), "1500");
  EXPECT_EQ(SendMessageA(Item(IdLangCombo), CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(Enabled(TagApply));

  Click(TagOk);
  EXPECT_EQ(Settings(), "[Startup]\r\nAllowMultipleRun=1\r\n\r\n[NetworkTree]\r\nGetHostMAC=1\r\n\r\n[Interface]\r\n"
                        "LanguageFile=" + GetProgramDir() + "lang_de.ini\r\n\r\n[HostSNMPConn]\r\n"
                        "UpdateTimeInterval=1500\r\n\r\n[HostIPPorts]\r\nParallelConnects=300\r\n");
  EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
}

}  // namespace
