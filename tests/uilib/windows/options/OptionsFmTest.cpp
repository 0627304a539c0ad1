// The Options window made through CreateLumidexWindow(1, ...) with a stand-in owner,
// driven through the controls' own messages; the settings file and the registry (real,
// the test prefix's) are read back. The library's units are linked into this program,
// so the settings writer's seam reaches the window.
#include "OptionsFixture.h"

namespace {

std::wstring ExePath() {
  wchar_t Buf[MAX_PATH * 4] = L"";
  GetModuleFileNameW(nullptr, Buf, static_cast<DWORD>(std::size(Buf)));
  return Buf;
}

void WriteRunValue(DWORD Type, const std::wstring& Data) {
  TRegKey Key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, Key.Out(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(Key.Get(), RunValueName, 0, Type, reinterpret_cast<const BYTE*>(Data.c_str()),
                           static_cast<DWORD>((Data.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

bool FailingWrite(void*, const char*, size_t) {
  SetLastError(ERROR_DISK_FULL);
  return false;
}

TEST_F(OptionsFmTest, OpensUnmodifiedWithItsPagesAndBuiltInTexts) {
  WriteSettings("[Startup]\r\nTrayIcon=1\r\n");
  Open();
  EXPECT_EQ(Text(Form), "Options - Lumidex");
  RECT Client{};
  GetClientRect(Form, &Client);
  EXPECT_EQ(Client.right, OptionsClientWidth);
  EXPECT_EQ(Client.bottom, OptionsClientHeight);
  EXPECT_FALSE(GetWindowLongPtrA(Form, GWL_STYLE) & (WS_THICKFRAME | WS_MAXIMIZEBOX));
  // Loading set every control, yet nothing is modified.
  EXPECT_TRUE(Enabled(TagOk));
  EXPECT_FALSE(Enabled(TagApply));
  EXPECT_FALSE(Enabled(TagCancel));
  EXPECT_EQ(Text(TagTrayIcon), "Show icon in tray");
  EXPECT_EQ(Text(TagParallel), "Connections tried at once for each host");
  EXPECT_EQ(SendMessageA(Item(IdPages), TCM_GETITEMCOUNT, 0, 0), pgCount);

  // Only the current page's controls show.
  EXPECT_TRUE(IsWindowVisible(Item(TagTrayIcon)));
  EXPECT_FALSE(IsWindowVisible(Item(IdPortStart)));
  ShowPage(pgIPPorts);
  EXPECT_FALSE(IsWindowVisible(Item(TagTrayIcon)));
  EXPECT_TRUE(IsWindowVisible(Item(IdPortStart)));
  EXPECT_TRUE(IsWindowVisible(Item(IdParallel + UpDownIdOffset)));

  // Any change enables Apply and Cancel.
  Click(TagNTOS);
  EXPECT_TRUE(Enabled(TagApply));
  EXPECT_TRUE(Enabled(TagCancel));
}

// A stored value, the control that shows it, and what it shows (check boxes 0 or 1).
struct TStoredCase {
  const char* Section;
  const char* Key;
  const char* Stored;
  int Control;
  int Shown;
};

TEST_F(OptionsFmTest, ShowsStoredValuesAsTheProgramReadsThemAndSavesOnlyWhatChanged) {
  const TStoredCase Cases[] = {
      // TrayIcon: not 0.
      {"Startup", "TrayIcon", "-1", TagTrayIcon, 1},
      {"Startup", "TrayIcon", "256", TagTrayIcon, 1},
      {"Startup", "TrayIcon", "0", TagTrayIcon, 0},
      // AllowMultipleRun and RunAuto: above 0.
      {"Startup", "AllowMultipleRun", "-1", TagMultiRun, 0},
      {"Startup", "AllowMultipleRun", "256", TagMultiRun, 1},
      {"Startup", "AllowMultipleRun", "2", TagMultiRun, 1},
      {"HostSessionsFiles", "RunAuto", "-1", TagHSFRunAuto, 0},
      {"HostSessionsFiles", "RunAuto", "256", TagHSFRunAuto, 1},
      // The engines' keys: the low eight bits.
      {"NetworkTree", "GetHostIP", "-1", TagNTIP, 1},
      {"NetworkTree", "GetHostMAC", "256", TagNTMAC, 0},
      {"NetworkTree", "GetHiddenShares", "2", TagNTHidShar, 1},
      {"NetworkTree", "GetHostOS", "0x100", TagNTOS, 0},
      // Numbers: limited to the box's range; a missing end port shows 4095.
      {"HostIPPorts", "ParallelConnects", "5000", IdParallel, 1024},
      {"HostIPPorts", "PortNumStart", "7", IdPortEnd, 4095},
      {"HostSessionsFiles", "UpdateTimeInterval", "1 000", IdHSFInterval, 400},
      {"HostSessionsFiles", "UpdateTimeInterval", "$3E8", IdHSFInterval, 1000},
  };
  for (const TStoredCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Section) + "/" + C.Key + "=" + C.Stored);
    // Hand-written bytes: a comment, blanks around "=", a relative language file, no
    // line end at the very end.
    const std::string Stored = "; by hand\r\n[Interface]\r\nLanguageFile = lang\\none.ini\r\n\r\n[" +
                               std::string(C.Section) + "]\r\n" + C.Key + "=" + C.Stored + "\r\n[Common]\r\nX=1";
    WriteSettings(Stored);
    Open();
    if (C.Control > 100) {  // a check box (Tag) rather than a number box
      EXPECT_EQ(Checked(C.Control), C.Shown != 0);
    } else {
      EXPECT_EQ(Number(C.Control), C.Shown);
    }
    // Another control changed and saved: only its key is new in the file.
    Click(TagHSCRunAuto);
    Click(TagApply);
    EXPECT_FALSE(Enabled(TagApply));
    EXPECT_EQ(Settings(), Stored + "\r\n\r\n[HostSNMPConn]\r\nRunAuto=1\r\n");
    Close();
  }
}

TEST_F(OptionsFmTest, ChangedBoxesAreWrittenAsZeroOrOneAndNumbersInDecimal) {
  WriteSettings("[Startup]\r\nAllowMultipleRun=-1\r\nTrayIcon=256\r\n");
  Open();
  Click(TagMultiRun);  // shown clear: now set
  Click(TagTrayIcon);  // shown set: now clear
  Enter(IdPortEnd, "8192");
  Click(TagOk);
  EXPECT_EQ(Settings(), "[Startup]\r\nAllowMultipleRun=1\r\nTrayIcon=0\r\n\r\n[HostIPPorts]\r\nPortNumEnd=8192\r\n");
  // Saved, then closed: the owner hears of both, once each.
  EXPECT_EQ(Notices(WN_LANGUAGE), 1);
  EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
  EXPECT_FALSE(IsWindowVisible(Form));
}

TEST_F(OptionsFmTest, WithoutSettingsFileShowsDefaultsAndOkCreatesItWithTheChangedKeyOnly) {
  Open();
  EXPECT_TRUE(Checked(TagTrayIcon));
  EXPECT_FALSE(Checked(TagMultiRun));
  EXPECT_FALSE(Checked(TagNTIP));
  EXPECT_EQ(Number(IdHSFInterval), 400);
  EXPECT_EQ(Number(IdHSCInterval), 400);
  EXPECT_EQ(Number(IdPortStart), 1);
  EXPECT_EQ(Number(IdPortEnd), 4095);
  EXPECT_EQ(Number(IdParallel), 256);

  Click(TagNTIP);
  Click(TagOk);
  EXPECT_EQ(Settings(), "[NetworkTree]\r\nGetHostIP=1\r\n");
  EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
}

TEST_F(OptionsFmTest, FailedSaveChangesNothingShowsWhyAndKeepsTheWindowModified) {
  struct TFailure {
    const char* Name;
    bool ReadOnly;
    DWORD Error;
  };
  for (const TFailure& F : {TFailure{"write fails", false, ERROR_DISK_FULL},
                            TFailure{"read-only file", true, ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(F.Name);
    const std::string Stored = "[Startup]\r\nTrayIcon=1\r\n";
    RemoveSettings();
    WriteSettings(Stored);
    if (F.ReadOnly) SetFileAttributesA(IniPath.c_str(), FILE_ATTRIBUTE_READONLY);
    SetIniWriteFileFn(F.ReadOnly ? nullptr : &FailingWrite);
    Open();
    Click(TagTrayIcon);
    Click(TagRunSys);
    {
      TMessageBoxAnswer Box;
      ClickExpectingMessage(TagOk, Box);
      EXPECT_TRUE(Box.Seen);
      EXPECT_EQ(Box.Caption, "Lumidex");
      EXPECT_EQ(Box.Text, GetSysErrorText(F.Error));
    }
    EXPECT_EQ(Settings(), Stored);
    DWORD Type = 0;
    std::wstring Data;
    EXPECT_FALSE(ReadRunValue(Type, Data));  // the registry waits for the file
    // Still open, still modified, and the owner was told nothing.
    EXPECT_TRUE(IsWindowVisible(Form));
    EXPECT_TRUE(Enabled(TagApply));
    EXPECT_TRUE(Enabled(TagCancel));
    EXPECT_TRUE(Owner.Messages().empty());

    // Once the file can be written, the same changes are saved.
    SetIniWriteFileFn(nullptr);
    SetFileAttributesA(IniPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    Click(TagApply);
    EXPECT_EQ(Settings(), "[Startup]\r\nTrayIcon=0\r\n");
    EXPECT_TRUE(ReadRunValue(Type, Data));
    EXPECT_EQ(Notices(WN_LANGUAGE), 1);
    Close();
    Owner.Clear();
    RemoveRunValue();
  }
}

TEST_F(OptionsFmTest, AutostartWritesTheQuotedProgramPathAndRemovesIt) {
  WriteSettings("[Startup]\r\nTrayIcon=1\r\n");
  Open();
  EXPECT_FALSE(Checked(TagRunSys));
  Click(TagRunSys);
  Click(TagApply);
  DWORD Type = 0;
  std::wstring Data;
  ASSERT_TRUE(ReadRunValue(Type, Data));
  EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
  ASSERT_FALSE(Data.empty());
  EXPECT_EQ(Data.back(), L'\0');  // stored with its terminating zero, nothing cut
  Data.pop_back();
  EXPECT_EQ(Data, L"\"" + ExePath() + L"\"");
  int Count = 0;
  LPWSTR* Args = CommandLineToArgvW(Data.c_str(), &Count);
  ASSERT_NE(Args, nullptr);
  ASSERT_EQ(Count, 1);
  EXPECT_EQ(std::wstring(Args[0]), ExePath());
  LocalFree(Args);
  // The file did not change: the box is no key of it.
  EXPECT_EQ(Settings(), "[Startup]\r\nTrayIcon=1\r\n");
  EXPECT_TRUE(Checked(TagRunSys));  // loaded again after Apply

  Click(TagRunSys);
  Click(TagApply);
  EXPECT_FALSE(ReadRunValue(Type, Data));
}

TEST_F(OptionsFmTest, AutostartLoadsCheckedOnlyForAValueNamingAnExistingFile) {
  const std::wstring Exe = ExePath();
  const size_t Slash = Exe.find_last_of(L'\\');
  SetEnvironmentVariableW(L"LUMIDEX_TEST_DIR", Exe.substr(0, Slash).c_str());
  struct TCase {
    DWORD Type;
    std::wstring Value;
    bool Shown;
  };
  const TCase Cases[] = {
      {REG_SZ, L"\"" + Exe + L"\"", true},
      {REG_SZ, Exe, true},
      {REG_EXPAND_SZ, L"\"%LUMIDEX_TEST_DIR%" + Exe.substr(Slash) + L"\"", true},
      {REG_SZ, L"\"" + Exe + L"\" /min", false},
      {REG_SZ, Exe + L".missing", false},
      {REG_SZ, L"", false},
  };
  WriteSettings("[Startup]\r\nTrayIcon=1\r\n");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Value.begin(), C.Value.end()));
    WriteRunValue(C.Type, C.Value);
    Open();
    EXPECT_EQ(Checked(TagRunSys), C.Shown);
    // Saving another control leaves the value as it was.
    Click(TagNTMAC);
    Click(TagApply);
    DWORD Type = 0;
    std::wstring Data;
    ASSERT_TRUE(ReadRunValue(Type, Data));
    EXPECT_EQ(Type, C.Type);
    EXPECT_EQ(Data, C.Value + L'\0');
    Close();
  }
}

TEST_F(OptionsFmTest, AutostartCreatesAMissingRunKey) {
  // Only when nothing else lives there: the prefix is shared by every test.
  {
    TRegKey Key;
    DWORD Values = 0;
    DWORD SubKeys = 0;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RunKeyPath, 0, KEY_READ, Key.Out()) == ERROR_SUCCESS) {
      RegQueryInfoKeyW(Key.Get(), nullptr, nullptr, nullptr, &SubKeys, nullptr, nullptr, &Values, nullptr, nullptr,
                       nullptr, nullptr);
      Key.Reset();
      if (Values != 0 || SubKeys != 0) GTEST_SKIP() << "the Run key holds other values";
      ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, RunKeyPath), ERROR_SUCCESS);
    }
  }
  Open();
  Click(TagRunSys);
  Click(TagApply);
  DWORD Type = 0;
  std::wstring Data;
  EXPECT_TRUE(ReadRunValue(Type, Data));
  EXPECT_FALSE(Enabled(TagApply));
}

TEST_F(OptionsFmTest, NumberBoxesTakeDigitsOnlyAndLimitWhatIsLeftInThem) {
  WriteSettings("[HostSessionsFiles]\r\nUpdateTimeInterval=400\r\n");
  Open();
  const HWND Interval = Item(IdHSFInterval);

  // Below the range: limited on leaving, with a balloon naming the range.
  Enter(IdHSFInterval, "50");
  EXPECT_EQ(Text(Interval), "100");
  TOOLINFOA Tool{};
  Tool.cbSize = sizeof(Tool);
  HWND Balloon = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND Wnd, LPARAM Param) {
        char Class[32] = "";
        GetClassNameA(Wnd, Class, sizeof(Class));
        if (lstrcmpiA(Class, TOOLTIPS_CLASSA) == 0 && IsWindowVisible(Wnd)) *reinterpret_cast<HWND*>(Param) = Wnd;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&Balloon));
  ASSERT_NE(Balloon, nullptr);
  char Hint[256] = "";
  Tool.hwnd = Interval;
  Tool.uId = 1;
  Tool.lpszText = Hint;
  SendMessageA(Balloon, TTM_GETTEXTA, sizeof(Hint), reinterpret_cast<LPARAM>(&Tool));
  EXPECT_STREQ(Hint, "Enter a number from 100 to 3600000.");

  // Letters are refused as typed; digits go in.
  SetFocus(Interval);
  SendMessageA(Interval, EM_SETSEL, 3, 3);
  SendMessageA(Interval, WM_CHAR, 'x', 0);
  SendMessageA(Interval, WM_CHAR, '0', 0);
  EXPECT_EQ(Text(Interval), "1000");

  // Pasted text that is not a number is refused whole.
  ASSERT_TRUE(OpenClipboard(Form));
  EmptyClipboard();
  const wchar_t Pasted[] = L"12a";
  HGLOBAL Data = GlobalAlloc(GMEM_MOVEABLE, sizeof(Pasted));
  memcpy(GlobalLock(Data), Pasted, sizeof(Pasted));
  GlobalUnlock(Data);
  SetClipboardData(CF_UNICODETEXT, Data);
  CloseClipboard();
  SendMessageA(Interval, EM_SETSEL, 0, -1);
  SendMessageA(Interval, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(Interval), "1000");

  // Too large for any integer: the upper bound. No number at all: the last value.
  Enter(IdPortEnd, "99999999999");
  EXPECT_EQ(Text(IdPortEnd), "65535");
  Enter(IdPortEnd, "");
  EXPECT_EQ(Text(IdPortEnd), "65535");
  Enter(IdPortEnd, "1 000");
  EXPECT_EQ(Text(IdPortEnd), "65535");

  // The arrows step by the box's step, within the range.
  SetFocus(Interval);
  SendMessageA(Interval, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Text(Interval), "1100");
  Enter(IdPortStart, "65530");
  SetFocus(Item(IdPortStart));
  SendMessageA(Item(IdPortStart), WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Text(IdPortStart), "65535");

  Click(TagApply);
  EXPECT_EQ(Settings(),
            "[HostSessionsFiles]\r\nUpdateTimeInterval=1100\r\n\r\n[HostIPPorts]\r\nPortNumStart=65535\r\n"
            "PortNumEnd=65535\r\n");
}

TEST_F(OptionsFmTest, StartPortAboveEndPortIsRefusedWithTheFocusOnIt) {
  const std::string Stored = "[HostIPPorts]\r\nPortNumStart=1\r\nPortNumEnd=1000\r\n";
  WriteSettings(Stored);
  Open();
  // Typed and never left: what the box shows counts.
  SetFocus(Item(IdPortStart));
  SetWindowTextA(Item(IdPortStart), "5000");
  {
    TMessageBoxAnswer Box;
    ClickExpectingMessage(TagApply, Box);
    EXPECT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Caption, "Lumidex");
    EXPECT_EQ(Box.Text, "The start port must not be greater than the end port.");
  }
  EXPECT_EQ(Settings(), Stored);
  EXPECT_TRUE(Enabled(TagApply));
  EXPECT_EQ(GetFocus(), Item(IdPortStart));
  EXPECT_EQ(TabCtrl_GetCurSel(Item(IdPages)), pgIPPorts);
  EXPECT_TRUE(Owner.Messages().empty());

  Enter(IdPortEnd, "6000");
  Click(TagOk);
  EXPECT_EQ(Settings(), "[HostIPPorts]\r\nPortNumStart=5000\r\nPortNumEnd=6000\r\n");
}

TEST_F(OptionsFmTest, LanguageChangeIsSavedAndAppliedAtOnceAndNoneSelectedLeavesTheKey) {
  AddLanguage("lang_de.ini",
              "[Common]\r\nVersion=1.1\r\nLangName=Deutsch\r\n[OptionsWnd]\r\n01100=Optionen\r\n"
              "01200=Allgemein\r\n01205=Symbol im Infobereich\r\n01102=\xC3\x9C" "bernehmen\r\n");
  AddLanguage("lang_old.ini", "[Common]\r\nVersion=1.10\r\nLangName=Alt\r\n");
  WriteSettings("[Interface]\r\nLanguageFile=nothing.ini\r\n");
  Open();
  // Only the file of version 1.1 is offered, and none is current.
  ASSERT_EQ(SendMessageA(Item(IdLangCombo), CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(Item(IdLangCombo), CB_GETCURSEL, 0, 0), CB_ERR);
  // With none selected, a save leaves LanguageFile alone.
  Click(TagNTUsers);
  Click(TagApply);
  EXPECT_EQ(Settings(), "[Interface]\r\nLanguageFile=nothing.ini\r\n\r\n[NetworkTree]\r\nGetHostCurUsers=1\r\n");
  Owner.Clear();

  SelectLanguage(0);
  EXPECT_TRUE(Enabled(TagApply));
  Click(TagApply);
  EXPECT_EQ(Settings(), "[Interface]\r\nLanguageFile=" + GetProgramDir() +
                            "lang_de.ini\r\n\r\n[NetworkTree]\r\nGetHostCurUsers=1\r\n");
  // The window's own texts at once; the owner once, to reach every other window.
  EXPECT_EQ(Text(Form), "Optionen - Lumidex");
  EXPECT_EQ(Text(TagTrayIcon), "Symbol im Infobereich");
  EXPECT_EQ(Text(TagApply), "\xC3\x9C" "bernehmen");
  char Page[64] = "";
  TCITEMA Tab{};
  Tab.mask = TCIF_TEXT;
  Tab.pszText = Page;
  Tab.cchTextMax = sizeof(Page);
  SendMessageA(Item(IdPages), TCM_GETITEMA, pgGeneral, reinterpret_cast<LPARAM>(&Tab));
  EXPECT_STREQ(Page, "Allgemein");
  EXPECT_EQ(Owner.Count(reinterpret_cast<WPARAM>(Form), WN_LANGUAGE), 1);
  // Loaded again: the new language is the current entry, and nothing is modified.
  EXPECT_EQ(SendMessageA(Item(IdLangCombo), CB_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(Enabled(TagApply));
  EXPECT_FALSE(Enabled(TagCancel));
  // The owner's notice back to every window changes nothing here.
  SendMessageA(Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);
  EXPECT_FALSE(Enabled(TagApply));

  // Built-in title again for the tests after this one (the title is library-wide).
  AddLanguage("lang_en.ini", "[Common]\r\nVersion=1.1\r\nLangName=English\r\n[OptionsWnd]\r\n01100=Options\r\n");
  WriteSettings("[Interface]\r\nLanguageFile=lang_en.ini\r\n");
  Close();
  Open();
}

TEST_F(OptionsFmTest, CancelAndTheCloseBoxSaveNothing) {
  const std::string Stored = "[Startup]\r\nTrayIcon=1\r\n";
  for (const UINT Way : {0u, 1u}) {
    WriteSettings(Stored);
    Open();
    Click(TagTrayIcon);
    if (Way == 0)
      Click(TagCancel);
    else
      SendMessageA(Form, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
    EXPECT_EQ(Notices(WN_LANGUAGE), 0);
    EXPECT_EQ(Settings(), Stored);
    Close();
    Owner.Clear();
  }
}

// Keys as the program's message loop offers them to the library.
TEST_F(OptionsFmTest, EnterSavesAndClosesEscapeClosesWithoutSaving) {
  auto Key = [](HWND Wnd, WPARAM Code) {
    MSG Msg{Wnd, WM_KEYDOWN, Code, 0, 0, {}};
    return TranslateLumidexMessage(&Msg) != FALSE;
  };
  const std::string Stored = "[Startup]\r\nTrayIcon=1\r\n";
  WriteSettings(Stored);
  Open();
  Click(TagTrayIcon);
  SetFocus(Item(TagTrayIcon));
  EXPECT_TRUE(Key(Item(TagTrayIcon), VK_ESCAPE));
  EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
  EXPECT_EQ(Settings(), Stored);
  Close();
  Owner.Clear();

  Open();
  Click(TagTrayIcon);
  // From a box on a page, the keyboard reaches the default button.
  ShowPage(pgHostSsnFil);
  SetFocus(Item(IdHSFInterval));
  ASSERT_EQ(GetFocus(), Item(IdHSFInterval));
  EXPECT_TRUE(Key(Item(IdHSFInterval), VK_RETURN));
  EXPECT_TRUE(Owner.PumpUntil([&] { return Notices(WN_CLOSED) == 1; }, NoticeMs));
  EXPECT_EQ(Settings(), "[Startup]\r\nTrayIcon=0\r\n");
}

}  // namespace
