// TSNMPConns: the TCP/UDP connections monitor, polling MIB-II tcpConnTable and udpTable
// through an SNMP extension agent and logging connections that open, change and close.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ConnValues.h"
#include "common/DatShare.h"
#include "common/PollPacer.h"
#include "engines/PollingTask.h"
#include "netlib/ConnTables.h"
#include "netlib/VelNetLib.h"

class TIniFile;
class TModuleMessages;

constexpr int32_t SNMPConnsDefaultInterval = 400;
// The wait between polls is slept in steps of this length, the run state looked at after each.
constexpr DWORD SNMPConnsWaitStepMs = TPollPacer::StepMs;
// A walk that is still going after this many rows is cut short: no machine has that many.
constexpr size_t SNMPConnsMaxWalkRows = 1u << 20;
// The reads that give the owners take at most about this share of the monitor's time.
constexpr uint64_t SNMPConnsOwnerReadShare = 10;
// The start could not poll: neither the system's agent nor the own one was ready.
constexpr int SNMPConnsErrorNoAgent = ERROR_MOD_NOT_FOUND;

// Log messages: language keys and built-in texts.
constexpr int MsgConnMonitorStarted = 1201;
constexpr int MsgConnMonitorStopped = 1202;
constexpr int MsgConnOpened = 1203;
constexpr int MsgConnStateChanged = 1204;
constexpr int MsgConnClosed = 1205;
constexpr int MsgConnPollFailed = 1206;
constexpr int MsgConnPollResumed = 1207;
constexpr char DefaultMsgConnMonitorStarted[] = "Monitoring started.";
constexpr char DefaultMsgConnMonitorStopped[] = "Monitoring stopped.";
constexpr char DefaultMsgConnOpened[] = "Opened: %s, local-%s  remote-%s, %s";
constexpr char DefaultMsgConnStateChanged[] = "Status changed: %s, local-%s  remote-%s, %s";
constexpr char DefaultMsgConnClosed[] = "Closed: %s, local-%s  remote-%s";
constexpr char DefaultMsgConnPollFailed[] = "Polling failed: %s";
constexpr char DefaultMsgConnPollResumed[] = "Polling resumed.";

// The monitor's message table (language section SectionSNMPConn).
TModuleMessages& SNMPConnsMessages();
// Replaces the monitor's messages from the language file, each key keeping the text in
// use when it is missing. False when no file is open.
bool LoadSNMPConnsMessages(TIniFile& LanguageFile);

// The log line of Key (1203-1205) for a record: protocol, local end, remote end, state.
// IPv6 ends are written "[address]:port".
std::string FormatConnEvent(int Key, const TConnInfo& Conn);

// Test hook: the records and process names that every monitor holds together.
int64_t SNMPConnsLiveBlocks();

// Where the monitor reads its tables. The system's agent is the SNMP binding's; when it
// is not ready, or a complete TCP walk of it finds nothing while Own says the machine
// has TCP rows, the monitor moves to Own for the rest of its life.
// The IPv4 rows always come from the agent in use. Where the system has the extended
// tables, each poll adds the IPv6 rows (one read per table), and a poll that reads the
// owners (see TSNMPConns::OwnersDue) reads those tables with their owners and gets the
// IPv4 rows' owners: from the own agent's reads for its walks when it is in use (asked
// for by OwnReadOwners, handed over by OwnOwners), else from one extended read per table.
struct TSNMPConnsAgents {
  const TSnmpEntries* Own;     // nil: the system's agent or nothing
  bool (*OwnListsTcpRows)();   // nil: never moves because of an empty TCP walk
  // Whether the own agent's next walks on this thread read the owners; nil: never.
  void (*OwnReadOwners)(bool Read);
  // The owners of the rows the own agent's last walks read on this thread; nil or false:
  // none known.
  bool (*OwnOwners)(std::vector<TConnOwner>& Owners);
};
// The program's choice: the own agent over IP Helper.
TSNMPConnsAgents ProgramConnsAgents();

class TSNMPConns : public TLumidexModule<IHostSNMPConn, TPollingTask> {
 public:
  explicit TSNMPConns(const TSNMPConnsAgents& Agents = ProgramConnsAgents());

  LUMIDEX_SNMPCONN_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // True once the monitor reads the own agent's tables (worker; read it while stopped).
  bool UsingOwnAgent() const { return FAgent == FAgents.Own && FAgent; }

  // First record of the list; changed by the worker under the data lock.
  TConnInfo* ConnList = nullptr;
  // Rows after which a walk is cut short. Set while stopped.
  size_t MaxWalkRows = SNMPConnsMaxWalkRows;
  // Milliseconds for the owners' cadence; nil is GetTickCount64. Set while stopped.
  std::function<uint64_t()> Clock;
  // A process's image name; nil is ProcessImageName. Set while stopped.
  std::function<std::string(uint32_t)> NameOf;

 protected:
  ~TSNMPConns() override;
  // The run's start is announced by the worker once it knows it can poll.
  void AnnounceRunStart() override {}
  std::string RunStartedLogLine() override;
  std::string RunEndedLogLine() override;
  void ReadSettings(const TIniFile& Ini) override;
  TPollOutcome PollOnce() override;
  WPARAM PolledList() override { return reinterpret_cast<WPARAM>(ConnList); }
  std::string PollFailedLogLine(DWORD Code) override;
  std::string PollResumedLogLine() override;

 private:
  struct TTableShape;
  // How a walk ended: every row read, or cut short (an agent fault, its code in
  // FWalkError), or stopped.
  enum class TWalkEnd { Complete, CutShort, Stopped };

  static DWORD Worker(TLumidexTask* Task);
  void Run();
  // On the worker: the agent the polls use, moving to the own one when the system's is
  // not ready; false when neither can poll.
  bool PrepareAgent();
  bool UseOwnAgent();
  TWalkEnd WalkTable(const TTableShape& Table, std::vector<TConnRow>& Rows);
  TWalkEnd CutShort(DWORD Code);
  // Applies one poll whose walks both ended to the list in one locked step; lines to log
  // go to Lines. Without Complete6 no IPv6 record is closed.
  bool ApplyPoll(bool Complete6, std::vector<std::string>& Lines);
  // Owners are read in a poll while the time their reads add stays within a share of the
  // time since the last poll that read them: where they come at little cost (on most
  // systems the read that gives them gives the rows too) every poll reads them; where a
  // system finds them slowly (one was seen to take fifty times as long as the rows alone)
  // they are refreshed less often and the polls between read the rows alone.
  bool OwnersDue();
  // The time the reads of a poll took, for the next OwnersDue.
  void NoteReadTime(bool Owners, uint64_t Took);
  uint64_t Now() const;
  // After the walks: the IPv6 rows, and with Owners the owners of every row, where the
  // system has the extended tables. False when an IPv6 read failed.
  bool AddExtendedRows(bool Owners);
  // 1 appended, 0 appended as the first, -1 listed already (state taken over, and the
  // owner when OwnerKnown).
  int MergeConn(const TConnRow& Row, bool OwnerKnown, std::vector<std::string>* Lines);
  // Looks up, outside the data lock, the names of the owners the poll's rows give to
  // new records and to records whose owner changed.
  void LookUpNames();
  // Gives the record the owner Pid and its name as LookUpNames found it.
  void SetOwner(TConnInfo& Conn, uint32_t Pid);
  // Sweeping: unseen records closed (when their family's Remove) and Seen reset; clearing:
  // all freed.
  void SweepConns(bool Clear, bool Remove4, bool Remove6, std::vector<std::string>* Lines);

  TSNMPConnsAgents FAgents;
  DWORD FWalkError = 0;
  TSnmpEntries FSystem{};       // the binding's entries, copied while the reference is held
  bool FSnmpHeld = false;       // this engine's reference on the SNMP binding
  bool FSystemReady = false;    // the system's agent initialised with every entry the polls call
  int FSystemError = 0;         // why it is not
  bool FOwnInitialised = false;
  bool FOwnFailed = false;
  const TSnmpEntries* FAgent = nullptr;  // the agent the polls use (worker)
  TConnInfo* FTail = nullptr;
  std::unordered_map<TConnRow, TConnInfo*, TConnKeyHash, TConnKeyEqual> FIndex;
  // One poll's rows: IPv4 from the walks, then the IPv6 ones.
  std::vector<TConnRow> FTcpRows;
  std::vector<TConnRow> FUdpRows;
  std::vector<TConnRow> FRows6;
  std::vector<std::string> FLines;  // a poll's lines to log, kept for their capacity
  bool FOwnersKnown = false;  // this poll knows the IPv4 rows' owners
  bool FOwners6Known = false;  // and the IPv6 rows'
  uint64_t FOwnersReadAt = 0;   // when the last poll that read the owners ended
  uint64_t FOwnersSpacing = 0;  // the time from then until the next one
  uint64_t FPlainReadMs = 0;    // what the reads of the last poll without owners took
  std::vector<TConnOwner> FOwners;
  std::vector<DWORD> FOwnedTcp;
  std::vector<DWORD> FOwnedUdp;
  // Names looked up in this poll. A record keeps its name while its owner stays, so only
  // new records and changed owners look names up; a cache across polls would have to
  // tell a reused pid by its process's start time, which costs the same open.
  std::unordered_map<uint32_t, std::string> FNames;
};
