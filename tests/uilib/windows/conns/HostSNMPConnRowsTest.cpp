// The TCP/UDP connections window with a scripted module: the rows of each list sent,
// the count, the notices, the monitoring button, a refresh that keeps what the user
// looks at, records that change after the send, no module, languages; the owner and
// IPv6 cells.
#include "HostSNMPConnFmFixture.h"

namespace {

using namespace HostSNMPConnFmTests;

constexpr char NoModule[] = "Module interface not initialized.";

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

}  // namespace
