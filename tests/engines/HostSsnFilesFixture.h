// What the sessions monitor's test files share: the fixture with the fake network
// management library bound, a settings file and a window that records, and the count
// of a list's or log's lines by their start.
#pragma once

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
#include "common/ModuleMessages.h"
#include "engines/HostSsnFiles.h"
#include "netlib/VelNetLib.h"
#include "support/LogText.h"
#include "support/SessionDump.h"
#include "support/TaskPtr.h"
#include "support/TestSupport.h"

// Named, not anonymous: the tests of one fixture, in several files, share its one class.
namespace HostSsnTests {

inline constexpr DWORD WaitMs = 30000;   // bound of any one wait for the monitor
inline constexpr DWORD HoldMs = 120000;  // a held system call: far beyond any wait here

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

// Lines of a list or log that start with Prefix.
inline size_t CountOf(const TLines& List, const char* Prefix) {
  size_t N = 0;
  for (const std::string& L : List) N += L.rfind(Prefix, 0) == 0;
  return N;
}

}  // namespace HostSsnTests
