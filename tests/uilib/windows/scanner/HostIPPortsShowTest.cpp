// What the IP ports scanner window shows of the hosts and their ports: headers, progress,
// the selected host's ports, notices and what they leave alone, names that cannot be
// scanned and names in any script; language files.
#include "HostIPPortsFmFixture.h"

namespace {

using namespace IPPortsFmTests;

TEST_F(HostIPPortsFmTest, ShowsHeadersHostsProgressAndPortRange) {
  Module->PortStart = 100;
  Module->PortEnd = 2000;
  Module->Add("alpha", "10.1.1.1");
  Module->Add("beta", "10.1.1.2", 1025, {{21, "ftp"}});
  Module->Add("gamma", "10.1.1.3", psScanned, {{80, "http"}, {443, "https"}});
  Module->Add("delta", "10.1.1.4", psStarted);
  OpenWindow();

  EXPECT_EQ(TScannerWindow::Text(W.Form), "IP ports scanner - Lumidex");
  EXPECT_TRUE(IsWindowVisible(W.Form));
  // Headers, widths and row heights.
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 0), "Hostname\r\nIP address");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 0), "Progress");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, 0), "Port number");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 1, 0), "Service");
  EXPECT_EQ(SendMessageA(W.Hosts, SGM_GETFIXEDROWS, 0, 0), 1);
  EXPECT_EQ(SendMessageA(W.Ports, SGM_GETFIXEDROWS, 0, 0), 1);
  EXPECT_EQ(TScannerWindow::ColWidth(W.Hosts, 0), 130);
  EXPECT_EQ(TScannerWindow::ColWidth(W.Hosts, 1), 70);
  EXPECT_EQ(TScannerWindow::ColWidth(W.Ports, 0), 80);
  EXPECT_EQ(TScannerWindow::ColWidth(W.Ports, 1), 120);
  EXPECT_EQ(SendMessageA(W.Hosts, SGM_GETROWHEIGHT, 1, 0), 30);
  EXPECT_EQ(SendMessageA(W.Ports, SGM_GETROWHEIGHT, 1, 0), 18);

  // One row per host: name and address on two lines, then the progress.
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{"alpha\r\n10.1.1.1", "beta\r\n10.1.1.2",
                                                          "gamma\r\n10.1.1.3", "delta\r\n10.1.1.4"}));
  EXPECT_EQ(Column(W.Hosts, 1), (std::vector<std::string>{"ready", "port: 1025", "scanned", "port: 1"}));
  EXPECT_EQ(W.StatusText(PanelPortRange), "[100; 2000]");
  EXPECT_EQ(W.StatusText(PanelState), "Scanning stopped");

  // The first host is current: its name in the read-only box, no ports.
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 1);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "alpha");
  EXPECT_TRUE(W.EditReadOnly());
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{""}));

  // Tool bar: the stopped look and every hint.
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
  EXPECT_EQ(W.Hint(IdScanButton), "Start scanning");
  EXPECT_EQ(W.Hint(IdHostAddButton), "Add hostname");
  EXPECT_EQ(W.Hint(IdHostDelButton), "Delete hostname");
  EXPECT_EQ(W.Hint(W.Edit), "HostName");
  EXPECT_EQ(W.Hint(W.Panel), "HostName");
  EXPECT_TRUE(W.ButtonEnabled(IdScanButton));
  EXPECT_TRUE(W.ButtonEnabled(IdHostAddButton));
  EXPECT_TRUE(W.ButtonEnabled(IdHostDelButton));
}

TEST_F(HostIPPortsFmTest, RunningModuleOpensWithTheStopButton) {
  Module->State = tsRunning;
  OpenWindow();
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStop);
  EXPECT_EQ(W.Hint(IdScanButton), "Stop scanning");
  EXPECT_EQ(W.StatusText(PanelState), "Scanning in progress...");
}

TEST_F(HostIPPortsFmTest, WithoutHostsTheDeleteButtonIsDisabledAndOneEmptyRowShows) {
  OpenWindow();
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{""}));
  EXPECT_EQ(Column(W.Hosts, 1), (std::vector<std::string>{""}));
  EXPECT_FALSE(W.ButtonEnabled(IdHostDelButton));
  EXPECT_EQ(W.StatusText(PanelPortRange), "[1; 8192]");
  W.ClickButton(IdHostDelButton);  // disabled: nothing reaches the module
  EXPECT_TRUE(Module->Deleted.empty());
}

TEST_F(HostIPPortsFmTest, WithoutModuleTheWindowOpensEmptyAndItsActionsDoNothing) {
  ASSERT_TRUE(W.Open(nullptr));
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_EQ(W.StatusText(PanelPortRange), "");
  EXPECT_FALSE(W.ButtonEnabled(IdHostDelButton));
  W.ClickButton(IdScanButton);
  W.EnterHostName("somehost");
  W.Notify(0, MN_RUN_STARTED);
  W.Notify(reinterpret_cast<WPARAM>(Module->Add("x", "1.2.3.4")), 0);
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
  EXPECT_TRUE(Module->Added.empty());
  EXPECT_TRUE(Module->StateRequests.empty());
  EXPECT_TRUE(W.EditReadOnly());
}

TEST_F(HostIPPortsFmTest, SelectingAHostShowsItsPortsAndKeepsThePortRow) {
  Module->Add("three", "10.0.0.3", psScanned, {{21, "ftp"}, {80, "http"}, {9100, nullptr}});
  Module->Add("five", "10.0.0.5", psScanned, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}});
  Module->Add("none", "10.0.0.9", psScanned);
  Module->Add("two", "10.0.0.2", psScanned, {{7, "echo"}, {9, "discard"}});
  OpenWindow();

  TScannerWindow::ClickRow(W.Hosts, 1);
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{"21", "80", "9100"}));
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{"ftp", "http", ""}));
  TScannerWindow::ClickRow(W.Ports, 3);
  ASSERT_EQ(TScannerWindow::Row(W.Ports), 3);

  // The port row stays while the next host has as many ports.
  TScannerWindow::ClickRow(W.Hosts, 2);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 2);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "five");
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(TScannerWindow::Row(W.Ports), 3);

  // Keyboard: down to a host without ports shows one empty row.
  SetFocus(W.Hosts);
  TScannerWindow::Key(W.Hosts, VK_DOWN);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 3);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "none");
  EXPECT_EQ(TScannerWindow::RowCount(W.Ports), 2);
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{""}));
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{""}));

  // Fewer ports than the remembered row: the last row becomes current.
  TScannerWindow::ClickRow(W.Hosts, 2);
  TScannerWindow::ClickRow(W.Ports, 5);
  TScannerWindow::Key(W.Hosts, VK_END);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "two");
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{"echo", "discard"}));
  EXPECT_EQ(TScannerWindow::Row(W.Ports), 2);

  // The header row cannot be selected.
  EXPECT_EQ(SendMessageA(W.Hosts, SGM_SETROW, 0, 0), FALSE);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 4);
}

TEST_F(HostIPPortsFmTest, NoticesUpdateTheHostRowItsPortsAndTheScanState) {
  TScanHost* First = Module->Add("first", "10.0.0.1");
  TScanHost* Second = Module->Add("second", "10.0.0.2");
  OpenWindow();
  TScannerWindow::ClickRow(W.Hosts, 2);

  // A run starts: the running look, whatever the row shows.
  Module->State = tsRunning;
  W.Notify(0, MN_RUN_STARTED);
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStop);
  EXPECT_EQ(W.Hint(IdScanButton), "Stop scanning");
  EXPECT_EQ(W.StatusText(PanelState), "Scanning in progress...");

  // Batches of the selected host: its progress and its ports so far.
  Second->Progress = 1025;
  Module->SetPorts(Second, {{22, "ssh"}, {135, "epmap"}});
  W.Notify(reinterpret_cast<WPARAM>(Second), 0);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 2), "port: 1025");
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{"22", "135"}));
  // Another host's batch changes its row only.
  First->Progress = psScanned;
  Module->SetPorts(First, {{80, "http"}});
  W.Notify(reinterpret_cast<WPARAM>(First), 0);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 1), "scanned");
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{"22", "135"}));

  // A record the window does not list (added elsewhere, or already deleted) is
  // never read: the window rebuilds from the module's list.
  Module->Add("third", "10.0.0.3");
  W.Notify(reinterpret_cast<WPARAM>(static_cast<UINT_PTR>(0x10)), 0);
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 4);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 3), "third\r\n10.0.0.3");
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 2);

  // The run ends; an error the module recorded shows once in the second panel.
  Module->State = tsStopped;
  Module->LastError = ERROR_ACCESS_DENIED;
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
  EXPECT_EQ(W.Hint(IdScanButton), "Start scanning");
  EXPECT_EQ(W.StatusText(PanelState), GetSysErrorText(ERROR_ACCESS_DENIED));
  W.Notify(0, 12345);  // an unknown notice only refreshes the state
  EXPECT_EQ(W.StatusText(PanelState), "Scanning stopped");
}

TEST_F(HostIPPortsFmTest, LanguageFileChangesTitleAndHintsAtOnce) {
  Module->Add("host", "10.0.0.1");
  OpenWindow();
  UseLanguageText(
      "[HostIPPortsWnd]\r\n13100=IP-Portscanner\r\n131011=Suche starten\r\n131012=Suche beenden\r\n"
      "13102=Host hinzufuegen\r\n13103=Hostname\r\n13104=Host loeschen\r\n131072=Suche beendet\r\n"
      "131051=Host\r\n131052=IP-Adresse\r\n131053=Fortschritt\r\n1310531=bereit\r\n131061=Port\r\n");
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);

  EXPECT_EQ(TScannerWindow::Text(W.Form), "IP-Portscanner - Lumidex");
  EXPECT_EQ(W.Hint(IdHostAddButton), "Host hinzufuegen");
  EXPECT_EQ(W.Hint(IdHostDelButton), "Host loeschen");
  EXPECT_EQ(W.Hint(W.Edit), "Hostname");
  EXPECT_EQ(W.Hint(W.Panel), "Hostname");
  // The headers are set when the window is made; state and progress texts when next shown.
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 0), "Progress");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, 0), "Port number");
  EXPECT_EQ(W.Hint(IdScanButton), "Start scanning");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 1), "ready");
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.Hint(IdScanButton), "Suche starten");
  EXPECT_EQ(W.StatusText(PanelState), "Suche beendet");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 1), "bereit");

  // A new window takes the headers from the file as well.
  W.Close();
  OpenWindow();
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 0), "Host\r\nIP-Adresse");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 0), "Fortschritt");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 0, 0), "Port");
  EXPECT_EQ(TScannerWindow::Cell(W.Ports, 1, 0), "Service");  // no key: built-in
}

TEST(HostIPPortsExampleLanguage, TranslatesEveryTextOfTheWindow) {
  constexpr char Missing[] = "\x01missing";
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(GetProgramDir() + "Deutsch.ini"));
  for (const char* Key : {"13100", "131011", "131012", "13102", "13103", "13104", "131071", "131072", "13201",
                          "13202", "13203", "13204", "13205", "13206", "131051", "131052", "131053", "1310531", "1310532", "1310533",
                          "131061", "131062"}) {
    const std::string Value = Lang.ReadString("HostIPPortsWnd", Key, Missing);
    EXPECT_NE(Value, Missing) << Key;
    EXPECT_FALSE(Value.empty()) << Key;
  }
}

// Counts the messages of the kinds given that a control receives.
class TMessageCounter {
 public:
  TMessageCounter(HWND Wnd, std::vector<UINT> Kinds) : FWnd(Wnd), FKinds(std::move(Kinds)) {
    SetWindowSubclass(FWnd, &Proc, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  ~TMessageCounter() { RemoveWindowSubclass(FWnd, &Proc, 1); }
  TMessageCounter(const TMessageCounter&) = delete;
  TMessageCounter& operator=(const TMessageCounter&) = delete;
  int Count = 0;

 private:
  static LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, UINT_PTR, DWORD_PTR Data) {
    auto* Self = reinterpret_cast<TMessageCounter*>(Data);
    if (std::find(Self->FKinds.begin(), Self->FKinds.end(), Msg) != Self->FKinds.end()) ++Self->Count;
    return DefSubclassProc(Wnd, Msg, WParam, LParam);
  }
  HWND FWnd;
  std::vector<UINT> FKinds;
};

TEST_F(HostIPPortsFmTest, NewPortsOfTheShownHostAreAppendedWhereverTheGridIsScrolled) {
  auto Ports = [](uint32_t From, uint32_t To, uint32_t Step) {
    TPorts Out;
    for (uint32_t Port = From; Port <= To; Port += Step) Out.push_back({Port, Port % 4 ? nullptr : "svc"});
    return Out;
  };
  auto Expected = [](const TPorts& List, bool Services) {
    std::vector<std::string> Out;
    for (const auto& P : List) Out.push_back(Services ? (P.Service ? P.Service : "") : std::to_string(P.Port));
    return Out;
  };
  TScanHost* Busy = Module->Add("busy", "10.0.0.1", 1025, Ports(2, 200, 2));
  Module->Add("other", "10.0.0.2", psScanned, {{80, "http"}});
  OpenWindow();
  TScannerWindow::ClickRow(W.Ports, 3);
  for (int i = 0; i < 3; ++i) SendMessageA(W.Ports, WM_VSCROLL, SB_PAGEDOWN, 0);
  const auto Top = SendMessageA(W.Ports, SGM_GETTOPROW, 0, 0);
  ASSERT_GT(Top, 3);

  // The next batch: the rows below come, the current row and the view stay.
  TPorts Grown = Ports(2, 328, 2);
  Module->SetPorts(Busy, Grown);
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  EXPECT_EQ(Column(W.Ports, 0), Expected(Grown, false));
  EXPECT_EQ(Column(W.Ports, 1), Expected(Grown, true));
  EXPECT_EQ(TScannerWindow::Row(W.Ports), 3);
  EXPECT_EQ(SendMessageA(W.Ports, SGM_GETTOPROW, 0, 0), Top);

  // A retry pass merges a port in below the others: every row shows afresh, in order.
  TPorts Merged = Grown;
  Merged.insert(Merged.begin() + 2, {5, "merged"});
  Module->SetPorts(Busy, Merged);
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  EXPECT_EQ(Column(W.Ports, 0), Expected(Merged, false));
  EXPECT_EQ(Column(W.Ports, 1), Expected(Merged, true));

  // Another host's batch leaves the grid alone; cleared results empty it.
  W.Notify(reinterpret_cast<WPARAM>(Module->Host(1)), 0);
  EXPECT_EQ(Column(W.Ports, 0), Expected(Merged, false));
  Module->SetPorts(Busy, {});
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{""}));
  // And fills again from the first port.
  Module->SetPorts(Busy, {{7, "echo"}});
  W.Notify(reinterpret_cast<WPARAM>(Busy), 0);
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{"echo"}));
}

TEST_F(HostIPPortsFmTest, NoticesThatChangeNothingLeaveToolBarAndStatusBarAlone) {
  TScanHost* Host = Module->Add("host", "10.0.0.1", 1025);
  OpenWindow();
  Module->State = tsRunning;
  W.Notify(0, MN_RUN_STARTED);
  ASSERT_EQ(W.StatusText(PanelState), "Scanning in progress...");
  const auto Tips = reinterpret_cast<HWND>(SendMessageA(W.Bar, TB_GETTOOLTIPS, 0, 0));
  TMessageCounter Bar(W.Bar, {TB_CHANGEBITMAP, TB_ENABLEBUTTON});
  TMessageCounter Hints(Tips, {TTM_UPDATETIPTEXTA, TTM_UPDATETIPTEXTW});
  TMessageCounter Status(W.Status, {SB_SETTEXTA, SB_SETTEXTW});

  for (int i = 0; i < 10; ++i) W.Notify(reinterpret_cast<WPARAM>(Host), 0);
  EXPECT_EQ(Bar.Count + Hints.Count + Status.Count, 0);

  // An error (fetched once) replaces the state text in one change, never showing the
  // state text in between; the next notice brings the state text back.
  Module->LastError = ERROR_ACCESS_DENIED;
  W.Notify(reinterpret_cast<WPARAM>(Host), 0);
  EXPECT_EQ(Status.Count, 1);
  EXPECT_EQ(W.StatusText(PanelState), GetSysErrorText(ERROR_ACCESS_DENIED));
  W.Notify(reinterpret_cast<WPARAM>(Host), 0);
  EXPECT_EQ(Status.Count, 2);
  EXPECT_EQ(W.StatusText(PanelState), "Scanning in progress...");

  // The run ends: the button's image and hint and the state text change once each.
  Module->State = tsStopped;
  W.Notify(0, MN_RUN_ENDED);
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(Bar.Count, 1);
  EXPECT_EQ(Hints.Count, 1);
  EXPECT_EQ(Status.Count, 3);
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
  EXPECT_EQ(W.Hint(IdScanButton), "Start scanning");
  EXPECT_EQ(W.StatusText(PanelState), "Scanning stopped");
}

TEST_F(HostIPPortsFmTest, AHostWhoseScanEndedEarlyShowsWhyAndIsNotCountedScanned) {
  constexpr int NoBuffers = 10055;  // WSAENOBUFS
  Module->Add("starved", "10.0.0.1", -NoBuffers, {{21, "ftp"}});
  Module->Add("fresh", "10.0.0.2");
  OpenWindow();
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 1), GetSysErrorText(NoBuffers));
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{"21"}));  // what it found so far
  // Not scanned: the run starts without asking about scanning hosts again.
  TMessageBoxAnswer Box(IDCANCEL, 300);
  W.ClickButton(IdScanButton);
  Box.Stop();
  EXPECT_FALSE(Box.Seen);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
}

// Names that cannot be scanned say why in words: not the system's texts for the codes
// of a lookup or of an address listed twice; the same in the status bar after a run.
TEST_F(HostIPPortsFmTest, NamesThatCannotBeScannedSayWhyInWords) {
  constexpr int SameAddress = ERROR_ALREADY_EXISTS;
  constexpr int NoData = 11004;  // WSANO_DATA: the name is known but has no address
  Module->Add("127.0.0.1", "127.0.0.1", psScanned);
  Module->Add("localhost", "127.0.0.1", -SameAddress);
  Module->Add("nowhere", "", -TScriptedScanner::HostNotFound);
  Module->Add("noaddress", "", -NoData);
  OpenWindow();
  EXPECT_EQ(Column(W.Hosts, 1), (std::vector<std::string>{"scanned", "Same address as 127.0.0.1", "Name not found",
                                                          "Name not found"}));
  Module->LastError = TScriptedScanner::HostNotFound;
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(W.StatusText(PanelState), "Name not found");

  UseLanguageText("[HostIPPortsWnd]\r\n13205=Dieselbe Adresse wie %s\r\n13206=Name nicht gefunden\r\n");
  SendMessageA(W.Form, WM_WINDOW_NOTIFY, 0, WN_LANGUAGE);
  W.Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(Column(W.Hosts, 1), (std::vector<std::string>{"scanned", "Dieselbe Adresse wie 127.0.0.1",
                                                          "Name nicht gefunden", "Name nicht gefunden"}));
}

TEST_F(HostIPPortsFmTest, NamesInAnyScriptAreShownExactly) {
  // The program's manifest makes UTF-8 the code page of every ANSI call.
  ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
  struct TName {
    const char8_t* Utf8;
    const wchar_t* Wide;
  };
  const TName Names[] = {{u8"СЕРВЕР-1", L"СЕРВЕР-1"}, {u8"ΔΙΑΚΟΜΙΣΤΗΣ", L"ΔΙΑΚΟΜΙΣΤΗΣ"}, {u8"服务器", L"服务器"}};
  auto Narrow = [](const char8_t* S) { return std::string(reinterpret_cast<const char*>(S)); };
  auto Wide = [](const std::string& S) {
    std::wstring Out(S.size(), L'\0');
    Out.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_ACP, 0, S.data(), static_cast<int>(S.size()), Out.data(), static_cast<int>(S.size()))));
    return Out;
  };
  auto WideText = [](HWND Wnd) {
    wchar_t Buf[256] = L"";
    GetWindowTextW(Wnd, Buf, 256);
    return std::wstring(Buf);
  };
  int Index = 0;
  for (const TName& Name : Names) Module->Add(Narrow(Name.Utf8), "10.0.0." + std::to_string(++Index));
  OpenWindow();

  for (int Row = 1; Row <= 3; ++Row) {
    const TName& Name = Names[Row - 1];
    SCOPED_TRACE(Row);
    const std::string IP = "10.0.0." + std::to_string(Row);
    const std::string Cell = TScannerWindow::Cell(W.Hosts, 0, Row);
    EXPECT_EQ(Cell, Narrow(Name.Utf8) + "\r\n" + IP);
    EXPECT_EQ(Wide(Cell), std::wstring(Name.Wide) + L"\r\n" + Wide(IP));
    // The box shows the selected host's name: read back through the wide API.
    TScannerWindow::ClickRow(W.Hosts, Row);
    EXPECT_EQ(WideText(W.Edit), Name.Wide);
  }

  // The grids draw them as the letters they are, whatever code page the font's
  // character set has: measured like the wide text, not like its bytes.
  {
    const TWindowDC DC(W.Hosts);
    const TSelectObject Font(DC.Get(), reinterpret_cast<HGDIOBJ>(SendMessageA(W.Hosts, WM_GETFONT, 0, 0)));
    for (const TName& Name : Names) {
      RECT Drawn{};
      RECT Wanted{};
      DrawAnsiText(DC.Get(), Narrow(Name.Utf8), Drawn, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      DrawTextW(DC.Get(), Name.Wide, -1, &Wanted, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      EXPECT_EQ(Drawn.right, Wanted.right) << Narrow(Name.Utf8);
    }
  }

  // Typed through the wide API, the name reaches the module as UTF-8, and the reason
  // for refusing it reads back whole.
  W.ClickButton(IdHostAddButton);
  SetWindowTextW(W.Edit, Names[2].Wide);
  TScannerWindow::Key(W.Edit, VK_RETURN);
  ASSERT_FALSE(Module->Added.empty());
  EXPECT_EQ(Module->Added.back(), Narrow(Names[2].Utf8));
  wchar_t Status[256] = L"";
  SendMessageW(W.Status, SB_GETTEXTW, PanelState, reinterpret_cast<LPARAM>(Status));
  EXPECT_EQ(std::wstring(Status), std::wstring(Names[2].Wide) + L": Host is already in the list.");
}

}  // namespace
