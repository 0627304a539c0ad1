// Answers the system's save dialog from a helper thread, so that a test can run code that
// asks for a file: the next dialog owned by a given window gets a file type and a path
// and is confirmed (a question whether to replace an existing file answered yes), or it
// is cancelled. What the dialog offered is recorded; so is the text of a message box the
// owner shows after the dialog closed, when the test expects one.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/DialogGuard.h"

class TSaveDialogAnswer {
 public:
  // Chooses file type TypeIndex (0 the first), types Path (UTF-8) and presses Save.
  TSaveDialogAnswer(HWND Owner, const std::string& Path, int TypeIndex, DWORD TimeoutMs = 30000)
      : FOwner(Owner), FPath(Widen(Path)), FTypeIndex(TypeIndex), FCancel(false) {
    FThread = std::thread([this, TimeoutMs] { Run(TimeoutMs); });
  }
  // Cancels the dialog.
  explicit TSaveDialogAnswer(HWND Owner, DWORD TimeoutMs = 30000) : FOwner(Owner), FCancel(true) {
    FThread = std::thread([this, TimeoutMs] { Run(TimeoutMs); });
  }
  ~TSaveDialogAnswer() { Stop(); }
  TSaveDialogAnswer(const TSaveDialogAnswer&) = delete;
  TSaveDialogAnswer& operator=(const TSaveDialogAnswer&) = delete;

  // Before the dialog opens: after it, a message box owned by Owner is expected and
  // answered with OK; its texts end up in BoxText.
  void ExpectMessageBox() { FExpectBox = true; }

  // Waits for the helper; afterwards the recorded fields are settled.
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }

  bool Seen = false;               // a dialog owned by Owner was answered
  std::string Title;               // its caption
  std::string OfferedName;         // the file name it offered
  std::vector<std::string> Types;  // the file types it offered
  bool ReplaceAsked = false;       // it asked whether to replace an existing file
  bool BoxSeen = false;            // the message box after it (ExpectMessageBox)
  std::string BoxText;             // its static texts, joined by "|"

  // Control ids of the dialog: file type list, file name (a combo box with an edit on
  // some systems, a plain edit on others).
  static constexpr int TypeComboId = 0x470;  // cmb1
  static constexpr int NameComboId = 0x47c;  // cmb13
  static constexpr int NameEditId = 0x480;   // edt1

 private:
  static std::wstring Widen(const std::string& Text) {
    std::wstring Wide(Text.size() + 1, L'\0');
    Wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, Text.c_str(), -1, Wide.data(), static_cast<int>(Wide.size()))));
    if (!Wide.empty()) Wide.pop_back();  // the terminator
    return Wide;
  }
  static std::string Narrow(const std::wstring& Wide) {
    std::string Text(Wide.size() * 3 + 1, '\0');
    Text.resize(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, Wide.c_str(), -1, Text.data(),
                                                        static_cast<int>(Text.size()), nullptr, nullptr)));
    if (!Text.empty()) Text.pop_back();
    return Text;
  }
  static std::string TextOf(HWND Wnd) {
    std::wstring Text(static_cast<size_t>(GetWindowTextLengthW(Wnd)) + 1, L'\0');
    Text.resize(static_cast<size_t>(GetWindowTextW(Wnd, Text.data(), static_cast<int>(Text.size()))));
    return Narrow(Text);
  }

  struct TSearch {
    HWND Owner;
    HWND Found;
  };
  static BOOL CALLBACK Find(HWND Wnd, LPARAM Param) {
    auto& Search = *reinterpret_cast<TSearch*>(Param);
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    DWORD Pid = 0;
    GetWindowThreadProcessId(Wnd, &Pid);
    if (Pid != GetCurrentProcessId() || lstrcmpA(Class, "#32770") != 0 || !IsWindowVisible(Wnd) ||
        GetWindow(Wnd, GW_OWNER) != Search.Owner)
      return TRUE;
    Search.Found = Wnd;
    return FALSE;
  }
  // A visible dialog of this process owned by Owner, or nil.
  static HWND DialogOwnedBy(HWND Owner) {
    TSearch Search{Owner, nullptr};
    EnumWindows(&Find, reinterpret_cast<LPARAM>(&Search));
    return Search.Found;
  }
  // Polls for Found() until it gives a window or the time is up: the windows belong to a
  // thread that is busy showing them.
  template <class F>
  HWND WaitFor(ULONGLONG End, F Found) {
    while (!FStop && GetTickCount64() < End) {
      if (const HWND Wnd = Found()) return Wnd;
      Sleep(20);
    }
    return nullptr;
  }
  static BOOL CALLBACK ReadStatic(HWND Wnd, LPARAM Param) {
    auto& Self = *reinterpret_cast<TSaveDialogAnswer*>(Param);
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    if (lstrcmpiA(Class, "Static") != 0 || (GetWindowLongPtrA(Wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) return TRUE;
    const std::string Text = TextOf(Wnd);
    if (!Text.empty()) Self.BoxText += (Self.BoxText.empty() ? "" : "|") + Text;
    return TRUE;
  }
  static void Press(HWND Dialog, int Button) {
    DialogGuard::Answered(Dialog);
    PostMessageW(Dialog, WM_COMMAND, MAKEWPARAM(Button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(Dialog, Button)));
  }

  void Read(HWND Dialog) {
    Title = TextOf(Dialog);
    HWND Name = GetDlgItem(Dialog, NameComboId);
    if (!Name) Name = GetDlgItem(Dialog, NameEditId);
    if (Name) OfferedName = TextOf(Name);
    if (const HWND Combo = GetDlgItem(Dialog, TypeComboId)) {
      const int Count = static_cast<int>(SendMessageW(Combo, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < Count; ++i) {
        std::wstring Item(static_cast<size_t>(SendMessageW(Combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        Item.resize(static_cast<size_t>(SendMessageW(Combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(Item.data()))));
        Types.push_back(Narrow(Item));
      }
    }
  }
  void Fill(HWND Dialog) {
    if (const HWND Combo = GetDlgItem(Dialog, TypeComboId)) {
      // As a user's choice from the list: the selection, then the notices a list sends
      // (dialogs act on one or the other).
      SendMessageW(Combo, CB_SETCURSEL, static_cast<WPARAM>(FTypeIndex), 0);
      for (const WORD Notice : {CBN_SELCHANGE, CBN_SELENDOK})
        SendMessageW(Dialog, WM_COMMAND, MAKEWPARAM(TypeComboId, Notice), reinterpret_cast<LPARAM>(Combo));
    }
    HWND Name = GetDlgItem(Dialog, NameComboId);
    if (!Name) Name = GetDlgItem(Dialog, NameEditId);
    if (Name) SendMessageW(Name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(FPath.c_str()));
  }

  void Run(DWORD TimeoutMs) {
    Answer(TimeoutMs);
    // Its dialogs answered: any box after them is not this one's.
    FExpected.reset();
  }
  void Answer(DWORD TimeoutMs) {
    const ULONGLONG End = GetTickCount64() + TimeoutMs;
    const HWND Dialog = WaitFor(End, [this] { return DialogOwnedBy(FOwner); });
    if (!Dialog) return;
    Read(Dialog);
    Seen = true;
    if (FCancel) {
      Press(Dialog, IDCANCEL);
      return;
    }
    Fill(Dialog);
    Press(Dialog, IDOK);
    // Until it is gone: a question about replacing a file is answered yes.
    WaitFor(End, [&]() -> HWND {
      if (!IsWindow(Dialog) || !IsWindowVisible(Dialog)) return Dialog;
      if (const HWND Question = DialogOwnedBy(Dialog)) {
        ReplaceAsked = true;
        Press(Question, IDYES);
        // Gone before the next look, or it is asked again.
        WaitFor(End, [&] { return IsWindow(Question) && IsWindowVisible(Question) ? nullptr : Dialog; });
      }
      return nullptr;
    });
    if (!FExpectBox) return;
    const HWND Box = WaitFor(End, [this] { return DialogOwnedBy(FOwner); });
    if (!Box) return;
    EnumChildWindows(Box, &ReadStatic, reinterpret_cast<LPARAM>(this));
    BoxSeen = true;
    Press(Box, IDOK);
  }

  HWND FOwner;
  std::wstring FPath;
  int FTypeIndex = 0;
  bool FCancel;
  std::atomic<bool> FExpectBox{false};
  std::atomic<bool> FStop{false};
  std::optional<TDialogExpected> FExpected{std::in_place};
  std::thread FThread;  // last: its helper writes the fields above
};
