// The IP ports scanner window of the built library, opened through its export and
// read back only through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "LibraryWindow.h"
#include "UiLibrary.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"
#include "uilib/controls/StringGrid.h"
#include "support/Clipboard.h"
#include "support/MessageBoxAnswer.h"

class TScannerWindow : public TLibraryWindow {
 public:
  TScannerWindow() : TLibraryWindow(wtIPPorts, IdInstrBar, IdStatusBar) {}

  // Creates the window of type 13 for Module (nil allowed); false when it failed.
  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    const bool Opened = OpenForm(Module, Owner);
    Hosts = GetDlgItem(Form, IdHostsGrid);
    Ports = GetDlgItem(Form, IdPortsGrid);
    Splitter = GetDlgItem(Form, IdSplitter);
    Panel = GetDlgItem(Bar, IdHostNamePanel);
    Edit = GetDlgItem(Panel, IdHostNameEdit);
    return Opened && Hosts && Ports && Splitter && Panel && Edit;
  }

  // Reading back.
  static std::string Cell(HWND Grid, int Col, int Row) {
    char Buf[512] = "";
    TSGCellText Query{Col, Row, Buf, sizeof(Buf)};
    return SendMessageA(Grid, SGM_GETCELLTEXT, 0, reinterpret_cast<LPARAM>(&Query)) < 0 ? "<none>" : Buf;
  }
  static int RowCount(HWND Grid) { return static_cast<int>(SendMessageA(Grid, SGM_GETROWCOUNT, 0, 0)); }
  static int Row(HWND Grid) { return static_cast<int>(SendMessageA(Grid, SGM_GETROW, 0, 0)); }
  static int ColWidth(HWND Grid, int Col) { return static_cast<int>(SendMessageA(Grid, SGM_GETCOLWIDTH, Col, 0)); }
  static int TopRow(HWND Grid) { return static_cast<int>(SendMessageA(Grid, SGM_GETTOPROW, 0, 0)); }
  static TSGSortMark SortMark(HWND Grid) {
    TSGSortMark Mark{-2, -2, FALSE};
    SendMessageA(Grid, SGM_GETSORTMARK, 0, reinterpret_cast<LPARAM>(&Mark));
    return Mark;
  }
  static bool Selected(HWND Grid, int Row) { return SendMessageA(Grid, SGM_ISROWSELECTED, Row, 0) != FALSE; }
  static int SelectedCount(HWND Grid) { return static_cast<int>(SendMessageA(Grid, SGM_GETSELCOUNT, 0, 0)); }
  // The pixels of a cell as the grid draws it (into a bitmap of its own).
  static std::vector<COLORREF> CellPicture(HWND Grid, int Col, int Row) {
    RECT Cell{};
    RECT Client{};
    std::vector<COLORREF> Out;
    if (!SendMessageA(Grid, SGM_GETCELLRECT, MAKEWPARAM(Col, Row), reinterpret_cast<LPARAM>(&Cell))) return Out;
    GetClientRect(Grid, &Client);
    const HDC Screen = GetDC(Grid);
    const HDC Memory = CreateCompatibleDC(Screen);
    const HBITMAP Picture = CreateCompatibleBitmap(Screen, Client.right, Client.bottom);
    const HGDIOBJ Old = SelectObject(Memory, Picture);
    SendMessageA(Grid, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
    for (LONG Y = Cell.top; Y < Cell.bottom; ++Y)
      for (LONG X = Cell.left; X < Cell.right; ++X) Out.push_back(GetPixel(Memory, X, Y));
    SelectObject(Memory, Old);
    DeleteObject(Picture);
    DeleteDC(Memory);
    ReleaseDC(Grid, Screen);
    return Out;
  }
  bool EditReadOnly() const { return (GetWindowLongPtrA(Edit, GWL_STYLE) & ES_READONLY) != 0; }

  // Acting as the user.
  static void ClickAt(HWND Wnd, int X, int Y) { ::ClickAt(Wnd, X, Y); }
  // A click in the middle of a row, with the modifier keys (MK_SHIFT, MK_CONTROL) the
  // mouse reports.
  static void ClickRow(HWND Grid, int Row, WPARAM Keys = 0) {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Grid, SGM_GETCELLRECT, MAKEWPARAM(0, Row), reinterpret_cast<LPARAM>(&R))) << Row;
    const LPARAM At = MAKELPARAM((R.left + R.right) / 2, (R.top + R.bottom) / 2);
    SendMessageA(Grid, WM_MOUSEMOVE, Keys, At);
    SendMessageA(Grid, WM_LBUTTONDOWN, Keys | MK_LBUTTON, At);
    SendMessageA(Grid, WM_LBUTTONUP, Keys, At);
  }
  // A right click in the middle of a row: the grid asks its form for the popup.
  static void RightClickRow(HWND Grid, int Row) {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Grid, SGM_GETCELLRECT, MAKEWPARAM(0, Row), reinterpret_cast<LPARAM>(&R))) << Row;
    const LPARAM At = MAKELPARAM((R.left + R.right) / 2, (R.top + R.bottom) / 2);
    SendMessageA(Grid, WM_RBUTTONDOWN, MK_RBUTTON, At);
    SendMessageA(Grid, WM_RBUTTONUP, 0, At);
  }
  // A click on a header cell, on line Part of the Parts lines of its text.
  static void ClickHeader(HWND Grid, int Col, int Part = 0, int Parts = 1) {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Grid, SGM_GETCELLRECT, MAKEWPARAM(Col, 0), reinterpret_cast<LPARAM>(&R))) << Col;
    const int Y = R.top + (R.bottom - R.top) * (2 * Part + 1) / (2 * Parts);
    ClickAt(Grid, (R.left + R.right) / 2, Y);
  }
  static void Key(HWND Wnd, WPARAM Key) {
    SendMessageA(Wnd, WM_KEYDOWN, Key, 1);
    SendMessageA(Wnd, WM_KEYUP, Key, 0xC0000001);
  }
  // Types a host name into the box opened by the add button and ends with Key.
  void EnterHostName(const std::string& Name, WPARAM EndKey = VK_RETURN) const {
    ClickButton(IdHostAddButton);
    SendMessageA(Edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Name.c_str()));
    Key(Edit, EndKey);
  }
  void Notify(WPARAM WParam, LPARAM LParam) const { SendMessageA(Form, WM_MODULE_NOTIFY, WParam, LParam); }

  // The keyboard as the program's message loop serves it: keys arrive posted to the
  // focus window and every message is offered to the library before it is dispatched.
  bool CanTranslate() const { return FLib.Translate != nullptr; }
  BOOL Translate(MSG& Msg) const { return FLib.Translate(&Msg); }
  void PumpThroughLibrary() const {
    MSG Msg;
    // Bounded: a key makes a handful of messages.
    for (int i = 0; i < 1000 && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      if (FLib.Translate(&Msg)) continue;
      TranslateMessage(&Msg);
      DispatchMessageA(&Msg);
    }
  }
  void PressKey(WPARAM Key) const {
    const HWND Target = GetFocus();
    PostMessageA(Target, WM_KEYDOWN, Key, 1);
    PostMessageA(Target, WM_KEYUP, Key, 0xC0000001);
    PumpThroughLibrary();
  }
  void TypeText(const std::string& Text) const {
    for (const char C : Text) PostMessageA(GetFocus(), WM_CHAR, static_cast<unsigned char>(C), 1);
    PumpThroughLibrary();
  }


  HWND Hosts = nullptr;
  HWND Ports = nullptr;
  HWND Splitter = nullptr;
  HWND Panel = nullptr;
  HWND Edit = nullptr;
};

// A modifier key (VK_SHIFT, VK_CONTROL) held down for the scope, as the thread's key
// state shows it.
class TKeyHeld {
 public:
  explicit TKeyHeld(BYTE Key) {
    GetKeyboardState(FSaved);
    BYTE State[256];
    GetKeyboardState(State);
    State[Key] = 0x80;
    if (Key == VK_SHIFT) State[VK_LSHIFT] = 0x80;
    if (Key == VK_CONTROL) State[VK_LCONTROL] = 0x80;
    SetKeyboardState(State);
  }
  ~TKeyHeld() { SetKeyboardState(FSaved); }
  TKeyHeld(const TKeyHeld&) = delete;
  TKeyHeld& operator=(const TKeyHeld&) = delete;

 private:
  BYTE FSaved[256]{};
};

class TShiftHeld : public TKeyHeld {
 public:
  TShiftHeld() : TKeyHeld(VK_SHIFT) {}
};
