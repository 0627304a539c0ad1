// The IP ports scanner window with a scripted module: what it shows of the hosts and
// their ports, selection, adding and deleting hosts, the scan button with its question,
// notifications, language and layout; read back through the controls' own messages.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DpiProbe.h"
#include "ScannerWindow.h"
#include "ScriptedScanner.h"
#include "ScriptedWindowTest.h"
#include "NetTreeWindow.h"
#include "common/Handles.h"
#include "common/ListText.h"
#include "common/VelFileUtils.h"
#include "common/VelIniFiles.h"
#include "common/VelWinShell.h"
#include "engines/HostIPPorts.h"
#include "support/SaveDialogAnswer.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

using TPorts = std::vector<TScriptedScanner::TPort>;

class HostIPPortsFmTest : public TScriptedWindowTest<TScriptedScanner, TScannerWindow> {
 protected:
  std::vector<std::string> Column(HWND Grid, int Col) const {
    std::vector<std::string> Out;
    for (int Row = 1; Row < TScannerWindow::RowCount(Grid); ++Row) Out.push_back(TScannerWindow::Cell(Grid, Col, Row));
    return Out;
  }
};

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

TEST_F(HostIPPortsFmTest, DeletingTheLastSelectedHostSelectsThePreviousOne) {
  Module->Add("one", "10.0.0.1", psScanned, {{21, "ftp"}});
  Module->Add("two", "10.0.0.2", psScanned, {{22, "ssh"}, {23, "telnet"}});
  Module->Add("three", "10.0.0.3", psScanned, {{25, "smtp"}});
  OpenWindow();
  TScannerWindow::ClickRow(W.Hosts, 3);

  W.ClickButton(IdHostDelButton);
  EXPECT_EQ(Module->Deleted, (std::vector<std::string>{"three"}));
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{"one\r\n10.0.0.1", "two\r\n10.0.0.2"}));
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 2);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "two");
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{"ssh", "telnet"}));

  // A middle row: the row stays and shows the next host.
  TScannerWindow::ClickRow(W.Hosts, 1);
  W.ClickButton(IdHostDelButton);
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{"two\r\n10.0.0.2"}));
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 1);

  // The last host: an empty list, no ports of a host that has gone, nothing to delete.
  W.ClickButton(IdHostDelButton);
  EXPECT_EQ(Module->Deleted, (std::vector<std::string>{"three", "one", "two"}));
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{""}));
  EXPECT_EQ(Column(W.Ports, 0), (std::vector<std::string>{""}));
  EXPECT_FALSE(W.ButtonEnabled(IdHostDelButton));
}

TEST_F(HostIPPortsFmTest, AddingHostsThroughTheNameBox) {
  Module->Unresolvable = {"nosuchhost"};
  OpenWindow();
  EXPECT_TRUE(W.EditReadOnly());

  // The add button opens the box for editing, with the last added name (none yet).
  W.ClickButton(IdHostAddButton);
  EXPECT_FALSE(W.EditReadOnly());
  EXPECT_EQ(GetFocus(), W.Edit);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "");
  SendMessageA(W.Edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("newhost"));
  TScannerWindow::Key(W.Edit, VK_RETURN);
  EXPECT_EQ(Module->Added, (std::vector<std::string>{"newhost"}));
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{"newhost\r\n10.0.0.1"}));
  EXPECT_EQ(Column(W.Hosts, 1), (std::vector<std::string>{"ready"}));
  EXPECT_TRUE(W.ButtonEnabled(IdHostDelButton));
  // The focus went to the host list, which closed the box.
  EXPECT_EQ(GetFocus(), W.Hosts);
  EXPECT_TRUE(W.EditReadOnly());

  W.ClickButton(IdHostAddButton);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "newhost");
  TScannerWindow::Key(W.Edit, VK_ESCAPE);

  // Refused names: the name and the reason in the second panel, the list unchanged.
  W.EnterHostName("nosuchhost");
  EXPECT_EQ(W.StatusText(PanelState), "nosuchhost: Name not found");
  // A listed name: the reason, whether the engine says ERROR_ALREADY_EXISTS or nothing.
  for (const int Code : {0, static_cast<int>(ERROR_ALREADY_EXISTS)}) {
    SCOPED_TRACE(Code);
    Module->LastError = 0;
    Module->DuplicateError = Code;
    W.EnterHostName("NEWHOST");
    EXPECT_EQ(W.StatusText(PanelState), "NEWHOST: Host is already in the list.");
  }
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 2);
  EXPECT_TRUE(W.EditReadOnly());
  // The last accepted name is offered again.
  W.ClickButton(IdHostAddButton);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "newhost");
}

TEST_F(HostIPPortsFmTest, EscapeInTheNameBoxLeavesTheListUnchanged) {
  Module->Add("kept", "10.0.0.7");
  OpenWindow();
  W.EnterHostName("typed but dropped", VK_ESCAPE);
  EXPECT_TRUE(Module->Added.empty());
  EXPECT_EQ(Column(W.Hosts, 0), (std::vector<std::string>{"kept\r\n10.0.0.7"}));
  EXPECT_TRUE(W.EditReadOnly());
  EXPECT_EQ(GetFocus(), W.Hosts);
  // Read-only again, the box follows the selection.
  TScannerWindow::ClickRow(W.Hosts, 1);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "kept");
}

TEST_F(HostIPPortsFmTest, ScanButtonAsksBeforeScanningHostsAgain) {
  TScanHost* Done = Module->Add("done", "10.0.0.1", psScanned, {{80, "http"}});
  Module->Add("fresh", "10.0.0.2");
  OpenWindow();

  struct TCase {
    int Answer;
    int Clears;
    std::vector<int> Requests;
  };
  const TCase Cases[] = {
      {IDCANCEL, 0, {}},            // nothing changes
      {IDNO, 0, {tsRunning}},       // only the unscanned hosts
      {IDYES, 1, {tsRunning}},      // the results are dropped first: all hosts again
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Answer);
    Module->State = tsStopped;
    Module->Clears = 0;
    Module->StateRequests.clear();
    Done->Progress = psScanned;
    W.Notify(reinterpret_cast<WPARAM>(Done), 0);
    const std::string StateBefore = W.StatusText(PanelState);

    TMessageBoxAnswer Box(Case.Answer);
    W.ClickButton(IdScanButton);
    Box.Stop();
    ASSERT_TRUE(Box.Seen);
    EXPECT_EQ(Box.Owner, W.Form);
    EXPECT_EQ(Box.Caption, "Lumidex");
    EXPECT_EQ(Box.Text, "Some hosts are already scanned. Scan all hosts however?");
    EXPECT_TRUE(Box.HasYesNoCancel);
    EXPECT_TRUE(Box.HasIcon);
    EXPECT_EQ(Module->Clears, Case.Clears);
    EXPECT_EQ(Module->StateRequests, Case.Requests);
    if (Case.Answer == IDCANCEL) {
      EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
      EXPECT_EQ(W.StatusText(PanelState), StateBefore);
    } else {
      EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStop);
      EXPECT_EQ(W.StatusText(PanelState), "Starting...");  // until the run begins
      W.Notify(0, MN_RUN_STARTED);
      EXPECT_EQ(W.StatusText(PanelState), "Scanning in progress...");
    }
  }
  EXPECT_EQ(Done->Progress, psReady);  // Yes cleared the results

  // While running, the button stops the scan without a question.
  Module->StateRequests.clear();
  W.ClickButton(IdScanButton);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsStopped}));
}

TEST_F(HostIPPortsFmTest, ScanStartsWithoutQuestionAndShowsAFailedStart) {
  Module->Add("fresh", "10.0.0.2");
  Module->StartError = ERROR_NOT_ENOUGH_MEMORY;
  OpenWindow();
  TMessageBoxAnswer Box(IDCANCEL, 300);
  W.ClickButton(IdScanButton);
  Box.Stop();
  EXPECT_FALSE(Box.Seen);
  EXPECT_EQ(Module->StateRequests, (std::vector<int>{tsRunning}));
  EXPECT_EQ(W.ButtonImage(IdScanButton), imgScanStart);
  EXPECT_EQ(W.StatusText(PanelState), GetSysErrorText(ERROR_NOT_ENOUGH_MEMORY));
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

TEST_F(HostIPPortsFmTest, HostGridFillsThePortGridKeepsItsWidthAndTheSplitterMovesIt) {
  Module->Add("host", "10.0.0.1", psScanned, {{80, "http"}});
  OpenWindow();
  auto Width = [](HWND Wnd) {
    RECT R{};
    GetWindowRect(Wnd, &R);
    return static_cast<int>(R.right - R.left);
  };
  auto ClientWidth = [&] {
    RECT R{};
    GetClientRect(W.Form, &R);
    return static_cast<int>(R.right);
  };
  EXPECT_EQ(Width(W.Ports), 225);
  EXPECT_EQ(Width(W.Splitter), 5);
  EXPECT_EQ(Width(W.Hosts), ClientWidth() - 230);

  SetWindowPos(W.Form, nullptr, 0, 0, 700, 420, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(Width(W.Ports), 225);
  EXPECT_EQ(Width(W.Hosts), ClientWidth() - 230);
  RECT Hosts{};
  RECT Ports{};
  GetWindowRect(W.Hosts, &Hosts);
  GetWindowRect(W.Ports, &Ports);
  EXPECT_EQ(Hosts.top, Ports.top);
  EXPECT_EQ(Hosts.bottom, Ports.bottom);

  // Columns are sized by dragging their edge in the header row.
  SendMessageA(W.Ports, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 5));
  SendMessageA(W.Ports, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 5));
  SendMessageA(W.Ports, WM_LBUTTONUP, 0, MAKELPARAM(110, 5));
  EXPECT_EQ(TScannerWindow::ColWidth(W.Ports, 0), 110);
  EXPECT_EQ(TScannerWindow::ColWidth(W.Ports, 1), 120);

  // Dragging the splitter 60 pixels to the left widens the port grid by as much.
  auto Drag = [&](int ToX) {
    SendMessageA(W.Splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
    SendMessageA(W.Splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(static_cast<short>(ToX)), 10));
    SendMessageA(W.Splitter, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(static_cast<short>(ToX)), 10));
  };
  Drag(-58);
  EXPECT_EQ(Width(W.Ports), 285);
  EXPECT_EQ(Width(W.Hosts), ClientWidth() - 290);
  // Neither grid goes below 30 pixels.
  Drag(2000);
  EXPECT_EQ(Width(W.Ports), 30);
  Drag(-2000);
  EXPECT_EQ(Width(W.Hosts), 30);
}

}  // namespace

namespace {

TEST_F(HostIPPortsFmTest, KeyboardMovesBetweenTheGridsAndTheNameBoxThroughTheLibrary) {
  Module->Add("one", "10.0.0.1", psScanned, {{21, "ftp"}});
  Module->Add("two", "10.0.0.2", psScanned, {{22, "ssh"}, {23, "telnet"}});
  OpenWindow();
  ASSERT_TRUE(W.CanTranslate());
  // Opened and active: the first stop of the navigation has the focus.
  SetFocus(W.Form);
  ASSERT_EQ(GetFocus(), W.Hosts);

  // Tab and Shift+Tab go round the two grids; the name box is no stop.
  W.PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), W.Ports);
  W.PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), W.Hosts);
  {
    TShiftHeld Shift;
    W.PressKey(VK_TAB);
  }
  EXPECT_EQ(GetFocus(), W.Ports);

  // The grids keep their arrow keys: the row moves, the focus stays.
  W.PressKey(VK_TAB);
  ASSERT_EQ(GetFocus(), W.Hosts);
  W.PressKey(VK_DOWN);
  EXPECT_EQ(GetFocus(), W.Hosts);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 2);
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "two");
  EXPECT_EQ(Column(W.Ports, 1), (std::vector<std::string>{"ssh", "telnet"}));
  // Enter and Escape in a grid neither close nor hide the window.
  W.PressKey(VK_RETURN);
  W.PressKey(VK_ESCAPE);
  EXPECT_TRUE(IsWindowVisible(W.Form));
  EXPECT_EQ(GetFocus(), W.Hosts);

  // Typed into the opened box, Enter adds the host and goes back to the hosts.
  W.ClickButton(IdHostAddButton);
  ASSERT_EQ(GetFocus(), W.Edit);
  W.TypeText("keyed");
  EXPECT_EQ(TScannerWindow::Text(W.Edit), "keyed");
  W.PressKey(VK_RETURN);
  EXPECT_EQ(Module->Added, (std::vector<std::string>{"keyed"}));
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 3), "keyed\r\n10.0.0.3");
  EXPECT_EQ(GetFocus(), W.Hosts);
  EXPECT_TRUE(W.EditReadOnly());

  // Tab and Shift+Tab leave the box as well (it closes, nothing is added); so does Escape.
  struct TCase {
    WPARAM Key;
    bool Shift;
    HWND* Next;
  };
  const TCase Leaves[] = {{VK_TAB, false, &W.Hosts}, {VK_TAB, true, &W.Ports}, {VK_ESCAPE, false, &W.Hosts}};
  for (const TCase& Case : Leaves) {
    SCOPED_TRACE(testing::Message() << Case.Key << (Case.Shift ? " with Shift" : ""));
    W.ClickButton(IdHostAddButton);
    ASSERT_EQ(GetFocus(), W.Edit);
    W.TypeText("-dropped");
    {
      std::unique_ptr<TShiftHeld> Shift(Case.Shift ? new TShiftHeld() : nullptr);
      W.PressKey(Case.Key);
    }
    EXPECT_EQ(GetFocus(), *Case.Next);
    EXPECT_TRUE(W.EditReadOnly());
    EXPECT_EQ(Module->Added.size(), 1u);
  }

  // Only keys of the library's own windows are taken.
  TNotifySink Other;
  MSG Foreign{Other.Wnd(), WM_KEYDOWN, VK_TAB, 1, 0, {}};
  EXPECT_FALSE(W.Translate(Foreign));
  MSG Mouse{W.Hosts, WM_MOUSEMOVE, 0, 0, 0, {}};
  EXPECT_FALSE(W.Translate(Mouse));
}

TEST_F(HostIPPortsFmTest, TheFocusComesBackToItsControlWhenTheWindowIsActivatedAgain) {
  Module->Add("one", "10.0.0.1");
  OpenWindow();
  SetFocus(W.Ports);
  TNotifySink Other;
  ShowWindow(Other.Wnd(), SW_SHOW);
  SetActiveWindow(Other.Wnd());
  ASSERT_NE(GetFocus(), W.Ports);
  SetActiveWindow(W.Form);
  EXPECT_EQ(GetFocus(), W.Ports);
}

}  // namespace

namespace {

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

// ---- Ranges typed in the name box, through the real scanner (nothing is scanned) ----

class HostIPPortsFmRangeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    W.Close();
    Engine.reset();
  }
  std::vector<std::string> Column(int Col) const {
    std::vector<std::string> Out;
    for (int Row = 1; Row < TScannerWindow::RowCount(W.Hosts); ++Row)
      Out.push_back(TScannerWindow::Cell(W.Hosts, Col, Row));
    return Out;
  }

  TTaskPtr<TIPPorts> Engine{new TIPPorts()};
  TScannerWindow W;
};

TEST_F(HostIPPortsFmRangeTest, ARangeGivesItsRowsAndARefusedEntryIsNamedWithItsReason) {
  ASSERT_TRUE(W.Open(Engine->BaseInterface()));
  W.EnterHostName(" 10.30.0.254-10.30.1.1 ");
  EXPECT_EQ(Column(0), (std::vector<std::string>{"10.30.0.254\r\n10.30.0.254", "10.30.0.255\r\n10.30.0.255",
                                                  "10.30.1.0\r\n10.30.1.0", "10.30.1.1\r\n10.30.1.1"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>(4, "ready")));

  const struct {
    const char* Typed;
    const char* Status;
    size_t Rows;  // after it
  } Cases[] = {
      {"10.30.1.0/15", "10.30.1.0/15: Not a valid address range.", 4},
      {"1.2.3.4-", "1.2.3.4-: Not a valid address range.", 4},
      // The list's other entries are listed all the same.
      {"10.30.2.9, 10.0.0.0-10.1.0.0", "10.0.0.0-10.1.0.0: More than 65536 hosts in one range.", 5},
      {"10.30.1.0-1;10.30.2.9", "10.30.1.0-1;10.30.2.9: Host is already in the list.", 5},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Typed);
    W.EnterHostName(C.Typed);
    EXPECT_EQ(W.StatusText(PanelState), C.Status);
    EXPECT_EQ(Column(0).size(), C.Rows);
  }
  EXPECT_EQ(Column(0).back(), "10.30.2.9\r\n10.30.2.9");
}

// A whole /16 in the grid: its rows, a rebuild, and one host's row refreshed by its
// notice. The times are printed for the record, not asserted.
TEST_F(HostIPPortsFmRangeTest, AWhole16ShowsEveryAddressAndRefreshesInOnePass) {
  ASSERT_TRUE(W.Open(Engine->BaseInterface()));
  const ULONGLONG Start = GetTickCount64();
  W.EnterHostName("10.40.0.0/16");
  const ULONGLONG Added = GetTickCount64();
  ASSERT_EQ(TScannerWindow::RowCount(W.Hosts), 65535);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 1), "10.40.0.1\r\n10.40.0.1");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 65534), "10.40.255.254\r\n10.40.255.254");
  TScannerWindow::ClickRow(W.Hosts, 1);
  TScannerWindow::Key(W.Hosts, VK_END);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 65534);

  const ULONGLONG RebuildStart = GetTickCount64();
  W.Notify(0, MN_RUN_ENDED);
  const ULONGLONG Rebuilt = GetTickCount64();
  EXPECT_EQ(TScannerWindow::RowCount(W.Hosts), 65535);
  EXPECT_EQ(TScannerWindow::Row(W.Hosts), 65534) << "the current row stays";

  // A notice for one host of the middle changes its row only.
  TScanHost* Host = Engine->GetHostList();
  for (int i = 1; i < 30000; ++i) Host = Host->Next;
  Host->Progress = 1025;
  const ULONGLONG NoticeStart = GetTickCount64();
  for (int i = 0; i < 1000; ++i) W.Notify(reinterpret_cast<WPARAM>(Host), 0);
  const ULONGLONG Noticed = GetTickCount64();
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 30000), "port: 1025");

  // Sorted by address from the highest, and by progress (the host in scan last); then
  // one host's notices move it while the list is sorted.
  const ULONGLONG SortStart = GetTickCount64();
  TScannerWindow::ClickHeader(W.Hosts, 0, 1, 2);
  TScannerWindow::ClickHeader(W.Hosts, 0, 1, 2);
  const ULONGLONG Sorted = GetTickCount64();
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 1), "10.40.255.254\r\n10.40.255.254");
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 0, 65534), "10.40.0.1\r\n10.40.0.1");
  TScannerWindow::ClickHeader(W.Hosts, 1);
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 65534), "port: 1025");
  Host->Progress = psReady;
  const ULONGLONG MoveStart = GetTickCount64();
  for (int i = 0; i < 99; ++i) {
    Host->Progress = i % 2 ? psReady : 1026 + i;
    W.Notify(reinterpret_cast<WPARAM>(Host), 0);
  }
  const ULONGLONG Moved = GetTickCount64();
  EXPECT_EQ(TScannerWindow::Cell(W.Hosts, 1, 65534), "port: 1124");
  Host->Progress = psReady;
  std::printf("A /16 in the host grid: added and shown in %llu ms, rebuilt in %llu ms, 1000 notices of one host in "
              "%llu ms; sorted by address twice in %llu ms, 99 notices moving a host in %llu ms.\n",
              Added - Start, Rebuilt - RebuildStart, Noticed - NoticeStart, Sorted - SortStart, Moved - MoveStart);
}

}  // namespace

// ---- Sorting, selecting, copying and saving the two lists ----

namespace {

// The host names in the order the host grid shows them.
std::vector<std::string> HostNames(HWND Hosts) {
  std::vector<std::string> Out;
  for (int Row = 1; Row < TScannerWindow::RowCount(Hosts); ++Row) {
    const std::string Cell = TScannerWindow::Cell(Hosts, 0, Row);
    Out.push_back(Cell.substr(0, Cell.rfind("\r\n")));
  }
  return Out;
}

std::vector<std::string> PortColumn(HWND Ports) {
  std::vector<std::string> Out;
  for (int Row = 1; Row < TScannerWindow::RowCount(Ports); ++Row) Out.push_back(TScannerWindow::Cell(Ports, 0, Row));
  return Out;
}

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

namespace {

// What the scanner window's sizes are at a DPI, from its controls: fonts, tool bar,
// grids, splitter, status bar, the host name box. Printed by name when two differ.
using TMetrics = std::map<std::string, int>;

TMetrics ReadMetrics(const TScannerWindow& W) {
  TMetrics M;
  M["font hosts"] = FontHeight(W.Hosts);
  M["font ports"] = FontHeight(W.Ports);
  M["font edit"] = FontHeight(W.Edit);
  M["font bar"] = FontHeight(W.Bar);
  M["font status"] = FontHeight(W.Status);
  const SIZE Button = ToolBarButtonSize(W.Bar);
  M["button width"] = Button.cx;
  M["button height"] = Button.cy;
  M["image size"] = ToolBarImageSize(W.Bar).cx;
  M["row hosts"] = static_cast<int>(SendMessageA(W.Hosts, SGM_GETROWHEIGHT, 1, 0));
  M["row ports"] = static_cast<int>(SendMessageA(W.Ports, SGM_GETROWHEIGHT, 1, 0));
  M["column host"] = TScannerWindow::ColWidth(W.Hosts, 0);
  M["column progress"] = TScannerWindow::ColWidth(W.Hosts, 1);
  M["column port"] = TScannerWindow::ColWidth(W.Ports, 0);
  M["column service"] = TScannerWindow::ColWidth(W.Ports, 1);
  M["splitter width"] = RectWidth(RectInParent(W.Splitter));
  M["ports width"] = RectWidth(RectInParent(W.Ports));
  const std::vector<int> Parts = StatusBarParts(W.Status);
  M["status part"] = Parts.empty() ? 0 : Parts[0];
  M["status parts"] = static_cast<int>(Parts.size());
  M["box width"] = RectWidth(RectInParent(W.Panel));
  M["box edit width"] = RectWidth(RectInParent(W.Edit));
  return M;
}

// The sizes the window is designed with (at 96 DPI), at Dpi; the port column and the
// port grid as the user dragged them at 96.
TMetrics DesignedMetrics(int Dpi, int DraggedPortColumn, int DraggedPortsWidth) {
  const auto S = [Dpi](int Pixels) { return ScaleForDpi(Pixels, Dpi); };
  const int Font = -S(11);
  return {{"font hosts", Font},
          {"font ports", Font},
          {"font edit", Font},
          {"font bar", Font},
          {"font status", Font},
          {"button width", S(27)},
          {"button height", S(26)},
          {"image size", S(20)},
          {"row hosts", S(30)},
          {"row ports", S(18)},
          {"column host", S(130)},
          {"column progress", S(70)},
          {"column port", RescaleForDpi(DraggedPortColumn, DesignDpi, Dpi)},
          {"column service", S(120)},
          {"splitter width", S(5)},
          {"ports width", RescaleForDpi(DraggedPortsWidth, DesignDpi, Dpi)},
          {"status part", S(70)},
          {"status parts", 2},
          {"box width", S(125)},
          {"box edit width", S(120)}};
}

// Where every control stands (left, top, right, bottom): all back in place at the first DPI.
std::map<std::string, std::array<LONG, 4>> ReadPlaces(const TScannerWindow& W) {
  RECT Form{};
  GetWindowRect(W.Form, &Form);
  std::map<std::string, std::array<LONG, 4>> Places;
  auto Add = [&](const char* Name, const RECT& R) { Places[Name] = {R.left, R.top, R.right, R.bottom}; };
  Add("form", Form);
  Add("bar", RectInParent(W.Bar));
  Add("status", RectInParent(W.Status));
  Add("hosts", RectInParent(W.Hosts));
  Add("splitter", RectInParent(W.Splitter));
  Add("ports", RectInParent(W.Ports));
  Add("box", RectInParent(W.Panel));
  Add("edit", RectInParent(W.Edit));
  return Places;
}

std::string Describe(const RECT& R) {
  return "(" + std::to_string(R.left) + "," + std::to_string(R.top) + ")-(" + std::to_string(R.right) + "," +
         std::to_string(R.bottom) + ")";
}

// How many pixels differ between two pictures of one cell.
size_t PixelsApart(const std::vector<COLORREF>& A, const std::vector<COLORREF>& B) {
  size_t Count = A.size() > B.size() ? A.size() - B.size() : B.size() - A.size();
  for (size_t i = 0; i < std::min(A.size(), B.size()); ++i) Count += A[i] != B[i];
  return Count;
}

// The sort arrow beside the host header's address line: the pixels that change when it
// turns round. Two clicks: the list ends sorted by address, descending.
size_t SortArrowPixels(HWND Hosts) {
  TScannerWindow::ClickHeader(Hosts, 0, 1, 2);
  const auto First = TScannerWindow::CellPicture(Hosts, 0, 0);
  TScannerWindow::ClickHeader(Hosts, 0, 1, 2);
  const auto Second = TScannerWindow::CellPicture(Hosts, 0, 0);
  return PixelsApart(First, Second);
}

TEST_F(HostIPPortsFmTest, EverySizeFollowsTheDpiAndComesBackExactly) {
  Module->Add("fileserver", "192.168.1.10", psScanned, {{21, "ftp"}, {22, "ssh"}, {80, "http"}, {443, "https"}});
  Module->Add("printer", "192.168.1.20", psScanned, {{515, "printer"}});
  Module->Add("gateway", "192.168.1.1", 1025, {{53, "domain"}});
  for (int i = 0; i < 12; ++i) Module->Add(("ws" + std::to_string(i)).c_str(), ("10.0.0." + std::to_string(i)).c_str());
  OpenWindow();

  // What the user did at 96: a wider port column, a wider port grid, the hosts sorted by
  // address (descending) with a current host, several port rows selected.
  const int SortArrowAt96 = static_cast<int>(SortArrowPixels(W.Hosts));
  ASSERT_GT(SortArrowAt96, 0);
  SendMessageA(W.Ports, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 5));
  SendMessageA(W.Ports, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(110, 5));
  SendMessageA(W.Ports, WM_LBUTTONUP, 0, MAKELPARAM(110, 5));
  SendMessageA(W.Splitter, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
  SendMessageA(W.Splitter, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(-58), 10));
  SendMessageA(W.Splitter, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(-58), 10));
  const std::vector<std::string> Order = HostNames(W.Hosts);
  ASSERT_EQ(Order.size(), 15u);
  const int FileServer = static_cast<int>(std::find(Order.begin(), Order.end(), "fileserver") - Order.begin()) + 1;
  TScannerWindow::ClickRow(W.Hosts, FileServer);
  TScannerWindow::ClickRow(W.Ports, 1);
  TScannerWindow::ClickRow(W.Ports, 3, MK_CONTROL);
  ASSERT_EQ(TScannerWindow::SelectedCount(W.Ports), 2);

  const TMetrics At96 = ReadMetrics(W);
  const auto PlacesAt96 = ReadPlaces(W);
  EXPECT_EQ(At96, DesignedMetrics(96, 110, 285));

  // 144 rounds halves (22.5 ...) away from 0, 120 quarters (6.25 ...) to the nearest.
  for (const int Dpi : {144, 120, 192}) {
    SCOPED_TRACE(testing::Message() << Dpi << " DPI");
    const RECT Suggested = SendDpiChanged(W.Form, Dpi, 96);
    RECT Form{};
    GetWindowRect(W.Form, &Form);
    EXPECT_TRUE(EqualRect(&Form, &Suggested)) << Describe(Form) << " for " << Describe(Suggested);
    // The host rows as designed, or as high as two lines of the font need (the host and
    // its address, the header's two captions): at 144 the font's line is 20 pixels.
    const int Padding = 2 * ScaleForDpi(2, Dpi);
    const int TwoLines = 2 * TextLineHeight(W.Hosts) + Padding;
    TMetrics Expected = DesignedMetrics(Dpi, 110, 285);
    Expected["row hosts"] = std::max(Expected["row hosts"], TwoLines);
    EXPECT_EQ(ReadMetrics(W), Expected);
    EXPECT_GE(SendMessageA(W.Ports, SGM_GETROWHEIGHT, 0, 0), TextLineHeight(W.Ports) + Padding);
    EXPECT_GE(RectHeight(RectInParent(W.Edit)), TextLineHeight(W.Edit) + 4);

    // Side by side between the bars, the splitter between the grids; the name box in
    // the room the tool bar keeps for it.
    const RECT Bar = RectInParent(W.Bar);
    const RECT Status = RectInParent(W.Status);
    const RECT Hosts = RectInParent(W.Hosts);
    const RECT Splitter = RectInParent(W.Splitter);
    const RECT Ports = RectInParent(W.Ports);
    RECT Client{};
    GetClientRect(W.Form, &Client);
    EXPECT_EQ(Hosts.left, 0);
    EXPECT_EQ(Hosts.right, Splitter.left);
    EXPECT_EQ(Splitter.right, Ports.left);
    EXPECT_EQ(Ports.right, Client.right);
    for (const RECT& Part : {Hosts, Splitter, Ports}) {
      EXPECT_EQ(Part.top, Bar.bottom);
      EXPECT_EQ(Part.bottom, Status.top);
    }
    RECT Place{};
    ASSERT_TRUE(SendMessageA(W.Bar, TB_GETRECT, IdHostNamePlace, reinterpret_cast<LPARAM>(&Place)));
    const RECT Box = RectInParent(W.Panel);
    EXPECT_TRUE(RectInside(Box, Place)) << Describe(Box) << " in " << Describe(Place);
    RECT PanelClient{};
    GetClientRect(W.Panel, &PanelClient);
    EXPECT_TRUE(RectInside(RectInParent(W.Edit), PanelClient));
    RECT Button{};
    SendMessageA(W.Bar, TB_GETRECT, IdHostDelButton, reinterpret_cast<LPARAM>(&Button));
    EXPECT_FALSE(RectsOverlap(Box, Button));

    // What the user had stays: the order, the current host and its ports, the
    // selected ports, the sort arrow (drawn larger).
    EXPECT_EQ(HostNames(W.Hosts), Order);
    EXPECT_EQ(TScannerWindow::Row(W.Hosts), FileServer);
    EXPECT_EQ(TScannerWindow::Text(W.Edit), "fileserver");
    EXPECT_EQ(PortColumn(W.Ports), (std::vector<std::string>{"21", "22", "80", "443"}));
    EXPECT_TRUE(TScannerWindow::Selected(W.Ports, 1));
    EXPECT_TRUE(TScannerWindow::Selected(W.Ports, 3));
    EXPECT_EQ(TScannerWindow::SelectedCount(W.Ports), 2);
    const TSGSortMark Mark = TScannerWindow::SortMark(W.Hosts);
    EXPECT_EQ(Mark.Col, 0);
    EXPECT_EQ(Mark.Part, 1);
    EXPECT_TRUE(Mark.Descending);
    // The arrow's area grows with the square of the scale.
    const int Arrow = static_cast<int>(SortArrowPixels(W.Hosts));
    EXPECT_GE(Arrow * DesignDpi * DesignDpi, SortArrowAt96 * Dpi * Dpi * 3 / 4) << Arrow << " at 96: " << SortArrowAt96;
    EXPECT_EQ(HostNames(W.Hosts), Order);

    SendDpiChanged(W.Form, 96, Dpi);
    EXPECT_EQ(ReadMetrics(W), At96);
    EXPECT_EQ(ReadPlaces(W), PlacesAt96);
    EXPECT_EQ(TScannerWindow::Row(W.Hosts), FileServer);
  }
}

}  // namespace
