// The built window library loaded through its exports, for the tests and programs that
// open its windows, and its controls read back and used through their own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "uilib/LumUiLib.h"

// Loads the library on construction and unloads it at the end (a test that loads it
// afresh starts from the built-in texts). The exports are nil when it did not load.
class TUiLibrary {
 public:
  TUiLibrary() : FLib(LoadLibraryA(UiLibraryFileName)) {
    Create = Export<TCreateLumidexWindowFn>(CreateLumidexWindowName);
    Destroy = Export<TDestroyLumidexWindowFn>(DestroyLumidexWindowName);
    Translate = Export<TTranslateLumidexMessageFn>(TranslateLumidexMessageName);
  }
  ~TUiLibrary() {
    if (FLib) FreeLibrary(FLib);
  }
  TUiLibrary(const TUiLibrary&) = delete;
  TUiLibrary& operator=(const TUiLibrary&) = delete;

  bool Loaded() const { return Create && Destroy; }

  TCreateLumidexWindowFn Create = nullptr;
  TDestroyLumidexWindowFn Destroy = nullptr;
  TTranslateLumidexMessageFn Translate = nullptr;

 private:
  template <class Fn>
  Fn Export(const char* Name) const {
    return FLib ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(FLib, Name))) : nullptr;
  }

  HMODULE FLib;
};

inline std::string WindowText(HWND Wnd) {
  char Buf[1024] = "";
  SendMessageA(Wnd, WM_GETTEXT, sizeof(Buf), reinterpret_cast<LPARAM>(Buf));
  return Buf;
}

inline std::string StatusPanelText(HWND Status, int Panel) {
  char Buf[1024] = "";
  SendMessageA(Status, SB_GETTEXTA, static_cast<WPARAM>(Panel), reinterpret_cast<LPARAM>(Buf));
  return Buf;
}

inline int ToolButtonImage(HWND Bar, int Id) {
  return static_cast<int>(SendMessageA(Bar, TB_GETBITMAP, static_cast<WPARAM>(Id), 0));
}

inline bool ToolButtonEnabled(HWND Bar, int Id) {
  return SendMessageA(Bar, TB_ISBUTTONENABLED, static_cast<WPARAM>(Id), 0) != 0;
}

// The hint of a tool button (by command id) or of a window on the tool bar (its handle).
inline std::string ToolHint(HWND Bar, UINT_PTR Tool) {
  const auto Tips = reinterpret_cast<HWND>(SendMessageA(Bar, TB_GETTOOLTIPS, 0, 0));
  char Buf[256] = "";
  TTTOOLINFOA Info{};
  Info.cbSize = TTTOOLINFOA_V2_SIZE;
  Info.hwnd = Bar;
  Info.uId = Tool;
  Info.lpszText = Buf;
  SendMessageA(Tips, TTM_GETTEXTA, sizeof(Buf), reinterpret_cast<LPARAM>(&Info));
  return Buf;
}

// A left click at a point of the window's client area, as the mouse sends it.
inline void ClickAt(HWND Wnd, int X, int Y) {
  SendMessageA(Wnd, WM_MOUSEMOVE, 0, MAKELPARAM(X, Y));
  SendMessageA(Wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(X, Y));
  SendMessageA(Wnd, WM_LBUTTONUP, 0, MAKELPARAM(X, Y));
}

// A click in the middle of a tool button; false when the bar has no such button.
inline bool ClickToolButton(HWND Bar, int Id) {
  RECT R{};
  if (!SendMessageA(Bar, TB_GETRECT, static_cast<WPARAM>(Id), reinterpret_cast<LPARAM>(&R))) return false;
  ClickAt(Bar, (R.left + R.right) / 2, (R.top + R.bottom) / 2);
  return true;
}

// One item of a tree view (or of a control answering its messages).
struct TTreeNode {
  std::string Text;
  int Image;
  int Level;
  bool Expanded;
  LPARAM Data;
  HTREEITEM Item;
};

inline HTREEITEM TreeItem(HWND Tree, UINT Code, HTREEITEM From = nullptr) {
  return reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, Code, reinterpret_cast<LPARAM>(From)));
}

inline void WalkTree(HWND Tree, HTREEITEM Item, int Level, std::vector<TTreeNode>& Out) {
  for (; Item; Item = TreeItem(Tree, TVGN_NEXT, Item)) {
    char Buf[1024] = "";
    TVITEMA Query{};
    Query.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE;
    Query.hItem = Item;
    Query.pszText = Buf;
    Query.cchTextMax = sizeof(Buf);
    Query.stateMask = TVIS_EXPANDED;
    SendMessageA(Tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Query));
    Out.push_back({Buf, Query.iImage, Level, (Query.state & TVIS_EXPANDED) != 0, Query.lParam, Item});
    WalkTree(Tree, TreeItem(Tree, TVGN_CHILD, Item), Level + 1, Out);
  }
}

// Every item in the tree's order (depth first).
inline std::vector<TTreeNode> TreeNodes(HWND Tree) {
  std::vector<TTreeNode> Out;
  WalkTree(Tree, TreeItem(Tree, TVGN_ROOT), 0, Out);
  return Out;
}

// An item's rectangle in tree coordinates: its text's, or with TextOnly false its row's.
inline RECT TreeItemRect(HWND Tree, HTREEITEM Item, bool TextOnly) {
  // TVM_GETITEMRECT takes the item in the rectangle it fills.
  RECT R{};
  std::memcpy(&R, &Item, sizeof(Item));
  SendMessageA(Tree, TVM_GETITEMRECT, TextOnly, reinterpret_cast<LPARAM>(&R));
  return R;
}

// The context click the tree reports for a right click in the middle of the item's
// rectangle (the tree's own drag detection is the platform's, and would make a test
// depend on mouse timing).
inline void RightClickTreeItem(HWND Tree, HTREEITEM Item, bool TextOnly) {
  SendMessageA(Tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item));
  const RECT R = TreeItemRect(Tree, Item, TextOnly);
  POINT At{(R.left + R.right) / 2, (R.top + R.bottom) / 2};
  ClientToScreen(Tree, &At);
  SendMessageA(Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree), MAKELPARAM(At.x, At.y));
}

// One section of a header control.
struct THeaderSection {
  std::string Title;
  int Width;
  int Image;
};

inline std::vector<THeaderSection> HeaderSections(HWND Header) {
  std::vector<THeaderSection> Out;
  const int Count = static_cast<int>(SendMessageA(Header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < Count; ++i) {
    char Buf[256] = "";
    HDITEMA Item{};
    Item.mask = HDI_TEXT | HDI_WIDTH | HDI_IMAGE;
    Item.pszText = Buf;
    Item.cchTextMax = sizeof(Buf);
    SendMessageA(Header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
    Out.push_back({Buf, Item.cxy, Item.iImage});
  }
  return Out;
}
