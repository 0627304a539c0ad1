// The program's own SNMP extension agent over IP Helper: MIB-II tcpConnTable and udpTable.
#include "netlib/IpHelperAgent.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "common/Handles.h"
#include "netlib/ConnTables.h"

namespace {

// ---- Memory of the agent's own utility functions ----

std::atomic<int64_t> OutstandingBlocks{0};

void* AgentAlloc(size_t Size) {
  void* Block = HeapAlloc(GetProcessHeap(), 0, Size);
  if (Block) ++OutstandingBlocks;
  return Block;
}

void AgentFree(void* Block) {
  if (!Block) return;
  HeapFree(GetProcessHeap(), 0, Block);
  --OutstandingBlocks;
}

void FreeOid(AsnObjectIdentifier& Oid) {
  AgentFree(Oid.ids);
  Oid = {0, nullptr};
}

void FreeValue(AsnAny& Value) {
  switch (Value.asnType) {
    case ASN_OCTETSTRING:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
      // Same layout for every string kind; only blocks the agent made are dynamic.
      if (Value.asnValue.string.dynamic) AgentFree(Value.asnValue.string.stream);
      break;
    case ASN_OBJECTIDENTIFIER:
      AgentFree(Value.asnValue.object.ids);
      break;
    default:
      break;
  }
  Value = {};
  Value.asnType = ASN_NULL;
}

// ---- The two tables ----

constexpr UINT kEntryLength = 9;
constexpr UINT kColumnPos = kEntryLength;
constexpr UINT kIndexPos = kEntryLength + 1;
constexpr UINT kMaxIndexLength = 10;
constexpr UINT kTcpEntry[kEntryLength] = {1, 3, 6, 1, 2, 1, 6, 13, 1};
constexpr UINT kUdpEntry[kEntryLength] = {1, 3, 6, 1, 2, 1, 7, 5, 1};
UINT ViewIds[] = {1, 3, 6, 1, 2, 1};

constexpr int kIpAddressLength = 4;

// The row's index as sub-identifiers (addresses byte by byte in network order, ports in host
// order); every column value is part of the index except the TCP state.
using TIndex = std::array<UINT, kMaxIndexLength>;

struct TRow {
  TIndex Index;
  AsnInteger32 State;
  DWORD ProcessId;  // 0 when read from the plain tables
};

enum class TColumnKind { State, Integer, IpAddress };

struct TColumn {
  TColumnKind Kind;
  UINT IndexPos;  // where the value starts in the index
};

struct TTableShape {
  const UINT* Entry;
  std::span<const TColumn> Columns;  // column c is Columns[c - 1]
  UINT IndexLength;
};

constexpr TColumn kTcpColumns[] = {
    {TColumnKind::State, 0},     {TColumnKind::IpAddress, 0}, {TColumnKind::Integer, 4},
    {TColumnKind::IpAddress, 5}, {TColumnKind::Integer, 9},
};
constexpr TColumn kUdpColumns[] = {{TColumnKind::IpAddress, 0}, {TColumnKind::Integer, 4}};

enum TTableId : size_t { tiTcp, tiUdp, tiCount };
const TTableShape Shapes[tiCount] = {
    {kTcpEntry, kTcpColumns, 10},
    {kUdpEntry, kUdpColumns, 5},
};

std::atomic<TIpHelperTcpRead> TcpReader{nullptr};
std::atomic<TIpHelperUdpRead> UdpReader{nullptr};

void PutAddress(TIndex& Index, UINT Pos, DWORD NetworkAddress) {
  const auto* Bytes = reinterpret_cast<const BYTE*>(&NetworkAddress);
  for (int i = 0; i < kIpAddressLength; ++i) Index[Pos + i] = Bytes[i];
}

// An address of the index back in network order.
uint32_t Address(const TIndex& Index, UINT Pos) {
  BYTE Bytes[kIpAddressLength];
  for (int i = 0; i < kIpAddressLength; ++i) Bytes[i] = static_cast<BYTE>(Index[Pos + i]);
  uint32_t Addr;
  std::memcpy(&Addr, Bytes, sizeof Addr);
  return Addr;
}

TRow TcpRow(DWORD State, DWORD LocalAddr, DWORD LocalPort, DWORD RemoteAddr, DWORD RemotePort, DWORD ProcessId) {
  TRow Row{};
  Row.State = static_cast<AsnInteger32>(State);
  Row.ProcessId = ProcessId;
  PutAddress(Row.Index, 0, LocalAddr);
  Row.Index[4] = static_cast<UINT>(HostPortOf(LocalPort));
  if (!ClearsRemoteEnd(State)) {
    PutAddress(Row.Index, 5, RemoteAddr);
    Row.Index[9] = static_cast<UINT>(HostPortOf(RemotePort));
  }
  return Row;
}

TRow UdpRow(DWORD LocalAddr, DWORD LocalPort, DWORD ProcessId) {
  TRow Row{};
  Row.ProcessId = ProcessId;
  PutAddress(Row.Index, 0, LocalAddr);
  Row.Index[4] = static_cast<UINT>(HostPortOf(LocalPort));
  return Row;
}

// The extended IPv4 tables are read when the walking thread asked for the owners and the
// system has them, and no test set the plain readers: the owners then come from the very
// reads the walks answer from (IpHelperAgentOwners), so a poll reads each table once.
bool ReadsOwnedTables(bool WantOwners) {
  return WantOwners && !TcpReader.load() && !UdpReader.load() && ExtendedTablesAvailable();
}

TIpHelperTcpRead CurrentTcpReader() {
  const TIpHelperTcpRead Read = TcpReader.load();
  return Read ? Read : &GetTcpTable;
}

TIpHelperUdpRead CurrentUdpReader() {
  const TIpHelperUdpRead Read = UdpReader.load();
  return Read ? Read : &GetUdpTable;
}

// One table's rows, unsorted; Owned tells whether they carry their owners.
DWORD ReadTableRows(size_t Table, bool WantOwners, std::vector<TRow>& Rows, bool& Owned) {
  std::vector<DWORD> Buffer;
  Rows.clear();
  Owned = ReadsOwnedTables(WantOwners);
  if (Table == tiTcp) {
    if (Owned) {
      const DWORD Result = ReadOwnedTcp4(Buffer);
      if (Result != NO_ERROR) return Result;
      const auto Read = SizedTableRows<MIB_TCPTABLE_OWNER_PID>(Buffer);
      Rows.reserve(Read.size());
      for (const MIB_TCPROW_OWNER_PID& R : Read)
        Rows.push_back(TcpRow(R.dwState, R.dwLocalAddr, R.dwLocalPort, R.dwRemoteAddr, R.dwRemotePort, R.dwOwningPid));
      return NO_ERROR;
    }
    const TIpHelperTcpRead Read = CurrentTcpReader();
    const DWORD Result = ReadSizedTable(
        [&](void* T, ULONG* Size) { return Read(static_cast<PMIB_TCPTABLE>(T), Size, FALSE); }, sizeof(MIB_TCPROW),
        Buffer);
    if (Result != NO_ERROR) return Result;
    const auto Plain = SizedTableRows<MIB_TCPTABLE>(Buffer);
    Rows.reserve(Plain.size());
    for (const MIB_TCPROW& R : Plain)
      Rows.push_back(TcpRow(R.dwState, R.dwLocalAddr, R.dwLocalPort, R.dwRemoteAddr, R.dwRemotePort, 0));
    return NO_ERROR;
  }
  if (Owned) {
    const DWORD Result = ReadOwnedUdp4(Buffer);
    if (Result != NO_ERROR) return Result;
    const auto Read = SizedTableRows<MIB_UDPTABLE_OWNER_PID>(Buffer);
    Rows.reserve(Read.size());
    for (const MIB_UDPROW_OWNER_PID& R : Read) Rows.push_back(UdpRow(R.dwLocalAddr, R.dwLocalPort, R.dwOwningPid));
    return NO_ERROR;
  }
  const TIpHelperUdpRead Read = CurrentUdpReader();
  const DWORD Result = ReadSizedTable(
      [&](void* T, ULONG* Size) { return Read(static_cast<PMIB_UDPTABLE>(T), Size, FALSE); }, sizeof(MIB_UDPROW),
      Buffer);
  if (Result != NO_ERROR) return Result;
  const auto Plain = SizedTableRows<MIB_UDPTABLE>(Buffer);
  Rows.reserve(Plain.size());
  for (const MIB_UDPROW& R : Plain) Rows.push_back(UdpRow(R.dwLocalAddr, R.dwLocalPort, 0));
  return NO_ERROR;
}

// Index order, one row per index (the first one read wins).
void SortRows(std::vector<TRow>& Rows) {
  std::stable_sort(Rows.begin(), Rows.end(), [](const TRow& A, const TRow& B) { return A.Index < B.Index; });
  Rows.erase(std::unique(Rows.begin(), Rows.end(), [](const TRow& A, const TRow& B) { return A.Index == B.Index; }),
             Rows.end());
}

DWORD ReadRows(size_t Table, bool WantOwners, std::vector<TRow>& Rows, bool& Owned) {
  const DWORD Result = ReadTableRows(Table, WantOwners, Rows, Owned);
  if (Result == NO_ERROR) SortRows(Rows);
  return Result;
}

// ---- Snapshots, one per calling thread ----

struct TSnapshot {
  bool Read[tiCount] = {};
  bool Owned[tiCount] = {};  // read with their owners
  std::vector<TRow> Rows[tiCount];
  std::atomic<bool> WantOwners{false};  // the thread's choice for its next reads
};

struct TThreadSnapshot {
  DWORD ThreadId;
  THandle Thread;  // to notice that the thread has ended
  std::shared_ptr<TSnapshot> Data;
};

bool ThreadEnded(const TThreadSnapshot& S) {
  return S.Thread.Valid() && WaitForSingleObject(S.Thread.Get(), 0) == WAIT_OBJECT_0;
}

struct TSnapshotStore {
  TSnapshotStore() { InitializeCriticalSection(&Lock); }
  CRITICAL_SECTION Lock;
  std::vector<TThreadSnapshot> Threads;
};

// Never destroyed: a worker a stop gave up on may still walk while the process ends.
TSnapshotStore& Store() {
  static TSnapshotStore* const S = new TSnapshotStore;
  return *S;
}

// The calling thread's snapshot when it has one.
std::shared_ptr<TSnapshot> FindThreadSnapshot() {
  TSnapshotStore& S = Store();
  const DWORD Id = GetCurrentThreadId();
  TCritSecGuard Guard(S.Lock);
  for (const TThreadSnapshot& T : S.Threads)
    if (T.ThreadId == Id) return T.Data;
  return nullptr;
}

// The calling thread's snapshot; entries of threads that have ended are dropped here, so a
// thread that walks once and leaves holds no memory beyond the next thread's first walk.
std::shared_ptr<TSnapshot> ThreadSnapshot() {
  TSnapshotStore& S = Store();
  const DWORD Id = GetCurrentThreadId();
  TCritSecGuard Guard(S.Lock);
  // The handle each entry holds keeps its thread's id from being reused, so an entry with
  // our id is ours: no ended-thread check on this path, which runs once per query (asking
  // the system whether a thread has ended costs a server round trip on some platforms).
  for (const TThreadSnapshot& T : S.Threads)
    if (T.ThreadId == Id) return T.Data;
  std::erase_if(S.Threads, ThreadEnded);
  auto Data = std::make_shared<TSnapshot>();
  S.Threads.push_back({Id, THandle(OpenThread(SYNCHRONIZE, FALSE, Id)), Data});
  return Data;
}

void DropSnapshots() {
  TSnapshotStore& S = Store();
  std::vector<TThreadSnapshot> Dropped;
  {
    TCritSecGuard Guard(S.Lock);
    Dropped.swap(S.Threads);
  }
}

// ---- Answering one query ----

// Where a name falls against a table's entry identifier: -1 before every object of the
// table, 0 inside (the name begins with the entry), 1 after.
int Place(const AsnObjectIdentifier& Name, const UINT* Entry) {
  for (UINT i = 0; i < kEntryLength; ++i) {
    if (i >= Name.idLength) return -1;
    if (Name.ids[i] != Entry[i]) return Name.ids[i] < Entry[i] ? -1 : 1;
  }
  return 0;
}

bool HasRowIndex(const AsnObjectIdentifier& Name) {
  if (Name.idLength <= kIndexPos) return false;
  for (size_t t = 0; t < tiCount; ++t) {
    const UINT Column = Name.ids[kColumnPos];
    if (Place(Name, Shapes[t].Entry) == 0 && Column >= 1 && Column <= Shapes[t].Columns.size()) return true;
  }
  return false;
}

struct TAnswer {
  size_t Table;
  UINT Column;
  const TRow* Row;
};

class TQuery {
 public:
  explicit TQuery(std::shared_ptr<TSnapshot> Snapshot) : FSnapshot(std::move(Snapshot)) {}

  DWORD ReadError() const { return FReadError; }

  // The first object after Name; none past the view's end or when a read failed.
  std::optional<TAnswer> Next(const AsnObjectIdentifier& Name) {
    const bool StartsWalk = !HasRowIndex(Name);
    for (size_t t = 0; t < tiCount; ++t) {
      const TTableShape& Shape = Shapes[t];
      const int Where = Place(Name, Shape.Entry);
      if (Where > 0) continue;
      UINT FirstColumn = 1;
      std::span<const UINT> After;
      if (Where == 0 && Name.idLength > kColumnPos) {
        const UINT Column = Name.ids[kColumnPos];
        if (Column > Shape.Columns.size()) continue;
        if (Column >= 1) {
          FirstColumn = Column;
          After = {Name.ids + kIndexPos, Name.idLength - std::min(Name.idLength, kIndexPos)};
        }
      }
      const std::vector<TRow>* Rows = TableRows(t, StartsWalk);
      if (!Rows) return std::nullopt;
      if (Rows->empty()) continue;
      for (UINT Column = FirstColumn; Column <= Shape.Columns.size(); ++Column) {
        auto Row = Rows->begin();
        if (Column == FirstColumn && !After.empty())
          Row = std::upper_bound(Rows->begin(), Rows->end(), After, [&](std::span<const UINT> Key, const TRow& R) {
            return std::lexicographical_compare(Key.begin(), Key.end(), R.Index.begin(),
                                                R.Index.begin() + Shape.IndexLength);
          });
        if (Row != Rows->end()) return TAnswer{t, Column, &*Row};
      }
    }
    return std::nullopt;
  }

  // The object named exactly; none when it does not exist.
  std::optional<TAnswer> Exact(const AsnObjectIdentifier& Name) {
    for (size_t t = 0; t < tiCount; ++t) {
      const TTableShape& Shape = Shapes[t];
      if (Place(Name, Shape.Entry) != 0 || Name.idLength != kIndexPos + Shape.IndexLength) continue;
      const UINT Column = Name.ids[kColumnPos];
      if (Column < 1 || Column > Shape.Columns.size()) return std::nullopt;
      const std::vector<TRow>* Rows = TableRows(t, false);
      if (!Rows) return std::nullopt;
      TIndex Key{};
      std::copy(Name.ids + kIndexPos, Name.ids + Name.idLength, Key.begin());
      auto Row = std::lower_bound(Rows->begin(), Rows->end(), Key,
                                  [](const TRow& R, const TIndex& K) { return R.Index < K; });
      if (Row != Rows->end() && Row->Index == Key) return TAnswer{t, Column, &*Row};
      return std::nullopt;
    }
    return std::nullopt;
  }

 private:
  // A walk's start reads the table anew, once per query; later queries answer from what the
  // thread read last, reading only when it has read nothing yet.
  const std::vector<TRow>* TableRows(size_t Table, bool Fresh) {
    TSnapshot& S = *FSnapshot;
    if (!S.Read[Table] || (Fresh && !FReadNow[Table])) {
      S.Read[Table] = false;
      const DWORD Result = ReadRows(Table, S.WantOwners.load(), S.Rows[Table], S.Owned[Table]);
      if (Result != NO_ERROR) {
        S.Rows[Table].clear();
        FReadError = Result;
        return nullptr;
      }
      S.Read[Table] = true;
      FReadNow[Table] = true;
    }
    return &S.Rows[Table];
  }

  std::shared_ptr<TSnapshot> FSnapshot;
  bool FReadNow[tiCount] = {};
  DWORD FReadError = NO_ERROR;
};

// The answer's name and value in the agent's own memory; false when out of memory.
bool MakeBinding(const TAnswer& A, SnmpVarBind& Binding) {
  const TTableShape& Shape = Shapes[A.Table];
  const UINT Length = kIndexPos + Shape.IndexLength;
  auto* Ids = static_cast<UINT*>(AgentAlloc(Length * sizeof(UINT)));
  if (!Ids) return false;
  std::copy(Shape.Entry, Shape.Entry + kEntryLength, Ids);
  Ids[kColumnPos] = A.Column;
  std::copy(A.Row->Index.begin(), A.Row->Index.begin() + Shape.IndexLength, Ids + kIndexPos);
  Binding.name = {Length, Ids};

  const TColumn& Column = Shape.Columns[A.Column - 1];
  Binding.value = {};
  switch (Column.Kind) {
    case TColumnKind::State:
      Binding.value.asnType = ASN_INTEGER32;
      Binding.value.asnValue.number = A.Row->State;
      break;
    case TColumnKind::Integer:
      Binding.value.asnType = ASN_INTEGER32;
      Binding.value.asnValue.number = static_cast<AsnInteger32>(A.Row->Index[Column.IndexPos]);
      break;
    case TColumnKind::IpAddress: {
      auto* Bytes = static_cast<BYTE*>(AgentAlloc(kIpAddressLength));
      if (!Bytes) {
        FreeOid(Binding.name);
        return false;
      }
      for (int i = 0; i < kIpAddressLength; ++i) Bytes[i] = static_cast<BYTE>(A.Row->Index[Column.IndexPos + i]);
      Binding.value.asnType = ASN_IPADDRESS;
      Binding.value.asnValue.address = {Bytes, kIpAddressLength, TRUE};
      break;
    }
  }
  return true;
}

void SetStatus(AsnInteger32* ErrorStatus, AsnInteger32* ErrorIndex, AsnInteger32 Status, AsnInteger32 Index) {
  if (ErrorStatus) *ErrorStatus = Status;
  if (ErrorIndex) *ErrorIndex = Index;
}

// Every binding is answered before any is changed: on an error the list stays as it came.
BOOL Query(BYTE RequestType, SnmpVarBindList* List, AsnInteger32* ErrorStatus, AsnInteger32* ErrorIndex) {
  SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_NOERROR, 0);
  if (!List || (List->len > 0 && !List->list)) {
    SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 0);
    return FALSE;
  }
  if (RequestType != SNMP_PDU_GETNEXT && RequestType != SNMP_PDU_GET) {
    SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 0);
    return TRUE;
  }
  TQuery Q(ThreadSnapshot());
  std::vector<SnmpVarBind> Answers(List->len);
  const auto Discard = [&](UINT Made) {
    for (UINT i = 0; i < Made; ++i) {
      FreeOid(Answers[i].name);
      FreeValue(Answers[i].value);
    }
  };
  for (UINT i = 0; i < List->len; ++i) {
    const AsnObjectIdentifier& Name = List->list[i].name;
    const std::optional<TAnswer> A = RequestType == SNMP_PDU_GETNEXT ? Q.Next(Name) : Q.Exact(Name);
    if (Q.ReadError() != NO_ERROR) {
      Discard(i);
      SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, static_cast<AsnInteger32>(i + 1));
      SetLastError(Q.ReadError());
      return FALSE;
    }
    if (!A) {
      Discard(i);
      SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_NOSUCHNAME, static_cast<AsnInteger32>(i + 1));
      return TRUE;
    }
    if (!MakeBinding(*A, Answers[i])) {
      Discard(i);
      SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, static_cast<AsnInteger32>(i + 1));
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  for (UINT i = 0; i < List->len; ++i) {
    FreeOid(List->list[i].name);
    FreeValue(List->list[i].value);
    List->list[i] = Answers[i];
  }
  return TRUE;
}

// ---- The six entry points ----

BOOL WINAPI AgentInit(DWORD, HANDLE* TrapEvent, AsnObjectIdentifier* SupportedView) {
  if (TrapEvent) *TrapEvent = nullptr;
  if (SupportedView) *SupportedView = {static_cast<UINT>(std::size(ViewIds)), ViewIds};
  return TRUE;
}

BOOL WINAPI AgentQuery(BYTE RequestType, SnmpVarBindList* List, AsnInteger32* ErrorStatus,
                       AsnInteger32* ErrorIndex) {
  try {
    return Query(RequestType, List, ErrorStatus, ErrorIndex);
  } catch (...) {  // out of memory while reading or sorting a table
    SetStatus(ErrorStatus, ErrorIndex, SNMP_ERRORSTATUS_GENERR, 0);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

void WINAPI AgentClose() { DropSnapshots(); }

INT WINAPI AgentOidCpy(AsnObjectIdentifier* Dst, AsnObjectIdentifier* Src) {
  if (!Dst || !Src || (Src->idLength > 0 && !Src->ids)) return SNMPAPI_ERROR;
  *Dst = {0, nullptr};
  if (Src->idLength == 0) return SNMPAPI_NOERROR;
  auto* Ids = static_cast<UINT*>(AgentAlloc(Src->idLength * sizeof(UINT)));
  if (!Ids) return SNMPAPI_ERROR;
  std::copy(Src->ids, Src->ids + Src->idLength, Ids);
  *Dst = {Src->idLength, Ids};
  return SNMPAPI_NOERROR;
}

// Over the first SubIds sub-identifiers; of two names equal as far as the shorter goes, the
// shorter is the smaller. A nil name counts as empty.
INT WINAPI AgentOidNCmp(AsnObjectIdentifier* A, AsnObjectIdentifier* B, UINT SubIds) {
  const UINT LengthA = A ? std::min(A->idLength, SubIds) : 0;
  const UINT LengthB = B ? std::min(B->idLength, SubIds) : 0;
  for (UINT i = 0; i < std::min(LengthA, LengthB); ++i)
    if (A->ids[i] != B->ids[i]) return A->ids[i] < B->ids[i] ? -1 : 1;
  return LengthA == LengthB ? 0 : (LengthA < LengthB ? -1 : 1);
}

void WINAPI AgentVarBindFree(SnmpVarBind* Binding) {
  if (!Binding) return;
  FreeOid(Binding->name);
  FreeValue(Binding->value);
}

const TSnmpEntries Entries = {
    &AgentInit, &AgentQuery, &AgentClose, &AgentOidCpy, &AgentOidNCmp, &AgentVarBindFree,
};

}  // namespace

const TSnmpEntries& IpHelperAgentEntries() { return Entries; }

bool IpHelperListsTcpRows() {
  std::vector<TRow> Rows;
  bool Owned = false;
  return ReadTableRows(tiTcp, false, Rows, Owned) == NO_ERROR && !Rows.empty();
}

void IpHelperAgentReadOwners(bool Read) { ThreadSnapshot()->WantOwners = Read; }

bool IpHelperAgentOwners(std::vector<TConnOwner>& Owners) {
  Owners.clear();
  const std::shared_ptr<TSnapshot> Data = FindThreadSnapshot();
  if (!Data) return false;
  const TSnapshot& S = *Data;
  for (size_t t = 0; t < tiCount; ++t)
    if (!S.Read[t] || !S.Owned[t]) return false;
  Owners.reserve(S.Rows[tiTcp].size() + S.Rows[tiUdp].size());
  // In index order, TCP before UDP: the order AttachOwners looks them up in.
  for (const TRow& R : S.Rows[tiTcp])
    Owners.push_back({ckTcp, Address(R.Index, 0), static_cast<int32_t>(R.Index[4]), Address(R.Index, 5),
                      static_cast<int32_t>(R.Index[9]), R.ProcessId});
  for (const TRow& R : S.Rows[tiUdp])
    Owners.push_back({ckUdp, Address(R.Index, 0), static_cast<int32_t>(R.Index[4]), 0, 0, R.ProcessId});
  return true;
}

void IpHelperAgentSetTableReaders(TIpHelperTcpRead Tcp, TIpHelperUdpRead Udp) {
  TcpReader.store(Tcp);
  UdpReader.store(Udp);
}

int64_t IpHelperAgentOutstandingBlocks() { return OutstandingBlocks.load(); }
