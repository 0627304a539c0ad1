// TIPPorts: the IP ports scanner engine, finding the open TCP ports of a list of hosts.
#pragma once

// winsock2.h must come before anything that could pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "common/Handles.h"
#include "common/LmTask.h"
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

// Log messages: language keys and built-in texts.
constexpr int MsgScanStarted = 1301;
constexpr int MsgScanStopped = 1302;
constexpr int MsgPortFound = 1303;
constexpr int MsgWinSockError = 1351;
constexpr char DefaultMsgScanStarted[] = "Port scan started \"%s\" (%s).";
constexpr char DefaultMsgScanStopped[] = "Port scan stopped \"%s\" (%s).";
constexpr char DefaultMsgPortFound[] = "Found port %s: %.3d, service \"%s\".";
constexpr char DefaultMsgWinSockError[] = "ERROR: Can't initialize WinSock 2. Code: %d. Description: %s";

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

  TLumBool STDMETHODCALLTYPE LoadSettings() override;
  LUMIDEX_IPPORTS_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // Taken by each host's scan when it begins; the UI thread changes them in LoadSettings.
  std::atomic<int32_t> PortNumStart{IPPortsDefaultPortNumStart};
  std::atomic<int32_t> PortNumEnd{IPPortsDefaultPortNumEnd};
  std::atomic<int32_t> ParallelConnects{DefaultParallelConnects};
  // First host record; the list is changed under the data lock.
  TScanHost* HostList = nullptr;
  // Shared by the probers of every host.
  TConnectBudget ConnectBudget{IPPortsConnectBudget};
  // What each host's prober starts from (its window and WSAIoctl are filled in per
  // scan); set only while no run is going.
  TProbeSettings Probing;

 protected:
  ~TIPPorts() override;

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
  bool NameListed(const char* Upper) const;
  bool AddressListed(const char* IP, const TScanHost* Except) const;
  int ResolveHost(THostEntry& Host);
  int ScanHostPorts(THostEntry& Host);
  void FinishHost(THostEntry& Host, bool Started, int Failure);
  // Publishes found ports (ascending) and the next port under the data lock; false
  // when the run was abandoned.
  bool PublishPorts(THostEntry& Host, std::vector<TFoundPort>& Found, int32_t Progress);

  static void FreeResults(THostEntry& Host);
  static void FreeHost(THostEntry* Host);

  // The one reference on the socket library that this engine holds.
  bool FWinSockHeld = false;
  // Deleted hosts, freed once no prober holds them and the window has looked again.
  std::vector<THostEntry*> FGraveyard;
  // Set by each host worker as it ends, so the coordinator notices any of them.
  THandle FWorkerEnded;
  uint32_t FRun = 0;  // the coordinator's count of runs
  // WS2_32's WSAIoctl, for the connect options newer systems offer; nil without it.
  TModuleHandle FWs2Module;
  TWSAIoctlFn FWSAIoctl = nullptr;
};
