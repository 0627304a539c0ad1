// The scanner's probe settings and their limits, a socket library that fails to start,
// and the log's lines in the built-in texts and a language file's.
#include "HostIPPortsFixture.h"

#include "common/VelIniFiles.h"

namespace {

using namespace IPPortsTests;

TEST(IPPortsSettings, ProbeSettingsAreKeptWithinTheirLimits) {
  const struct {
    const char* Keys;
    int32_t Parallel, Timeout, Retries;
    bool Adaptive;
  } Cases[] = {
      {"", 256, 1000, 2, true},
      {"ParallelConnects=0\r\nProbeTimeout=0\r\nProbeRetries=-1\r\nAdaptiveTiming=0\r\n", 1, 100, 0, false},
      {"ParallelConnects=512\r\nProbeTimeout=2500\r\nProbeRetries=4\r\nAdaptiveTiming=1\r\n", 512, 2500, 4, true},
      {"ParallelConnects=5000\r\nProbeTimeout=60000\r\nProbeRetries=9\r\n", 1024, 10000, 5, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Keys);
    TTempDir Dir;
    TEngine Engine(new TIPPorts);
    ASSERT_TRUE(Configure(Engine.get(), Dir, C.Keys));
    EXPECT_EQ(Engine->ParallelConnects.load(), C.Parallel);
    EXPECT_EQ(Engine->ProbeTimeout.load(), C.Timeout);
    EXPECT_EQ(Engine->ProbeRetries.load(), C.Retries);
    EXPECT_EQ(Engine->AdaptiveTiming.load(), C.Adaptive);
    EXPECT_EQ(Engine->GetPortNumStart(), IPPortsDefaultPortNumStart);
    EXPECT_EQ(Engine->GetPortNumEnd(), IPPortsDefaultPortNumEnd);
  }
  TEngine Engine(new TIPPorts);
  EXPECT_FALSE(Engine->LoadSettings()) << "no settings file named";
  Engine->SetIniFileName("C:\\no\\such\\Lumidex.ini");
  EXPECT_FALSE(Engine->LoadSettings());
}

int WSAAPI FailingStartup(WORD, LPWSADATA) {
  return WSASYSNOTREADY;
}

class IPPortsSocketLibrary : public ::testing::Test {
 protected:
  void TearDown() override { SetWinSockApi(nullptr); }
};

TEST_F(IPPortsSocketLibrary, FailedStartIsLoggedAndRetriedByAddHost) {
  ASSERT_EQ(WinSockCtrl(wsQuery), 0) << "another user holds the socket library";
  TWinSockApi Failing = WinSockApi();
  Failing.WSAStartup = &FailingStartup;
  SetWinSockApi(&Failing);
  TTempDir Dir;
  {
    TEngine Engine(new TIPPorts);
    EXPECT_EQ(Engine->GetLastErrorCode(), WSASYSNOTREADY);
    ASSERT_TRUE(Configure(Engine.get(), Dir, ""));
    EXPECT_FALSE(Engine->AddHost("127.0.0.1"));
    EXPECT_EQ(Engine->GetLastErrorCode(), WSASYSNOTREADY);
    EXPECT_NE(Dir.Read("scan.log").find("ERROR: Can't initialize WinSock 2. Code: 10091. Description: " +
                                        GetSysErrorText(WSASYSNOTREADY) + "\r\n"),
              std::string::npos)
        << Dir.Read("scan.log");
    SetWinSockApi(nullptr);
    EXPECT_TRUE(Engine->AddHost("127.0.0.1"));
    EXPECT_EQ(WinSockCtrl(wsQuery), 1);
  }
  EXPECT_EQ(WinSockCtrl(wsQuery), 0) << "the engine's one reference is given back";
}

// ---- Log ----

// The message table is the process's: tests that load a language put the built-in
// texts back.
class IPPortsLog : public ::testing::Test {
 protected:
  void TearDown() override {
    TTempDir Dir;
    Dir.Write("builtin.ini", std::string("[HostIPPorts]\r\n1301=") + DefaultMsgScanStarted + "\r\n1302=" +
                                 DefaultMsgScanStopped + "\r\n1303=" + DefaultMsgPortFound + "\r\n1351=" +
                                 DefaultMsgWinSockError + "\r\n");
    TIniFile Lang;
    ASSERT_TRUE(Lang.Open(Dir.File("builtin.ini")));
    LoadIPPortsMessages(Lang);
    EXPECT_EQ(IPPortsMessage(MsgPortFound), DefaultMsgPortFound);
  }
};

TEST_F(IPPortsLog, FoundPortLinePadsToThreeDigits) {
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 7, "echo"), "Found port 10.0.0.1: 007, service \"echo\".");
  EXPECT_EQ(FormatFoundPort("10.0.0.1", 8080, nullptr), "Found port 10.0.0.1: 8080, service \"\".");
}

TEST_F(IPPortsLog, ScanWritesStartFoundAndStopLinesInTheLanguageLoaded) {
  TListeners Listeners(PrivateLoopback());
  const uint32_t Base = Listeners.ListenBlock({2, 3}, 10);
  ASSERT_NE(Base, 0u);
  const std::string IP = PrivateLoopback();
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  TRecorder Window;
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + IP + "\r\n" + RangeKeys(Base, Base + 9)));
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  std::string Log = Dir.Read("scan.log");
  const std::string Lines[] = {"  Port scan started \"" + IP + "\" (" + IP + ").\r\n",
                               "  " + FormatFoundPort(IP.c_str(), Base + 2, ServiceName(Base + 2)) + "\r\n",
                               "  " + FormatFoundPort(IP.c_str(), Base + 3, ServiceName(Base + 3)) + "\r\n",
                               "  Port scan stopped \"" + IP + "\" (" + IP + ").\r\n"};
  size_t Pos = 0;
  for (const std::string& Line : Lines) {
    const size_t At = Log.find(Line, Pos);
    ASSERT_NE(At, std::string::npos) << Line << " in order in\n" << Log;
    Pos = At + Line.size();
  }

  // Messages from a language file; keys it lacks keep their text.
  Dir.Write("lang.ini", "[HostIPPorts]\r\n1301=Suche \"%s\" (%s)\r\n1303=Offen %s:%.3d\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
  EXPECT_TRUE(LoadIPPortsMessages(Lang));
  EXPECT_EQ(IPPortsMessage(MsgScanStopped), DefaultMsgScanStopped);
  ASSERT_TRUE(Engine->ClearResults());
  Engine->SetLogEnabled(true);  // a new log
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  Log = Dir.Read("scan.log");
  EXPECT_NE(Log.find("  Suche \"" + IP + "\" (" + IP + ")\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Offen " + IP + ":" + std::to_string(Base + 2) + "\r\n"), std::string::npos) << Log;
  EXPECT_NE(Log.find("  Port scan stopped"), std::string::npos) << Log;
}

// Under the program's UTF-8 code page a name in any script reaches the log byte for
// byte, here through a language file's message in Russian as well.
TEST_F(IPPortsLog, FoundPortLinesKeepNamesInAnyScriptAsUtf8) {
  ASSERT_EQ(GetACP(), 65001u) << "the test program's manifest asks for the UTF-8 code page";
  const struct {
    const char* Name;
    const char* Service;
  } Cases[] = {
      {"\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80-1", "\xD0\xBF\xD0\xBE\xD1\x87\xD1\x82\xD0\xB0"},  // сервер-1, почта
      {"\xCE\xB4\xCE\xB9\xCE\xB1\xCE\xBA\xCE\xBF\xCE\xBC\xCE\xB9\xCF\x83\xCF\x84\xCE\xAE\xCF\x82", nullptr},  // διακομιστής
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x82\xB5\xE3\x83\xBC\xE3\x83\x90", "http"},  // 東京サーバ
  };
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir, ""));
  std::vector<std::string> Expected;
  for (const auto& C : Cases) {
    const std::string Line = FormatFoundPort(C.Name, 7, C.Service);
    ASSERT_TRUE(Engine->WriteLog(Line));
    Expected.push_back("Found port " + std::string(C.Name) + ": 007, service \"" + (C.Service ? C.Service : "") +
                       "\".");
  }
  // "Found port %s: %.3d" in Russian: Найден порт.
  Dir.Write("lang.ini",
            "[HostIPPorts]\r\n1303=\xD0\x9D\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 "
            "%s: %.3d\r\n");
  TIniFile Lang;
  ASSERT_TRUE(Lang.Open(Dir.File("lang.ini")));
  ASSERT_TRUE(LoadIPPortsMessages(Lang));
  ASSERT_TRUE(Engine->WriteLog(FormatFoundPort(Cases[2].Name, 8080, nullptr)));
  Expected.push_back("\xD0\x9D\xD0\xB0\xD0\xB9\xD0\xB4\xD0\xB5\xD0\xBD \xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 " +
                     std::string(Cases[2].Name) + ": 8080");

  // Each line: "DD.MM.YYYY HH:MM:SS", two blanks, the text, CR LF.
  const std::string Log = Dir.Read("scan.log");
  std::vector<std::string> Texts;
  for (size_t Pos = 0; Pos < Log.size();) {
    const size_t End = Log.find("\r\n", Pos);
    ASSERT_NE(End, std::string::npos) << Log;
    ASSERT_GE(End - Pos, 21u) << Log;
    EXPECT_EQ(Log.substr(Pos + 19, 2), "  ");
    Texts.push_back(Log.substr(Pos + 21, End - Pos - 21));
    Pos = End + 2;
  }
  EXPECT_EQ(Texts, Expected);
}

}  // namespace
