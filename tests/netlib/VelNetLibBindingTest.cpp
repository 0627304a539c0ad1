// The three run-time bindings: reference counting, loading and unloading (seen through
// the fakes' load counts), failed starts and missing libraries or entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FakeApi.h"
#include "netlib/VelNetLib.h"

namespace {

// Names a library that is not found; each binding's missing-library case loads it and expects the
// load to fail.
constexpr char kMissingDll[] = "lumidex_no_such_library.dll";

// A function's address, for comparing entries of different types.
template <class F>
const void* Addr(F Fn) {
  // Function pointers of different types cannot be compared directly, so each goes through a
  // common function-pointer type before becoming an object pointer.
  return reinterpret_cast<const void*>(reinterpret_cast<void (*)()>(Fn));
}

// Expected only while a reference is held; all ten entries must be bound.
bool AllNetApiEntriesBound() {
  return NetApi.NetApiBufferAllocate && NetApi.NetApiBufferFree && NetApi.NetServerGetInfo &&
         NetApi.NetWkstaUserEnum && NetApi.NetShareEnum && NetApi.NetSessionEnum && NetApi.NetSessionDel &&
         NetApi.NetFileEnum && NetApi.NetFileClose && NetApi.Netbios;
}

// Expected after the last release and after a failed acquire: every entry must be reset to nil,
// not left pointing into an unloaded library.
bool NoNetApiEntryBound() {
  return !NetApi.NetApiBufferAllocate && !NetApi.NetApiBufferFree && !NetApi.NetServerGetInfo &&
         !NetApi.NetWkstaUserEnum && !NetApi.NetShareEnum && !NetApi.NetSessionEnum && !NetApi.NetSessionDel &&
         !NetApi.NetFileEnum && !NetApi.NetFileClose && !NetApi.Netbios;
}

bool NoSnmpEntryBound() {
  return !SnmpApi.SnmpExtensionInit && !SnmpApi.SnmpExtensionQuery && !SnmpApi.SnmpExtensionClose &&
         !SnmpApi.SnmpUtilOidCpy && !SnmpApi.SnmpUtilOidNCmp && !SnmpApi.SnmpUtilVarBindFree;
}

// ---- Network management ----

class NetApiBindingTest : public ::testing::Test {
 protected:
  // Asserting that the fake is not loaded makes each test start at zero references, so returned
  // counts and load deltas mean what the tests expect.
  void SetUp() override {
    NetApiSetLibraryName(kFakeNetApiDll);
    ASSERT_FALSE(FakeIsLoaded(kFakeNetApiDll));
  }
  // nullptr returns the binding to the library it loads by default.
  void TearDown() override { NetApiSetLibraryName(nullptr); }
};

TEST_F(NetApiBindingTest, LoadsOnFirstAcquireAndUnloadsOnLastRelease) {
  // The fake's load and unload counts accumulate across tests, so only differences from these
  // starting values are checked.
  const int Loads = FakeLoads(kFakeNetApiDll);
  const int Unloads = FakeUnloads(kFakeNetApiDll);

  EXPECT_EQ(NetApiAcquire(), 1);
  EXPECT_TRUE(FakeIsLoaded(kFakeNetApiDll));
  EXPECT_TRUE(AllNetApiEntriesBound());
  // A second acquire only raises the count: the load count below rises by one, not two.
  EXPECT_EQ(NetApiAcquire(), 2);
  EXPECT_EQ(FakeLoads(kFakeNetApiDll), Loads + 1);

  EXPECT_EQ(NetApiRelease(), 1);
  EXPECT_TRUE(FakeIsLoaded(kFakeNetApiDll));
  EXPECT_TRUE(AllNetApiEntriesBound());
  // Reaching zero is what unloads the library and clears the entries.
  EXPECT_EQ(NetApiRelease(), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeNetApiDll));
  EXPECT_TRUE(NoNetApiEntryBound());
  EXPECT_EQ(FakeUnloads(kFakeNetApiDll), Unloads + 1);

  // Back to not loaded: the next acquire loads again.
  EXPECT_EQ(NetApiAcquire(), 1);
  EXPECT_EQ(FakeLoads(kFakeNetApiDll), Loads + 2);
  EXPECT_EQ(NetApiRelease(), 0);
}

// A release at zero returns 0 and does not go negative, which the next acquire returning 1
// confirms.
TEST_F(NetApiBindingTest, ReleaseWithoutReferenceChangesNothing) {
  EXPECT_EQ(NetApiRelease(), 0);
  EXPECT_EQ(NetApiAcquire(), 1);
  EXPECT_EQ(NetApiRelease(), 0);
}

// A library that is missing, or that lacks NetApiBufferAllocate, is not available:
// no reference, nothing stays loaded, and a later acquire tries again.
TEST_F(NetApiBindingTest, UnavailableLibraryTakesNoReferenceAndIsRetried) {
  // The fake SNMP utility library does load, so the second case fails on the missing
  // NetApiBufferAllocate entry rather than on loading.
  const struct {
    const char* File;
    const char* Why;
  } Cases[] = {
      {kMissingDll, "missing library"},
      {kFakeSnmpUtilDll, "library without NetApiBufferAllocate"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    NetApiSetLibraryName(C.File);
    EXPECT_EQ(NetApiAcquire(), 0);
    EXPECT_TRUE(NoNetApiEntryBound());
    // A library loaded only to be probed must be freed again when its entry is missing.
    EXPECT_FALSE(FakeIsLoaded(C.File));
    // The acquire below returning 1 shows the failure left the count at zero.
    NetApiSetLibraryName(kFakeNetApiDll);
    EXPECT_EQ(NetApiAcquire(), 1);
    EXPECT_EQ(NetApiRelease(), 0);
  }
}

// Four threads run 150 acquire/release rounds each, 600 pairs in all. Checking NetApiBufferFree
// after its own acquire catches a thread whose entries another thread's release cleared while it
// still held a reference.
TEST_F(NetApiBindingTest, ConcurrentHoldersKeepTheCountConsistent) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 150;
  std::atomic<int> Failures{0};
  std::vector<std::thread> Threads;
  for (int t = 0; t < kThreads; ++t) {
    Threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        if (NetApiAcquire() <= 0 || !NetApi.NetApiBufferFree) ++Failures;
        // Released even after a failed acquire; a release at zero changes nothing, so the count
        // stays balanced.
        NetApiRelease();
      }
    });
  }
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Failures.load(), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeNetApiDll));
  EXPECT_EQ(NetApiAcquire(), 1);
  EXPECT_EQ(NetApiRelease(), 0);
}

// ---- Sockets ----

// The linked socket functions, counted, with scripted failures.
struct TCountedSockets {
  static inline std::atomic<int> Startups{0};
  static inline std::atomic<int> Cleanups{0};
  static inline WORD LastVersion = 0;
  static inline int StartupError = 0;
  static inline int CleanupError = 0;

  // A scripted error is returned without calling the real WSAStartup, so a failed start leaves
  // nothing for the real library to clean up.
  static int WSAAPI Startup(WORD Version, LPWSADATA Data) {
    ++Startups;
    LastVersion = Version;
    if (StartupError) return StartupError;
    return ::WSAStartup(Version, Data);
  }
  static int WSAAPI Cleanup() {
    ++Cleanups;
    // The real WSACleanup runs even when a failure is scripted, keeping the real library's own
    // start count balanced; the error then reaches the binding through WSAGetLastError in the
    // table.
    const int Result = ::WSACleanup();
    if (!CleanupError) return Result;
    WSASetLastError(CleanupError);
    return SOCKET_ERROR;
  }
  static const TWinSockApi Table;
};
// Order follows TWinSockApi: start, cleanup, then the last-error and host-lookup functions passed
// straight through to the real ones.
const TWinSockApi TCountedSockets::Table = {&Startup, &Cleanup, &::WSAGetLastError, &::gethostbyname};

class WinSockBindingTest : public ::testing::Test {
 protected:
  // The counters and scripted errors are static and outlive each test, so they are reset here
  // before the table is installed.
  void SetUp() override {
    ASSERT_EQ(WinSockCtrl(wsQuery), 0);
    TCountedSockets::Startups = 0;
    TCountedSockets::Cleanups = 0;
    TCountedSockets::StartupError = 0;
    TCountedSockets::CleanupError = 0;
    SetWinSockApi(&TCountedSockets::Table);
    WinSockSetEventLibraryName(kFakeWinSock2Dll);
  }
  void TearDown() override {
    EXPECT_EQ(WinSockCtrl(wsQuery), 0);
    WinSockSetEventLibraryName(nullptr);
    SetWinSockApi(nullptr);
  }
  // Reads the fake's own exports from its loaded module; meaningful only while the fake is loaded.
  static FARPROC FakeProc(const char* Name) { return GetProcAddress(GetModuleHandleA(kFakeWinSock2Dll), Name); }
};

TEST_F(WinSockBindingTest, QueryAndUnknownOperationsChangeNothing) {
  EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  // None of these is one of the named operations; each must return 0 and leave the count at zero.
  for (int Op : {1, 4, -1, 100}) {
    SCOPED_TRACE(Op);
    EXPECT_EQ(WinSockCtrl(Op), 0);
    EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  }
  EXPECT_EQ(TCountedSockets::Startups, 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeWinSock2Dll));
}

TEST_F(WinSockBindingTest, TwoStartsOneReleaseKeepTheLibraryStarted) {
  const int Loads = FakeLoads(kFakeWinSock2Dll);
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  // 0x0002 asks for version 2.0: major version in the low byte, minor in the high byte.
  EXPECT_EQ(TCountedSockets::LastVersion, 0x0002);
  EXPECT_TRUE(FakeIsLoaded(kFakeWinSock2Dll));
  EXPECT_EQ(Addr(WinSockEvents.WSACreateEvent), Addr(FakeProc("WSACreateEvent")));
  EXPECT_EQ(Addr(WinSockEvents.WSACloseEvent), Addr(FakeProc("WSACloseEvent")));
  EXPECT_EQ(Addr(WinSockEvents.WSAEventSelect), Addr(FakeProc("WSAEventSelect")));
  // The second start only counts: Startups stays 1 while the query reports 2.
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(WinSockCtrl(wsQuery), 2);
  EXPECT_EQ(TCountedSockets::Startups, 1);

  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_EQ(WinSockCtrl(wsQuery), 1);
  EXPECT_TRUE(FakeIsLoaded(kFakeWinSock2Dll));
  EXPECT_NE(WinSockEvents.WSAEventSelect, nullptr);
  EXPECT_EQ(TCountedSockets::Cleanups, 0);

  // Only the last release calls cleanup, unloads the event library and clears the three entries.
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_EQ(TCountedSockets::Cleanups, 1);
  EXPECT_FALSE(FakeIsLoaded(kFakeWinSock2Dll));
  EXPECT_EQ(WinSockEvents.WSACreateEvent, nullptr);
  EXPECT_EQ(WinSockEvents.WSACloseEvent, nullptr);
  EXPECT_EQ(WinSockEvents.WSAEventSelect, nullptr);

  // A later start starts and loads everything again.
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(TCountedSockets::Startups, 2);
  EXPECT_EQ(FakeLoads(kFakeWinSock2Dll), Loads + 2);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
}

TEST_F(WinSockBindingTest, FailedStartReturnsItsCodeAndTheNextStartTriesAgain) {
  TCountedSockets::StartupError = WSASYSNOTREADY;
  EXPECT_EQ(WinSockCtrl(wsStart), WSASYSNOTREADY);
  EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeWinSock2Dll));
  EXPECT_EQ(WinSockEvents.WSACreateEvent, nullptr);

  TCountedSockets::StartupError = 0;
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  // The failed attempt counted as a call, hence 2.
  EXPECT_EQ(TCountedSockets::Startups, 2);
  EXPECT_EQ(WinSockCtrl(wsQuery), 1);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
}

TEST_F(WinSockBindingTest, FailedCleanupReturnsItsCodeAndClearsAllTheSame) {
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  TCountedSockets::CleanupError = WSAEINPROGRESS;
  // The cleanup's error is returned, yet the count, the event library and the entries are all
  // cleared.
  EXPECT_EQ(WinSockCtrl(wsRelease), WSAEINPROGRESS);
  EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeWinSock2Dll));
  EXPECT_EQ(WinSockEvents.WSAEventSelect, nullptr);
}

// A release at zero neither calls cleanup nor wraps the count; the next start is still the first.
TEST_F(WinSockBindingTest, ReleaseWithoutStartDoesNotWrapTheCount) {
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_EQ(WinSockCtrl(wsQuery), 0);
  EXPECT_EQ(TCountedSockets::Cleanups, 0);
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(TCountedSockets::Startups, 1);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
}

// Without the event library, or without its names, the start still succeeds with nil
// entries; a later start retries a missing library.
TEST_F(WinSockBindingTest, MissingEventLibraryOrNamesLeaveEntriesNil) {
  WinSockSetEventLibraryName(kMissingDll);
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(WinSockEvents.WSACreateEvent, nullptr);
  EXPECT_EQ(WinSockEvents.WSAEventSelect, nullptr);
  // This second start, made while a reference is already held, retries the event library. Both
  // starts were counted, so two releases are needed.
  WinSockSetEventLibraryName(kFakeWinSock2Dll);
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(Addr(WinSockEvents.WSACreateEvent), Addr(FakeProc("WSACreateEvent")));
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeWinSock2Dll));

  // The event library is still freed on the last release even though none of its names were bound.
  WinSockSetEventLibraryName(kFakeNetApiDll);  // loads, but has none of the three
  EXPECT_EQ(WinSockCtrl(wsStart), 0);
  EXPECT_EQ(WinSockEvents.WSACreateEvent, nullptr);
  EXPECT_EQ(WinSockEvents.WSACloseEvent, nullptr);
  EXPECT_EQ(WinSockEvents.WSAEventSelect, nullptr);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeNetApiDll));
}

// nullptr for both selects the system's socket functions and event library; a real socket shows
// the event entries work.
TEST_F(WinSockBindingTest, SystemEventLibraryGivesWorkingEvents) {
  WinSockSetEventLibraryName(nullptr);
  SetWinSockApi(nullptr);
  ASSERT_EQ(WinSockCtrl(wsStart), 0);
  ASSERT_NE(WinSockEvents.WSACreateEvent, nullptr);
  ASSERT_NE(WinSockEvents.WSAEventSelect, nullptr);
  ASSERT_NE(WinSockEvents.WSACloseEvent, nullptr);
  const SOCKET S = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(S, INVALID_SOCKET);
  const HANDLE Event = WinSockEvents.WSACreateEvent();
  ASSERT_NE(Event, nullptr);
  EXPECT_EQ(WinSockEvents.WSAEventSelect(S, Event, FD_WRITE | FD_CONNECT), 0);
  EXPECT_TRUE(WinSockEvents.WSACloseEvent(Event));
  closesocket(S);
  EXPECT_EQ(WinSockCtrl(wsRelease), 0);
}

// ---- SNMP ----

class SnmpBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SnmpSetLibraryNames(kFakeSnmpAgentDll, kFakeSnmpUtilDll);
    ASSERT_FALSE(FakeIsLoaded(kFakeSnmpAgentDll));
    ASSERT_FALSE(FakeIsLoaded(kFakeSnmpUtilDll));
  }
  void TearDown() override {
    // Every test must end at zero references: a free at zero returns 0.
    EXPECT_EQ(SnmpLibFree(), 0);
    SnmpSetLibraryNames(nullptr, nullptr);
  }
};

TEST_F(SnmpBindingTest, TwoLoadsOneFreeKeepBothLibraries) {
  EXPECT_EQ(SnmpLibLoad(), 1);
  EXPECT_EQ(SnmpLibLoad(), 2);
  EXPECT_EQ(SnmpLibFree(), 1);
  EXPECT_TRUE(FakeIsLoaded(kFakeSnmpAgentDll));
  EXPECT_TRUE(FakeIsLoaded(kFakeSnmpUtilDll));
  EXPECT_TRUE(SnmpApi.SnmpExtensionInit && SnmpApi.SnmpExtensionQuery && SnmpApi.SnmpExtensionClose &&
              SnmpApi.SnmpUtilOidCpy && SnmpApi.SnmpUtilOidNCmp && SnmpApi.SnmpUtilVarBindFree);
  EXPECT_EQ(SnmpLibFree(), 0);
  EXPECT_FALSE(FakeIsLoaded(kFakeSnmpAgentDll));
  EXPECT_FALSE(FakeIsLoaded(kFakeSnmpUtilDll));
  EXPECT_TRUE(NoSnmpEntryBound());
}

// One library missing, or a library without its key entry: count 0, all entries nil,
// and neither library stays loaded.
TEST_F(SnmpBindingTest, IncompletePairLeavesNothingLoaded) {
  // Swapping names makes each fake stand in for the other, so that library loads but lacks the
  // entry the binding requires first.
  const struct {
    const char* Agent;
    const char* Util;
    const char* Why;
  } Cases[] = {
      {kFakeSnmpAgentDll, kMissingDll, "utility library missing"},
      {kMissingDll, kFakeSnmpUtilDll, "agent missing"},
      {kFakeSnmpUtilDll, kFakeSnmpUtilDll, "agent without SnmpExtensionInit"},
      {kFakeSnmpAgentDll, kFakeSnmpAgentDll, "utility library without SnmpUtilOidCpy"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Why);
    SnmpSetLibraryNames(C.Agent, C.Util);
    EXPECT_EQ(SnmpLibLoad(), 0);
    EXPECT_TRUE(NoSnmpEntryBound());
    // Both fakes are checked in every case: a library loaded before its partner failed must be
    // freed again.
    EXPECT_FALSE(FakeIsLoaded(kFakeSnmpAgentDll));
    EXPECT_FALSE(FakeIsLoaded(kFakeSnmpUtilDll));
  }
  // And the next load with both present succeeds.
  SnmpSetLibraryNames(kFakeSnmpAgentDll, kFakeSnmpUtilDll);
  EXPECT_EQ(SnmpLibLoad(), 1);
  EXPECT_EQ(SnmpLibFree(), 0);
}

TEST_F(SnmpBindingTest, FreeWithoutLoadDoesNotWrapTheCount) {
  EXPECT_EQ(SnmpLibFree(), 0);
  EXPECT_EQ(SnmpLibLoad(), 1);
  EXPECT_EQ(SnmpLibFree(), 0);
}

// The system's agent under this platform: bound, ready, and answering GET-NEXT.
TEST_F(SnmpBindingTest, SystemLibrariesAnswerAGetNext) {
  SnmpSetLibraryNames(nullptr, nullptr);
  ASSERT_EQ(SnmpLibLoad(), 1);
  ASSERT_NE(SnmpApi.SnmpExtensionQuery, nullptr);
  ASSERT_NE(SnmpApi.SnmpUtilOidNCmp, nullptr);
  ASSERT_NE(SnmpApi.SnmpUtilVarBindFree, nullptr);
  HANDLE Trap = nullptr;
  AsnObjectIdentifier View{};
  // The agent must be initialised before any query.
  ASSERT_TRUE(SnmpApi.SnmpExtensionInit(0, &Trap, &View));

  // The standard MIB-II identifier of the udpLocalPort column of the UDP table.
  UINT UdpLocalPort[] = {1, 3, 6, 1, 2, 1, 7, 5, 1, 2};
  AsnObjectIdentifier Column{10, UdpLocalPort};
  SnmpVarBind Vb{};
  // Copied with the utility library so that SnmpUtilVarBindFree releases memory that library
  // allocated, and the agent can replace the name in place.
  ASSERT_TRUE(SnmpApi.SnmpUtilOidCpy(&Vb.name, &Column));
  SnmpVarBindList List{&Vb, 1};
  AsnInteger32 Status = 0;
  AsnInteger32 Index = 0;
  // The returned status is not checked; only the name the agent left in the binding is.
  SnmpApi.SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &Index);
  // Whatever the table holds, the binding moved past the column's own name.
  EXPECT_GT(SnmpApi.SnmpUtilOidNCmp(&Vb.name, &Column, 64), 0);
  SnmpApi.SnmpUtilVarBindFree(&Vb);
  // Closing is optional: the library may not export SnmpExtensionClose.
  if (SnmpApi.SnmpExtensionClose) SnmpApi.SnmpExtensionClose();
  EXPECT_EQ(SnmpLibFree(), 0);
}

}  // namespace
