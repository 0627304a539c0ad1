// A window of the built library opened through its export for one test, with its tool
// bar and status bar read back and used through their own messages.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "UiLibrary.h"
#include "support/TestSupport.h"

// Loads the library for one test (its texts start from the built-in ones), destroys the
// window and unloads the library at the end.
class TLibraryWindow {
 public:
  TLibraryWindow(DWORD Type, int BarId, int StatusId) : FType(Type), FBarId(BarId), FStatusId(StatusId) {}
  ~TLibraryWindow() { Close(); }
  TLibraryWindow(const TLibraryWindow&) = delete;
  TLibraryWindow& operator=(const TLibraryWindow&) = delete;

  void Close() {
    if (FLib.Destroy && Form) FLib.Destroy(FType, Form);
    Form = nullptr;
  }

  static std::string Text(HWND Wnd) { return WindowText(Wnd); }
  std::string StatusText(int Panel) const { return StatusPanelText(Status, Panel); }
  int ButtonImage(int Id) const { return ToolButtonImage(Bar, Id); }
  bool ButtonEnabled(int Id) const { return ToolButtonEnabled(Bar, Id); }
  // The hint of a tool button (by command id) or of a window on the tool bar.
  std::string Hint(UINT_PTR Tool) const { return ToolHint(Bar, Tool); }
  std::string Hint(HWND Tool) const { return Hint(reinterpret_cast<UINT_PTR>(Tool)); }
  void ClickButton(int Id) const { ASSERT_TRUE(ClickToolButton(Bar, Id)) << Id; }
  // Handles what the module posted.
  static void Pump() { PumpFor(0); }

  HWND Form = nullptr;
  HWND Bar = nullptr;
  HWND Status = nullptr;

 protected:
  // Creates the window for Module (nil allowed) and finds its bars; false when any of
  // them is missing.
  bool OpenForm(IUnknown* Module, HWND Owner) {
    if (!FLib.Create) return false;
    Form = FLib.Create(FType, Module, Owner);
    Bar = GetDlgItem(Form, FBarId);
    Status = GetDlgItem(Form, FStatusId);
    return Form && Bar && Status;
  }

  TUiLibrary FLib;

 private:
  DWORD FType;
  int FBarId;
  int FStatusId;
};
