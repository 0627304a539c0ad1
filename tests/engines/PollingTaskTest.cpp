// The monitors' shared poll loop: what the window is sent after each poll, the failure
// turns logged once each, the back-off after failed polls, a poll that stops the run,
// and the interval setting.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engines/PollingTask.h"
#include "support/LogText.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD WaitMs = 20000;  // far above what a run of a few polls takes on a loaded machine
constexpr DWORD Stop = 0xFFFFFFFF;  // in a script: the poll is cut short by a stop

// A monitor whose polls answer a script of codes (0: the poll worked).
class TScriptedMonitor : public TPollingTask {
 public:
  explicit TScriptedMonitor(std::vector<DWORD> Script) : TPollingTask(100), FScript(std::move(Script)) {
    ThreadProc = &Work;
    SettingsSection = "Mon";
    WaitStep = [this] { ++Steps; };
  }

  std::atomic<int> Steps{0};
  std::atomic<int> Polls{0};
  static inline int ListMarker = 0;

 protected:
  ~TScriptedMonitor() override = default;
  void ReadSettings(const TIniFile& Ini) override { ReadUpdateInterval(Ini, "Mon"); }
  TPollOutcome PollOnce() override {
    const size_t At = static_cast<size_t>(Polls++);
    // Past the script the polls keep working, until the test stops the run.
    const DWORD Code = At < FScript.size() ? FScript[At] : 0;
    if (Code == Stop) return TPollOutcome::Stopped;
    NotePoll(Code);
    return Code ? TPollOutcome::Failed : TPollOutcome::Done;
  }
  WPARAM PolledList() override { return reinterpret_cast<WPARAM>(&ListMarker); }
  std::string PollFailedLogLine(DWORD Code) override { return "failed " + std::to_string(Code); }
  std::string PollResumedLogLine() override { return "resumed"; }

 private:
  static DWORD Work(TLumidexTask* Task) {
    static_cast<TScriptedMonitor*>(Task)->RunPolls();
    return 0;
  }
  const std::vector<DWORD> FScript;
};

struct PollingTaskTest : ::testing::Test {
  TTempDir Dir;
  TNotifySink Sink;
  TScriptedMonitor* Monitor = nullptr;
  // What each send said, and how many wait steps had passed by then.
  std::vector<std::string> Sent;
  std::vector<int> StepsAtSend;

  void Make(std::vector<DWORD> Script) {
    Monitor = new TScriptedMonitor(std::move(Script));
    Monitor->NotifyWnd = Sink.Wnd();
    Monitor->SetLogFileName(Dir.File("mon.log").c_str());
    Monitor->SetLogEnabled(true);
    Sink.OnReceive = [this](WPARAM W, LPARAM L) {
      if (L == MN_RUN_STARTED || L == MN_RUN_ENDED) return;
      Sent.push_back(L == MN_POLL_FAILED ? "failed " + std::to_string(W)
                                         : W == reinterpret_cast<WPARAM>(&TScriptedMonitor::ListMarker) ? "list"
                                                                                                        : "?");
      StepsAtSend.push_back(Monitor->Steps.load());
    };
  }
  void TearDown() override {
    if (Monitor) TLumidexTask::Free(Monitor);
  }
  bool RunEnded() {
    return Sink.PumpUntil([&] { return Sink.Count(0, MN_RUN_ENDED) == 1; }, WaitMs);
  }
  std::vector<std::string> Log() const { return LogMessages(Dir.Read("mon.log")); }
};

// Each failure is sent with its code; the log has a line where the failures begin or
// their code changes and one at the recovery; the wait doubles after each failed poll
// and is the interval again after a good one.
TEST_F(PollingTaskTest, FailuresAreSentLoggedAtEachTurnAndBackedOff) {
  Make({0, 5, 5, 6, 0, 0});
  Monitor->SetState(tsRunning);
  ASSERT_TRUE(Sink.PumpUntil([&] { return Sent.size() >= 6; }, WaitMs));
  Monitor->SetState(tsStopped);
  ASSERT_TRUE(RunEnded());
  Sent.resize(6);
  EXPECT_EQ(Sent, (std::vector<std::string>{"list", "failed 5", "failed 5", "failed 6", "list", "list"}));
  std::vector<int> Waits;
  for (size_t i = 1; i < 6; ++i) Waits.push_back(StepsAtSend[i] - StepsAtSend[i - 1]);
  EXPECT_EQ(Waits, (std::vector<int>{1, 2, 4, 8, 1}));
  EXPECT_EQ(Log(), (std::vector<std::string>{"failed 5", "failed 6", "resumed"}));
}

// A poll cut short by a stop ends the run at once: nothing more is sent or waited for.
TEST_F(PollingTaskTest, APollThatStopsEndsTheRunWithoutASend) {
  Make({7, Stop});
  Monitor->SetState(tsRunning);
  ASSERT_TRUE(RunEnded());
  EXPECT_EQ(Sent, std::vector<std::string>{"failed 7"});
  EXPECT_EQ(Monitor->Polls.load(), 2);
  EXPECT_EQ(Monitor->Steps.load(), StepsAtSend[0] + 2) << "one failed poll's wait, nothing after the stop";
  EXPECT_EQ(Monitor->GetState(), tsStopped);
}

// The interval setting: a positive one is taken, none keeps the default, and one of
// zero or less ends a running monitor and leaves the interval.
TEST_F(PollingTaskTest, TheIntervalSettingIsTakenOrStopsTheRun) {
  Make({});
  Monitor->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  const struct {
    const char* Value;
    int32_t Interval;
  } Cases[] = {{nullptr, 100}, {"250", 250}, {"abc", 100}, {"0", 999}, {"-5", 999}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Value ? Case.Value : "(none)");
    Monitor->UpdateInterval = 999;
    Dir.Write("Lumidex.ini", std::string("[Mon]\r\n") + (Case.Value ? std::string("UpdateTimeInterval=") + Case.Value : ""));
    EXPECT_EQ(Monitor->LoadSettings(), 1);
    EXPECT_EQ(Monitor->UpdateInterval.load(), Case.Interval);
    EXPECT_EQ(Monitor->GetState(), tsStopped);
  }
  Monitor->SetState(tsRunning);
  ASSERT_TRUE(Sink.PumpUntil([&] { return !Sent.empty(); }, WaitMs));
  Dir.Write("Lumidex.ini", "[Mon]\r\nUpdateTimeInterval=0\r\n");
  EXPECT_EQ(Monitor->LoadSettings(), 1);
  EXPECT_EQ(Monitor->GetState(), tsStopped);
  EXPECT_EQ(Monitor->UpdateInterval.load(), 999);
  ASSERT_TRUE(RunEnded());
}

}  // namespace
