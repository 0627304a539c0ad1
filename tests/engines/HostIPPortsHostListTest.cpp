// The scanner's host list: names resolved by a scripted lookup, duplicates, address
// ranges and lists, and the entries it refuses.
#include "HostIPPortsFixture.h"

#include <atomic>
#include <cstdio>
#include <map>

namespace {

using namespace IPPortsTests;

// ---- The host list ----

// Scripted name resolution, per thread as the system's is: workers resolve at once.
std::map<std::string, std::string> ResolvedNames;
std::atomic<int> Lookups{0};
thread_local int ScriptedError = 0;

hostent* WSAAPI ScriptedGetHostByName(const char* Name) {
  thread_local u_long Address;
  thread_local char* AddressList[2];
  thread_local hostent Entry;
  ++Lookups;
  auto It = ResolvedNames.find(Name ? Name : "");
  Address = It != ResolvedNames.end() ? inet_addr(It->second.c_str()) : inet_addr(Name ? Name : "");
  if (Address == INADDR_NONE) {  // neither scripted nor a dotted address
    ScriptedError = WSAHOST_NOT_FOUND;
    return nullptr;
  }
  AddressList[0] = reinterpret_cast<char*>(&Address);
  AddressList[1] = nullptr;
  Entry.h_addrtype = AF_INET;
  Entry.h_length = 4;
  Entry.h_addr_list = AddressList;
  return &Entry;
}

int WSAAPI ScriptedLastError() {
  return ScriptedError;
}

class IPPortsHostList : public ::testing::Test {
 protected:
  void SetUp() override {
    ResolvedNames = {{"alpha", PrivateLoopback(1)}, {"ALPHA", PrivateLoopback(1)}, {"beta", PrivateLoopback(2)},
                     {"gamma", PrivateLoopback(3)}, {"also-beta", PrivateLoopback(2)}, {"", PrivateLoopback(9)}};
    Lookups = 0;
    FApi = WinSockApi();
    FApi.gethostbyname = &ScriptedGetHostByName;
    FApi.WSAGetLastError = &ScriptedLastError;
    SetWinSockApi(&FApi);
  }
  void TearDown() override { SetWinSockApi(nullptr); }

  TWinSockApi FApi{};  // the binding keeps a pointer to it
};

TEST_F(IPPortsHostList, AddHostTrimsResolvesAndRefusesUnknownNamesAndDuplicates) {
  TEngine Engine(new TIPPorts);
  EXPECT_EQ(Engine->GetLastErrorCode(), 0);
  ASSERT_TRUE(Engine->AddHost("  alpha \r\n"));
  EXPECT_FALSE(Engine->AddHost("nowhere"));
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAHOST_NOT_FOUND) << "the resolution's code is kept";
  const int Before = Lookups.load();
  EXPECT_FALSE(Engine->AddHost("ALPHA")) << "the same name in other letter case";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Lookups.load(), Before) << "a listed name is not looked up";
  EXPECT_FALSE(Engine->AddHost(PrivateLoopback(1).c_str())) << "the same address";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 1u);
  EXPECT_EQ(Show(List[0]->Name), "\"alpha\"");
  EXPECT_EQ(Show(List[0]->IP), Show(PrivateLoopback(1).c_str()));
  EXPECT_EQ(List[0]->Progress, psReady);
  EXPECT_EQ(List[0]->PortCount, 0u);
  EXPECT_TRUE(Engine->DeleteHost(" Alpha"));
  EXPECT_EQ(Engine->GetHostList(), nullptr);
}

TEST_F(IPPortsHostList, DefaultHostNamesAreListedByNameAndResolvedByTheirScan) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  // Empty entries add nothing; a name listed already is skipped. The range is empty:
  // nothing is probed.
  const std::string Keys = "DefaultHostName=beta;;gamma;nowhere;BETA;also-beta;\r\n" + RangeKeys(2, 1);
  ASSERT_TRUE(Configure(Engine.get(), Dir, Keys));
  ASSERT_TRUE(Engine->LoadSettings()) << "a second load adds nothing twice";
  EXPECT_EQ(Lookups.load(), 0) << "names are not looked up on the window's thread";
  EXPECT_EQ(Engine->GetLastErrorCode(), 0) << "skipped names are no error";
  auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 4u);
  const char* Names[] = {"\"beta\"", "\"gamma\"", "\"nowhere\"", "\"also-beta\""};
  for (size_t i = 0; i < List.size(); ++i) {
    EXPECT_EQ(Show(List[i]->Name), Names[i]);
    EXPECT_EQ(Show(List[i]->IP), "nil") << "not resolved yet";
    EXPECT_EQ(List[i]->Progress, psReady);
  }

  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Show(List[1]->IP), Show(PrivateLoopback(3).c_str()));
  EXPECT_EQ(List[1]->Progress, psScanned);
  EXPECT_EQ(List[2]->Progress, -WSAHOST_NOT_FOUND);
  EXPECT_EQ(Show(List[2]->IP), "nil");
  ASSERT_FALSE(Window.Of(List[2]).empty());
  EXPECT_EQ(Window.Of(List[2]).back().Progress, -WSAHOST_NOT_FOUND) << "the window hears of it";
  // Two names of one address are one host: whichever was resolved second is refused
  // for good, showing the address it shares.
  const bool BetaFirst = List[0]->Progress == psScanned;
  const TScanHost* First = List[BetaFirst ? 0 : 3];
  const TScanHost* Second = List[BetaFirst ? 3 : 0];
  EXPECT_EQ(First->Progress, psScanned);
  EXPECT_EQ(Show(First->IP), Show(PrivateLoopback(2).c_str()));
  EXPECT_EQ(Second->Progress, -IPPortsErrorSameAddress);
  EXPECT_EQ(Show(Second->IP), Show(PrivateLoopback(2).c_str()));
  EXPECT_EQ(Engine->GetLastErrorCode(), WSAHOST_NOT_FOUND) << "a refused duplicate is no failure of the run";
  const std::string Refused =
      "Host list entry \"" + std::string(Second->Name) + "\" refused: same address as " + PrivateLoopback(2) + ".";
  const std::string NotFound = "Host \"nowhere\" not scanned: name not found.";
  std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, Refused), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, NotFound), 1u) << Log;

  // The next run tries the name not found again, and only that one.
  ResolvedNames["nowhere"] = PrivateLoopback(4);
  ResolvedNames[Second->Name] = PrivateLoopback(5);
  int Before = Lookups.load();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Lookups.load() - Before, 1);
  EXPECT_EQ(List[2]->Progress, psScanned);
  EXPECT_EQ(Show(List[2]->IP), Show(PrivateLoopback(4).c_str()));
  EXPECT_EQ(Second->Progress, -IPPortsErrorSameAddress);
  Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, Refused), 1u) << Log;

  // Cleared results look the refused name up again; deleting it keeps the other's address.
  ASSERT_TRUE(Engine->ClearResults());
  EXPECT_EQ(Show(Second->IP), "nil");
  Before = Lookups.load();
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  EXPECT_EQ(Lookups.load() - Before, 1);
  for (const TScanHost* H : Hosts(Engine.get())) EXPECT_EQ(H->Progress, psScanned) << Show(H->Name);
  EXPECT_EQ(Show(Second->IP), Show(PrivateLoopback(5).c_str()));
}

// A refused duplicate leaves the address index to the host that holds the address.
TEST_F(IPPortsHostList, DeletingARefusedDuplicateKeepsTheAddressListed) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir, "DefaultHostName=" + PrivateLoopback(2) + ";beta\r\n" + RangeKeys(2, 1)));
  TRecorder Window;
  ASSERT_TRUE(RunToEnd(Engine.get(), Window));
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 2u);
  EXPECT_EQ(List[1]->Progress, -IPPortsErrorSameAddress);
  ASSERT_TRUE(Engine->DeleteHost("beta"));
  EXPECT_FALSE(Engine->AddHost(PrivateLoopback(2).c_str())) << "still listed by the first";
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
}

// ---- Address ranges and lists ----

std::vector<std::string> NamesOf(TIPPorts* Engine) {
  std::vector<std::string> Names;
  for (const TScanHost* H : Hosts(Engine)) Names.push_back(Show(H->Name) + "=" + Show(H->IP));
  return Names;
}

// Addresses named by themselves.
std::string Self(const std::string& IP) {
  return "\"" + IP + "\"=\"" + IP + "\"";
}

TEST_F(IPPortsHostList, RangesAndListsAreListedInOrderWithoutALookup) {
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Engine->AddHost(" 10.9.8.254-10.9.9.1 "));
  std::vector<std::string> Expected = {Self("10.9.8.254"), Self("10.9.8.255"), Self("10.9.9.0"), Self("10.9.9.1")};
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  for (const TScanHost* H : Hosts(Engine.get())) EXPECT_EQ(H->Progress, psReady);

  // Names in a list wait for their scan to be resolved; addresses listed already are
  // skipped without a word.
  ASSERT_TRUE(Engine->AddHost("alpha, 10.9.9.0/30; gamma,10.9.8.255"));
  Expected.insert(Expected.end(), {"\"alpha\"=nil", Self("10.9.9.2"), "\"gamma\"=nil"});
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  EXPECT_EQ(Lookups.load(), 0);

  // Nothing new: refused as a listed host is.
  for (const char* Text : {"10.9.9.1", "10.9.9.0-2", "ALPHA;10.9.8.254", "10.9.9.1/32"}) {
    SCOPED_TRACE(Text);
    EXPECT_FALSE(Engine->AddHost(Text));
    EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  }
  ASSERT_TRUE(Engine->AddHost("10.9.9.2-3"));
  Expected.push_back(Self("10.9.9.3"));
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
  EXPECT_EQ(Lookups.load(), 0);

  // One name alone is still resolved at once; blanks alone resolve the empty name.
  ASSERT_TRUE(Engine->AddHost("beta;"));
  ASSERT_TRUE(Engine->AddHost("  "));
  EXPECT_EQ(Lookups.load(), 2);
  Expected.insert(Expected.end(),
                  {"\"beta\"=" + Show(PrivateLoopback(2).c_str()), "nil=" + Show(PrivateLoopback(9).c_str())});
  EXPECT_EQ(NamesOf(Engine.get()), Expected);

  // A deleted address comes back at the tail.
  ASSERT_TRUE(Engine->DeleteHost("10.9.8.255"));
  ASSERT_TRUE(Engine->AddHost("10.9.8.254-255"));
  Expected.erase(Expected.begin() + 1);
  Expected.push_back(Self("10.9.8.255"));
  EXPECT_EQ(NamesOf(Engine.get()), Expected);
}

TEST_F(IPPortsHostList, RefusedEntriesListNothingOfThemselvesAndSayWhy) {
  ASSERT_NE(IPPortsErrorBadRange, IPPortsErrorTooManyHosts);
  const struct {
    const char* Text;
    int Code;
    std::vector<std::string> Listed;
  } Cases[] = {
      {"1.2.3.4-", IPPortsErrorBadRange, {}},
      {"1.2.3/24", IPPortsErrorBadRange, {}},
      {"10.0.0.0/15", IPPortsErrorBadRange, {}},
      {"10.0.0.0/33", IPPortsErrorBadRange, {}},
      {"10.0.0.9-10.0.0.8", IPPortsErrorBadRange, {}},
      {"10.0.0.0-10.1.0.0", IPPortsErrorTooManyHosts, {}},
      // The other entries of the list are still listed; the first refusal is the one told.
      {"10.3.0.1-2, 10.0.0.0-10.1.0.0 ,1.2.3.256-9", IPPortsErrorTooManyHosts, {Self("10.3.0.1"), Self("10.3.0.2")}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TEngine Engine(new TIPPorts);
    EXPECT_FALSE(Engine->AddHost(C.Text));
    EXPECT_EQ(Engine->GetLastErrorCode(), C.Code);
    EXPECT_EQ(NamesOf(Engine.get()), C.Listed);
  }
  EXPECT_EQ(Lookups.load(), 0);
}

TEST_F(IPPortsHostList, DefaultHostNameLogsARefusedEntryAndListsTheRest) {
  TTempDir Dir;
  TEngine Engine(new TIPPorts);
  ASSERT_TRUE(Configure(Engine.get(), Dir,
                        "DefaultHostName=beta, 10.0.0.0-10.1.0.0 ;10.5.5.1-2; 1.2.3.4- ;10.5.5.2\r\n"));
  EXPECT_EQ(NamesOf(Engine.get()), (std::vector<std::string>{"\"beta\"=nil", Self("10.5.5.1"), Self("10.5.5.2")}));
  EXPECT_EQ(Lookups.load(), 0);
  const std::string Log = Dir.Read("scan.log");
  EXPECT_EQ(Occurrences(Log, "  Host list entry \"10.0.0.0-10.1.0.0\" refused: more than 65536 hosts.\r\n"), 1u)
      << Log;
  EXPECT_EQ(Occurrences(Log, "  Host list entry \"1.2.3.4-\" refused: not a valid address range.\r\n"), 1u) << Log;
  EXPECT_EQ(Occurrences(Log, "refused"), 2u) << Log;
}

// Every address of a /16 listed once, with the duplicate check by hash rather than by a
// walk of the list per address (which took minutes). Timed for the report only.
TEST_F(IPPortsHostList, A16NetworkIsListedOnceWithEveryAddress) {
  TEngine Engine(new TIPPorts);
  const ULONGLONG Start = GetTickCount64();
  ASSERT_TRUE(Engine->AddHost("10.20.30.40/16"));
  const ULONGLONG Listed = GetTickCount64();
  const auto List = Hosts(Engine.get());
  ASSERT_EQ(List.size(), 65534u);
  EXPECT_STREQ(List.front()->Name, "10.20.0.1");
  EXPECT_STREQ(List[255]->IP, "10.20.1.0");
  EXPECT_STREQ(List.back()->Name, "10.20.255.254");
  EXPECT_FALSE(Engine->AddHost("10.20.0.1-10.20.255.254;10.20.7.7"));
  EXPECT_EQ(Engine->GetLastErrorCode(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(Engine->DeleteHost("10.20.128.1"));
  ASSERT_TRUE(Engine->AddHost("10.20.0.0-10.20.255.255"));
  const auto Again = Hosts(Engine.get());
  ASSERT_EQ(Again.size(), 65536u);
  EXPECT_STREQ(Again[Again.size() - 3]->Name, "10.20.0.0");
  EXPECT_STREQ(Again[Again.size() - 2]->Name, "10.20.128.1");
  EXPECT_STREQ(Again.back()->Name, "10.20.255.255");
  EXPECT_EQ(Lookups.load(), 0);
  std::printf("Listing 65,534 hosts took %llu ms; the whole test %llu ms.\n", Listed - Start,
              GetTickCount64() - Start);
}

}  // namespace
