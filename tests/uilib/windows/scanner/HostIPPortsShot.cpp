// Opens the IP ports scanner window of the built library with a few scanned hosts, some
// named in Cyrillic, Greek and CJK letters, for scripts/screenshot.sh: writes the
// window's screen rectangle to a file once it is drawn, then keeps it open until a
// second file appears (or the time runs out).
//   HostIPPortsShot.exe RECTFILE DONEFILE [TIMEOUT_MS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScriptedScanner.h"
#include "ShotWindow.h"
#include "uilib/windows/scanner/HostIPPortsFm.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: HostIPPortsShot RECTFILE DONEFILE [TIMEOUT_MS]\n");
    return 2;
  }
  const DWORD TimeoutMs = ShotTimeoutMs(argc, argv, 3);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) return 3;
  const HWND Owner = CreateOwnerStandIn();

  TTaskPtr<TScriptedScanner> Scanner{new TScriptedScanner()};
  Scanner->PortStart = 1;
  Scanner->PortEnd = 8192;
  Scanner->Add("fileserver", "192.168.1.10", psScanned,
               {{21, "ftp"}, {22, "ssh"}, {80, "http"}, {139, "netbios-ssn"}, {443, "https"},
                {445, "microsoft-ds"}, {3306, "mysql"}, {8080, "http-alt"}});
  Scanner->Add("printer-2nd-floor.office.example", "192.168.1.20", psScanned,
               {{80, "http"}, {515, "printer"}, {631, "ipp"}, {9100, nullptr}});
  Scanner->Add("gateway", "192.168.1.1", 1025, {{53, "domain"}, {80, "http"}});
  // Names in any script: the program's manifest makes every ANSI call UTF-8.
  Scanner->Add(reinterpret_cast<const char*>(u8"СЕРВЕР-1"), "192.168.1.41", psScanned, {{22, "ssh"}});
  Scanner->Add(reinterpret_cast<const char*>(u8"ΔΙΑΚΟΜΙΣΤΗΣ"), "192.168.1.42", psScanned, {{80, "http"}});
  Scanner->Add(reinterpret_cast<const char*>(u8"服务器"), "192.168.1.43", 2049);
  Scanner->Add("workstation7", "192.168.1.37");
  Scanner->State = tsRunning;

  HWND Form = Lib.Create(wtIPPorts, Scanner->BaseInterface(), Owner);
  if (!Form) return 4;
  SetWindowPos(Form, nullptr, ShotWindowLeft, ShotWindowTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HWND Hosts = GetDlgItem(Form, IdHostsGrid);
  HWND Ports = GetDlgItem(Form, IdPortsGrid);
  SendMessageA(Hosts, SGM_SETROW, 1, 0);
  SendMessageA(Ports, SGM_SETROW, 3, 0);
  SetFocus(Hosts);
  HoldForScreenshot(Form, argv[1], argv[2], TimeoutMs);

  Lib.Destroy(wtIPPorts, Form);
  DestroyWindow(Owner);
  return 0;
}
