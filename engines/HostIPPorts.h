// TIPPorts: the IP ports scanner engine, finding the open TCP ports of a list of hosts.
#pragma once

// winsock2.h must come before anything that could pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/DatShare.h"
#include "common/Handles.h"
#include "common/LmTask.h"
#include "common/ScanTargets.h"
#include "common/Settings.h"
#include "engines/PortProber.h"

class TIniFile;
class TModuleMessages;

constexpr int32_t IPPortsDefaultPortNumStart = 1;
constexpr int32_t IPPortsDefaultPortNumEnd = 8192;
static_assert(MaxParallelConnects == static_cast<int32_t>(ProbeMaxWindow));
// Connects in flight across every host of a run: far below what the system's sockets
// and ephemeral ports allow.
constexpr uint32_t IPPortsConnectBudget = 2048;
constexpr DWORD IPPortsStopTimeout = 1000;
// Hosts scanned at once; the next starts as one ends. At the default window of 64
// connects, 64 hosts ask for twice the connect budget, so hosts that answer slowly do
// not leave it idle, while a /16 does not become 65,534 threads.
constexpr uint32_t IPPortsHostsAtOnce = 64;

// AddHost's codes for a refused range entry. The window shows texts of its own for
// them; the system's ("The data is invalid.", "Not enough quota is available to process
// this command.") do not mislead where one of them is shown instead.
constexpr int IPPortsErrorBadRange = ERROR_INVALID_DATA;
constexpr int IPPortsErrorTooManyHosts = ERROR_NOT_ENOUGH_QUOTA;
// A host listed by name whose name resolves to the address of another listed host is
// refused for good (Progress = minus this code, its IP the address it resolved to):
// two entries for one address are one host.
constexpr int IPPortsErrorSameAddress = ERROR_ALREADY_EXISTS;

// Log messages: language keys and built-in texts.
constexpr int MsgScanStarted = 1301;
constexpr int MsgScanStopped = 1302;
constexpr int MsgPortFound = 1303;
constexpr int MsgWinSockError = 1351;
constexpr int MsgEntryMalformed = 1352;
constexpr int MsgEntryTooMany = 1353;
constexpr int MsgSameAddress = 1354;
constexpr int MsgNameNotFound = 1355;
constexpr int MsgLookupFailed = 1356;
constexpr char DefaultMsgScanStarted[] = "Port scan started \"%s\" (%s).";
constexpr char DefaultMsgScanStopped[] = "Port scan stopped \"%s\" (%s).";
constexpr char DefaultMsgPortFound[] = "Found port %s: %.3d, service \"%s\".";
constexpr char DefaultMsgWinSockError[] = "ERROR: Can't initialize WinSock 2. Code: %d. Description: %s";
constexpr char DefaultMsgEntryMalformed[] = "Host list entry \"%s\" refused: not a valid address range.";
constexpr char DefaultMsgEntryTooMany[] = "Host list entry \"%s\" refused: more than %d hosts.";
constexpr char DefaultMsgSameAddress[] = "Host list entry \"%s\" refused: same address as %s.";
constexpr char DefaultMsgNameNotFound[] = "Host \"%s\" not scanned: name not found.";
constexpr char DefaultMsgLookupFailed[] = "Host \"%s\" not scanned: name lookup failed. Code: %d. Description: %s";

// The scanner's message table (language section SectionIPPorts).
TModuleMessages& IPPortsMessages();
// Replaces the scanner's messages from the language file, each key with the text in
// use as its default. False when no file is open.
bool LoadIPPortsMessages(TIniFile& LanguageFile);
// The text in use for a message key (empty for an unknown key).
std::string IPPortsMessage(int Key);
// The found-port log line (message 1303) for Port on IP; nil Service is written empty.
std::string FormatFoundPort(const char* IP, uint32_t Port, const char* Service);

class TIPPorts : public TLumidexModule<IIPPorts> {
 public:
  TIPPorts();

  LUMIDEX_IPPORTS_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // Taken by each host's scan when it begins; the UI thread changes them in LoadSettings.
  std::atomic<int32_t> PortNumStart{IPPortsDefaultPortNumStart};
  std::atomic<int32_t> PortNumEnd{IPPortsDefaultPortNumEnd};
  std::atomic<int32_t> ParallelConnects{DefaultParallelConnects};
  std::atomic<int32_t> ProbeTimeout{DefaultProbeTimeout};
  std::atomic<int32_t> ProbeRetries{DefaultProbeRetries};
  std::atomic<bool> AdaptiveTiming{DefaultAdaptiveTiming != 0};
  // First host record; the list is changed under the data lock.
  TScanHost* HostList = nullptr;
  // Hosts scanned at once; set only while no run is going.
  uint32_t HostsAtOnce = IPPortsHostsAtOnce;
  // Shared by the probers of every host.
  TConnectBudget ConnectBudget{IPPortsConnectBudget};
  // What each host's prober starts from (its window, limit, retries, adaptation and
  // WSAIoctl are filled in per scan from the settings); set only while no run is going.
  TProbeSettings Probing;

  // The most hosts any run has had in scan at once.
  uint32_t PeakHostsAtOnce() const { return FPeakHosts.load(); }

 protected:
  ~TIPPorts() override;
  void ReadSettings(const TIniFile& Ini) override;
  // After the log settings, so that refused entries reach the new log.
  void ReadLoggedSettings(const TIniFile& Ini) override;

 private:
  struct THostEntry;
  class THostProbes;

  static DWORD Coordinator(TLumidexTask* Task);
  static unsigned __stdcall HostWorker(void* Param);
  void RunCoordinator();
  bool HoldWinSock();
  // Lists a host at the tail (taking Name and IP) unless its name or, with an IP, its
  // address is listed; false then, LastError ERROR_ALREADY_EXISTS when ReportDuplicate.
  bool ListHost(PChar& Name, PChar& IP, bool ReportDuplicate);
  // Lists the entries of a target list: each address named by itself, names to be
  // resolved by their scan; hosts listed already are skipped. Refused entries are
  // logged with Log. The code of the first refused entry, or 0; Added counts new hosts.
  int ListTargets(const std::vector<TScanTarget>& Targets, bool Log, uint32_t& Added);
  // The window's one name, resolved here.
  TLumBool AddName(const char* HostName);
  // Under the data lock.
  bool NameListed(const std::string& Upper) const;
  bool AddressListed(const char* IP) const;
  int ResolveHost(THostEntry& Host);
  int ScanHostPorts(THostEntry& Host);
  void FinishHost(THostEntry& Host, bool Started, int Failure);
  // Publishes found ports (ascending) and the next port under the data lock; false
  // when the run was abandoned.
  bool PublishPorts(THostEntry& Host, std::vector<TFoundPort>& Found, int32_t Progress);
  // Drops from Found the ports already listed or held, and holds those below the
  // highest listed; what is left goes above every listed port.
  static void SortOutFound(THostEntry& Host, std::vector<TFoundPort>& Found);
  static void ReplaceArrays(THostEntry& Host, uint32_t Capacity, const std::vector<TFoundPort>& Add);
  // The held ports into the results, at the end of the host's scan.
  void MergeHeld(THostEntry& Host);

  static void FreeResults(THostEntry& Host);
  static void FreeHost(THostEntry* Host);

  // The one reference on the socket library that this engine holds.
  bool FWinSockHeld = false;
  // Deleted hosts, freed once no prober holds them and the window has looked again.
  std::vector<THostEntry*> FGraveyard;
  // Set by each host worker as it ends, so the coordinator notices any of them.
  THandle FWorkerEnded;
  uint32_t FRun = 0;  // the coordinator's count of runs
  std::atomic<uint32_t> FPeakHosts{0};
  // Data lock: the upper-cased names and the addresses of the listed hosts, so that a
  // range of 65,536 hosts is checked for duplicates without walking the list per host;
  // the list's last link; and the host the coordinator looks at next.
  std::unordered_set<std::string> FNames;
  std::unordered_set<std::string> FAddresses;
  TScanHost** FTail = &HostList;
  TScanHost* FNextHost = nullptr;
  // WS2_32's WSAIoctl, for the connect options newer systems offer; nil without it.
  TModuleHandle FWs2Module;
  TWSAIoctlFn FWSAIoctl = nullptr;
};
