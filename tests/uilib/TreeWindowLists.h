// The list commands of the two tree windows as a user reaches them: header clicks, keys
// through the library's message loop with Ctrl held, the popup menu, and what they leave
// on the clipboard and in the header; and the sizes their controls show at a DPI.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <sstream>
#include <string>
#include <vector>

#include "DpiProbe.h"
#include "UiLibrary.h"
#include "support/Clipboard.h"

// In a namespace of their own: the window tests include several windows' helpers.
namespace TreeLists {

// A click in the middle of the part of a header section on screen: the header tells its
// form.
inline void ClickHeaderSection(HWND Header, int Section) {
  RECT R{};
  RECT Client{};
  SendMessageA(Header, HDM_GETITEMRECT, static_cast<WPARAM>(Section), reinterpret_cast<LPARAM>(&R));
  GetClientRect(Header, &Client);
  const LONG Right = R.right < Client.right ? R.right : Client.right;
  ClickAt(Header, (R.left + Right) / 2, (R.top + R.bottom) / 2);
}

// The sort arrows of a header's sections: "^" up, "v" down, "" none, joined by "|".
inline std::string SortArrows(HWND Header) {
  std::string Out;
  const int Count = static_cast<int>(SendMessageA(Header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < Count; ++i) {
    HDITEMA Item{};
    Item.mask = HDI_FORMAT;
    SendMessageA(Header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
    Out += (i ? "|" : "") + std::string(Item.fmt & HDF_SORTUP ? "^" : Item.fmt & HDF_SORTDOWN ? "v" : "");
  }
  return Out;
}

// The screen row of a tree's selected item counted from the first row shown, -1 when
// nothing is selected or it is not on screen.
inline int SelectedScreenRow(HWND Tree) {
  const HTREEITEM Sel = TreeItem(Tree, TVGN_CARET);
  RECT Client{};
  GetClientRect(Tree, &Client);
  const RECT R = TreeItemRect(Tree, Sel, false);
  if (!Sel || R.bottom <= R.top || R.top < 0 || R.top >= Client.bottom) return -1;
  return R.top / (R.bottom - R.top);
}

// Scrolls a tree so that Item is its first row shown.
inline void ScrollToTop(HWND Tree, HTREEITEM Item) {
  SendMessageA(Tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(Item));
}

// Ctrl held down for the scope, as the thread's key state shows it.
class TCtrlHeld {
 public:
  TCtrlHeld() {
    GetKeyboardState(FSaved);
    BYTE State[256];
    GetKeyboardState(State);
    State[VK_CONTROL] = State[VK_LCONTROL] = 0x80;
    SetKeyboardState(State);
  }
  ~TCtrlHeld() { SetKeyboardState(FSaved); }
  TCtrlHeld(const TCtrlHeld&) = delete;
  TCtrlHeld& operator=(const TCtrlHeld&) = delete;

 private:
  BYTE FSaved[256]{};
};

// A key pressed in Target as the program's message loop serves it: posted, and every
// message offered to the library before it is dispatched. With Ctrl, Ctrl is held.
inline void PressKeyThroughLibrary(const TUiLibrary& Lib, HWND Target, WPARAM Key, bool Ctrl = false) {
  TCtrlHeld* Held = Ctrl ? new TCtrlHeld() : nullptr;
  PostMessageA(Target, WM_KEYDOWN, Key, 1);
  PostMessageA(Target, WM_KEYUP, Key, 0xC0000001);
  MSG Msg;
  // Bounded: a key makes a handful of messages.
  for (int i = 0; i < 1000 && PeekMessageA(&Msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (Lib.Translate && Lib.Translate(&Msg)) continue;
    TranslateMessage(&Msg);
    DispatchMessageA(&Msg);
  }
  delete Held;
}

// What a tree window's controls show of its DPI: a tool bar, a header over a tree, a
// status bar.
struct TDpiMetrics {
  LONG TreeFont = 0, HeaderFont = 0, StatusFont = 0;  // lfHeight
  SIZE Button{};
  int BarImage = 0;
  int HeaderHeight = 0;
  std::vector<int> Sections;  // widths
  int TreeImage = 0;          // the tree's image list's image size
  int Indent = 0;
  int ItemHeight = 0;
  std::vector<int> Parts;  // of the status bar
  RECT Bar{}, Header{}, Tree{}, Status{};

  // Every field on one line, for comparing two readings with a readable difference.
  std::string Text() const {
    std::ostringstream Out;
    const auto Rect = [&](const RECT& R) { Out << R.left << "," << R.top << "," << R.right << "," << R.bottom << " "; };
    Out << "fonts " << TreeFont << "/" << HeaderFont << "/" << StatusFont << " button " << Button.cx << "x"
        << Button.cy << " image " << BarImage << " header " << HeaderHeight << " sections";
    for (const int W : Sections) Out << " " << W;
    Out << " tree image " << TreeImage << " indent " << Indent << " item " << ItemHeight << " parts";
    for (const int P : Parts) Out << " " << P;
    Out << " rects ";
    for (const RECT* R : {&Bar, &Header, &Tree, &Status}) Rect(*R);
    return Out.str();
  }
};

inline TDpiMetrics ReadDpiMetrics(HWND Bar, HWND Header, HWND Tree, HWND Status) {
  TDpiMetrics Out;
  Out.TreeFont = FontHeight(Tree);
  Out.HeaderFont = FontHeight(Header);
  Out.StatusFont = FontHeight(Status);
  Out.Button = ToolBarButtonSize(Bar);
  Out.BarImage = ToolBarImageSize(Bar).cx;
  Out.Bar = RectInParent(Bar);
  Out.Header = RectInParent(Header);
  Out.Tree = RectInParent(Tree);
  Out.Status = RectInParent(Status);
  Out.HeaderHeight = RectHeight(Out.Header);
  const int Count = static_cast<int>(SendMessageA(Header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < Count; ++i) {
    HDITEMA Item{};
    Item.mask = HDI_WIDTH;
    SendMessageA(Header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
    Out.Sections.push_back(Item.cxy);
  }
  const auto Images = reinterpret_cast<HIMAGELIST>(SendMessageA(Tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  int Width = 0, Height = 0;
  if (Images && ImageList_GetIconSize(Images, &Width, &Height)) Out.TreeImage = Width;
  Out.Indent = static_cast<int>(SendMessageA(Tree, TVM_GETINDENT, 0, 0));
  Out.ItemHeight = static_cast<int>(SendMessageA(Tree, TVM_GETITEMHEIGHT, 0, 0));
  Out.Parts = StatusBarParts(Status);
  return Out;
}

// The layout at any DPI: the header right under the bar and the tree right under it down
// to the status bar, all as wide as the form; the texts fit their rows and the header.
inline void ExpectTreeLayout(HWND Form, const TDpiMetrics& M, HWND Header, HWND Tree) {
  RECT Client{};
  GetClientRect(Form, &Client);
  EXPECT_EQ(M.Header.top, M.Bar.bottom);
  EXPECT_EQ(M.Tree.top, M.Header.bottom);
  EXPECT_EQ(M.Tree.bottom, M.Status.top);
  EXPECT_EQ(M.Status.bottom, Client.bottom);
  EXPECT_EQ(RectWidth(M.Header), Client.right);
  EXPECT_EQ(RectWidth(M.Tree), Client.right);
  EXPECT_GE(M.HeaderHeight, TextLineHeight(Header) + 2);
  EXPECT_GE(M.ItemHeight, TextLineHeight(Tree));
  EXPECT_GE(M.ItemHeight, M.TreeImage);
}

}  // namespace TreeLists
