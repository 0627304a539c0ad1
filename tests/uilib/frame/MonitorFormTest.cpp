// The monitor windows' shared form: the status bar's state around the module's notices,
// the start/stop button, the list commands' routing, the popup's place, and the
// selected row's screen row kept across a change.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "ScriptedSessions.h"
#include "common/VelWinShell.h"
#include "uilib/frame/KeptPlace.h"
#include "uilib/frame/ListPopup.h"
#include "uilib/frame/MonitorForm.h"

namespace {

constexpr int IdBar = 101, IdStatus = 102, IdStartStop = 201, IdClose = 202;
constexpr int IdHostPlace = 203, IdHostPanel = 103, IdHostEdit = 104;
constexpr int IdFilterPlace = 204, IdFilterPanel = 105, IdFilterEdit = 106;

const std::string StartText = "Start", StopText = "Stop", StoppedText = "Stopped", StartingText = "Starting...";
const std::string WaitingText = "Waiting", CountText = "Rows", FailedSinceText = "%s (since %s)", HostText = "Host";

constexpr TMonitorLayout Layout{IdBar,
                                IdStartStop,
                                IdClose,
                                IdStatus,
                                100,
                                {IdHostPlace, IdHostPanel, IdHostEdit, WS_TABSTOP},
                                {IdFilterPlace, IdFilterPanel, IdFilterEdit, WS_TABSTOP}};
const TMonitorTexts Texts{&StartText,   &StopText,  nullptr,          &StoppedText, &StartingText,
                          &WaitingText, &CountText, &FailedSinceText, &HostText};

// A monitor window with no rows of its own: it records what the frame asks of it.
class TTestMonitor : public TMonitorForm<IHostSessionsFiles> {
 public:
  TTestMonitor() : TMonitorForm(Layout, Texts) {}
  ~TTestMonitor() override { DestroyHandle(); }

  std::vector<std::string> Calls;
  bool Selected = false;

  std::string State() const { return sbarInfo.Text(StatePanel); }
  bool StartEnabled() const {
    return SendMessageA(tlbarInstr1.Handle(), TB_ISBUTTONENABLED, IdStartStop, 0) != 0;
  }
  TEditBox& Filter() { return edFilter; }
  TEditBox& Host() { return edHostName; }
  void ClickStartStop() { StartStopClick(); }
  void SetFailing() { FPollFailure.Failed(); }
  using TMonitorForm::ListCommand;

 protected:
  const char* FormClassName() const override { return "TTestMonitorForm"; }
  const std::string& TitleText() const override { return HostText; }
  void FormCreate() override {
    CreateMonitorBar();
    CreateStatusBar();
  }
  void PushTexts() override { PushBoxTexts(); }
  void ClearRows() override { Calls.push_back("clear"); }
  void ShowPayload(WPARAM Payload) override { Calls.push_back("payload " + std::to_string(Payload)); }
  void BeforeStart() override { Calls.push_back("before start"); }
  void AlignControls() override {}
  bool HasSelection() const override { return Selected; }
  TListContent ListContent(bool SelectedOnly) const override {
    const_cast<TTestMonitor*>(this)->Calls.push_back(SelectedOnly ? "content selected" : "content all");
    return {};
  }
};

class MonitorFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(Form.Handle(), nullptr);
    Form.AttachModule(static_cast<IHostSessionsFiles*>(&Module));
    // A stopped module's window shows no rows.
    EXPECT_EQ(Form.Calls, std::vector<std::string>{"clear"});
    EXPECT_EQ(Form.State(), StoppedText);
    Form.Calls.clear();
  }
  LRESULT Notify(WPARAM WParam, LPARAM LParam) {
    return SendMessageA(Form.Handle(), WM_MODULE_NOTIFY, WParam, LParam);
  }

  TScriptedSessions Module;
  TTestMonitor Form;
};

TEST_F(MonitorFormTest, WithoutModuleTheStartIsOffAndTheStateSaysWhy) {
  TTestMonitor Bare;
  ASSERT_NE(Bare.Handle(), nullptr);
  Bare.AttachModule(nullptr);
  EXPECT_FALSE(Bare.StartEnabled());
  EXPECT_EQ(Bare.State(), NoModuleText);
  Bare.ClickStartStop();  // nothing to start
  EXPECT_EQ(Bare.State(), NoModuleText);
}

TEST_F(MonitorFormTest, StateFollowsTheNotices) {
  Module.State = tsRunning;
  Notify(0, MN_RUN_STARTED);
  EXPECT_EQ(Form.State(), "Rows: 0");
  EXPECT_EQ(Form.Calls, std::vector<std::string>{"clear"});

  // Failing polls keep the rows and say since when; the first failure's time stays.
  Notify(ERROR_BAD_NETPATH, MN_POLL_FAILED);
  const std::string Failing = Form.State();
  EXPECT_EQ(Failing.rfind(GetSysErrorText(ERROR_BAD_NETPATH) + " (since ", 0), 0u) << Failing;
  Notify(ERROR_BAD_NETPATH, MN_POLL_FAILED);
  EXPECT_EQ(Form.State(), Failing);
  EXPECT_EQ(Form.Calls.size(), 1u);

  // A list ends the failure: the next error reads without a time.
  Notify(0, 0);
  EXPECT_EQ(Form.Calls.back(), "payload 0");
  Module.LastError = ERROR_ACCESS_DENIED;
  Notify(0, 0);
  EXPECT_EQ(Form.State(), GetSysErrorText(ERROR_ACCESS_DENIED));

  // The run ends: the stopped look, the rows go.
  Module.State = tsStopped;
  Form.Calls.clear();
  Notify(0, MN_RUN_ENDED);
  EXPECT_EQ(Form.State(), StoppedText);
  EXPECT_EQ(Form.Calls, std::vector<std::string>{"clear"});
}

TEST_F(MonitorFormTest, StartAndStopFromTheButton) {
  Form.ClickStartStop();
  EXPECT_EQ(Module.SettingsLoads, 1);
  EXPECT_EQ(Module.StateRequests, std::vector<int>{tsRunning});
  EXPECT_EQ(Form.Calls, std::vector<std::string>{"before start"});
  // Accepted: starting until the run's start comes.
  EXPECT_EQ(Form.State(), StartingText);
  Notify(0, MN_RUN_STARTED);
  EXPECT_EQ(Form.State(), "Rows: 0");

  // Running: the button stops it and the rows go at once.
  Form.Calls = {};
  Form.ClickStartStop();
  EXPECT_EQ(Module.StateRequests, (std::vector<int>{tsRunning, tsStopped}));
  EXPECT_EQ(Form.Calls, std::vector<std::string>{"clear"});

  // A refused start shows why, and the stopped look.
  Module.StartError = ERROR_ACCESS_DENIED;
  Form.ClickStartStop();
  EXPECT_EQ(Form.State(), GetSysErrorText(ERROR_ACCESS_DENIED));
}

TEST_F(MonitorFormTest, ListCommandsGoToTheWindowsRows) {
  // Nothing selected: Ctrl+C goes on to the focused control.
  EXPECT_FALSE(Form.ListCommand(IdListCopy));
  EXPECT_TRUE(Form.Calls.empty());
  EXPECT_FALSE(Form.ListCommand(IdListSelectAll));

  // Escape empties the filter box, and only then is taken.
  EXPECT_FALSE(Form.ListCommand(IdListEscape));
  Form.Filter().SetText("tcp");
  EXPECT_TRUE(Form.ListCommand(IdListEscape));
  EXPECT_EQ(Form.Filter().Text(), "");
}

TEST_F(MonitorFormTest, BoxesSitOnTheBarWithTheirStyles) {
  // The host box takes typing; both are stops of the keyboard navigation.
  EXPECT_TRUE(GetWindowLongA(Form.Host().Handle(), GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongA(Form.Filter().Handle(), GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(Form.Host().ReadOnly());
  RECT Host{}, Filter{};
  GetWindowRect(Form.Host().Handle(), &Host);
  GetWindowRect(Form.Filter().Handle(), &Filter);
  EXPECT_LT(Host.right, Filter.left);  // the buttons lie between
}

TEST(PopupPointTest, AtTheMouseOrBelowTheKeyboardsRow) {
  const HWND Wnd = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 40, 50, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(Wnd, nullptr);
  POINT Corner{0, 0};
  ClientToScreen(Wnd, &Corner);
  const RECT Row{10, 20, 90, 36};
  struct TCase {
    LPARAM At;
    const RECT* Row;
    POINT Want;
  };
  const TCase Cases[] = {
      {MAKELPARAM(300, 400), &Row, {300, 400}},
      {MAKELPARAM(-20, 5), nullptr, {-20, 5}},  // a screen left of the primary one
      {-1, &Row, {Corner.x + 10, Corner.y + 36}},
      {MAKELPARAM(0xFFFF, 0xFFFF), &Row, {Corner.x + 10, Corner.y + 36}},
      {-1, nullptr, Corner},
  };
  for (const TCase& Case : Cases) {
    const POINT Got = PopupPoint(Wnd, Case.At, Case.Row);
    EXPECT_EQ(Got.x, Case.Want.x) << Case.At;
    EXPECT_EQ(Got.y, Case.Want.y) << Case.At;
  }
  DestroyWindow(Wnd);
}

// A view of rows that scrolls: the selected row is at Selected - Top on screen.
struct TFakeView {
  int Top = 0;
  int Selected = -1;
  int Rows = 5;  // on screen
  int SelectedScreenRow() const {
    return Selected >= Top && Selected < Top + Rows ? Selected - Top : -1;
  }
  void ShowSelectedAt(int Row) { Top = Selected - Row < 0 ? 0 : Selected - Row; }
};

TEST(KeptPlaceTest, SelectedRowStaysAtItsScreenRow) {
  struct TCase {
    int Top, Selected, SelectedAfter, WantTop;
  };
  const TCase Cases[] = {
      {10, 12, 30, 28},  // moved down by a sort: scrolled along
      {10, 12, 3, 1},
      {10, 12, 1, 0},    // as far as the view scrolls
      {10, 40, 3, 10},   // not on screen before: the view stays
      {10, -1, -1, 10},  // nothing selected
  };
  for (const TCase& Case : Cases) {
    TFakeView View{Case.Top, Case.Selected};
    bool Reselected = false;
    KeepSelection(
        View, [&] { View.Top = 10; }, [&] {
          View.Selected = Case.SelectedAfter;
          Reselected = true;
        });
    EXPECT_TRUE(Reselected);
    EXPECT_EQ(View.Top, Case.WantTop) << Case.Selected << " -> " << Case.SelectedAfter;
  }
}

}  // namespace
