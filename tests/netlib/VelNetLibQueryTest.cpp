// The host queries against the scripted fake library and neighbourhood, the name
// resolution against the real socket library, and the text formatters.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeNeighbourhood.h"
#include "NetTestSupport.h"
#include "common/DatShare.h"

namespace {

// A library name that cannot be loaded: passed to NetApiSetLibraryName it sends each query down
// its no-library path, which the tests expect as nil text or -1, and every such test sets
// kFakeNetApiDll back afterwards so later tests reach the fake again.
constexpr char kMissingDll[] = "lumidex_no_such_library.dll";

// ---- Formatters ----

TEST(FormatServerOSTest, NamesThePlatformAndKeepsLowBitsOfMajor) {
  // A null Expected means FormatServerOS returns nil. The 0x15 case gives "5.2", so only the low
  // bits of the major number are kept, and platform 501 gives nil, so the platform must match
  // exactly.
  const struct {
    int32_t Platform, Major, Minor;
    const char* Expected;
  } Cases[] = {
      {500, 5, 1, "Windows NT 5.1"}, {500, 0x15, 2, "Windows NT 5.2"}, {500, 10, 0, "Windows NT 10.0"},
      {300, 6, 22, "DOS 6.22"},      {400, 4, 10, "Windows 9x 4.10"}, {600, 1, 0, "OSF 1.0"},
      {700, 7, 3, "VMS 7.3"},        {100, 5, 1, nullptr},           {0, 0, 0, nullptr},
      {501, 5, 1, nullptr},
  };
  // TOwnedText holds the returned text for the case, and Shown() gives "nil" for a nil pointer,
  // which is what Show(nullptr) is compared with.
  for (const auto& C : Cases) {
    TOwnedText T(FormatServerOS(C.Platform, C.Major, C.Minor));
    EXPECT_EQ(T.Shown(), Show(C.Expected)) << C.Platform << " " << C.Major << "." << C.Minor;
  }
}

TEST(FormatServerTypeTest, ListsEveryMatchingRowInTableOrder) {
  // All is every row's name in table order, each followed by "|": a row matches only when all its
  // bits are set, so only 0xFFFFFFFF matches every row including the all-bits "All servers" row.
  std::string All;
  for (const TServerDescr& Row : ServerTypeTable) All += std::string(Row.Name) + "|";
  const struct {
    uint32_t Bits;
    const char* Separator;
    std::string Expected;
  } Cases[] = {
      {0x00001003, "\r\n",
       "LAN Manager workstation\r\nLAN Manager server\r\nWindows NT (either Workstation or Server)\r\n"},
      {0, "\r\n", ""},
      // Table order, not bit order: 0x40000000 sits before 0x200, 0x4000 before 0x1000.
      {0x40005200, ", ",
       "Server maintained by the browser, Server sharing print queue, Microsoft File and Print for Netware, "
       "Windows NT (either Workstation or Server), "},
      {0x80400000, ";", "Primary Domain;Windows 95 or later;"},
      {0xFFFFFFFE, "|", ""},  // filled below: every row but the first and "All servers"
      {0xFFFFFFFF, "|", All},
  };
  for (const auto& C : Cases) {
    std::string Expected = C.Expected;
    // With the lowest bit clear, row 0 and the final all-bits row both drop out, so the
    // expectation is rows 1 to kServerTypeCount - 2, each with its separator.
    if (C.Bits == 0xFFFFFFFE) {
      for (size_t i = 1; i + 1 < kServerTypeCount; ++i) Expected += std::string(ServerTypeTable[i].Name) + "|";
    }
    TOwnedText T(FormatServerType(C.Bits, C.Separator));
    // An empty expectation means FormatServerType returns nil rather than an empty string, as for
    // bits 0.
    EXPECT_EQ(T.Shown(), Expected.empty() ? Show(nullptr) : Show(Expected.c_str())) << std::hex << C.Bits;
  }
}

// Pins the layout the cases above rely on: 0x40000000 at index 9, ahead of rows with lower bits,
// 0x80000000 at index 21, and the all-bits "All servers" row last.
TEST(FormatServerTypeTest, TableHasItsTwentyFourRows) {
  EXPECT_EQ(std::string(ServerTypeTable[0].Name), "LAN Manager workstation");
  EXPECT_EQ(ServerTypeTable[9].Bits, 0x40000000u);
  EXPECT_EQ(ServerTypeTable[21].Bits, 0x80000000u);
  EXPECT_EQ(ServerTypeTable[kServerTypeCount - 1].Bits, 0xFFFFFFFFu);
  EXPECT_EQ(std::string(ServerTypeTable[kServerTypeCount - 1].Name), "All servers");
}

// ---- Adapter address ----

using QueryAdapterMACTest = FakeNetApiTest;

// The fake adapter answers only to the exact 16-byte name registered for the case, so a name cut,
// padded, stripped of its backslashes or changed in case wrongly gets no address back; a nil or
// empty host goes out as "*" padded with blanks.
TEST_F(QueryAdapterMACTest, CallNameIsCutOrBlankPaddedToSixteenBytesAndKeepsCase) {
  const BYTE Mac[6] = {0x00, 0x0C, 0x29, 0x4F, 0x8E, 0x1A};
  const struct {
    const char* Host;
    const char* CallName;  // the 16 bytes expected on the wire
  } Cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"abc", "abc             "},
      {"\\\\host1", "host1           "},
      {"EXACTLY16CHARSXX", "EXACTLY16CHARSXX"},
      {nullptr, "*               "},
      {"", "*               "},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(Show(C.Host));
    // std::string(C.CallName, 16) takes exactly the 16 bytes, trailing blanks included, as the
    // name the fake adapter answers to.
    SetAdapter(std::string(C.CallName, 16).c_str(), Mac);
    // NcbCommands(nullptr, 0) gives the number of commands recorded so far; taken before the
    // query, it locates this query's two commands at CommandsBefore and CommandsBefore + 1.
    const DWORD CommandsBefore = NcbCommands(nullptr, 0);
    TOwnedText T(QueryAdapterMAC(C.Host));
    EXPECT_EQ(T.Shown(), Show("00 0C 29 4F 8E 1A"));
    // The recorded request must be an adapter-status command on lana 0 with a 600-byte buffer,
    // carrying the padded name.
    const FakeNetCall Ncb = Call("Netbios");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Ncb.NcbCallName), 16), std::string(C.CallName, 16));
    EXPECT_EQ(Ncb.NcbCommand, NCBASTAT);
    EXPECT_EQ(Ncb.NcbLana, 0);
    EXPECT_EQ(Ncb.NcbLength, 600);
    UCHAR Commands[16] = {};
    // Each query issues exactly two commands, a reset and then the status request, in that order.
    ASSERT_EQ(NcbCommands(Commands, 16), CommandsBefore + 2);
    EXPECT_EQ(Commands[CommandsBefore], NCBRESET);
    EXPECT_EQ(Commands[CommandsBefore + 1], NCBASTAT);
    // Clears this name's adapter before the next case registers its own.
    SetAdapter(std::string(C.CallName, 16).c_str(), nullptr);
  }
}

TEST_F(QueryAdapterMACTest, NoAnswerOrNoLibraryGivesNil) {
  const BYTE Mac[6] = {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01};
  SetAdapter("HOST", Mac);
  EXPECT_EQ(TOwnedText(QueryAdapterMAC("host")).Shown(), "nil");  // names are not upper-cased
  EXPECT_EQ(TOwnedText(QueryAdapterMAC("OTHER")).Shown(), "nil");
  EXPECT_EQ(TOwnedText(QueryAdapterMAC("HOST")).Shown(), Show("DE AD BE EF 00 01"));
  // With the library unloadable even the registered host gives nil.
  NetApiSetLibraryName(kMissingDll);
  EXPECT_EQ(TOwnedText(QueryAdapterMAC("HOST")).Shown(), "nil");
  NetApiSetLibraryName(kFakeNetApiDll);
}

// ---- Server information ----

using QueryServerInfoTest = FakeNetApiTest;

// The fake answers for HOST with platform 500, version 5.1 and bits 0x1003, so the two texts match
// the formatter cases above.
TEST_F(QueryServerInfoTest, FillsTheOutputsAskedFor) {
  const FakeServerInfo Info{500, 5, 1, 0x00001003, L"file server"};
  SetServerInfo(L"HOST", &Info);

  TOwnedText OS;
  TOwnedText Type;
  EXPECT_EQ(QueryServerInfo("\\\\HOST", OS.Out(), Type.Out()), 0);
  EXPECT_EQ(OS.Shown(), Show("Windows NT 5.1"));
  EXPECT_EQ(Type.Shown(),
            Show("LAN Manager workstation\r\nLAN Manager server\r\nWindows NT (either Workstation or Server)\r\n"));
  const FakeNetCall C = Call("NetServerGetInfo");
  // Level 101 is asked for, and the host goes to the library in wide text with its backslashes as
  // the caller gave them.
  EXPECT_EQ(C.Level, 101u);
  EXPECT_EQ(std::wstring(C.Server), L"\\\\HOST");

  TOwnedText OSOnly;
  // A lower-case name without backslashes still gets an answer, and a null type output asks only
  // for the OS text.
  EXPECT_EQ(QueryServerInfo("host", OSOnly.Out(), nullptr), 0);
  EXPECT_EQ(OSOnly.Shown(), Show("Windows NT 5.1"));

  // A nil host is the local computer.
  TOwnedText Local;
  EXPECT_EQ(QueryServerInfo(nullptr, Local.Out(), nullptr), 0);
  EXPECT_TRUE(Call("NetServerGetInfo").ServerNil);
  // The version here comes from the fake's answer for a nil server, not from Info.
  EXPECT_EQ(Local.Shown(), Show("Windows NT 10.0"));
}

// Platform 100 has no name, so the call still returns 0 but writes nil over the OS output; Mark
// shows the output was written, not left alone.
TEST_F(QueryServerInfoTest, UnknownPlatformGivesNilText) {
  const FakeServerInfo Info{100, 5, 1, 0, nullptr};
  SetServerInfo(L"OLDBOX", &Info);
  char Mark[] = "stale";
  PChar OS = Mark;
  EXPECT_EQ(QueryServerInfo("OLDBOX", &OS, nullptr), 0);
  EXPECT_EQ(OS, nullptr);
}

TEST_F(QueryServerInfoTest, NothingAskedForDoesNothing) {
  // With both outputs null the query returns 0 without calling NetServerGetInfo; GetCall returns
  // false because no call was recorded.
  EXPECT_EQ(QueryServerInfo("HOST", nullptr, nullptr), 0);
  FakeNetCall C{};
  EXPECT_FALSE(GetCall("NetServerGetInfo", &C));
}

// Failures leave whatever the caller had in the outputs.
TEST_F(QueryServerInfoTest, FailureLeavesTheOutputsUntouched) {
  const FakeServerInfo Info{500, 6, 1, 0x1003, nullptr};
  SetServerInfo(L"DENIED", &Info);
  // DENIED has an answer, but its status is forced to access denied, so the code must not use the
  // answer.
  SetStatus(L"DENIED", "NetServerGetInfo", ERROR_ACCESS_DENIED);
  const struct {
    const char* Host;
    const char* Library;
    int32_t Expected;
  } Cases[] = {
      {"\\\\NOWHERE", kFakeNetApiDll, ERROR_BAD_NETPATH},
      {"DENIED", kFakeNetApiDll, ERROR_ACCESS_DENIED},
      {"DENIED", kMissingDll, -1},
  };
  char OSMark[] = "os";
  char TypeMark[] = "type";
  // An unknown host gets ERROR_BAD_NETPATH from the fake, DENIED its forced status, and the
  // missing library -1; after each, both outputs still point at their marks.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Host);
    NetApiSetLibraryName(C.Library);
    PChar OS = OSMark;
    PChar Type = TypeMark;
    EXPECT_EQ(QueryServerInfo(C.Host, &OS, &Type), C.Expected);
    EXPECT_EQ(OS, OSMark);
    EXPECT_EQ(Type, TypeMark);
  }
  // Puts the fake library back for the following tests.
  NetApiSetLibraryName(kFakeNetApiDll);
}

// ---- Logged-on users ----

using EnumLoggedUsersTest = FakeNetApiTest;

TEST_F(EnumLoggedUsersTest, CopiesEveryUserInOrderWithEmptyTextsAsNil) {
  // bob's empty domain and empty server must come back nil, while alice's filled texts are copied
  // as they are.
  const FakeWkstaUser Users[] = {
      {L"alice", L"CORP", L"", L"DC1"},
      {L"bob", L"", nullptr, L""},
  };
  SetWkstaUsers(L"WS1", Users, 2);
  // List and Count start with values the call must overwrite.
  TLoggedUser* List = nullptr;
  int32_t Count = -1;
  ASSERT_EQ(EnumLoggedUsers(L"\\\\WS1", List, Count), 0);
  ASSERT_EQ(Count, 2);
  EXPECT_EQ(Show(List[0].UserName), Show("alice"));
  EXPECT_EQ(Show(List[0].LogonDomain), Show("CORP"));
  EXPECT_EQ(Show(List[0].LogonServer), Show("DC1"));
  EXPECT_EQ(Show(List[1].UserName), Show("bob"));
  EXPECT_EQ(Show(List[1].LogonDomain), "nil");
  EXPECT_EQ(Show(List[1].LogonServer), "nil");
  // One call at level 1 with MAX_PREFERRED_LENGTH and no resume handle asks for all users at once.
  const FakeNetCall C = Call("NetWkstaUserEnum");
  EXPECT_EQ(C.Level, 1u);
  EXPECT_EQ(C.PrefMaxLen, MAX_PREFERRED_LENGTH);
  EXPECT_FALSE(C.HasResume);
  // With true as the last argument the caller's pointer is set to nullptr, as the next line
  // checks.
  FreeLoggedUsers(List, Count, true);
  EXPECT_EQ(List, nullptr);
}

TEST_F(EnumLoggedUsersTest, NoUsersOrFailureGivesNilAndZero) {
  // EMPTY has no users, LOCKED has one user but a forced status, and "\\\\GONE" is unknown to the
  // fake.
  SetWkstaUsers(L"EMPTY", nullptr, 0);
  const FakeWkstaUser One[] = {{L"carol", L"", L"", L""}};
  SetWkstaUsers(L"LOCKED", One, 1);
  SetStatus(L"LOCKED", "NetWkstaUserEnum", ERROR_ACCESS_DENIED);
  const struct {
    const wchar_t* Server;
    const char* Library;
    int32_t Expected;
  } Cases[] = {
      {L"EMPTY", kFakeNetApiDll, 0},
      {L"LOCKED", kFakeNetApiDll, ERROR_ACCESS_DENIED},
      {L"\\\\GONE", kFakeNetApiDll, ERROR_BAD_NETPATH},
      {L"LOCKED", kMissingDll, -1},
  };
  for (const auto& C : Cases) {
    NetApiSetLibraryName(C.Library);
    // A non-null junk pointer and a count of 7 show that every outcome, success with no users
    // included, writes nil and 0.
    TLoggedUser* List = reinterpret_cast<TLoggedUser*>(1);
    int32_t Count = 7;
    EXPECT_EQ(EnumLoggedUsers(C.Server, List, Count), C.Expected);
    EXPECT_EQ(List, nullptr);
    EXPECT_EQ(Count, 0);
  }
  NetApiSetLibraryName(kFakeNetApiDll);
}

// ---- Shares through the network-management library ----

using EnumServerSharesTest = FakeNetApiTest;

TEST_F(EnumServerSharesTest, SpecialSharesAreUnknownAndNamesAreJoined) {
  // C$ and IPC$ carry the 0x80000000 bit and come back as unknown; Public's type 0 is a disk. The
  // empty comment becomes nil, this source gives no local name, and the remote name is the server
  // text, a backslash and the share name.
  const FakeShare Shares[] = {
      {L"C$", 0x80000000, L"Default share"},
      {L"Public", 0, L""},
      {L"IPC$", 0x80000003, L"Remote IPC"},
  };
  SetShares(L"HOST", Shares, 3);
  TShareInfo* List = nullptr;
  int32_t Count = 0;
  ASSERT_EQ(EnumServerShares("\\\\HOST", List, Count), 0);
  ASSERT_EQ(Count, 3);
  const struct {
    int32_t Kind;
    const char* RemoteName;
    const char* Comment;
  } Expected[] = {
      {skUnknown, "\\\\HOST\\C$", "Default share"},
      {skDisk, "\\\\HOST\\Public", nullptr},
      {skUnknown, "\\\\HOST\\IPC$", "Remote IPC"},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(List[i].Kind, Expected[i].Kind);
    EXPECT_EQ(Show(List[i].RemoteName), Show(Expected[i].RemoteName));
    EXPECT_EQ(Show(List[i].LocalName), "nil");
    EXPECT_EQ(Show(List[i].Comment), Show(Expected[i].Comment));
  }
  const FakeNetCall C = Call("NetShareEnum");
  EXPECT_EQ(C.Level, 1u);
  EXPECT_EQ(C.PrefMaxLen, MAX_PREFERRED_LENGTH);
  EXPECT_FALSE(C.HasResume);
  EXPECT_EQ(std::wstring(C.Server), L"\\\\HOST");

  // Texts handed on elsewhere survive the list.
  PChar Kept = List[1].RemoteName;
  List[1].RemoteName = nullptr;
  FreeShareList(List, Count, true);
  EXPECT_EQ(List, nullptr);
  EXPECT_EQ(Show(Kept), Show("\\\\HOST\\Public"));
  StrFree(Kept);
}

TEST_F(EnumServerSharesTest, KindIsTheWholeTypeValue) {
  // Only the exact values 0 to 3 map to disk, print, device and IPC; any other value, including
  // 0x80000001 with print in its low bits and 7, is unknown.
  const struct {
    DWORD Type;
    int32_t Kind;
  } Cases[] = {
      {0, skDisk},         {1, skPrint},         {2, skDevice},
      {3, skIPC},          {0x80000000, skUnknown}, {0x80000001, skUnknown},
      {0x40000000, skUnknown}, {7, skUnknown},
  };
  std::vector<FakeShare> Shares;
  // Every share has the same name, so only the order ties List[i] to Cases[i].
  for (const auto& C : Cases) Shares.push_back({L"S", C.Type, L""});
  SetShares(L"HOST", Shares.data(), static_cast<DWORD>(Shares.size()));
  TShareInfo* List = nullptr;
  int32_t Count = 0;
  ASSERT_EQ(EnumServerShares("HOST", List, Count), 0);
  ASSERT_EQ(Count, static_cast<int32_t>(Shares.size()));
  for (size_t i = 0; i < Shares.size(); ++i) EXPECT_EQ(List[i].Kind, Cases[i].Kind) << std::hex << Cases[i].Type;
  FreeShareList(List, Count, true);
}

// Anything but 0 is a failure, ERROR_MORE_DATA included: nothing half-read is returned.
TEST_F(EnumServerSharesTest, FailuresReturnTheStatusAndNoList) {
  // BIG has five shares but at most two fit a batch, so the fake returns ERROR_MORE_DATA; EMPTY
  // succeeds with status 0, no list and a count of 0.
  const FakeShare Five[] = {{L"A", 0, L""}, {L"B", 0, L""}, {L"C", 0, L""}, {L"D", 0, L""}, {L"E", 0, L""}};
  SetShares(L"BIG", Five, 5);
  SetShares(L"EMPTY", nullptr, 0);
  SetBatchLimit(2);
  const struct {
    const char* Server;
    const char* Library;
    int32_t Expected;
  } Cases[] = {
      {"BIG", kFakeNetApiDll, ERROR_MORE_DATA},
      {"EMPTY", kFakeNetApiDll, 0},
      {"\\\\GONE", kFakeNetApiDll, ERROR_BAD_NETPATH},
      {"BIG", kMissingDll, -1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Server);
    NetApiSetLibraryName(C.Library);
    // As for users: a junk pointer and count that every outcome must overwrite with nil and 0.
    TShareInfo* List = reinterpret_cast<TShareInfo*>(1);
    int32_t Count = 9;
    EXPECT_EQ(EnumServerShares(C.Server, List, Count), C.Expected);
    EXPECT_EQ(List, nullptr);
    EXPECT_EQ(Count, 0);
  }
  NetApiSetLibraryName(kFakeNetApiDll);
}

// ---- Shares through the network-enumeration service ----

class EnumNetSharesTest : public ::testing::Test {
 protected:
  // One network, the WORKGROUP domain and the server "\\\\HOST"; each test adds its shares under
  // Server.
  void SetUp() override {
    const auto Net = Hood.AddNetwork("Microsoft Windows Network");
    Domain = Hood.AddDomain(Net, "WORKGROUP");
    Server = Hood.AddServer(Domain, "\\\\HOST", "the host");
  }
  void TearDown() override {
    // Every enumeration the code opens must also be closed, and no call may pass a handle the fake
    // did not hand out.
    EXPECT_EQ(Hood.OpenHandles(), 0u) << "enumeration left open";
    EXPECT_EQ(Hood.BadHandles(), 0u);
  }
  TFakeNeighbourhood Hood;
  TFakeNeighbourhood::TNodeId Domain = 0;
  TFakeNeighbourhood::TNodeId Server = 0;
};

TEST_F(EnumNetSharesTest, OpensTheServerAndCopiesEveryShare) {
  // RESOURCETYPE_ANY maps to unknown, the "Z:" local name is copied, and empty or absent comments
  // come back nil.
  Hood.AddShare(Server, "Public", RESOURCETYPE_DISK, "for all");
  Hood.AddShare(Server, "Laser", RESOURCETYPE_PRINT);
  Hood.AddShare(Server, "Odd", RESOURCETYPE_ANY);
  Hood.AddShare(Server, "Mapped", RESOURCETYPE_DISK, "", "Z:");
  TShareInfo* List = nullptr;
  int32_t Count = 0;
  ASSERT_EQ(EnumNetShares("\\\\HOST", List, Count), 0);
  ASSERT_EQ(Count, 4);
  const struct {
    int32_t Kind;
    const char* Remote;
    const char* Local;
    const char* Comment;
  } Expected[] = {
      {skDisk, "\\\\HOST\\Public", nullptr, "for all"},
      {skPrint, "\\\\HOST\\Laser", nullptr, nullptr},
      {skUnknown, "\\\\HOST\\Odd", nullptr, nullptr},
      {skDisk, "\\\\HOST\\Mapped", "Z:", nullptr},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(List[i].Kind, Expected[i].Kind);
    EXPECT_EQ(Show(List[i].RemoteName), Show(Expected[i].Remote));
    EXPECT_EQ(Show(List[i].LocalName), Show(Expected[i].Local));
    EXPECT_EQ(Show(List[i].Comment), Show(Expected[i].Comment));
  }
  FreeShareList(List, Count, true);

  // Exactly one open, for the whole global network with any type and usage 0. Its resource record
  // names the server as a container of server display type, with no local name, comment or
  // provider, and it is closed once.
  const auto Opens = Hood.Opens();
  ASSERT_EQ(Opens.size(), 1u);
  const auto& O = Opens[0];
  EXPECT_EQ(O.Scope, static_cast<DWORD>(RESOURCE_GLOBALNET));
  EXPECT_EQ(O.Type, static_cast<DWORD>(RESOURCETYPE_ANY));
  EXPECT_EQ(O.Usage, 0u);
  ASSERT_TRUE(O.HasResource);
  EXPECT_EQ(O.ResScope, static_cast<DWORD>(RESOURCE_GLOBALNET));
  EXPECT_EQ(O.ResType, static_cast<DWORD>(RESOURCETYPE_ANY));
  EXPECT_EQ(O.ResDisplayType, static_cast<DWORD>(RESOURCEDISPLAYTYPE_SERVER));
  EXPECT_EQ(O.ResUsage, static_cast<DWORD>(RESOURCEUSAGE_CONTAINER));
  EXPECT_EQ(O.RemoteName, "\\\\HOST");
  EXPECT_TRUE(O.LocalNameNil && O.CommentNil && O.ProviderNil);
  EXPECT_EQ(Hood.CloseCalls(), 1u);
}

// The mended fault: every batch is read, not only the first.
TEST_F(EnumNetSharesTest, ReadsEveryBatch) {
  // Seven shares named S0 to S6, at most three per batch, so the reading must keep going until the
  // fake reports the end.
  for (int i = 0; i < 7; ++i) Hood.AddShare(Server, "S" + std::to_string(i));
  Hood.SetBatchLimit(3);
  TShareInfo* List = nullptr;
  int32_t Count = 0;
  ASSERT_EQ(EnumNetShares("\\\\HOST", List, Count), 0);
  ASSERT_EQ(Count, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Show(List[i].RemoteName), Show(("\\\\HOST\\S" + std::to_string(i)).c_str()));
  EXPECT_EQ(Hood.EnumCalls(), 4u);  // 3 + 3 + 1, then the end
  FreeShareList(List, Count, true);
}

// An entry larger than the 16 KB buffer: the buffer grows to the size reported.
TEST_F(EnumNetSharesTest, GrowsTheBufferForALargeEntry) {
  // A 20000-character comment does not fit the 16384-byte buffer, so the middle entry needs the
  // larger size the fake reports; the share after it shows the reading goes on afterwards.
  const std::string Long(20000, 'c');
  Hood.AddShare(Server, "Small");
  Hood.AddShare(Server, "Large", RESOURCETYPE_DISK, Long);
  Hood.AddShare(Server, "After");
  TShareInfo* List = nullptr;
  int32_t Count = 0;
  ASSERT_EQ(EnumNetShares("\\\\HOST", List, Count), 0);
  ASSERT_EQ(Count, 3);
  EXPECT_EQ(Show(List[1].Comment), Show(Long.c_str()));
  EXPECT_EQ(Show(List[2].RemoteName), Show("\\\\HOST\\After"));
  FreeShareList(List, Count, true);
}

// A failed open or first batch returns its code and no list; a batch failing after
// others returns their shares beside its code.
TEST_F(EnumNetSharesTest, FailuresReturnTheirCodeAndWhatWasReadBeforeThem) {
  const auto Locked = Hood.AddServer(Domain, "\\\\LOCKED");
  Hood.AddShare(Locked, "x");
  // LOCKED fails when it is opened, before any batch is read.
  Hood.SetOpenError(Locked, ERROR_ACCESS_DENIED);
  const auto Flaky = Hood.AddServer(Domain, "\\\\FLAKY");
  for (int i = 0; i < 4; ++i) Hood.AddShare(Flaky, "f" + std::to_string(i));
  // FLAKY fails after two batches; with one share per batch, f0 and f1 are already read.
  Hood.SetEnumError(Flaky, ERROR_NETNAME_DELETED, 2);
  const auto Shy = Hood.AddServer(Domain, "\\\\SHY");
  Hood.AddShare(Shy, "s");
  // SHY fails on its first batch, so nothing is returned beside the code.
  Hood.SetEnumError(Shy, ERROR_NETNAME_DELETED, 0);
  Hood.SetBatchLimit(1);
  // EMPTY has no shares; here that ends as ERROR_NO_MORE_ITEMS with no list, unlike the status 0
  // of EnumServerShares.
  Hood.AddServer(Domain, "\\\\EMPTY");
  const struct {
    const char* Server;
    int32_t Expected;
    std::vector<std::string> Shares;
  } Cases[] = {
      {"\\\\LOCKED", ERROR_ACCESS_DENIED, {}},
      {"\\\\FLAKY", ERROR_NETNAME_DELETED, {"\\\\FLAKY\\f0", "\\\\FLAKY\\f1"}},
      {"\\\\SHY", ERROR_NETNAME_DELETED, {}},
      {"\\\\NOWHERE", ERROR_BAD_NETPATH, {}},
      {"\\\\EMPTY", ERROR_NO_MORE_ITEMS, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Server);
    TShareInfo* List = reinterpret_cast<TShareInfo*>(1);
    int32_t Count = 5;
    EXPECT_EQ(EnumNetShares(C.Server, List, Count), C.Expected);
    ASSERT_EQ(Count, static_cast<int32_t>(C.Shares.size()));
    // The list is nil exactly when no shares were read; shares read before a failure still come
    // back and must be freed.
    EXPECT_EQ(List == nullptr, C.Shares.empty());
    for (int32_t i = 0; i < Count; ++i) EXPECT_EQ(Show(List[i].RemoteName), Show(C.Shares[i].c_str()));
    FreeShareList(List, Count, true);
  }
}

// ---- Name resolution (the real socket library) ----

TEST(ResolveHostIPTest, ResolvesLocalNamesWithOrWithoutBackslashes) {
  // WinSockCtrl(wsQuery) must show no socket reference held, before the lookups and after each
  // one.
  ASSERT_EQ(WinSockCtrl(wsQuery), 0);
  const struct {
    const char* Host;
    const char* Expected;
  } Cases[] = {
      {"localhost", "127.0.0.1"},
      {"\\\\localhost", "127.0.0.1"},
      {"127.0.0.1", "127.0.0.1"},
      {"lumidex-no-such-host.invalid", nullptr},
  };
  for (const auto& C : Cases) {
    // Leading backslashes are removed before the lookup, and a name that cannot be resolved gives
    // nil.
    TOwnedText T(ResolveHostIP(C.Host));
    EXPECT_EQ(T.Shown(), Show(C.Expected)) << C.Host;
    EXPECT_EQ(WinSockCtrl(wsQuery), 0) << "socket reference left behind";
  }
}

struct TBrokenSockets {
  static int WSAAPI FailingStartup(WORD, LPWSADATA) { return WSASYSNOTREADY; }
  static int WSAAPI Cleanup() { return ::WSACleanup(); }
  static hostent* WSAAPI ThrowingLookup(const char*) { throw std::runtime_error("lookup fault"); }
  static hostent* WSAAPI EmptyLookup(const char*) {
    // Both are static so the returned pointer stays valid after the function returns.
    static char* NoAddresses[] = {nullptr};
    static hostent Host{};
    Host.h_addrtype = AF_INET;
    Host.h_length = 4;
    Host.h_addr_list = NoAddresses;
    return &Host;
  }
};

// Socket library not started: an empty text, not nil; a lookup that faults: the same;
// an entry without addresses: nil. No socket reference is left behind.
TEST(ResolveHostIPTest, StoppedOrFaultingSocketLibraryGivesEmptyText) {
  // TWinSockApi is filled in the order startup, cleanup, last error, lookup; Stopped keeps the
  // real lookup but never gets past startup.
  const TWinSockApi Stopped = {&TBrokenSockets::FailingStartup, &TBrokenSockets::Cleanup, &::WSAGetLastError,
                               &::gethostbyname};
  const TWinSockApi Faulting = {&::WSAStartup, &TBrokenSockets::Cleanup, &::WSAGetLastError,
                                &TBrokenSockets::ThrowingLookup};
  const TWinSockApi NoAddress = {&::WSAStartup, &TBrokenSockets::Cleanup, &::WSAGetLastError,
                                 &TBrokenSockets::EmptyLookup};
  const struct {
    const TWinSockApi* Api;
    const char* Expected;
  } Cases[] = {{&Stopped, ""}, {&Faulting, ""}, {&NoAddress, nullptr}};
  for (const auto& C : Cases) {
    // SetWinSockApi swaps in the case's functions; the nullptr after the loop sets them back for
    // later tests.
    SetWinSockApi(C.Api);
    TOwnedText T(ResolveHostIP("localhost"));
    EXPECT_EQ(T.Shown(), Show(C.Expected));
    // Whatever the startup returned, the cleanup must have balanced it.
    EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  }
  SetWinSockApi(nullptr);
}

// ---- Computer name ----

TEST(LocalComputerNameTest, IsTheUpperCasedComputerName) {
  char Name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  // GetComputerNameA takes the size in characters, and the buffer holds the longest name plus its
  // terminator.
  DWORD Size = sizeof(Name);
  ASSERT_TRUE(GetComputerNameA(Name, &Size));
  // The expected value is the system's computer name, upper-cased in place.
  CharUpperA(Name);
  ASSERT_NE(LocalComputerName(), nullptr);
  EXPECT_STREQ(LocalComputerName(), Name);
}

// One reading for the whole process, whichever thread asks.
TEST(LocalComputerNameTest, EveryThreadGetsTheOneReading) {
  constexpr int kThreads = 8;
  // Eight threads each store the pointer LocalComputerName returns; comparing pointers, not text,
  // shows every thread gets the same buffer.
  const char* Seen[kThreads] = {};
  HANDLE Threads[kThreads] = {};
  for (int i = 0; i < kThreads; ++i) {
    Threads[i] = CreateThread(
        nullptr, 0, [](void* Slot) -> DWORD {
          *static_cast<const char**>(Slot) = LocalComputerName();
          return 0;
        },
        &Seen[i], 0, nullptr);
    ASSERT_NE(Threads[i], nullptr);
  }
  // Waits up to 60 seconds for all threads, and WAIT_OBJECT_0 means all of them ended.
  EXPECT_EQ(WaitForMultipleObjects(kThreads, Threads, TRUE, 60000), WAIT_OBJECT_0);
  for (HANDLE T : Threads) CloseHandle(T);
  for (const char* Name : Seen) EXPECT_EQ(Name, LocalComputerName());
}

TEST(LocalComputerNameTest, KeyMissingGivesNilAndValueMissingGivesEmptyText) {
  // A key named after the process id, so runs in other processes use their own keys; the whole
  // test tree is deleted at the end.
  const std::string Base = "Software\\LumidexTest\\ComputerName" + std::to_string(GetCurrentProcessId());
  HKEY Key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, Base.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &Key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(Key);
  const std::string Named = Base + "\\Named";
  const std::string Numeric = Base + "\\Numeric";
  const char Value[] = "pc-One";
  const DWORD Number = 7;
  // Named holds "pc-One" as REG_SZ, its terminator counted in the size; Numeric holds a REG_DWORD
  // under the same value name.
  RegSetKeyValueA(HKEY_CURRENT_USER, Named.c_str(), kComputerNameValue, REG_SZ, Value, sizeof(Value));
  RegSetKeyValueA(HKEY_CURRENT_USER, Numeric.c_str(), kComputerNameValue, REG_DWORD, &Number, sizeof(Number));

  // A missing key gives nil, a key without the value or with a non-string value gives empty text,
  // and a string value comes back upper-cased.
  const struct {
    std::string SubKey;
    const char* Expected;
  } Cases[] = {
      {Base + "\\Absent", nullptr},
      {Base, ""},
      {Numeric, ""},
      {Named, "PC-ONE"},
  };
  for (const auto& C : Cases) {
    TOwnedText T(ReadComputerNameKey(HKEY_CURRENT_USER, C.SubKey.c_str()));
    EXPECT_EQ(T.Shown(), Show(C.Expected)) << C.SubKey;
  }
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\LumidexTest");
}

}  // namespace
