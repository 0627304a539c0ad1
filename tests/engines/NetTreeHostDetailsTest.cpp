// The network tree scanner's host details and shares, as the settings ask, from the
// fake network management library and from the system's own.
#include "NetTreeFixture.h"

#include "netlib/VelNetUtils.h"

namespace {

using namespace NetTreeTests;

// ---- Host details and shares ----

TEST_F(NetTreeTest, HostDetailsAsTheSettingsAsk) {
  // Two users; the refused case passes a count of 1, so only ann is listed there.
  const FakeWkstaUser TwoUsers[] = {{L"ann", L"DOM", L"", L"\\\\DC"}, {L"bob", L"DOM", L"", L"\\\\DC"}};
  const FakeServerInfo Xp = {500, 5, 1, 0x1003, nullptr};
  const BYTE Mac[6] = {0x00, 0x0C, 0x29, 0x4F, 0x8E, 0x1A};
  const struct {
    const char* Name;
    const char* Keys;
    std::function<void(NetTreeTest&)> Script;
    int32_t InfoMask;
    std::vector<std::string> Texts;
    const char* Params;  // the 1006 line's details
  } Cases[] = {
      {"a name that does not resolve, nobody answering the adapter query", "GetHostIP=1\r\nGetHostMAC=1\r\n",
       [](NetTreeTest&) {}, hiIP | hiMAC, {"nil", "nil"}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"\""},
      {"address and adapter found", "GetHostIP=1\r\nGetHostMAC=1\r\n",
       [&](NetTreeTest& T) {
         // Scripted only for HOST, the one host of each case.
         T.Resolves("HOST", "127.0.0.5");
         T.Fake<TFakeNetbiosSetAdapter>("FakeNetbiosSetAdapter")("HOST", Mac);
       },
       hiIP | hiMAC, {"\"127.0.0.5\"", "\"00 0C 29 4F 8E 1A\""},
       "IP - \"127.0.0.5\", MAC - \"00 0C 29 4F 8E 1A\", OS - \"\", Users - \"\""},
      {"nobody logged on", "GetHostCurUsers=1\r\n",
       [](NetTreeTest& T) { T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", nullptr, 0); }, 0, {},
       "IP - \"\", MAC - \"\", OS - \"\", Users - \"\""},
      {"two users", "GetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) { T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 2); },
       hiUsers, {"\"ann; bob; \""}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"ann; bob; \""},
      {"the operating system refused", "GetHostOS=1\r\nGetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) {
         // Only NetServerGetInfo is refused: the OS bit is absent from the mask while the users
         // still come through, and the log shows OS "".
         T.Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"HOST", "NetServerGetInfo", ERROR_ACCESS_DENIED);
         T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 1);
       },
       hiUsers, {"\"ann; \""}, "IP - \"\", MAC - \"\", OS - \"\", Users - \"ann; \""},
      {"everything", "GetHostIP=1\r\nGetHostMAC=1\r\nGetHostOS=1\r\nGetHostCurUsers=1\r\n",
       [&](NetTreeTest& T) {
         // No adapter is scripted here: the MAC bit is still set but its text is nil, logged as
         // "".
         T.Resolves("HOST", "127.0.0.5");
         T.Fake<TFakeNetSetServerInfo>("FakeNetSetServerInfo")(L"HOST", &Xp);
         T.Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HOST", TwoUsers, 2);
       },
       hiIP | hiMAC | hiOS | hiUsers, {"\"127.0.0.5\"", "nil", "\"Windows NT 5.1\"", "\"ann; bob; \""},
       "IP - \"127.0.0.5\", MAC - \"\", OS - \"Windows NT 5.1\", Users - \"ann; bob; \""},
  };
  // Each case runs its own SetUp and its own neighbourhood of network, workgroup and HOST, so
  // three records.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetUp();
    TFakeNeighbourhood Local;
    Local.AddServer(Local.AddDomain(Local.AddNetwork("Net"), "WG"), "\\\\HOST");
    C.Script(*this);
    TNetTree* Engine = Make(C.Keys);
    TRecorder Window;
    ASSERT_TRUE(RunToEnd(Engine, Window));
    const auto R = Rows(Engine->GetNodeList());
    ASSERT_EQ(R.size(), 3u);
    EXPECT_EQ(R[2].InfoMask, C.InfoMask);
    EXPECT_EQ(R[2].Texts, C.Texts);
    // InfoTexts is null exactly when no detail bit is set.
    EXPECT_EQ(Engine->GetNodeList()->Next->Next->InfoTexts == nullptr, C.InfoMask == 0);
    // Details are complete when the window hears of the host.
    EXPECT_EQ(Window.Notes[3].InfoMask, C.InfoMask);
    const auto Lines = Log();
    // Started, network, workgroup, host, its params, stopped.
    ASSERT_EQ(Lines.size(), 6u);
    EXPECT_EQ(Lines[3], " Host: \"\\\\HOST\".");
    EXPECT_EQ(Lines[4], std::string(" Host \"\\\\HOST\" params: ") + C.Params + ".");
  }
}

// Names and details come from the network: a line break in one must not forge a line
// of the log.
TEST_F(NetTreeTest, ControlCharactersInNamesAndDetailsNeverReachTheLogRaw) {
  // A user name carrying CR LF and a whole stamped line, which must stay inside the params line.
  const FakeWkstaUser Users[] = {{L"ann\r\n01.01.2026 00:00:00  Network scan stopped.", L"DOM", L"", L"\\\\DC"}};
  TFakeNeighbourhood Local;
  // Control characters in every level's name; the expected log shows each as "?", e.g. "WG\nX\x7F"
  // as "WG?X?".
  Local.AddServer(Local.AddDomain(Local.AddNetwork("Net\r\nForged"), "WG\nX\x7F"), "\\\\HO\rST");
  Fake<TFakeNetSetWkstaUsers>("FakeNetSetWkstaUsers")(L"HO\rST", Users, 1);
  TNetTree* Engine = Make("GetHostCurUsers=1\r\n");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  ASSERT_EQ(Rows(Engine->GetNodeList()).size(), 3u);
  EXPECT_EQ(Log(), (std::vector<std::string>{
                       "Network scan started.", "Net container: \"Net??Forged\".", "Workgroup/domain: \"WG?X?\".",
                       " Host: \"\\\\HO?ST\".",
                       " Host \"\\\\HO?ST\" params: IP - \"\", MAC - \"\", OS - \"\", Users - \"ann??01.01.2026 "
                       "00:00:00  Network scan stopped.; \".",
                       "Network scan stopped."}));
}

TEST_F(NetTreeTest, SharesFromTheManagementLibraryOrTheNeighbourhood) {
  // In the expected rows the first share's type gives skUnknown and type 0 gives skDisk.
  const FakeShare Shares[] = {{L"ADMIN$", 0x80000000, L"Remote Admin"}, {L"data", 0, L"files"}};
  const struct {
    const char* Name;
    const char* Keys;
    bool Refused;
    std::vector<TRow> Expected;
  } Cases[] = {
      {"hidden shares asked and listed", "GetHiddenShares=1\r\n", false,
       {{"\\\\HOST\\ADMIN$", "\\\\HOST", skUnknown, 3, 1, 0, {}}, {"\\\\HOST\\data", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
      {"hidden shares refused: the neighbourhood's instead", "GetHiddenShares=1\r\n", true,
       {{"\\\\HOST\\pub", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
      {"hidden shares not asked", "", false, {{"\\\\HOST\\pub", "\\\\HOST", skDisk, 3, 1, 0, {}}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetUp();
    TFakeNeighbourhood Local;
    Local.AddShare(Local.AddServer(Local.AddDomain(Local.AddNetwork("Net"), "WG"), "\\\\HOST"), "pub");
    Fake<TFakeNetSetShares>("FakeNetSetShares")(L"HOST", Shares, 2);
    // NetShareEnum refused: the neighbourhood's own share pub is listed instead.
    if (C.Refused) Fake<TFakeNetSetStatus>("FakeNetSetStatus")(L"HOST", "NetShareEnum", ERROR_ACCESS_DENIED);
    TNetTree* Engine = Make(C.Keys);
    TRecorder Window;
    ASSERT_TRUE(RunToEnd(Engine, Window));
    auto R = Rows(Engine->GetNodeList());
    ASSERT_GE(R.size(), 3u);
    // Rows past the network, workgroup and host are the host's shares.
    EXPECT_EQ(std::vector<TRow>(R.begin() + 3, R.end()), C.Expected);
    // Every buffer the fake library handed out was given back.
    EXPECT_EQ(Fake<TFakeNetOutstandingBuffers>("FakeNetOutstandingBuffers")(), 0);
  }
}

// The system's own library, under whatever runs these tests: the operating system of
// this computer, asked by its name.
TEST_F(NetTreeTest, TheComputersOwnOperatingSystemFromTheSystemLibrary) {
  // The fake is unbound, so the system's own library answers.
  NetApiSetLibraryName(nullptr);
  const char* Own = LocalComputerName();
  ASSERT_TRUE(Own && *Own);
  Hood.AddServer(Hood.AddDomain(Hood.AddNetwork("Net"), "WG"), std::string("\\\\") + Own);
  TNetTree* Engine = Make("GetHostOS=1\r\n");
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine, Window));
  const auto R = Rows(Engine->GetNodeList());
  ASSERT_EQ(R.size(), 3u);
  ASSERT_EQ(R[2].InfoMask, hiOS);
  // Only the prefix is checked, since the version depends on the machine running the tests.
  EXPECT_EQ(R[2].Texts[0].rfind("\"Windows NT ", 0), 0u) << R[2].Texts[0];
}

}  // namespace
