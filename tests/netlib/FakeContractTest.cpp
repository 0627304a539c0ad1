// The fakes keep the platform's contracts that the engines will rely on: resume
// handles and ERROR_MORE_DATA, buffer ownership, sessions closing their files,
// GET-NEXT walking a table row by row, and the router's buffer sizing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeNeighbourhood.h"
#include "NetTestSupport.h"

namespace {

using FakeNetApiContractTest = FakeNetApiTest;

// With a batch limit of 2, the five shares come back in three calls of 2, 2 and 1. Total counts
// the entries left from the resume point (5, 3, 1). The loop's cap of 10 stops a fake that never
// ends.
TEST_F(FakeNetApiContractTest, ResumeHandleWalksEveryBatch) {
  const FakeShare Shares[] = {{L"A", 0, L"a"}, {L"B", 1, L""}, {L"C", 0, L""}, {L"D", 3, L""}, {L"E", 0, L""}};
  SetShares(L"HOST", Shares, 5);
  SetBatchLimit(2);
  ASSERT_EQ(NetApiAcquire(), 1);
  std::vector<std::wstring> Names;
  std::vector<NET_API_STATUS> Statuses;
  DWORD Resume = 0;
  for (int Call = 0; Call < 10; ++Call) {
    LPBYTE Buf = nullptr;
    DWORD Read = 0;
    DWORD Total = 0;
    const NET_API_STATUS St =
        NetApi.NetShareEnum(const_cast<LMSTR>(L"\\\\HOST"), 1, &Buf, MAX_PREFERRED_LENGTH, &Read, &Total, &Resume);
    Statuses.push_back(St);
    EXPECT_EQ(Total, 5u - Names.size());
    const auto* Info = reinterpret_cast<const SHARE_INFO_1*>(Buf);
    for (DWORD i = 0; i < Read; ++i) Names.push_back(Info[i].shi1_netname);
    // Every returned buffer is freed, including those that came with ERROR_MORE_DATA.
    EXPECT_EQ(NetApi.NetApiBufferFree(Buf), static_cast<NET_API_STATUS>(NERR_Success));
    if (St != ERROR_MORE_DATA) break;
  }
  EXPECT_EQ(Statuses, (std::vector<NET_API_STATUS>{ERROR_MORE_DATA, ERROR_MORE_DATA, NERR_Success}));
  EXPECT_EQ(Names, (std::vector<std::wstring>{L"A", L"B", L"C", L"D", L"E"}));
  EXPECT_EQ(Resume, 0u);

  // A small preferred length also splits the result, one entry at least per call.
  SetBatchLimit(0);
  LPBYTE Buf = nullptr;
  DWORD Read = 0;
  DWORD Total = 0;
  EXPECT_EQ(NetApi.NetShareEnum(nullptr, 1, &Buf, 1, &Read, &Total, nullptr), static_cast<NET_API_STATUS>(NERR_Success));
  EXPECT_EQ(Buf, nullptr);  // the local computer has no shares scripted: no buffer
  // "HOST" without the leading backslashes still names the scripted host. A preferred length of 1
  // byte still yields one entry and ERROR_MORE_DATA.
  EXPECT_EQ(NetApi.NetShareEnum(const_cast<LMSTR>(L"HOST"), 1, &Buf, 1, &Read, &Total, nullptr),
            static_cast<NET_API_STATUS>(ERROR_MORE_DATA));
  EXPECT_EQ(Read, 1u);
  NetApi.NetApiBufferFree(Buf);
  NetApiRelease();
}

// Outstanding counts live buffers. A second free of the same pointer fails with
// ERROR_INVALID_PARAMETER and is counted as a bad free. Freeing nullptr succeeds and is not
// counted.
TEST_F(FakeNetApiContractTest, BuffersMustComeBackExactlyOnce) {
  ASSERT_EQ(NetApiAcquire(), 1);
  LPVOID Buf = nullptr;
  ASSERT_EQ(NetApi.NetApiBufferAllocate(64, &Buf), static_cast<NET_API_STATUS>(NERR_Success));
  EXPECT_EQ(Outstanding(), 1);
  EXPECT_EQ(NetApi.NetApiBufferFree(Buf), static_cast<NET_API_STATUS>(NERR_Success));
  EXPECT_EQ(NetApi.NetApiBufferFree(Buf), static_cast<NET_API_STATUS>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(BadFrees(), 1);
  EXPECT_EQ(NetApi.NetApiBufferFree(nullptr), static_cast<NET_API_STATUS>(NERR_Success));
  NetApiRelease();
  FLib->Proc<TFakeNetReset>("FakeNetReset")();  // the double free was the point here
}

TEST_F(FakeNetApiContractTest, DeletingASessionClosesItsFiles) {
  const FakeSession Sessions[] = {
      {L"PC1", L"alice", 60, 5, 2, 0}, {L"PC2", L"alice", 30, 1, 0, 0}, {L"PC1", L"bob", 10, 0, 1, 0}};
  // Each file is matched to sessions by user and client. File 2 has no client, so it goes with any
  // of alice's sessions.
  const FakeOpenFile Files[] = {{1, 1, 0, L"C:\\a.txt", L"alice", L"PC1"},
                                {2, 3, 1, L"C:\\b.txt", L"alice", nullptr},
                                {3, 1, 0, L"C:\\c.txt", L"bob", L"PC1"}};
  SetSessions(L"SRV", Sessions, 3);
  SetOpenFiles(L"SRV", Files, 3);
  ASSERT_EQ(NetApiAcquire(), 1);
  LMSTR Srv = const_cast<LMSTR>(L"\\\\SRV");
  // Lists sessions at level 10 as "client:user" in the fake's order.
  auto SessionUsers = [&] {
    std::vector<std::wstring> Out;
    LPBYTE Buf = nullptr;
    DWORD Read = 0;
    DWORD Total = 0;
    EXPECT_EQ(NetApi.NetSessionEnum(Srv, nullptr, nullptr, 10, &Buf, MAX_PREFERRED_LENGTH, &Read, &Total, nullptr),
              static_cast<NET_API_STATUS>(NERR_Success));
    const auto* I = reinterpret_cast<const SESSION_INFO_10*>(Buf);
    for (DWORD i = 0; i < Read; ++i) Out.push_back(std::wstring(I[i].sesi10_cname) + L":" + I[i].sesi10_username);
    NetApi.NetApiBufferFree(Buf);
    return Out;
  };
  // Lists the open file ids at level 3.
  auto FileIds = [&] {
    std::vector<DWORD> Out;
    LPBYTE Buf = nullptr;
    DWORD Read = 0;
    DWORD Total = 0;
    EXPECT_EQ(NetApi.NetFileEnum(Srv, nullptr, nullptr, 3, &Buf, MAX_PREFERRED_LENGTH, &Read, &Total, nullptr),
              static_cast<NET_API_STATUS>(NERR_Success));
    const auto* I = reinterpret_cast<const FILE_INFO_3*>(Buf);
    for (DWORD i = 0; i < Read; ++i) Out.push_back(I[i].fi3_id);
    NetApi.NetApiBufferFree(Buf);
    return Out;
  };
  EXPECT_EQ(SessionUsers(), (std::vector<std::wstring>{L"PC1:alice", L"PC2:alice", L"PC1:bob"}));

  // The client is given as "\\PC1" and still matches the session scripted as "PC1". Call records
  // the arguments as they were passed.
  EXPECT_EQ(NetApi.NetSessionDel(Srv, const_cast<LMSTR>(L"\\\\PC1"), const_cast<LMSTR>(L"alice")),
            static_cast<NET_API_STATUS>(NERR_Success));
  const FakeNetCall Del = Call("NetSessionDel");
  EXPECT_EQ(std::wstring(Del.Arg1), L"\\\\PC1");
  EXPECT_EQ(std::wstring(Del.Arg2), L"alice");
  EXPECT_EQ(SessionUsers(), (std::vector<std::wstring>{L"PC2:alice", L"PC1:bob"}));
  // Deleting PC1:alice closed files 1 and 2, although alice still has a session from PC2.
  EXPECT_EQ(FileIds(), (std::vector<DWORD>{3}));

  // With no client given, the user name matches regardless of case. The same delete a second time
  // then finds no session.
  EXPECT_EQ(NetApi.NetSessionDel(Srv, nullptr, const_cast<LMSTR>(L"BOB")), static_cast<NET_API_STATUS>(NERR_Success));
  EXPECT_EQ(NetApi.NetSessionDel(Srv, nullptr, const_cast<LMSTR>(L"bob")),
            static_cast<NET_API_STATUS>(NERR_ClientNameNotFound));
  EXPECT_TRUE(FileIds().empty());
  // File 3 was already closed with bob's session. The failed close is still recorded, with its id.
  EXPECT_EQ(NetApi.NetFileClose(Srv, 3), static_cast<NET_API_STATUS>(NERR_FileIdNotFound));
  EXPECT_EQ(Call("NetFileClose").Number, 3u);
  NetApiRelease();
}

// ---- SNMP agent ----

class FakeSnmpContractTest : public ::testing::Test {
 protected:
  // The order matters. Library names are set before SnmpLibLoad, the fake is reset, and the
  // baseline of outstanding allocations is taken before any query, so TearDown can detect leaks.
  void SetUp() override {
    SnmpSetLibraryNames(kFakeSnmpAgentDll, kFakeSnmpUtilDll);
    FAgent = std::make_unique<TFakeLib>(kFakeSnmpAgentDll);
    FUtil = std::make_unique<TFakeLib>(kFakeSnmpUtilDll);
    ASSERT_TRUE(FAgent->Loaded() && FUtil->Loaded());
    FAgent->Proc<TFakeSnmpReset>("FakeSnmpReset")();
    Outstanding = FUtil->Proc<TFakeSnmpUtilOutstanding>("FakeSnmpUtilOutstanding");
    Baseline = Outstanding();
    ASSERT_EQ(SnmpLibLoad(), 1);
    HANDLE Trap = nullptr;
    AsnObjectIdentifier View{};
    ASSERT_TRUE(SnmpApi.SnmpExtensionInit(0, &Trap, &View));
  }
  // SnmpExtensionClose must run exactly once, and every name or value the walks allocated must
  // have been released back to Baseline.
  void TearDown() override {
    if (SnmpApi.SnmpExtensionClose) SnmpApi.SnmpExtensionClose();
    EXPECT_EQ(FAgent->Proc<TFakeSnmpCallCount>("FakeSnmpCallCount")("SnmpExtensionClose"), 1u);
    EXPECT_EQ(Outstanding(), Baseline) << "names or values not released";
    SnmpLibFree();
    FAgent.reset();
    FUtil.reset();
    SnmpSetLibraryNames(nullptr, nullptr);
  }

  // Walks the columns as the connections monitor does, until binding End leaves its
  // column or the agent reports an error (at the end of its view the agent leaves the
  // binding in place, as the system's agent does); one text per row, values joined by "/".
  std::vector<std::string> Walk(std::vector<std::vector<UINT>> Columns, size_t End, int MaxRows = 50) {
    // Each binding starts at its bare column OID. The copy belongs to the binding, so the agent
    // can replace it on each GETNEXT, and it is freed by SnmpUtilVarBindFree below.
    std::vector<SnmpVarBind> Binds(Columns.size());
    for (size_t i = 0; i < Columns.size(); ++i) {
      AsnObjectIdentifier Col{static_cast<UINT>(Columns[i].size()), Columns[i].data()};
      SnmpApi.SnmpUtilOidCpy(&Binds[i].name, &Col);
    }
    AsnObjectIdentifier EndColumn{static_cast<UINT>(Columns[End].size()), Columns[End].data()};
    SnmpVarBindList List{Binds.data(), static_cast<UINT>(Binds.size())};
    std::vector<std::string> Rows;
    AsnInteger32 Status = 0;
    AsnInteger32 Index = 0;
    SnmpApi.SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &Index);
    // The 10-id compare covers only the column prefix that Column builds, ignoring the row index
    // the agent appends. MaxRows-- after the test allows exactly MaxRows rows.
    while (Status == SNMP_ERRORSTATUS_NOERROR && SnmpApi.SnmpUtilOidNCmp(&Binds[End].name, &EndColumn, 10) == 0 &&
           MaxRows-- > 0) {
      std::string Row;
      for (const SnmpVarBind& B : Binds) {
        if (!Row.empty()) Row += "/";
        // Addresses are rendered dotted; every other value is rendered as its number.
        if (B.value.asnType == ASN_IPADDRESS) {
          const BYTE* A = B.value.asnValue.address.stream;
          Row += std::to_string(A[0]) + "." + std::to_string(A[1]) + "." + std::to_string(A[2]) + "." +
                 std::to_string(A[3]);
        } else {
          Row += std::to_string(B.value.asnValue.number);
        }
      }
      Rows.push_back(Row);
      SnmpApi.SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &Index);
    }
    LastStatus = Status;
    LastIndex = Index;
    LastNames.clear();
    // The final names are saved before the bindings are freed, so tests can check where each
    // binding ended.
    for (SnmpVarBind& B : Binds) {
      LastNames.push_back(std::vector<UINT>(B.name.ids, B.name.ids + B.name.idLength));
      SnmpApi.SnmpUtilVarBindFree(&B);
    }
    return Rows;
  }

  // The mib-2 prefix, then group, table, entry 1 and column: always 10 ids, which Walk's compare
  // relies on.
  static std::vector<UINT> Column(UINT Group, UINT Table, UINT Col) { return {1, 3, 6, 1, 2, 1, Group, Table, 1, Col}; }

  std::unique_ptr<TFakeLib> FAgent;
  std::unique_ptr<TFakeLib> FUtil;
  TFakeSnmpUtilOutstanding Outstanding = nullptr;
  LONG Baseline = 0;
  // Status, error index and binding names left by the last Walk, for the tests to inspect.
  AsnInteger32 LastStatus = 0;
  AsnInteger32 LastIndex = 0;
  std::vector<std::vector<UINT>> LastNames;
};

TEST_F(FakeSnmpContractTest, TcpWalkVisitsRowsInIndexOrderAndEndsInTheNextColumn) {
  const FakeTcpRow Rows[] = {
      {5, {192, 168, 0, 2}, 139, {192, 168, 0, 9}, 50000},
      {2, {0, 0, 0, 0}, 445, {0, 0, 0, 0}, 0},
      {3, {127, 0, 0, 1}, 50001, {127, 0, 0, 1}, 80},
  };
  FAgent->Proc<TFakeSnmpSetTcpTable>("FakeSnmpSetTcpTable")(Rows, 3);
  // Rows given unsorted come back ordered by their index of local address, local port, remote
  // address and remote port. The state column is the last binding and is the one whose leaving
  // ends the walk.
  const auto Got = Walk({Column(6, 13, 2), Column(6, 13, 3), Column(6, 13, 4), Column(6, 13, 5), Column(6, 13, 1)}, 4);
  EXPECT_EQ(Got, (std::vector<std::string>{"0.0.0.0/445/0.0.0.0/0/2", "127.0.0.1/50001/127.0.0.1/80/3",
                                           "192.168.0.2/139/192.168.0.9/50000/5"}));
  // Past the last row: the state column moved into the local-address column, and the
  // remote-port column on to the scalar after the table.
  const std::vector<UINT> FirstLocalAddr = {1, 3, 6, 1, 2, 1, 6, 13, 1, 2, 0, 0, 0, 0, 445, 0, 0, 0, 0, 0};
  EXPECT_EQ(LastNames[4], FirstLocalAddr);
  // The remote-port binding ran past the table onto 6.14.0, the next object after it.
  EXPECT_EQ(LastNames[3], (std::vector<UINT>{1, 3, 6, 1, 2, 1, 6, 14, 0}));
  EXPECT_EQ(LastStatus, SNMP_ERRORSTATUS_NOERROR);
}

TEST_F(FakeSnmpContractTest, UdpWalkStopsAtTheEndOfTheView) {
  const FakeUdpRow Rows[] = {{{0, 0, 0, 0}, 137}, {{0, 0, 0, 0}, 53}, {{127, 0, 0, 1}, 1900}};
  FAgent->Proc<TFakeSnmpSetUdpTable>("FakeSnmpSetUdpTable")(Rows, 3);
  const auto Got = Walk({Column(7, 5, 1), Column(7, 5, 2)}, 1);
  EXPECT_EQ(Got, (std::vector<std::string>{"0.0.0.0/53", "0.0.0.0/137", "127.0.0.1/1900"}));
  // Nothing follows the udp table: NOSUCHNAME on the second binding, which stays put.
  EXPECT_EQ(LastStatus, SNMP_ERRORSTATUS_NOSUCHNAME);
  // The error index is 1-based: 2 names the second binding, the port column.
  EXPECT_EQ(LastIndex, 2);
  EXPECT_EQ(LastNames[1], (std::vector<UINT>{1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 1900}));
}

TEST_F(FakeSnmpContractTest, EmptyTablesAndAStuckAgent) {
  EXPECT_TRUE(Walk({Column(6, 13, 1)}, 0).empty());
  // With no rows, the first GETNEXT leaves the table at once, so the walk yields nothing.
  EXPECT_EQ(LastNames[0], (std::vector<UINT>{1, 3, 6, 1, 2, 1, 6, 14, 0}));

  const FakeUdpRow Rows[] = {{{10, 0, 0, 1}, 69}};
  FAgent->Proc<TFakeSnmpSetUdpTable>("FakeSnmpSetUdpTable")(Rows, 1);
  // Stuck mode keeps repeating the last row instead of advancing past it.
  FAgent->Proc<TFakeSnmpSetStuckAtTableEnd>("FakeSnmpSetStuckAtTableEnd")(TRUE);
  // The agent keeps answering the last row: only the walk's own bound ends it.
  EXPECT_EQ(Walk({Column(7, 5, 1), Column(7, 5, 2)}, 1, 5).size(), 5u);
}

// ---- Neighbourhood ----

TEST(FakeNeighbourhoodContractTest, SizesCountsAndHandlesBehaveAsTheRouterDoes) {
  TFakeNeighbourhood Hood;
  const auto Net = Hood.AddNetwork("Microsoft Windows Network");
  const auto Dom = Hood.AddDomain(Net, "WORKGROUP");
  Hood.AddServer(Dom, "\\\\ONE");
  // The 300-character string makes this server's entry too big for a 200-byte buffer below.
  Hood.AddServer(Dom, "\\\\TWO", std::string(300, 'x'));

  HANDLE Top = nullptr;
  ASSERT_EQ(WNetApi().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, nullptr, &Top),
            static_cast<DWORD>(NO_ERROR));
  alignas(8) char Buffer[1024];
  // Asks for as many entries as fit in the buffer.
  DWORD Count = 0xFFFFFFFF;
  DWORD Size = sizeof(Buffer);
  ASSERT_EQ(WNetApi().WNetEnumResourceA(Top, &Count, Buffer, &Size), static_cast<DWORD>(NO_ERROR));
  ASSERT_EQ(Count, 1u);
  // The copied struct's name pointers still point into Buffer, so Buffer must not be reused while
  // Network is read.
  NETRESOURCEA Network = *reinterpret_cast<NETRESOURCEA*>(Buffer);
  EXPECT_EQ(std::string(Network.lpRemoteName), "Microsoft Windows Network");
  EXPECT_EQ(Network.dwDisplayType, static_cast<DWORD>(RESOURCEDISPLAYTYPE_NETWORK));
  EXPECT_EQ(WNetApi().WNetEnumResourceA(Top, &Count, Buffer, &Size), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(WNetApi().WNetCloseEnum(Top), static_cast<DWORD>(NO_ERROR));
  // Closing a handle twice fails, so a handle cannot be closed by two owners.
  EXPECT_EQ(WNetApi().WNetCloseEnum(Top), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  NETRESOURCEA Workgroup{};
  Workgroup.dwUsage = RESOURCEUSAGE_CONTAINER;
  // Lowercase "workgroup" still opens the domain added as "WORKGROUP", so the lookup ignores case.
  Workgroup.lpRemoteName = const_cast<LPSTR>("workgroup");
  HANDLE E = nullptr;
  ASSERT_EQ(WNetApi().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &Workgroup, &E),
            static_cast<DWORD>(NO_ERROR));
  Count = 1;  // one asked, one given
  Size = sizeof(Buffer);
  ASSERT_EQ(WNetApi().WNetEnumResourceA(E, &Count, Buffer, &Size), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(Count, 1u);
  // The second server does not fit a small buffer: the call says how much it needs.
  Count = 0xFFFFFFFF;
  // On ERROR_MORE_DATA the fake sets Size to the bytes needed. Retrying with that size then
  // returns the second server.
  Size = 200;
  EXPECT_EQ(WNetApi().WNetEnumResourceA(E, &Count, Buffer, &Size), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_GT(Size, 300u);
  EXPECT_LE(Size, sizeof(Buffer));
  ASSERT_EQ(WNetApi().WNetEnumResourceA(E, &Count, Buffer, &Size), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(std::string(reinterpret_cast<NETRESOURCEA*>(Buffer)->lpRemoteName), "\\\\TWO");
  EXPECT_EQ(WNetApi().WNetCloseEnum(E), static_cast<DWORD>(NO_ERROR));

  // A connectable resource cannot be enumerated, so the open fails with ERROR_NOT_CONTAINER and no
  // handle is created.
  Workgroup.dwUsage = RESOURCEUSAGE_CONNECTABLE;
  EXPECT_EQ(WNetApi().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, &Workgroup, &E),
            static_cast<DWORD>(ERROR_NOT_CONTAINER));
  // Every successful open was closed, and the failed open left no handle behind.
  EXPECT_EQ(Hood.OpenHandles(), 0u);
}

}  // namespace
