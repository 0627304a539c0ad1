// The TCP/UDP connections window's change colours: new, changed and gone rows, failed
// polls, the setting turned off and on; the window at another DPI.
#include "HostSNMPConnFmFixture.h"

namespace {

using namespace HostSNMPConnFmTests;

const COLORREF Plain = GetSysColor(COLOR_WINDOW);
const COLORREF Green = ConnChangeColor(TConnChange::New);
const COLORREF Yellow = ConnChangeColor(TConnChange::Changed);
const COLORREF Red = ConnChangeColor(TConnChange::Vanished);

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
    if (Case.Dpi == DesignDpi) {
      EXPECT_TRUE(Now == AtStart);
    }
  }
  // The rows keep their order and colours through it all.
  EXPECT_EQ(W.Column(ConnColLocalPort), Ports);
  EXPECT_EQ(RowColors(), Colors);
}

}  // namespace
