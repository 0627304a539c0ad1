// Opens the network tree window of the built library with a scripted neighbourhood (two
// networks, a workgroup and a domain, hosts with their details and shares of every kind),
// for scripts/screenshot.sh: writes the window's screen rectangle to a file once it is
// drawn, then keeps it open until a second file appears (or the time runs out).
//   NetTreeShot.exe RECTFILE DONEFILE [TIMEOUT_MS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "ScriptedNetTree.h"
#include "ShotWindow.h"
#include "uilib/windows/nettree/NetTreeFm.h"

namespace {

constexpr int WindowWidth = 760;
constexpr int WindowHeight = 460;

void ScriptNeighbourhood(TScriptedNetTree& Tree) {
  TNetNode* Windows = Tree.Add(nullptr, 6, "Microsoft Windows Network");
  TNetNode* Office = Tree.Add(Windows, 5, "OFFICE");
  TNetNode* Files = Tree.Add(Office, 2, "\\\\FILESERVER", "Main file server", skUnknown, 15,
                             {{"192.168.1.10"}, {"00-1A-2B-3C-4D-5E"}, {"Windows Server 2003"}, {"admin; backup; "}});
  Tree.Add(Files, 3, "\\\\FILESERVER\\Documents", "Shared documents", skDisk);
  Tree.Add(Files, 3, "\\\\FILESERVER\\Projects", nullptr, skDisk);
  Tree.Add(Files, 3, "\\\\FILESERVER\\IPC$", "Remote IPC", skIPC);
  TNetNode* Print = Tree.Add(Office, 2, "\\\\PRINTHOST", "Second floor", skUnknown, 15,
                             {{"192.168.1.20"}, {"00-1A-2B-3C-4D-70"}, {"Windows XP"}, TScriptedNetTree::NilInfo});
  Tree.Add(Print, 3, "\\\\PRINTHOST\\LaserJet", "Colour laser", skPrint);
  Tree.Add(Print, 3, "\\\\PRINTHOST\\print$", "Printer drivers", skUnknown);
  Tree.Add(Office, 2, "\\\\WORKSTATION7", nullptr, skUnknown, 13, {{"192.168.1.37"}, {"Windows 2000"}, {"anna; "}});
  TNetNode* Corp = Tree.Add(Windows, 1, "CORP");
  Tree.Add(Corp, 2, "\\\\DC01", "Domain controller", skUnknown, 5, {{"10.0.0.2"}, {"Windows Server 2003"}});
  Tree.Add(nullptr, 6, "Web Client Network");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: NetTreeShot RECTFILE DONEFILE [TIMEOUT_MS]\n");
    return 2;
  }
  const DWORD TimeoutMs = ShotTimeoutMs(argc, argv, 3);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) return 3;
  const HWND Owner = CreateOwnerStandIn();

  TTaskPtr<TScriptedNetTree> Tree{new TScriptedNetTree()};
  Tree->HostInfoMask = 15;
  ScriptNeighbourhood(*Tree);
  Tree->State = tsRunning;

  HWND Form = Lib.Create(wtNetTree, Tree->BaseInterface(), Owner);
  if (!Form) return 4;
  SetWindowPos(Form, nullptr, ShotWindowLeft, ShotWindowTop, WindowWidth, WindowHeight, SWP_NOZORDER);
  HWND View = GetDlgItem(Form, IdNetTreeView);
  // The file server's shares open, a share selected.
  HTREEITEM Item = reinterpret_cast<HTREEITEM>(SendMessageA(View, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  for (int Step : {TVGN_CHILD, TVGN_CHILD}) {
    Item = reinterpret_cast<HTREEITEM>(SendMessageA(View, TVM_GETNEXTITEM, Step, reinterpret_cast<LPARAM>(Item)));
  }
  SendMessageA(View, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(Item));
  Item = reinterpret_cast<HTREEITEM>(SendMessageA(View, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(Item)));
  SendMessageA(View, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(Item));
  SetFocus(View);
  HoldForScreenshot(Form, argv[1], argv[2], TimeoutMs);

  Lib.Destroy(wtNetTree, Form);
  DestroyWindow(Owner);
  return 0;
}
