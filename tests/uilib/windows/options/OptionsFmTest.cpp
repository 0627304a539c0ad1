// The Options window made through CreateLumidexWindow(1, ...) with a stand-in owner,
// driven through the controls' own messages; the settings file and the registry (real,
// the test prefix's) are read back. The library's units are linked into this program,
// so the settings writer's seam reaches the window.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "DpiProbe.h"

#include "common/Handles.h"
#include "common/Interfaces.h"
#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "support/MessageBoxAnswer.h"
#include "support/RunValue.h"
#include "support/TestSupport.h"
#include "uilib/frame/Dpi.h"
#include "uilib/windows/options/OptionsFm.h"

extern "C" HWND WINAPI CreateLumidexWindow(DWORD Type, IUnknown* Module, HWND OwnerWnd);
extern "C" BOOL WINAPI DestroyLumidexWindow(DWORD Type, HWND Wnd);
extern "C" BOOL WINAPI TranslateLumidexMessage(MSG* Msg);

namespace {

constexpr DWORD NoticeMs = 10000;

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

class OptionsFmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniPath = GetProgramDir() + "Lumidex.ini";
    RemoveSettings();
    RemoveRunValue();
  }
  void TearDown() override {
    Close();
    SetIniWriteFileFn(nullptr);
    RemoveSettings();
    for (const std::string& Name : LangFiles) DeleteFileA((GetProgramDir() + Name).c_str());
    RemoveRunValue();
  }
  void RemoveSettings() {
    SetFileAttributesA(IniPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(IniPath.c_str());
  }
  void WriteSettings(const std::string& Content) { ASSERT_TRUE(WriteWholeFile(IniPath, Content)); }
  std::string Settings() const {
    std::string S;
    return ReadWholeFile(IniPath, S) ? S : "<none>";
  }
  void AddLanguage(const std::string& Name, const std::string& Content) {
    ASSERT_TRUE(WriteWholeFile(GetProgramDir() + Name, Content));
    LangFiles.push_back(Name);
  }

  void Open() {
    Form = CreateLumidexWindow(wtOptions, nullptr, Owner.Wnd());
    ASSERT_NE(Form, nullptr);
    ASSERT_TRUE(IsWindowVisible(Form));
  }
  void Close() {
    if (Form) DestroyLumidexWindow(wtOptions, Form);
    Form = nullptr;
  }
  // A control of the form or of one of its pages.
  HWND Item(int Id) const {
    if (const HWND Own = GetDlgItem(Form, Id)) return Own;
    for (HWND Page = GetWindow(Form, GW_CHILD); Page; Page = GetWindow(Page, GW_HWNDNEXT))
      if (const HWND OnPage = GetDlgItem(Page, Id)) return OnPage;
    return nullptr;
  }
  static std::string Text(HWND Wnd) {
    char Buf[1024] = "";
    SendMessageA(Wnd, WM_GETTEXT, sizeof(Buf), reinterpret_cast<LPARAM>(Buf));
    return Buf;
  }
  std::string Text(int Id) const { return Text(Item(Id)); }
  bool Checked(int Id) const { return SendMessageA(Item(Id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  void Click(int Id) const { SendMessageA(Item(Id), BM_CLICK, 0, 0); }
  bool Enabled(int Id) const { return IsWindowEnabled(Item(Id)) != FALSE; }
  int Number(int Id) const { return std::stoi(Text(Id)); }
  // Types Value into a number box as a user would leave it: focus in, text, focus out.
  void Enter(int Id, const std::string& Value) const {
    SetFocus(Item(Id));
    SetWindowTextA(Item(Id), Value.c_str());
    SetFocus(Item(TagOk));
  }
  void SelectLanguage(int Index) const {
    SendMessageA(Item(IdLangCombo), CB_SETCURSEL, static_cast<WPARAM>(Index), 0);
    SendMessageA(Form, WM_COMMAND, MAKEWPARAM(IdLangCombo, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(Item(IdLangCombo)));
  }
  // The page control tells its form, as a click on a tab would.
  void ShowPage(int Page) const {
    TabCtrl_SetCurSel(Item(IdPages), Page);
    NMHDR Change{Item(IdPages), static_cast<UINT_PTR>(IdPages), static_cast<UINT>(TCN_SELCHANGE)};
    SendMessageA(Form, WM_NOTIFY, IdPages, reinterpret_cast<LPARAM>(&Change));
  }
  int Notices(LPARAM Kind) const { return Owner.Count(reinterpret_cast<WPARAM>(Form), Kind); }
  // Apply (or OK) when a failure is expected: the message box is answered and recorded.
  void ClickExpectingMessage(int Id, TMessageBoxAnswer& Box) {
    Click(Id);
    Box.Stop();
  }

  TNotifySink Owner{WM_WINDOW_NOTIFY};
  HWND Form = nullptr;
  std::string IniPath;
  std::vector<std::string> LangFiles;
};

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
