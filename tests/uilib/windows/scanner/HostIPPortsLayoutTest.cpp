// The IP ports scanner window's layout and focus: the grids and the splitter, the keyboard
// between the grids and the name box, and every size at each DPI.
#include "HostIPPortsFmFixture.h"

namespace {

using namespace IPPortsFmTests;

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
