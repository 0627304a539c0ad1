// Opens the TCP/UDP connections window of the built library with a scripted list of
// listeners, connections in several states and UDP listeners, for scripts/screenshot.sh:
// writes the window's screen rectangle to a file once it is drawn, then keeps it open
// until a second file appears (or the time runs out).
//   HostSNMPConnShot.exe RECTFILE DONEFILE [TIMEOUT_MS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "ScriptedConns.h"
#include "ShotWindow.h"
#include "support/TaskPtr.h"
#include "uilib/HostSNMPConnFm.h"

namespace {

constexpr int WindowWidth = 520;
constexpr int WindowHeight = 400;
constexpr int SelectedRow = 4;

std::vector<TConnInfo> ScriptConnections() {
  const uint32_t Any = ConnAddr(0, 0, 0, 0);
  const uint32_t Loopback = ConnAddr(127, 0, 0, 1);
  const uint32_t Own = ConnAddr(192, 168, 1, 37);
  return {
      TcpConn(Any, 135, Any, 0, 2),
      TcpConn(Any, 445, Any, 0, 2),
      TcpConn(Own, 139, Any, 0, 2),
      TcpConn(Loopback, 5432, Any, 0, 2),
      TcpConn(Own, 49731, ConnAddr(192, 168, 1, 10), 445, 5),
      TcpConn(Own, 49733, ConnAddr(93, 184, 216, 34), 443, 5),
      TcpConn(Own, 49740, ConnAddr(140, 82, 121, 4), 443, 11),
      TcpConn(Loopback, 49752, Loopback, 5432, 5),
      TcpConn(Loopback, 5432, Loopback, 49752, 5),
      TcpConn(Own, 49761, ConnAddr(192, 168, 1, 20), 3389, 3),
      TcpConn(Own, 49702, ConnAddr(10, 0, 0, 2), 389, 8),
      UdpConn(Any, 123),
      UdpConn(Any, 500),
      UdpConn(Own, 137),
      UdpConn(Own, 138),
      UdpConn(Loopback, 1900),
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: HostSNMPConnShot RECTFILE DONEFILE [TIMEOUT_MS]\n");
    return 2;
  }
  const DWORD TimeoutMs = ShotTimeoutMs(argc, argv, 3);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) return 3;
  const HWND Owner = CreateOwnerStandIn();

  TTaskPtr<TScriptedConns> Module{new TScriptedConns()};
  Module->State = tsRunning;
  HWND Form = Lib.Create(wtHostSNMPConn, Module->BaseInterface(), Owner);
  if (!Form) return 4;
  Module->NotifyWnd = Form;
  SetWindowPos(Form, nullptr, ShotWindowLeft, ShotWindowTop, WindowWidth, WindowHeight, SWP_NOZORDER);
  std::vector<TConnInfo> Connections = ScriptConnections();
  Module->Send(Connections);
  const HWND List = GetDlgItem(Form, IdConnList);
  LVITEMA Item{};
  Item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  Item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageA(List, LVM_SETITEMSTATE, SelectedRow, reinterpret_cast<LPARAM>(&Item));
  SetFocus(List);
  HoldForScreenshot(Form, argv[1], argv[2], TimeoutMs);

  Lib.Destroy(wtHostSNMPConn, Form);
  DestroyWindow(Owner);
  return 0;
}
