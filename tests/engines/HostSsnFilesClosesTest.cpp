// The sessions monitor's closes: the system's own names through list, log and closes,
// client names with and without backslashes, automatic closing, changes during slow
// calls, and file identifiers as the system gives them. Runs in the program's UTF-8
// code page.
#include "HostSsnFilesFixture.h"

namespace {

using namespace HostSsnTests;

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

}  // namespace
