// TNetTree: the network tree scanner engine, walking the neighbourhood the
// multiple-provider router shows and collecting host details and shares on a pool.
#pragma once

// winsock2.h must come before anything that could pull in the old winsock.h.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/DatShare.h"
#include "common/LmTask.h"
#include "netlib/VelNetLib.h"

class TIniFile;
class TModuleMessages;

constexpr int32_t NetTreeDefaultHostInfoThreads = 16;
constexpr int32_t NetTreeMinHostInfoThreads = 1;
constexpr int32_t NetTreeMaxHostInfoThreads = 64;
// How many hosts the walk may find beyond the last one announced, per pool thread.
constexpr int32_t NetTreeLookaheadPerThread = 4;
constexpr DWORD NetTreeStopTimeout = 7000;
// Containers nested deeper than this are not entered.
constexpr int NetTreeMaxDepth = 16;
// Limits of one container's enumeration: calls, and the buffer a provider may ask for.
constexpr size_t NetTreeMaxEnumCalls = 65536;
constexpr DWORD NetTreeMaxEnumBuffer = 1024 * 1024;

// Log messages: language keys and built-in texts.
constexpr int MsgNetScanStarted = 1001;
constexpr int MsgNetScanStopped = 1002;
constexpr int MsgNetContainer = 1003;
constexpr int MsgNetGroup = 1004;
constexpr int MsgNetHost = 1005;
constexpr int MsgNetHostParams = 1006;
constexpr int MsgNetScanError = 1051;
constexpr char DefaultMsgNetScanStarted[] = "Network scan started.";
constexpr char DefaultMsgNetScanStopped[] = "Network scan stopped.";
constexpr char DefaultMsgNetContainer[] = "Net container: \"%s\".";
constexpr char DefaultMsgNetGroup[] = "Workgroup/domain: \"%s\".";
constexpr char DefaultMsgNetHost[] = " Host: \"%s\".";
constexpr char DefaultMsgNetHostParams[] =
    " Host \"%s\" params: IP - \"%s\", MAC - \"%s\", OS - \"%s\", Users - \"%s\".";
constexpr char DefaultMsgNetScanError[] = "ERROR: Can't scan container \"%s\". Code: %d. Description: %s";

// Codes logged with 1051 for a container the walk does not enter.
constexpr DWORD NetTreeErrorContainerLoop = ERROR_CIRCULAR_DEPENDENCY;
constexpr DWORD NetTreeErrorTooDeep = ERROR_STACK_OVERFLOW;

// The tree scanner's message table (language section SectionNetworkTree).
TModuleMessages& NetTreeMessages();
// Replaces the scanner's messages from the language file, each key keeping the text in
// use when it is missing. False when no file is open.
bool LoadNetTreeMessages(TIniFile& LanguageFile);

// The host queries a run makes, as the network layer offers them. A driver or test
// may put others in (delays, scripted answers); every text and array they return is
// the caller's, allocated as the network layer allocates it. Called on pool threads,
// several at once, except QueryAdapterMAC, which is called once at a time, in walk order.
struct TNetTreeQueries {
  PChar (*ResolveHostIP)(const char* HostName);
  PChar (*QueryAdapterMAC)(const char* HostName);
  int32_t (*QueryServerInfo)(const char* HostName, PChar* OSText, PChar* TypeText);
  int32_t (*EnumLoggedUsers)(const wchar_t* ServerName, TLoggedUser*& Users, int32_t& Count);
  int32_t (*EnumServerShares)(const char* ServerName, TShareInfo*& Shares, int32_t& Count);
  int32_t (*EnumNetShares)(const char* ServerName, TShareInfo*& Shares, int32_t& Count);
};
// The network layer's own functions.
extern const TNetTreeQueries NetLibQueries;

class TNetTree : public TLumidexModule<INetTree> {
 public:
  TNetTree();

  LUMIDEX_NETTREE_METHODS(LUMIDEX_DECLARE_OVERRIDE)

  // Frees a record list along Next, with every text and detail array; the count freed.
  static size_t FreeNodeList(TNetNode*& List);

  // Taken by each run when it begins.
  std::atomic<int32_t> HostInfoMask{0};
  std::atomic<bool> HiddenShares{false};
  std::atomic<int32_t> HostInfoThreads{NetTreeDefaultHostInfoThreads};
  // The queries of the next run; changed only while no run is going.
  TNetTreeQueries Queries = NetLibQueries;

  // First record of the current or last run, linked under the data lock.
  TNetNode* NodeList = nullptr;
  // Records this engine holds: the current list and earlier ones the window may still
  // be showing.
  size_t HeldRecords() const { return FHeldRecords.load(); }

 protected:
  ~TNetTree() override;
  void AnnounceRunStart() override;
  std::string RunStartedLogLine() override;
  std::string RunEndedLogLine() override;
  void ReadSettings(const TIniFile& Ini) override;

 private:
  class TRun;
  struct THostJob;
  struct TItem;
  // A container the walk is inside of.
  struct TPathStep {
    std::string RemoteName;
    std::string Provider;
  };

  static DWORD Worker(TLumidexTask* Task);
  void RunWalk();

  TNetNode* NewNode();
  void FreeNode(TNetNode* Node);
  void FreeList(TNetNode*& List);
  void FreeDetached();

  bool GoesOn();
  // The walk of one container (nil: the top level). Path: the containers it lies in.
  void Walk(TRun& Run, const NETRESOURCEA* Container, TNetNode* ContainerNode, int Depth,
            std::vector<TPathStep>& Path);
  void FoundEntry(TRun& Run, const NETRESOURCEA& Entry, TNetNode* ContainerNode, int Depth,
                  std::vector<TPathStep>& Path);
  void QueueLine(TRun& Run, std::string Line);
  void QueueItem(TRun& Run, std::unique_ptr<TItem> Item);
  // Hands on what is due, in walk order; with Wait, also what the pool still works on,
  // until at most Keep hosts are left pending. False once the run stops.
  bool Emit(TRun& Run, bool Wait, size_t Keep);
  void EmitHost(TRun& Run, TItem& Item, bool Stopped);
  // Links the record at the list's tail and announces it, as one step.
  void Announce(TRun& Run, TNetNode* Node, TNetNode* Parent);
  bool StartAnnounced(TRun& Run);
  // Posts a notification to Wnd under the data lock. False only when the window's full
  // queue refused it while the run goes on: the caller lets go of the lock, waits a
  // little and tries again, so nothing is dropped.
  bool PostSettled(HWND Wnd, WPARAM WParam, LPARAM LParam);
  void ScanError(TRun& Run, const char* Name, DWORD Code);

  std::shared_ptr<TRun> FRun;  // the walk's own run, shared with its pool threads
  TNetNode* FTail = nullptr;
  // Lists of earlier runs, kept until the window has handled the next run's start.
  std::vector<TNetNode*> FDetached;
  bool FStartPending = false;  // (0, -1) refused and not yet posted
  bool FNetApiHeld = false;
  std::atomic<size_t> FHeldRecords{0};
};
