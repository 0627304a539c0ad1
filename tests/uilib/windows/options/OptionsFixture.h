// The Options window's test fixture: the window made through CreateLumidexWindow(1, ...)
// with a stand-in owner, driven through the controls' own messages; the settings file
// and the registry (real, the test prefix's) read back.
#pragma once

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

}  // namespace
