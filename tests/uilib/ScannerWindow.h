// The IP ports scanner window of the built library, opened through its export and
// read back only through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "LibraryWindow.h"
#include "UiLibrary.h"
#include "uilib/HostIPPortsFm.h"
#include "uilib/StringGrid.h"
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
  bool EditReadOnly() const { return (GetWindowLongPtrA(Edit, GWL_STYLE) & ES_READONLY) != 0; }

  // Acting as the user.
  static void ClickAt(HWND Wnd, int X, int Y) { ::ClickAt(Wnd, X, Y); }
  static void ClickRow(HWND Grid, int Row) {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Grid, SGM_GETCELLRECT, MAKEWPARAM(0, Row), reinterpret_cast<LPARAM>(&R))) << Row;
    ClickAt(Grid, (R.left + R.right) / 2, (R.top + R.bottom) / 2);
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

// Shift held down for the scope, as the thread's key state shows it.
class TShiftHeld {
 public:
  TShiftHeld() {
    GetKeyboardState(FSaved);
    BYTE State[256];
    GetKeyboardState(State);
    State[VK_SHIFT] = State[VK_LSHIFT] = 0x80;
    SetKeyboardState(State);
  }
  ~TShiftHeld() { SetKeyboardState(FSaved); }
  TShiftHeld(const TShiftHeld&) = delete;
  TShiftHeld& operator=(const TShiftHeld&) = delete;

 private:
  BYTE FSaved[256]{};
};

