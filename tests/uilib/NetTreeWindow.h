// The network tree window of the built library, opened through its export and read
// back through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryWindow.h"
#include "TreeWindowLists.h"
#include "UiLibrary.h"
#include "uilib/windows/nettree/NetTreeFm.h"
#include "support/WindowWatch.h"

class TNetTreeWindow : public TLibraryWindow {
 public:
  TNetTreeWindow() : TLibraryWindow(wtNetTree, IdNetTreeBar, IdNetTreeStatus) {}

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    const bool Opened = OpenForm(Module, Owner);
    Header = GetDlgItem(Form, IdNetTreeHeader);
    Tree = GetDlgItem(Form, IdNetTreeView);
    return Opened && Header && Tree;
  }

  using TNode = TTreeNode;
  // Every node in the tree's order (depth first).
  std::vector<TNode> Nodes() const { return TreeNodes(Tree); }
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
    for (const THeaderSection& S : HeaderSections(Header)) {
      // Only the detail sections carry a bit as their image index.
      const bool Fixed = Out.size() < static_cast<size_t>(NetTreeFixedSections);
      Out.push_back({S.Title, S.Width, Fixed ? -1 : S.Image});
    }
    return Out;
  }
  void SetSectionWidth(int Index, int Width) const {
    HDITEMA Item{};
    Item.mask = HDI_WIDTH;
    Item.cxy = Width;
    SendMessageA(Header, HDM_SETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
  }

  void ClickScan() const { ClickButton(IdNetTreeScan); }

  // The text rectangle of an item in tree coordinates.
  RECT ItemRect(HTREEITEM Item) const { return TreeItemRect(Tree, Item, true); }
  // The context click the tree reports for a right click on the item's text.
  void RightClick(HTREEITEM Item) const { RightClickTreeItem(Tree, Item, true); }

  // The node texts in the tree's order, joined by ",".
  std::string Names() const {
    std::string Out;
    for (const TNode& N : Nodes()) Out += (Out.empty() ? "" : ",") + N.Text;
    return Out;
  }
  int SelectedScreenRow() const { return TreeLists::SelectedScreenRow(Tree); }
  void ClickSection(int Section) const { TreeLists::ClickHeaderSection(Header, Section); }
  // A key pressed in the tree through the library.
  void PressKey(WPARAM Key, bool Ctrl = false) const { TreeLists::PressKeyThroughLibrary(FLib, Tree, Key, Ctrl); }

  HWND Header = nullptr;
  HWND Tree = nullptr;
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
