// The program's own SNMP agent over IP Helper: walks over scripted tables (order, listeners,
// duplicates, growth, one read per walk, the tables' and the view's ends, threads, memory)
// and over the system's real tables with sockets the test opens on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "netlib/IpHelperAgent.h"
#include "support/ScriptedConnTables.h"

namespace {

// ---- Scripted tables behind the seam ----

DWORD NetAddr(BYTE A, BYTE B, BYTE C, BYTE D) {
  // The four octets are stored in memory in the order given, so the first one is the first byte;
  // this is the network-order DWORD IP Helper uses. For example, NetAddr(127, 0, 0, 1) holds the
  // bytes 7F 00 00 01.
  const BYTE Bytes[4] = {A, B, C, D};
  DWORD Addr;
  std::memcpy(&Addr, Bytes, sizeof Addr);
  return Addr;
}

// Swaps the two low bytes and drops the rest. Port 80 (0x0050) becomes 0x5000, the network-order
// form the row fields hold. The swap undoes itself, so BindLoopback also uses it to turn sin_port
// back into a plain port number.
DWORD NetPort(UINT Port) { return ((Port & 0xFF) << 8) | ((Port >> 8) & 0xFF); }

// Only the ports are converted here; the addresses must already come from NetAddr.
MIB_TCPROW Tcp(DWORD State, DWORD LocalAddr, UINT LocalPort, DWORD RemoteAddr, UINT RemotePort) {
  MIB_TCPROW R{};
  R.dwState = State;
  R.dwLocalAddr = LocalAddr;
  R.dwLocalPort = NetPort(LocalPort);
  R.dwRemoteAddr = RemoteAddr;
  R.dwRemotePort = NetPort(RemotePort);
  return R;
}

MIB_UDPROW Udp(DWORD LocalAddr, UINT LocalPort) { return {LocalAddr, NetPort(LocalPort)}; }

// State shared by the scripted readers and the tests. The readers change the rows and the growth
// counters only while holding Lock, and tests that edit the table mid-walk take Lock too. The
// counters are atomic so tests can read them without the lock.
struct TScript {
  std::mutex Lock;
  std::vector<MIB_TCPROW> Tcp;
  std::vector<MIB_UDPROW> Udp;
  DWORD TcpError = NO_ERROR;  // answered to every TCP read when set
  int GrowTcpBy = 0;          // TCP rows added after each size answer ...
  int GrowTimes = 0;          // ... this many times
  // TcpReads and UdpReads count only answers that returned rows. TcpCalls also counts size queries
  // and error answers.
  std::atomic<int> TcpReads{0};  // completed reads
  std::atomic<int> UdpReads{0};
  std::atomic<int> TcpCalls{0};

  // Called from SetUp and again by each case of a table-driven test, so no rows, errors or counts
  // carry over.
  void Reset() {
    std::lock_guard<std::mutex> G(Lock);
    Tcp.clear();
    Udp.clear();
    TcpError = NO_ERROR;
    GrowTcpBy = GrowTimes = 0;
    TcpReads = UdpReads = TcpCalls = 0;
  }
};

// A single global, because the reader function pointers the agent calls carry no context of their
// own.
TScript Script;

// Like IP Helper: a buffer too small gets the size needed and ERROR_INSUFFICIENT_BUFFER.
template <class TTable, class TRow>
DWORD Answer(const std::vector<TRow>& Rows, TTable* Table, PULONG Size, bool& TooSmall) {
  // The header up to the row array, plus one slot per row. With two TCP rows that is 4 + 2 × 20 =
  // 44 bytes.
  const ULONG Needed = static_cast<ULONG>(offsetof(TTable, table) + Rows.size() * sizeof(TRow));
  // A null table counts as too small, so a first call without a buffer gets back the size it
  // needs.
  TooSmall = !Table || *Size < Needed;
  if (TooSmall) {
    *Size = Needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  Table->dwNumEntries = static_cast<DWORD>(Rows.size());
  // Writes into the table's trailing array; the size check above guarantees there is room for
  // every row.
  std::copy(Rows.begin(), Rows.end(), Table->table);
  return NO_ERROR;
}

// The lock is held for the whole answer, so growth and reads from several walking threads happen
// one after another. Growth happens only after a too-small answer, so the size just reported is
// already short when the caller allocates. This mimics a table that grows between the size query
// and the read. A scripted error returns before any growth or counting.
DWORD WINAPI ScriptedTcp(PMIB_TCPTABLE Table, PULONG Size, BOOL) {
  std::lock_guard<std::mutex> G(Script.Lock);
  ++Script.TcpCalls;
  if (Script.TcpError != NO_ERROR) return Script.TcpError;
  bool TooSmall;
  const DWORD Result = Answer(Script.Tcp, Table, Size, TooSmall);
  if (TooSmall && Script.GrowTimes > 0) {
    --Script.GrowTimes;
    for (int i = 0; i < Script.GrowTcpBy; ++i) {
      const UINT n = static_cast<UINT>(Script.Tcp.size());
      // The local address is built from the current row count, so every added row has a new index
      // and none is dropped as a duplicate.
      Script.Tcp.push_back(Tcp(5, NetAddr(10, 9, BYTE(n >> 8), BYTE(n)), 1000, NetAddr(10, 8, 0, 1), 2000));
    }
  }
  if (Result == NO_ERROR) ++Script.TcpReads;
  return Result;
}

// Same as the TCP reader, but with no scripted error and no growth.
DWORD WINAPI ScriptedUdp(PMIB_UDPTABLE Table, PULONG Size, BOOL) {
  std::lock_guard<std::mutex> G(Script.Lock);
  bool TooSmall;
  const DWORD Result = Answer(Script.Udp, Table, Size, TooSmall);
  if (Result == NO_ERROR) ++Script.UdpReads;
  return Result;
}

// ---- A walk over the six entry points, as the engine makes it ----

const TSnmpEntries& Agent() { return IpHelperAgentEntries(); }

// Owns the ids. Asn returns a view into the vector, valid only while the vector lives and keeps
// its size.
struct TOid {
  std::vector<UINT> Ids;
  AsnObjectIdentifier Asn() { return {static_cast<UINT>(Ids.size()), Ids.data()}; }
};

// Entry prefix plus column: always 10 ids. That is why Walk compares the first 10 ids and takes
// the row index from id 10 onward.
TOid TcpColumn(UINT Column) { return {{1, 3, 6, 1, 2, 1, 6, 13, 1, Column}}; }
TOid UdpColumn(UINT Column) { return {{1, 3, 6, 1, 2, 1, 7, 5, 1, Column}}; }

std::string Dotted(UINT A, UINT B, UINT C, UINT D) {
  return std::to_string(A) + "." + std::to_string(B) + "." + std::to_string(C) + "." + std::to_string(D);
}

std::string ShowName(const AsnObjectIdentifier& Name) {
  std::string S;
  for (UINT i = 0; i < Name.idLength; ++i) S += (i ? "." : "") + std::to_string(Name.ids[i]);
  return S;
}

// An IpAddress as dotted text, an integer in decimal; anything else is a fault.
bool ShowValue(const AsnAny& Value, std::string& Text) {
  // Integers print as signed decimal; that is how ports and states appear in the expected rows.
  if (Value.asnType == ASN_INTEGER32) {
    Text = std::to_string(Value.asnValue.number);
    return true;
  }
  // An address counts only with exactly 4 bytes and a stream present; anything else makes the
  // caller record a fault.
  if (Value.asnType == ASN_IPADDRESS && Value.asnValue.address.length == 4 && Value.asnValue.address.stream) {
    const BYTE* B = Value.asnValue.address.stream;
    Text = Dotted(B[0], B[1], B[2], B[3]);
    return true;
  }
  return false;
}

using TRowText = std::vector<std::string>;

struct TWalk {
  std::vector<TRowText> Rows;  // values in the order of the walk's columns
  // These hold the outcome of the query that ended the walk, not of every query.
  BOOL EndResult = TRUE;
  AsnInteger32 EndStatus = 0;
  std::string Fault;  // set when an answer was not well formed
};

// Caps the walk so an agent that never leaves the column still ends the test.
constexpr size_t kWalkQueryLimit = 100000;

// GET-NEXT on one binding per column until the tested column leaves its table or a query
// fails; every answer must keep each binding in its own column on one index, beyond the
// last. Between queries, Between runs (for the tests that change the table mid-walk).
TWalk Walk(std::vector<TOid> Columns, size_t Tested, const std::function<void(size_t)>& Between = {}) {
  // The starting names are copied with the agent's own copy function, so the agent may replace and
  // free them, and its block count stays balanced.
  TWalk W;
  std::vector<SnmpVarBind> Bindings(Columns.size());
  for (size_t i = 0; i < Columns.size(); ++i) {
    AsnObjectIdentifier Src = Columns[i].Asn();
    EXPECT_EQ(Agent().SnmpUtilOidCpy(&Bindings[i].name, &Src), SNMPAPI_NOERROR);
  }
  // The list points into Bindings, and the agent rewrites each name and value in place on every
  // query. The next query therefore starts from the last answer.
  SnmpVarBindList List{Bindings.data(), static_cast<UINT>(Bindings.size())};
  AsnObjectIdentifier TestedColumn = Columns[Tested].Asn();
  std::vector<UINT> Previous;
  for (size_t Query = 0; Query < kWalkQueryLimit; ++Query) {
    // Between receives the query number before that query runs, starting at 0. Query 0 is the
    // walk's first read.
    if (Between) Between(Query);
    AsnInteger32 Status = -1, Index = -1;
    W.EndResult = Agent().SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &Index);
    W.EndStatus = Status;
    // A failed call or an error status ends the walk; the caller checks both through EndResult and
    // EndStatus.
    if (!W.EndResult || Status != SNMP_ERRORSTATUS_NOERROR) break;
    // The tested column moved past its table. This is a normal end, so EndStatus stays NOERROR
    // when the next object lies in another table.
    if (Agent().SnmpUtilOidNCmp(&Bindings[Tested].name, &TestedColumn, 10) != 0) break;
    const AsnObjectIdentifier& Key = Bindings[Tested].name;
    // For TCP the index is 10 ids (address, port, address, port); for UDP it is 5.
    const std::vector<UINT> RowIndex(Key.ids + 10, Key.ids + Key.idLength);
    TRowText Row;
    for (size_t i = 0; i < Bindings.size(); ++i) {
      AsnObjectIdentifier Column = Columns[i].Asn();
      const AsnObjectIdentifier& Name = Bindings[i].name;
      std::string Text;
      // Every binding must stay in its own column, sit on the tested binding's index and carry a
      // printable value. Otherwise the first bad binding is named in Fault.
      if (Agent().SnmpUtilOidNCmp(&Bindings[i].name, &Column, 10) != 0 ||
          std::vector<UINT>(Name.ids + 10, Name.ids + Name.idLength) != RowIndex || !ShowValue(Bindings[i].value, Text))
        W.Fault = "binding " + std::to_string(i) + " answered " + ShowName(Name);
      Row.push_back(Text);
    }
    // Vector comparison is lexicographic on the ids, so indexes must rise strictly. An equal
    // index, meaning a repeated row, is a fault too.
    if (!Previous.empty() && !(Previous < RowIndex)) W.Fault = "index not beyond the previous: " + ShowName(Key);
    if (!W.Fault.empty()) break;
    Previous = RowIndex;
    W.Rows.push_back(Row);
  }
  // Freed through the agent, so TearDown's outstanding-block check balances.
  for (SnmpVarBind& B : Bindings) Agent().SnmpUtilVarBindFree(&B);
  return W;
}

// Engine order: local address, local port, remote address, remote port, state (tested).
TWalk WalkTcp(const std::function<void(size_t)>& Between = {}) {
  // Tested is index 4, the state column. It is queried last, so the walk ends once that column's
  // binding leaves the TCP table.
  return Walk({TcpColumn(2), TcpColumn(3), TcpColumn(4), TcpColumn(5), TcpColumn(1)}, 4, Between);
}

// Tested is index 1, the local-port column.
TWalk WalkUdp() { return Walk({UdpColumn(1), UdpColumn(2)}, 1); }

class IpHelperAgentTest : public ::testing::Test {
 protected:
  // The reset comes before the readers are installed, and the block count is read after both
  // steps. TearDown compares against that baseline.
  void SetUp() override {
    Script.Reset();
    IpHelperAgentSetTableReaders(&ScriptedTcp, &ScriptedUdp);
    FBlocks = IpHelperAgentOutstandingBlocks();
  }
  void TearDown() override {
    // Close comes first, so snapshots the agent still holds are freed before the block count is
    // compared.
    Agent().SnmpExtensionClose();
    IpHelperAgentSetTableReaders(nullptr, nullptr);
    EXPECT_EQ(IpHelperAgentOutstandingBlocks(), FBlocks) << "names or values handed out and never freed";
  }

 private:
  int64_t FBlocks = 0;
};

const DWORD Loopback = NetAddr(127, 0, 0, 1);
const DWORD Any = NetAddr(0, 0, 0, 0);

TEST_F(IpHelperAgentTest, RowsComeInIndexOrderWithListenersClearedAndDuplicatesDropped) {
  MIB_TCPROW Listener = Tcp(MIB_TCP_STATE_LISTEN, Any, 445, NetAddr(9, 9, 9, 9), 0);
  Listener.dwRemotePort = 0xBEEF;  // a listener's remote fields may hold anything
  MIB_TCPROW HighBits = Tcp(5, Loopback, 80, Loopback, 50000);
  // Bits above the low 16 are set. The row must still read as port 80 and still match the index of
  // the state-8 row below.
  HighBits.dwLocalPort |= 0xABCD0000;  // only the low 16 bits are the port
  Script.Tcp = {
      Tcp(5, NetAddr(192, 168, 1, 2), 50001, NetAddr(10, 0, 0, 1), 443),
      HighBits,
      Listener,
      Tcp(11, Loopback, 80, Loopback, 49999),
      Tcp(8, Loopback, 80, Loopback, 50000),  // same index again: the first one read stays
      Tcp(3, Loopback, 1024, NetAddr(10, 0, 0, 1), 80),
      Tcp(12, NetAddr(10, 0, 0, 1), 7, Any, 0),
  };
  Script.Udp = {Udp(Loopback, 53), Udp(Any, 137), Udp(Loopback, 53), Udp(Loopback, 5),
                Udp(NetAddr(192, 168, 1, 2), 137)};

  const TWalk T = WalkTcp();
  EXPECT_EQ(T.Fault, "");
  EXPECT_EQ(T.Rows, (std::vector<TRowText>{
                        {"0.0.0.0", "445", "0.0.0.0", "0", "2"},
                        {"10.0.0.1", "7", "0.0.0.0", "0", "12"},
                        {"127.0.0.1", "80", "127.0.0.1", "49999", "11"},
                        {"127.0.0.1", "80", "127.0.0.1", "50000", "5"},
                        {"127.0.0.1", "1024", "10.0.0.1", "80", "3"},
                        {"192.168.1.2", "50001", "10.0.0.1", "443", "5"},
                    }));
  EXPECT_TRUE(T.EndResult);
  EXPECT_EQ(T.EndStatus, SNMP_ERRORSTATUS_NOERROR) << "past the TCP table the walk goes on into the UDP table";

  const TWalk U = WalkUdp();
  EXPECT_EQ(U.Fault, "");
  EXPECT_EQ(U.Rows, (std::vector<TRowText>{
                        {"0.0.0.0", "137"}, {"127.0.0.1", "5"}, {"127.0.0.1", "53"}, {"192.168.1.2", "137"}}));
  // The UDP table is the last in the view, so going past it ends with NOSUCHNAME instead of moving
  // to another table.
  EXPECT_EQ(U.EndStatus, SNMP_ERRORSTATUS_NOSUCHNAME) << "past the view's end";
}

// One binding's GET-NEXT (or GET) and the name it is answered with.
struct TStep {
  const char* What;
  BYTE Request;
  std::vector<UINT> Name;
  std::string Answer;  // the new name, or "error N" with the binding unchanged
};

// Runs one single-binding query and describes the answer. On an error it also checks the error
// index and that the binding's name is unchanged.
std::string Step(BYTE Request, const std::vector<UINT>& Ids) {
  std::vector<UINT> Copy = Ids;
  AsnObjectIdentifier Src{static_cast<UINT>(Copy.size()), Copy.data()};
  SnmpVarBind B{};
  EXPECT_EQ(Agent().SnmpUtilOidCpy(&B.name, &Src), SNMPAPI_NOERROR);
  SnmpVarBindList List{&B, 1};
  AsnInteger32 Status = -1, Index = -1;
  const BOOL Result = Agent().SnmpExtensionQuery(Request, &List, &Status, &Index);
  std::string Answer;
  if (!Result) {
    Answer = "failed";
  } else if (Status != SNMP_ERRORSTATUS_NOERROR) {
    Answer = "error " + std::to_string(Status);
    if (Status == SNMP_ERRORSTATUS_NOSUCHNAME) {
      // The error index is 1-based, so the only binding is index 1.
      EXPECT_EQ(Index, 1);
    }
    EXPECT_EQ(ShowName(B.name), ShowName(Src)) << "bindings stay as they came";
  } else {
    Answer = ShowName(B.name);
    std::string Value;
    EXPECT_TRUE(ShowValue(B.value, Value)) << Answer;
  }
  Agent().SnmpUtilVarBindFree(&B);
  return Answer;
}

TEST_F(IpHelperAgentTest, EachNameIsAnsweredWithTheNextObjectOfTheView) {
  Script.Tcp = {Tcp(5, Loopback, 80, Loopback, 50000), Tcp(2, Any, 135, Any, 0)};
  Script.Udp = {Udp(Loopback, 53), Udp(Any, 137)};
  const std::string Tcp1 = "1.3.6.1.2.1.6.13.1.1";
  const std::string Udp1 = "1.3.6.1.2.1.7.5.1.1";
  const std::string FirstTcp = ".0.0.0.0.135.0.0.0.0.0";
  const std::string LastTcp = ".127.0.0.1.80.127.0.0.1.50000";
  // Each step is independent. A name between objects, such as a column with no index, a partial
  // index or 6.14, gets the next object that exists. The id 300 is larger than any address octet,
  // so it passes every row of column 4 and lands on column 5's first row. A SET is refused with
  // status 5 and the binding is left as it came.
  const std::vector<TStep> Steps = {
      {"the view itself", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1}, Tcp1 + FirstTcp},
      {"a column starts at its first row", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 13, 1, 3},
       "1.3.6.1.2.1.6.13.1.3" + FirstTcp},
      {"the next row", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1, 0, 0, 0, 0, 135, 0, 0, 0, 0, 0},
       Tcp1 + LastTcp},
      {"a partial index", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1, 127}, Tcp1 + LastTcp},
      {"past a column's last row: the next column", SNMP_PDU_GETNEXT,
       {1, 3, 6, 1, 2, 1, 6, 13, 1, 1, 127, 0, 0, 1, 80, 127, 0, 0, 1, 50000}, "1.3.6.1.2.1.6.13.1.2" + FirstTcp},
      {"an index past every address", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 13, 1, 4, 300},
       "1.3.6.1.2.1.6.13.1.5" + FirstTcp},
      {"past the TCP table: the UDP table", SNMP_PDU_GETNEXT,
       {1, 3, 6, 1, 2, 1, 6, 13, 1, 5, 127, 0, 0, 1, 80, 127, 0, 0, 1, 50000}, Udp1 + ".0.0.0.0.137"},
      {"between the tables", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 14}, Udp1 + ".0.0.0.0.137"},
      {"past the view's end", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 53}, "error 2"},
      {"beyond the tables", SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 8}, "error 2"},
      {"get of a row", SNMP_PDU_GET, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 53},
       "1.3.6.1.2.1.7.5.1.2.127.0.0.1.53"},
      {"get of no row", SNMP_PDU_GET, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 54}, "error 2"},
      {"set", SNMP_PDU_SET, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 53}, "error 5"},
  };
  for (const TStep& S : Steps) EXPECT_EQ(Step(S.Request, S.Name), S.Answer) << S.What;

  // With no TCP rows a TCP column's walk starts in the UDP table.
  Script.Tcp.clear();
  // The cleared table is seen, so this query gets no rows from the earlier steps.
  EXPECT_EQ(Step(SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1}), Udp1 + ".0.0.0.0.137");
}

TEST_F(IpHelperAgentTest, ABindingPastTheEndLeavesEveryBindingOfTheQueryAsItCame) {
  Script.Udp = {Udp(Loopback, 53)};
  // With one row, the last query has binding 0 moving from column 1 to column 2, and binding 1
  // leaving the view.
  const TWalk U = WalkUdp();  // the last query has binding 0 in column 2, binding 1 past the end
  EXPECT_EQ(U.Rows, (std::vector<TRowText>{{"127.0.0.1", "53"}}));

  std::vector<UINT> Col2 = {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 53};
  std::vector<UINT> Col1 = {1, 3, 6, 1, 2, 1, 7, 5, 1, 1, 127, 0, 0, 1, 53};
  SnmpVarBind B[2] = {};
  AsnObjectIdentifier S1{static_cast<UINT>(Col1.size()), Col1.data()};
  AsnObjectIdentifier S2{static_cast<UINT>(Col2.size()), Col2.data()};
  Agent().SnmpUtilOidCpy(&B[0].name, &S1);
  Agent().SnmpUtilOidCpy(&B[1].name, &S2);
  B[0].value.asnType = ASN_INTEGER32;
  B[0].value.asnValue.number = 77;
  // Keeping the name pointers and a planted value of 77 lets the test check that the agent neither
  // replaced nor freed binding 0, even though it had an answer.
  const UINT* Names[2] = {B[0].name.ids, B[1].name.ids};
  SnmpVarBindList List{B, 2};
  AsnInteger32 Status = 0, Index = 0;
  EXPECT_TRUE(Agent().SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &Index));
  EXPECT_EQ(Status, SNMP_ERRORSTATUS_NOSUCHNAME);
  // The error index names the second binding, the one that went past the end.
  EXPECT_EQ(Index, 2);
  EXPECT_EQ(B[0].name.ids, Names[0]) << "binding 0 had a next object, but the query as a whole failed";
  EXPECT_EQ(B[1].name.ids, Names[1]);
  EXPECT_EQ(B[0].value.asnValue.number, 77);
  Agent().SnmpUtilVarBindFree(&B[0]);
  Agent().SnmpUtilVarBindFree(&B[1]);
}

TEST_F(IpHelperAgentTest, AWalkOfTenThousandRowsReadsTheTableOnceAndSeesNoChangeMadeDuringIt) {
  constexpr int kRows = 10000;
  for (int i = 0; i < kRows; ++i)
    Script.Tcp.push_back(Tcp(5, Loopback, 40000 + i % 100, NetAddr(10, 0, BYTE(i / 100), 1), 443));
  // A fixed seed keeps the shuffled order the same on every run while making the reader's order
  // differ from index order.
  std::shuffle(Script.Tcp.begin(), Script.Tcp.end(), std::mt19937(12));
  Script.Udp = {Udp(Loopback, 53)};

  const TWalk First = WalkTcp([](size_t Query) {
    // Before query 5000 the table shrinks to 10 rows. The walk still returns all 10000, because it
    // works from the rows it read at its start.
    if (Query == kRows / 2) {  // half way: the table loses most rows
      std::lock_guard<std::mutex> G(Script.Lock);
      Script.Tcp.resize(10);
    }
  });
  EXPECT_EQ(First.Fault, "");
  ASSERT_EQ(First.Rows.size(), size_t(kRows));
  EXPECT_EQ(First.Rows.front(), (TRowText{"127.0.0.1", "40000", "10.0.0.1", "443", "5"}));
  EXPECT_EQ(First.Rows.back(), (TRowText{"127.0.0.1", "40099", "10.0.99.1", "443", "5"}));
  EXPECT_EQ(Script.TcpReads, 1);

  const TWalk Second = WalkTcp();
  EXPECT_EQ(Second.Rows.size(), 10u) << "a new walk reads the table again";
  EXPECT_EQ(Script.TcpReads, 2);
  // The first walk's end read the UDP table; the second walk's end did not read it again.
  EXPECT_EQ(Script.UdpReads, 1) << "leaving the TCP table reads the UDP table only when it was never read";
}

TEST_F(IpHelperAgentTest, ATableThatGrowsBetweenSizeQueryAndReadIsReadAgain) {
  Script.Tcp = {Tcp(5, Loopback, 80, Loopback, 50000)};
  // Two too-small answers, each adding 100 rows: 1 + 100 + 100 = 201 rows once the agent's third
  // attempt fits.
  Script.GrowTcpBy = 100;  // more than any slack the agent leaves
  Script.GrowTimes = 2;
  const TWalk T = WalkTcp();
  EXPECT_EQ(T.Fault, "");
  EXPECT_EQ(T.Rows.size(), 201u) << "every row, those added after the size answers included";
  // Only the successful read counts, so one read holds all 201 rows.
  EXPECT_EQ(Script.TcpReads, 1);
}

TEST_F(IpHelperAgentTest, AFailedReadFailsTheQueryAndLeavesTheBindings) {
  struct TCase {
    const char* What;
    DWORD Error;
    int GrowTimes;
    BOOL Result;
    AsnInteger32 Status;
  };
  const TCase Cases[] = {
      {"read error", ERROR_NOT_SUPPORTED, 0, FALSE, SNMP_ERRORSTATUS_GENERR},
      {"a table that never stops growing", NO_ERROR, 1000, FALSE, SNMP_ERRORSTATUS_GENERR},
      // No data is an empty table: with no UDP rows either the view has nothing.
      {"no data", ERROR_NO_DATA, 0, TRUE, SNMP_ERRORSTATUS_NOSUCHNAME},
  };
  for (const TCase& C : Cases) {
    // Clears the previous case's counters and any leftover GrowTimes before this case is scripted.
    Script.Reset();
    Script.Tcp = {Tcp(5, Loopback, 80, Loopback, 50000)};
    Script.TcpError = C.Error;
    Script.GrowTcpBy = 100;
    Script.GrowTimes = C.GrowTimes;
    const TWalk T = WalkTcp();
    EXPECT_TRUE(T.Rows.empty()) << C.What;
    EXPECT_EQ(T.EndResult, C.Result) << C.What;
    EXPECT_EQ(T.EndStatus, C.Status) << C.What;
    EXPECT_LT(Script.TcpCalls, 20) << C.What << ": the read is given up within a few tries";
  }
}

TEST_F(IpHelperAgentTest, UtilityFunctionsOwnWhatTheyHandOutAndAcceptEmptyOrNil) {
  std::vector<UINT> Ids = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
  AsnObjectIdentifier Src{static_cast<UINT>(Ids.size()), Ids.data()};
  AsnObjectIdentifier Copy{};
  ASSERT_EQ(Agent().SnmpUtilOidCpy(&Copy, &Src), SNMPAPI_NOERROR);
  // The copy has its own id array, not the source's.
  EXPECT_NE(Copy.ids, Src.ids);
  EXPECT_EQ(ShowName(Copy), ShowName(Src));
  SnmpVarBind B{Copy, {}};
  Agent().SnmpUtilVarBindFree(&B);
  // Freeing a binding leaves its name empty and null.
  EXPECT_EQ(B.name.idLength, 0u);
  EXPECT_EQ(B.name.ids, nullptr);

  AsnObjectIdentifier Empty{}, EmptyCopy{};
  EXPECT_EQ(Agent().SnmpUtilOidCpy(&EmptyCopy, &Empty), SNMPAPI_NOERROR);
  SnmpVarBind Nothing{};
  // Freeing the same zeroed binding twice, and freeing a null pointer, must both be accepted
  // without harm.
  Agent().SnmpUtilVarBindFree(&Nothing);
  Agent().SnmpUtilVarBindFree(&Nothing);
  Agent().SnmpUtilVarBindFree(nullptr);

  struct TCmp {
    std::vector<UINT> A, B;
    UINT N;
    int Sign;
  };
  const TCmp Cmps[] = {
      {{1, 3, 6, 1, 2, 1, 6, 13, 1, 1, 127}, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1}, 10, 0},  // the column test
      {{1, 3, 6, 1, 2, 1, 6, 13, 1, 2, 127}, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1}, 10, 1},
      {{1, 3, 6, 1, 2, 1, 7}, {1, 3, 6, 1, 2, 1, 6, 13, 1, 1}, 10, 1},
      {{1, 3, 6}, {1, 3, 6, 1}, 10, -1},  // equal as far as the shorter goes
      {{1, 3, 6}, {1, 3, 6, 1}, 3, 0},
      {{}, {}, 10, 0},
  };
  for (const TCmp& C : Cmps) {
    std::vector<UINT> A = C.A, Bv = C.B;
    AsnObjectIdentifier OA{static_cast<UINT>(A.size()), A.data()}, OB{static_cast<UINT>(Bv.size()), Bv.data()};
    const int R = Agent().SnmpUtilOidNCmp(&OA, &OB, C.N);
    EXPECT_EQ((R > 0) - (R < 0), C.Sign) << ShowName(OA) << " against " << ShowName(OB) << " over " << C.N;
    // Swapping the operands must flip the sign.
    const int Back = Agent().SnmpUtilOidNCmp(&OB, &OA, C.N);
    EXPECT_EQ((Back > 0) - (Back < 0), -C.Sign);
  }
}

TEST_F(IpHelperAgentTest, InitAnswersTheViewAndCloseDropsTheSnapshots) {
  HANDLE Trap = INVALID_HANDLE_VALUE;
  AsnObjectIdentifier View{};
  // Init hands back a null trap handle and the view's root name.
  EXPECT_TRUE(Agent().SnmpExtensionInit(0, &Trap, &View));
  EXPECT_EQ(Trap, nullptr);
  EXPECT_EQ(ShowName(View), "1.3.6.1.2.1");

  Script.Udp = {Udp(Loopback, 53), Udp(Loopback, 54)};
  EXPECT_EQ(Step(SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2}), "1.3.6.1.2.1.7.5.1.2.127.0.0.1.53");
  EXPECT_EQ(Script.UdpReads, 1);
  // Close drops the snapshot taken by the query above.
  Agent().SnmpExtensionClose();
  // A query from the middle of a walk now reads the table again, yet still answers with the next
  // row, 54.
  EXPECT_EQ(Step(SNMP_PDU_GETNEXT, {1, 3, 6, 1, 2, 1, 7, 5, 1, 2, 127, 0, 0, 1, 53}),
            "1.3.6.1.2.1.7.5.1.2.127.0.0.1.54");
  EXPECT_EQ(Script.UdpReads, 2) << "after Close a walk's next query has no snapshot left and reads";
}

TEST_F(IpHelperAgentTest, EachThreadWalksItsOwnSnapshot) {
  Script.Tcp = {Tcp(5, Loopback, 80, Loopback, 50000), Tcp(5, Loopback, 81, Loopback, 50001),
                Tcp(5, Loopback, 82, Loopback, 50002)};
  Script.Udp = {Udp(Loopback, 53)};

  // A starts its walk; B starts a walk of a changed table while A is half way; A goes on
  // with what it read.
  std::promise<void> AStarted, BDone;
  std::future<void> BDoneSeen = BDone.get_future();
  TWalk A, B;
  std::thread ThreadA([&] {
    // A pauses before its query 1, after query 0 has already read its snapshot. It waits there
    // until B has finished.
    A = WalkTcp([&](size_t Query) {
      if (Query == 1) {
        AStarted.set_value();
        BDoneSeen.wait();
      }
    });
  });
  AStarted.get_future().wait();
  {
    std::lock_guard<std::mutex> G(Script.Lock);
    // The port-82 row is removed while A is paused, so only B's read can miss it.
    Script.Tcp.pop_back();  // a row A has not reached yet
  }
  std::thread ThreadB([&] {
    B = WalkTcp();
    BDone.set_value();
  });
  ThreadB.join();
  ThreadA.join();
  // A still sees 3 rows from its own read; B's read has 2.
  EXPECT_EQ(A.Rows.size(), 3u);
  EXPECT_EQ(B.Rows.size(), 2u);

  // Several walks at once, each complete and in order.
  constexpr int kThreads = 4, kWalks = 10;
  Script.Tcp.clear();
  for (int i = 0; i < 1000; ++i) Script.Tcp.push_back(Tcp(5, Loopback, 1000 + i, Loopback, 443));
  // Reversed, so the reader's order is the opposite of index order. A good walk must start at port
  // 1000.
  std::reverse(Script.Tcp.begin(), Script.Tcp.end());
  std::atomic<int> Good{0};
  std::vector<std::thread> Threads;
  for (int t = 0; t < kThreads; ++t)
    Threads.emplace_back([&] {
      for (int w = 0; w < kWalks; ++w) {
        const TWalk W = WalkTcp();
        if (W.Fault.empty() && W.Rows.size() == 1000 && W.Rows.front()[1] == "1000") ++Good;
      }
    });
  for (std::thread& T : Threads) T.join();
  EXPECT_EQ(Good, kThreads * kWalks);
}

TEST_F(IpHelperAgentTest, TheSwitchTestSeesWhetherAnyTcpRowIsListed) {
  // The result is false for an empty table, true once a row is listed, and false again when the
  // read fails.
  EXPECT_FALSE(IpHelperListsTcpRows());
  Script.Tcp = {Tcp(MIB_TCP_STATE_LISTEN, Any, 135, Any, 0)};
  EXPECT_TRUE(IpHelperListsTcpRows());
  Script.TcpError = ERROR_NOT_SUPPORTED;
  EXPECT_FALSE(IpHelperListsTcpRows());
}

// ---- Over the extended tables ----

std::string OwnerText(const TConnOwner& O) {
  const auto* L = reinterpret_cast<const BYTE*>(&O.LocalAddr);
  const auto* R = reinterpret_cast<const BYTE*>(&O.RemoteAddr);
  return std::to_string(O.Kind) + " " + Dotted(L[0], L[1], L[2], L[3]) + ":" + std::to_string(O.LocalPort) + " " +
         Dotted(R[0], R[1], R[2], R[3]) + ":" + std::to_string(O.RemotePort) + " pid " + std::to_string(O.ProcessId);
}

std::vector<std::string> ThreadOwners() {
  std::vector<TConnOwner> Owners;
  // "none" stands for the owners call reporting false, so expectations can compare one vector.
  if (!IpHelperAgentOwners(Owners)) return {"none"};
  std::vector<std::string> Texts;
  for (const TConnOwner& O : Owners) Texts.push_back(OwnerText(O));
  return Texts;
}

// Asked for the owners where the system has the extended tables, the agent reads those,
// once per walk, and the thread that walked gets the owners of what it read; the IPv6
// tables are not its business.
TEST_F(IpHelperAgentTest, AskedForOwnersEachWalkReadsTheExtendedTableOnceAndItsThreadGetsThem) {
  // With the plain readers cleared, the reads counted on Tables below are the agent's own.
  IpHelperAgentSetTableReaders(nullptr, nullptr);
  TScriptedConnTables Tables;
  Tables.Tcp4Rows = {
      ScriptedTcp4(5, Loopback, 80, Loopback, 50000, 40),
      ScriptedTcp4(MIB_TCP_STATE_LISTEN, Any, 445, NetAddr(9, 9, 9, 9), 0xBEEF, 4),
      ScriptedTcp4(8, Loopback, 80, Loopback, 50000, 99),  // same index again: the first one read stays
  };
  Tables.Udp4Rows = {ScriptedUdp4(Loopback, 53, 12)};
  // Run on a fresh thread: nothing has been walked there, so it has no owners.
  std::thread([] { EXPECT_EQ(ThreadOwners(), std::vector<std::string>{"none"}) << "nothing walked yet"; }).join();

  IpHelperAgentReadOwners(true);
  const TWalk T = WalkTcp();
  EXPECT_EQ(T.Rows, (std::vector<TRowText>{{"0.0.0.0", "445", "0.0.0.0", "0", "2"},
                                           {"127.0.0.1", "80", "127.0.0.1", "50000", "5"}}));
  const TWalk U = WalkUdp();
  EXPECT_EQ(U.Rows, (std::vector<TRowText>{{"127.0.0.1", "53"}}));
  // The owners are given in index order. The listener's remote is cleared as in its row, the
  // duplicate's pid 99 is gone, and the UDP owner follows.
  EXPECT_EQ(ThreadOwners(), (std::vector<std::string>{"6 0.0.0.0:445 0.0.0.0:0 pid 4",
                                                      "6 127.0.0.1:80 127.0.0.1:50000 pid 40",
                                                      "7 127.0.0.1:53 0.0.0.0:0 pid 12"}));
  EXPECT_EQ(Tables.ReadsOf(TScriptedConnTables::Tcp4), 1);
  // Read once at the TCP walk's end and once by the UDP walk.
  EXPECT_EQ(Tables.ReadsOf(TScriptedConnTables::Udp4), 2) << "the TCP walk's end ran into the UDP table";
  int Ipv6Reads = 0;
  for (auto Table : {TScriptedConnTables::Tcp6, TScriptedConnTables::Udp6, TScriptedConnTables::Tcp6Plain,
                     TScriptedConnTables::Udp6Plain})
    Ipv6Reads += Tables.ReadsOf(Table);
  EXPECT_EQ(Ipv6Reads, 0);
  // Owners are kept per thread, so a thread that did not walk sees none.
  std::thread([] { EXPECT_EQ(ThreadOwners(), std::vector<std::string>{"none"}) << "another thread's walk"; }).join();

  // Not asked, with the plain readers set, or without the extended tables, the agent reads
  // the plain tables and knows no owners.
  IpHelperAgentReadOwners(false);
  EXPECT_EQ(WalkTcp().Fault, "");
  EXPECT_EQ(ThreadOwners(), std::vector<std::string>{"none"});
  // Still 1, so with owners off the extended TCP table was not read.
  EXPECT_EQ(Tables.ReadsOf(TScriptedConnTables::Tcp4), 1);
  IpHelperAgentReadOwners(true);
  Script.Tcp = {Tcp(5, Loopback, 80, Loopback, 50000)};
  // Plain readers, once set, take precedence even with owners on, so no owners are known.
  IpHelperAgentSetTableReaders(&ScriptedTcp, &ScriptedUdp);
  EXPECT_EQ(WalkTcp().Rows.size(), 1u);
  EXPECT_EQ(ThreadOwners(), std::vector<std::string>{"none"});
  IpHelperAgentSetTableReaders(nullptr, nullptr);
  {
    // While this object lives, the walk still succeeds, without owners and without reading Tables.
    TNoConnTables None;
    EXPECT_EQ(WalkTcp().Fault, "");
    EXPECT_EQ(ThreadOwners(), std::vector<std::string>{"none"});
  }
  EXPECT_EQ(Tables.ReadsOf(TScriptedConnTables::Tcp4), 1);
  // Turned off again, because the setting outlives this test.
  IpHelperAgentReadOwners(false);
}

// ---- The system's own tables ----

class TSocket {
 public:
  // Owns one IPv4 socket and closes it when destroyed. It cannot be copied, so it is never closed
  // twice.
  explicit TSocket(int Type) : FSocket(socket(AF_INET, Type, 0)) {}
  ~TSocket() {
    if (FSocket != INVALID_SOCKET) closesocket(FSocket);
  }
  TSocket(const TSocket&) = delete;
  TSocket& operator=(const TSocket&) = delete;
  SOCKET Get() const { return FSocket; }
  void Adopt(SOCKET S) { FSocket = S; }
  // Bound to 127.0.0.1 on a port of the system's choice; the port, 0 on failure.
  UINT BindLoopback() {
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = Loopback;
    if (bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) return 0;
    int Length = sizeof A;
    if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &Length) != 0) return 0;
    return NetPort(A.sin_port);
  }

 private:
  SOCKET FSocket;
};

class TWinSock {
 public:
  // The start result is kept so the destructor releases only what was started.
  TWinSock() : FStarted(WinSockCtrl(wsStart) == 0) {}
  ~TWinSock() {
    if (FStarted) WinSockCtrl(wsRelease);
  }
  bool Started() const { return FStarted; }

 private:
  bool FStarted;
};

bool Contains(const std::vector<TRowText>& Rows, const TRowText& Row) {
  return std::find(Rows.begin(), Rows.end(), Row) != Rows.end();
}

// This test has no fixture, so it clears the readers itself so the agent reads the system's
// tables, and takes its own block baseline.
TEST(IpHelperAgentSystemTest, AWalkOfTheSystemsTablesFindsTheTestsSockets) {
  IpHelperAgentSetTableReaders(nullptr, nullptr);
  const int64_t Blocks = IpHelperAgentOutstandingBlocks();
  TWinSock WinSock;
  ASSERT_TRUE(WinSock.Started());
  // A listener, both ends of one loopback connection and a bound datagram socket: four rows the
  // walks must contain.
  TSocket Listener(SOCK_STREAM), Client(SOCK_STREAM), Served(SOCK_STREAM), Datagram(SOCK_DGRAM);
  const UINT ListenPort = Listener.BindLoopback();
  ASSERT_NE(ListenPort, 0u);
  ASSERT_EQ(listen(Listener.Get(), 1), 0);
  // The client is bound first, so its local port is known before connect.
  const UINT ClientPort = Client.BindLoopback();
  sockaddr_in To{};
  To.sin_family = AF_INET;
  To.sin_addr.s_addr = Loopback;
  To.sin_port = static_cast<u_short>(NetPort(ListenPort));
  ASSERT_EQ(connect(Client.Get(), reinterpret_cast<sockaddr*>(&To), sizeof To), 0);
  Served.Adopt(accept(Listener.Get(), nullptr, nullptr));
  ASSERT_NE(Served.Get(), INVALID_SOCKET);
  const UINT UdpPort = Datagram.BindLoopback();
  ASSERT_NE(UdpPort, 0u);
  EXPECT_TRUE(IpHelperListsTcpRows());

  const std::string L = std::to_string(ListenPort), C = std::to_string(ClientPort);
  const TWalk T = WalkTcp();
  EXPECT_EQ(T.Fault, "");
  EXPECT_TRUE(Contains(T.Rows, {"127.0.0.1", L, "0.0.0.0", "0", "2"})) << "the listener";
  EXPECT_TRUE(Contains(T.Rows, {"127.0.0.1", C, "127.0.0.1", L, "5"})) << "the client's end";
  // Both ends of the connection appear, with their endpoints swapped.
  EXPECT_TRUE(Contains(T.Rows, {"127.0.0.1", L, "127.0.0.1", C, "5"})) << "the served end";

  const TWalk U = WalkUdp();
  EXPECT_EQ(U.Fault, "");
  EXPECT_TRUE(Contains(U.Rows, {"127.0.0.1", std::to_string(UdpPort)}));

  // Dropping the snapshots must return the block count to where the test began.
  IpHelperAgentEntries().SnmpExtensionClose();
  EXPECT_EQ(IpHelperAgentOutstandingBlocks(), Blocks);
}

}  // namespace
