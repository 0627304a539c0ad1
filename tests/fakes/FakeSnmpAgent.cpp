// Stand-in SNMP extension agent: the INETMIB1 exports, serving the MIB-II tcp and udp
// groups with scripted connection and listener tables.
#include <windows.h>
#include <snmp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeApi.h"

#define FAKE_EXPORT extern "C" __declspec(dllexport)

namespace {

using TOid = std::vector<UINT>;

// Sub-identifiers under kMib2: the tcp and udp groups, and the connection and listener tables
// inside them.
constexpr UINT kTcpGroup = 6;
constexpr UINT kUdpGroup = 7;
constexpr UINT kTcpConnTable = 13;
constexpr UINT kUdpTable = 5;
// 6 identifiers for MIB-II plus group, table, entry and column gives 10. Any identifier longer
// than this carries a row index.
constexpr size_t kColumnOidLength = 10;  // 1.3.6.1.2.1.g.t.1.c
const TOid kMib2 = {1, 3, 6, 1, 2, 1};
// A mutable array because the view's ids field is a non-const pointer; it lives as long as the
// library stays loaded.
UINT MibView[] = {1, 3, 6, 1, 2, 1};

// One object of the view. Number holds integer, counter and gauge values; Addr holds the four
// address bytes.
struct TObject {
  TOid Oid;
  BYTE Type;
  LONG Number;
  BYTE Addr[4];
  LONG Row = -1;  // the row's place in its table, in index order; -1 for scalars
};

struct TState {
  std::mutex Lock;
  std::vector<FakeTcpRow> Tcp;
  std::vector<FakeUdpRow> Udp;
  BOOL InitResult = TRUE;
  DWORD InitError = 0;
  BOOL QueryResult = TRUE;
  BOOL Stuck = FALSE;
  DWORD Fault = kFakeSnmpNoFault;
  // Rows whose Row is at least this value get Fault.
  DWORD FaultFromRow = 0;
  // 0 turns this off. Otherwise every query of a walk numbered above it fails.
  DWORD FailAfter = 0;
  // The number of queries since the last request that looked like the start of a walk.
  DWORD WalkQueries = 0;
  DWORD QueryDelayMs = 0;
  // The 1-based walk query to hold, or 0 for none. It is cleared once the hold is taken, so each
  // script holds one query.
  DWORD HoldAt = 0;
  HANDLE HoldEntered = nullptr;
  HANDLE HoldRelease = nullptr;
  std::map<std::string, DWORD> Calls;
};

TState& State() {
  static TState S;
  return S;
}

// Runs Use on the state under its lock (the test scripts it while a worker queries).
template <class F>
decltype(auto) WithState(F&& Use) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  // decltype(auto) passes Use's result straight through, as FakeSnmpCallCount needs.
  return Use(S);
}

TOid Child(const TOid& Base, std::initializer_list<UINT> Ids) {
  TOid O = Base;
  O.insert(O.end(), Ids);
  return O;
}

void AddScalar(std::vector<TObject>& V, UINT Group, UINT Item, BYTE Type, LONG Value) {
  // A scalar's identifier is group.item.0. For example, tcp item 1 is 1.3.6.1.2.1.6.1.0.
  V.push_back({Child(kMib2, {Group, Item, 0}), Type, Value, {}});
}

// Appends the four address bytes as four sub-identifiers, the way table indexes carry addresses.
void AddAddress(TOid& O, const BYTE (&A)[4]) { O.insert(O.end(), {A[0], A[1], A[2], A[3]}); }

bool InTableColumn(const TOid& O);
bool SameColumn(const TOid& A, const TOid& B);

// The agent's whole view, in lexicographic order of the identifiers.
std::vector<TObject> BuildView(const TState& S) {
  std::vector<TObject> V;
  LONG Established = 0;
  // Rows in state 5 or 8 are counted into the gauge at tcp item 9.
  for (const FakeTcpRow& R : S.Tcp) Established += (R.State == 5 || R.State == 8) ? 1 : 0;
  AddScalar(V, kTcpGroup, 1, ASN_INTEGER, 4);  // tcpRtoAlgorithm: vanj
  AddScalar(V, kTcpGroup, 2, ASN_INTEGER, 300);
  AddScalar(V, kTcpGroup, 3, ASN_INTEGER, 120000);
  AddScalar(V, kTcpGroup, 4, ASN_INTEGER, -1);
  for (UINT Item = 5; Item <= 8; ++Item) AddScalar(V, kTcpGroup, Item, ASN_COUNTER32, 0);
  AddScalar(V, kTcpGroup, 9, ASN_GAUGE32, Established);
  // Item 13 is skipped among the scalars because that is the connection table, added per row
  // below.
  for (UINT Item = 10; Item <= 12; ++Item) AddScalar(V, kTcpGroup, Item, ASN_COUNTER32, 0);
  AddScalar(V, kTcpGroup, 14, ASN_COUNTER32, 0);
  AddScalar(V, kTcpGroup, 15, ASN_COUNTER32, 0);
  for (const FakeTcpRow& R : S.Tcp) {
    TOid Index;
    AddAddress(Index, R.LocalAddr);
    Index.push_back(R.LocalPort);
    AddAddress(Index, R.RemoteAddr);
    Index.push_back(R.RemotePort);
    auto Column = [&](UINT Col, BYTE Type, LONG Number, const BYTE* Addr) {
      TObject O{Child(kMib2, {kTcpGroup, kTcpConnTable, 1, Col}), Type, Number, {}};
      O.Oid.insert(O.Oid.end(), Index.begin(), Index.end());
      if (Addr) std::memcpy(O.Addr, Addr, 4);
      V.push_back(O);
    };
    Column(1, ASN_INTEGER, static_cast<LONG>(R.State), nullptr);
    Column(2, ASN_IPADDRESS, 0, R.LocalAddr);
    Column(3, ASN_INTEGER, static_cast<LONG>(R.LocalPort), nullptr);
    Column(4, ASN_IPADDRESS, 0, R.RemoteAddr);
    Column(5, ASN_INTEGER, static_cast<LONG>(R.RemotePort), nullptr);
  }
  for (UINT Item = 1; Item <= 4; ++Item) AddScalar(V, kUdpGroup, Item, ASN_COUNTER32, 0);
  for (const FakeUdpRow& R : S.Udp) {
    // A udp row's index is the local address and port, 5 sub-identifiers.
    TOid Index;
    AddAddress(Index, R.LocalAddr);
    Index.push_back(R.LocalPort);
    TObject A{Child(kMib2, {kUdpGroup, kUdpTable, 1, 1}), ASN_IPADDRESS, 0, {}};
    A.Oid.insert(A.Oid.end(), Index.begin(), Index.end());
    std::memcpy(A.Addr, R.LocalAddr, 4);
    TObject P{Child(kMib2, {kUdpGroup, kUdpTable, 1, 2}), ASN_INTEGER, static_cast<LONG>(R.LocalPort), {}};
    P.Oid.insert(P.Oid.end(), Index.begin(), Index.end());
    V.push_back(A);
    V.push_back(P);
  }
  // A row scripted twice is one row of the table: the first one given wins.
  std::stable_sort(V.begin(), V.end(), [](const TObject& A, const TObject& B) { return A.Oid < B.Oid; });
  V.erase(std::unique(V.begin(), V.end(), [](const TObject& A, const TObject& B) { return A.Oid == B.Oid; }),
          V.end());
  // Numbers each cell by its place within its column, restarting at 0 when the column changes.
  // With two tcp rows, column 1 gets 0 and 1, and column 2 again gets 0 and 1. Scalars keep -1,
  // and because a scalar is shorter than a column, the first udp cell starts at 0.
  LONG Row = 0;
  for (size_t i = 0; i < V.size(); ++i) {
    if (!InTableColumn(V[i].Oid)) continue;
    Row = (i > 0 && SameColumn(V[i - 1].Oid, V[i].Oid)) ? Row + 1 : 0;
    V[i].Row = Row;
  }
  return V;
}

TOid OidOf(const AsnObjectIdentifier& O) { return TOid(O.ids, O.ids + O.idLength); }

bool InTableColumn(const TOid& O) {
  // A name of exactly 10 sub-identifiers also counts: it is a column with no index yet.
  if (O.size() < kColumnOidLength || !std::equal(kMib2.begin(), kMib2.end(), O.begin())) return false;
  return (O[6] == kTcpGroup && O[7] == kTcpConnTable && O[8] == 1) ||
         (O[6] == kUdpGroup && O[7] == kUdpTable && O[8] == 1);
}

bool SameColumn(const TOid& A, const TOid& B) {
  // Equal first 10 sub-identifiers mean the same table and column, whatever the index.
  return A.size() >= kColumnOidLength && B.size() >= kColumnOidLength &&
         std::equal(A.begin(), A.begin() + kColumnOidLength, B.begin());
}

// Replaces the binding's name and value, releasing the old ones as the caller's
// utility library expects.
// Fault: the misbehaviour scripted for this object's row, kFakeSnmpNoFault for none.
bool Assign(SnmpVarBind& Vb, const TObject& O, DWORD Fault) {
  // The new name is allocated before anything is freed, so a failed allocation leaves the binding
  // as it was. The allocation uses the utility library's allocator so the caller's frees match it.
  auto* Ids = static_cast<UINT*>(SnmpUtilMemAlloc(static_cast<UINT>(O.Oid.size() * sizeof(UINT))));
  if (!Ids) return false;
  std::memcpy(Ids, O.Oid.data(), O.Oid.size() * sizeof(UINT));
  SnmpUtilOidFree(&Vb.name);
  Vb.name.ids = Ids;
  Vb.name.idLength = static_cast<UINT>(O.Oid.size());
  // kFakeSnmpLeakValues skips freeing the old value, so it stays outstanding in the utility
  // library's count.
  if (Fault != kFakeSnmpLeakValues) SnmpUtilAsnAnyFree(&Vb.value);
  // Zeroing the value clears every field of the union before one member is set.
  Vb.value = AsnAny{};
  Vb.value.asnType = O.Type;
  // Wrong types: an address comes back as an integer holding its four raw bytes, and an integer
  // comes back as a 4-byte octet string.
  if (Fault == kFakeSnmpWrongTypes && (O.Type == ASN_IPADDRESS || O.Type == ASN_INTEGER)) {
    if (O.Type == ASN_IPADDRESS) {
      Vb.value.asnType = ASN_INTEGER;
      std::memcpy(&Vb.value.asnValue.number, O.Addr, 4);
    } else {
      auto* Stream = static_cast<BYTE*>(SnmpUtilMemAlloc(4));
      if (Stream) std::memcpy(Stream, &O.Number, 4);
      Vb.value.asnType = ASN_OCTETSTRING;
      Vb.value.asnValue.string.stream = Stream;
      // A failed allocation gives an empty string instead of failing the binding.
      Vb.value.asnValue.string.length = Stream ? 4 : 0;
      Vb.value.asnValue.string.dynamic = TRUE;
    }
  } else if (O.Type == ASN_IPADDRESS) {
    // kFakeSnmpShortAddress sends only the first 3 address bytes.
    const UINT Length = Fault == kFakeSnmpShortAddress ? 3 : 4;
    auto* Stream = static_cast<BYTE*>(SnmpUtilMemAlloc(Length));
    if (Stream) std::memcpy(Stream, O.Addr, Length);
    Vb.value.asnValue.address.stream = Stream;
    Vb.value.asnValue.address.length = Stream ? Length : 0;
    Vb.value.asnValue.address.dynamic = TRUE;
  } else if (O.Type == ASN_COUNTER32) {
    Vb.value.asnValue.counter = static_cast<AsnCounter32>(O.Number);
  } else if (O.Type == ASN_GAUGE32) {
    Vb.value.asnValue.gauge = static_cast<AsnGauge32>(O.Number);
  } else {
    Vb.value.asnValue.number = O.Number;
  }
  return true;
}

// Either pointer may be null; only the non-null ones are written.
void SetError(AsnInteger32* Status, AsnInteger32* Index, AsnInteger32 S, AsnInteger32 I) {
  if (Status) *Status = S;
  if (Index) *Index = I;
}

}  // namespace

FAKE_EXPORT BOOL WINAPI SnmpExtensionInit(DWORD, HANDLE* TrapEvent, AsnObjectIdentifier* SupportedView) {
  TState& S = State();
  std::lock_guard<std::mutex> G(S.Lock);
  ++S.Calls["SnmpExtensionInit"];
  // A scripted failure returns FALSE with the scripted last error and leaves the out parameters
  // unwritten.
  if (!S.InitResult) {
    SetLastError(S.InitError);
    return FALSE;
  }
  if (TrapEvent) *TrapEvent = nullptr;
  if (SupportedView) {
    SupportedView->ids = MibView;  // static, as agents hand out their region
    SupportedView->idLength = sizeof(MibView) / sizeof(MibView[0]);
  }
  return TRUE;
}

FAKE_EXPORT BOOL WINAPI SnmpExtensionQuery(BYTE RequestType, SnmpVarBindList* VarBinds, AsnInteger32* ErrorStatus,
                                           AsnInteger32* ErrorIndex) {
  TState& S = State();
  DWORD DelayMs = 0;
  HANDLE Entered = nullptr;
  HANDLE Release = nullptr;
  DWORD WalkQueries = 0;
  {
    std::lock_guard<std::mutex> G(S.Lock);
    ++S.Calls["SnmpExtensionQuery"];
    // A request whose first name is exactly a column identifier is taken as the start of a walk
    // and restarts the numbering. A walk from 1.3.6.1.2.1.6.13.1.1 is query 1, and its next
    // request, carrying a full index, is query 2.
    if (VarBinds && VarBinds->len && VarBinds->list && VarBinds->list[0].name.idLength == kColumnOidLength)
      S.WalkQueries = 0;
    WalkQueries = ++S.WalkQueries;
    DelayMs = S.QueryDelayMs;
    // Only the handles are copied here; HoldAt is cleared so the hold happens once.
    if (S.HoldAt && S.HoldAt == WalkQueries) {
      Entered = S.HoldEntered;
      Release = S.HoldRelease;
      S.HoldAt = 0;
    }
  }
  // The state lock is not held while sleeping or holding, so the test can script the agent
  // meanwhile.
  if (DelayMs) Sleep(DelayMs);  // a slow agent, not a synchronisation
  if (Entered) {
    SetEvent(Entered);
    // Waits for the release for at most 60000 ms.
    WaitForSingleObject(Release, 60000);
  }
  std::lock_guard<std::mutex> G(S.Lock);
  SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_NOERROR, 0);
  // With FailAfter 3, query 4 of a walk and every later one fail with genErr and FALSE.
  if (!S.QueryResult || (S.FailAfter && WalkQueries > S.FailAfter)) {
    SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 0);
    return FALSE;
  }
  // A null list is accepted only when len is 0.
  if (!VarBinds || (VarBinds->len && !VarBinds->list)) {
    SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 0);
    return FALSE;
  }
  // Other request types return TRUE with genErr at index 1, unlike the failures above, which
  // return FALSE.
  if (RequestType != SNMP_PDU_GET && RequestType != SNMP_PDU_GETNEXT) {
    SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 1);
    return TRUE;
  }
  // The view is rebuilt on every query, so tables scripted between queries of a walk show up at
  // once.
  const std::vector<TObject> View = BuildView(S);
  for (UINT i = 0; i < VarBinds->len; ++i) {
    SnmpVarBind& Vb = VarBinds->list[i];
    const TOid Name = OidOf(Vb.name);
    const AsnInteger32 Index = static_cast<AsnInteger32>(i + 1);
    const TObject* Found = nullptr;
    if (RequestType == SNMP_PDU_GET) {
      // GET needs an exact match.
      const auto It = std::lower_bound(View.begin(), View.end(), Name,
                                       [](const TObject& O, const TOid& N) { return O.Oid < N; });
      if (It != View.end() && It->Oid == Name) Found = &*It;
    } else {
      // GETNEXT takes the first object strictly after the name. A bare column identifier therefore
      // gives that column's first cell.
      const auto It = std::upper_bound(View.begin(), View.end(), Name,
                                       [](const TOid& N, const TObject& O) { return N < O.Oid; });
      if (It != View.end()) Found = &*It;
      // The misbehaving agent a walk must survive: it stays on the table's last row.
      if (S.Stuck && InTableColumn(Name) && (!Found || !SameColumn(Found->Oid, Name))) continue;
    }
    // The first binding with no object ends the request with noSuchName at its 1-based index;
    // bindings before it have already been rewritten.
    if (!Found) {
      SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_NOSUCHNAME, Index);
      return TRUE;
    }
    // Scalars have Row -1, so only table cells can be faulty.
    const bool Faulty = S.Fault != kFakeSnmpNoFault && Found->Row >= static_cast<LONG>(S.FaultFromRow);
    if (!Assign(Vb, *Found, Faulty ? S.Fault : kFakeSnmpNoFault)) {
      SetError(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, Index);
      return TRUE;
    }
  }
  return TRUE;
}

FAKE_EXPORT void WINAPI SnmpExtensionClose() {
  WithState([](TState& S) { ++S.Calls["SnmpExtensionClose"]; });
}

// ---- Scripting ----

FAKE_EXPORT void WINAPI FakeSnmpReset() {
  WithState([](TState& S) {
    S.Tcp.clear();
    S.Udp.clear();
    S.InitResult = TRUE;
    S.InitError = 0;
    S.QueryResult = TRUE;
    S.Stuck = FALSE;
    S.Fault = kFakeSnmpNoFault;
    S.FaultFromRow = 0;
    S.FailAfter = 0;
    S.WalkQueries = 0;
    S.QueryDelayMs = 0;
    S.HoldAt = 0;
    S.Calls.clear();
  });
}

FAKE_EXPORT void WINAPI FakeSnmpSetTcpTable(const FakeTcpRow* Rows, DWORD Count) {
  // A null Rows empties the table whatever Count is.
  WithState([&](TState& S) { S.Tcp.assign(Rows, Rows + (Rows ? Count : 0)); });
}

FAKE_EXPORT void WINAPI FakeSnmpSetUdpTable(const FakeUdpRow* Rows, DWORD Count) {
  WithState([&](TState& S) { S.Udp.assign(Rows, Rows + (Rows ? Count : 0)); });
}

FAKE_EXPORT void WINAPI FakeSnmpSetInit(BOOL Result, DWORD LastError) {
  WithState([&](TState& S) {
    S.InitResult = Result;
    S.InitError = LastError;
  });
}

FAKE_EXPORT void WINAPI FakeSnmpSetQueryResult(BOOL Result) {
  WithState([&](TState& S) { S.QueryResult = Result; });
}

FAKE_EXPORT void WINAPI FakeSnmpSetStuckAtTableEnd(BOOL Stuck) {
  WithState([&](TState& S) { S.Stuck = Stuck; });
}

FAKE_EXPORT void WINAPI FakeSnmpSetFault(DWORD Fault, DWORD FromRow) {
  WithState([&](TState& S) {
    S.Fault = Fault;
    S.FaultFromRow = FromRow;
  });
}

FAKE_EXPORT void WINAPI FakeSnmpSetFailAfter(DWORD Queries) {
  WithState([&](TState& S) { S.FailAfter = Queries; });
}

FAKE_EXPORT void WINAPI FakeSnmpSetQueryDelay(DWORD Ms) {
  WithState([&](TState& S) { S.QueryDelayMs = Ms; });
}

// The handles belong to the test. The agent only signals Entered and waits on Release.
FAKE_EXPORT void WINAPI FakeSnmpHoldQuery(DWORD WalkQuery, HANDLE Entered, HANDLE Release) {
  WithState([&](TState& S) {
    S.HoldAt = WalkQuery;
    S.HoldEntered = Entered;
    S.HoldRelease = Release;
  });
}

FAKE_EXPORT DWORD WINAPI FakeSnmpCallCount(const char* Function) {
  return WithState([&](TState& S) -> DWORD {
    const auto It = S.Calls.find(Function ? Function : "");
    // A function never called reports 0.
    return It == S.Calls.end() ? 0 : It->second;
  });
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD Reason, LPVOID) {
  // Each load and unload of this library is reported through FakeBumpCounter.
  if (Reason == DLL_PROCESS_ATTACH) FakeBumpCounter(kFakeSnmpAgentDll, true);
  if (Reason == DLL_PROCESS_DETACH) FakeBumpCounter(kFakeSnmpAgentDll, false);
  return TRUE;
}
