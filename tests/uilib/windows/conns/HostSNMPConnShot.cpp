// Opens the TCP/UDP connections window of the built library with a scripted list of
// listeners, connections in several states, UDP listeners and a few IPv6 rows, their
// owning processes, two polls apart (rows new, changed and gone in the second are
// coloured) and sorted by local port, for scripts/screenshot.sh: writes the window's
// screen rectangle to a file once it is drawn, then keeps it open until a second file
// appears (or the time runs out).
//   HostSNMPConnShot.exe RECTFILE DONEFILE [TIMEOUT_MS]
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <vector>

#include "ScriptedConns.h"
#include "ShotWindow.h"
#include "support/TaskPtr.h"
#include "uilib/windows/conns/HostSNMPConnFm.h"

namespace {

constexpr int WindowWidth = 680;
constexpr int WindowHeight = 400;
constexpr int SelectedRow = 6;

// The first poll; the second drops one row, changes a state and adds two rows.
std::vector<TConnInfo> ScriptConnections() {
  const uint32_t Any = ConnAddr(0, 0, 0, 0);
  const uint32_t Loopback = ConnAddr(127, 0, 0, 1);
  const uint32_t Own = ConnAddr(192, 168, 1, 37);
  return {
      Owned(TcpConn(Any, 135, Any, 0, 2), 912, "svchost.exe"),
      Owned(TcpConn(Any, 445, Any, 0, 2), 4, "System"),
      Owned(TcpConn(Own, 139, Any, 0, 2), 4, "System"),
      Owned(TcpConn(Loopback, 5432, Any, 0, 2), 3120, "postgres.exe"),
      Owned(Tcp6Conn(Ip6({}, {}), 135, Ip6({}, {}), 0, 2), 912, "svchost.exe"),
      Owned(TcpConn(Own, 49731, ConnAddr(192, 168, 1, 10), 445, 5), 4, "System"),
      Owned(TcpConn(Own, 49733, ConnAddr(93, 184, 216, 34), 443, 5), 6240, "firefox.exe"),
      Owned(TcpConn(Own, 49740, ConnAddr(140, 82, 121, 4), 443, 5), 6240, "firefox.exe"),
      Owned(TcpConn(Loopback, 49752, Loopback, 5432, 5), 7788, "psql.exe"),
      Owned(TcpConn(Loopback, 5432, Loopback, 49752, 5), 3120, "postgres.exe"),
      Owned(Tcp6Conn(Ip6({}, {1}), 8080, Ip6({}, {1}), 49770, 5), 5012, "java.exe"),
      Owned(TcpConn(Own, 49702, ConnAddr(10, 0, 0, 2), 389, 8), 700, "lsass.exe"),
      Owned(UdpConn(Any, 123), 1404, "svchost.exe"),
      Owned(UdpConn(Own, 137), 4, "System"),
      Owned(Udp6Conn(Ip6({0xFE80}, {0x1C2A, 0x3BFF, 0xFE4D, 0x9A01}), 546), 1404, "svchost.exe"),
      // What the system's SNMP agent sends: no owner.
      UdpConn(Loopback, 1900),
  };
}

std::vector<TConnInfo> NextPoll(std::vector<TConnInfo> Poll) {
  Poll[7].ConnState = 11;                   // firefox's second connection closes: timeWait
  Poll.erase(Poll.begin() + 11);            // lsass's connection has gone
  Poll.push_back(Owned(TcpConn(ConnAddr(192, 168, 1, 37), 49790, ConnAddr(20, 42, 65, 92), 443, 3), 8812,
                       "OneDrive.exe"));
  Poll.push_back(Owned(Tcp6Conn(Ip6({0x2001, 0xDB8}, {0x37}), 49791, Ip6({0x2606, 0x4700}, {0x1111}), 443, 5), 6240,
                       "firefox.exe"));
  return Poll;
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
  std::vector<TConnInfo> First = ScriptConnections();
  Module->Send(First);
  std::vector<TConnInfo> Second = NextPoll(First);
  Module->Send(Second);

  // Sorted by local port, as a click on its header does.
  const HWND List = GetDlgItem(Form, IdConnList);
  NMLISTVIEW Click{};
  Click.hdr.hwndFrom = List;
  Click.hdr.idFrom = IdConnList;
  Click.hdr.code = LVN_COLUMNCLICK;
  Click.iItem = -1;
  Click.iSubItem = ConnColLocalPort;
  SendMessageA(Form, WM_NOTIFY, IdConnList, reinterpret_cast<LPARAM>(&Click));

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
