// Opens the connected users window of the built library with a few users (one named in
// Polish letters, one in Cyrillic) with their sessions and open files and a file row
// selected, for scripts/screenshot.sh: writes the window's screen rectangle to a file
// once it is drawn, then keeps it open until a second file appears (or the time runs out).
//   HostSsnFilesShot.exe RECTFILE DONEFILE [TIMEOUT_MS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "ScriptedSessions.h"
#include "ShotWindow.h"
#include "support/TaskPtr.h"
#include "uilib/windows/sessions/HostSsnFilesFm.h"

namespace {

constexpr int WindowWidth = 620;
constexpr int WindowHeight = 440;

TScriptedSessions::TList Users() {
  return {
      {"administrator",
       {{"\\\\WORKSTATION7", 5423, 12}, {"\\\\LAPTOP-ANNA", 318, 318}},
       {{1207, "D:\\Projects\\Budget 2004.xls", 3, 1},
        {1211, "D:\\Projects\\Plans\\Office floor 2.vsd", 1, 0},
        {3000000121u, "C:\\Shared\\Reports\\Quarterly.doc", 7, 2}}},
      {"\xC5\x81ukasz", {{"\\\\DESIGN-PC", 90061, 3600}}, {{1302, "D:\\Design\\Logo.psd", 3, 0}}},
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", {{"\\\\SALES3", 59, 59}}, {}},
      {"backup", {{"\\\\BACKUPSRV", 86400, 0}}, {{1410, "E:\\Archive\\2004-06.bak", 2, 1}}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: HostSsnFilesShot RECTFILE DONEFILE [TIMEOUT_MS]\n");
    return 2;
  }
  const DWORD TimeoutMs = ShotTimeoutMs(argc, argv, 3);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) return 3;
  const HWND Owner = CreateOwnerStandIn();

  TTaskPtr<TScriptedSessions> Module{new TScriptedSessions()};
  Module->State = tsRunning;
  Module->SetHost("\\\\FILESERVER");

  HWND Form = Lib.Create(wtHostSessionsFiles, Module->BaseInterface(), Owner);
  if (!Form) return 4;
  Module->NotifyWnd = Form;
  SetWindowPos(Form, nullptr, ShotWindowLeft, ShotWindowTop, WindowWidth, WindowHeight, SWP_NOZORDER);
  Module->Show(Users());
  // The columns as wide as a user would drag them for these texts.
  const HWND Header = GetDlgItem(Form, IdSsnHeader);
  const int Widths[] = {260, 90, 150, 50};
  for (int Index = 0; Index < 4; ++Index) {
    HDITEMA Section{};
    Section.mask = HDI_WIDTH;
    Section.cxy = Widths[Index];
    SendMessageA(Header, HDM_SETITEMA, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Section));
  }
  // The second file of the first user selected: the header shows the files' titles.
  const HWND Tree = GetDlgItem(Form, IdSsnTree);
  HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
  Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Item)));
  Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
  Item = reinterpret_cast<HTREEITEM>(SendMessageA(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(Item)));
  SendMessageA(Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
  SetFocus(Tree);
  HoldForScreenshot(Form, argv[1], argv[2], TimeoutMs);

  Lib.Destroy(wtHostSessionsFiles, Form);
  DestroyWindow(Owner);
  return 0;
}
