// TSNMPConns: the poll loop, the two table walks, the merge into the connection list
// and the log messages.
#include "engines/HostSNMP_IP.h"

#include <snmp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "common/ModuleMessages.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "netlib/IpHelperAgent.h"

namespace {

constexpr UINT ColumnOidLength = 10;  // 1.3.6.1.2.1.<group>.<table>.1.<column>
constexpr size_t MaxColumns = 5;

// In binding order: the state column last, because the walk's end is tested on it.
UINT TcpColumnIds[5][ColumnOidLength] = {
    {1, 3, 6, 1, 2, 1, 6, 13, 1, 2},  // tcpConnLocalAddress
    {1, 3, 6, 1, 2, 1, 6, 13, 1, 3},  // tcpConnLocalPort
    {1, 3, 6, 1, 2, 1, 6, 13, 1, 4},  // tcpConnRemAddress
    {1, 3, 6, 1, 2, 1, 6, 13, 1, 5},  // tcpConnRemPort
    {1, 3, 6, 1, 2, 1, 6, 13, 1, 1},  // tcpConnState
};
UINT UdpColumnIds[2][ColumnOidLength] = {
    {1, 3, 6, 1, 2, 1, 7, 5, 1, 1},  // udpLocalAddress
    {1, 3, 6, 1, 2, 1, 7, 5, 1, 2},  // udpLocalPort
};

// What a binding's value is read into.
enum TField { fLocalAddr, fLocalPort, fRemoteAddr, fRemotePort, fState };

bool AgentComplete(const TSnmpEntries& A) {
  return A.SnmpExtensionInit && A.SnmpExtensionQuery && A.SnmpUtilOidCpy && A.SnmpUtilOidNCmp &&
         A.SnmpUtilVarBindFree;
}

std::atomic<int64_t> LiveBlocks{0};

// A record of the row's values, owner not yet set.
TConnInfo* NewConn(const TConnRow& Row) {
  auto* Conn = new TConnInfo{};
  ++LiveBlocks;
  Conn->Kind = Row.Kind;
  Conn->LocalAddr = Row.LocalAddr;
  Conn->LocalPort = Row.LocalPort;
  Conn->RemoteAddr = Row.RemoteAddr;
  Conn->RemotePort = Row.RemotePort;
  Conn->ConnState = Row.ConnState;
  Conn->Seen = 1;
  Conn->Family = Row.Family;
  std::memcpy(Conn->LocalAddr6, Row.LocalAddr6, 16);
  std::memcpy(Conn->RemoteAddr6, Row.RemoteAddr6, 16);
  Conn->LocalScope = Row.LocalScope;
  Conn->RemoteScope = Row.RemoteScope;
  return Conn;
}

void FreeName(TConnInfo& Conn) {
  if (!Conn.ProcessName) return;
  delete[] Conn.ProcessName;
  Conn.ProcessName = nullptr;
  --LiveBlocks;
}

void FreeConn(TConnInfo* Conn) {
  FreeName(*Conn);
  delete Conn;
  --LiveBlocks;
}

// The walk's bindings: names and values released on every way out.
class TWalkBindings {
 public:
  TWalkBindings(const TSnmpEntries& Agent, size_t Count) : FAgent(Agent), FCount(Count) {
    for (SnmpVarBind& B : FBinds) {
      B = SnmpVarBind{};
      B.value.asnType = ASN_NULL;
    }
  }
  ~TWalkBindings() {
    for (size_t i = 0; i < FCount; ++i) {
      FAgent.SnmpUtilVarBindFree(&FBinds[i]);
      FBinds[i] = SnmpVarBind{};
    }
  }
  TWalkBindings(const TWalkBindings&) = delete;
  TWalkBindings& operator=(const TWalkBindings&) = delete;

  SnmpVarBind& operator[](size_t i) { return FBinds[i]; }
  SnmpVarBindList List() { return SnmpVarBindList{FBinds, static_cast<UINT>(FCount)}; }

  // Frees the values the last answer brought, keeping the names the next query goes on
  // from: an agent that overwrites a value without freeing it leaks nothing of ours.
  void ReleaseValues() {
    for (size_t i = 0; i < FCount; ++i) {
      SnmpVarBind& B = FBinds[i];
      if (B.value.asnType == ASN_NULL) continue;
      const AsnObjectIdentifier Name = B.name;
      B.name = AsnObjectIdentifier{};
      FAgent.SnmpUtilVarBindFree(&B);
      B.name = Name;
      B.value = AsnAny{};
      B.value.asnType = ASN_NULL;
    }
  }

 private:
  const TSnmpEntries& FAgent;
  size_t FCount;
  SnmpVarBind FBinds[MaxColumns];
};

}  // namespace

struct TSNMPConns::TTableShape {
  int32_t Kind;
  size_t Columns;
  UINT (*ColumnIds)[ColumnOidLength];
  TField Fields[MaxColumns];
  UINT IndexLength;  // sub-identifiers after the column
  size_t EndBinding;  // the column the walk's end is tested on
};

// ---- Messages ----

LUMIDEX_MODULE_MESSAGES(SNMPConnsMessages, SectionSNMPConn,
                        {{MsgConnMonitorStarted, DefaultMsgConnMonitorStarted},
                         {MsgConnMonitorStopped, DefaultMsgConnMonitorStopped},
                         {MsgConnOpened, DefaultMsgConnOpened},
                         {MsgConnStateChanged, DefaultMsgConnStateChanged},
                         {MsgConnClosed, DefaultMsgConnClosed},
                         {MsgConnPollFailed, DefaultMsgConnPollFailed},
                         {MsgConnPollResumed, DefaultMsgConnPollResumed}})

bool LoadSNMPConnsMessages(TIniFile& LanguageFile) {
  return SNMPConnsMessages().Load(LanguageFile);
}

std::string FormatConnEvent(int Key, const TConnInfo& Conn) {
  const TModuleMessages& M = SNMPConnsMessages();
  if (Conn.Kind != ckTcp && Conn.Kind != ckUdp) return M.Format(Key, {"", "", "", ""});
  TConnInfo Ends = Conn;
  Ends.ProcessName = nullptr;  // not part of the line
  const TConnRow Row = ConnRowOf(Ends);
  if (Conn.Kind == ckTcp)
    return M.Format(Key, {"TCP", ConnEndText(Row, true), ConnEndText(Row, false), ConnStateText(Conn.ConnState)});
  return M.Format(Key, {"UDP", ConnEndText(Row, true), " _ ", " _ "});
}

int64_t SNMPConnsLiveBlocks() { return LiveBlocks.load(); }

TSNMPConnsAgents ProgramConnsAgents() {
  return TSNMPConnsAgents{&IpHelperAgentEntries(), &IpHelperListsTcpRows, &IpHelperAgentReadOwners,
                          &IpHelperAgentOwners};
}

// ---- Engine ----

TSNMPConns::TSNMPConns(const TSNMPConnsAgents& Agents) : TLumidexModule(SNMPConnsDefaultInterval), FAgents(Agents) {
  ThreadProc = &Worker;
  SettingsSection = SectionSNMPConn;
  if (SnmpLibLoad() > 0) {
    FSnmpHeld = true;
    FSystem = SnmpApi;  // stays valid while the reference is held
    if (!AgentComplete(FSystem)) {
      FSystemError = ERROR_PROC_NOT_FOUND;
    } else {
      HANDLE Trap = nullptr;
      AsnObjectIdentifier View{};
      if (FSystem.SnmpExtensionInit(0, &Trap, &View))
        FSystemReady = true;
      else
        FSystemError = static_cast<int>(GetLastError());
    }
  } else {
    FSystemError = static_cast<int>(GetLastError());
  }
  if (!FSystemReady && FSystemError == 0) FSystemError = SNMPConnsErrorNoAgent;
  FAgent = FSystemReady ? &FSystem : nullptr;
  // Without an agent of its own the monitor cannot poll at all: say so at once.
  if (!FSystemReady && !FAgents.Own) LastError = FSystemError;
  FIndex.max_load_factor(0.5f);
}

// Runs once the worker has ended.
TSNMPConns::~TSNMPConns() {
  SweepConns(true, false, false, nullptr);
  if (FOwnInitialised && FAgents.Own->SnmpExtensionClose) FAgents.Own->SnmpExtensionClose();
  if (FSystemReady && FSystem.SnmpExtensionClose) FSystem.SnmpExtensionClose();
  if (FSnmpHeld) SnmpLibFree();
}

void TSNMPConns::ReadSettings(const TIniFile& Ini) {
  ReadUpdateInterval(Ini, SectionSNMPConn);
}

std::string TSNMPConns::RunStartedLogLine() {
  return SNMPConnsMessages().Text(MsgConnMonitorStarted);
}

std::string TSNMPConns::RunEndedLogLine() {
  return SNMPConnsMessages().Text(MsgConnMonitorStopped);
}

std::string TSNMPConns::PollFailedLogLine(DWORD Code) {
  return SNMPConnsMessages().Format(MsgConnPollFailed, {ErrorLogText(Code)});
}

std::string TSNMPConns::PollResumedLogLine() {
  return SNMPConnsMessages().Text(MsgConnPollResumed);
}

TConnInfo* STDMETHODCALLTYPE TSNMPConns::GetConnectionList() {
  return ConnList;
}

DWORD TSNMPConns::Worker(TLumidexTask* Task) {
  if (Task) static_cast<TSNMPConns*>(Task)->Run();
  return 0;
}

bool TSNMPConns::UseOwnAgent() {
  if (FOwnFailed || !FAgents.Own) return false;
  const TSnmpEntries& Own = *FAgents.Own;
  if (!FOwnInitialised) {
    HANDLE Trap = nullptr;
    AsnObjectIdentifier View{};
    if (!AgentComplete(Own) || !Own.SnmpExtensionInit(0, &Trap, &View)) {
      FOwnFailed = true;
      return false;
    }
    FOwnInitialised = true;
  }
  FAgent = &Own;
  return true;
}

bool TSNMPConns::PrepareAgent() {
  return FAgent || UseOwnAgent();
}

void TSNMPConns::Run() {
  const bool Ready = PrepareAgent();
  {
    TDataChange Change(*this);
    if (!Change) return;
    SweepConns(true, false, false, nullptr);
    if (Ready) PostNotify(0, MN_RUN_STARTED);
  }
  if (!Ready) {
    // Every start that cannot poll says why; the base posts the run's end.
    LastError = FSystemError;
    return;
  }
  RunPolls();
}

// A walk cut short keeps the list: the tables are read again, less often.
TSNMPConns::TPollOutcome TSNMPConns::PollOnce() {
  static const TTableShape Tcp{ckTcp, 5, TcpColumnIds, {fLocalAddr, fLocalPort, fRemoteAddr, fRemotePort, fState},
                              10, 4};
  static const TTableShape Udp{ckUdp, 2, UdpColumnIds, {fLocalAddr, fLocalPort}, 5, 1};
  FLines.clear();
  bool Owners;
  uint64_t ReadStart;
  TWalkEnd End;
  for (;;) {
    Owners = ExtendedTablesAvailable() && OwnersDue();
    if (UsingOwnAgent() && FAgents.OwnReadOwners) FAgents.OwnReadOwners(Owners);
    ReadStart = Now();
    End = WalkTable(Tcp, FTcpRows);
    if (End == TWalkEnd::Stopped) return TPollOutcome::Stopped;
    // The system's agent may know no TCP table at all (some have none): the own agent
    // takes over for good, and this poll is taken again from it.
    if (End == TWalkEnd::Complete && FTcpRows.empty() && FAgent == &FSystem && FAgents.OwnListsTcpRows &&
        FAgents.OwnListsTcpRows() && UseOwnAgent()) {
      if (!Checkpoint()) return TPollOutcome::Stopped;
      continue;
    }
    break;
  }
  if (End == TWalkEnd::Complete) End = WalkTable(Udp, FUdpRows);
  if (End == TWalkEnd::Stopped) return TPollOutcome::Stopped;
  if (End == TWalkEnd::Complete) {
    const bool Complete6 = AddExtendedRows(Owners);
    NoteReadTime(Owners, Now() - ReadStart);
    LookUpNames();
    if (!ApplyPoll(Complete6, FLines)) return TPollOutcome::Stopped;
  } else if (FWalkError) {
    LastError = static_cast<int>(FWalkError);  // kept for the window
  }
  NotePoll(End == TWalkEnd::Complete ? 0 : FWalkError);
  for (const std::string& Line : FLines) WriteLog(Line);
  FLines.clear();
  return End == TWalkEnd::Complete ? TPollOutcome::Done : TPollOutcome::Failed;
}

TSNMPConns::TWalkEnd TSNMPConns::CutShort(DWORD Code) {
  FWalkError = Code;
  return TWalkEnd::CutShort;
}

// Reads one table row by row. The walk ends when the tested column leaves its table or
// the agent says its view has ended (Complete), and is cut short by anything that is
// not a well-formed next row: a failed query or another error status, a binding out of
// its column or on another row than the others, a value of the wrong type or size, a
// row not beyond the one before (an agent that stays put), or an absurd row count.
TSNMPConns::TWalkEnd TSNMPConns::WalkTable(const TTableShape& Table, std::vector<TConnRow>& Rows) {
  Rows.clear();
  const TSnmpEntries& Agent = *FAgent;
  TWalkBindings Binds(Agent, Table.Columns);
  AsnObjectIdentifier Columns[MaxColumns];
  for (size_t i = 0; i < Table.Columns; ++i) {
    Columns[i] = AsnObjectIdentifier{ColumnOidLength, Table.ColumnIds[i]};
    if (!Agent.SnmpUtilOidCpy(&Binds[i].name, &Columns[i])) return CutShort(ERROR_NOT_ENOUGH_MEMORY);
  }
  SnmpVarBindList List = Binds.List();
  const UINT NameLength = ColumnOidLength + Table.IndexLength;
  UINT Previous[ColumnOidLength] = {};
  bool HavePrevious = false;
  for (;;) {
    if (!Checkpoint()) return TWalkEnd::Stopped;
    Binds.ReleaseValues();
    AsnInteger32 Status = SNMP_ERRORSTATUS_NOERROR;
    AsnInteger32 ErrorIndex = 0;
    SetLastError(0);
    if (!Agent.SnmpExtensionQuery(SNMP_PDU_GETNEXT, &List, &Status, &ErrorIndex)) {
      const DWORD Code = GetLastError();
      return CutShort(Code ? Code : static_cast<DWORD>(ERROR_GEN_FAILURE));
    }
    // No next object in the agent's view: the table has been read to its end.
    if (Status == SNMP_ERRORSTATUS_NOSUCHNAME) return TWalkEnd::Complete;
    if (Status != SNMP_ERRORSTATUS_NOERROR) return CutShort(ERROR_GEN_FAILURE);
    SnmpVarBind& End = Binds[Table.EndBinding];
    if (Agent.SnmpUtilOidNCmp(&End.name, &Columns[Table.EndBinding], ColumnOidLength) != 0)
      return TWalkEnd::Complete;
    if (Rows.size() >= MaxWalkRows) return CutShort(ERROR_INVALID_DATA);
    if (End.name.idLength != NameLength || !End.name.ids) return CutShort(ERROR_INVALID_DATA);
    const UINT* Index = End.name.ids + ColumnOidLength;
    if (HavePrevious &&
        !std::lexicographical_compare(Previous, Previous + Table.IndexLength, Index, Index + Table.IndexLength))
      return CutShort(ERROR_INVALID_DATA);
    TConnRow Row{};
    Row.Kind = Table.Kind;
    for (size_t i = 0; i < Table.Columns; ++i) {
      const SnmpVarBind& B = Binds[i];
      if (B.name.idLength != NameLength || !B.name.ids ||
          std::memcmp(B.name.ids, Table.ColumnIds[i], ColumnOidLength * sizeof(UINT)) != 0 ||
          std::memcmp(B.name.ids + ColumnOidLength, Index, Table.IndexLength * sizeof(UINT)) != 0)
        return CutShort(ERROR_INVALID_DATA);
      const TField Field = Table.Fields[i];
      if (Field == fLocalAddr || Field == fRemoteAddr) {
        const AsnOctetString& A = B.value.asnValue.address;
        if (B.value.asnType != ASN_IPADDRESS || A.length != 4 || !A.stream) return CutShort(ERROR_INVALID_DATA);
        std::memcpy(Field == fLocalAddr ? &Row.LocalAddr : &Row.RemoteAddr, A.stream, 4);
      } else {
        if (B.value.asnType != ASN_INTEGER) return CutShort(ERROR_INVALID_DATA);
        const int32_t N = B.value.asnValue.number;
        (Field == fLocalPort ? Row.LocalPort : Field == fRemotePort ? Row.RemotePort : Row.ConnState) = N;
      }
    }
    std::memcpy(Previous, Index, Table.IndexLength * sizeof(UINT));
    HavePrevious = true;
    Rows.push_back(Row);
  }
}

uint64_t TSNMPConns::Now() const { return Clock ? Clock() : GetTickCount64(); }

bool TSNMPConns::OwnersDue() { return Now() - FOwnersReadAt >= FOwnersSpacing; }

void TSNMPConns::NoteReadTime(bool Owners, uint64_t Took) {
  if (!Owners) {
    FPlainReadMs = Took;
    return;
  }
  FOwnersSpacing = (Took > FPlainReadMs ? Took - FPlainReadMs : 0) * SNMPConnsOwnerReadShare;
  FOwnersReadAt = Now();
}

bool TSNMPConns::AddExtendedRows(bool Owners) {
  FOwnersKnown = FOwners6Known = false;
  FRows6.clear();
  if (!ExtendedTablesAvailable()) return true;
  if (Owners && UsingOwnAgent()) {
    FOwnersKnown = FAgents.OwnOwners && FAgents.OwnOwners(FOwners);
  } else if (Owners && ReadOwnedTcp4(FOwnedTcp) == NO_ERROR && ReadOwnedUdp4(FOwnedUdp) == NO_ERROR) {
    FOwners = OwnersOf(FOwnedTcp, FOwnedUdp);
    FOwnersKnown = true;
  }
  if (FOwnersKnown) {
    AttachOwners(FTcpRows, FOwners);
    AttachOwners(FUdpRows, FOwners);
  }
  std::vector<TConnRow> Udp6;
  const bool Read = ReadConns6(ckTcp, Owners, FRows6) == NO_ERROR && ReadConns6(ckUdp, Owners, Udp6) == NO_ERROR;
  if (!Read) {
    FRows6.clear();
    return false;
  }
  FOwners6Known = Owners;
  FRows6.insert(FRows6.end(), std::make_move_iterator(Udp6.begin()), std::make_move_iterator(Udp6.end()));
  return true;
}

bool TSNMPConns::ApplyPoll(bool Complete6, std::vector<std::string>& Lines) {
  TDataChange Change(*this);
  if (!Change) return false;
  std::vector<std::string>* Log = LogEnabled ? &Lines : nullptr;
  // New records come in this order: IPv4 TCP, IPv6 TCP, IPv4 UDP, IPv6 UDP.
  const auto Udp6 = std::find_if(FRows6.begin(), FRows6.end(), [](const TConnRow& R) { return R.Kind != ckTcp; });
  for (const TConnRow& Row : FTcpRows) MergeConn(Row, FOwnersKnown, Log);
  for (auto It = FRows6.begin(); It != Udp6; ++It) MergeConn(*It, FOwners6Known, Log);
  for (const TConnRow& Row : FUdpRows) MergeConn(Row, FOwnersKnown, Log);
  for (auto It = Udp6; It != FRows6.end(); ++It) MergeConn(*It, FOwners6Known, Log);
  // A read that failed did not see every row: none of its family counts as closed.
  SweepConns(false, true, Complete6, Log);
  return true;
}

void TSNMPConns::LookUpNames() {
  FNames.clear();
  // Only the worker changes the index, so it reads it without the lock.
  const auto Need = [this](const TConnRow& Row) {
    if (Row.ProcessId == 0 || FNames.count(Row.ProcessId)) return;
    const auto Listed = FIndex.find(Row);
    if (Listed != FIndex.end() && Listed->second->ProcessId == Row.ProcessId) return;
    FNames.emplace(Row.ProcessId, NameOf ? NameOf(Row.ProcessId) : ProcessImageName(Row.ProcessId));
  };
  if (FOwnersKnown) {
    for (const TConnRow& Row : FTcpRows) Need(Row);
    for (const TConnRow& Row : FUdpRows) Need(Row);
  }
  if (FOwners6Known)
    for (const TConnRow& Row : FRows6) Need(Row);
}

void TSNMPConns::SetOwner(TConnInfo& Conn, uint32_t Pid) {
  Conn.ProcessId = Pid;
  FreeName(Conn);
  if (Pid == 0) return;
  const auto It = FNames.find(Pid);
  if (It == FNames.end() || It->second.empty()) return;
  const std::string& Name = It->second;
  Conn.ProcessName = new char[Name.size() + 1];
  ++LiveBlocks;
  std::memcpy(Conn.ProcessName, Name.c_str(), Name.size() + 1);
}

int TSNMPConns::MergeConn(const TConnRow& Row, bool OwnerKnown, std::vector<std::string>* Lines) {
  const auto [It, Inserted] = FIndex.try_emplace(Row, nullptr);
  if (!Inserted) {
    TConnInfo& Listed = *It->second;
    if (Listed.ConnState != Row.ConnState) {
      Listed.ConnState = Row.ConnState;
      if (Lines) Lines->push_back(FormatConnEvent(MsgConnStateChanged, Listed));
    }
    // A new owner is no event of the connection: no line.
    if (OwnerKnown && Listed.ProcessId != Row.ProcessId) SetOwner(Listed, Row.ProcessId);
    Listed.Seen = 1;
    return -1;
  }
  TConnInfo* Conn = NewConn(Row);
  It->second = Conn;
  if (OwnerKnown) SetOwner(*Conn, Row.ProcessId);
  const bool First = !ConnList;
  if (First)
    ConnList = Conn;
  else
    FTail->Next = Conn;
  FTail = Conn;
  if (Lines) Lines->push_back(FormatConnEvent(MsgConnOpened, *Conn));
  return First ? 0 : 1;
}

void TSNMPConns::SweepConns(bool Clear, bool Remove4, bool Remove6, std::vector<std::string>* Lines) {
  if (Clear) {
    while (TConnInfo* Conn = ConnList) {
      ConnList = Conn->Next;
      FreeConn(Conn);
    }
    FTail = nullptr;
    FIndex.clear();
    return;
  }
  TConnInfo* Prev = nullptr;
  for (TConnInfo* Conn = ConnList; Conn;) {
    TConnInfo* Next = Conn->Next;
    if (!Conn->Seen && (Conn->Family == cfIPv6 ? Remove6 : Remove4)) {
      if (Lines) Lines->push_back(FormatConnEvent(MsgConnClosed, *Conn));
      (Prev ? Prev->Next : ConnList) = Next;
      FIndex.erase(ConnRowOf(*Conn));
      FreeConn(Conn);
    } else {
      Conn->Seen = 0;
      Prev = Conn;
    }
    Conn = Next;
  }
  FTail = Prev;
}
