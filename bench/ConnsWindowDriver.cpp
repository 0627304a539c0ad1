// Bench driver of the TCP/UDP connections window: reads this machine's TCP and UDP
// tables through IP Helper, builds the monitor's connection list from them, opens window
// type 12 of the built library with a scripted module, and times the window's handling
// of one list notification followed by the repaint, alternating two lists that differ
// in a few rows (some of them on screen) so that every refresh has work; then a click on
// a column's header (Remote address, Local port: the list sorted by it and repainted),
// and a text typed into the filter box that keeps about half of the rows. The rows'
// owners alternate between two made-up processes (the tables read here tell none), so
// that the process column is filled and a filter on one name keeps half.
//   ConnsWindowDriver [ROWS]
// ROWS pads the machine's rows with made-up TCP connections up to that many (for a run
// outside a machine that holds them). Prints medians of 7 and, last:
//   window: rows=<n> fill_ms=<w> sort_ms=<s> filter_ms=<f>
// sort_ms is the slower column's median. When the window cannot be opened, a line on
// stderr says why (exit code 1).
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchClock.h"
#include "ScriptedConns.h"
#include "UiLibrary.h"
#include "uilib/windows/conns/HostSNMPConnFm.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr int Runs = 7;
constexpr size_t ChangedRows = 5;  // rows whose state the second list changes
constexpr uint32_t PortsPerAddress = 50000;
// The two made-up owners; the filter types the first one's name.
constexpr char OwnerA[] = "client.exe";
constexpr char OwnerB[] = "server.exe";
constexpr char FilterText[] = "client";

using TRecords = std::vector<TConnInfo>;

uint16_t PortOf(DWORD NetPort) {
  return static_cast<uint16_t>(((NetPort & 0xFF) << 8) | ((NetPort >> 8) & 0xFF));
}

// A table read with the size the system asks for, read again while it grows.
template <class Table, class Read>
std::vector<unsigned char> ReadTable(Read ReadFn) {
  std::vector<unsigned char> Buf(sizeof(Table));
  for (int Attempt = 0; Attempt < 8; ++Attempt) {
    ULONG Size = static_cast<ULONG>(Buf.size());
    const DWORD Result = ReadFn(reinterpret_cast<Table*>(Buf.data()), &Size, TRUE);
    if (Result == NO_ERROR) return Buf;
    if (Result != ERROR_INSUFFICIENT_BUFFER) break;
    Buf.resize(Size + Size / 8 + sizeof(Table));
  }
  return {};
}

TRecords MachineConnections(size_t& Tcp, size_t& Udp) {
  TRecords Out;
  const auto TcpBuf = ReadTable<MIB_TCPTABLE>(&GetTcpTable);
  if (!TcpBuf.empty()) {
    const auto* Table = reinterpret_cast<const MIB_TCPTABLE*>(TcpBuf.data());
    for (DWORD i = 0; i < Table->dwNumEntries; ++i) {
      const MIB_TCPROW& Row = Table->table[i];
      const bool Listening = Row.dwState == MIB_TCP_STATE_LISTEN;
      Out.push_back(TcpConn(Row.dwLocalAddr, PortOf(Row.dwLocalPort), Listening ? 0 : Row.dwRemoteAddr,
                            Listening ? 0 : PortOf(Row.dwRemotePort), static_cast<int32_t>(Row.dwState)));
    }
  }
  Tcp = Out.size();
  const auto UdpBuf = ReadTable<MIB_UDPTABLE>(&GetUdpTable);
  if (!UdpBuf.empty()) {
    const auto* Table = reinterpret_cast<const MIB_UDPTABLE*>(UdpBuf.data());
    for (DWORD i = 0; i < Table->dwNumEntries; ++i)
      Out.push_back(UdpConn(Table->table[i].dwLocalAddr, PortOf(Table->table[i].dwLocalPort)));
  }
  Udp = Out.size() - Tcp;
  return Out;
}

// Repaints the form and every control in it now (UpdateWindow for each).
void PaintNow(HWND Form) {
  RedrawWindow(Form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// A click in the middle of a header section, as the mouse gives it.
void ClickSection(HWND Header, int Column) {
  RECT R{};
  SendMessageA(Header, HDM_GETITEMRECT, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&R));
  const LPARAM At = MAKELPARAM((R.left + R.right) / 2, (R.top + R.bottom) / 2);
  SendMessageA(Header, WM_MOUSEMOVE, 0, At);
  SendMessageA(Header, WM_LBUTTONDOWN, MK_LBUTTON, At);
  SendMessageA(Header, WM_LBUTTONUP, 0, At);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t Wanted = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
  size_t Tcp = 0;
  size_t Udp = 0;
  TRecords First = MachineConnections(Tcp, Udp);
  // Made-up connections between two loopback addresses, beyond every real port pair.
  for (uint32_t i = 0; First.size() < Wanted; ++i)
    First.push_back(TcpConn(ConnAddr(127, 0, 1, static_cast<uint8_t>(i / PortsPerAddress)),
                            static_cast<int32_t>(1024 + i % PortsPerAddress), ConnAddr(127, 0, 2, 1), 80, 5));
  std::printf("tcp=%zu udp=%zu padded=%zu\n", Tcp, Udp, First.size() - Tcp - Udp);
  for (size_t i = 0; i < First.size(); ++i) {
    First[i].ProcessId = static_cast<uint32_t>(i % 2 ? 2000 : 1000);
    First[i].ProcessName = const_cast<char*>(i % 2 ? OwnerB : OwnerA);
  }

  // The second list: a few states changed at the top (on screen) and further down, the
  // last row gone and another in its place.
  TRecords Second = First;
  for (size_t i = 0; i < std::min(ChangedRows, Second.size()); ++i) {
    Second[i].ConnState = Second[i].ConnState == 5 ? 11 : 5;
    TConnInfo& Far = Second[Second.size() - 1 - i * Second.size() / (2 * ChangedRows)];
    Far.ConnState = Far.ConnState == 5 ? 8 : 5;
  }
  if (!Second.empty()) Second.back() = TcpConn(ConnAddr(127, 0, 3, 1), 4242, ConnAddr(127, 0, 3, 2), 4243, 3);

  const TUiLibrary Lib;
  if (!Lib.Loaded()) {
    std::fprintf(stderr, "%s could not be loaded (error %lu)\n", UiLibraryFileName, GetLastError());
    return 1;
  }
  TTaskPtr<TScriptedConns> Module{new TScriptedConns()};
  Module->State = tsRunning;  // a stopped module's window empties its list
  const HWND Form = Lib.Create(wtHostSNMPConn, Module->BaseInterface(), nullptr);
  if (!Form) {
    std::fprintf(stderr, "window type %lu could not be opened\n", wtHostSNMPConn);
    return 1;
  }
  Module->NotifyWnd = Form;
  PumpFor(0);

  std::vector<double> Times;
  // One untimed refresh first: the list's first paint builds what later ones reuse.
  for (int Run = -1; Run < Runs; ++Run) {
    TRecords& List = Run % 2 ? Second : First;
    const double Start = NowMs();
    Module->Send(List);
    PaintNow(Form);
    const double End = NowMs();
    PumpFor(0);
    if (Run >= 0) Times.push_back(End - Start);
  }
  std::sort(Times.begin(), Times.end());
  for (double T : Times) std::printf("refresh_ms=%.2f\n", T);
  const double Fill = Median(Times);

  // Sorting: each click sorts by another column than the one before, so every click
  // sorts the whole list.
  const HWND List = GetDlgItem(Form, IdConnList);
  const auto Header = reinterpret_cast<HWND>(SendMessageA(List, LVM_GETHEADER, 0, 0));
  const int SortColumns[] = {ConnColRemoteAddr, ConnColLocalPort};
  double Sort = 0;
  for (const int Column : SortColumns) {
    std::vector<double> Clicks;
    for (int Run = 0; Run < Runs; ++Run) {
      ClickSection(Header, ConnColProto);  // another order first (untimed)
      PaintNow(Form);
      PumpFor(0);
      const double Start = NowMs();
      ClickSection(Header, Column);
      PaintNow(Form);
      Clicks.push_back(NowMs() - Start);
      PumpFor(0);
    }
    std::sort(Clicks.begin(), Clicks.end());
    for (double T : Clicks) std::printf("sort_column%d_ms=%.2f\n", Column, T);
    Sort = std::max(Sort, Median(Clicks));
  }

  // Filtering the sorted list: the text typed at once, then emptied (untimed).
  const HWND FilterPanel = GetDlgItem(GetDlgItem(Form, IdConnBar), IdConnFilterPanel);
  const HWND FilterEdit = GetDlgItem(FilterPanel, IdConnFilterEdit);
  std::vector<double> Filters;
  int Kept = 0;
  for (int Run = 0; Run < Runs; ++Run) {
    const double Start = NowMs();
    SendMessageA(FilterEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(FilterText));
    PaintNow(Form);
    Filters.push_back(NowMs() - Start);
    Kept = static_cast<int>(SendMessageA(List, LVM_GETITEMCOUNT, 0, 0));
    SendMessageA(FilterEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    PaintNow(Form);
    PumpFor(0);
  }
  std::sort(Filters.begin(), Filters.end());
  for (double T : Filters) std::printf("filter_ms=%.2f\n", T);
  std::printf("filter_kept=%d\n", Kept);

  std::printf("window: rows=%zu fill_ms=%.1f sort_ms=%.1f filter_ms=%.1f\n", First.size(), Fill, Sort,
              Median(Filters));
  Lib.Destroy(wtHostSNMPConn, Form);
  return 0;
}
