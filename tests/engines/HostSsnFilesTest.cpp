// The sessions monitor against the fake network-management library: poll sequences
// as the window receives them and as the log tells them, every batch read, incomplete
// and failed reads, the system's own names through list, log and closes, client names
// with and without backslashes, automatic closing, changes during slow calls, and
// Wine's own library on the local computer. Runs in the program's UTF-8 code page.
#include <windows.h>
#include <lm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeApi.h"
#include "common/Handles.h"
#include "common/ModuleMessages.h"
#include "common/VelIniFiles.h"
#include "engines/HostSsnFiles.h"
#include "netlib/VelNetLib.h"
#include "support/LogText.h"
#include "support/SessionDump.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

namespace {

constexpr DWORD WaitMs = 30000;   // bound of any one wait for the monitor
constexpr DWORD HoldMs = 120000;  // a held system call: far beyond any wait here

using TEngine = TTaskPtr<TSessionsFiles>;
using TLines = std::vector<std::string>;

// ---- Fixture: the fake library bound, a settings file, a window that records ----

class HostSsnFilesTest : public ::testing::Test {
 public:
  void SetUp() override {
    NetApiSetLibraryName(kFakeNetApiDll);
    ASSERT_TRUE(FFake.Loaded());
    Fake<TFakeNetReset>("FakeNetReset")();
    SetEnvironmentVariableA(kFakeNetApiJournalVariable, FDir.File("journal.txt").c_str());
    FSink.OnReceive = [this](WPARAM WParam, LPARAM LParam) {
      if (LParam == MN_POLL_FAILED) {
        Failures.push_back(static_cast<DWORD>(WParam));
        StepsAtFailure.push_back(Steps.load());
        if (OnFailure) OnFailure();
        return;
      }
      if (LParam != 0) return;
      StepsAtList.push_back(Steps.load());
      Lists.push_back(DumpUsers(reinterpret_cast<const TUserEntry*>(WParam)));
      const size_t Step = Lists.size() - 1;
      if (Step < Script.size() && Script[Step]) Script[Step]();
    };
  }
  void TearDown() override {
    Fake<TFakeNetReleaseDelays>("FakeNetReleaseDelays")();
    FEngine.reset();
    SetEnvironmentVariableA(kFakeNetApiJournalVariable, nullptr);
    NetApiSetLibraryName(nullptr);
  }

  template <class F>
  F Fake(const char* Name) {
    return FFake.Proc<F>(Name);
  }

  // A monitor of the local computer with Keys in its section, logging to ssn.log; the
  // connection list file holds ConnList, if given.
  TSessionsFiles* Make(const std::string& Keys = "", const std::optional<std::string>& ConnList = std::nullopt) {
    std::string Folder = FDir.Path();
    Folder.pop_back();
    if (ConnList) FDir.Write("conn.txt", *ConnList);
    FDir.Write("Lumidex.ini", "[Common]\r\nLogFilesPath=" + Folder +
                                  "\r\n[HostSessionsFiles]\r\nLogEnabled=1\r\nLogFileName=ssn.log\r\n"
                                  "UpdateTimeInterval=100\r\nConnListFile=" +
                                  FDir.File("conn.txt") + "\r\n" + Keys);
    FEngine.reset(new TSessionsFiles);
    FEngine->SetIniFileName(FDir.File("Lumidex.ini").c_str());
    EXPECT_TRUE(FEngine->LoadSettings());
    FEngine->NotifyWnd = FSink.Wnd();
    return FEngine.get();
  }

  void Sessions(std::vector<FakeSession> S, const wchar_t* Server = L"") {
    Fake<TFakeNetSetSessions>("FakeNetSetSessions")(Server, S.data(), static_cast<DWORD>(S.size()));
  }
  void Files(std::vector<FakeOpenFile> F, const wchar_t* Server = L"") {
    Fake<TFakeNetSetOpenFiles>("FakeNetSetOpenFiles")(Server, F.data(), static_cast<DWORD>(F.size()));
  }
  FakeNetCall Call(const char* Function) {
    FakeNetCall C{};
    Fake<TFakeNetGetCall>("FakeNetGetCall")(Function, &C);
    return C;
  }
  DWORD Begun(const char* Function) { return Fake<TFakeNetCallsBegun>("FakeNetCallsBegun")(Function); }

  // Starts the monitor and waits for Count lists in all.
  bool Run(size_t Count) {
    if (FEngine->GetState() == tsStopped) FEngine->SetState(tsRunning);
    return Until(Count);
  }
  bool Until(size_t Count) {
    return FSink.PumpUntil([&] { return Lists.size() >= Count; }, WaitMs);
  }
  bool Ended() {
    return FSink.PumpUntil([&] { return FSink.Count(0, MN_RUN_ENDED) > 0; }, WaitMs);
  }
  TLines Log() const { return LogMessages(FDir.Read("ssn.log")); }
  // The log's lines from the N-th on.
  TLines LogFrom(size_t N) const {
    const TLines All = Log();
    return N < All.size() ? TLines(All.begin() + static_cast<std::ptrdiff_t>(N), All.end()) : TLines{};
  }
  // The journal's session closes, as "client|user|status".
  TLines Closes() const {
    TLines Out;
    for (const std::string& L : TextLines(FDir.Read("journal.txt")))
      if (L.rfind("NetSessionDel|", 0) == 0) Out.push_back(L.substr(L.find('|', 14) + 1));
    return Out;
  }

  TTempDir FDir;
  TFakeLib FFake{kFakeNetApiDll};
  TNotifySink FSink;
  TEngine FEngine;
  std::vector<TLines> Lists;
  // Run during the send of list i (the worker waits): scripts what the next poll reads.
  std::vector<std::function<void()>> Script;
  // The codes of failed polls as the window was told them, and what runs meanwhile.
  std::vector<DWORD> Failures;
  std::function<void()> OnFailure;
  // Steps of the wait between polls, where a test counts them (CountSteps), and how
  // many had been taken at each list and failure sent.
  std::atomic<int> Steps{0};
  std::atomic<int> StepsEnded{0};
  std::vector<int> StepsAtList;
  std::vector<int> StepsAtFailure;
  // Steps that take no time and are held while Hold is set and the run goes on.
  std::atomic<bool> Hold{false};
  void CountSteps() {
    TSessionsFiles* Engine = FEngine.get();
    Engine->WaitStep = [this, Engine] {
      ++Steps;
      while (Hold.load() && Engine->GetState() == tsRunning) Sleep(5);
      ++StepsEnded;
    };
  }
};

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

size_t CountOf(const TLines& List, const char* Prefix) {
  size_t N = 0;
  for (const std::string& L : List) N += L.rfind(Prefix, 0) == 0;
  return N;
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

// ---- Names ----

const std::vector<FakeSession> Named = {{L"PC1", L"Łukasz", 1, 0, 0, 0},
                                        {L"PC1", L"Иван", 1, 0, 0, 0},
                                        {L"PC1", L"Пётр", 1, 0, 0, 0},
                                        {L"PC1", L"ＪＯＨＮ", 1, 0, 0, 0},
                                        {L"PC1", L"JOHN", 1, 0, 0, 0}};

TEST_F(HostSsnFilesTest, NamesStayTheSystemsOwnInListLogAndCloses) {
  Sessions(Named);
  Files({{7, 1, 0, L"C:\\Łódź.txt", L"Пётр", nullptr}});
  // Closed while the worker waits for the window, so the next poll sees the result.
  Script = {[&] {
    FEngine->CloseSession(nullptr, "ＪＯＨＮ", "PC1");
    EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
    EXPECT_EQ(std::wstring(Call("NetSessionDel").Arg2), L"ＪＯＨＮ");
    FEngine->CloseUserSessions(nullptr, "Иван");
    EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
    EXPECT_EQ(std::wstring(Call("NetSessionDel").Arg2), L"Иван");
    EXPECT_TRUE(Call("NetSessionDel").Arg1Nil);
  }};
  Make();
  ASSERT_TRUE(Run(2));
  EXPECT_EQ(Lists[0], (TLines{"Łukasz", "  s PC1 1 0", "Иван", "  s PC1 1 0", "Пётр", "  s PC1 1 0",
                              "  f 7 C:\\Łódź.txt 1 0", "ＪＯＨＮ", "  s PC1 1 0", "JOHN", "  s PC1 1 0"}));
  EXPECT_EQ(CountOf(Log(), "User connected: \"ＪＯＨＮ\""), 1u);
  EXPECT_EQ(CountOf(Log(), "File opened: \"C:\\Łódź.txt\". User: \"Пётр\""), 1u);
  EXPECT_EQ(Lists[1], (TLines{"Łukasz", "  s PC1 1 0", "Пётр", "  s PC1 1 0", "  f 7 C:\\Łódź.txt 1 0", "JOHN",
                                  "  s PC1 1 0"}));
}

// Two names that the code page writes alike, and an empty one, are no close target.
TEST_F(HostSsnFilesTest, CloseRefusesANameStandingForTwoUsersAndAnEmptyOne) {
  // Lone surrogates: each becomes U+FFFD in UTF-8, so both users read the same.
  const wchar_t A[] = {L'u', 0xD800, 0};
  const wchar_t B[] = {L'u', 0xD801, 0};
  Sessions({{L"PC1", A, 1, 0, 0, 0}, {L"PC1", B, 1, 0, 0, 0}, {L"PC1", L"alice", 1, 0, 0, 0}});
  Make();
  ASSERT_TRUE(Run(1));
  ASSERT_EQ(Lists[0].size(), 6u);
  ASSERT_EQ(Lists[0][0], Lists[0][2]);
  const std::string Alike = Lists[0][0];
  const DWORD DelsBefore = Call("NetSessionDel").Count;
  FEngine->CloseUserSessions(nullptr, Alike.c_str());
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_NO_UNICODE_TRANSLATION);
  FEngine->CloseSession(nullptr, Alike.c_str(), "PC1");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_NO_UNICODE_TRANSLATION);
  FEngine->CloseSession(nullptr, "", "PC1");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_INVALID_PARAMETER);
  FEngine->CloseUserSessions(nullptr, nullptr);
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_INVALID_PARAMETER);
  FEngine->CloseSession(nullptr, "alice", "");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Call("NetSessionDel").Count, DelsBefore);
  // A name no longer listed goes to the system as it is, which answers for it.
  FEngine->CloseUserSessions(nullptr, "nobody");
  EXPECT_EQ(FEngine->GetLastErrorCode(), NERR_ClientNameNotFound);
  EXPECT_EQ(std::wstring(Call("NetSessionDel").Arg2), L"nobody");
}

TEST_F(HostSsnFilesTest, ClientNamesWithOrWithoutBackslashesCloseInTheProtocolsForm) {
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}, {L"\\\\PC2", L"alice", 1, 0, 0, 0}, {L"PC3", L"bob", 1, 0, 0, 0}});
  Script = {[&] {
    FEngine->CloseSession(nullptr, "alice", "PC1");
    EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
    EXPECT_EQ(std::wstring(Call("NetSessionDel").Arg1), L"\\\\PC1");
    FEngine->CloseSession(nullptr, "alice", "\\\\PC2");
    EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
    EXPECT_EQ(std::wstring(Call("NetSessionDel").Arg1), L"\\\\PC2");
    // A rule's client matches with or without them too.
    FEngine->SetConnListType(ctCloseMatching);
  }};
  Make("", ":*;\\\\pc3\r\n");
  ASSERT_TRUE(Run(3));
  EXPECT_EQ(Lists[0], (TLines{"alice", "  s PC1 1 0", "  s \\\\PC2 1 0", "bob", "  s PC3 1 0"}));
  EXPECT_EQ(Lists[1], (TLines{"bob", "  s PC3 1 0"}));
  EXPECT_EQ(Closes(), (TLines{"\\\\PC1|alice|0", "\\\\PC2|alice|0", "\\\\PC3|bob|0"}));
  EXPECT_TRUE(Lists.back().empty());
}

// ---- Automatic closing ----

struct TRuleCase {
  const char* Name;
  int Type;
  std::optional<std::string> List;  // none: no list file
  TLines Closed;
};

TEST_F(HostSsnFilesTest, ConnListTypePicksTheSessionsToClose) {
  const std::vector<FakeSession> Users = {{L"PC1", L"smith", 1, 0, 0, 0},
                                          {L"pc7", L"jones", 1, 0, 0, 0},
                                          {L"PC2", L"SMITH", 1, 0, 0, 0},
                                          {L"PC3", L"Łukasz", 1, 0, 0, 0},
                                          {L"PC4", L"ＪＯＨＮ", 1, 0, 0, 0},
                                          {L"PC5", L"JOHN", 1, 0, 0, 0}};
  const TRuleCase Cases[] = {
      {"type 0 closes nothing", 0, ":smith;*\r\n", {}},
      {"type 1, a user from anywhere", 1, ":smith;*\r\n", {"\\\\PC1|smith|0", "\\\\PC2|SMITH|0"}},
      {"type 2 allows that user only", 2, ":smith;*\r\n",
       {"\\\\pc7|jones|0", "\\\\PC3|Łukasz|0", "\\\\PC4|ＪＯＨＮ|0", "\\\\PC5|JOHN|0"}},
      {"type 1, any user from one computer", 1, "host:*;PC7\r\n", {"\\\\pc7|jones|0"}},
      {"type 2 allow list of exact names", 2, ":łukasz;*\r\n:JOHN;*\r\n",
       {"\\\\PC1|smith|0", "\\\\pc7|jones|0", "\\\\PC2|SMITH|0", "\\\\PC4|ＪＯＨＮ|0"}},
      {"type 1 with an empty list", 1, "", {}},
      {"type 2 with an empty list", 2, "",
       {"\\\\PC1|smith|0", "\\\\pc7|jones|0", "\\\\PC2|SMITH|0", "\\\\PC3|Łukasz|0", "\\\\PC4|ＪＯＨＮ|0",
        "\\\\PC5|JOHN|0"}},
      {"another value acts as 0", 5, "", {}},
      // Without a list that could be read, nothing is known to allow or deny.
      {"type 2 without a list file", 2, std::nullopt, {}},
      {"type 1 without a list file", 1, std::nullopt, {}},
  };
  for (const TRuleCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Fake<TFakeNetReset>("FakeNetReset")();
    DeleteFileA(FDir.File("journal.txt").c_str());
    DeleteFileA(FDir.File("conn.txt").c_str());
    Lists.clear();
    FSink.Clear();
    Sessions(Users);
    Make("ConnListType=" + std::to_string(C.Type) + "\r\n", C.List);
    ASSERT_TRUE(Run(2));
    FEngine->SetState(tsStopped);
    EXPECT_EQ(Closes(), C.Closed);
    // Closed sessions are listed by the poll that closed them, and gone at the next.
    EXPECT_EQ(CountOf(Lists[0], "  s "), Users.size());
    EXPECT_EQ(CountOf(Lists[1], "  s "), Users.size() - C.Closed.size());
  }
}

// ---- Changes during slow calls ----

TEST_F(HostSsnFilesTest, HostAndListChangeWhileAPollHangsAndItsResultIsDropped) {
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  Sessions({{L"PC9", L"zoe", 1, 0, 0, 0}}, L"SRV2");
  DWORD Held = 0;
  Script = {[&] {
    Fake<TFakeNetSetCallDelay>("FakeNetSetCallDelay")("NetSessionEnum", HoldMs);
    Held = Begun("NetSessionEnum");
  }};
  Make();
  ASSERT_TRUE(Run(1));
  ASSERT_TRUE(FSink.PumpUntil([&] { return Begun("NetSessionEnum") > Held; }, WaitMs));

  const ULONGLONG Start = GetTickCount64();
  FEngine->SetHostName("srv2");
  FEngine->SetConnList("x:Smith;*\r\n");
  EXPECT_LT(GetTickCount64() - Start, HoldMs / 4) << "waited for the poll";
  EXPECT_STREQ(FEngine->GetHostName(), "\\\\SRV2");
  EXPECT_STREQ(FEngine->GetConnList(), "\\\\SRV2:SMITH;*\r\n");
  EXPECT_EQ(FEngine->GetState(), tsRunning);
  Fake<TFakeNetReleaseDelays>("FakeNetReleaseDelays")();

  // The poll of the old host keeps nothing of it; the next one reads the new host.
  ASSERT_TRUE(Until(3));
  EXPECT_TRUE(Lists[1].empty());
  EXPECT_EQ(Lists[2], (TLines{"zoe", "  s PC9 1 0"}));
  EXPECT_EQ(std::wstring(Call("NetSessionEnum").Server), L"\\\\SRV2");
  EXPECT_EQ(CountOf(Log(), "Session opened. User: \"zoe\""), 1u);
}

TEST_F(HostSsnFilesTest, SuspendDuringASlowAutomaticCloseReturnsAtOnce) {
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  Fake<TFakeNetSetCallDelay>("FakeNetSetCallDelay")("NetSessionDel", HoldMs);
  Make("ConnListType=2\r\n", "");
  FEngine->SetState(tsRunning);
  ASSERT_TRUE(FSink.PumpUntil([&] { return Begun("NetSessionDel") > 0; }, WaitMs));
  const ULONGLONG Start = GetTickCount64();
  FEngine->SetState(tsSuspended);
  EXPECT_LT(GetTickCount64() - Start, HoldMs / 4) << "waited for the close";
  EXPECT_EQ(FEngine->GetState(), tsSuspended);
  Fake<TFakeNetReleaseDelays>("FakeNetReleaseDelays")();
  FEngine->SetState(tsRunning);
  ASSERT_TRUE(Run(2));
  EXPECT_TRUE(Lists[1].empty());
}

// ---- Files ----

TEST_F(HostSsnFilesTest, AFileIdentifierAbove2147483647ReachesTheSystemUnchanged) {
  constexpr DWORD Big = 3000000000u;
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  Files({{Big, 7, 2, L"C:\\big.db", L"alice", nullptr}});
  Make();
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(Lists[0], (TLines{"alice", "  s PC1 1 0", "  f 3000000000 C:\\big.db 7 2"}));
  FEngine->CloseOpenFile(nullptr, static_cast<int>(Big));
  EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
  EXPECT_EQ(Call("NetFileClose").Number, Big);
  // A failed close's code waits for the window, whatever the polls meanwhile.
  FEngine->CloseOpenFile(nullptr, static_cast<int>(Big));
  const size_t Sent = Lists.size();
  ASSERT_TRUE(Until(Sent + 2));
  EXPECT_EQ(Lists.back(), (TLines{"alice", "  s PC1 1 0"}));
  EXPECT_EQ(FEngine->GetLastErrorCode(), NERR_FileIdNotFound);
}

// ---- Settings, host name, messages ----

TEST_F(HostSsnFilesTest, HostNameTakesTheMonitorsFormAndIsWrittenBack) {
  Make();
  struct TCase {
    const char* Given;
    const char* Held;
  };
  const TCase Cases[] = {{"server1", "\\\\SERVER1"},   {"\\\\srv", "\\\\SRV"},       {"\\srv", "\\\\SRV"},
                         {"\\\\\\srv", "\\\\SRV"},  {"a\\b", "\\\\A\\B"},         {"  srv1 \t", "\\\\SRV1"},
                         {" \\\\srv ", "\\\\SRV"},   {"", nullptr},               {"   ", nullptr},
                         {"\\\\", nullptr},       {nullptr, nullptr}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Given ? C.Given : "nil");
    FEngine->SetHostName(C.Given);
    EXPECT_STREQ(FEngine->GetHostName(), C.Held);
    TIniFile Ini;
    ASSERT_TRUE(Ini.Open(FDir.File("Lumidex.ini")));
    EXPECT_EQ(Ini.ReadString("HostSessionsFiles", "DefaultHostName", "(missing)"), C.Held ? C.Held : "");
  }
}

TEST_F(HostSsnFilesTest, SettingsReadTheListFileAndANonPositiveIntervalStops) {
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  Make("DefaultHostName=\r\nConnListType=1\r\n", "other:smith;*\r\n:;pc2");
  EXPECT_EQ(FEngine->GetConnListType(), 1);
  EXPECT_STREQ(FEngine->GetConnList(), ":SMITH;*\r\n:;PC2\r\n");
  EXPECT_EQ(FEngine->UpdateInterval.load(), 100);
  // A list file that cannot be read leaves the list as it was.
  DeleteFileA(FDir.File("conn.txt").c_str());
  EXPECT_TRUE(FEngine->LoadSettings());
  EXPECT_STREQ(FEngine->GetConnList(), ":SMITH;*\r\n:;PC2\r\n");
  // An empty file empties it.
  FDir.Write("conn.txt", "");
  EXPECT_TRUE(FEngine->LoadSettings());
  EXPECT_EQ(FEngine->GetConnList(), nullptr);

  ASSERT_TRUE(Run(1));
  std::string Ini = FDir.Read("Lumidex.ini");
  Ini.replace(Ini.find("UpdateTimeInterval=100"), 22, "UpdateTimeInterval=0");
  FDir.Write("Lumidex.ini", Ini);
  EXPECT_TRUE(FEngine->LoadSettings());
  EXPECT_EQ(FEngine->GetState(), tsStopped);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(FEngine->UpdateInterval.load(), 100);
}

// A list file that cannot be read (gone, too large) keeps the rules of the last good
// read: the window gets the file's code with every list, the log has one line for it
// (the polls add none), and no session the rules allow is closed.
TEST_F(HostSsnFilesTest, AnUnreadableListFileKeepsTheLastGoodRulesAndIsReportedOnce) {
  const struct {
    const char* Name;
    DWORD Code;
    std::function<void()> Spoil;
  } Cases[] = {
      {"gone", ERROR_FILE_NOT_FOUND, [&] { DeleteFileA(FDir.File("conn.txt").c_str()); }},
      {"too large", ERROR_FILE_TOO_LARGE,
       [&] { FDir.Write("conn.txt", std::string(MaxConnListFileSize + 1, 'x')); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Fake<TFakeNetReset>("FakeNetReset")();
    DeleteFileA(FDir.File("journal.txt").c_str());
    DeleteFileA(FDir.File("ssn.log").c_str());
    Lists.clear();
    Sessions({{L"PC1", L"smith", 1, 0, 0, 0}, {L"PC2", L"jones", 1, 0, 0, 0}});
    Make("ConnListType=2\r\n", ":smith;*\r\n");
    EXPECT_EQ(FEngine->GetLastErrorCode(), 0);
    C.Spoil();
    for (int Read = 0; Read < 3; ++Read) {
      EXPECT_TRUE(FEngine->LoadSettings());
      EXPECT_EQ(FEngine->GetLastErrorCode(), static_cast<int>(C.Code));
    }
    EXPECT_STREQ(FEngine->GetConnList(), ":SMITH;*\r\n");
    Script = {[&] { EXPECT_EQ(FEngine->GetLastErrorCode(), static_cast<int>(C.Code)); }};
    ASSERT_TRUE(Run(2));
    FEngine->SetState(tsStopped);
    EXPECT_EQ(Closes(), (TLines{"\\\\PC2|jones|0"}));
    EXPECT_EQ(CountOf(Log(), "Connection list not read: \""), 1u);
    Script.clear();
  }
}

// A list file locked by another program, at the first read: nothing is known, so with
// "close all others" nothing is closed.
TEST_F(HostSsnFilesTest, ALockedListFileAtTheFirstReadClosesNothing) {
  Sessions({{L"PC1", L"smith", 1, 0, 0, 0}});
  FDir.Write("conn.txt", ":smith;*\r\n");
  TFileHandle Lock(CreateFileA(FDir.File("conn.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(Lock.Valid());
  Make("ConnListType=2\r\n");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(FEngine->GetConnList(), nullptr);
  ASSERT_TRUE(Run(2));
  FEngine->SetState(tsStopped);
  EXPECT_TRUE(Closes().empty());
  const TLines Log = this->Log();
  ASSERT_FALSE(Log.empty());
  EXPECT_EQ(CountOf(Log, ("Connection list not read: \"" + FDir.File("conn.txt") + "\". ").c_str()), 1u);
}

// Without a settings file the monitor polls at the default interval: four steps.
TEST_F(HostSsnFilesTest, WithoutASettingsFileTheDefaultIntervalHolds) {
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  FEngine.reset(new TSessionsFiles);
  FEngine->SetIniFileName(FDir.File("none.ini").c_str());
  EXPECT_FALSE(FEngine->LoadSettings());
  EXPECT_EQ(FEngine->UpdateInterval.load(), SessionsDefaultUpdateInterval);
  FEngine->NotifyWnd = FSink.Wnd();
  CountSteps();
  ASSERT_TRUE(Run(3));
  FEngine->SetState(tsStopped);
  EXPECT_EQ(StepsAtList[1] - StepsAtList[0], 4);
  EXPECT_EQ(StepsAtList[2] - StepsAtList[1], 4);
}

TEST_F(HostSsnFilesTest, HostTextsNeverReachTheLogRaw) {
  Sessions({{L"PC\r\n1", L"bad\tname\x7f", 1, 0, 0, 0}});
  Make();
  ASSERT_TRUE(Run(1));
  EXPECT_EQ(LogFrom(1), (TLines{"User connected: \"bad?name?\"", "Session opened. User: \"bad?name?\". Host: PC??1"}));
}

TEST_F(HostSsnFilesTest, MessagesComeFromTheLanguageFile) {
  FDir.Write("lang.ini", "[HostSessionsFiles]\r\n1103=Benutzer verbunden: \"%s\"\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(FDir.File("lang.ini")));
  ASSERT_TRUE(LoadHostSsnMessages(Lang));
  Sessions({{L"PC1", L"alice", 1, 0, 0, 0}});
  Make();
  ASSERT_TRUE(Run(1));
  const TLines Log = LogFrom(1);
  FDir.Write("lang.ini", "[HostSessionsFiles]\r\n1103=User connected: \"%s\"\r\n");
  ASSERT_TRUE(LoadHostSsnMessages(Lang));
  EXPECT_EQ(Log, (TLines{"Benutzer verbunden: \"alice\"", "Session opened. User: \"alice\". Host: PC1"}));
}

TEST_F(HostSsnFilesTest, WithoutTheLibraryTheRunEndsAtOnceUnannounced) {
  NetApiSetLibraryName("lumidex-no-such-library.dll");
  Make();
  FEngine->SetState(tsRunning);
  ASSERT_TRUE(Ended());
  EXPECT_EQ(FSink.Count(0, MN_RUN_STARTED), 0);
  EXPECT_EQ(FEngine->GetState(), tsStopped);
  EXPECT_TRUE(Lists.empty());
  // A close without the library says so: the window must not take it for done.
  FEngine->CloseSession(nullptr, "alice", "PC1");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_NOT_SUPPORTED);
  FEngine->CloseUserSessions(nullptr, "alice");
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_NOT_SUPPORTED);
  FEngine->CloseOpenFile(nullptr, 7);
  EXPECT_EQ(FEngine->GetLastErrorCode(), ERROR_NOT_SUPPORTED);
}

// ---- The system's own library (Wine's here): local sessions are an empty table, and
// the file read is not supported. Its NetSessionDel and NetFileClose are never called.

TEST(HostSsnFilesSystem, LocalPollsGoOnWithAnEmptyListAndTheFileReadsCode) {
  NetApiSetLibraryName(nullptr);
  TTempDir Dir;
  Dir.Write("Lumidex.ini", "[HostSessionsFiles]\r\nUpdateTimeInterval=100\r\n");
  TEngine Engine(new TSessionsFiles);
  Engine->SetIniFileName(Dir.File("Lumidex.ini").c_str());
  ASSERT_TRUE(Engine->LoadSettings());
  TNotifySink Sink;
  int Empty = 0;
  Sink.OnReceive = [&](WPARAM WParam, LPARAM LParam) { Empty += WParam == 0 && LParam == 0; };
  Engine->NotifyWnd = Sink.Wnd();
  Engine->SetState(tsRunning);
  ASSERT_TRUE(Sink.PumpUntil([&] { return Empty >= 3 || Sink.Count(0, MN_RUN_ENDED) > 0; }, WaitMs));
  EXPECT_GE(Empty, 3);
  EXPECT_EQ(Engine->GetState(), tsRunning);
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_NOT_SUPPORTED);
  Engine->SetState(tsStopped);
}

}  // namespace
