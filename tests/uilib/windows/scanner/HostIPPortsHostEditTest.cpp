// Adding and deleting hosts in the IP ports scanner window, the scan button with its
// question, and ranges typed in the name box through the real scanner.
#include "HostIPPortsFmFixture.h"

namespace {

using namespace IPPortsFmTests;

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
