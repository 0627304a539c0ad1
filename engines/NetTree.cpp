// TNetTree: the depth-first walk, the host-detail pool, the record list and its log.
#include "engines/NetTree.h"

#include <process.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <utility>

#include "common/ModuleMessages.h"
#include "common/Published.h"
#include "common/Settings.h"
#include "common/VelBinUtils.h"
#include "common/VelIniFiles.h"
#include "common/VelStrUtils.h"
#include "common/VelWinShell.h"

namespace {

constexpr DWORD EnumBufferSize = 16384;
constexpr DWORD EnumAllEntries = 0xFFFFFFFF;
// Longest wait of the walk or a pool thread between looks at the run state.
constexpr auto StopPollStep = std::chrono::milliseconds(100);
// Pause before a post the window's full queue refused is tried again.
constexpr DWORD PostRetryMs = 50;
constexpr int DetailCount = 4;  // IP, MAC, OS, users: the bits of hiIP .. hiUsers

bool SameName(const char* A, const char* B) {
  return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, A ? A : "", -1, B ? B : "", -1) == CSTR_EQUAL;
}

std::string Text(const char* S) {
  return S ? std::string(S) : std::string();
}

}  // namespace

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

// ---- One run: the pool and what the walk has found but not handed on yet ----

// A host's details and shares, collected by a pool thread. The results belong to the
// job until the walk takes them; what is left then (a stop) goes with the job.
struct TNetTree::THostJob {
  std::string Name;  // a copy: the record may be gone while a call still runs
  uint32_t Seq = 0;  // walk order among the run's hosts
  // Under the run's lock:
  bool Finished = false;
  bool Taken = false;
  int32_t Found = 0;                 // bits whose entries are in Texts
  PChar Texts[DetailCount] = {};     // by bit: IP, MAC, OS, users
  TShareInfo* Shares = nullptr;
  int32_t ShareCount = 0;
  int32_t ShareError = 0;            // the share list was cut short by this error

  ~THostJob() {
    for (PChar& T : Texts) StrFree(T);
    FreeShareList(Shares, ShareCount, true);
  }
};

// Something found, handed on in walk order: a record (with the line logged after its
// announcement), a host (once its job is done) or a log line alone.
struct TNetTree::TItem {
  enum TKind { ikNode, ikHost, ikLine };
  TKind Kind = ikNode;
  TNetNode* Node = nullptr;  // owned until announced
  TNetNode* Parent = nullptr;
  std::string Line;
  std::shared_ptr<THostJob> Job;
  bool FoundLogged = false;
};

class TNetTree::TRun {
 public:
  TRun(TNetTree& Engine, int32_t Threads)
      : Engine(Engine),
        Queries(Engine.Queries),
        Mask(Engine.HostInfoMask.load() & (hiIP | hiMAC | hiOS | hiUsers)),
        Hidden(Engine.HiddenShares.load()),
        Threads(Threads) {}

  TNetTree& Engine;
  const TNetTreeQueries Queries;
  const int32_t Mask;
  const bool Hidden;
  const int32_t Threads;
  std::atomic<bool> Cancelled{false};

  // Pool side, under Lock.
  std::mutex Lock;
  std::condition_variable Changed;  // a job queued or finished, the MAC turn passed, the end
  std::deque<std::shared_ptr<THostJob>> Queue;
  bool Closed = false;
  int Live = 0;
  int Idle = 0;
  bool LeftBehind = false;
  uint32_t MacTurn = 0;  // the job whose adapter query is next

  // Walk side only.
  std::deque<std::unique_ptr<TItem>> Pending;
  size_t PendingHosts = 0;
  uint32_t NextSeq = 0;

  // Queues Job, adding a pool thread when none is free to take it.
  void Submit(std::shared_ptr<THostJob> Job, std::shared_ptr<TRun> Self);
  // A job the pool cannot take (no thread could be made) is finished empty.
  void EnsureServed(THostJob& Job, std::shared_ptr<TRun> Self);
  // No more jobs; the pool's threads end, each after its call in flight.
  void Close();

 private:
  bool Spawn(std::shared_ptr<TRun> Self);
  static unsigned __stdcall PoolEntry(void* Param);
  void Serve();
  void Collect(THostJob& Job);
  bool Going() const;
  // Gives a result to the job unless the walk has taken it already (then it is freed).
  void Store(THostJob& Job, int Index, PChar Value, bool Found);
};

bool TNetTree::TRun::Going() const {
  if (Cancelled.load() || Engine.Abandoned()) return false;
  const int S = Engine.State.load();
  return S == tsRunning || S == tsSuspended;
}

void TNetTree::TRun::Submit(std::shared_ptr<THostJob> Job, std::shared_ptr<TRun> Self) {
  bool More = false;
  {
    std::lock_guard<std::mutex> G(Lock);
    Queue.push_back(std::move(Job));
    More = static_cast<int>(Queue.size()) > Idle && Live < Threads;
  }
  Changed.notify_all();
  if (More) Spawn(std::move(Self));
}

bool TNetTree::TRun::Spawn(std::shared_ptr<TRun> Self) {
  {
    std::lock_guard<std::mutex> G(Lock);
    if (Closed) return false;
    ++Live;
  }
  Engine.HoldForHelper();
  auto* Param = new (std::nothrow) std::shared_ptr<TRun>(std::move(Self));
  HANDLE Thread = Param ? reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PoolEntry, Param, 0, nullptr)) : nullptr;
  if (Thread) {
    CloseHandle(Thread);  // nobody waits for a pool thread: it holds what it needs
    return true;
  }
  Engine.LastError = static_cast<int>(Param ? GetLastError() : ERROR_NOT_ENOUGH_MEMORY);
  delete Param;
  {
    std::lock_guard<std::mutex> G(Lock);
    --Live;
  }
  Engine.ReleaseFromHelper();  // the walk holds the engine too, so this never frees it
  return false;
}

void TNetTree::TRun::EnsureServed(THostJob& Job, std::shared_ptr<TRun> Self) {
  {
    std::lock_guard<std::mutex> G(Lock);
    if (Live > 0 || Job.Finished) return;
  }
  if (Spawn(Self)) return;
  std::lock_guard<std::mutex> G(Lock);
  if (Live > 0) return;
  for (auto& Queued : Queue) Queued->Finished = true;
  Queue.clear();
  if (MacTurn <= Job.Seq) MacTurn = Job.Seq + 1;
}

void TNetTree::TRun::Close() {
  int Overdue = 0;
  {
    std::lock_guard<std::mutex> G(Lock);
    Cancelled = true;
    Closed = true;
    Queue.clear();
    if (Live > 0 && !LeftBehind) {
      LeftBehind = true;
      Overdue = Live;
    }
  }
  if (Overdue > 0) TLumidexTask::CountOverdueHelper(Overdue);
  Changed.notify_all();
}

unsigned __stdcall TNetTree::TRun::PoolEntry(void* Param) {
  auto* Held = static_cast<std::shared_ptr<TRun>*>(Param);
  std::shared_ptr<TRun> Run = std::move(*Held);
  delete Held;
  TNetTree& Engine = Run->Engine;
  try {
    Run->Serve();
  } catch (...) {
    Engine.LastError = ERROR_INTERNAL_ERROR;
  }
  bool Overdue = false;
  {
    std::lock_guard<std::mutex> G(Run->Lock);
    --Run->Live;
    Overdue = Run->LeftBehind;
  }
  Run->Changed.notify_all();
  Run.reset();
  Engine.ReleaseFromHelper();
  // Only now is nothing of the engine in use any more.
  if (Overdue) TLumidexTask::CountOverdueHelper(-1);
  return 0;
}

void TNetTree::TRun::Serve() {
  for (;;) {
    std::shared_ptr<THostJob> Job;
    {
      std::unique_lock<std::mutex> G(Lock);
      ++Idle;
      Changed.wait(G, [this] { return !Queue.empty() || Closed; });
      --Idle;
      if (Queue.empty()) return;
      Job = std::move(Queue.front());
      Queue.pop_front();
    }
    try {
      Collect(*Job);
    } catch (...) {
      Engine.LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
    {
      std::lock_guard<std::mutex> G(Lock);
      Job->Finished = true;
      if (MacTurn <= Job->Seq) MacTurn = Job->Seq + 1;
    }
    Changed.notify_all();
  }
}

void TNetTree::TRun::Store(THostJob& Job, int Index, PChar Value, bool Found) {
  {
    std::lock_guard<std::mutex> G(Lock);
    if (!Job.Taken && Found) {
      Job.Texts[Index] = Value;
      Job.Found |= 1 << Index;
      return;
    }
  }
  StrFree(Value);
}

// Each detail only while the run goes on; a call in flight at a stop is finished and
// its result dropped.
void TNetTree::TRun::Collect(THostJob& Job) {
  const char* Name = Job.Name.c_str();
  if ((Mask & hiIP) && Going()) Store(Job, 0, Queries.ResolveHostIP(Name), true);
  if ((Mask & hiMAC) && Going()) {
    // One adapter query at a time, in walk order: answers get lost when they overlap.
    {
      std::unique_lock<std::mutex> G(Lock);
      while (MacTurn < Job.Seq && Going()) Changed.wait_for(G, StopPollStep);
    }
    if (Going()) {
      PChar MAC = Queries.QueryAdapterMAC(Name);
      {
        std::lock_guard<std::mutex> G(Lock);
        if (MacTurn <= Job.Seq) MacTurn = Job.Seq + 1;
      }
      Changed.notify_all();
      Store(Job, 1, MAC, true);
    }
  }
  if ((Mask & hiOS) && Going()) {
    PChar OS = nullptr;
    const int32_t Code = Queries.QueryServerInfo(Name, &OS, nullptr);
    Store(Job, 2, OS, Code == 0);
  }
  if ((Mask & hiUsers) && Going()) {
    wchar_t* Wide = StrToWide(Name);
    TLoggedUser* Users = nullptr;
    int32_t Count = 0;
    const int32_t Code = Queries.EnumLoggedUsers(Wide, Users, Count);
    WideFree(Wide);
    PChar List = nullptr;
    if (Code == 0 && Count > 0) {
      std::string Joined;
      for (int32_t i = 0; i < Count; ++i) Joined += Text(Users[i].UserName) + "; ";
      List = StrDup(Joined);
    }
    FreeLoggedUsers(Users, Count, true);
    Store(Job, 3, List, Code == 0 && Count > 0);
  }
  if (!Going()) return;
  TShareInfo* Shares = nullptr;
  int32_t Count = 0;
  int32_t Code = -1;
  if (Hidden) Code = Queries.EnumServerShares(Name, Shares, Count);
  if (Code != 0 && Going()) {
    FreeShareList(Shares, Count, true);
    Count = 0;
    Code = Queries.EnumNetShares(Name, Shares, Count);
  }
  {
    std::lock_guard<std::mutex> G(Lock);
    // A list cut short keeps what was read; its error is logged with the host.
    if ((Code == 0 || Count > 0) && !Job.Taken) {
      Job.Shares = Shares;
      Job.ShareCount = Count;
      Job.ShareError = Code;
      return;
    }
  }
  FreeShareList(Shares, Count, true);
}

// ---- Records ----

size_t TNetTree::FreeNodeList(TNetNode*& List) {
  size_t Freed = 0;
  while (TNetNode* Node = List) {
    List = Node->Next;
    StrFree(Node->RemoteName);
    StrFree(Node->Comment);
    StrFree(Node->LocalName);
    if (Node->InfoMask && Node->InfoTexts) {
      const int Count = BitCount(static_cast<uint32_t>(Node->InfoMask));
      for (int i = 0; i < Count; ++i) StrFree(Node->InfoTexts[i]);
      std::free(Node->InfoTexts);
    }
    std::free(Node);
    ++Freed;
  }
  return Freed;
}

TNetNode* TNetTree::NewNode() {
  auto* Node = static_cast<TNetNode*>(std::calloc(1, sizeof(TNetNode)));
  if (!Node) throw std::bad_alloc();
  ++FHeldRecords;
  return Node;
}

void TNetTree::FreeNode(TNetNode* Node) {
  if (!Node) return;
  Node->Next = nullptr;
  FreeList(Node);
}

void TNetTree::FreeList(TNetNode*& List) {
  FHeldRecords -= FreeNodeList(List);
}

// Under the data lock.
void TNetTree::FreeDetached() {
  for (TNetNode*& List : FDetached) FreeList(List);
  FDetached.clear();
}

// ---- Engine ----

TNetTree::TNetTree() {
  ThreadProc = &Worker;
  StopTimeout = NetTreeStopTimeout;
  FNetApiHeld = NetApiAcquire() > 0;
}

// Runs once the walk and every pool thread have let go of the engine.
TNetTree::~TNetTree() {
  if (FNetApiHeld) NetApiRelease();
  FreeDetached();
  FreeList(NodeList);
}

TLumBool STDMETHODCALLTYPE TNetTree::LoadSettings() {
  try {
    TIniFile Ini;
    if (!IniFileName || !Ini.Open(IniFileName)) return 0;
    auto On = [&Ini](const char* Key) { return EngineFlagSet(Ini.ReadInteger(SectionNetworkTree, Key, 0)); };
    HiddenShares = On(KeyGetHiddenShares);
    HostInfoMask = (On(KeyGetHostIP) ? hiIP : 0) | (On(KeyGetHostMAC) ? hiMAC : 0) |
                   (On(KeyGetHostOS) ? hiOS : 0) | (On(KeyGetHostCurUsers) ? hiUsers : 0);
    HostInfoThreads = std::clamp(
        Ini.ReadInteger(SectionNetworkTree, KeyHostInfoThreads, NetTreeDefaultHostInfoThreads),
        NetTreeMinHostInfoThreads, NetTreeMaxHostInfoThreads);
    LoadLogSettings(Ini, SectionNetworkTree);
    return 1;
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

// Lists of earlier runs go once no notification naming their records waits in the
// window's queue. Called on the window's thread (it handles a run's start by calling
// this), whose queue can be looked at: notifications are handled in the order they
// were posted, so every list before the one the first waiting record belongs to is
// done with. A window that has not handled an older start yet keeps them all.
TNetNode* STDMETHODCALLTYPE TNetTree::GetNodeList() {
  std::vector<TNetNode*> Dead;
  TNetNode* List = nullptr;
  MSG Waiting{};
  const HWND Wnd = NotifyWnd.load();
  const bool Queued = Wnd && GetWindowThreadProcessId(Wnd, nullptr) == GetCurrentThreadId() &&
                      PeekMessageA(&Waiting, Wnd, WM_MODULE_NOTIFY, WM_MODULE_NOTIFY, PM_NOREMOVE | PM_QS_POSTMESSAGE);
  {
    TDataLock Lock(*this);
    size_t Done = FDetached.size();
    if (Queued) {
      // A start or an end: which run's is not known, so nothing is certain to be done with.
      if (Waiting.wParam == 0) Done = 0;
      const auto* Named = reinterpret_cast<const TNetNode*>(Waiting.wParam);
      for (size_t i = 0; Named && i < FDetached.size() && Done == FDetached.size(); ++i)
        for (const TNetNode* Node = FDetached[i]; Node; Node = Node->Next)
          if (Node == Named) {
            Done = i;
            break;
          }
    }
    Dead.assign(FDetached.begin(), FDetached.begin() + static_cast<std::ptrdiff_t>(Done));
    FDetached.erase(FDetached.begin(), FDetached.begin() + static_cast<std::ptrdiff_t>(Done));
    List = NodeList;
  }
  for (TNetNode*& Old : Dead) FreeList(Old);
  return List;
}

int STDMETHODCALLTYPE TNetTree::GetHostInfoMask() {
  return HostInfoMask.load();
}

// The old list leaves the engine in the same step as the start is posted, so the
// window, which still shows it, is told before anything of it is freed.
void TNetTree::AnnounceRunStart() {
  if (NodeList) FDetached.push_back(NodeList);
  Publish<TNetNode*>(NodeList, nullptr);
  FTail = nullptr;
  FStartPending = false;
  if (!NotifyWnd.load()) {
    FreeDetached();
    return;
  }
  if (!PostNotify(0, MN_RUN_STARTED)) FStartPending = GetLastError() == ERROR_NOT_ENOUGH_QUOTA;
}

bool TNetTree::StartAnnounced(TRun&) {
  while (FStartPending) {
    {
      TDataChange Change(*this);
      if (!Change) return false;
      const HWND Wnd = NotifyWnd.load();
      if (!Wnd) FreeDetached();
      FStartPending = !PostSettled(Wnd, 0, MN_RUN_STARTED);
    }
    if (FStartPending) Sleep(PostRetryMs);
  }
  return true;
}

bool TNetTree::GoesOn() {
  return Checkpoint();
}

DWORD TNetTree::Worker(TLumidexTask* Task) {
  if (Task) static_cast<TNetTree*>(Task)->RunWalk();
  return 0;
}

void TNetTree::RunWalk() {
  auto Run = std::make_shared<TRun>(*this, std::clamp(HostInfoThreads.load(), NetTreeMinHostInfoThreads,
                                                      NetTreeMaxHostInfoThreads));
  FRun = Run;
  try {
    WriteLog(NetTreeMessages().Text(MsgNetScanStarted));
    std::vector<TPathStep> Path;
    Walk(*Run, nullptr, nullptr, 0, Path);
    Emit(*Run, true, 0);
  } catch (...) {
    LastError = ERROR_NOT_ENOUGH_MEMORY;
  }
  Run->Close();
  while (!Run->Pending.empty()) {
    FreeNode(Run->Pending.front()->Node);
    Run->Pending.pop_front();
  }
  FRun.reset();
  WriteLog(NetTreeMessages().Text(MsgNetScanStopped));
}

// ---- The walk ----

void TNetTree::ScanError(TRun& Run, const char* Name, DWORD Code) {
  if (!GoesOn()) return;
  QueueLine(Run, NetTreeMessages().Format(MsgNetScanError,
                                          {PrintableText(Name), static_cast<uint32_t>(Code), GetSysErrorText(Code)}));
}

void TNetTree::QueueLine(TRun& Run, std::string Line) {
  auto Item = std::make_unique<TItem>();
  Item->Kind = TItem::ikLine;
  Item->Line = std::move(Line);
  QueueItem(Run, std::move(Item));
}

void TNetTree::QueueItem(TRun& Run, std::unique_ptr<TItem> Item) {
  if (Item->Kind == TItem::ikHost) ++Run.PendingHosts;
  Run.Pending.push_back(std::move(Item));
  Emit(Run, false, 0);
}

void TNetTree::Walk(TRun& Run, const NETRESOURCEA* Container, TNetNode* ContainerNode, int Depth,
                    std::vector<TPathStep>& Path) {
  const char* Name = Container ? Container->lpRemoteName : nullptr;
  HANDLE Handle = nullptr;
  const DWORD Opened = WNetApi().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0,
                                               const_cast<LPNETRESOURCEA>(Container), &Handle);
  if (Opened != NO_ERROR) {
    ScanError(Run, Name, Opened);
    return;
  }
  TWNetEnum Enum(Handle);
  // NETRESOURCE records lead the buffer: keep it aligned for them.
  DWORD Size = EnumBufferSize;
  std::unique_ptr<uint64_t[]> Buffer(new uint64_t[Size / sizeof(uint64_t)]);
  DWORD Result = NO_ERROR;
  for (size_t Calls = 0;; ++Calls) {
    if (!GoesOn()) return;
    if (Calls == NetTreeMaxEnumCalls) {
      Result = ERROR_MORE_DATA;  // a provider that never reports the end
      break;
    }
    DWORD Count = EnumAllEntries;
    DWORD Needed = Size;
    Result = WNetApi().WNetEnumResourceA(Enum.Get(), &Count, Buffer.get(), &Needed);
    if (Result == ERROR_MORE_DATA) {
      // Only real growth, within reason; otherwise this container cannot be read.
      if (Needed <= Size || Needed >= NetTreeMaxEnumBuffer) break;
      Size = (Needed + sizeof(uint64_t) - 1) / sizeof(uint64_t) * sizeof(uint64_t);
      Buffer.reset(new uint64_t[Size / sizeof(uint64_t)]);
      continue;
    }
    if (Result != NO_ERROR) break;
    if (Count == 0) {
      Result = ERROR_NO_MORE_ITEMS;
      break;
    }
    const auto* Entries = reinterpret_cast<const NETRESOURCEA*>(Buffer.get());
    const DWORD Fits = Size / sizeof(NETRESOURCEA);
    for (DWORD i = 0; i < Count && i < Fits; ++i) {
      if (!GoesOn()) return;
      FoundEntry(Run, Entries[i], ContainerNode, Depth, Path);
    }
  }
  if (Result != NO_ERROR && Result != ERROR_NO_MORE_ITEMS) ScanError(Run, Name, Result);
}

void TNetTree::FoundEntry(TRun& Run, const NETRESOURCEA& Entry, TNetNode* ContainerNode, int Depth,
                          std::vector<TPathStep>& Path) {
  const bool Container = (Entry.dwUsage & RESOURCEUSAGE_CONTAINER) != 0;
  const bool Host = Container && Entry.dwDisplayType == RESOURCEDISPLAYTYPE_SERVER;
  if (Host) {
    // The walk stays at most this many hosts ahead of the last one announced.
    const size_t Ahead = static_cast<size_t>(Run.Threads) * NetTreeLookaheadPerThread;
    if (Run.PendingHosts >= Ahead && !Emit(Run, true, Ahead - 1)) return;
  }
  auto Item = std::make_unique<TItem>();
  TNetNode* Node = NewNode();
  Item->Node = Node;
  Item->Parent = ContainerNode;
  Node->Parent = ContainerNode;
  Node->Kind = Entry.dwType == RESOURCETYPE_DISK ? skDisk : Entry.dwType == RESOURCETYPE_PRINT ? skPrint : skUnknown;
  Node->DisplayType = static_cast<int32_t>(Entry.dwDisplayType);
  Node->Usage = Entry.dwUsage;
  try {
    Node->RemoteName = StrDupMin(Entry.lpRemoteName);
    Node->Comment = StrDupMin(Entry.lpComment);
    Node->LocalName = StrDupMin(Entry.lpLocalName);
    if (Host) {
      Item->Kind = TItem::ikHost;
      Item->Job = std::make_shared<THostJob>();
      Item->Job->Name = Text(Entry.lpRemoteName);
      Item->Job->Seq = Run.NextSeq++;
    } else if (Container) {
      const bool Group = Entry.dwDisplayType == RESOURCEDISPLAYTYPE_GROUP ||
                         Entry.dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN;
      Item->Line = NetTreeMessages().Format(Group ? MsgNetGroup : MsgNetContainer, {PrintableText(Entry.lpRemoteName)});
    }
  } catch (...) {
    FreeNode(Node);
    throw;
  }
  if (Host) Run.Submit(Item->Job, FRun);
  QueueItem(Run, std::move(Item));
  if (Host || !Container || !GoesOn()) return;

  // Not entered: a container deeper than the limit, or one that is (by name and
  // provider) a container it lies in, which would walk in a circle.
  const int Level = Depth + 1;
  if (Level > NetTreeMaxDepth) {
    ScanError(Run, Entry.lpRemoteName, NetTreeErrorTooDeep);
    return;
  }
  for (const TPathStep& Step : Path) {
    if (SameName(Step.RemoteName.c_str(), Entry.lpRemoteName) && SameName(Step.Provider.c_str(), Entry.lpProvider)) {
      ScanError(Run, Entry.lpRemoteName, NetTreeErrorContainerLoop);
      return;
    }
  }
  Path.push_back({Text(Entry.lpRemoteName), Text(Entry.lpProvider)});
  Walk(Run, &Entry, Node, Level, Path);
  Path.pop_back();
}

// ---- Handing on, in walk order ----

bool TNetTree::Emit(TRun& Run, bool Wait, size_t Keep) {
  if (!StartAnnounced(Run)) return false;
  while (!Run.Pending.empty()) {
    TItem& Head = *Run.Pending.front();
    if (Head.Kind == TItem::ikLine) {
      WriteLog(Head.Line);
    } else if (Head.Kind == TItem::ikNode) {
      Announce(Run, std::exchange(Head.Node, nullptr), Head.Parent);
      if (!Head.Line.empty()) WriteLog(Head.Line);
    } else {
      if (!Head.FoundLogged) {
        WriteLog(NetTreeMessages().Format(MsgNetHost, {PrintableText(Head.Node->RemoteName)}));
        Head.FoundLogged = true;
      }
      bool Done = false;
      {
        std::lock_guard<std::mutex> G(Run.Lock);
        Done = Head.Job->Finished;
      }
      const bool Stopped = !GoesOn();
      if (!Done && !Stopped) {
        if (!Wait || Run.PendingHosts <= Keep) return true;
        Run.EnsureServed(*Head.Job, FRun);
        std::unique_lock<std::mutex> G(Run.Lock);
        Run.Changed.wait_for(G, StopPollStep, [&Head] { return Head.Job->Finished; });
        continue;
      }
      EmitHost(Run, Head, Stopped);
      --Run.PendingHosts;
      if (Stopped) {
        // The host waited for is the last: nothing found after it is handed on.
        Run.Pending.pop_front();
        while (!Run.Pending.empty()) {
          FreeNode(Run.Pending.front()->Node);
          Run.Pending.pop_front();
        }
        Run.PendingHosts = 0;
        return false;
      }
    }
    Run.Pending.pop_front();
  }
  return GoesOn();
}

void TNetTree::EmitHost(TRun& Run, TItem& Item, bool Stopped) {
  THostJob& Job = *Item.Job;
  PChar Texts[DetailCount] = {};
  int32_t Found = 0;
  TShareInfo* Shares = nullptr;
  int32_t ShareCount = 0;
  int32_t ShareError = 0;
  {
    std::lock_guard<std::mutex> G(Run.Lock);
    Job.Taken = true;
    Found = Job.Found;
    for (int i = 0; i < DetailCount; ++i) Texts[i] = std::exchange(Job.Texts[i], nullptr);
    Job.Found = 0;
    if (!Stopped) {
      Shares = std::exchange(Job.Shares, nullptr);
      ShareCount = std::exchange(Job.ShareCount, 0);
      ShareError = Job.ShareError;
    }
  }
  TNetNode* Node = std::exchange(Item.Node, nullptr);
  if (Run.Mask != 0) {
    try {
      WriteLog(NetTreeMessages().Format(
          MsgNetHostParams, {PrintableText(Node->RemoteName), PrintableText(Texts[0]), PrintableText(Texts[1]),
                             PrintableText(Texts[2]), PrintableText(Texts[3])}));
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  if (ShareError != 0) {
    const auto Code = static_cast<DWORD>(ShareError);
    try {
      WriteLog(NetTreeMessages().Format(MsgNetScanError,
                                        {Node->RemoteName, static_cast<uint32_t>(Code), GetSysErrorText(Code)}));
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
    }
  }
  // The entries in increasing bit order; without room for them they are dropped.
  const int Count = BitCount(static_cast<uint32_t>(Found));
  auto* Array = Count > 0 ? static_cast<PChar*>(std::calloc(static_cast<size_t>(Count), sizeof(PChar))) : nullptr;
  int k = 0;
  for (int i = 0; i < DetailCount; ++i) {
    if (!(Found & (1 << i))) continue;
    if (Array) Array[k++] = std::exchange(Texts[i], nullptr);
    else StrFree(Texts[i]);
  }
  Node->InfoMask = Array ? Found : 0;
  Node->InfoTexts = Array;
  Announce(Run, Node, Item.Parent);

  for (int32_t i = 0; i < ShareCount && GoesOn(); ++i) {
    TShareInfo& Share = Shares[i];
    TNetNode* Rec = nullptr;
    try {
      Rec = NewNode();
    } catch (...) {
      LastError = ERROR_NOT_ENOUGH_MEMORY;
      break;
    }
    Rec->Kind = Share.Kind;
    Rec->DisplayType = RESOURCEDISPLAYTYPE_SHARE;
    Rec->Usage = RESOURCEUSAGE_CONNECTABLE;
    Rec->RemoteName = std::exchange(Share.RemoteName, nullptr);
    Rec->LocalName = std::exchange(Share.LocalName, nullptr);
    Rec->Comment = std::exchange(Share.Comment, nullptr);
    Rec->Parent = Node;
    Announce(Run, Rec, Node);
  }
  // Texts not taken over go with the array.
  FreeShareList(Shares, ShareCount, true);
}

bool TNetTree::PostSettled(HWND Wnd, WPARAM WParam, LPARAM LParam) {
  if (!Wnd || PostMessageA(Wnd, WM_MODULE_NOTIFY, WParam, LParam)) return true;
  // Only a full queue is worth waiting for, and only while the run goes on.
  return GetLastError() != ERROR_NOT_ENOUGH_QUOTA || State.load() == tsStopped;
}

void TNetTree::Announce(TRun&, TNetNode* Node, TNetNode* Parent) {
  for (;;) {
    {
      TDataChange Change(*this);
      if (!Change) {
        // Given up on: the list is no longer this worker's to change.
        FreeNode(Node);
        return;
      }
      if (PostSettled(NotifyWnd.load(), reinterpret_cast<WPARAM>(Node), reinterpret_cast<LPARAM>(Parent))) {
        if (FTail) Publish(FTail->Next, Node);
        else Publish<TNetNode*>(NodeList, Node);
        FTail = Node;
        return;
      }
    }
    Sleep(PostRetryMs);
  }
}
