// The TCP/UDP connections window with a scripted module: the rows of each list sent,
// the count, the notices, the monitoring button, a refresh that keeps what the user
// looks at, records that change after the send, no module, languages; the owner and
// IPv6 cells, sorting, copying, saving, the filter and the change colours; the window at
// another DPI.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DpiProbe.h"
#include "HostSNMPConnWindow.h"
#include "NetTreeWindow.h"
#include "ScriptedConns.h"
#include "ScriptedWindowTest.h"
#include "common/ListText.h"
#include "common/VelWinShell.h"
#include "netlib/VelNetUtils.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"
#include "uilib/images/TreeImages.h"

namespace {

using TRow = TConnWindow::TRow;
using TRows = std::vector<TRow>;
using TRecords = std::vector<TConnInfo>;

const uint32_t Loopback = ConnAddr(127, 0, 0, 1);
const uint32_t Any = ConnAddr(0, 0, 0, 0);
const uint32_t Lan = ConnAddr(192, 168, 1, 20);
constexpr char NoModule[] = "Module interface not initialized.";

const COLORREF Plain = GetSysColor(COLOR_WINDOW);
const COLORREF Green = ConnChangeColor(TConnChange::New);
const COLORREF Yellow = ConnChangeColor(TConnChange::Changed);
const COLORREF Red = ConnChangeColor(TConnChange::Vanished);

class HostSNMPConnFmTest : public TScriptedWindowTest<TScriptedConns, TConnWindow> {
 protected:
  // Count rows of TCP connections with distinct local ports from FirstPort.
  static TRecords Numbered(int Count, int FirstPort = 1000) {
    TRecords Out;
    for (int i = 0; i < Count; ++i) Out.push_back(TcpConn(Loopback, FirstPort + i, Lan, 80, 5));
    return Out;
  }
  // HighlightChanges in the settings file, before the window opens (or is told).
  void SetHighlight(bool On) {
    ASSERT_TRUE(WriteWholeFile(Settings.Path, std::string("[HostSNMPConn]\r\nHighlightChanges=") + (On ? "1" : "0") +
                                                  "\r\n"));
  }
  std::vector<COLORREF> RowColors() const {
    std::vector<COLORREF> Out;
    for (int i = 0; i < W.RowCount(); ++i) Out.push_back(W.RowColor(i));
    return Out;
  }
};

TEST_F(HostSNMPConnFmTest, EachRecordIsOneRowAndTheCountFollows) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords Poll = {
      TcpConn(Any, 135, Any, 0, 2),
      TcpConn(Loopback, 1025, Loopback, 5001, 5),
      TcpConn(Lan, 3389, ConnAddr(10, 0, 0, 7), 49152, 11),
      UdpConn(Any, 137),
      UdpConn(Loopback, 53),
  };
  Module->Send(Poll);
  EXPECT_EQ(W.Rows(), (TRows{
                          {"TCP", "0.0.0.0", "135", "0.0.0.0", "0", "listen"},
                          {"TCP", "127.0.0.1", "1025", "127.0.0.1", "5001", "established"},
                          {"TCP", "192.168.1.20", "3389", "10.0.0.7", "49152", "timeWait"},
                          {"UDP", "0.0.0.0", "137", "", "", ""},
                          {"UDP", "127.0.0.1", "53", "", "", ""},
                      }));
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 5");
  // Typing finds a row by its protocol.
  SetFocus(W.List);
  SendMessageA(W.List, WM_CHAR, 'u', 1);
  EXPECT_EQ(W.Selected(), 3);
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStop);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Stop monitoring");
  EXPECT_FALSE(W.ButtonEnabled(IdConnClose));
}

TEST_F(HostSNMPConnFmTest, CellsShowEveryStateKindAndAddress) {
  Module->State = tsRunning;
  OpenWindow();
  struct TCase {
    TConnInfo Rec;
    TRow Cells;
  };
  const TCase Cases[] = {
      {TcpConn(Loopback, 1, Loopback, 2, 1), {"TCP", "127.0.0.1", "1", "127.0.0.1", "2", "closed"}},
      {TcpConn(Loopback, 3, Any, 0, 3), {"TCP", "127.0.0.1", "3", "0.0.0.0", "0", "synSent"}},
      {TcpConn(Loopback, 4, Any, 0, 4), {"TCP", "127.0.0.1", "4", "0.0.0.0", "0", "synReceived"}},
      {TcpConn(Loopback, 6, Lan, 6, 6), {"TCP", "127.0.0.1", "6", "192.168.1.20", "6", "finWait1"}},
      {TcpConn(Loopback, 7, Lan, 7, 7), {"TCP", "127.0.0.1", "7", "192.168.1.20", "7", "finWait2"}},
      {TcpConn(Loopback, 8, Lan, 8, 8), {"TCP", "127.0.0.1", "8", "192.168.1.20", "8", "closeWait"}},
      {TcpConn(Loopback, 9, Lan, 9, 9), {"TCP", "127.0.0.1", "9", "192.168.1.20", "9", "lastAck"}},
      {TcpConn(Loopback, 10, Lan, 10, 10), {"TCP", "127.0.0.1", "10", "192.168.1.20", "10", "closing"}},
      {TcpConn(Loopback, 12, Lan, 12, 12), {"TCP", "127.0.0.1", "12", "192.168.1.20", "12", "deleteTCB"}},
      // States without a label show their number.
      {TcpConn(Loopback, 13, Lan, 13, 13), {"TCP", "127.0.0.1", "13", "192.168.1.20", "13", "13"}},
      {TcpConn(Loopback, 14, Lan, 14, 0), {"TCP", "127.0.0.1", "14", "192.168.1.20", "14", "0"}},
      {TcpConn(Loopback, 15, Lan, 15, -1), {"TCP", "127.0.0.1", "15", "192.168.1.20", "15", "-1"}},
      {TcpConn(ConnAddr(255, 255, 255, 255), 65535, ConnAddr(1, 2, 3, 4), 65535, 5),
       {"TCP", "255.255.255.255", "65535", "1.2.3.4", "65535", "established"}},
      // A UDP record's remote fields are never shown, whatever they hold.
      {RawConn(ckUdp, Lan, 161, Lan, 99, 5), {"UDP", "192.168.1.20", "161", "", "", ""}},
      {RawConn(4, Lan, 1, Lan, 2, 5), {"Unknown", "", "", "", "", ""}},
  };
  TRecords Poll;
  TRows Expected;
  for (const TCase& Case : Cases) {
    Poll.push_back(Case.Rec);
    Expected.push_back(Case.Cells);
  }
  Module->Send(Poll);
  EXPECT_EQ(W.Rows(), Expected);
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: " + std::to_string(Expected.size()));
}

TEST_F(HostSNMPConnFmTest, NoticesWithoutAListEmptyItOrChangeNothing) {
  // Rows that go are shown for one more poll in colour; without colours they go at once.
  SetHighlight(false);
  Module->State = tsRunning;
  OpenWindow();
  struct TCase {
    LPARAM LParam;
    int Rows;
    const char* Status;
  };
  const TCase Cases[] = {
      {0, 0, "Connections/listeners: 0"},  // both tables empty
      {MN_RUN_STARTED, 0, "Connections/listeners: 0"},  // a new run: the count goes with the list
      {5, 3, "Connections/listeners: 3"},
      {-7, 3, "Connections/listeners: 3"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.LParam);
    TRecords Poll = Numbered(3);
    Module->Send(Poll);
    ASSERT_EQ(W.RowCount(), 3);
    Module->Notify(0, Case.LParam);
    EXPECT_EQ(W.RowCount(), Case.Rows);
    EXPECT_EQ(W.StatusText(ConnPanelState), Case.Status);
  }

  // A list with any lParam is shown.
  TRecords Poll = Numbered(2);
  SendMessageA(W.Form, WM_MODULE_NOTIFY, reinterpret_cast<WPARAM>(TScriptedConns::Link(Poll)), 9);
  EXPECT_EQ(W.RowCount(), 2);

  // The run's end: the stopped look empties the list.
  Module->State = tsStopped;
  Module->Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.RowCount(), 0);
  EXPECT_EQ(W.StatusText(ConnPanelState), "Monitoring stopped");
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStart);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Start monitoring");

  // A module that failed says why after each notice.
  Module->LastError = ERROR_FILE_NOT_FOUND;
  Module->Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.StatusText(ConnPanelState), GetSysErrorText(ERROR_FILE_NOT_FOUND));
}

TEST_F(HostSNMPConnFmTest, ARefreshKeepsTheTopRowAndTheSelectedConnection) {
  // Without the colours a gone row goes at once.
  SetHighlight(false);
  Module->State = tsRunning;
  OpenWindow();
  TRecords Poll = Numbered(300);
  Module->Send(Poll);
  W.ScrollTo(100);
  W.Select(110);
  ASSERT_EQ(W.TopRow(), 100);
  ASSERT_EQ(W.Selected(), 110);

  // The same rows: nothing moves.
  TRecords Same = Numbered(300);
  Module->Send(Same);
  EXPECT_EQ(W.TopRow(), 100);
  EXPECT_EQ(W.Selected(), 110);

  // Ten rows above go, new ones come at the end and the selected one changes state:
  // the same connections stay at the top and selected.
  TRecords Moved(Same.begin() + 10, Same.end());
  for (int i = 0; i < 20; ++i) Moved.push_back(TcpConn(Loopback, 5000 + i, Lan, 80, 3));
  Moved[100].ConnState = 8;
  Module->Send(Moved);
  EXPECT_EQ(W.RowCount(), 310);
  EXPECT_EQ(W.TopRow(), 90);
  EXPECT_EQ(W.Selected(), 100);
  EXPECT_EQ(W.Row(90)[ConnColLocalPort], "1100");
  EXPECT_EQ(W.Row(100), (TRow{"TCP", "127.0.0.1", "1110", "192.168.1.20", "80", "closeWait"}));

  // The selected and the top connection gone: no selection, the top stays where it was.
  Moved.erase(Moved.begin() + 90, Moved.begin() + 101);
  Module->Send(Moved);
  EXPECT_EQ(W.SelectedCount(), 0);
  EXPECT_EQ(W.TopRow(), 90);

  // Fewer rows than the top: the list shows its end.
  TRecords Few = Numbered(5);
  Module->Send(Few);
  EXPECT_EQ(W.RowCount(), 5);
  EXPECT_EQ(W.TopRow(), 0);
}

TEST_F(HostSNMPConnFmTest, ARefreshRepaintsOnlyTheRowsThatLookDifferent) {
  Module->State = tsRunning;
  OpenWindow();
  ShowWindow(W.Form, SW_SHOWNOACTIVATE);
  TRecords Poll = Numbered(100);
  Module->Send(Poll);
  W.Validate();
  ASSERT_GT(W.VisibleRows(), 8);

  // One state on screen changes.
  Poll[3].ConnState = 8;
  Module->Send(Poll);
  EXPECT_EQ(W.RowsToRepaint(), std::make_pair(3, 3));
  W.Validate();
  // The same texts: only its colour goes.
  Module->Send(Poll);
  EXPECT_EQ(W.RowsToRepaint(), std::make_pair(3, 3));
  W.Validate();
  // Two changes apart: each repainted alone (the list's update region is the two rows).
  Poll[1].ConnState = 8;
  Poll[5].ConnState = 8;
  Module->Send(Poll);
  EXPECT_EQ(W.RepaintRegionRows(), (std::vector<int>{1, 5}));
  W.Validate();
  Module->Send(Poll);  // their colours go
  W.Validate();
  // Nothing changed at all, or only below the screen.
  Module->Send(Poll);
  EXPECT_EQ(W.RowsToRepaint(), std::make_pair(-1, -1));
  Poll[90].ConnState = 8;
  Module->Send(Poll);
  EXPECT_EQ(W.RowsToRepaint(), std::make_pair(-1, -1));
}

TEST_F(HostSNMPConnFmTest, RecordsChangedRightAfterTheSendStillShowWhatWasSent) {
  SetHighlight(false);  // each list shown alone
  Module->State = tsRunning;
  OpenWindow();
  for (int Poll = 0; Poll < 4; ++Poll) {
    SCOPED_TRACE(Poll);
    // Records on the heap, as the engine's: overwritten as soon as the send returns.
    auto Records = std::make_unique<TRecords>();
    TRows Expected;
    for (int i = 0; i < 6 + Poll; ++i) {
      const int Port = 2000 + 10 * Poll + i;
      if (i % 3 == 2) {
        Records->push_back(UdpConn(Loopback, Port));
        Expected.push_back({"UDP", "127.0.0.1", std::to_string(Port), "", "", ""});
      } else {
        Records->push_back(TcpConn(Loopback, Port, Lan, 443, 5));
        Expected.push_back({"TCP", "127.0.0.1", std::to_string(Port), "192.168.1.20", "443", "established"});
      }
    }
    Module->Send(*Records);
    for (TConnInfo& Rec : *Records) {
      std::memset(&Rec, 0xA5, sizeof(Rec));
      Rec.Kind = ckTcp;
      Rec.Next = nullptr;
    }
    W.Paint();
    EXPECT_EQ(W.Rows(), Expected);
  }
}

TEST_F(HostSNMPConnFmTest, MonitoringButtonStopsAndEmptiesOrStarts) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords Poll = Numbered(4);
  Module->Send(Poll);
  ASSERT_EQ(W.RowCount(), 4);

  // Running: a click stops, and the list is empty at once.
  W.ClickMonitoring();
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsStopped}));
  EXPECT_EQ(W.RowCount(), 0);
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStart);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Start monitoring");
  EXPECT_EQ(W.StatusText(ConnPanelState), "Monitoring stopped");

  // Stopped: the settings are read again and a run starts.
  Module->StateRequests.clear();
  W.ClickMonitoring();
  EXPECT_EQ(Module->SettingsLoads, 1);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStop);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Stop monitoring");
  EXPECT_EQ(W.StatusText(ConnPanelState), "Starting...");  // until the run begins
  SendMessageA(W.Form, WM_MODULE_NOTIFY, 0, MN_RUN_STARTED);
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStop);
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 0");

  // A start the module refuses shows why, in the stopped look.
  Module->State = tsStopped;
  Module->StartError = ERROR_NOT_ENOUGH_MEMORY;
  W.ClickMonitoring();
  EXPECT_EQ(W.ButtonImage(IdConnMonitoring), imgTreeScanStart);
  EXPECT_EQ(W.StatusText(ConnPanelState), GetSysErrorText(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_FALSE(W.ButtonEnabled(IdConnClose));
  EXPECT_EQ(Module->ListRequests, 0);
}

TEST_F(HostSNMPConnFmTest, WithoutModuleTheButtonIsDisabledAndSaysSo) {
  ASSERT_TRUE(W.Open(nullptr));
  EXPECT_EQ(WindowText(W.Form), "TCP/UDP connections - Lumidex");
  EXPECT_EQ(W.Captions(), (std::vector<std::string>{"Proto", "Local address", "Local port", "Remote address",
                                                    "Remote port", "Status", "PID", "Process"}));
  EXPECT_FALSE(W.ButtonEnabled(IdConnMonitoring));
  EXPECT_FALSE(W.ButtonEnabled(IdConnClose));
  EXPECT_EQ(W.ButtonImage(IdConnClose), imgConnClose);
  EXPECT_EQ(W.StatusText(ConnPanelState), NoModule);
  EXPECT_EQ(W.HostHint(), "HostName");
  const char* Name = LocalComputerName();
  EXPECT_EQ(WindowText(W.HostEdit), Name ? Name : "");
  EXPECT_FALSE(IsWindowEnabled(W.HostEdit));
  // The state panel takes what the first leaves.
  int Rights[2] = {};
  ASSERT_EQ(SendMessageA(W.Status, SB_GETPARTS, 2, reinterpret_cast<LPARAM>(Rights)), 2);
  EXPECT_EQ(Rights[0], 120);
  EXPECT_EQ(Rights[1], -1);

  W.ClickMonitoring();
  EXPECT_TRUE(Module->StateRequests.empty());
  EXPECT_EQ(Module->SettingsLoads, 0);
  EXPECT_EQ(W.StatusText(ConnPanelState), NoModule);
}

TEST_F(HostSNMPConnFmTest, ColumnCaptionsComeFromTheLanguageFileOneByOne) {
  Dir.Write("Remote.ini", "[HostSNMPConnWnd]\r\n121074=Far port\r\n");
  ASSERT_TRUE(Settings.UseLanguage(Dir.File("Remote.ini")));
  OpenWindow();
  EXPECT_EQ(W.Captions(), (std::vector<std::string>{"Proto", "Local address", "Local port", "Remote address",
                                                    "Far port", "Status", "PID", "Process"}));

  // German: title, hints, captions at once; the state texts at the next change.
  ASSERT_TRUE(Settings.UseLanguage(GetProgramDir() + "Deutsch.ini"));
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);
  EXPECT_EQ(WindowText(W.Form), "TCP/UDP-Verbindungen - Lumidex");
  EXPECT_EQ(W.Captions(), (std::vector<std::string>{"Prot.", "Lokale Adresse", "Lokaler Port", "Entfernte Adresse",
                                                    "Entfernter Port", "Status", "PID", "Prozess"}));
  EXPECT_EQ(W.HostHint(), "Hostname");
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Start monitoring");
  Module->Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.Hint(IdConnMonitoring), "Überwachung starten");
  EXPECT_EQ(W.StatusText(ConnPanelState), "Überwachung beendet");

  // A new window starts from the layout's captions; the library's texts stay German.
  W.Close();
  ASSERT_TRUE(Settings.UseLanguage(Dir.File("Remote.ini")));
  OpenWindow();
  EXPECT_EQ(WindowText(W.Form), "TCP/UDP-Verbindungen - Lumidex");
  EXPECT_EQ(W.Captions(), (std::vector<std::string>{"Proto", "Local address", "Local port", "Remote address",
                                                    "Far port", "Status", "PID", "Process"}));
}

TEST_F(HostSNMPConnFmTest, OwnerAndIPv6CellsFollowTheRecord) {
  Module->State = tsRunning;
  OpenWindow();
  const char* const Umlauts = "\xC3\x9C" "berwachung.exe";  // non-ASCII: UTF-8 in, the same letters shown
  TRecords Poll = {
      Owned(TcpConn(Loopback, 80, Loopback, 50000, 5), 4242, "httpd.exe"),
      Owned(Tcp6Conn(Ip6({}, {1}), 80, Ip6({}, {1}), 50001, 5), 4242, "httpd.exe"),
      Tcp6Conn(Ip6({}, {}), 135, Ip6({}, {}), 0, 2),
      Tcp6Conn(Ip6({0xFE80}, {1}), 445, Ip6({0xFE80}, {2}), 49700, 5, 4),
      Owned(Udp6Conn(Ip6({0x2001, 0xDB8}, {1}), 53), 88, "dns.exe"),
      Owned(UdpConn(Loopback, 5353), 7, Umlauts),
      // What the SNMP agent sends: no owner.
      UdpConn(Any, 137),
  };
  Module->Send(Poll);
  EXPECT_EQ(W.AllCells(), (TRows{
                              {"TCP", "127.0.0.1", "80", "127.0.0.1", "50000", "established", "4242", "httpd.exe"},
                              {"TCPv6", "::1", "80", "::1", "50001", "established", "4242", "httpd.exe"},
                              {"TCPv6", "::", "135", "::", "0", "listen", "", ""},
                              {"TCPv6", "fe80::1%4", "445", "fe80::2%4", "49700", "established", "", ""},
                              {"UDPv6", "2001:db8::1", "53", "", "", "", "88", "dns.exe"},
                              {"UDP", "127.0.0.1", "5353", "", "", "", "7", Umlauts},
                              {"UDP", "0.0.0.0", "137", "", "", "", "", ""},
                          }));
  // The window's first size shows every column without scrolling sideways.
  EXPECT_EQ(GetWindowLongPtrA(W.List, GWL_STYLE) & WS_HSCROLL, 0);
}

// Six rows whose columns each sort differently from their text order.
class HostSNMPConnSortTest : public HostSNMPConnFmTest {
 protected:
  void SetUp() override {
    Module->State = tsRunning;
    OpenWindow();
    // Wide enough for every header section to be clicked.
    SetWindowPos(W.Form, nullptr, 0, 0, 800, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Rows = {
        Owned(TcpConn(ConnAddr(10, 0, 0, 2), 443, Lan, 50000, 5), 300, "c.exe"),
        TcpConn(ConnAddr(9, 255, 255, 255), 80, ConnAddr(10, 0, 0, 7), 9, 11),
        Owned(Tcp6Conn(Ip6({}, {1}), 8080, Ip6({}, {1}), 1000, 5), 20, "a.exe"),
        Owned(UdpConn(Loopback, 65535), 1000, "svchost.exe"),
        TcpConn(Lan, 1000, ConnAddr(2, 0, 0, 1), 443, 8),
        Owned(Tcp6Conn(Ip6({0x2001, 0xDB8}, {1}), 22, Ip6({0xFE80}, {1}), 9, 2), 7, "B.exe"),
    };
    Module->Send(Rows);
  }
  // The rows in the order shown, by their local ports (each row's own).
  std::vector<std::string> Order() const { return W.Column(ConnColLocalPort); }
  static std::vector<std::string> PortsOf(std::initializer_list<int> Indexes) {
    static const char* const Ports[] = {"443", "80", "8080", "65535", "1000", "22"};
    std::vector<std::string> Out;
    for (const int i : Indexes) Out.push_back(Ports[i]);
    return Out;
  }

  TRecords Rows;
};

TEST_F(HostSNMPConnSortTest, AClickSortsByTheColumnsKindAndASecondReverses) {
  ASSERT_EQ(Order(), PortsOf({0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(W.SortArrows(), std::vector<int>(ConnColumnCount, 0));
  struct TCase {
    int Column;
    int Arrow;  // after this click
    std::vector<std::string> Order;
  };
  const TCase Cases[] = {
      // IPv4 by value, then IPv6.
      {ConnColLocalAddr, 1, PortsOf({1, 0, 3, 4, 2, 5})},
      // Numbers, not texts ("1000" after "80").
      {ConnColLocalPort, 1, PortsOf({5, 1, 0, 4, 2, 3})},
      {ConnColLocalPort, -1, PortsOf({3, 2, 4, 0, 1, 5})},
      // A UDP row's empty remote address last in both directions.
      {ConnColRemoteAddr, 1, PortsOf({4, 1, 0, 2, 5, 3})},
      {ConnColRemoteAddr, -1, PortsOf({5, 2, 0, 1, 4, 3})},
      {ConnColRemotePort, 1, PortsOf({1, 5, 4, 2, 0, 3})},
      // Rows without a process last, in the monitor's order either way.
      {ConnColPid, 1, PortsOf({5, 2, 0, 3, 1, 4})},
      {ConnColPid, -1, PortsOf({3, 0, 2, 5, 1, 4})},
      // Case does not count; equal cells keep the monitor's order.
      {ConnColProcess, 1, PortsOf({2, 5, 0, 3, 1, 4})},
      {ConnColStatus, 1, PortsOf({4, 0, 2, 5, 1, 3})},
      {ConnColProto, 1, PortsOf({0, 1, 4, 2, 5, 3})},
      {ConnColProto, -1, PortsOf({3, 2, 5, 0, 1, 4})},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(::testing::Message() << "column " << Case.Column << " arrow " << Case.Arrow);
    W.ClickColumn(Case.Column);
    EXPECT_EQ(Order(), Case.Order);
    std::vector<int> Arrows(ConnColumnCount, 0);
    Arrows[static_cast<size_t>(Case.Column)] = Case.Arrow;
    EXPECT_EQ(W.SortArrows(), Arrows);
  }

  // The next list is shown in the same order.
  std::rotate(Rows.begin(), Rows.begin() + 2, Rows.end());
  Module->Send(Rows);
  EXPECT_EQ(Order(), PortsOf({3, 2, 5, 4, 0, 1}));
}

// Drawing a themed header section is slow: a new sort paints again only the sections
// whose arrow changed (the clicked one is pressed and let go anyway).
TEST_F(HostSNMPConnSortTest, ANewSortRepaintsOnlyTheSectionsWhoseArrowChanged) {
  ShowWindow(W.Form, SW_SHOWNOACTIVATE);
  const HWND Header = W.Header();
  auto SectionsToRepaint = [Header] {
    std::vector<int> Out;
    const HRGN Region = CreateRectRgn(0, 0, 0, 0);
    if (GetUpdateRgn(Header, Region, FALSE) > NULLREGION) {
      for (int Column = 0; Column < ConnColumnCount; ++Column) {
        RECT R{};
        SendMessageA(Header, HDM_GETITEMRECT, static_cast<WPARAM>(Column), reinterpret_cast<LPARAM>(&R));
        if (RectInRegion(Region, &R)) Out.push_back(Column);
      }
    }
    DeleteObject(Region);
    return Out;
  };
  W.ClickColumn(ConnColLocalAddr);
  UpdateWindow(Header);
  W.ClickColumn(ConnColPid);
  EXPECT_EQ(SectionsToRepaint(), (std::vector<int>{ConnColLocalAddr, ConnColPid}));
  UpdateWindow(Header);
  // The same column again: only its arrow turns.
  W.ClickColumn(ConnColPid);
  EXPECT_EQ(SectionsToRepaint(), (std::vector<int>{ConnColPid}));
  // What waited for a paint before a click is still painted.
  InvalidateRect(Header, nullptr, FALSE);
  W.ClickColumn(ConnColProto);
  EXPECT_EQ(SectionsToRepaint().size(), static_cast<size_t>(ConnColumnCount));
}

TEST_F(HostSNMPConnFmTest, TheSortHoldsAcrossRefreshesWithTheSelectionInPlace) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords Poll = Numbered(300);  // local ports 1000 to 1299
  Module->Send(Poll);
  // Local port, descending: 1299 at the top.
  W.ClickColumn(ConnColLocalPort);
  W.ClickColumn(ConnColLocalPort);
  ASSERT_EQ(W.Cell(0, ConnColLocalPort), "1299");
  W.ScrollTo(100);
  for (const int Row : {105, 110, 115}) W.Select(Row);
  W.Select(110);  // the focus
  ASSERT_EQ(W.TopRow(), 100);
  ASSERT_EQ(W.SelectedRows(), (std::vector<int>{105, 110, 115}));
  const std::vector<std::string> SelectedPorts = {"1194", "1189", "1184"};

  // Ten rows at the top go (shown one more poll), twenty new ones sort above the
  // selection, one selected row changes state, and the monitor's order is reversed.
  TRecords Next(Poll.begin(), Poll.end() - 10);
  for (int i = 0; i < 20; ++i) Next.push_back(TcpConn(Loopback, 5000 + i, Lan, 80, 3));
  Next[189].ConnState = 8;
  std::reverse(Next.begin(), Next.end());
  Module->Send(Next);
  ASSERT_EQ(W.RowCount(), 320);
  EXPECT_EQ(W.SelectedRows(), (std::vector<int>{125, 130, 135}));
  EXPECT_EQ(W.Focused(), 130);
  EXPECT_EQ(W.TopRow(), 120);  // the focused row on the same screen row
  for (size_t i = 0; i < SelectedPorts.size(); ++i)
    EXPECT_EQ(W.Cell(125 + 5 * static_cast<int>(i), ConnColLocalPort), SelectedPorts[i]);
  EXPECT_EQ(W.Cell(130, ConnColStatus), "closeWait");
  EXPECT_EQ(W.Cell(0, ConnColLocalPort), "5019");
  EXPECT_EQ(W.Cell(20, ConnColLocalPort), "1299");  // gone, still shown

  // The gone rows go: everything moves up by ten.
  Module->Send(Next);
  ASSERT_EQ(W.RowCount(), 310);
  EXPECT_EQ(W.SelectedRows(), (std::vector<int>{115, 120, 125}));
  EXPECT_EQ(W.TopRow(), 110);
  const std::vector<std::string> Ports = W.Column(ConnColLocalPort);
  EXPECT_TRUE(std::is_sorted(Ports.begin(), Ports.end(),
                             [](const std::string& A, const std::string& B) { return std::stoi(A) > std::stoi(B); }));

  // Every row selected: a refresh keeps them all, new rows come unselected.
  SendMessageA(W.Form, WM_COMMAND, IdListSelectAll, 0);
  ASSERT_EQ(W.SelectedCount(), 310);
  Next.push_back(TcpConn(Loopback, 999, Lan, 80, 5));
  Module->Send(Next);
  EXPECT_EQ(W.SelectedCount(), 310);
  EXPECT_EQ(W.Cell(W.RowCount() - 1, ConnColLocalPort), "999");
  EXPECT_EQ(W.SelectedRows().back(), W.RowCount() - 2);
}

TEST_F(HostSNMPConnFmTest, CopyPutsTheHeaderAndTheSelectedRowsOnTheClipboard) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords Poll = {
      Owned(TcpConn(Loopback, 8080, Loopback, 50000, 5), 4242, "httpd.exe"),
      Owned(Tcp6Conn(Ip6({}, {1}), 443, Ip6({}, {1}), 50001, 5), 4242, "httpd.exe"),
      UdpConn(Any, 137),
  };
  Module->Send(Poll);
  W.ClickColumn(ConnColLocalPort);
  auto ClearClipboard = [] {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  };
  const std::string Header = "Proto\tLocal address\tLocal port\tRemote address\tRemote port\tStatus\tPID\tProcess\r\n";

  // Ctrl+A, Ctrl+C through the program's message loop: every row in the order shown.
  ClearClipboard();
  W.PressCtrlKey(W.List, 'A');
  EXPECT_EQ(W.SelectedCount(), 3);
  W.PressCtrlKey(W.List, 'C');
  EXPECT_EQ(ClipboardText(), Header +
                                 "UDP\t0.0.0.0\t137\t\t\t\t\t\r\n"
                                 "TCPv6\t::1\t443\t::1\t50001\testablished\t4242\thttpd.exe\r\n"
                                 "TCP\t127.0.0.1\t8080\t127.0.0.1\t50000\testablished\t4242\thttpd.exe\r\n");

  // The popup's items, and its Copy with one row selected.
  W.SelectNone();
  W.Select(1);
  TPopupMenuWatch Watch;
  RECT Row{};
  Row.left = LVIR_BOUNDS;
  SendMessageA(W.List, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&Row));
  POINT At{Row.left + 10, (Row.top + Row.bottom) / 2};
  ClientToScreen(W.List, &At);
  SendMessageA(W.List, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(W.List), MAKELPARAM(At.x, At.y));
  Watch.Stop();
  ASSERT_TRUE(Watch.Seen);
  EXPECT_EQ(Watch.Items, (std::vector<std::string>{"Copy\tCtrl+C", "Select all\tCtrl+A", "-", "Save list...\tCtrl+S"}));
  EXPECT_EQ(Watch.Enabled, (std::vector<bool>{true, true, false, true}));  // a separator is no item
  ClearClipboard();
  SendMessageA(W.Form, WM_COMMAND, IdListCopy, 0);  // the item chosen
  EXPECT_EQ(ClipboardText(), Header + "TCPv6\t::1\t443\t::1\t50001\testablished\t4242\thttpd.exe\r\n");

  // Nothing selected: Ctrl+C is still the window's, the list never sees the key.
  W.SelectNone();
  static int KeysSeen;
  static WNDPROC ListProc;
  KeysSeen = 0;
  ListProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      W.List, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
        if (Msg == WM_KEYDOWN || Msg == WM_CHAR) ++KeysSeen;
        return CallWindowProcA(ListProc, Wnd, Msg, WParam, LParam);
      })));
  W.PressCtrlKey(W.List, 'C');
  SetWindowLongPtrA(W.List, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc));
  EXPECT_EQ(KeysSeen, 0);
  EXPECT_EQ(ClipboardText(), Header + "TCPv6\t::1\t443\t::1\t50001\testablished\t4242\thttpd.exe\r\n");
}

TEST_F(HostSNMPConnFmTest, SaveListWritesTheRowsShownAsCsvOrHtml) {
  Module->State = tsRunning;
  OpenWindow();
  // The process name is the one free text of this window: anything may come in it.
  const std::string Hostile = "\"x\", y\r\n<script>alert(1)</script> \xC3\xA9t\xC3\xA9 \xD0\xB8\xD0\xBC\xD1\x8F.exe";
  TRecords Poll = {
      Owned(TcpConn(Loopback, 8080, Loopback, 50000, 5), 666, Hostile.c_str()),
      Owned(Tcp6Conn(Ip6({}, {1}), 443, Ip6({}, {1}), 50001, 5), 4242, "=cmd|' /C calc'!A0"),
      UdpConn(Any, 137),
      TcpConn(Lan, 3389, ConnAddr(10, 0, 0, 7), 49152, 5),
  };
  Module->Send(Poll);
  // Shown: the TCP rows, by local port descending.
  W.ClickColumn(ConnColLocalPort);
  W.ClickColumn(ConnColLocalPort);
  W.SetFilter("tcp");
  ASSERT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"8080", "3389", "443"}));

  {
    TSaveDialogAnswer Answer(W.Form, Dir.File("conns"), 0);
    W.PressCtrlKey(W.List, 'S');
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
  std::string Content;
  ASSERT_TRUE(ReadWholeFile(Dir.File("conns.csv"), Content));
  TTextRows Records;
  ASSERT_TRUE(ParseCsv(Content, Records));
  TTextRows Expected = {W.Captions()};
  for (TRow& Row : W.AllCells()) Expected.push_back(std::move(Row));
  for (TRow& Row : Expected)
    for (std::string& Cell : Row) Cell = CsvCellText(Cell);
  EXPECT_EQ(Records, Expected);
  ASSERT_EQ(Records.size(), 4u);
  EXPECT_EQ(Records[1][ConnColProcess], Hostile);

  // The popup's item, HTML by its file type: every text escaped.
  {
    TSaveDialogAnswer Answer(W.Form, Dir.File("conns"), 1);
    SendMessageA(W.Form, WM_COMMAND, IdListSave, 0);
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
  ASSERT_TRUE(ReadWholeFile(Dir.File("conns.html"), Content));
  EXPECT_EQ(Content.find("<script"), std::string::npos);
  EXPECT_NE(Content.find("&lt;script&gt;alert(1)&lt;/script&gt; \xC3\xA9t\xC3\xA9 \xD0\xB8\xD0\xBC\xD1\x8F.exe"),
            std::string::npos);
  EXPECT_NE(Content.find("&quot;x&quot;, y"), std::string::npos);
  const size_t First = Content.find(">8080<");
  const size_t Second = Content.find(">3389<");
  const size_t Third = Content.find(">443<");
  EXPECT_TRUE(First < Second && Second < Third && Third != std::string::npos);
  EXPECT_EQ(Content.find(">137<"), std::string::npos);  // filtered out
}

TEST_F(HostSNMPConnFmTest, TheFilterKeepsRowsHoldingItsTextUntilEscape) {
  Module->State = tsRunning;
  OpenWindow();
  EXPECT_EQ(W.FilterCue(), "Filter");
  TRecords Poll = {
      Owned(TcpConn(Loopback, 8080, Loopback, 50000, 5), 4242, "HTTPD.exe"),
      Owned(Tcp6Conn(Ip6({}, {1}), 443, Ip6({}, {1}), 50001, 11), 4242, "httpd.exe"),
      TcpConn(Lan, 3389, ConnAddr(10, 0, 0, 7), 49152, 5),
      UdpConn(Any, 137),
      UdpConn(Loopback, 53),
      Owned(Udp6Conn(Ip6({}, {1}), 5353), 900, "mdns.exe"),
  };
  Module->Send(Poll);
  struct TCase {
    const char* Filter;
    std::vector<std::string> Ports;  // local ports of the rows kept
  };
  const TCase Cases[] = {
      {"httpd", {"8080", "443"}},    // either case
      {"::1", {"443", "5353"}},      // IPv6 text
      {"ESTAB", {"8080", "3389"}},   // a state
      {"4242", {"8080", "443"}},     // a pid
      {"udp", {"137", "53", "5353"}},
      {"0.0.0.0", {"137"}},
      {"zzz", {}},
      {"", {"8080", "443", "3389", "137", "53", "5353"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Filter);
    W.SetFilter(Case.Filter);
    EXPECT_EQ(W.Column(ConnColLocalPort), Case.Ports);
    const std::string Count = *Case.Filter ? std::to_string(Case.Ports.size()) + " of 6" : "6";
    EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: " + Count);
  }

  // A new list is filtered as it comes.
  W.SetFilter("httpd");
  Poll.push_back(Owned(TcpConn(Loopback, 8081, Lan, 80, 5), 4243, "httpd.exe"));
  Module->Send(Poll);
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"8080", "443", "8081"}));
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 3 of 7");

  // Escape in the box, or anywhere in the window, empties it.
  for (const HWND Target : {W.FilterEdit, W.List}) {
    W.SetFilter("udp");
    ASSERT_EQ(W.RowCount(), 3);
    W.PressKey(Target, VK_ESCAPE);
    EXPECT_EQ(W.Filter(), "");
    EXPECT_EQ(W.RowCount(), 7);
    EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 7");
  }
}

TEST_F(HostSNMPConnFmTest, NewChangedAndGoneRowsAreColouredForOnePoll) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords First = {TcpConn(Loopback, 1000, Lan, 80, 5), TcpConn(Loopback, 1001, Lan, 80, 5),
                    TcpConn(Loopback, 1002, Lan, 80, 5)};
  // The first list of a run: nothing to compare with.
  Module->Send(First);
  EXPECT_EQ(RowColors(), std::vector<COLORREF>(3, Plain));

  // 1001 changes its state, 1002 goes, 1003 comes.
  TRecords Second = {TcpConn(Loopback, 1000, Lan, 80, 5), TcpConn(Loopback, 1001, Lan, 80, 11),
                     TcpConn(Loopback, 1003, Lan, 80, 5)};
  Module->Send(Second);
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"1000", "1001", "1002", "1003"}));
  EXPECT_EQ(RowColors(), (std::vector<COLORREF>{Plain, Yellow, Red, Green}));
  // The gone row is no connection any more.
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 3");
  W.SetFilter("100");
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 3 of 3");
  W.SetFilter("");

  // The next poll: the gone row has gone, nothing changed.
  Module->Send(Second);
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"1000", "1001", "1003"}));
  EXPECT_EQ(RowColors(), std::vector<COLORREF>(3, Plain));

  // A stop and a new start: its first list is compared with nothing.
  W.ClickMonitoring();
  W.ClickMonitoring();
  Module->Send(First);
  EXPECT_EQ(RowColors(), std::vector<COLORREF>(3, Plain));
}

// A failed poll leaves the last list as it was, its colours too; the bar shows the error
// with the time the failures began, through later failures and a filter, until a list
// comes.
TEST_F(HostSNMPConnFmTest, FailedPollsKeepTheListAndShowTheErrorSinceTheyBegan) {
  Module->State = tsRunning;
  OpenWindow();
  TRecords First = Numbered(3);
  Module->Send(First);
  TRecords Second = {TcpConn(Loopback, 1000, Lan, 80, 5), TcpConn(Loopback, 1001, Lan, 80, 11),
                     TcpConn(Loopback, 1003, Lan, 80, 5)};
  Module->Send(Second);
  const TRows Rows = W.Rows();
  const std::vector<COLORREF> Colors = RowColors();
  const auto Fail = [&] {
    Module->LastError = ERROR_GEN_FAILURE;
    Module->Notify(ERROR_GEN_FAILURE, MN_POLL_FAILED);
  };
  Fail();
  EXPECT_EQ(W.Rows(), Rows);
  EXPECT_EQ(RowColors(), Colors);
  const std::string Error = GetSysErrorText(ERROR_GEN_FAILURE);
  const std::string Status = W.StatusText(ConnPanelState);
  ASSERT_EQ(Status.rfind(Error, 0), 0u) << Status;
  EXPECT_TRUE(std::regex_match(Status.substr(Error.size()), std::regex(R"( \(since \d\d:\d\d:\d\d\))"))) << Status;
  Fail();
  EXPECT_EQ(W.StatusText(ConnPanelState), Status);
  W.SetFilter("100");
  EXPECT_EQ(W.StatusText(ConnPanelState), Status);
  W.SetFilter("");
  Module->Send(Second);
  EXPECT_EQ(W.StatusText(ConnPanelState), "Connections/listeners: 3");
}

TEST_F(HostSNMPConnFmTest, HighlightChangesOffShowsNoColoursAndNoGoneRows) {
  SetHighlight(false);
  Module->State = tsRunning;
  OpenWindow();
  TRecords First = Numbered(3);
  TRecords Second = {TcpConn(Loopback, 1000, Lan, 80, 8), TcpConn(Loopback, 1001, Lan, 80, 5),
                     TcpConn(Loopback, 1005, Lan, 80, 5)};
  Module->Send(First);
  Module->Send(Second);
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"1000", "1001", "1005"}));
  EXPECT_EQ(RowColors(), std::vector<COLORREF>(3, Plain));

  // Turned on in the Options window: the next poll is coloured.
  SetHighlight(true);
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);  // the Options window saved
  Module->Send(First);
  // The gone row stays after the row it followed.
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"1000", "1001", "1005", "1002"}));
  EXPECT_EQ(RowColors(), (std::vector<COLORREF>{Yellow, Plain, Red, Green}));

  // Off again: the colours and the gone row go at once.
  SetHighlight(false);
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);  // the Options window saved
  EXPECT_EQ(W.Column(ConnColLocalPort), (std::vector<std::string>{"1000", "1001", "1002"}));
  EXPECT_EQ(RowColors(), std::vector<COLORREF>(3, Plain));
}

// What the window's controls show at one DPI.
struct TConnMetrics {
  std::vector<LONG> Fonts;  // list, header, host box, filter box, status bar
  SIZE Button{};
  int Image = 0;
  std::vector<int> Items;  // the tool bar's item widths, separators included
  std::vector<int> Columns;
  std::vector<int> Parts;
  int HeaderHeight = 0;
  int RowHeight = 0;
  RECT HostPanel{}, FilterPanel{}, FilterEdit{}, List{};
  bool operator==(const TConnMetrics& Other) const {
    auto Same = [](const RECT& A, const RECT& B) { return EqualRect(&A, &B) != FALSE; };
    return Fonts == Other.Fonts && Button.cx == Other.Button.cx && Button.cy == Other.Button.cy &&
           Image == Other.Image && Items == Other.Items && Columns == Other.Columns && Parts == Other.Parts &&
           HeaderHeight == Other.HeaderHeight && RowHeight == Other.RowHeight &&
           Same(HostPanel, Other.HostPanel) && Same(FilterPanel, Other.FilterPanel) &&
           Same(FilterEdit, Other.FilterEdit) && Same(List, Other.List);
  }
};

TConnMetrics Measure(const TConnWindow& W) {
  TConnMetrics Out;
  for (const HWND Control : {W.List, W.Header(), W.HostEdit, W.FilterEdit, W.Status})
    Out.Fonts.push_back(FontHeight(Control));
  Out.Button = ToolBarButtonSize(W.Bar);
  Out.Image = ToolBarImageSize(W.Bar).cx;
  const int Count = static_cast<int>(SendMessageA(W.Bar, TB_BUTTONCOUNT, 0, 0));
  for (int Index = 0; Index < Count; ++Index) {
    RECT Item{};
    SendMessageA(W.Bar, TB_GETITEMRECT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(&Item));
    Out.Items.push_back(RectWidth(Item));
  }
  for (int Column = 0; Column < ConnColumnCount; ++Column)
    Out.Columns.push_back(static_cast<int>(SendMessageA(W.List, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(Column), 0)));
  Out.Parts = StatusBarParts(W.Status);
  Out.HeaderHeight = RectHeight(RectInParent(W.Header()));
  RECT Row{};
  Row.left = LVIR_BOUNDS;
  SendMessageA(W.List, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&Row));
  Out.RowHeight = RectHeight(Row);
  Out.HostPanel = RectInParent(W.HostPanel);
  Out.FilterPanel = RectInParent(GetParent(W.FilterEdit));
  Out.FilterEdit = RectInParent(W.FilterEdit);
  Out.List = RectInParent(W.List);
  return Out;
}

TEST_F(HostSNMPConnFmTest, EverySizeFollowsTheDpiAndComesBackExactly) {
  Module->State = tsRunning;
  OpenWindow();
  // Rows to measure, sorted by a click and coloured by a second poll.
  TRecords First = Numbered(3);
  TRecords Second = {TcpConn(Loopback, 1000, Lan, 80, 5), TcpConn(Loopback, 1001, Lan, 80, 11),
                     TcpConn(Loopback, 1003, Lan, 80, 5)};
  Module->Send(First);
  Module->Send(Second);
  W.ClickColumn(ConnColLocalPort);
  W.ClickColumn(ConnColLocalPort);
  const std::vector<std::string> Ports{"1003", "1002", "1001", "1000"};
  ASSERT_EQ(W.Column(ConnColLocalPort), Ports);
  const std::vector<COLORREF> Colors{Green, Red, Yellow, Plain};
  ASSERT_EQ(RowColors(), Colors);
  // A column the user made wider keeps its share.
  ListView_SetColumnWidth(W.List, ConnColProcess, 200);
  const TConnMetrics AtStart = Measure(W);

  struct TCase {
    int Dpi;
    LONG Font;
    SIZE Button;
    int Image;
    std::vector<int> Items;  // host box room, start, separator, close, gap, filter box room
    std::vector<int> Columns;
    std::vector<int> Parts;
  };
  const TCase Cases[] = {
      {96, -11, {27, 26}, 20, {125, 27, 8, 27, 8, 125}, {40, 105, 70, 105, 70, 80, 50, 200}, {120, -1}},
      {144, -17, {41, 39}, 30, {188, 41, 12, 41, 12, 188}, {60, 158, 105, 158, 105, 120, 75, 300}, {180, -1}},
      {120, -14, {34, 33}, 25, {156, 34, 10, 34, 10, 156}, {50, 131, 88, 131, 88, 100, 63, 250}, {150, -1}},
  };
  int Dpi = DesignDpi;
  for (const int Index : {1, 0, 2, 0}) {
    const TCase& Case = Cases[Index];
    SCOPED_TRACE(Case.Dpi);
    SendDpiChanged(W.Form, Case.Dpi, Dpi);
    Dpi = Case.Dpi;
    const TConnMetrics Now = Measure(W);
    EXPECT_EQ(Now.Fonts, std::vector<LONG>(5, Case.Font));
    EXPECT_EQ(Now.Button.cx, Case.Button.cx);
    EXPECT_EQ(Now.Button.cy, Case.Button.cy);
    EXPECT_EQ(Now.Image, Case.Image);
    EXPECT_EQ(Now.Items, Case.Items);
    EXPECT_EQ(Now.Columns, Case.Columns);
    EXPECT_EQ(Now.Parts, Case.Parts);
    // Rows and header fit their text; the boxes sit in their rooms, apart, on the bar;
    // the list between the bars.
    EXPECT_GE(Now.RowHeight, TextLineHeight(W.List));
    EXPECT_GE(Now.HeaderHeight, TextLineHeight(W.Header()) + 2);
    RECT Client{};
    GetClientRect(W.FilterEdit, &Client);
    EXPECT_GE(RectHeight(Client), TextLineHeight(W.FilterEdit));
    RECT HostRoom{}, FilterRoom{}, BarClient{};
    SendMessageA(W.Bar, TB_GETRECT, IdConnHostPlace, reinterpret_cast<LPARAM>(&HostRoom));
    SendMessageA(W.Bar, TB_GETRECT, IdConnFilterPlace, reinterpret_cast<LPARAM>(&FilterRoom));
    GetClientRect(W.Bar, &BarClient);
    EXPECT_EQ(Now.HostPanel.left, HostRoom.left);
    EXPECT_EQ(Now.FilterPanel.left, FilterRoom.left);
    EXPECT_EQ(RectWidth(Now.FilterPanel), RectWidth(FilterRoom));
    EXPECT_TRUE(RectInside(Now.FilterPanel, BarClient));
    EXPECT_TRUE(RectInside(Now.HostPanel, BarClient));
    EXPECT_FALSE(RectsOverlap(Now.HostPanel, Now.FilterPanel));
    RECT Close{};
    SendMessageA(W.Bar, TB_GETRECT, IdConnClose, reinterpret_cast<LPARAM>(&Close));
    EXPECT_FALSE(RectsOverlap(Now.FilterPanel, Close));
    RECT PanelClient{};
    GetClientRect(GetParent(W.FilterEdit), &PanelClient);
    EXPECT_TRUE(RectInside(Now.FilterEdit, PanelClient));
    EXPECT_FALSE(RectsOverlap(Now.List, RectInParent(W.Bar)));
    EXPECT_FALSE(RectsOverlap(Now.List, RectInParent(W.Status)));
    if (Case.Dpi == DesignDpi) EXPECT_TRUE(Now == AtStart);
  }
  // The rows keep their order and colours through it all.
  EXPECT_EQ(W.Column(ConnColLocalPort), Ports);
  EXPECT_EQ(RowColors(), Colors);
}

}  // namespace
