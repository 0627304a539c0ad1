// The sessions monitor's settings, host name and messages, the start without the
// library, and Wine's own library on the local computer.
#include "HostSsnFilesFixture.h"

#include "common/Handles.h"
#include "common/VelIniFiles.h"

namespace {

using namespace HostSsnTests;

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
