// The network tree window of the built library, opened through its export and read
// back through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "UiLibrary.h"
#include "uilib/NetTreeFm.h"
#include "support/TestSupport.h"
#include "support/WindowWatch.h"

// Loads the library for one test (its texts start from the built-in ones), destroys the
// window and unloads the library at the end.
class TNetTreeWindow {
 public:
  TNetTreeWindow() = default;
  ~TNetTreeWindow() { Close(); }
  TNetTreeWindow(const TNetTreeWindow&) = delete;
  TNetTreeWindow& operator=(const TNetTreeWindow&) = delete;

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    if (!FLib.Create) return false;
    Form = FLib.Create(wtNetTree, Module, Owner);
    Bar = GetDlgItem(Form, IdNetTreeBar);
    Header = GetDlgItem(Form, IdNetTreeHeader);
    Tree = GetDlgItem(Form, IdNetTreeView);
    Status = GetDlgItem(Form, IdNetTreeStatus);
    return Form && Bar && Header && Tree && Status;
  }
  void Close() {
    if (FLib.Destroy && Form) FLib.Destroy(wtNetTree, Form);
    Form = nullptr;
  }

  // One node as the tree shows it.
  struct TNode {
    std::string Text;
    int Image;
    int Level;
    bool Expanded;
    LPARAM Data;
    HTREEITEM Item;
  };
  // Every node in the tree's order (depth first).
  std::vector<TNode> Nodes() const {
    std::vector<TNode> Out;
    Walk(reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0, Out);
    return Out;
  }
  // "Text/Image/Level" of every node, with "+" for an expanded one.
  std::vector<std::string> Outline() const {
    std::vector<std::string> Out;
    for (const TNode& N : Nodes())
      Out.push_back(std::string(static_cast<size_t>(N.Level) * 2, ' ') + N.Text + "/" + std::to_string(N.Image) +
                    (N.Expanded ? "+" : ""));
    return Out;
  }
  HTREEITEM ItemOf(const TNetNode* Rec) const {
    for (const TNode& N : Nodes())
      if (N.Data == reinterpret_cast<LPARAM>(Rec)) return N.Item;
    return nullptr;
  }

  struct TSection {
    std::string Title;
    int Width;
    int Image;
    bool operator==(const TSection&) const = default;
  };
  std::vector<TSection> Sections() const {
    std::vector<TSection> Out;
    const int Count = static_cast<int>(SendMessageA(Header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < Count; ++i) {
      char Buf[256] = "";
      HDITEMA Item{};
      Item.mask = HDI_TEXT | HDI_WIDTH | HDI_IMAGE;
      Item.pszText = Buf;
      Item.cchTextMax = sizeof(Buf);
      SendMessageA(Header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&Item));
      // Only the detail sections carry a bit as their image index.
      Out.push_back({Buf, Item.cxy, i < NetTreeFixedSections ? -1 : Item.iImage});
    }
    return Out;
  }
  void SetSectionWidth(int Index, int Width) const {
    HDITEMA Item{};
    Item.mask = HDI_WIDTH;
    Item.cxy = Width;
    SendMessageA(Header, HDM_SETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
  }

  static std::string Text(HWND Wnd) { return WindowText(Wnd); }
  std::string StatusText(int Panel) const { return StatusPanelText(Status, Panel); }
  int ButtonImage(int Id) const { return ToolButtonImage(Bar, Id); }
  bool ButtonEnabled(int Id) const { return ToolButtonEnabled(Bar, Id); }
  std::string Hint(int Id) const { return ToolHint(Bar, static_cast<UINT_PTR>(Id)); }
  void ClickScan() const { ASSERT_TRUE(ClickToolButton(Bar, IdNetTreeScan)); }
  // Handles what the module posted.
  static void Pump() { PumpFor(0); }

  // The text rectangle of an item in tree coordinates.
  RECT ItemRect(HTREEITEM Item) const {
    RECT R{};
    std::memcpy(&R, &Item, sizeof(Item));
    SendMessageA(Tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&R));
    return R;
  }
  // The context click the tree reports for a right click on the item (the tree's own
  // drag detection is the platform's, and would make the test depend on mouse timing).
  void RightClick(HTREEITEM Item) const {
    SendMessageA(Tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(Item));
    const RECT R = ItemRect(Item);
    POINT At{(R.left + R.right) / 2, (R.top + R.bottom) / 2};
    ClientToScreen(Tree, &At);
    SendMessageA(Tree, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Tree), MAKELPARAM(At.x, At.y));
  }

  HWND Form = nullptr;
  HWND Bar = nullptr;
  HWND Header = nullptr;
  HWND Tree = nullptr;
  HWND Status = nullptr;

 private:
  void Walk(HTREEITEM Item, int Level, std::vector<TNode>& Out) const {
    for (; Item; Item = reinterpret_cast<HTREEITEM>(
                     SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Item)))) {
      char Buf[512] = "";
      TVITEMA Query{};
      Query.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE;
      Query.hItem = Item;
      Query.pszText = Buf;
      Query.cchTextMax = sizeof(Buf);
      Query.stateMask = TVIS_EXPANDED;
      SendMessageA(Tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&Query));
      Out.push_back({Buf, Query.iImage, Level, (Query.state & TVIS_EXPANDED) != 0, Query.lParam, Item});
      Walk(reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item))),
           Level + 1, Out);
    }
  }

  TUiLibrary FLib;
};

// Watches for this process's popup menu from a helper thread: records its items and
// closes it with Escape, so that a test can run code that tracks one.
class TPopupMenuWatch {
 public:
  explicit TPopupMenuWatch(DWORD TimeoutMs = 10000)
      : FWatch("#32768", [this](HWND MenuWnd) { Read(MenuWnd); }, TimeoutMs) {}
  TPopupMenuWatch(const TPopupMenuWatch&) = delete;
  TPopupMenuWatch& operator=(const TPopupMenuWatch&) = delete;

  void Stop() { FWatch.Stop(); }

  bool Seen = false;
  std::vector<std::string> Items;       // captions, "-" for a separator
  std::vector<bool> Enabled;
  bool FirstHasBitmap = false;

 private:
  void Read(HWND MenuWnd) {
    const auto Menu = reinterpret_cast<HMENU>(SendMessageA(MenuWnd, 0x01E1, 0, 0));  // MN_GETHMENU
    for (int i = 0; Menu && i < GetMenuItemCount(Menu); ++i) {
      char Buf[512] = "";
      MENUITEMINFOA Info{};
      Info.cbSize = sizeof(Info);
      Info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_STATE | MIIM_BITMAP;
      Info.dwTypeData = Buf;
      Info.cch = sizeof(Buf);
      GetMenuItemInfoA(Menu, static_cast<UINT>(i), TRUE, &Info);
      Items.push_back(Info.fType & MFT_SEPARATOR ? "-" : Buf);
      Enabled.push_back(!(Info.fState & MFS_DISABLED));
      if (i == 0) FirstHasBitmap = Info.hbmpItem != nullptr;
    }
    Seen = true;
    PostMessageA(MenuWnd, WM_KEYDOWN, VK_ESCAPE, 1);
  }

  TWindowWatch FWatch;  // last: its helper writes the fields above
};
