// The IP ports scanner window's two lists: sorting from their headers while the scan goes
// on, selecting, copying and saving rows, the popup of list commands.
#include "HostIPPortsFmFixture.h"

namespace {

using namespace IPPortsFmTests;

TEST_F(HostIPPortsFmTest, HostListSortsByNameAddressOrProgressFromItsHeader) {
  constexpr int NoBuffers = 10055;  // WSAENOBUFS: a scan that ended early
  Module->Add("host10", "10.0.0.10", psScanned, {{80, "http"}});
  Module->Add("Host2", "2001:db8::5", psReady);
  Module->Add("alpha", "192.168.1.1", 1025);
  Module->Add("beta", "", psReady);  // not resolved yet
  Module->Add("gamma", "10.0.0.9", 5);
  Module->Add("epsilon", "2001:db8::10", -NoBuffers);
  OpenWindow();
  const auto Unsorted = TScannerWindow::CellPicture(W.Hosts, 1, 0);
  ASSERT_FALSE(Unsorted.empty());
  EXPECT_EQ(TScannerWindow::SortMark(W.Hosts).Col, -1);

  // The host column's header has two lines: a click on the first sorts by name, one on
  // the second by address; the progress goes ready, in scan by port, scanned, ended.
  // Equal values keep the engine's order whichever the direction.
  struct TCase {
    int Col;
    int Part;
    std::vector<std::string> Names;
    bool Descending;
  };
  const TCase Cases[] = {
      {0, 0, {"alpha", "beta", "epsilon", "gamma", "Host2", "host10"}, false},
      {0, 0, {"host10", "Host2", "gamma", "epsilon", "beta", "alpha"}, true},
      {0, 1, {"gamma", "host10", "alpha", "Host2", "epsilon", "beta"}, false},
      {0, 1, {"epsilon", "Host2", "alpha", "host10", "gamma", "beta"}, true},
      {1, 0, {"Host2", "beta", "gamma", "alpha", "host10", "epsilon"}, false},
      {1, 0, {"epsilon", "host10", "alpha", "gamma", "Host2", "beta"}, true},
      {0, 1, {"gamma", "host10", "alpha", "Host2", "epsilon", "beta"}, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "column " << Case.Col << " line " << Case.Part);
    TScannerWindow::ClickHeader(W.Hosts, Case.Col, Case.Part, Case.Col == 0 ? 2 : 1);
    EXPECT_EQ(HostNames(W.Hosts), Case.Names);
    const TSGSortMark Mark = TScannerWindow::SortMark(W.Hosts);
    EXPECT_EQ(Mark.Col, Case.Col);
    EXPECT_EQ(Mark.Part, Case.Part);
    EXPECT_EQ(Mark.Descending != FALSE, Case.Descending);
    // The current row stays on the first host, with its ports.
    const int Row = TScannerWindow::Row(W.Hosts);
    EXPECT_EQ(HostNames(W.Hosts)[static_cast<size_t>(Row - 1)], "host10");
    EXPECT_EQ(TScannerWindow::Text(W.Edit), "host10");
    EXPECT_EQ(PortColumn(W.Ports), (std::vector<std::string>{"80"}));
  }
  // Each row shows its own host's values.
  const int Epsilon = 5;
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, Epsilon), "epsilon\r\n2001:db8::10");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, Epsilon), GetSysErrorText(NoBuffers));

  // The arrow is drawn in the sorted column's header, and differs with the direction.
  TScannerWindow::ClickHeader(W.Hosts, 1);
  const auto Ascending = TScannerWindow::CellPicture(W.Hosts, 1, 0);
  TScannerWindow::ClickHeader(W.Hosts, 1);
  const auto Descending = TScannerWindow::CellPicture(W.Hosts, 1, 0);
  EXPECT_NE(Ascending, Unsorted);
  EXPECT_NE(Descending, Unsorted);
  EXPECT_NE(Ascending, Descending);

  // Dragging a column's edge in the header sizes it without sorting.
  const TSGSortMark Before = TScannerWindow::SortMark(W.Hosts);
  const std::vector<std::string> Order = HostNames(W.Hosts);
  SendMessageA(W.Hosts, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(130, 10));
  SendMessageA(W.Hosts, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(100, 10));
  SendMessageA(W.Hosts, WM_LBUTTONUP, 0, MAKELPARAM(100, 10));
  EXPECT_EQ(TScannerWindow::ColWidth(W.Hosts, 0), 100);
  EXPECT_EQ(TScannerWindow::SortMark(W.Hosts).Col, Before.Col);
  EXPECT_EQ(TScannerWindow::SortMark(W.Hosts).Descending, Before.Descending);
  EXPECT_EQ(HostNames(W.Hosts), Order);
}

TEST_F(HostIPPortsFmTest, PortListSortsByNumberOrServiceWithEmptyServicesLast) {
  // Found in this order: text order would put 443 before 80.
  Module->Add("host", "10.0.0.1", psScanned,
              {{8080, "http-alt"}, {443, "https"}, {80, "http"}, {22, nullptr}, {3389, "ms-wbt"}});
  OpenWindow();
  TScannerWindow::ClickRow(W.Ports, 3);  // port 80
  ASSERT_EQ(TScannerWindow::Cell(W.Ports, 0, 3), "80");
  const std::map<std::string, std::string> Services{
      {"8080", "http-alt"}, {"443", "https"}, {"80", "http"}, {"22", ""}, {"3389", "ms-wbt"}};

  struct TCase {
    int Col;
    std::vector<std::string> Ports;
    bool Descending;
  };
  const TCase Cases[] = {
      {0, {"22", "80", "443", "3389", "8080"}, false},
      {0, {"8080", "3389", "443", "80", "22"}, true},
      {1, {"80", "8080", "443", "3389", "22"}, false},
      {1, {"3389", "443", "8080", "80", "22"}, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "column " << Case.Col << (Case.Descending ? " descending" : ""));
    TScannerWindow::ClickHeader(W.Ports, Case.Col);
    EXPECT_EQ(PortColumn(W.Ports), Case.Ports);
    const TSGSortMark Mark = TScannerWindow::SortMark(W.Ports);
    EXPECT_EQ(Mark.Col, Case.Col);
    EXPECT_EQ(Mark.Descending != FALSE, Case.Descending);
    // Each port keeps its service, and the current row its port.
    for (int Row = 1; Row < TScannerWindow::RowCount(W.Ports); ++Row)
      EXPECT_EQ(TScannerWindow::Cell(W.Ports, 1, Row), Services.at(TScannerWindow::Cell(W.Ports, 0, Row)));
    EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, TScannerWindow::Row(W.Ports)), "80");
  }

  // Another host's ports come sorted too.
  TScannerWindow::ClickHeader(W.Ports, 0);
  Module->Add("other", "10.0.0.2", psScanned, {{25, "smtp"}, {110, ""}, {21, "ftp"}});
  W.Notify(0, MN_RUN_ENDED);
  TScannerWindow::ClickRow(W.Hosts, 2);
  EXPECT_EQ(PortColumn(W.Ports), (std::vector<std::string>{"21", "25", "110"}));
}

TEST_F(HostIPPortsFmTest, SortedListsKeepTheirOrderAndCurrentRowsWhileTheScanGoesOn) {
  auto EvenPorts = [](uint32_t From, uint32_t To) {
    TPorts Out;
    for (uint32_t Port = From; Port <= To; Port += 2) Out.push_back({Port, nullptr});
    return Out;
  };
  TScanHost* Busy = Module->Add("busy", "10.0.0.1", 81, EvenPorts(2, 80));
  TScanHost* Next = Module->Add("next", "10.0.0.2");
  Module->Add("last", "10.0.0.3");
  Module->State = tsRunning;
  OpenWindow();

  // Ports from the highest; scrolled a little, the current row on port 66 with 64 also
  // selected.
  TScannerWindow::ClickHeader(W.Ports, 0);
  TScannerWindow::ClickHeader(W.Ports, 0);
  ASSERT_EQ(TScannerWindow::Cell(W.Ports, 0, 1), "80");
  SendMessageA(W.Ports, WM_VSCROLL, SB_TOP, 0);
  for (int i = 0; i < 5; ++i) SendMessageA(W.Ports, WM_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_EQ(TScannerWindow::TopRow(W.Ports), 6);
  TScannerWindow::ClickRow(W.Ports, 9);
  TScannerWindow::ClickRow(W.Ports, 8, MK_CONTROL);
  ASSERT_EQ(TScannerWindow::Cell(W.Ports, 0, 8), "66");
  ASSERT_EQ(TScannerWindow::SelectedCount(W.Ports), 2);

  // The scan finds ports above them: they come in at the top, the current row stays on
  // port 66 at its place on screen, and 64 stays selected.
  TPorts Grown = EvenPorts(2, 80);
  for (uint32_t Port = 81; Port <= 85; ++Port) Grown.push_back({Port, "new"});
  Module->SetPorts(Busy, Grown);
  Busy->Progress = 86;
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  ASSERT_EQ(TScannerWindow::RowCount(W.Ports), 46);
  EXPECT_EQ(PortColumn(W.Ports)[0], "85");
  EXPECT_EQ(PortColumn(W.Ports)[44], "2");
  EXPECT_EQ(TScannerWindow::Row(W.Ports), 13);
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, 13), "66");
  EXPECT_EQ(TScannerWindow::TopRow(W.Ports), 11);
  EXPECT_TRUE(TScannerWindow::Selected(W.Ports, 14));
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, 14), "64");
  EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 2);
  // A retry pass merges a port in below the others: it takes its place as well.
  Grown.insert(Grown.begin(), {1, "merged"});
  Module->SetPorts(Busy, Grown);
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  EXPECT_EQ(PortColumn(W.Ports).back(), "1");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, TScannerWindow::Row(W.Ports)), "66");

  // Hosts by progress, the current one last: a host whose progress changes moves to its
  // place, the current row follows its host.
  TScannerWindow::ClickHeader(W.Hosts, 1);
  ASSERT_EQ(HostNames(W.Hosts), (std::vector<std::string>{"next", "last", "busy"}));
  TScannerWindow::ClickRow(W.Hosts, 2);
  ASSERT_EQ(TScannerWindow::Text(W.Edit), "last");
  Next->Progress = 1025;
  W.Notify(reinterpret_cast<WPARAM>(Next), 0);
  EXPECT_EQ(HostNames(W.Hosts), (std::vector<std::string>{"last", "busy", "next"}));
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 3), "port: 1025");
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 1);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "last");
  // A new host is sorted in; the run's end rebuilds in the same order.
  Module->Add("added", "10.0.0.4", psReady);
  W.Notify(0, MN_RUN_STARTED);
  Module->State = tsStopped;
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(HostNames(W.Hosts), (std::vector<std::string>{"last", "added", "busy", "next"}));
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 1);

  // Deleting goes by the row's host, not its place in the engine's list.
  TScannerWindow::ClickRow(W.Hosts, 3);
  W.ClickButton(IdHostDelButton);
  EXPECT_EQ(Module->Deleted, (std::vector<std::string>{"busy"}));
  EXPECT_EQ(HostNames(W.Hosts), (std::vector<std::string>{"last", "added", "next"}));
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "next");
}

TEST_F(HostIPPortsFmTest, PortRowsAreSelectedWithShiftAndCtrlAndCopiedWithTheirHeader) {
  const std::string Service(reinterpret_cast<const char*>(u8"сервис"));
  Module->Add("alpha", "10.0.0.1", psScanned,
              {{21, "ftp"}, {22, "ssh"}, {80, "http"}, {443, "https"}, {8080, Service.c_str()}, {9100, nullptr}});
  Module->Add("beta", "2001:db8::1", 1025);
  OpenWindow();
  ASSERT_TRUE(W.CanTranslate());

  // Clicks: a range with Shift, one row taken out with Ctrl.
  TScannerWindow::ClickRow(W.Ports, 2);
  TScannerWindow::ClickRow(W.Ports, 5, MK_SHIFT);
  EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 4);
  TScannerWindow::ClickRow(W.Ports, 3, MK_CONTROL);
  EXPECT_FALSE(TScannerWindow::Selected(W.Ports, 3));
  EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 3);
  MarkClipboard();
  {
    TKeyHeld Ctrl(VK_CONTROL);
    W.PressKey('C');
  }
  EXPECT_EQ(ClipboardText(),
            "Port number\tService\r\n22\tssh\r\n443\thttps\r\n8080\t" + Service + "\r\n");

  // Keys: Shift+Down grows the range from where it started; a plain click starts afresh.
  TScannerWindow::ClickRow(W.Ports, 1);
  {
    TShiftHeld Shift;
    W.PressKey(VK_DOWN);
  }
  EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 2);
  EXPECT_TRUE(TScannerWindow::Selected(W.Ports, 2));

  // Ctrl+A then Ctrl+C: every row in the order shown, empty services as empty cells.
  TScannerWindow::ClickHeader(W.Ports, 0);
  TScannerWindow::ClickHeader(W.Ports, 0);
  {
    TKeyHeld Ctrl(VK_CONTROL);
    W.PressKey('A');
    EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 6);
    W.PressKey('C');
  }
  EXPECT_EQ(ClipboardText(),
            "Port number\tService\r\n9100\t\r\n8080\t" + Service +
                "\r\n443\thttps\r\n80\thttp\r\n22\tssh\r\n21\tftp\r\n");

  // The host list keeps one row: Ctrl+A leaves it, Ctrl+C copies the current host with
  // name and address in columns of their own.
  SetFocus(W.Hosts);
  TScannerWindow::ClickRow(W.Hosts, 2);
  {
    TKeyHeld Ctrl(VK_CONTROL);
    W.PressKey('A');
    EXPECT_EQ(TScannerWindow::SelectedCount(W.Hosts), 1);
    W.PressKey('C');
  }
  EXPECT_EQ(ClipboardText(), "Hostname\tIP address\tProgress\r\nbeta\t2001:db8::1\tport: 1025\r\n");
}

TEST_F(HostIPPortsFmTest, SaveListWritesTheRowsShownWhateverTheNamesHold) {
  const std::string Accented(reinterpret_cast<const char*>(u8"Überprüfung-Δ"));
  const std::string Script = "<script>alert(1)</script>";
  Module->Add("say \"hi\"", "10.0.0.1", psScanned, {{80, "http"}});
  Module->Add("comma, name", "2001:db8::1", 1025);
  Module->Add("two\r\nlines", "10.0.0.3");
  Module->Add(Script, "10.0.0.4", psScanned, {{443, "https"}, {22, "<b>ssh</b>"}});
  Module->Add(Accented, "");
  OpenWindow();
  ASSERT_TRUE(W.CanTranslate());
  TScannerWindow::ClickHeader(W.Hosts, 0, 0, 2);
  TScannerWindow::ClickHeader(W.Hosts, 0, 0, 2);

  // The hosts as shown, with name and address in columns of their own.
  SetFocus(W.Hosts);
  const std::string HostsFile = Dir.File("hosts.csv");
  {
    TSaveDialogAnswer Answer(W.Form, HostsFile, 0);
    TKeyHeld Ctrl(VK_CONTROL);
    W.PressKey('S');
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
  TTextRows Expected{{"Hostname", "IP address", "Progress"}};
  for (int Row = 1; Row < TScannerWindow::RowCount(W.Hosts); ++Row) {
    const std::string Cell = TScannerWindow::Cell(W.Hosts, 0, Row);
    const size_t Break = Cell.rfind("\r\n");
    Expected.push_back({Cell.substr(0, Break), Cell.substr(Break + 2), TScannerWindow::Cell(W.Hosts, 1, Row)});
  }
  ASSERT_EQ(Expected.size(), 6u);
  EXPECT_EQ(Expected[1][0], Accented);  // by name, from the last
  EXPECT_EQ(Expected[4][0], "comma, name");
  EXPECT_EQ(Expected[5][0], Script);
  for (auto& Record : Expected)
    for (auto& Field : Record) Field = CsvCellText(Field);
  std::string Saved;
  ASSERT_TRUE(ReadWholeFile(HostsFile, Saved));
  TTextRows Records;
  ASSERT_TRUE(ParseCsv(Saved, Records));
  EXPECT_EQ(Records, Expected);

  // The ports of the host with markup in its name, as HTML: nothing it holds is markup,
  // and the host's name is in the title.
  for (int Row = 1; Row < TScannerWindow::RowCount(W.Hosts); ++Row)
    if (TScannerWindow::Cell(W.Hosts, 0, Row).starts_with("<script>")) TScannerWindow::ClickRow(W.Hosts, Row);
  ASSERT_EQ(TScannerWindow::Text(W.Edit), Script);
  TScannerWindow::ClickHeader(W.Ports, 0);
  SetFocus(W.Ports);
  {
    TSaveDialogAnswer Answer(W.Form, Dir.File("ports"), 1);
    TKeyHeld Ctrl(VK_CONTROL);
    W.PressKey('S');
    Answer.Stop();
    ASSERT_TRUE(Answer.Seen);
  }
  std::string Page;
  ASSERT_TRUE(ReadWholeFile(Dir.File("ports.html"), Page));
  EXPECT_EQ(Page.find("<script"), std::string::npos);
  EXPECT_EQ(Page.find("<b>"), std::string::npos);
  EXPECT_NE(Page.find("IP ports scanner - &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  const size_t Ssh = Page.find("&lt;b&gt;ssh&lt;/b&gt;");
  const size_t Https = Page.find(">https<");
  EXPECT_NE(Ssh, std::string::npos);
  EXPECT_NE(Https, std::string::npos);
  EXPECT_LT(Ssh, Https) << "port 22 comes first, as shown";
}

TEST_F(HostIPPortsFmTest, EachGridHasItsPopupOfListCommands) {
  Module->Add("alpha", "10.0.0.1", psScanned, {{21, "ftp"}, {22, "ssh"}});
  OpenWindow();
  struct TCase {
    HWND* Grid;
    std::vector<std::string> Items;
  };
  const TCase Cases[] = {
      {&W.Hosts, {"Copy\tCtrl+C", "-", "Save list...\tCtrl+S"}},
      {&W.Ports, {"Copy\tCtrl+C", "Select all\tCtrl+A", "-", "Save list...\tCtrl+S"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(*Case.Grid == W.Hosts ? "hosts" : "ports");
    TPopupMenuWatch Menu;
    TScannerWindow::RightClickRow(*Case.Grid, 2 - (*Case.Grid == W.Hosts));
    Menu.Stop();
    ASSERT_TRUE(Menu.Seen);
    EXPECT_EQ(Menu.Items, Case.Items);
    EXPECT_EQ(GetFocus(), *Case.Grid);
  }
  // The right click made the row under it the selection.
  EXPECT_EQ(TScannerWindow::Row(W.Ports), 2);
  EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 1);
  // The context key opens it for the grid with the focus.
  {
    TPopupMenuWatch Menu;
    W.PressKey(VK_APPS);
    Menu.Stop();
    ASSERT_TRUE(Menu.Seen);
    EXPECT_EQ(Menu.Items.size(), 4u);
  }

  // The popup's Copy goes where the keys go.
  MarkClipboard();
  SendMessageA(W.Form, WM_COMMAND, IdListCopy, 0);
  EXPECT_EQ(ClipboardText(), "Port number\tService\r\n22\tssh\r\n");
}

}  // namespace
