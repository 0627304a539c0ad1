// The sessions monitor's polls: sequences as the window receives them and as the log
// tells them, every batch read, and incomplete and failed reads with the back-off.
#include "HostSsnFilesFixture.h"

namespace {

using namespace HostSsnTests;

// ---- Poll sequences ----

struct TStep {
  std::vector<FakeSession> Sessions;
  std::vector<FakeOpenFile> Files;
  TLines List;
  TLines NewLog;
};

TEST_F(HostSsnFilesTest, PollSequencesSendTheListAndLogOneLinePerTrueChange) {
  const std::vector<TStep> Steps = {
      {{{L"PC1", L"alice", 60, 5, 0, 0}, {L"PC2", L"alice", 30, 1, 0, 0}, {L"PC1", L"bob", 10, 0, 0, 0}},
       {{1, 1, 0, L"C:\\a.txt", L"alice", L"PC1"}, {2, 3, 1, L"C:\\b.txt", L"alice", nullptr},
        {3, 1, 0, L"C:\\ghost.txt", L"carol", nullptr}},
       {"alice", "  s PC1 60 5", "  s PC2 30 1", "  f 1 C:\\a.txt 1 0", "  f 2 C:\\b.txt 3 1", "bob",
        "  s PC1 10 0"},
       {"User connected: \"alice\"", "Session opened. User: \"alice\". Host: PC1",
        "Session opened. User: \"alice\". Host: PC2", "User connected: \"bob\"",
        "Session opened. User: \"bob\". Host: PC1", "File opened: \"C:\\a.txt\". User: \"alice\"",
        "File opened: \"C:\\b.txt\". User: \"alice\""}},
      // Unchanged but for the times and locks: nothing to tell; carol's file alone is no user.
      {{{L"PC1", L"alice", 61, 0, 0, 0}, {L"PC2", L"alice", 31, 2, 0, 0}, {L"PC1", L"bob", 11, 1, 0, 0}},
       {{1, 1, 2, L"C:\\a.txt", L"alice", L"PC1"}, {2, 3, 1, L"C:\\b.txt", L"alice", nullptr},
        {3, 1, 0, L"C:\\ghost.txt", L"carol", nullptr}},
       {"alice", "  s PC1 61 0", "  s PC2 31 2", "  f 1 C:\\a.txt 1 2", "  f 2 C:\\b.txt 3 1", "bob",
        "  s PC1 11 1"},
       {}},
      // Removals are silent; a duplicate row in one read is one record.
      {{{L"PC2", L"alice", 32, 0, 0, 0}, {L"PC2", L"alice", 33, 0, 0, 0}},
       {{2, 3, 1, L"C:\\b.txt", L"alice", nullptr}},
       {"alice", "  s PC2 33 0", "  f 2 C:\\b.txt 3 1"},
       {}},
      // What comes back is new again, after what stayed.
      {{{L"PC2", L"alice", 34, 0, 0, 0}, {L"PC1", L"bob", 1, 0, 0, 0}, {L"PC1", L"alice", 1, 0, 0, 0}},
       {{2, 3, 1, L"C:\\b.txt", L"alice", nullptr}, {1, 1, 0, L"C:\\a.txt", L"alice", L"PC1"}},
       {"alice", "  s PC2 34 0", "  s PC1 1 0", "  f 2 C:\\b.txt 3 1", "  f 1 C:\\a.txt 1 0", "bob", "  s PC1 1 0"},
       {"User connected: \"bob\"", "Session opened. User: \"bob\". Host: PC1",
        "Session opened. User: \"alice\". Host: PC1", "File opened: \"C:\\a.txt\". User: \"alice\""}},
      // Nobody left: an empty list is sent as such.
      {{}, {}, {}, {}},
  };
  Sessions(Steps[0].Sessions);
  Files(Steps[0].Files);
  for (size_t i = 0; i + 1 < Steps.size(); ++i)
    Script.push_back([this, &Steps, i] {
      Sessions(Steps[i + 1].Sessions);
      Files(Steps[i + 1].Files);
    });
  Make();
  ASSERT_TRUE(Run(Steps.size()));
  FEngine->SetState(tsStopped);

  const TLines Log = this->Log();
  ASSERT_GE(Log.size(), 2u);
  EXPECT_EQ(Log.front(), "Monitoring started. Host: ");
  EXPECT_EQ(Log.back(), "Monitoring stopped. Host: ");
  TLines Told;
  for (size_t i = 0; i < Steps.size(); ++i) {
    SCOPED_TRACE("poll " + std::to_string(i + 1));
    EXPECT_EQ(Lists[i], Steps[i].List);
    Told.insert(Told.end(), Steps[i].NewLog.begin(), Steps[i].NewLog.end());
  }
  EXPECT_EQ(TLines(Log.begin() + 1, Log.end() - 1), Told);
  EXPECT_EQ(FSink.Count(0, MN_RUN_STARTED), 1);
  EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
}

// ---- Batches ----

std::vector<FakeSession> ManySessions(int Count) {
  static std::vector<std::wstring> Names;
  Names.clear();
  for (int i = 0; i < Count; ++i) Names.push_back(L"PC" + std::to_wstring(i));
  std::vector<FakeSession> S;
  for (int i = 0; i < Count; ++i) S.push_back({Names[i].c_str(), i % 2 ? L"bob" : L"alice", 1, 0, 0, 0});
  return S;
}

std::vector<FakeOpenFile> ManyFiles(int Count) {
  static std::vector<std::wstring> Paths;
  Paths.clear();
  for (int i = 0; i < Count; ++i) Paths.push_back(L"C:\\f" + std::to_wstring(i));
  std::vector<FakeOpenFile> F;
  for (int i = 0; i < Count; ++i)
    F.push_back({static_cast<DWORD>(i + 1), 1, 0, Paths[i].c_str(), i % 2 ? L"bob" : L"alice", nullptr});
  return F;
}

TEST_F(HostSsnFilesTest, EveryBatchIsReadAndEveryBufferFreed) {
  Fake<TFakeNetSetBatchLimit>("FakeNetSetBatchLimit")(7);
  Sessions(ManySessions(100));
  Files(ManyFiles(1000));
  Make();
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(CountOf(Lists[0], "  s "), 100u);
  EXPECT_EQ(CountOf(Lists[0], "  f "), 1000u);
  EXPECT_EQ(Lists[1], Lists[0]);
  EXPECT_EQ(Log().size(), 1u + 2 + 100 + 1000);
  const FakeNetCall S = Call("NetSessionEnum");
  EXPECT_EQ(S.Level, 10u);
  EXPECT_EQ(S.PrefMaxLen, MAX_PREFERRED_LENGTH);
  EXPECT_TRUE(S.HasResume);
  EXPECT_EQ(Call("NetFileEnum").Level, 3u);
  FEngine->SetState(tsStopped);
  EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
  EXPECT_EQ(Fake<TFakeNetBadFrees>("FakeNetBadFrees")(), 0);
}

// The third file batch fails: the files stay as they were (nothing vanishes, nothing
// comes back logged as new), sessions go on changing, and the window gets the code.
TEST_F(HostSsnFilesTest, AFailedFileReadKeepsTheFiles) {
  Fake<TFakeNetSetBatchLimit>("FakeNetSetBatchLimit")(7);
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}, {L"PC2", L"alice", 1, 0, 0, 0}});
  std::vector<FakeOpenFile> All = ManyFiles(30);
  for (FakeOpenFile& F : All) F.UserName = L"alice";
  Files(All);
  Script = {[&] {
              Fake<TFakeNetSetStatusFrom>("FakeNetSetStatusFrom")(L"", "NetFileEnum", ERROR_ACCESS_DENIED, 3);
              Sessions({{L"PC1", L"alice", 2, 0, 0, 0}, {L"PC3", L"alice", 2, 0, 0, 0}});
              Files({All.begin() + 1, All.end()});
            },
            [&] {
              EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_ACCESS_DENIED);
              Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"", "NetFileEnum", 0);
            }};
  Make();
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(CountOf(Lists[0], "  f "), 30u);
  EXPECT_EQ(CountOf(Lists[1], "  f "), 30u);
  EXPECT_EQ(CountOf(Lists[1], "  s PC3"), 1u);
  EXPECT_EQ(CountOf(Lists[1], "  s PC2"), 0u);
  EXPECT_EQ(CountOf(Lists[2], "  f "), 29u);
  EXPECT_EQ(Lists[2][3], "  f 2 C:\\f1 1 0");
  FEngine->SetState(tsStopped);
  // Only PC3 was news after the first poll.
  EXPECT_EQ(CountOf(Log(), "File opened"), 30u);
  EXPECT_EQ(CountOf(Log(), "Session opened"), 3u);
}

// Sessions fail (here on their third batch) while files would succeed, as when the
// server reboots: the run goes on, the list stays as it was, the window is told each
// failure with its code, the polls back off (the interval doubling) and the log has one
// line for the failure and one for the recovery. The first good poll sends the list
// again, and only what is new since the failure is logged as new.
TEST_F(HostSsnFilesTest, AFailedSessionReadKeepsTheListAndTheRunAndPollsAgainLessOften) {
  Fake<TFakeNetSetBatchLimit>("FakeNetSetBatchLimit")(7);
  Sessions(ManySessions(30));
  Files(ManyFiles(10));
  Script = {[&] { Fake<TFakeNetSetStatusFrom>("FakeNetSetStatusFrom")(L"", "NetSessionEnum", ERROR_BAD_NETPATH, 3); }};
  std::vector<TLines> Kept;
  OnFailure = [&] {
    Kept.push_back(DumpUsers(FEngine->Users()));
    if (Failures.size() < 4) return;
    Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"", "NetSessionEnum", 0);
    std::vector<FakeSession> More = ManySessions(30);
    More.push_back({L"PCX", L"carol", 1, 0, 0, 0});
    Sessions(More);
  };
  Make();
  CountSteps();
  ASSERT_TRUE(Run(3));
  FEngine->SetState(tsStopped);
  EXPECT_EQ(Failures, (std::vector<DWORD>(4, ERROR_BAD_NETPATH)));
  for (const TLines& List : Kept) EXPECT_EQ(List, Lists[0]);
  // Waits of 1 step (100 ms), then 2, 4, 8 and 16 after the failures, then 1 again.
  ASSERT_EQ(StepsAtFailure.size(), 4u);
  EXPECT_EQ(StepsAtFailure[0] - StepsAtList[0], 1);
  EXPECT_EQ(StepsAtFailure[1] - StepsAtFailure[0], 2);
  EXPECT_EQ(StepsAtFailure[2] - StepsAtFailure[1], 4);
  EXPECT_EQ(StepsAtFailure[3] - StepsAtFailure[2], 8);
  EXPECT_EQ(StepsAtList[1] - StepsAtFailure[3], 16);
  EXPECT_EQ(StepsAtList[2] - StepsAtList[1], 1);
  EXPECT_EQ(CountOf(Lists[1], "  s "), 31u);
  EXPECT_EQ(FSink.Count(0, MN_RUN_ENDED), 0);
  const TLines Log = this->Log();
  EXPECT_EQ(CountOf(Log, "Polling failed. Host: . "), 1u);
  EXPECT_EQ(CountOf(Log, "Polling resumed. Host: "), 1u);
  EXPECT_EQ(CountOf(Log, "User connected:"), 3u);  // alice, bob, then carol only
  EXPECT_EQ(CountOf(Log, "Session opened."), 31u);
  const auto At = [&](const std::string& Prefix) {
    return std::find_if(Log.begin(), Log.end(), [&](const std::string& L) { return L.rfind(Prefix, 0) == 0; });
  };
  EXPECT_LT(At("Polling failed."), At("Polling resumed."));
  EXPECT_LT(At("Polling resumed."), At("User connected: \"carol\""));
  EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
}

// While the polls of a host that does not answer back off, a suspension parks the
// worker, a host change polls the new host at once (no further step of the wait) and a
// stop ends the run within the stop timeout.
TEST_F(HostSsnFilesTest, SuspendHostChangeAndStopWorkDuringTheBackOff) {
  Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"", "NetSessionEnum", ERROR_BAD_NETPATH);
  Sessions({{L"PC9", L"zoe", 1, 0, 0, 0}}, L"SRV2");
  OnFailure = [&] {
    if (Failures.size() == 3) Hold = true;
  };
  Make();
  CountSteps();
  FEngine->SetState(tsRunning);
  // The worker is in the back-off after the third failure (eight steps long).
  ASSERT_TRUE(FSink.PumpUntil([&] { return Failures.size() == 3 && Steps.load() > StepsAtFailure[2]; }, WaitMs));
  FEngine->SetState(tsSuspended);
  EXPECT_EQ(FEngine->GetState(), tsSuspended);
  // The held step ends; the worker parks until the run goes on.
  ASSERT_TRUE(FSink.PumpUntil([&] { return StepsEnded.load() == Steps.load(); }, WaitMs));
  const int Parked = Steps.load();
  FEngine->SetState(tsRunning);
  ASSERT_TRUE(FSink.PumpUntil([&] { return Steps.load() > Parked; }, WaitMs));
  const int StepsBefore = Steps.load();
  FEngine->SetHostName("srv2");
  Hold = false;
  ASSERT_TRUE(Until(1));
  EXPECT_EQ(Lists[0], (TLines{"zoe", "  s PC9 1 0"}));
  EXPECT_EQ(StepsAtList[0], StepsBefore);
  EXPECT_EQ(Failures.size(), 3u);

  // The new host fails too; a stop in its back-off ends the run at once.
  Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"SRV2", "NetSessionEnum", ERROR_ACCESS_DENIED);
  OnFailure = [&] { Hold = true; };
  ASSERT_TRUE(FSink.PumpUntil([&] { return Failures.size() == 4 && Steps.load() > StepsAtFailure[3]; }, WaitMs));
  EXPECT_EQ(Failures[3], static_cast<DWORD>(ERROR_ACCESS_DENIED));
  FEngine->SetState(tsStopped);
  EXPECT_EQ(TLumidexTask::AbandonedWorkers(), 0);
  ASSERT_TRUE(Ended());
  const TLines Log = this->Log();
  EXPECT_EQ(CountOf(Log, "Polling failed. Host: . "), 1u);
  EXPECT_EQ(CountOf(Log, "Polling failed. Host: \\\\SRV2. "), 1u);
  EXPECT_EQ(CountOf(Log, "Polling resumed."), 0u);
}

}  // namespace
