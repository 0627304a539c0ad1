// TNetTree: the engine, its settings, messages and the run that walks and hands on.
#include "engines/NetTree.h"

#include <algorithm>

#include "common/ModuleMessages.h"
#include "common/Settings.h"
#include "common/VelIniFiles.h"
#include "engines/NetTreeRun.h"

// The network layer's functions in the order TNetTreeQueries declares its fields; a run calls
// whatever table is in Queries when it begins.
const TNetTreeQueries NetLibQueries = {&ResolveHostIP,    &QueryAdapterMAC,  &QueryServerInfo,
                                       &EnumLoggedUsers, &EnumServerShares, &EnumNetShares};

// ---- Messages ----

LUMIDEX_MODULE_MESSAGES(NetTreeMessages, SectionNetworkTree,
                        {{MsgNetScanStarted, DefaultMsgNetScanStarted},
                         {MsgNetScanStopped, DefaultMsgNetScanStopped},
                         {MsgNetContainer, DefaultMsgNetContainer},
                         {MsgNetGroup, DefaultMsgNetGroup},
                         {MsgNetHost, DefaultMsgNetHost},
                         {MsgNetHostParams, DefaultMsgNetHostParams},
                         {MsgNetScanError, DefaultMsgNetScanError}})

bool LoadNetTreeMessages(TIniFile& LanguageFile) {
  return NetTreeMessages().Load(LanguageFile);
}

// ---- Engine ----

TNetTree::TNetTree() {
  // The worker runs RunWalk on the engine; a stop that outlasts NetTreeStopTimeout is left to the
  // base task.
  ThreadProc = &Worker;
  StopTimeout = NetTreeStopTimeout;
  SettingsSection = SectionNetworkTree;
  // The network API is held only when the acquire count is above zero, and the destructor releases
  // it only then.
  FNetApiHeld = NetApiAcquire() > 0;
}

// Runs once the walk and every pool thread have let go of the engine.
TNetTree::~TNetTree() {
  if (FNetApiHeld) NetApiRelease();
  // Lists of earlier runs go first, then the current one; both pass through FreeList, so
  // HeldRecords falls to the count still held elsewhere.
  FreeDetached();
  FreeList(NodeList);
}

void TNetTree::ReadSettings(const TIniFile& Ini) {
  // Each flag key is read as an integer with default 0 and turned into a flag by EngineFlagSet.
  auto On = [&Ini](const char* Key) { return EngineFlagSet(Ini.ReadInteger(SectionNetworkTree, Key, 0)); };
  HiddenShares = On(KeyGetHiddenShares);
  HostInfoMask = (On(KeyGetHostIP) ? hiIP : 0) | (On(KeyGetHostMAC) ? hiMAC : 0) |
                 (On(KeyGetHostOS) ? hiOS : 0) | (On(KeyGetHostCurUsers) ? hiUsers : 0);
  // An out-of-range count is pulled to the nearest limit, for example 100 becomes 64 and 0 becomes
  // 1.
  HostInfoThreads = std::clamp(
      Ini.ReadInteger(SectionNetworkTree, KeyHostInfoThreads, NetTreeDefaultHostInfoThreads),
      NetTreeMinHostInfoThreads, NetTreeMaxHostInfoThreads);
}

int STDMETHODCALLTYPE TNetTree::GetHostInfoMask() {
  return HostInfoMask.load();
}

std::string TNetTree::RunStartedLogLine() {
  return NetTreeMessages().Text(MsgNetScanStarted);
}

std::string TNetTree::RunEndedLogLine() {
  return NetTreeMessages().Text(MsgNetScanStopped);
}

bool TNetTree::GoesOn() {
  return Checkpoint();
}

DWORD TNetTree::Worker(TLumidexTask* Task) {
  // A null task does nothing; the thread's exit code is 0 either way.
  if (Task) static_cast<TNetTree*>(Task)->RunWalk();
  return 0;
}

void TNetTree::RunWalk() {
  // Clamped again because HostInfoThreads is public and atomic and may be set without going
  // through the settings.
  auto Run = std::make_shared<TRun>(*this, std::clamp(HostInfoThreads.load(), NetTreeMinHostInfoThreads,
                                                      NetTreeMaxHostInfoThreads));
  // FRun is the second holder of the run; Emit passes it to EnsureServed so new pool threads can
  // share the run.
  FRun = Run;
  try {
    std::vector<TPathStep> Path;
    Walk(*Run, nullptr, nullptr, 0, Path);
    // Wait with Keep 0 hands on every pending item, waiting for each host the pool still works on.
    Emit(*Run, true, 0);
  } catch (...) {
    // Any exception ends the walk and is recorded as lack of memory; what was already found stays
    // linked.
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Close cancels the pool and empties its queue before the leftover items are freed, so no new
  // job starts on them.
  Run->Close();
  while (!Run->Pending.empty()) {
    // A node already handed on was exchanged to nil, so only records never announced are freed
    // here.
    FreeNode(Run->Pending.front()->Node);
    Run->Pending.pop_front();
  }
  FRun.reset();
}
