// End to end: the Options window of the real Lumidex.exe, opened by the menu command and
// driven from outside through its controls; the settings file and the Run value (the
// test prefix's registry) are read back.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>

#include "EndToEnd.h"
#include "common/Handles.h"
#include "support/RunValue.h"
#include "uilib/windows/options/OptionsFm.h"

namespace {

constexpr UINT CommandOptions = 2;

// A control of the window, on whichever page it lies.
HWND FindControl(HWND Form, int Id) {
  if (const HWND Own = GetDlgItem(Form, Id)) return Own;
  for (HWND Page = GetWindow(Form, GW_CHILD); Page; Page = GetWindow(Page, GW_HWNDNEXT))
    if (const HWND OnPage = GetDlgItem(Page, Id)) return OnPage;
  return nullptr;
}

bool IsChecked(HWND Form, int Id) {
  return SendMessageA(FindControl(Form, Id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

HWND OpenOptions(HWND Main, DWORD ProcessId) {
  PostMessageA(Main, WM_COMMAND, CommandOptions, 0);
  HWND Form = nullptr;
  PumpUntil([&] { return (Form = FindProcessWindow(ProcessId, OptionsClassName, true)) != nullptr; }, WindowMs);
  return Form;
}

// The Run value's text when it is a REG_SZ, else empty.
std::wstring RunValue() {
  DWORD Type = 0;
  std::wstring Data;
  if (!ReadRunValue(Type, Data) || Type != REG_SZ) return L"";
  return Data.c_str();
}

class OptionsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { RemoveRunValue(); }
  // wineboot would start whatever is left in Run.
  void TearDown() override { RemoveRunValue(); }
};

TEST_F(OptionsEndToEnd, SavesOnlyTheTrayIconAndTheQuotedProgramPathAndShowsThemAgain) {
  TProgramFolder Folder(
      "[Startup]\r\nAllowMultipleRun=1\r\nTrayIcon=1\r\n\r\n[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\n");
  ASSERT_TRUE(Folder.Copied());

  TLumidexProcess Process;
  const HWND Main = StartLumidex(Process, Folder);
  ASSERT_NE(Main, nullptr);

  HWND Form = OpenOptions(Main, Process.Id());
  ASSERT_NE(Form, nullptr);
  EXPECT_TRUE(IsChecked(Form, TagTrayIcon));
  EXPECT_FALSE(IsChecked(Form, TagRunSys));
  SendMessageA(FindControl(Form, TagTrayIcon), BM_CLICK, 0, 0);
  SendMessageA(FindControl(Form, TagRunSys), BM_CLICK, 0, 0);
  SendMessageA(FindControl(Form, TagOk), BM_CLICK, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(Form); }, WindowMs));

  EXPECT_EQ(Folder.Read("Lumidex.ini"),
            "[Startup]\r\nAllowMultipleRun=1\r\nTrayIcon=0\r\n\r\n[HostIPPorts]\r\nDefaultHostName=127.0.0.1\r\n");
  const std::wstring Value = RunValue();
  int Count = 0;
  LPWSTR* Args = CommandLineToArgvW(Value.c_str(), &Count);
  ASSERT_NE(Args, nullptr);
  ASSERT_EQ(Count, 1);
  const std::string Exe = Folder.File("Lumidex.exe");
  EXPECT_EQ(CompareStringOrdinal(Args[0], -1, std::wstring(Exe.begin(), Exe.end()).c_str(), -1, TRUE), CSTR_EQUAL);
  LocalFree(Args);
  EXPECT_EQ(Value.front(), L'"');

  // Opened again, it shows both.
  Form = OpenOptions(Main, Process.Id());
  ASSERT_NE(Form, nullptr);
  EXPECT_FALSE(IsChecked(Form, TagTrayIcon));
  EXPECT_TRUE(IsChecked(Form, TagRunSys));
  EXPECT_FALSE(IsWindowEnabled(FindControl(Form, TagApply)));
  ExitNormally(Process);
}

}  // namespace
