// The network tree window of the built library, opened through its export and read
// back through the controls' own messages.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "uilib/LumUiLib.h"
#include "uilib/NetTreeFm.h"
#include "support/TestSupport.h"

// Loads the library for one test (its texts start from the built-in ones), destroys the
// window and unloads the library at the end.
class TNetTreeWindow {
 public:
  TNetTreeWindow() : FLib(LoadLibraryA(UiLibraryFileName)) {
    FCreate = Export<TCreateLumidexWindowFn>(CreateLumidexWindowName);
    FDestroy = Export<TDestroyLumidexWindowFn>(DestroyLumidexWindowName);
  }
  ~TNetTreeWindow() {
    Close();
    if (FLib) FreeLibrary(FLib);
  }
  TNetTreeWindow(const TNetTreeWindow&) = delete;
  TNetTreeWindow& operator=(const TNetTreeWindow&) = delete;

  bool Open(IUnknown* Module, HWND Owner = nullptr) {
    if (!FCreate) return false;
    Form = FCreate(wtNetTree, Module, Owner);
    Bar = GetDlgItem(Form, IdNetTreeBar);
    Header = GetDlgItem(Form, IdNetTreeHeader);
    Tree = GetDlgItem(Form, IdNetTreeView);
    Status = GetDlgItem(Form, IdNetTreeStatus);
    return Form && Bar && Header && Tree && Status;
  }
  void Close() {
    if (FDestroy && Form) FDestroy(wtNetTree, Form);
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

  static std::string Text(HWND Wnd) {
    char Buf[1024] = "";
    SendMessageA(Wnd, WM_GETTEXT, sizeof(Buf), reinterpret_cast<LPARAM>(Buf));
    return Buf;
  }
  std::string StatusText(int Panel) const {
    char Buf[1024] = "";
    SendMessageA(Status, SB_GETTEXTA, static_cast<WPARAM>(Panel), reinterpret_cast<LPARAM>(Buf));
    return Buf;
  }
  int ButtonImage(int Id) const { return static_cast<int>(SendMessageA(Bar, TB_GETBITMAP, Id, 0)); }
  bool ButtonEnabled(int Id) const { return SendMessageA(Bar, TB_ISBUTTONENABLED, Id, 0) != 0; }
  std::string Hint(int Id) const {
    const auto Tips = reinterpret_cast<HWND>(SendMessageA(Bar, TB_GETTOOLTIPS, 0, 0));
    char Buf[256] = "";
    TTTOOLINFOA Info{};
    Info.cbSize = TTTOOLINFOA_V2_SIZE;
    Info.hwnd = Bar;
    Info.uId = static_cast<UINT_PTR>(Id);
    Info.lpszText = Buf;
    SendMessageA(Tips, TTM_GETTEXTA, sizeof(Buf), reinterpret_cast<LPARAM>(&Info));
    return Buf;
  }
  void ClickScan() const {
    RECT R{};
    ASSERT_TRUE(SendMessageA(Bar, TB_GETRECT, IdNetTreeScan, reinterpret_cast<LPARAM>(&R)));
    const LPARAM At = MAKELPARAM((R.left + R.right) / 2, (R.top + R.bottom) / 2);
    SendMessageA(Bar, WM_MOUSEMOVE, 0, At);
    SendMessageA(Bar, WM_LBUTTONDOWN, MK_LBUTTON, At);
    SendMessageA(Bar, WM_LBUTTONUP, 0, At);
  }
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
  template <class Fn>
  Fn Export(const char* Name) const {
    return FLib ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(FLib, Name))) : nullptr;
  }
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

  HMODULE FLib = nullptr;
  TCreateLumidexWindowFn FCreate = nullptr;
  TDestroyLumidexWindowFn FDestroy = nullptr;
};

// Watches for this process's popup menu from a helper thread: records its items and
// closes it with Escape, so that a test can run code that tracks one.
class TPopupMenuWatch {
 public:
  explicit TPopupMenuWatch(DWORD TimeoutMs = 10000) {
    FThread = std::thread([this, TimeoutMs] { Watch(TimeoutMs); });
  }
  ~TPopupMenuWatch() { Stop(); }
  TPopupMenuWatch(const TPopupMenuWatch&) = delete;
  TPopupMenuWatch& operator=(const TPopupMenuWatch&) = delete;

  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }

  bool Seen = false;
  std::vector<std::string> Items;       // captions, "-" for a separator
  std::vector<bool> Enabled;
  bool FirstHasBitmap = false;

 private:
  static BOOL CALLBACK FindMenu(HWND Wnd, LPARAM Param) {
    char Class[16] = "";
    GetClassNameA(Wnd, Class, sizeof(Class));
    DWORD Pid = 0;
    GetWindowThreadProcessId(Wnd, &Pid);
    if (Pid != GetCurrentProcessId() || lstrcmpA(Class, "#32768") != 0 || !IsWindowVisible(Wnd)) return TRUE;
    *reinterpret_cast<HWND*>(Param) = Wnd;
    return FALSE;
  }
  void Watch(DWORD TimeoutMs) {
    const ULONGLONG End = GetTickCount64() + TimeoutMs;
    while (!FStop && GetTickCount64() < End) {
      HWND MenuWnd = nullptr;
      EnumWindows(&FindMenu, reinterpret_cast<LPARAM>(&MenuWnd));
      if (MenuWnd) {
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
        return;
      }
      Sleep(20);
    }
  }

  std::thread FThread;
  std::atomic<bool> FStop{false};
};
