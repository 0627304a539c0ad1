// The TCP/UDP connections window's list commands: sorting by each column and across
// refreshes, copying, saving as CSV or HTML, the filter.
#include "HostSNMPConnFmFixture.h"

namespace {

using namespace HostSNMPConnFmTests;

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

}  // namespace
