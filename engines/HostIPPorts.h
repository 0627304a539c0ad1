// TIPPorts: the IP ports scanner engine, finding the open TCP ports of a list of hosts.
#pragma once

// winsock2.h must come before anything that could pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "common/DatShare.h"
#include "common/LmTask.h"

class TIniFile;

// Settings section and keys; the same section of a language file holds the messages.
constexpr char IPPortsSection[] = "HostIPPorts";
constexpr char IPPortsKeyDefaultHostName[] = "DefaultHostName";
constexpr char IPPortsKeyPortNumStart[] = "PortNumStart";
constexpr char IPPortsKeyPortNumEnd[] = "PortNumEnd";
constexpr char IPPortsKeyParallelConnects[] = "ParallelConnects";
constexpr char IPPortsKeyLogEnabled[] = "LogEnabled";
constexpr char IPPortsKeyLogFileName[] = "LogFileName";

constexpr int32_t IPPortsDefaultPortNumStart = 1;
constexpr int32_t IPPortsDefaultPortNumEnd = 8192;
constexpr int32_t IPPortsDefaultParallelConnects = 64;
constexpr int32_t IPPortsMinParallelConnects = 1;
constexpr int32_t IPPortsMaxParallelConnects = 1024;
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

// Replaces the scanner's messages from the language file's "HostIPPorts" section, each
// key with the text in use as its default. False when no file is open.
bool LoadIPPortsMessages(TIniFile& LanguageFile);
// The text in use for a message key (empty for an unknown key).
std::string IPPortsMessage(int Key);
// The found-port log line (message 1303) for Port on IP; nil Service is written empty.
std::string FormatFoundPort(const char* IP, uint32_t Port, const char* Service);

// True when a connected socket is connected to itself (same address and port at both
// ends): a loopback connect whose system-chosen source port is the target port.
bool ConnectedToItself(SOCKET Socket);

class TIPPorts : public TLumidexModule<IIPPorts> {
 public:
  TIPPorts();

  TLumBool STDMETHODCALLTYPE LoadSettings() override;
  LUMIDEX_IPPORTS_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // Taken by each host's scan when it begins; the UI thread changes them in LoadSettings.
  std::atomic<int32_t> PortNumStart{IPPortsDefaultPortNumStart};
  std::atomic<int32_t> PortNumEnd{IPPortsDefaultPortNumEnd};
  std::atomic<int32_t> ParallelConnects{IPPortsDefaultParallelConnects};
  // First host record; the list is changed under the data lock.
  TScanHost* HostList = nullptr;

 protected:
  ~TIPPorts() override;

 private:
  struct THostEntry;
  class TProbes;

  static DWORD Coordinator(TLumidexTask* Task);
  static unsigned __stdcall HostWorker(void* Param);
  void RunCoordinator();
  void ScanHostPorts(THostEntry& Host);
  void FinishHost(THostEntry& Host);
  // Publishes found ports (ascending) and the next port under the data lock; false
  // when the run was abandoned.
  bool PublishPorts(THostEntry& Host, std::vector<std::pair<uint32_t, PChar>>& Found, int32_t Progress);
  bool AnyWorkerAlive() const;

  static void FreeResults(THostEntry& Host);
  static void FreeHost(THostEntry* Host);

  // The one reference on the socket library that this engine holds.
  bool FWinSockHeld = false;
  // Deleted hosts, freed once no prober holds them and the window has looked again.
  std::vector<THostEntry*> FGraveyard;
  // WS2_32's WSAIoctl, for the connect options newer systems offer; nil without it.
  struct TModuleFree {
    void operator()(HMODULE Module) const { FreeLibrary(Module); }
  };
  std::unique_ptr<std::remove_pointer_t<HMODULE>, TModuleFree> FWs2Module;
  using TWSAIoctl = int(WSAAPI*)(SOCKET, DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD, LPWSAOVERLAPPED,
                                 LPWSAOVERLAPPED_COMPLETION_ROUTINE);
  TWSAIoctl FWSAIoctl = nullptr;
};
